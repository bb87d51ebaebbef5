#include "files/backup.h"

#include "config/logging.h"
#include "config/paths.h"
#include "crypto/fernet.h"
#include "db/audit.h"
#include "db/connection.h"
#include "db/schema.h"
#include "files/db_file.h"
#include "util/errors.h"
#include "util/file_util.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace velmora {
namespace {

void copy_file_times(const QString &from, const QString &to) {
    const QFileInfo src(from);
    QFile f(to);
    if (!f.open(QIODevice::ReadWrite)) return;
    f.setFileTime(src.lastModified(), QFileDevice::FileModificationTime);
    f.setFileTime(src.lastRead(), QFileDevice::FileAccessTime);
}

void remove_db_files(const QString &db) {
    for (const QString &f : {db + QStringLiteral("-wal"), db + QStringLiteral("-shm"), db})
        secure_delete(f);
}

void rotate_backups(const QString &dir) {
    QStringList names =
        QDir(dir).entryList({BACKUP_PREFIX + u'*'}, QDir::Files | QDir::Hidden | QDir::System);
    std::sort(names.begin(), names.end());
    while (names.size() > BACKUPS_KEPT) {
        const QString victim = QDir(dir).filePath(names.takeFirst());
        if (!QFile::remove(victim))
            log_warning(QStringLiteral("Altes Backup konnte nicht gelöscht werden: %1").arg(victim));
    }
}

} // namespace

QString backup_file_name(const QDateTime &when) {
    return BACKUP_PREFIX + when.toString(QStringLiteral("yyyyMMdd_HHmmss")) + QStringLiteral(".db");
}

QString create_backup(const QString &user) {
    try {
        const Paths &p = paths();
        if (p.dbPath.isEmpty() || !QFile::exists(p.dbPath))
            throw VereinError(QStringLiteral("Datenbankdatei nicht gefunden: %1").arg(p.dbPath));
        if (!QDir().mkpath(p.backupDir))
            throw VereinError(
                QStringLiteral("Backup-Ordner kann nicht angelegt werden: %1").arg(p.backupDir));
        const QString name = backup_file_name(QDateTime::currentDateTime());
        const QString path = QDir::toNativeSeparators(QDir(p.backupDir).filePath(name));
        const QString tmp = QDir(p.backupDir).filePath(QStringLiteral(".") + name + QStringLiteral(".tmp"));
        try {
            // through SQLite, so that what still sits in the write-ahead log is
            // part of the copy and no half-written page is read
            sqlite_backup_file(p.dbPath, tmp);
            set_owner_only(tmp);
            copy_file_times(p.dbPath, tmp);
            QString error;
            if (!replace_file(tmp, path, &error)) throw VereinError(error);
        } catch (...) {
            QFile::remove(tmp);
            throw;
        }
        db_connection([&](Connection &c) {
            AuditEntry e;
            e.details = QStringLiteral("Backup erstellt: %1").arg(path);
            audit_log(c, user, QStringLiteral("BACKUP"), e);
            c.commit();
        });
        rotate_backups(p.backupDir);
        log_info(QStringLiteral("Backup erstellt: %1").arg(path));
        return path;
    } catch (const std::exception &e) {
        logger::log_with_trace(LogLevel::Error,
                               QStringLiteral("Backup fehlgeschlagen: %1").arg(error_text(e)), {});
        return {};
    } catch (...) {
        log_error(QStringLiteral("Backup fehlgeschlagen: unbekannter Fehler"));
        return {};
    }
}

namespace {

/// Copies the chosen file (and a log beside it) to `target` and checks the
/// copy, so that the chosen file itself is never written to.
void stage_backup(const QString &file, const QString &target) {
    const QFileInfo fi(file);
    if (!fi.isFile())
        throw InputError(
            QStringLiteral("Die Datei wurde nicht gefunden:\n%1").arg(QDir::toNativeSeparators(file)));
    remove_db_files(target);
    if (!QFile::copy(file, target))
        throw VereinError(QStringLiteral("Backup konnte nicht gelesen werden: %1").arg(file));
    QFile(target).setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    if (QFile::exists(file + QStringLiteral("-wal")))
        QFile::copy(file + QStringLiteral("-wal"), target + QStringLiteral("-wal"));
    QString why;
    if (!check_program_database(target, &why)) {
        remove_db_files(target);
        log_warning(QStringLiteral("Wiederherstellung abgelehnt: %1 – %2").arg(file, why));
        throw InputError(
            QStringLiteral("Die gewählte Datei ist keine unbeschädigte Datenbank von VelmoraVerein:\n%1\n\n"
                           "Es wurde nichts verändert.")
                .arg(fi.fileName()));
    }
    // the check closed the copy and folded its log into it
    secure_delete(target + QStringLiteral("-shm"));
    copy_file_times(file, target);
}

} // namespace

void check_backup_file(const QString &file) {
    const QString target = paths().dbPath + QStringLiteral(".pruefung");
    stage_backup(file, target);
    remove_db_files(target);
}

void restore_backup_file(const QString &file, const QString &user) {
    const Paths &p = paths();
    const QString incoming = p.dbPath + QStringLiteral(".restore");
    stage_backup(file, incoming);
    try {
        create_backup(user); // a safety copy of the current state; its failure does not stop the restore
        // Fold the log into the working file first: a log of the old state
        // must never meet the restored file.
        if (QFile::exists(p.dbPath) && !checkpoint_truncate(p.dbPath))
            throw VereinError(QStringLiteral("Die Datenbank ist noch in Benutzung"));
        secure_delete(p.dbPath + QStringLiteral("-wal"));
        secure_delete(p.dbPath + QStringLiteral("-shm"));
        QString error;
        if (!replace_file(incoming, p.dbPath, &error)) throw VereinError(error);
    } catch (...) {
        remove_db_files(incoming);
        throw;
    }
    log_info(QStringLiteral("Backup wiederhergestellt: %1").arg(QDir::toNativeSeparators(file)));
    // the next start must open the restored state, not the encrypted one of before
    shutdown_db();
}

} // namespace velmora
