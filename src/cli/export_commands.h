#pragma once

namespace velmora::cli {

/// Data export and GDPR commands: export csv/json, member auskunft, member
/// delete, member anonymise.
void register_export_commands();

} // namespace velmora::cli
