#pragma once

#include "security/login.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <functional>
#include <optional>

namespace velmora {

// The recovery key opens the backups on any computer: 160 random bits,
// written as 32 characters of the alphabet 0-9 A-Z without I, L, O and U
// (which are read as 1, 1, 0 and V are not confused with them), in eight
// groups of four ("7K3M-…"). The books keep only the database key wrapped
// under it; the recovery key itself is shown once and kept nowhere.

/// A new recovery key in its written form.
QString generate_recovery_key();

/// The 32 characters of a typed recovery key (spaces and hyphens dropped,
/// lower case and the look-alikes O, I, L taken as 0, 1, 1), or nothing
/// when it cannot be one.
std::optional<QString> normalize_recovery_key(const QString &typed);

/// The German message for a typed text that cannot be a recovery key.
QString recovery_key_format_message();

/// The database key wrapped under the recovery key (JSON: salt, iterations,
/// token, schluessel_id, erstellt).
QJsonObject wrap_data_key(const QByteArray &dataKey, const QString &recoveryKey);

/// The database key from a wrap and a typed recovery key. Throws
/// SicherungsFehler(FalscherSchluessel) when the key does not open it and
/// InputError when the text cannot be a recovery key.
QByteArray unwrap_data_key(const QJsonObject &wrap, const QString &typedRecoveryKey);

/// Asks for the recovery key. `attempt` counts from 1; `error` is the
/// message of the previous try (empty on the first). No value = cancelled.
using RecoveryKeyPrompt = std::function<std::optional<QString>(int attempt, const QString &error)>;

/// The database key of a backup made on another computer, from its recovery
/// key: three tries, then SicherungsFehler(FalscherSchluessel). A backup
/// without a recovery key inside is refused (SicherungsFehler). Nothing
/// when the prompt is cancelled. Reads only.
std::optional<QByteArray> backup_key_from_recovery(const QString &file, const RecoveryKeyPrompt &prompt);

/// Refuses (InputError) a place for the Notfallblatt inside the data
/// directory, where the backups lie: the sheet opens every one of them.
void check_notfallblatt_path(const QString &path);

/// Whether the books hold a recovery key for this run's database key.
bool has_recovery_key();

/// The notice while there is none.
QString no_recovery_key_notice();

/// Makes a new recovery key for this run's database key and hands its
/// written form to `show` (which writes the Notfallblatt); only when `show`
/// returns true is the wrap stored (the old one then no longer goes into
/// new backups), with its audit entry in one commit. An error of `show`
/// passes on and nothing is stored. Admin only (RechtError, nothing
/// written); VereinError without a database key. True when stored.
bool create_recovery_key(const UserRecord &user, const std::function<bool(const QString &key)> &show);

} // namespace velmora
