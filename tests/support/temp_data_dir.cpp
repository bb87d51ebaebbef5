#include "temp_data_dir.h"

#include "config/logging.h"
#include "db/connection.h"
#include "db/migrations.h"
#include "db/schema.h"
#include "security/passwords.h"

#include <QDir>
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
    // The first test builds the database once (bcrypt for the administrator
    // takes a while); every test then starts from a copy of it.
    static QTemporaryDir templateDir;
    static const QString templ = templateDir.path() + QStringLiteral("/template.db");
    if (!QFile::exists(templ)) {
        init_db();
        db_connection([](Connection &c) { run_migrations(c); });
        { Connection c; c.exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)")); }
        QFile::copy(paths().dbPath, templ);
        return;
    }
    QFile::remove(paths().dbPath);
    QFile::copy(templ, paths().dbPath);
    QFile(paths().dbPath).setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

QString quick_hash(const QString &password) { return pbkdf2_hash_with_salt(password, QByteArray(16, 'x')); }

qint64 insert_booking(const QString &belegnr, const QString &datum, double betrag, const QString &kontonr,
                      const QString &buchungstyp, int storniert) {
    return db_connection([&](Connection &c) {
        c.exec(QStringLiteral("INSERT INTO buchungen (datum, belegnr, buchungstyp, konto_id, betrag, storniert, "
                              "zahlungsart_id, erstellt_am) VALUES (?, ?, ?, (SELECT id FROM konten WHERE kontonr = ?), "
                              "?, ?, 1, datetime('now','localtime'))"),
               {datum, belegnr, buchungstyp, kontonr, betrag, storniert});
        const qint64 id = c.lastInsertId();
        c.commit();
        return id;
    });
}

} // namespace velmora::test
