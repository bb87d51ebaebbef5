#pragma once

namespace velmora::cli {

/// settings, project, account, payment-type and user: the administration
/// that the settings, projects, accounts and user pages offer.
void register_admin_commands();

} // namespace velmora::cli
