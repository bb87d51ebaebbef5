#pragma once

namespace velmora::cli {

/// Joins the encryption at rest and the exit guard to this program: the
/// master password comes from VELMORA_MASTER_PASSWORD or a hidden prompt.
void install_cli_encryption();

/// The commands "backup" and "restore".
void register_storage_commands();

} // namespace velmora::cli
