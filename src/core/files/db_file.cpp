#include "files/db_file.h"

#include "util/errors.h"

#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>

namespace velmora {
namespace {

struct Db {
    sqlite3 *db = nullptr;
    ~Db() { sqlite3_close_v2(db); }
};

QString sqlite_error(sqlite3 *db) {
    return db ? QString::fromUtf8(sqlite3_errmsg(db)) : QStringLiteral("kein Speicher");
}

bool open_db(const QString &path, int flags, Db &d, QString *why) {
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &d.db, flags, nullptr) != SQLITE_OK) {
        if (why) *why = sqlite_error(d.db);
        return false;
    }
    sqlite3_busy_timeout(d.db, 5000);
    return true;
}

QString single_text(sqlite3 *db, const char *sql, bool *ok) {
    sqlite3_stmt *st = nullptr;
    QString out;
    *ok = sqlite3_prepare_v2(db, sql, -1, &st, nullptr) == SQLITE_OK;
    if (*ok) {
        const int rc = sqlite3_step(st);
        if (rc == SQLITE_ROW)
            out = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st, 0)));
        else if (rc != SQLITE_DONE)
            *ok = false;
    }
    sqlite3_finalize(st);
    return out;
}

} // namespace

bool check_program_database(const QString &path, QString *why) {
    if (!QFileInfo(path).isFile()) {
        if (why) *why = QStringLiteral("keine Datei");
        return false;
    }
    Db d;
    if (!open_db(path, SQLITE_OPEN_READWRITE, d, why)) return false;
    bool ok = false;
    const QString check = single_text(d.db, "PRAGMA quick_check", &ok);
    if (!ok || check != QStringLiteral("ok")) {
        if (why) *why = ok ? check : sqlite_error(d.db);
        return false;
    }
    const QString tables = single_text(d.db,
                                       "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name IN "
                                       "('config', 'benutzer', 'buchungen', 'konten', 'audit_log')",
                                       &ok);
    if (!ok || tables != QStringLiteral("5")) {
        if (why) *why = QStringLiteral("keine Datenbank von VelmoraVerein");
        return false;
    }
    return true;
}

void sqlite_backup(sqlite3 *source, const QString &destination) {
    QFile::remove(destination);
    Db dest;
    QString why;
    if (!open_db(destination, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, dest, &why))
        throw VereinError(QStringLiteral("%1: %2").arg(destination, why));
    sqlite3_backup *b = sqlite3_backup_init(dest.db, "main", source, "main");
    if (!b) throw VereinError(QStringLiteral("%1: %2").arg(destination, sqlite_error(dest.db)));
    int rc;
    do {
        rc = sqlite3_backup_step(b, -1);
        if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED) sqlite3_sleep(50);
    } while (rc == SQLITE_OK || rc == SQLITE_BUSY || rc == SQLITE_LOCKED);
    sqlite3_backup_finish(b);
    if (rc != SQLITE_DONE)
        throw VereinError(QStringLiteral("%1: %2").arg(destination, QString::fromUtf8(sqlite3_errstr(rc))));
    // a single self-contained file: no log beside the copy
    sqlite3_exec(dest.db, "PRAGMA journal_mode=DELETE", nullptr, nullptr, nullptr);
}

void sqlite_backup_file(const QString &source, const QString &destination) {
    Db src;
    QString why;
    if (!open_db(source, SQLITE_OPEN_READWRITE, src, &why))
        throw VereinError(QStringLiteral("%1: %2").arg(source, why));
    sqlite_backup(src.db, destination);
}

bool checkpoint_truncate(const QString &path) {
    {
        Db d;
        if (!open_db(path, SQLITE_OPEN_READWRITE, d, nullptr)) return false;
        sqlite3_exec(d.db, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr);
    }
    const QFileInfo wal(path + QStringLiteral("-wal"));
    return !wal.exists() || wal.size() == 0;
}

} // namespace velmora
