#pragma once

#include "db/hash_kette.h"
#include "security/login.h"
#include "util/errors.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

namespace velmora {

inline constexpr int BACKUPS_KEPT = 30;
inline const QString BACKUP_PREFIX = QStringLiteral("velmoraverein_backup_");

/// "velmoraverein_backup_{YYYYMMDD_HHMMSS}.db" for the moment given.
QString backup_file_name(const QDateTime &when);

/// Writes a consistent copy of the working database to backups/, records it
/// in the audit trail ("Backup erstellt: {path}"), keeps the 30 newest
/// backups and returns the backup's full path. On any failure logs
/// "Backup fehlgeschlagen: {error}" and returns an empty text; never throws.
QString create_backup(const QString &user = QStringLiteral("System"));

/// The folder beside the backups that keeps a copy of every receipt file
/// (backups/belege/, same names as in belege/).
QString backup_receipt_dir();

/// Checks that `file` can replace the working database: a whole SQLite
/// database of this program, of this or an older layout (see
/// validate_program_database). Throws InputError (nothing changed).
/// Returns the check of the backup's hash chain, made on a copy.
KettenPruefung check_backup_file(const QString &file);

/// Replaces the working database by the backup `file`: checks it, makes a
/// safety backup of the current state, writes the audit entry BACKUP
/// (restored file, safety copy, user) into the restored books, replaces the
/// working file in one step, logs "Backup wiederhergestellt: {file}", brings
/// back receipts missing from belege/ and closes the database
/// (shutdown_db) so that the next start opens the restored state. Throws
/// InputError for an unfit file (nothing changed) and VereinError when the
/// replacement failed (the working database is then as it was).
/// The backup's hash chain is checked before anything is replaced: books
/// whose chain is broken are restored only when `chainBreakAccepted`, and
/// then carry the entry "Wiederhergestellte Bücher haben die Prüfung der
/// Hash-Kette nicht bestanden: {result}"; otherwise InputError. Books whose
/// chain was laid with another key (another installation, or before a key
/// change) are taken the same way, and their chain is laid anew under this
/// installation's key with an entry saying it could not be checked.
/// Only a user with the right to restore may do it (RechtError otherwise,
/// before anything is read or written).
/// A safety backup of the current state is made first; when it fails the
/// restore stops with OhneSicherungError (nothing replaced), unless
/// `withoutSafetyCopy` allows going on without one.
void restore_backup_file(const QString &file, const UserRecord &user, bool chainBreakAccepted = false,
                         bool withoutSafetyCopy = false);

/// The safety backup before a restore failed: nothing was replaced.
class OhneSicherungError : public InputError {
  public:
    using InputError::InputError;
};

/// The question before going on with books whose chain is broken.
QString chain_break_question(const KettenPruefung &pruefung);

} // namespace velmora
