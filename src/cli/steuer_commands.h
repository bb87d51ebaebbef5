#pragma once

namespace velmora::cli {

/// The tax overview: tax, tax pdf, tax uva.
void register_steuer_commands();

} // namespace velmora::cli
