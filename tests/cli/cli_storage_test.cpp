#include "config/paths.h"
#include "crypto/database_encryption.h"
#include "crypto/fernet.h"
#include "db/connection.h"
#include "cli_runner.h"
#include "encrypted_session.h"
#include "temp_data_dir.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace velmora;
using test::EncryptedSession;

namespace {

using test::CliResult;

class CliStorageTest : public ::testing::Test {
  protected:
    QTemporaryDir tmp;
    QString data() const { return tmp.path() + "/daten"; }
    QString keys() const { return tmp.path() + "/keys"; }

    void SetUp() override { qputenv("VELMORA_KEY_DIR", keys().toUtf8()); }

    QProcessEnvironment env(const QMap<QString, QString> &extra) const { return test::cli_environment(extra); }
    CliResult cli(const QStringList &args, const QMap<QString, QString> &extra = {}, const QByteArray &input = {}) {
        return test::run_cli(QStringList{"--data-dir", data()} + args, extra, input);
    }
    /// A database whose administrator has replaced the initial password.
    void ready() {
        ASSERT_EQ(
            cli({"passwd"}, {{"VELMORA_PASSWORD", "Start#Pass1"}, {"VELMORA_NEW_PASSWORD", "Kassa#Neu12"}})
                .code,
            0);
    }
    static const QMap<QString, QString> &login() {
        static const QMap<QString, QString> m{{"VELMORA_PASSWORD", "Kassa#Neu12"}};
        return m;
    }
    int count(const QString &sql) {
        EncryptedSession s(data());
        return Connection().scalar(sql).toInt();
    }
    /// Starts `passwd` and waits until it asks for the new password: the
    /// login is committed and the process sits idle with the database open.
    void start_waiting(QProcess &p) {
        p.setProcessEnvironment(env({{"VELMORA_PASSWORD", "Kassa#Neu12"}}));
        p.start(VELMORA_CLI_PATH, {"--data-dir", data(), "passwd"});
        p.setReadChannel(QProcess::StandardError);
        QByteArray err;
        while (!err.contains("Neues Passwort") && p.waitForReadyRead(60000))
            err += p.readAllStandardError();
        ASSERT_TRUE(err.contains("Neues Passwort")) << err.constData();
    }
    QStringList data_files() const { return test::file_names(data()); }
};

} // namespace

TEST_F(CliStorageTest, BackupAndRestoreAnEarlierState) {
    ready();
    CliResult r = cli({"backup"}, login());
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    const QString backup = r.out.trimmed();
    EXPECT_TRUE(backup.startsWith(data() + "/backups/velmoraverein_backup_")) << backup.toStdString();
    EXPECT_TRUE(QFile::exists(backup));
    // kept elsewhere, so that a safety backup within the same second cannot replace it
    const QString earlier = tmp.path() + "/vor_einer_stunde.db";
    ASSERT_TRUE(QFile::copy(backup, earlier));
    {
        EncryptedSession s(data());
        test::insert_booking("2026-0001");
    }
    EXPECT_EQ(data_files(), QStringList{"velmoraverein.db.db.enc"});

    // refused files and a "no" change nothing
    QFile text(tmp.path() + "/notiz.txt");
    text.open(QIODevice::WriteOnly);
    text.write("kein Backup");
    text.close();
    const QStringList before = test::tree_fingerprint(data());
    r = cli({"restore", text.fileName(), "--yes"}, login());
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.err.startsWith("Die gewählte Datei ist keine unbeschädigte Datenbank von VelmoraVerein:"))
        << r.err.toStdString();
    r = cli({"restore", earlier}, login(), "n\n");
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.err.contains("Achtung: Die aktuelle Datenbank wird durch das Backup ersetzt!"));
    EXPECT_TRUE(r.err.contains("Wiederherstellung abgebrochen"));
    EXPECT_EQ(cli({"restore"}, login()).code, 2);
    // the refused runs logged in (audit entries), so compare the files but the database
    auto files_but_db = [](QStringList l) {
        l.removeIf([](const QString &x) { return x.startsWith("velmoraverein.db.db.enc "); });
        return l;
    };
    EXPECT_EQ(files_but_db(test::tree_fingerprint(data())), files_but_db(before));
    EXPECT_EQ(count("SELECT COUNT(*) FROM buchungen"), 1);

    r = cli({"restore", earlier}, login(), "j\n");
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_EQ(r.out.trimmed(), "Das Backup wurde erfolgreich wiederhergestellt.");
    EXPECT_EQ(data_files(), QStringList{"velmoraverein.db.db.enc"});
    EXPECT_EQ(count("SELECT COUNT(*) FROM buchungen"), 0);
    // the safety copy holds the state before
    const QStringList backups =
        QDir(data() + "/backups").entryList({"velmoraverein_backup_*"}, QDir::Files, QDir::Name);
    ASSERT_FALSE(backups.isEmpty());
    EXPECT_EQ(
        Connection(data() + "/backups/" + backups.last()).scalar("SELECT COUNT(*) FROM buchungen").toInt(),
        1);
}

TEST_F(CliStorageTest, MasterPasswordFromTheEnvironmentOrThePrompt) {
    ready();
    {
        EncryptedSession s(data());
        ASSERT_TRUE(change_to_password_mode("Vorstand#2026"));
    }
    const QStringList before = test::tree_fingerprint(tmp.path());
    CliResult r = cli({"init"}, {{"VELMORA_MASTER_PASSWORD", "daneben"}});
    EXPECT_EQ(r.code, 3);
    EXPECT_EQ(r.err.trimmed(), "Falsches Master-Passwort");
    r = cli({"init"}, {}, "eins\nzwei\ndrei\n");
    EXPECT_EQ(r.code, 3);
    EXPECT_EQ(r.err.count("Master-Passwort: "), 3);
    EXPECT_TRUE(r.err.endsWith("Falsches Master-Passwort\n")) << r.err.toStdString();
    EXPECT_EQ(test::tree_fingerprint(tmp.path()), before);

    EXPECT_EQ(cli({"init"}, {{"VELMORA_MASTER_PASSWORD", "Vorstand#2026"}}).code, 0);
    EXPECT_EQ(cli({"init"}, {}, "falsch\nVorstand#2026\n").code, 0);
}

TEST_F(CliStorageTest, SigtermClosesTheDatabaseProperly) {
    ready();
    QProcess p;
    start_waiting(p);
    p.terminate();
    ASSERT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 128 + 15);
    EXPECT_EQ(data_files(), QStringList{"velmoraverein.db.db.enc"});
    EXPECT_EQ(count("SELECT COUNT(*) FROM audit_log WHERE aktion = 'LOGIN'"), 2);
}

TEST_F(CliStorageTest, SigkillWhileRunningLosesNoCommittedWork) {
    ready();
    QProcess p;
    start_waiting(p);
    p.kill();
    p.waitForFinished(60000);
    EXPECT_TRUE(data_files().contains("velmoraverein.db"));
    {
        EncryptedSession s(data());
        ASSERT_EQ(s.notices().size(), 1);
        // the login of the killed run was committed and is still there
        EXPECT_EQ(Connection().scalar("SELECT COUNT(*) FROM audit_log WHERE aktion = 'LOGIN'").toInt(), 2);
    }
    const QStringList files = data_files();
    ASSERT_EQ(files.size(), 2) << files.join(", ").toStdString();
    EXPECT_TRUE(files[1].startsWith("velmoraverein.db.db.enc.alt-"));
}

TEST_F(CliStorageTest, SigkillWhileEncryptingLeavesAnIntactEncryptedFile) {
    ASSERT_EQ(cli({"init"}).code, 0);
    const qint64 ballast = 64LL * 1024 * 1024; // long enough to catch the close in the act
    {
        EncryptedSession s(data());
        db_connection([&](Connection &c) {
            c.exec("INSERT INTO config (key, value) VALUES ('ballast', zeroblob(?))", {ballast});
            c.commit();
        });
    }
    const QString tmpFile = data() + "/velmoraverein.db.db.enc.tmp";
    QProcess p;
    p.setProcessEnvironment(env({}));
    p.start(VELMORA_CLI_PATH, {"--data-dir", data(), "init"});
    bool caught = false;
    while (!p.waitForFinished(1)) {
        if (QFile::exists(tmpFile)) {
            p.kill();
            caught = true;
            break;
        }
    }
    p.waitForFinished(60000);
    if (!caught) RecordProperty("hinweis", "Prozess endete vor dem Abbruch");

    // whatever moment it hit: every encrypted file reads with the key, and
    // the next start opens the whole database
    QFile keyFile(keys() + "/velmora.fallback.key");
    ASSERT_TRUE(keyFile.open(QIODevice::ReadOnly));
    const QByteArray key = keyFile.readAll();
    for (const QString &f : data_files()) {
        if (f.contains(".db.enc") && !f.endsWith(".tmp")) {
            EXPECT_TRUE(verify_file(data() + "/" + f, key)) << f.toStdString();
        }
    }
    EncryptedSession s(data());
    EXPECT_EQ(Connection().scalar("SELECT length(value) FROM config WHERE key = 'ballast'").toLongLong(),
              ballast);
    EXPECT_FALSE(QFile::exists(tmpFile));
}

TEST_F(CliStorageTest, ASecondRunOnTheSameDataIsRefused) {
    ready();
    QProcess p;
    start_waiting(p);
    const QStringList before = data_files();
    CliResult r = cli({"backup"}, login());
    EXPECT_EQ(r.code, 4);
    EXPECT_TRUE(r.err.contains("VelmoraVerein ist mit diesen Daten bereits geöffnet."))
        << r.err.toStdString();
    EXPECT_EQ(data_files(), before);
    p.terminate();
    p.waitForFinished(60000);
    EXPECT_EQ(data_files(), QStringList{"velmoraverein.db.db.enc"});
}
