#include "files/backup.h"

#include "config/paths.h"
#include "db/connection.h"
#include "encrypted_session.h"
#include "files/db_file.h"
#include "temp_data_dir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace velmora;

namespace {

class BackupTest : public test::DbTest {
  protected:
    QString backupDir() const { return paths().backupDir; }
    void touch(const QString &name, const QByteArray &content = "x") {
        QFile f(QDir(backupDir()).filePath(name));
        f.open(QIODevice::WriteOnly);
        f.write(content);
    }
    static int bookings() {
        return db_connection(
            [](Connection &c) { return c.scalar("SELECT COUNT(*) FROM buchungen").toInt(); });
    }
    static QByteArray read(const QString &path) {
        QFile f(path);
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }
};

} // namespace

TEST_F(BackupTest, BackupIsAConsistentCopyWithItsAuditEntry) {
    // a committed booking that still sits in the write-ahead log: another
    // connection stays open, so nothing has been checkpointed
    Connection reader;
    reader.scalar("SELECT COUNT(*) FROM buchungen");
    test::insert_booking("2026-0001");
    ASSERT_GT(QFileInfo(paths().dbPath + "-wal").size(), 0);

    const QString path = create_backup();
    ASSERT_FALSE(path.isEmpty());
    EXPECT_TRUE(QRegularExpression("/velmoraverein_backup_\\d{8}_\\d{6}\\.db$").match(path).hasMatch())
        << path.toStdString();
    EXPECT_EQ(QFileInfo(path).lastModified(), QFileInfo(paths().dbPath).lastModified());
    EXPECT_FALSE(QFile::exists(path + "-wal"));
    ASSERT_TRUE(check_program_database(path));
    EXPECT_EQ(Connection(path).scalar("SELECT COUNT(*) FROM buchungen").toInt(), 1);
    // the entry lies in the working database, not in the copy
    EXPECT_EQ(Connection(path).scalar("SELECT COUNT(*) FROM audit_log WHERE aktion = 'BACKUP'").toInt(), 0);
    Connection c;
    EXPECT_EQ(c.scalar("SELECT benutzer || '|' || details FROM audit_log WHERE aktion = 'BACKUP'").toString(),
              "System|Backup erstellt: " + path);
    EXPECT_TRUE(dir.logText().contains("Backup erstellt: " + path));
    EXPECT_FALSE(create_backup("kassier").isEmpty());
    EXPECT_EQ(c.scalar("SELECT benutzer FROM audit_log WHERE aktion = 'BACKUP' ORDER BY id DESC").toString(),
              "kassier");
}

TEST_F(BackupTest, ThirtyNewestAreKeptAndForeignFilesStay) {
    for (int i = 0; i < 30; ++i)
        touch(QString("velmoraverein_backup_20250101_0000%1.db").arg(i, 2, 10, QChar('0')));
    touch("meine_eigene_kopie.db");
    const QString path = create_backup();
    ASSERT_FALSE(path.isEmpty());
    QStringList ours = QDir(backupDir()).entryList({"velmoraverein_backup_*"}, QDir::Files, QDir::Name);
    EXPECT_EQ(ours.size(), 30);
    EXPECT_FALSE(ours.contains("velmoraverein_backup_20250101_000000.db"));
    EXPECT_TRUE(ours.contains("velmoraverein_backup_20250101_000001.db"));
    EXPECT_EQ(ours.last(), QFileInfo(path).fileName());
    EXPECT_TRUE(QFile::exists(QDir(backupDir()).filePath("meine_eigene_kopie.db")));
}

TEST_F(BackupTest, FailedBackupReportsEmpty) {
    QFile::remove(paths().dbPath);
    EXPECT_TRUE(create_backup().isEmpty());
    EXPECT_TRUE(dir.logText().contains("[ERROR] Backup fehlgeschlagen: "));
}

TEST_F(BackupTest, RestoreBringsBackTheEarlierStateAndRefusesForeignFiles) {
    test::insert_booking("2026-0001");
    const QString backup = create_backup("admin");
    ASSERT_FALSE(backup.isEmpty());
    // kept elsewhere, so that the safety backup (maybe within the same second) cannot replace it
    const QString earlier = paths().baseDir + "/vor_einer_stunde.db";
    ASSERT_TRUE(QFile::copy(backup, earlier));
    QFile::remove(backup);
    test::insert_booking("2026-0002");
    ASSERT_EQ(bookings(), 2);

    // a text file and a SQLite file of another program are refused, nothing changes
    const QString text = QDir(backupDir()).filePath("notiz.db");
    touch("notiz.db", "Kein Backup, nur Text");
    const QString foreign = QDir(backupDir()).filePath("fremd.db");
    Connection(foreign).exec("CREATE TABLE rezepte (name TEXT)");
    const QStringList before = test::tree_fingerprint(paths().baseDir);
    for (const QString &bad : {text, foreign, QDir(backupDir()).filePath("gibt_es_nicht.db")}) {
        EXPECT_THROW(restore_backup_file(bad, "admin"), InputError) << bad.toStdString();
        EXPECT_EQ(test::tree_fingerprint(paths().baseDir), before);
    }
    ASSERT_EQ(bookings(), 2);

    restore_backup_file(earlier, "admin");
    EXPECT_EQ(bookings(), 1);
    // the safety copy of the state before holds both bookings
    const QStringList safety = QDir(backupDir()).entryList({"velmoraverein_backup_*"}, QDir::Files);
    ASSERT_EQ(safety.size(), 1);
    EXPECT_EQ(
        Connection(QDir(backupDir()).filePath(safety[0])).scalar("SELECT COUNT(*) FROM buchungen").toInt(),
        2);
    EXPECT_TRUE(dir.logText().contains("Backup wiederhergestellt: " + earlier));
    EXPECT_FALSE(QFile::exists(paths().dbPath + ".restore"));
}
