#pragma once

namespace velmora::cli {

/// Registers the "donation …" commands: settings, confirm, blank,
/// collective and sponsor.
void register_spenden_commands();

} // namespace velmora::cli
