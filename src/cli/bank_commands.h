#pragma once

namespace velmora::cli {

/// bank import, bank lines, bank confirm, bank skip, bank rule add|list|delete.
void register_bank_commands();

} // namespace velmora::cli
