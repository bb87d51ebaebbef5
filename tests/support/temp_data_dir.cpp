/*
 * Gives each test a throwaway data directory and, for DbTest, a migrated database inside it.
 * Constructing TempDataDir redirects the process-wide paths and the log, which has to happen
 * before SetUp touches paths().dbPath; the destructor undoes both. The first SetUp builds the
 * database and stores it as a template, and later ones copy that file. The free functions below
 * prepare or look up data for such a database.
 */
#include "temp_data_dir.h"

#include "config/logging.h"
#include "db/connection.h"
#include "db/migrations.h"
#include "db/schema.h"
#include "security/passwords.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFile>

namespace velmora::test {

TempDataDir::TempDataDir() {
    m_path = m_dir.path() + QStringLiteral("/data");
    Paths p = paths_for_data_dir(m_path);
    for (const QString &d : {p.baseDir, p.belegDir, p.backupDir, p.logDir})
        QDir().mkpath(d);
    set_paths_for_tests(p);
    logger::configure(p.logDir);
}

TempDataDir::~TempDataDir() {
    // The logger is reset while its folder still exists: m_dir is a member and removes the tree
    // only after this body has run.
    logger::reset();
    set_paths_for_tests({});
}

QString TempDataDir::file(const QString &name) const { return QDir(m_path).filePath(name); }

QString TempDataDir::logText() const {
    QFile f(logger::current_file());
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll());
}

void DbTest::SetUp() {
    // The database is built once per test binary (bcrypt for the
    // administrator takes a while) and kept beside it; every test starts from
    // a copy. The name carries the binary's time stamp, so a rebuilt binary
    // makes a new one. Parallel processes write it under a temporary name.
    const QFileInfo exe(QCoreApplication::applicationFilePath());
    const QString templ = exe.absolutePath() + QStringLiteral("/db-template-%1-%2.db")
                                                   .arg(exe.fileName())
                                                   .arg(exe.lastModified().toMSecsSinceEpoch());
    if (!QFile::exists(templ)) {
        init_db();
        db_connection([](Connection &c) { run_migrations(c); });
        {
            Connection c;
            // This moves the write-ahead log into the main database file, so that copying that one
            // file yields the complete database.
            c.exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
        }
        const QString part = templ + QStringLiteral(".%1.part").arg(QCoreApplication::applicationPid());
        QFile::copy(paths().dbPath, part);
        // QFile::rename does not replace an existing file. If a parallel process was first, its
        // template stays and this one only deletes its own part file.
        if (!QFile::rename(part, templ))
            QFile::remove(part);
        // the templates of earlier builds of this binary are never used again
        const QDir dir = exe.absoluteDir();
        for (const QString &old : dir.entryList({QStringLiteral("db-template-%1-*.db").arg(exe.fileName())}, QDir::Files))
            if (dir.filePath(old) != templ)
                QFile::remove(dir.filePath(old));
        // The test that built the template goes on with the database it has just made.
        return;
    }
    // QFile::copy fails when the target exists, so any database already there has to go first.
    QFile::remove(paths().dbPath);
    QFile::copy(templ, paths().dbPath);
    QFile(paths().dbPath).setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

int migration_nummer(const QString &beschreibung) {
    // Numbers count from 1: the entry at index 0 is migration 1, which leaves 0 free for "not
    // found".
    for (size_t i = 0; i < MIGRATIONS().size(); ++i)
        if (MIGRATIONS()[i].beschreibung == beschreibung)
            return static_cast<int>(i) + 1;
    return 0;
}

QString quick_hash(const QString &password) {
    return QStringLiteral("sha256$salz$") + legacy_sha256_hex(QStringLiteral("salz") + password);
}

qint64 insert_booking(const QString &belegnr, const QString &datum, double betrag, const QString &kontonr,
                      const QString &buchungstyp, int storniert) {
    return db_connection([&](Connection &c) {
        // The sub-select turns the account number into its id and gives NULL when konten has no
        // such number.
        c.exec(QStringLiteral("INSERT INTO buchungen (datum, belegnr, buchungstyp, konto_id, betrag, storniert, "
                              "zahlungsart_id, erstellt_am) VALUES (?, ?, ?, (SELECT id FROM konten WHERE kontonr = ?), "
                              "?, ?, 1, jetzt())"),
               {datum, belegnr, buchungstyp, kontonr, betrag, storniert});
        const qint64 id = c.lastInsertId();
        c.commit();
        return id;
    });
}

} // namespace velmora::test
