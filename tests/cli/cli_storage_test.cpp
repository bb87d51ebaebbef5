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

#include <QRegularExpression>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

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
    CliResult cli(const QStringList &args, const QMap<QString, QString> &extra = {},
                  const QByteArray &input = {}, int mask = 077) {
        QProcess p;
        p.setProcessEnvironment(env(extra));
        // the caller's umask, so that the program's own must show
        p.setChildProcessModifier([mask] { ::umask(static_cast<mode_t>(mask)); });
        p.start(VELMORA_CLI_PATH, QStringList{"--data-dir", data()} + args);
        p.write(input);
        p.closeWriteChannel();
        p.waitForFinished(120000);
        return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()),
                QString::fromUtf8(p.readAllStandardError())};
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
    void start_waiting(QProcess &p, int mask = 022) {
        p.setProcessEnvironment(env({{"VELMORA_PASSWORD", "Kassa#Neu12"}}));
        p.setWorkingDirectory(tmp.path());
        p.setChildProcessModifier([mask] {
            ::umask(static_cast<mode_t>(mask));
            const rlimit none{0, 0}; // no core file from the crash cases
            ::setrlimit(RLIMIT_CORE, &none);
        });
        p.start(VELMORA_CLI_PATH, {"--data-dir", data(), "passwd"});
        p.setReadChannel(QProcess::StandardError);
        QByteArray err;
        while (!err.contains("Neues Passwort") && p.waitForReadyRead(60000))
            err += p.readAllStandardError();
        ASSERT_TRUE(err.contains("Neues Passwort")) << err.constData();
    }
    QStringList data_files() const { return test::file_names(data()); }
    QString log_text() const {
        QString all;
        for (const QString &f : QDir(data() + "/logs").entryList({"*.log"}, QDir::Files, QDir::Name)) {
            QFile file(data() + "/logs/" + f);
            if (file.open(QIODevice::ReadOnly)) all += QString::fromUtf8(file.readAll());
        }
        return all;
    }
    QByteArray key() const {
        QFile f(keys() + "/velmora.fallback.key");
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }
};

int mode_of(const QString &path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) return -1;
    return static_cast<int>(st.st_mode & 07777);
}

const QString kClosedLine = "Datenbank sicher verschluesselt und geschlossen";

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
    EXPECT_TRUE(r.err.startsWith("Die gewählte Datei kann nicht wiederhergestellt werden: Die Datei ist keine "
                                 "SQLite-Datenbank.\n\nEs wurde nichts verändert."))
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

TEST_F(CliStorageTest, EveryWayOutLeavesOnlyTheEncryptedFile) {
    ready();
    struct Way {
        const char *name;
        int sig;
        bool crash; // ends by the signal itself, after the database was closed
    };
    const Way ways[] = {{"SIGTERM", SIGTERM, false}, {"SIGINT", SIGINT, false}, {"SIGHUP", SIGHUP, false},
                        {"SIGQUIT", SIGQUIT, false}, {"SIGABRT", SIGABRT, true},  {"SIGSEGV", SIGSEGV, true}};
    const QRegularExpression lastLine(
        R"(^\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2},\d{3} \[INFO\] Datenbank sicher verschluesselt und geschlossen$)");
    int runs = 1;
    for (const Way &w : ways) {
        SCOPED_TRACE(w.name);
        QProcess p;
        start_waiting(p);
        EXPECT_TRUE(data_files().contains("velmoraverein.db"));
        ::kill(static_cast<pid_t>(p.processId()), w.sig);
        ASSERT_TRUE(p.waitForFinished(60000));
        ++runs;
        if (w.crash) {
            EXPECT_EQ(p.exitStatus(), QProcess::CrashExit);
        } else {
            EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
            EXPECT_EQ(p.exitCode(), 128 + w.sig);
        }
        EXPECT_EQ(data_files(), QStringList{"velmoraverein.db.db.enc"});
        EXPECT_TRUE(verify_file(data() + "/velmoraverein.db.db.enc", key()));
        // the run's last log line has its date and time, once per run
        const QString log = log_text();
        EXPECT_TRUE(lastLine.match(log.trimmed().section('\n', -1)).hasMatch())
            << log.trimmed().section('\n', -1).toStdString();
        EXPECT_EQ(log.count(kClosedLine), runs);
    }
    EXPECT_EQ(count("SELECT COUNT(*) FROM audit_log WHERE aktion = 'LOGIN'"), runs);
}

TEST_F(CliStorageTest, AClosedOutputEndsQuietlyWithTheBooksClosed) {
    ready();
    // like `velmoraverein-cli backup | head -0`: the reader is gone before
    // the command writes its result
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    ::close(fds[0]);
    const int writeEnd = fds[1];
    QProcess p;
    p.setProcessEnvironment(env(login()));
    p.setChildProcessModifier([writeEnd] { ::dup2(writeEnd, STDOUT_FILENO); });
    p.start(VELMORA_CLI_PATH, {"--data-dir", data(), "backup"});
    ASSERT_TRUE(p.waitForFinished(60000));
    ::close(writeEnd);
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    // the backup was made, but its path never arrived: not a success
    EXPECT_EQ(p.exitCode(), 4);
    EXPECT_EQ(QDir(data() + "/backups").entryList({"velmoraverein_backup_*.db"}, QDir::Files).size(), 1);
    EXPECT_EQ(data_files(), QStringList{"velmoraverein.db.db.enc"});
    EXPECT_EQ(log_text().count(kClosedLine), 2);
}

TEST_F(CliStorageTest, FilesAndFoldersAreTheOwnersOnlyWhateverTheUmask) {
    for (const int mask : {0, 022}) {
        SCOPED_TRACE(testing::Message() << "umask " << std::oct << mask);
        QDir(data()).removeRecursively();
        QDir(keys()).removeRecursively();
        ASSERT_EQ(cli({"passwd"}, {{"VELMORA_PASSWORD", "Start#Pass1"}, {"VELMORA_NEW_PASSWORD", "Kassa#Neu12"}}, {},
                      mask)
                      .code,
                  0);
        {
            EncryptedSession s(data());
            test::insert_booking("2026-0001");
        }
        const QString receipt = tmp.path() + "/rechnung.pdf";
        {
            QFile f(receipt);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("%PDF-1.4 Rechnung");
        }
        QFile::setPermissions(receipt, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                                           QFileDevice::ReadOther);
        ASSERT_EQ(cli({"attach", "2026-0001", receipt}, login(), {}, mask).code, 0);
        ASSERT_EQ(cli({"backup"}, login(), {}, mask).code, 0);
        // while a run is open: the working file and its logs
        QProcess p;
        start_waiting(p, mask);
        for (const char *f : {"velmoraverein.db", "velmoraverein.db-wal", "velmoraverein.db-shm"}) {
            if (QFile::exists(data() + "/" + f)) {
                EXPECT_EQ(mode_of(data() + "/" + f), 0600) << f;
            }
        }
        p.terminate();
        p.waitForFinished(60000);

        for (const QString &d : {data(), data() + "/belege", data() + "/backups", data() + "/backups/belege",
                                 data() + "/logs", keys()})
            EXPECT_EQ(mode_of(d), 0700) << d.toStdString();
        QStringList files{data() + "/velmoraverein.db.db.enc", keys() + "/velmora.fallback.key"};
        for (const char *sub : {"/belege", "/backups", "/backups/belege", "/logs"})
            for (const QString &f : QDir(data() + sub).entryList(QDir::Files))
                files << data() + sub + "/" + f;
        EXPECT_GE(files.size(), 6);
        for (const QString &f : files)
            EXPECT_EQ(mode_of(f), 0600) << f.toStdString();
    }
}

TEST_F(CliStorageTest, AnExistingOpenKeyDirectoryIsTightened) {
    ASSERT_TRUE(QDir().mkpath(keys()));
    ASSERT_EQ(::chmod(QFile::encodeName(keys()).constData(), 0755), 0);
    ASSERT_EQ(cli({"init"}).code, 0);
    EXPECT_EQ(mode_of(keys()), 0700);
    EXPECT_TRUE(log_text().contains("Schlüssel-Verzeichnis war für andere Benutzer zugänglich; Rechte auf 0700 "
                                    "(nur Eigentümer) gesetzt: " +
                                    keys()));
}

TEST_F(CliStorageTest, BooksLeftInTheClearAreAnnouncedAtEveryStartAndEnd) {
    ready();
    QProcess p;
    start_waiting(p);
    p.kill(); // leaves the working file
    p.waitForFinished(60000);
    const QByteArray savedKey = key();
    ASSERT_TRUE(QFile::remove(keys() + "/velmora.fallback.key"));
    const QStringList encBefore = test::tree_fingerprint(data()).filter("velmoraverein.db.db.enc");

    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        const CliResult r = cli({"init"});
        EXPECT_EQ(r.code, 0);
        EXPECT_TRUE(r.err.contains("Der Datenbankschlüssel wurde nicht gefunden")) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains("Achtung: Die Datenbank ist UNVERSCHLÜSSELT gespeichert geblieben: " + data() +
                                   "/velmoraverein.db"))
            << r.err.toStdString();
        EXPECT_EQ(test::tree_fingerprint(data()).filter("velmoraverein.db.db.enc"), encBefore);
    }

    // With the key back but the encrypted file damaged, the damaged file is
    // kept aside and the books are encrypted again at the end.
    {
        QFile k(keys() + "/velmora.fallback.key");
        ASSERT_TRUE(k.open(QIODevice::WriteOnly));
        k.write(savedKey);
        k.close();
        k.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        QFile enc(data() + "/velmoraverein.db.db.enc");
        ASSERT_TRUE(enc.resize(150 * 1024 < enc.size() ? 150 * 1024 : enc.size() / 2));
    }
    const CliResult r = cli({"init"});
    EXPECT_EQ(r.code, 0);
    EXPECT_TRUE(r.err.contains("Die verschlüsselte Datenbankdatei ist beschädigt; sie wurde als "
                               "velmoraverein.db.db.enc.beschaedigt-"))
        << r.err.toStdString();
    EXPECT_FALSE(r.err.contains("UNVERSCHLÜSSELT")) << r.err.toStdString();
    const QStringList files = data_files();
    ASSERT_EQ(files.size(), 2) << files.join(", ").toStdString();
    EXPECT_EQ(files[0], "velmoraverein.db.db.enc");
    EXPECT_TRUE(files[1].startsWith("velmoraverein.db.db.enc.beschaedigt-"));
    EXPECT_TRUE(verify_file(data() + "/velmoraverein.db.db.enc", savedKey));
}

TEST_F(CliStorageTest, KillsDuringBackupAndRestoreLeaveNoPlaintextAfterTheNextStart) {
    ready();
    {
        // big enough that copying and checking take a moment to hit
        EncryptedSession s(data());
        db_connection([&](Connection &c) {
            c.exec("INSERT INTO config (key, value) VALUES ('ballast', randomblob(?))", {8 * 1024 * 1024});
            c.commit();
        });
    }
    CliResult r = cli({"backup"}, login());
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    const QString source = tmp.path() + "/sicherung.db";
    ASSERT_TRUE(QFile::copy(r.out.trimmed(), source));

    // each round waits for another moment of the work and kills there
    const QStringList moments{".pruefung", ".restore", "backups/.velmoraverein_backup_", ".snapshot"};
    auto present = [&](const QString &moment) {
        if (moment.startsWith("backups/"))
            return !QDir(data() + "/backups").entryList({".velmoraverein_backup_*"}, QDir::Files | QDir::Hidden).isEmpty();
        return QFile::exists(data() + "/velmoraverein.db" + moment);
    };
    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE(round);
        const QString moment = moments[round % moments.size()];
        QProcess p;
        p.setProcessEnvironment(env(login()));
        p.start(VELMORA_CLI_PATH, round % 3 == 2 ? QStringList{"--data-dir", data(), "backup"}
                                                 : QStringList{"--data-dir", data(), "restore", source, "--yes"});
        while (!p.waitForFinished(1)) {
            if (present(moment)) {
                p.kill();
                break;
            }
        }
        p.waitForFinished(60000);
        // the next start clears up and ends with the books encrypted
        r = cli({"init"});
        ASSERT_EQ(r.code, 0) << r.err.toStdString();
        for (const QString &f : data_files())
            EXPECT_TRUE(f == "velmoraverein.db.db.enc" || f.startsWith("velmoraverein.db.db.enc.alt-"))
                << f.toStdString();
        EXPECT_LE(data_files().size(), 4);
        EXPECT_TRUE(
            QDir(data() + "/backups").entryList({".*"}, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());
    }
    EXPECT_EQ(count("SELECT length(value) FROM config WHERE key = 'ballast'"), 8 * 1024 * 1024);
}

namespace {

class CliChainTest : public CliStorageTest {
  protected:
    /// Ready books with one booking of 12,50 and a backup of them; the
    /// backup's path.
    QString backup_with_one_booking() {
        ready();
        CliResult r = cli({"booking", "add", "--kind", "einnahme", "--amount", "12,50", "--date", "01.03.2026",
                           "--account", "4000", "--payment", "Kassa", "--text", "Beitrag"},
                          login());
        EXPECT_EQ(r.code, 0) << r.err.toStdString();
        r = cli({"backup"}, login());
        EXPECT_EQ(r.code, 0) << r.err.toStdString();
        return r.out.trimmed();
    }
};

TEST_F(CliChainTest, VerifyAndTheRestoreOfATamperedBackup) {
    ready();
    CliResult r = cli({"booking", "add", "--kind", "einnahme", "--amount", "12,50", "--date", "01.03.2026",
                       "--account", "4000", "--payment", "Kassa", "--text", "Beitrag"},
                      login());
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    r = cli({"verify"}, login());
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.startsWith("Hash-Kette intakt: ")) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains(" Einträge und 1 Buchungen geprüft")) << r.out.toStdString();

    r = cli({"backup"}, login());
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    const QString kopie = tmp.path() + "/verändert.db";
    ASSERT_TRUE(QFile::copy(r.out.trimmed(), kopie));
    qint64 entry = 0;
    {
        // edited with a plain SQLite connection, as anyone with the file could
        Connection c(kopie);
        entry = c.scalar("SELECT MIN(id) FROM audit_log WHERE aktion = 'LOGIN'").toLongLong();
        c.exec("UPDATE audit_log SET benutzer = 'obmann' WHERE id = ?", {entry});
        // naming another key does not make changed books pass for another
        // installation's (which the restore would chain anew)
        c.exec("UPDATE config SET value = '00000000000000000000000000000000' WHERE key = 'hash_kette_schluessel'");
        c.commit();
        c.exec("PRAGMA wal_checkpoint(TRUNCATE)");
    }
    const QString bruch = QStringLiteral("Hash-Kette unterbrochen bei Eintrag %1: Eintrag %1 wurde nachträglich verändert").arg(entry);

    // --yes alone does not take books that fail the check
    r = cli({"restore", kopie, "--yes"}, login());
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.err.contains(bruch)) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains("Wiederherstellung abgebrochen – nichts wurde verändert.")) << r.err.toStdString();
    EXPECT_EQ(cli({"verify"}, login()).code, 0);

    r = cli({"restore", kopie, "--yes", "--trotz-kettenbruch"}, login());
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    r = cli({"verify"}, login());
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.err.contains(bruch)) << r.err.toStdString();
    EXPECT_TRUE(r.out.isEmpty());
    EXPECT_EQ(count("SELECT COUNT(*) FROM audit_log WHERE aktion = 'BACKUP' AND details LIKE "
                    "'Wiederhergestellte Bücher haben die Prüfung der Hash-Kette nicht bestanden: Hash-Kette "
                    "unterbrochen bei Eintrag %'"),
              1);

    // an amount changed in the working books themselves
    {
        EncryptedSession s(data());
        Connection c;
        c.exec("UPDATE buchungen SET betrag = 1.25");
        c.exec("UPDATE audit_log SET benutzer = 'admin' WHERE benutzer = 'obmann'");
        c.commit();
    }
    r = cli({"verify"}, login());
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.err.contains("wurde nach der Erfassung verändert")) << r.err.toStdString();
}

// Books whose own records say they have a chain, with the chain's columns
// dropped, are broken (exit code 1), never "not laid yet" (4), also after
// the version is set back; and a planted setting makes them pass no more
// than it lays the chain anew.
TEST_F(CliChainTest, DroppedChainColumnsAreABreakNotAMissingChain) {
    ready();
    CliResult r = cli({"booking", "add", "--kind", "einnahme", "--amount", "120", "--date", "01.03.2026",
                       "--account", "4000", "--payment", "Kassa", "--text", "Beitrag"},
                      login());
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    const struct {
        const char *name;
        QStringList sql;
        const char *says;
    } faelle[] = {
        {"chain said to wait", {"UPDATE buchungen SET betrag = 12", "INSERT OR REPLACE INTO config (key, value) VALUES "
                                "('hash_kette_ausstehend', '1')"},
         "wurde nach der Erfassung verändert"},
        {"columns dropped", {"ALTER TABLE audit_log DROP COLUMN kette", "ALTER TABLE buchungen DROP COLUMN inhalt_hash"},
         "haben die Bücher eine Hash-Kette, aber ihre Kettenwerte fehlen"},
        {"and the version set back", {"UPDATE config SET value = '4' WHERE key = 'db_version'"},
         "haben die Bücher eine Hash-Kette, aber ihre Kettenwerte fehlen"},
    };
    for (const auto &f : faelle) {
        SCOPED_TRACE(f.name);
        {
            EncryptedSession s(data());
            Connection c;
            for (const QString &sql : f.sql)
                c.exec(sql);
            c.commit();
        }
        for (int lauf = 0; lauf < 2; ++lauf) { // the first start after it, and the next
            r = cli({"verify"}, login());
            EXPECT_EQ(r.code, 1) << r.err.toStdString();
            EXPECT_TRUE(r.err.contains(QString::fromUtf8(f.says))) << r.err.toStdString();
            EXPECT_FALSE(r.err.contains("noch nicht angelegt")) << r.err.toStdString();
        }
    }
}

// The opening of books lays a chain only over books that never had one. A
// changed backup that claims to have none (the chain said to wait for its
// key or to be laid anew under this key, its version set back, its chain
// columns dropped) is refused with the break it has; one that really has
// no chain cannot be checked and needs the same explicit request.
TEST_F(CliChainTest, ABackupWithoutAWholeChainIsTakenOnlyOnRequest) {
    const QString backup = backup_with_one_booking();
    ASSERT_FALSE(HasFailure());
    CliResult r;
    const struct {
        const char *name;
        QStringList sql;
        const char *says;
    } faelle[] = {
        {"chain said to wait",
         {"INSERT OR REPLACE INTO config (key, value) VALUES ('hash_kette_ausstehend', '1')"},
         "wurde nach der Erfassung verändert"},
        {"chain said to be laid anew",
         {"INSERT OR REPLACE INTO config (key, value) SELECT 'hash_kette_neu', value || char(9) || 'intakt' "
          "FROM config WHERE key = 'hash_kette_schluessel'"},
         "wurde nach der Erfassung verändert"},
        {"version lowered, chain kept", {"UPDATE config SET value = '4' WHERE key = 'db_version'"},
         "wurde nach der Erfassung verändert"},
        {"chain columns dropped",
         {"ALTER TABLE audit_log DROP COLUMN kette", "ALTER TABLE buchungen DROP COLUMN inhalt_hash",
          "UPDATE config SET value = '4' WHERE key = 'db_version'"},
         "haben die Bücher eine Hash-Kette, aber ihre Kettenwerte fehlen"},
        {"older layout",
         {"ALTER TABLE audit_log DROP COLUMN kette", "ALTER TABLE buchungen DROP COLUMN inhalt_hash",
          "DELETE FROM audit_log WHERE tabelle = 'schema' AND id >= (SELECT MIN(id) FROM audit_log WHERE "
          "details LIKE 'Migration 5:%' OR feld IN ('stammdaten_siegel', 'hash_kette_angelegt'))",
          "UPDATE audit_log SET id = (SELECT COUNT(*) FROM audit_log b WHERE b.id <= audit_log.id)",
          "UPDATE sqlite_sequence SET seq = (SELECT MAX(id) FROM audit_log) WHERE name = 'audit_log'",
          "DELETE FROM config WHERE key = 'hash_kette_schluessel'",
          "UPDATE config SET value = '4' WHERE key = 'db_version'"},
         "Das Backup trägt keine vollständige Hash-Kette"},
    };
    for (const auto &f : faelle) {
        SCOPED_TRACE(f.name);
        const QString kopie = tmp.path() + "/ohne_kette.db";
        QFile::remove(kopie);
        ASSERT_TRUE(QFile::copy(backup, kopie));
        {
            Connection c(kopie);
            c.exec("UPDATE buchungen SET betrag = 1250");
            for (const QString &sql : f.sql)
                c.exec(sql);
            c.commit();
            c.exec("PRAGMA wal_checkpoint(TRUNCATE)");
        }
        r = cli({"restore", kopie, "--yes"}, login());
        EXPECT_EQ(r.code, 1);
        EXPECT_TRUE(r.err.contains(QString::fromUtf8(f.says))) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains("Wiederherstellung abgebrochen – nichts wurde verändert.")) << r.err.toStdString();
        EXPECT_EQ(count("SELECT CAST(betrag * 100 AS INTEGER) FROM buchungen"), 1250);
    }
    r = cli({"restore", tmp.path() + "/ohne_kette.db", "--yes", "--trotz-kettenbruch"}, login());
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_EQ(count("SELECT CAST(betrag * 100 AS INTEGER) FROM buchungen"), 125000);
    EXPECT_EQ(count("SELECT COUNT(*) FROM audit_log WHERE aktion = 'BACKUP' AND details LIKE "
                    "'Wiederhergestelltes Backup trug keine vollständige Hash-Kette;%'"),
              1);
    // laid anew over what it held, and every later check says so
    r = cli({"verify"}, login());
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains("zuvor ungeschützte Einträge")) << r.out.toStdString();
}

// A backup taken to a new computer carries a chain laid with the old
// installation's key, which the new one does not have: it is told from a
// changed backup, and once taken its chain is laid anew under the new key,
// so that later checks pass and the books say what happened.
TEST_F(CliChainTest, TheBackupOfAnotherInstallationIsTakenOnlyOnRequestAndChainedAnew) {
    const QString backup = backup_with_one_booking();
    ASSERT_FALSE(HasFailure());
    const QString alt = tmp.path() + "/alter_rechner.db";
    ASSERT_TRUE(QFile::copy(backup, alt));

    // a new installation: new books, new key
    ASSERT_TRUE(QDir(data()).removeRecursively());
    ASSERT_TRUE(QDir(keys()).removeRecursively());
    ready();
    CliResult r = cli({"restore", alt, "--yes"}, login());
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.err.contains("Hash-Kette mit einem anderen Schlüssel angelegt")) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains("Wiederherstellung abgebrochen – nichts wurde verändert.")) << r.err.toStdString();
    EXPECT_EQ(count("SELECT COUNT(*) FROM buchungen"), 0);

    r = cli({"restore", alt, "--yes", "--trotz-kettenbruch"}, login());
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    r = cli({"verify"}, login());
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains(" Einträge und 1 Buchungen geprüft")) << r.out.toStdString();
    EXPECT_EQ(count("SELECT COUNT(*) FROM audit_log WHERE aktion = 'BACKUP' AND details LIKE "
                    "'Hash-Kette des wiederhergestellten Backups war mit einem anderen Schlüssel angelegt und "
                    "konnte nicht geprüft werden;%'"),
              1);
}

} // namespace
