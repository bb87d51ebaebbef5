#pragma once

namespace velmora::cli {

/// mandate add|list|revoke.
void register_sepa_commands();

} // namespace velmora::cli
