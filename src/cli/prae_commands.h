#pragma once

namespace velmora::cli {

/// Travel-allowance commands: prae recipient add|edit|deactivate|list,
/// prae payment add|edit|delete|list, prae report.
void register_prae_commands();

} // namespace velmora::cli
