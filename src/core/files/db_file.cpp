/*
 * Checks, upgrades and copies SQLite database files. A restore goes from cheap to costly:
 * precheck_database_file looks at the size and the first bytes of the chosen file, then
 * validate_program_database works on a copy, first through a raw handle, then through Connection
 * and the migrations, and compares the result with a layout built in memory.
 * check_program_database is the shorter yes-or-no test. The backup functions share the loop in
 * sqlite_backup_step_all. Raw handles are held by Db, so a throw closes them too.
 */
#include "files/db_file.h"

#include "config/logging.h"
#include "db/connection.h"
#include "db/migrations.h"
#include "db/schema.h"
#include "db/schema_pruefung.h"
#include "prae/prae_schema.h"
#include "util/errors.h"

#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QStorageInfo>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <mutex>

namespace velmora {
namespace {

// Owns one raw handle. Closing null does nothing, so a Db that was not opened needs no special
// case. Pass it by reference: a copy would close the same handle twice.
struct Db {
    sqlite3 *db = nullptr;
    ~Db() { sqlite3_close_v2(db); }
};

// The text belongs to the latest call on the handle, so read it before making another. The handle
// is null when SQLite could not even allocate it.
QString sqlite_error(sqlite3 *db) {
    return db ? QString::fromUtf8(sqlite3_errmsg(db)) : QStringLiteral("kein Speicher");
}

// On failure the handle stays in `d`: the message is read from it, and the destructor closes it.
// Without SQLITE_OPEN_CREATE in `flags` a missing file is an error, not a new empty database.
bool open_db(const QString &path, int flags, Db &d, QString *why) {
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &d.db, flags, nullptr) != SQLITE_OK) {
        if (why) *why = sqlite_error(d.db);
        return false;
    }
    // Wait up to five seconds for another connection's lock before a statement fails with
    // SQLITE_BUSY.
    sqlite3_busy_timeout(d.db, 5000);
    return true;
}

// Returns the first column of the first row. `ok` separates the two empty results: no row leaves
// it true, a failed prepare or step sets it to false.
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
    // Null is allowed here, so a failed prepare needs no branch of its own.
    sqlite3_finalize(st);
    return out;
}

/// Drops every trigger and view; the number dropped, or -1 on an error.
int drop_triggers_and_views(sqlite3 *db) {
    // The names are collected first and dropped afterwards, so that the schema does not change
    // under the running SELECT on sqlite_master.
    QList<QPair<QString, QString>> objects; // type, name
    sqlite3_stmt *st = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT type, name FROM sqlite_master WHERE type IN ('trigger', 'view')", -1, &st,
                           nullptr) != SQLITE_OK)
        return -1;
    while (sqlite3_step(st) == SQLITE_ROW)
        objects.append({QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st, 0))),
                        QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st, 1)))});
    sqlite3_finalize(st);
    for (const auto &[type, name] : objects) {
        QString quoted = name;
        // A quote inside a name is doubled: a"b becomes "a""b". The name comes from the file and
        // must stay one identifier in the statement.
        quoted.replace(u'"', QStringLiteral("\"\""));
        // IF EXISTS is needed because dropping a view also drops the triggers on it; such a
        // trigger is still in the list when its turn comes.
        const QByteArray sql = QStringLiteral("DROP %1 IF EXISTS \"%2\"")
                                   .arg(type == QLatin1String("view") ? QStringLiteral("VIEW") : QStringLiteral("TRIGGER"),
                                        quoted)
                                   .toUtf8();
        if (sqlite3_exec(db, sql.constData(), nullptr, nullptr, nullptr) != SQLITE_OK) return -1;
    }
    return static_cast<int>(objects.size());
}

using Layout = QMap<QString, QStringList>; // table → columns

Layout read_layout(Connection &c) {
    Layout out;
    QStringList tables;
    {
        Query q = c.query(QStringLiteral(
            "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' ORDER BY name"));
        while (q.next())
            tables << q.text(0);
    }
    for (const QString &t : tables) {
        Query q = c.query(QStringLiteral("SELECT name FROM pragma_table_info(?)"), {t});
        while (q.next())
            out[t] << q.text(0);
    }
    return out;
}

/// The layout this build makes of an empty database: what a restored file
/// must hold once the migrations have run.
const Layout &program_layout() {
    static Layout layout;
    static std::once_flag once;
    // Built once per process, also when several threads ask at the same time. If the build throws,
    // call_once leaves the flag unset and the next call tries again.
    std::call_once(once, [] {
        Connection c(QStringLiteral(":memory:"));
        build_program_schema(c);
        layout = read_layout(c);
    });
    return layout;
}

// The closing sentence tells the user that nothing was changed, so use this only for failures
// raised before the working data is touched.
QString refusal(const QString &why) {
    return QStringLiteral("Die gewählte Datei kann nicht wiederhergestellt werden: %1\n\nEs wurde nichts verändert.")
        .arg(why);
}

} // namespace

void precheck_database_file(const QString &path, const QString &copyDir) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw InputError(refusal(QStringLiteral("Die Datei lässt sich nicht lesen (%1).").arg(f.errorString())));
    const qint64 size = f.size();
    if (size == 0) throw InputError(refusal(QStringLiteral("Die Datei ist leer.")));
    // 100 bytes is the length of the SQLite header. The size test below also guarantees that
    // offsets 16 and 17 can be read.
    const QByteArray head = f.read(100);
    f.close();
    // The length is given because the sixteenth byte is a zero, at which a plain C string would
    // end.
    static const QByteArray magic("SQLite format 3\0", 16);
    if (head.size() < 100 || !head.startsWith(magic))
        throw InputError(refusal(QStringLiteral("Die Datei ist keine SQLite-Datenbank.")));
    // page size: two bytes at offset 16, big-endian; 1 stands for 65536
    const int raw = (static_cast<unsigned char>(head[16]) << 8) | static_cast<unsigned char>(head[17]);
    // For example, the bytes 10 00 (hex) give 4096.
    const qint64 page = raw == 1 ? 65536 : raw;
    // A power of two shares no bit with its predecessor: 4096 & 4095 is 0, while 5000 & 4999 is
    // not. A file of 41060 bytes with 4096-byte pages leaves a remainder of 100 and is refused as
    // incomplete.
    if (page < 512 || page > 65536 || (page & (page - 1)) != 0 || size % page != 0)
        throw InputError(refusal(QStringLiteral("Die Datei ist keine vollständige SQLite-Datenbank (ihre Größe von "
                                                "%1 Bytes passt nicht zu ihrer Seitengröße).")
                                     .arg(size)));
    const QStorageInfo room(copyDir);
    // If the free space cannot be determined, the check passes. The need is rounded up and the
    // free space down: 1048577 bytes needed show as 2 MB, 1048575 bytes free as 0 MB.
    if (room.isValid() && room.bytesAvailable() >= 0 && room.bytesAvailable() < size)
        throw VereinError(QStringLiteral("Im Datenverzeichnis ist zu wenig Platz für die Prüfung des Backups: %1 MB "
                                         "nötig, %2 MB frei. Bitte Platz schaffen und erneut versuchen.")
                              .arg((size + 1048575) / 1048576)
                              .arg(room.bytesAvailable() / 1048576));
}

void validate_program_database(const QString &path) {
    const QFileInfo fi(path);
    if (!fi.isFile()) throw InputError(refusal(QStringLiteral("Die Datei wurde nicht gefunden.")));
    if (fi.size() == 0) throw InputError(refusal(QStringLiteral("Die Datei ist leer.")));
    const Layout &wanted = program_layout();
    {
        // The enclosing block closes this handle before Connection opens the same file for the
        // upgrade.
        Db d;
        QString why;
        if (!open_db(path, SQLITE_OPEN_READWRITE, d, &why))
            throw InputError(refusal(QStringLiteral("Die Datei lässt sich nicht öffnen (%1).").arg(why)));
        bool ok = false;
        const QString check = single_text(d.db, "PRAGMA integrity_check", &ok);
        if (!ok) {
            // Opening does not yet read the file, so a foreign format shows up here, at the first
            // statement, as SQLITE_NOTADB.
            const int code = sqlite3_errcode(d.db);
            if (code == SQLITE_NOTADB)
                throw InputError(refusal(QStringLiteral("Die Datei ist keine SQLite-Datenbank.")));
            throw InputError(refusal(QStringLiteral("Die Datenbank ist beschädigt (%1).").arg(sqlite_error(d.db))));
        }
        if (check != QStringLiteral("ok"))
            throw InputError(refusal(QStringLiteral("Die Datenbank ist beschädigt (Integritätsprüfung: %1).")
                                         .arg(check.section(u'\n', 0, 0))));
        QStringList missingCore;
        // This comes before the version query, which needs the table config.
        for (const char *t : {"config", "benutzer", "buchungen", "konten", "audit_log"}) {
            sqlite3_stmt *st = nullptr;
            bool found = false;
            if (sqlite3_prepare_v2(d.db, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?", -1, &st,
                                   nullptr) == SQLITE_OK) {
                // SQLITE_STATIC fits because `t` points to a string literal, which outlives the
                // statement.
                sqlite3_bind_text(st, 1, t, -1, SQLITE_STATIC);
                found = sqlite3_step(st) == SQLITE_ROW;
            }
            sqlite3_finalize(st);
            if (!found) missingCore << QString::fromLatin1(t);
        }
        if (!missingCore.isEmpty())
            throw InputError(refusal(QStringLiteral("Die Datei ist keine Datenbank von VelmoraVerein (es fehlen "
                                                    "die Tabellen %1).")
                                         .arg(missingCore.join(QStringLiteral(", ")))));
        const QString version =
            single_text(d.db, "SELECT value FROM config WHERE key = 'db_version'", &ok);
        bool numeric = false;
        const int v = version.toInt(&numeric);
        // An equal or older version goes on to the migrations. A missing or non-numeric one is not
        // refused here either; the layout comparison below still applies to it.
        if (ok && numeric && v > DB_VERSION)
            throw InputError(refusal(QStringLiteral("Die Datei stammt von einer neueren Programmversion "
                                                    "(Datenbankversion %1; dieses Programm kennt Version %2).")
                                         .arg(v)
                                         .arg(DB_VERSION)));
        // Triggers and views are code: one placed in the file would run on
        // every later write (changing an amount after the chain has taken
        // its value, say). None is taken over; the program lays its own anew.
        const int entfernt = drop_triggers_and_views(d.db);
        if (entfernt < 0)
            throw InputError(refusal(QStringLiteral("Die Datenbank lässt sich nicht bereinigen (%1).")
                                         .arg(sqlite_error(d.db))));
        if (entfernt > 0)
            log_info(QStringLiteral("Wiederherstellung: %1 Trigger und Sichten der Datei entfernt; das Programm legt "
                                    "seine eigenen neu an")
                         .arg(entfernt));
    }
    // Bring the copy to this build's layout as the next start would; what
    // is still missing then is missing for good.
    QString upgradeError;
    // A failed upgrade is noted, not thrown at once, so that the comparisons below can first name
    // the missing or altered tables, which tells the user more.
    try {
        Connection c(path);
        init_db(c);
        run_migrations(c, QStringLiteral("System"));
        init_prae_tables(c);
    } catch (const std::exception &e) {
        upgradeError = error_text(e);
        log_warning(QStringLiteral("Prüfung der Wiederherstellung: Aktualisierung fehlgeschlagen: %1").arg(upgradeError));
    }
    Layout have;
    // A new connection reads what the upgrade left in the file, also when it broke off halfway.
    try {
        Connection c(path);
        have = read_layout(c);
    } catch (const std::exception &e) {
        throw InputError(refusal(QStringLiteral("Die Datenbank lässt sich nicht lesen (%1).").arg(error_text(e))));
    }
    QStringList missing;
    // The comparison runs one way: tables or columns that the file has in addition are not
    // reported here. A missing table is listed once by its name, a missing column as table.column.
    for (auto it = wanted.begin(); it != wanted.end(); ++it) {
        if (!have.contains(it.key())) {
            missing << it.key();
            continue;
        }
        for (const QString &col : it.value())
            if (!have.value(it.key()).contains(col)) missing << it.key() + u'.' + col;
    }
    if (!missing.isEmpty()) {
        // At most eight names are shown: with eleven missing, the list ends in "und 3 weitere".
        QString list = missing.mid(0, 8).join(QStringLiteral(", "));
        if (missing.size() > 8) list += QStringLiteral(" und %1 weitere").arg(missing.size() - 8);
        throw InputError(refusal(
            QStringLiteral("Der Datenbank fehlen Tabellen oder Spalten, die VelmoraVerein braucht: %1.").arg(list)));
    }
    // a table whose definition was rewritten (another default, a conflict
    // clause, …) would change what the program stores without a word
    QStringList veraendert;
    // Reached only when the wanted tables and columns are all present.
    try {
        Connection c(path);
        veraendert = schema_tabellen_abweichungen(c);
    } catch (const std::exception &e) {
        throw InputError(refusal(QStringLiteral("Die Datenbank lässt sich nicht lesen (%1).").arg(error_text(e))));
    }
    if (!veraendert.isEmpty())
        throw InputError(refusal(QStringLiteral("Tabellendefinitionen der Datei wurden außerhalb des Programms "
                                                "verändert: %1.")
                                     .arg(veraendert.join(QStringLiteral("; ")))));
    // A complete layout does not outweigh a failed upgrade: the comparisons look at tables and
    // columns, not at rows that a migration may have left half converted.
    if (!upgradeError.isEmpty())
        throw InputError(refusal(QStringLiteral("Die Datenbank lässt sich nicht auf den Stand dieses Programms "
                                                "bringen (%1).")
                                     .arg(upgradeError)));
}

bool check_program_database(const QString &path, QString *why) {
    if (!QFileInfo(path).isFile()) {
        if (why) *why = QStringLiteral("keine Datei");
        return false;
    }
    Db d;
    if (!open_db(path, SQLITE_OPEN_READWRITE, d, why)) return false;
    bool ok = false;
    // quick_check skips comparing the indexes with their tables, which makes it faster than the
    // integrity_check in validate_program_database.
    const QString check = single_text(d.db, "PRAGMA quick_check", &ok);
    if (!ok || check != QStringLiteral("ok")) {
        // With `ok` true the text is the first finding of the check; with `ok` false the statement
        // itself failed and SQLite's message is used.
        if (why) *why = ok ? check : sqlite_error(d.db);
        return false;
    }
    const QString tables = single_text(d.db,
                                       "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name IN "
                                       "('config', 'benutzer', 'buchungen', 'konten', 'audit_log')",
                                       &ok);
    // The count arrives as text. It must match the number of names in the query, and
    // validate_program_database lists the same five, so a change to the core tables touches both
    // places.
    if (!ok || tables != QStringLiteral("5")) {
        if (why) *why = QStringLiteral("keine Datenbank von VelmoraVerein");
        return false;
    }
    return true;
}

int sqlite_backup_step_all(sqlite3 *dest, sqlite3 *source) {
    sqlite3_backup *b = sqlite3_backup_init(dest, "main", source, "main");
    // SQLite leaves the reason on the destination handle; for SQLITE_ERROR callers therefore read
    // the message from `dest`.
    if (!b)
        return SQLITE_ERROR;
    int rc;
    do {
        // -1 copies all remaining pages in one step, so in practice the loop repeats for locks,
        // with 50 ms between attempts.
        rc = sqlite3_backup_step(b, -1);
        if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED) sqlite3_sleep(50);
    } while (rc == SQLITE_OK || rc == SQLITE_BUSY || rc == SQLITE_LOCKED);
    // Frees the backup object. The code of the last step is returned, so that SQLITE_DONE means a
    // full copy.
    sqlite3_backup_finish(b);
    return rc;
}

void sqlite_backup(sqlite3 *source, const QString &destination) {
    // The copy starts in a new file, not over the pages of an earlier one.
    QFile::remove(destination);
    Db dest;
    QString why;
    if (!open_db(destination, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, dest, &why))
        throw VereinError(QStringLiteral("%1: %2").arg(destination, why));
    const int rc = sqlite_backup_step_all(dest.db, source);
    // SQLITE_ERROR by itself says little, so its text comes from the destination handle; other
    // codes are named by sqlite3_errstr.
    if (rc == SQLITE_ERROR)
        throw VereinError(QStringLiteral("%1: %2").arg(destination, sqlite_error(dest.db)));
    if (rc != SQLITE_DONE)
        throw VereinError(QStringLiteral("%1: %2").arg(destination, QString::fromUtf8(sqlite3_errstr(rc))));
    // a single self-contained file: no log beside the copy
    sqlite3_exec(dest.db, "PRAGMA journal_mode=DELETE", nullptr, nullptr, nullptr);
}

// The source is opened first and without CREATE: if it is missing, this throws before
// sqlite_backup removes the existing destination.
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
