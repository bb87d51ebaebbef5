/*
 * Cleans the data directory after a run that ended early, and thins out old encrypted states. One
 * function builds the names a staged database copy can have, wipes those that exist through
 * secure_delete, then searches the backup and receipt folders by pattern. The other sorts the
 * dated states beside the encrypted file and removes from the oldest end. Both pick files by name
 * alone and return the bare names of what is really gone.
 */
#include "files/leftovers.h"

#include "config/logging.h"
#include "crypto/fernet.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace velmora {
namespace {

// Copies of the database the program writes only for a moment.
const char *const kStaged[] = {".restore", ".pruefung", ".snapshot", ".wiederherstellung", ".migrate", ".loeschen"};
// SQLite's write-ahead log and rollback journal can hold pages of the books, so they go with the
// copy they belong to.
const char *const kSides[] = {"", "-wal", "-shm", "-journal"};

// QDir::Hidden is needed because the patterns for half-written files begin with a dot, which Unix
// treats as hidden. A folder that does not exist gives an empty list.
QStringList entries(const QString &dir, const QStringList &patterns) {
    return QDir(dir).entryList(patterns, QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

} // namespace

QStringList remove_leftover_files(const QString &dataDir, const QString &dbFileName) {
    QStringList removed;
    const QDir data(dataDir);
    // Success is judged by looking for the file again after secure_delete, so a name is reported
    // only once the file is gone.
    auto wipe = [&](const QString &path) {
        if (!QFileInfo::exists(path)) return;
        secure_delete(path);
        if (QFileInfo::exists(path)) {
            log_warning(QStringLiteral("Temporäre Datei konnte nicht entfernt werden: %1")
                            .arg(QDir::toNativeSeparators(path)));
            return;
        }
        removed << QFileInfo(path).fileName();
    };
    // decrypted or staged copies of the books: plaintext
    QStringList plain{dbFileName + QStringLiteral(".tmp")};
    // For "books.db" this yields "books.db.restore-wal" and "books.db.restore.tmp-wal" among
    // others: 6 stages, 4 sides and 2 forms make 48 names.
    for (const char *staged : kStaged) {
        for (const char *sideSuffix : kSides) {
            plain << dbFileName + QLatin1String(staged) + QLatin1String(sideSuffix);
            plain << dbFileName + QLatin1String(staged) + QStringLiteral(".tmp") + QLatin1String(sideSuffix);
        }
    }
    for (const QString &name : plain)
        wipe(data.filePath(name));
    // an unfinished encrypted file: ciphertext, but useless
    const QString encTmp = data.filePath(dbFileName + QStringLiteral(".db.enc.tmp"));
    if (QFile::exists(encTmp) && QFile::remove(encTmp)) removed << QFileInfo(encTmp).fileName();
    // half-written backups and receipt copies
    const QString backups = data.filePath(QStringLiteral("backups"));
    for (const QString &name : entries(backups, {QStringLiteral(".velmoraverein_backup_*")}))
        wipe(QDir(backups).filePath(name));
    // and half-written receipt copies, invoice copies and statutes
    for (const QString &belege : {QDir(backups).filePath(QStringLiteral("belege")), data.filePath(QStringLiteral("belege"))})
        for (const QString &name : entries(belege, {QStringLiteral(".*.tmp")}))
            wipe(QDir(belege).filePath(name));
    if (!removed.isEmpty())
        log_warning(QStringLiteral("Temporäre Dateien eines abgebrochenen Laufs entfernt: %1")
                        .arg(removed.join(QStringLiteral(", "))));
    return removed;
}

QStringList prune_old_states(const QString &encryptedPath, int keep) {
    const QFileInfo enc(encryptedPath);
    QStringList names = entries(enc.absolutePath(), {enc.fileName() + QStringLiteral(".alt-*")});
    // the names end in yyyyMMdd_HHmmss: sorted by name is sorted by age
    std::sort(names.begin(), names.end());
    QStringList removed;
    // With five states and keep = 3 the two oldest go. A state that cannot be removed also leaves
    // the list, so the loop ends and no newer state goes in its place.
    while (names.size() > keep) {
        const QString victim = QDir(enc.absolutePath()).filePath(names.takeFirst());
        if (QFile::remove(victim)) {
            removed << QFileInfo(victim).fileName();
            log_info(QStringLiteral("Älterer verschlüsselter Stand entfernt (die %1 neuesten bleiben): %2")
                         .arg(keep)
                         .arg(QFileInfo(victim).fileName()));
        } else {
            log_warning(QStringLiteral("Älterer verschlüsselter Stand konnte nicht entfernt werden: %1")
                            .arg(QDir::toNativeSeparators(victim)));
        }
    }
    return removed;
}

} // namespace velmora
