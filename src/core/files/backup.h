#pragma once

#include "db/hash_kette.h"
#include "files/sicherungsdatei.h"
#include "security/login.h"
#include "util/errors.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QStringList>

namespace velmora {

inline constexpr int BACKUPS_KEPT = 30;
inline const QString BACKUP_PREFIX = QStringLiteral("velmoraverein_backup_");

class Connection;

/// "velmoraverein_backup_{YYYYMMDD_HHMMSS}.vvbak" for the moment given.
QString backup_file_name(const QDateTime &when);

/// The note shown with every plain backup of the older form.
inline const QString PLAIN_BACKUP_NOTE = QStringLiteral(
    "Hinweis: Diese Sicherung liegt in der älteren, unverschlüsselten Form vor. Wer die Datei lesen konnte, "
    "konnte alle Daten darin lesen.");

/// The key backups are encrypted with: this run's database key (empty
/// without one).
QByteArray backup_key();
/// The identifier of a database key as the backups name it (the chain
/// key's identifier; tells nothing about the key).
QString backup_key_id(const QByteArray &key);
/// The books' random identifier; made (with its audit entry, committed)
/// when they have none yet.
QString ensure_verein_kennung(Connection &c, const QString &user);
/// The stored wrap of `key` under the recovery key, empty when there is
/// none for this key.
QJsonObject recovery_wrap_for(Connection &c, const QByteArray &key);

/// Writes an encrypted backup of the working database and of every receipt
/// file to backups/ (one file, see sicherungsdatei.h), reads it back and
/// checks it, records it in the audit trail ("Backup erstellt: {path}"),
/// keeps the 30 newest encrypted backups and returns the backup's full
/// path. With a second place set up, a copy goes there too, checked
/// byte for byte after copying and rotated to 30 (only backups of these
/// books are rotated there); a second place that cannot be reached is
/// logged, noted with its time and the audit entry once, and the backup
/// counts as made in backups/. Nothing decrypted is written to the disk. A run without a
/// database key (the books kept in the clear, no encryption at rest) writes
/// the older form instead: a plain copy "….db", receipts in backups/belege/,
/// with a warning in the log. On any failure logs "Backup fehlgeschlagen:
/// {error}" and returns an empty text; never throws.
QString create_backup(const QString &user = QStringLiteral("System"));

/// The folder beside the backups where the older form kept a plain copy of
/// every receipt file (backups/belege/); read by restores of such backups.
QString backup_receipt_dir();

/// What a backup holds, read without touching the books.
struct BackupFacts {
    qint64 buchungen = 0;
    QString von, bis;      // ISO dates of the first and last booking
    QString neuester;      // "{zeitpunkt} – {aktion} ({benutzer})" of the newest entry
    QString fingerabdruck; // the newest entry's chain value, as the audit report shows it
};

/// The check of one backup file.
struct BackupReport {
    bool verschluesselt = false; // false: a plain backup of the older form
    bool wiederherstellbar = false; // carries the key under a recovery key
    QString erstellt;
    qint64 belege = 0;
    BackupFacts facts;
    KettenPruefung kette;
    /// German lines for the user.
    QStringList zeilen() const;
};

/// Checks a backup completely without touching the books: an encrypted one
/// is decrypted (with `dataKey`, else this run's key) and checked (signature,
/// integrity, the program's tables, the hash chain under the key it was
/// made with); a plain one of the older form is checked the same way. The
/// decrypted database exists only as an owner-only working copy beside the
/// working database while it is checked. Throws SicherungsFehler or
/// InputError (the German reason); nothing is changed.
BackupReport verify_backup_file(const QString &file, const QByteArray &dataKey = {});

/// The chain part of verify_backup_file.
KettenPruefung check_backup_file(const QString &file, const QByteArray &dataKey = {});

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
/// `dataKey` is the database key of the backup when it came from another
/// installation (taken from the recovery key); empty for this run's key.
void restore_backup_file(const QString &file, const UserRecord &user, bool chainBreakAccepted = false,
                         bool withoutSafetyCopy = false, const QByteArray &dataKey = {});

/// The safety backup before a restore failed: nothing was replaced.
class OhneSicherungError : public InputError {
  public:
    using InputError::InputError;
};

/// "Zweiter Sicherungsort nicht erreichbar seit {TT.MM.JJJJ HH:MM}" while
/// the second place set up could not take the last backups; empty else.
QString second_place_warning(Connection &c);
/// Sets (or, with an empty folder, removes) the second place, with its
/// audit entry; commits. The folder must exist, take a file, and lie outside
/// the data directory (InputError otherwise, nothing written). Needs the
/// right to restore (RechtError).
void set_second_place(const UserRecord &user, const QString &folder);

/// The plain backups of the older form in backups/ ("velmoraverein_backup_*.db"
/// that are SQLite files), full paths, oldest first.
QStringList plain_backups();
/// The notice at start while there are plain backups of the older form.
QString plain_backups_notice(int n);
/// Turns every plain backup into an encrypted one of the same time (with
/// the receipts it names from backups/belege/), checks it, and only then
/// destroys the plain file; at the end the plain receipt copies go as well.
/// Records it in the audit trail. Returns how many were converted; throws
/// VereinError at the first that fails (those converted stay converted,
/// the failed one stays as it was).
int convert_plain_backups(const QString &user);
/// Overwrites and deletes every plain backup and the plain receipt copies,
/// recorded in the audit trail. Only on the user's explicit request.
int delete_plain_backups(const QString &user);

/// The question before going on with books whose chain is broken.
QString chain_break_question(const KettenPruefung &pruefung);

} // namespace velmora
