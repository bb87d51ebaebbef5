#pragma once

#include "crypto/recovery_key.h"

#include <QString>

#include <functional>
#include <optional>

namespace velmora {

/// Asks for the master password. `attempt` counts from 1; `error` is the
/// message of the previous attempt (empty on the first). No value = cancelled.
using MasterPasswordPrompt = std::function<std::optional<QString>(int attempt, const QString &error)>;
/// Shows what opening had to repair after an unclean end of the last run.
using EncryptionNotice = std::function<void(const QString &message)>;

/// Joins the encryption at rest to loading (load_config) and shutdown
/// (shutdown_db). In password mode the prompt is asked up to three times; a
/// third wrong password ends loading with "Falsches Master-Passwort" and
/// nothing on disk changed.
/// Books that cannot be decrypted because this computer has no key for
/// them (a data folder copied from another computer) are opened with the
/// recovery key when `recovery` is given and the folder's backups carry
/// it: three tries, the key is then kept as this installation's. Otherwise
/// the error says what is missing and the way out.
void install_database_encryption(MasterPasswordPrompt prompt, EncryptionNotice notice = {},
                                 RecoveryKeyPrompt recovery = {});

/// Removes the hooks again (tests).
void uninstall_database_encryption();

} // namespace velmora
