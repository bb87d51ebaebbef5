#include "config/paths.h"
#include "crypto/database_encryption.h"
#include "crypto/fernet.h"
#include "crypto/recovery_key.h"
#include "db/connection.h"
#include "files/sicherungsdatei.h"
#include "db/hash_kette.h"
#include "cli_runner.h"
#include "encrypted_session.h"
#include "temp_data_dir.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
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

    // Must be set before the first run, since that run creates the key. It is set in the test
    // process itself because EncryptedSession opens the books here, not in a child.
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
    /// The books inside an encrypted backup as a plain SQLite file `name`
    /// in the test's folder: what a backup of the older form was, and what
    /// a tool could change.
    QString plain_copy(const QString &backup, const QString &name) {
        const QString path = tmp.path() + "/" + name;
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(lies_sicherung(backup, key()).datenbank);
        return path;
    }
};

// Permission bits of a path, or -1 if it cannot be examined, so that a missing file fails a
// comparison with 0600 or 0700. The mask drops the file type and keeps the special bits: a
// directory with st_mode 040700 gives 0700.
int mode_of(const QString &path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) return -1;
    return static_cast<int>(st.st_mode & 07777);
}

// The log line of a proper close. Counting it tells how many runs got as far as closing the books.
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
    EXPECT_EQ(Connection(plain_copy(data() + "/backups/" + backups.last(), "sicherheitskopie.db"))
                  .scalar("SELECT COUNT(*) FROM buchungen")
                  .toInt(),
              1);
}

// Once the key is protected by a master password, a wrong one must end with exit 3 and leave both
// data and keys byte for byte as they were.
TEST_F(CliStorageTest, MasterPasswordFromTheEnvironmentOrThePrompt) {
    ready();
    {
        EncryptedSession s(data());
        ASSERT_TRUE(change_to_password_mode("Vorstand#2026"));
    }
    // Taken over the whole temporary directory, so the key files are compared as well as the data,
    // and after the scope above has closed the books.
    const QStringList before = test::tree_fingerprint(tmp.path());
    // A password from the environment gets one try and no prompt: the error output is the message
    // alone.
    CliResult r = cli({"init"}, {{"VELMORA_MASTER_PASSWORD", "daneben"}});
    EXPECT_EQ(r.code, 3);
    EXPECT_EQ(r.err.trimmed(), "Falsches Master-Passwort");
    // Three wrong lines use up the three tries. The count of prompts proves that the program gave
    // up by itself and did not ask a fourth time.
    r = cli({"init"}, {}, "eins\nzwei\ndrei\n");
    EXPECT_EQ(r.code, 3);
    EXPECT_EQ(r.err.count("Master-Passwort: "), 3);
    EXPECT_TRUE(r.err.endsWith("Falsches Master-Passwort\n")) << r.err.toStdString();
    EXPECT_EQ(test::tree_fingerprint(tmp.path()), before);

    EXPECT_EQ(cli({"init"}, {{"VELMORA_MASTER_PASSWORD", "Vorstand#2026"}}).code, 0);
    // The first line is wrong and the second right, so a failed try does not spoil the next one.
    EXPECT_EQ(cli({"init"}, {}, "falsch\nVorstand#2026\n").code, 0);
}

// A key-meta file that cannot be read, is no JSON object, or names an
// iteration count this program never writes: named as damaged, with its own
// exit code, at once (no derivation of minutes), and nothing is touched.
TEST_F(CliStorageTest, ADamagedKeyMetaFileIsNamedAsDamaged) {
    ready();
    {
        EncryptedSession s(data());
        ASSERT_TRUE(change_to_password_mode("Vorstand#2026"));
    }
    const QString meta = keys() + "/velmora.keymeta";
    QFile f(meta);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QJsonObject good = QJsonDocument::fromJson(f.readAll()).object();
    f.close();
    const auto with_iterations = [&](const QJsonValue &v) {
        QJsonObject o = good;
        o.insert("kdf_iterations", v);
        return QJsonDocument(o).toJson();
    };
    const struct {
        const char *name;
        QByteArray content; // empty: a folder in the file's place
        QString why;
    } cases[] = {
        {"bytes", QByteArray("\x00\x01kaputt", 8), ""}, // the JSON reader's own words
        {"no object", "[1, 2]", "(kein Objekt)"},
        {"too large", "{" + QByteArray(70000, ' ') + "}", "(größer als 65536 Bytes)"},
        {"folder", QByteArray(), ""},
        {"2^31-1", with_iterations(2147483647), "(kdf_iterations 2147483647 liegt außerhalb von 100000 bis 10000000)"},
        {"1", with_iterations(1), "(kdf_iterations 1 liegt außerhalb von 100000 bis 10000000)"},
        {"1e12", with_iterations(1e12), "(kdf_iterations 1000000000000 liegt außerhalb von 100000 bis 10000000)"},
        {"fraction", with_iterations(600000.5), "(kdf_iterations 600000.5 liegt außerhalb von 100000 bis 10000000)"},
        {"text", with_iterations("600000"), "(kdf_iterations \"600000\" liegt außerhalb von 100000 bis 10000000)"},
    };
    for (const auto &c : cases) {
        QFile::remove(meta);
        if (c.content.isEmpty()) {
            ASSERT_TRUE(QDir().mkpath(meta));
        } else {
            QFile w(meta);
            ASSERT_TRUE(w.open(QIODevice::WriteOnly));
            w.write(c.content);
        }
        const QStringList before = test::tree_fingerprint(tmp.path());
        const CliResult r = cli({"journal"}, {{"VELMORA_MASTER_PASSWORD", "Vorstand#2026"}, {"VELMORA_PASSWORD", "Kassa#Neu12"}});
        EXPECT_EQ(r.code, 6) << c.name << ": " << r.err.toStdString();
        EXPECT_TRUE(r.err.startsWith("Die Schlüssel-Metadatei ist beschädigt oder nicht lesbar: " + meta + " ("))
            << c.name << ": " << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(c.why + ". Die Datenbank wurde nicht geöffnet und nichts verändert; die Datei muss "
                                           "aus einer Sicherung des Schlüssel-Verzeichnisses zurückgeholt werden.\n"))
            << c.name << ": " << r.err.toStdString();
        EXPECT_FALSE(r.err.contains("Keine Schlüssel-Metadaten gefunden")) << c.name;
        EXPECT_EQ(test::tree_fingerprint(tmp.path()), before) << c.name;
        EXPECT_EQ(data_files(), QStringList{"velmoraverein.db.db.enc"}) << c.name;
        QDir(meta).removeRecursively();
    }
    // the good file opens the books again
    QFile::remove(meta);
    QFile w(meta);
    ASSERT_TRUE(w.open(QIODevice::WriteOnly));
    w.write(QJsonDocument(good).toJson());
    w.close();
    EXPECT_EQ(cli({"init"}, {{"VELMORA_MASTER_PASSWORD", "Vorstand#2026"}}).code, 0);
}

// A large file that is no database is refused from its header and size,
// before any of it is copied: the run may write no more than 4 MiB
// (RLIMIT_FSIZE), far less than the 256 MiB file.
TEST_F(CliStorageTest, RestoreRefusesALargeForeignFileBeforeCopyingIt) {
    ready();
    const qint64 big = 256LL * 1024 * 1024;
    const struct {
        const char *name;
        QByteArray head;
        qint64 size;
        QString says;
    } cases[] = {
        {"zeros", QByteArray(), big, "Die Datei ist keine SQLite-Datenbank."},
        {"text", "Kassabuch 2026\n", big, "Die Datei ist keine SQLite-Datenbank."},
        // a SQLite header with 4096-byte pages, cut off in the middle of a page
        {"cut off", QByteArray("SQLite format 3\0\x10\x00", 18) + QByteArray(82, '\0'), big + 100,
         "Die Datei ist keine vollständige SQLite-Datenbank (ihre Größe von 268435556 Bytes passt nicht zu ihrer "
         "Seitengröße)."},
    };
    for (const auto &c : cases) {
        const QString file = tmp.path() + "/gross.db";
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(c.head);
        ASSERT_TRUE(f.resize(c.size)); // sparse: costs no room
        f.close();
        const QStringList backups = test::file_names(data() + "/backups");
        QProcess p;
        p.setProcessEnvironment(env(login()));
        p.setChildProcessModifier([] {
            const rlimit fsize{4 * 1024 * 1024, 4 * 1024 * 1024};
            ::setrlimit(RLIMIT_FSIZE, &fsize);
        });
        p.start(VELMORA_CLI_PATH, {"--data-dir", data(), "restore", file, "--yes"});
        ASSERT_TRUE(p.waitForFinished(120000));
        const QString err = QString::fromUtf8(p.readAllStandardError());
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit) << c.name;
        EXPECT_EQ(p.exitCode(), 1) << c.name << ": " << err.toStdString();
        EXPECT_EQ(err, "Die gewählte Datei kann nicht wiederhergestellt werden: " + c.says +
                           "\n\nEs wurde nichts verändert.\n")
            << c.name;
        // refused before the safety backup, and no copy left behind
        EXPECT_EQ(test::file_names(data() + "/backups"), backups) << c.name;
        EXPECT_EQ(data_files(), QStringList{"velmoraverein.db.db.enc"}) << c.name;
        QFile::remove(file);
    }
}

// No room to write (a limit on file sizes, RLIMIT_FSIZE, stands in for a
// full disk): the older encrypted states that the verified current one makes
// unnecessary go first, and the message names the lack of room, not the key.
TEST_F(CliStorageTest, NoRoomIsNamedAndSupersededStatesGoFirst) {
    ready();
    const QString enc = data() + "/velmoraverein.db.db.enc";
    const auto two_old_states = [&] {
        for (const char *t : {"20260101_000000", "20260102_000000"})
            ASSERT_TRUE(QFile::copy(enc, enc + ".alt-" + t));
    };
    const auto limited = [&](const QStringList &args, qint64 limit) {
        QProcess p;
        p.setProcessEnvironment(env(login()));
        p.setChildProcessModifier([limit] {
            const rlimit fsize{static_cast<rlim_t>(limit), static_cast<rlim_t>(limit)};
            ::setrlimit(RLIMIT_FSIZE, &fsize);
        });
        p.start(VELMORA_CLI_PATH, QStringList{"--data-dir", data()} + args);
        p.waitForFinished(120000);
        return CliResult{p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
                         QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError())};
    };
    const qint64 encSize = QFileInfo(enc).size();

    // at start: the working file cannot be written
    two_old_states();
    const QByteArray before = [&] {
        QFile f(enc);
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }();
    CliResult r = limited({"journal"}, 64 * 1024);
    EXPECT_EQ(r.code, 4) << r.err.toStdString();
    EXPECT_TRUE(r.err.startsWith("Fehler: Die Datenbank konnte nicht entschlüsselt werden, weil die Arbeitsdatei im "
                                 "Datenverzeichnis " + data() + " nicht geschrieben werden konnte – ist der Datenträger "
                                 "voll?"))
        << r.err.toStdString();
    EXPECT_TRUE(r.err.contains("Der Schlüssel und die verschlüsselte Datei sind in Ordnung. 2 ältere verschlüsselte "
                               "Stände, die ein neuerer geprüfter Stand überflüssig macht, wurden entfernt"))
        << r.err.toStdString();
    EXPECT_FALSE(r.err.contains("Schlüssel-Verzeichnis")) << r.err.toStdString();
    EXPECT_EQ(data_files(), QStringList{"velmoraverein.db.db.enc"});
    {
        QFile f(enc);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), before);
    }

    // at the end: the working file fits, its encrypted form does not
    two_old_states();
    r = limited({"booking", "add", "--kind", "einnahme", "--amount", "5", "--date", "01.03.2026", "--account", "4000",
                 "--payment", "Bank", "--text", "Voll"},
                (encSize * 3 / 4 + encSize) / 2);
    EXPECT_TRUE(r.out.startsWith("✅ Buchung")) << r.out.toStdString() << r.err.toStdString();
    EXPECT_EQ(r.code, 4);
    EXPECT_TRUE(r.err.startsWith("Achtung: Die Datenbank ist UNVERSCHLÜSSELT gespeichert geblieben: ")) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains("Die Verschlüsselung ist fehlgeschlagen (ist der Datenträger voll?); Einzelheiten stehen "
                               "im Protokoll.\n2 ältere verschlüsselte Stände, die ein neuerer geprüfter Stand "
                               "überflüssig macht, wurden entfernt"))
        << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(" Beim nächsten Start wird erneut verschlüsselt.")) << r.err.toStdString();
    EXPECT_EQ(data_files(), (QStringList{"velmoraverein.db", "velmoraverein.db.db.enc"}));

    // with room again the confirmed booking is there and the books are encrypted
    r = cli({"search", "Voll"}, login());
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains("Voll"));
    EXPECT_FALSE(test::file_names(data()).contains("velmoraverein.db"));
}

TEST_F(CliStorageTest, SigtermClosesTheDatabaseProperly) {
    ready();
    QProcess p;
    start_waiting(p);
    p.terminate();
    ASSERT_TRUE(p.waitForFinished(60000));
    // QProcess reports death by a signal as CrashExit. NormalExit therefore shows that the program
    // caught the signal, closed the books and left by itself, with 128 + 15 = 143 as the shell
    // convention has it.
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 128 + 15);
    EXPECT_EQ(data_files(), QStringList{"velmoraverein.db.db.enc"});
    // One login from ready() and one from the run that was ended.
    EXPECT_EQ(count("SELECT COUNT(*) FROM audit_log WHERE aktion = 'LOGIN'"), 2);
}

// SIGKILL cannot be caught, so nothing is encrypted at the end and the working file stays. The
// next opening has to take that file as the newer state, report it, and set the older encrypted
// file aside.
TEST_F(CliStorageTest, SigkillWhileRunningLosesNoCommittedWork) {
    ready();
    QProcess p;
    start_waiting(p);
    p.kill();
    p.waitForFinished(60000);
    EXPECT_TRUE(data_files().contains("velmoraverein.db"));
    {
        EncryptedSession s(data());
        // The single notice is the report of that recovery, so the user learns that the last run
        // did not end properly.
        ASSERT_EQ(s.notices().size(), 1);
        // the login of the killed run was committed and is still there
        EXPECT_EQ(Connection().scalar("SELECT COUNT(*) FROM audit_log WHERE aktion = 'LOGIN'").toInt(), 2);
    }
    const QStringList files = data_files();
    // The new encrypted file and the older one with the ".alt-" suffix; the plain working file is
    // gone once the session has closed.
    ASSERT_EQ(files.size(), 2) << files.join(", ").toStdString();
    EXPECT_TRUE(files[1].startsWith("velmoraverein.db.db.enc.alt-"));
}

// Kills the program while it writes the encrypted file. Encryption goes to a ".tmp" file first, so
// the previous encrypted file must still be whole at that point.
TEST_F(CliStorageTest, SigkillWhileEncryptingLeavesAnIntactEncryptedFile) {
    ASSERT_EQ(cli({"init"}).code, 0);
    // 64 * 1024 * 1024 = 67,108,864 bytes. The same number is bound to zeroblob() and compared
    // with the stored length at the end, which shows that the whole row came through.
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
    // Waits one millisecond at a time and looks for the temporary file in between. The loop ends
    // either with the kill or because the program finished first.
    while (!p.waitForFinished(1)) {
        if (QFile::exists(tmpFile)) {
            p.kill();
            caught = true;
            break;
        }
    }
    p.waitForFinished(60000);
    // Missing the moment is noted in the test report and is no failure, since the checks below
    // must hold in both cases.
    if (!caught) RecordProperty("hinweis", "Prozess endete vor dem Abbruch");

    // whatever moment it hit: every encrypted file reads with the key, and
    // the next start opens the whole database
    QFile keyFile(keys() + "/velmora.fallback.key");
    ASSERT_TRUE(keyFile.open(QIODevice::ReadOnly));
    const QByteArray key = keyFile.readAll();
    for (const QString &f : data_files()) {
        // The temporary file may be cut off in the middle and cannot be expected to verify. Files
        // set aside do count.
        if (f.contains(".db.enc") && !f.endsWith(".tmp")) {
            EXPECT_TRUE(verify_file(data() + "/" + f, key)) << f.toStdString();
        }
    }
    EncryptedSession s(data());
    EXPECT_EQ(Connection().scalar("SELECT length(value) FROM config WHERE key = 'ballast'").toLongLong(),
              ballast);
    // Opening the books also clears away the half-written file.
    EXPECT_FALSE(QFile::exists(tmpFile));
}

TEST_F(CliStorageTest, ASecondRunOnTheSameDataIsRefused) {
    ready();
    QProcess p;
    start_waiting(p);
    // Taken while the first run holds the books. The refused run must neither add a file nor
    // remove the working file from under the first one.
    const QStringList before = data_files();
    CliResult r = cli({"backup"}, login());
    EXPECT_EQ(r.code, 4);
    EXPECT_TRUE(r.err.contains("VelmoraVerein ist mit diesen Daten bereits geöffnet."))
        << r.err.toStdString();
    EXPECT_EQ(data_files(), before);
    p.terminate();
    p.waitForFinished(60000);
    // The first run still closes normally after the second was turned away.
    EXPECT_EQ(data_files(), QStringList{"velmoraverein.db.db.enc"});
}

// Sends the signals one after another to the same books. Whether the program exits by itself or
// dies by the signal, the database must be closed, encrypted and logged first.
TEST_F(CliStorageTest, EveryWayOutLeavesOnlyTheEncryptedFile) {
    ready();
    struct Way {
        const char *name;
        int sig;
        bool crash; // ends by the signal itself, after the database was closed
    };
    const Way ways[] = {{"SIGTERM", SIGTERM, false}, {"SIGINT", SIGINT, false}, {"SIGHUP", SIGHUP, false},
                        {"SIGQUIT", SIGQUIT, false}, {"SIGABRT", SIGABRT, true},  {"SIGSEGV", SIGSEGV, true}};
    // The pattern is not multi-line, so ^ and $ bind the whole string: the last line must consist
    // of the time with milliseconds, the level and the closing text, and nothing else.
    const QRegularExpression lastLine(
        R"(^\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2},\d{3} \[INFO\] Datenbank sicher verschluesselt und geschlossen$)");
    // Starts at 1 for the run inside ready(). With six signals it ends at 7, the number of closing
    // lines and of LOGIN entries expected.
    int runs = 1;
    for (const Way &w : ways) {
        SCOPED_TRACE(w.name);
        QProcess p;
        start_waiting(p);
        // Makes sure that the plain working file is really there before the signal, as otherwise
        // its absence afterwards would prove nothing.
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
        // Counted over all runs so far: 2 after the first signal, 3 after the second. A handler
        // that closed twice would show up as one too many.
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
    EXPECT_EQ(QDir(data() + "/backups").entryList({"velmoraverein_backup_*.vvbak"}, QDir::Files).size(), 1);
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

        // (the receipts travel inside the encrypted backup: no plain copies
        // in backups/belege/ any more)
        for (const QString &d : {data(), data() + "/belege", data() + "/backups", data() + "/logs", keys()})
            EXPECT_EQ(mode_of(d), 0700) << d.toStdString();
        EXPECT_FALSE(QFileInfo::exists(data() + "/backups/belege"));
        QStringList files{data() + "/velmoraverein.db.db.enc", keys() + "/velmora.fallback.key"};
        for (const char *sub : {"/belege", "/backups", "/logs"})
            for (const QString &f : QDir(data() + sub).entryList(QDir::Files))
                files << data() + sub + "/" + f;
        EXPECT_GE(files.size(), 5);
        for (const QString &f : files)
            EXPECT_EQ(mode_of(f), 0600) << f.toStdString();
    }
}

TEST_F(CliStorageTest, AnExistingOpenKeyDirectoryIsTightened) {
    ASSERT_TRUE(QDir().mkpath(keys()));
    // Set explicitly, because the mode that mkpath() gives depends on the umask of whoever runs
    // the tests.
    ASSERT_EQ(::chmod(QFile::encodeName(keys()).constData(), 0755), 0);
    ASSERT_EQ(cli({"init"}).code, 0);
    EXPECT_EQ(mode_of(keys()), 0700);
    EXPECT_TRUE(log_text().contains("Schlüssel-Verzeichnis war für andere Benutzer zugänglich; Rechte auf 0700 "
                                    "(nur Eigentümer) gesetzt: " +
                                    keys()));
}

// A kill leaves the plain working file, and without the key it cannot be encrypted again. The
// program still opens the books, but has to say so in each run until the key is back.
TEST_F(CliStorageTest, BooksLeftInTheClearAreAnnouncedAtEveryStartAndEnd) {
    ready();
    QProcess p;
    start_waiting(p);
    p.kill(); // leaves the working file
    p.waitForFinished(60000);
    const QByteArray savedKey = key();
    ASSERT_TRUE(QFile::remove(keys() + "/velmora.fallback.key"));
    // Entries whose text contains the name of the encrypted file, copies set aside included. As
    // long as the key is missing, that file must not be touched or replaced.
    const QStringList encBefore = test::tree_fingerprint(data()).filter("velmoraverein.db.db.enc");

    // The second round shows that the first run changed nothing that would silence the warning.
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
        // Cuts the file short in either case: to 150 KiB if it is larger, otherwise to half, so a
        // file of 100 KiB would become 50 KiB.
        ASSERT_TRUE(enc.resize(150 * 1024 < enc.size() ? 150 * 1024 : enc.size() / 2));
    }
    const CliResult r = cli({"init"});
    EXPECT_EQ(r.code, 0);
    EXPECT_TRUE(r.err.contains("Die verschlüsselte Datenbankdatei ist beschädigt; sie wurde als "
                               "velmoraverein.db.db.enc.beschaedigt-"))
        << r.err.toStdString();
    EXPECT_FALSE(r.err.contains("UNVERSCHLÜSSELT")) << r.err.toStdString();
    const QStringList files = data_files();
    // The fresh encrypted file and the damaged one; the plain working file is gone.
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
        // The rest of this file name is not known beforehand, so the folder is searched with a
        // pattern, and QDir lists dot files only when asked for hidden ones.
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
        // A run that ends before its moment shows up is not killed. What follows has to hold for
        // it just the same.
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
        // The encrypted file and at most three older ones set aside, so repeated kills do not pile
        // up copies without limit.
        EXPECT_LE(data_files().size(), 4);
        EXPECT_TRUE(
            QDir(data() + "/backups").entryList({".*"}, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());
    }
    // After six rounds of kills and restores the large row still has its full 8,388,608 bytes.
    EXPECT_EQ(count("SELECT length(value) FROM config WHERE key = 'ballast'"), 8 * 1024 * 1024);
}

namespace {

// Adds books with one booking for the tests of the hash chain, which links the audit entries and
// covers the bookings, so that later changes show.
class CliChainTest : public CliStorageTest {
  protected:
    /// Ready books with one booking of 12,50 and a backup of them; the
    /// backup's path.
    QString backup_with_one_booking() {
        ready();
        CliResult r = cli({"booking", "add", "--kind", "einnahme", "--amount", "12,50", "--date", "01.03.2026",
                           "--account", "4000", "--payment", "Kassa", "--text", "Beitrag"},
                          login());
        // ASSERT_* needs a void function, so failures are only recorded here and the caller asks
        // HasFailure() before it uses the path.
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
    // the backup's books in the older plain form, which a tool can change
    const QString kopie = plain_copy(r.out.trimmed(), "verändert.db");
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
        const QString kopie = plain_copy(backup, "ohne_kette.db");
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

// A plain backup of the older form taken to a new computer carries a chain
// laid with the old installation's key, which the new one does not have: it
// is told from a changed backup, and once taken its chain is laid anew under
// the new key, so that later checks pass and the books say what happened.
TEST_F(CliChainTest, TheBackupOfAnotherInstallationIsTakenOnlyOnRequestAndChainedAnew) {
    const QString backup = backup_with_one_booking();
    ASSERT_FALSE(HasFailure());
    // a plain backup of the older form: it carries no recovery key
    const QString alt = plain_copy(backup, "alter_rechner.db");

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

namespace {

/// Every file below `dir`, with its path.
QStringList all_files(const QString &dir) {
    QStringList out;
    QDirIterator it(dir, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        out << it.next();
    return out;
}

TEST_F(CliStorageTest, AfterBackupsAndStartsNothingInTheDataFolderIsPlain) {
    ready();
    CliResult r = cli({"member", "add", "--vorname", "Zenobia", "--nachname", "Quastenflosser"}, login());
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    r = cli({"backup"}, login());
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    const QString first = r.out.trimmed();
    EXPECT_TRUE(first.endsWith(".vvbak")) << first.toStdString();
    ASSERT_EQ(cli({"init"}).code, 0); // a start
    r = cli({"backup"}, login());     // and the next backup, as the timer makes it
    ASSERT_EQ(r.code, 0) << r.err.toStdString();

    const QStringList files = all_files(data());
    EXPECT_GE(files.size(), 3);
    for (const QString &f : files) {
        QFile file(f);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << f.toStdString();
        const QByteArray bytes = file.readAll();
        EXPECT_FALSE(bytes.startsWith("SQLite format 3")) << f.toStdString();
        EXPECT_FALSE(bytes.contains("Quastenflosser")) << f.toStdString();
    }

    // the check reads the backup without touching the books
    const QStringList before = test::tree_fingerprint(data());
    r = cli({"backup", "verify", first}, login());
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains("Buchungen: 0")) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains("Hash-Kette intakt")) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains("Fingerabdruck: ")) << r.out.toStdString();
    auto files_but_db = [](QStringList l) {
        // the login of the check is written into the books
        l.removeIf([](const QString &x) { return x.startsWith("velmoraverein.db.db.enc"); });
        return l;
    };
    EXPECT_EQ(files_but_db(test::tree_fingerprint(data())), files_but_db(before));
    QFile cut(tmp.path() + "/gekuerzt.vvbak");
    ASSERT_TRUE(cut.open(QIODevice::WriteOnly));
    {
        QFile f(first);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        cut.write(f.read(f.size() / 2));
    }
    cut.close();
    r = cli({"backup", "verify", cut.fileName()}, login());
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.err.contains("Die Sicherung ist unvollständig")) << r.err.toStdString();
    // the name searched for is in the books
    EXPECT_EQ(count("SELECT COUNT(*) FROM mitglieder WHERE nachname = 'Quastenflosser'"), 1);
}

// Plain backups of the older form are named at every backup, encrypted on
// request and deleted only on an explicit yes.
TEST_F(CliStorageTest, PlainBackupsOfTheOlderFormAreConvertedOrDeletedOnlyOnRequest) {
    ready();
    CliResult r = cli({"backup"}, login());
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    const QString plain = data() + "/backups/velmoraverein_backup_20250101_080000.db";
    ASSERT_TRUE(QFile::rename(plain_copy(r.out.trimmed(), "alt.db"), plain));
    QDir().mkpath(data() + "/backups/belege");
    QFile receipt(data() + "/backups/belege/B1_x.pdf");
    ASSERT_TRUE(receipt.open(QIODevice::WriteOnly));
    receipt.write("%PDF-1.4 Beleg");
    receipt.close();

    r = cli({"backup"}, login());
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains("Im Backup-Ordner liegen 1 Sicherung(en) der älteren, unverschlüsselten Form"))
        << r.err.toStdString();
    EXPECT_TRUE(QFile::exists(plain));
    r = cli({"backup", "delete-plain"}, login(), "n\n");
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(QFile::exists(plain));
    // a plain one restores, and says that it was unprotected
    r = cli({"backup", "verify", plain}, login());
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.startsWith("Hinweis: Diese Sicherung liegt in der älteren, unverschlüsselten Form vor."))
        << r.out.toStdString();

    r = cli({"backup", "convert-plain"}, login());
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_EQ(r.out.trimmed(), "1 unverschlüsselte Sicherung(en) verschlüsselt.");
    EXPECT_FALSE(QFile::exists(plain));
    EXPECT_FALSE(QFileInfo::exists(data() + "/backups/belege"));
    const QString converted = data() + "/backups/velmoraverein_backup_20250101_080000.vvbak";
    ASSERT_TRUE(QFile::exists(converted));
    r = cli({"backup", "verify", converted}, login());
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains("Sicherung vom: 01.01.2025 08:00")) << r.out.toStdString();
    r = cli({"backup"}, login());
    EXPECT_FALSE(r.err.contains("unverschlüsselten Form")) << r.err.toStdString();
}

} // namespace

namespace {

/// Runs a tool and returns its standard output.
QByteArray tool(const QString &program, const QStringList &args) {
    QProcess p;
    p.start(program, args);
    p.waitForFinished(60000);
    return p.readAllStandardOutput();
}

// The recovery key is shown once, on the Notfallblatt: as text and as a QR
// code of the same characters; it goes into no file of the data folder and
// no log, and until it exists every backup says that the backups cannot be
// restored elsewhere yet.
TEST_F(CliStorageTest, TheNotfallblattCarriesTheRecoveryKeyAndNothingElseDoes) {
    ready();
    CliResult r = cli({"backup"}, login());
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains("Hinweis: Es gibt noch keinen Wiederherstellungsschlüssel.")) << r.err.toStdString();
    r = cli({"recovery-key", "new", "--pdf", data() + "/backups/notfall.pdf"}, login());
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.err.startsWith("Das Notfallblatt gehört nicht in das Datenverzeichnis")) << r.err.toStdString();
    EXPECT_EQ(cli({"recovery-key", "new"}, login()).code, 2);

    const QString pdf = tmp.path() + "/notfallblatt.pdf";
    r = cli({"recovery-key", "new", "--pdf", pdf}, login());
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_EQ(r.out.trimmed(), "Notfallblatt geschrieben: " + pdf);
    EXPECT_EQ(mode_of(pdf), 0600);
    const QString text = QString::fromUtf8(tool("pdftotext", {"-layout", pdf, "-"}));
    for (const char *part : {"Notfallblatt – Wiederherstellungsschlüssel", "Mein Verein", "Erstellt am 15.06.2026",
                             "Wofür ist dieser Schlüssel?", "Wo aufbewahren?"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(part))) << part;
    const QRegularExpression form("\\b([0-9A-HJKMNP-TV-Z]{4}(?:-[0-9A-HJKMNP-TV-Z]{4}){7})\\b");
    const QString key = form.match(text).captured(1);
    ASSERT_FALSE(key.isEmpty()) << text.toStdString();
    tool("pdftoppm", {"-png", "-r", "100", "-singlefile", pdf, tmp.path() + "/blatt"});
    EXPECT_EQ(QString::fromUtf8(tool("zbarimg", {"--raw", "-q", "-Sbinary", tmp.path() + "/blatt.png"})), key);

    // nowhere else: neither in the data folder (the books are encrypted, the
    // wrap in the backups is a token) nor in the key folder or the log
    r = cli({"backup"}, login());
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_FALSE(r.err.contains("Wiederherstellungsschlüssel")) << r.err.toStdString();
    QString compact = key;
    compact.remove('-');
    for (const QString &f : all_files(data()) + all_files(keys())) {
        QFile file(f);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        EXPECT_FALSE(bytes.contains(key.toLatin1()) || bytes.contains(compact.toLatin1())) << f.toStdString();
    }
    EXPECT_EQ(count("SELECT COUNT(*) FROM audit_log WHERE details = 'Wiederherstellungsschlüssel erstellt'"), 1);

    // a new one revokes the old one for new backups
    r = cli({"recovery-key", "new", "--pdf", tmp.path() + "/neu.pdf"}, login());
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains("Der bisherige Wiederherstellungsschlüssel gilt für neue Sicherungen nicht mehr"));
    EXPECT_NE(form.match(QString::fromUtf8(tool("pdftotext", {tmp.path() + "/neu.pdf", "-"}))).captured(1), key);
}

} // namespace

namespace {

// A new computer: new books, another key. The backup opens with the
// recovery key from the Notfallblatt and nothing else: three wrong keys are
// refused and change nothing; the right one restores the books under their
// own key, so that the chain verifies intact and the audit report's
// fingerprint for the day of the backup stays what it was.
TEST_F(CliChainTest, ARestoreOnANewComputerWithTheRecoveryKeyKeepsTheChain) {
    ready();
    CliResult r = cli({"booking", "add", "--kind", "einnahme", "--amount", "12,50", "--date", "01.03.2026",
                       "--account", "4000", "--payment", "Kassa", "--text", "Beitrag"},
                      login());
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    const QString blatt = tmp.path() + "/notfallblatt.pdf";
    ASSERT_EQ(cli({"recovery-key", "new", "--pdf", blatt}, login()).code, 0);
    const QString key = QRegularExpression("([0-9A-Z]{4}(?:-[0-9A-Z]{4}){7})")
                            .match(QString::fromUtf8(tool("pdftotext", {blatt, "-"})))
                            .captured(1);
    ASSERT_FALSE(key.isEmpty());
    r = cli({"backup"}, login());
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    const QString usb = tmp.path() + "/usb-stick.vvbak";
    ASSERT_TRUE(QFile::copy(r.out.trimmed(), usb));
    const auto fingerprint = [this] {
        EncryptedSession s(data());
        Connection c;
        return chain_fingerprint(chain_value_until(c, "2026-06-15"));
    };
    // the audit report's fingerprint of the books as the backup holds them
    // (the backup's own BACKUP entry comes after it, in the books only)
    Connection inside(plain_copy(usb, "im_backup.db"));
    const QString before = chain_fingerprint(chain_value_until(inside, "2026-06-15"));
    ASSERT_FALSE(before.isEmpty());

    ASSERT_TRUE(QDir(data()).removeRecursively());
    ASSERT_TRUE(QDir(keys()).removeRecursively());
    ready();
    const QMap<QString, QString> nextDay{{"VELMORA_PASSWORD", "Kassa#Neu12"}, {"VELMORA_TEST_HEUTE", "2026-06-16"}};
    const auto files_but_db = [this] {
        QStringList l = test::tree_fingerprint(data());
        l.removeIf([](const QString &x) { return x.startsWith("velmoraverein.db.db.enc"); }); // the refused runs' logins
        return l;
    };
    const QStringList untouched = files_but_db();
    r = cli({"restore", usb, "--yes"}, nextDay,
            "AAAA-BBBB-CCCC-DDDD-EEEE-FFFF-GGGG-HHHH\nkein Schlüssel\n" + key.left(38).toLatin1() + "Q\n");
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.err.contains("Der Wiederherstellungsschlüssel passt nicht zu dieser Sicherung (Versuch 1 von 3)."))
        << r.err.toStdString();
    EXPECT_TRUE(r.err.contains("(Versuch 2 von 3)")) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains("Der Wiederherstellungsschlüssel wurde dreimal falsch eingegeben.")) << r.err.toStdString();
    EXPECT_FALSE(r.err.contains(key)) << r.err.toStdString();
    EXPECT_EQ(files_but_db(), untouched);
    EXPECT_EQ(count("SELECT COUNT(*) FROM buchungen"), 0);

    QMap<QString, QString> withKey = nextDay;
    withKey.insert("VELMORA_RECOVERY_KEY", key.toLower());
    r = cli({"restore", usb, "--yes"}, withKey);
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains("Der Schlüssel der Sicherung gilt jetzt für diese Installation")) << r.err.toStdString();
    r = cli({"verify"}, nextDay);
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.startsWith("Hash-Kette intakt: ")) << r.out.toStdString();
    EXPECT_EQ(fingerprint(), before);
    EXPECT_EQ(count("SELECT COUNT(*) FROM buchungen"), 1);
    // the key now lives here: the backup opens without asking
    r = cli({"backup", "verify", usb}, nextDay);
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains("Hash-Kette intakt")) << r.out.toStdString();
    // the safety copy of the new computer's books before the restore was
    // re-encrypted under the taken key: it still opens (its chain, laid
    // under the new computer's own key, is reported as not checkable here)
    const QStringList safety = QDir(data() + "/backups").entryList({"*.vvbak"}, QDir::Files);
    ASSERT_FALSE(safety.isEmpty());
    for (const QString &f : safety) {
        r = cli({"backup", "verify", data() + "/backups/" + f}, nextDay);
        EXPECT_NE(r.code, 1) << f.toStdString() << r.err.toStdString();
        EXPECT_TRUE(r.out.contains("Buchungen: 0")) << f.toStdString() << r.out.toStdString();
    }
    // and its Notfallblatt stays valid for the next backups
    r = cli({"backup"}, nextDay);
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_FALSE(r.err.contains("keinen Wiederherstellungsschlüssel")) << r.err.toStdString();
}

} // namespace

namespace {

// A second place (a USB stick) receives a checked copy of every backup,
// rotated to 30 of these books; when it is gone, the backup is still made
// and says since when the stick is missing.
TEST_F(CliStorageTest, TheSecondPlaceGetsEveryBackupAndItsAbsenceIsShown) {
    ready();
    const QString usb = tmp.path() + "/usb";
    ASSERT_TRUE(QDir().mkpath(usb));
    CliResult r = cli({"backup", "second-place", data() + "/backups"}, login());
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.err.startsWith("Der zweite Sicherungsort muss außerhalb des Datenverzeichnisses liegen")) << r.err.toStdString();
    EXPECT_EQ(cli({"backup", "second-place", tmp.path() + "/gibt_es_nicht"}, login()).code, 1);
    EXPECT_EQ(cli({"backup", "second-place"}, login()).code, 2);
    r = cli({"backup", "second-place", usb}, login());
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    ASSERT_EQ(cli({"member", "add", "--vorname", "Zenobia", "--nachname", "Quastenflosser"}, login()).code, 0);

    // 30 older backups of these books and a file of someone else's
    r = cli({"backup"}, login());
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    const QString made = r.out.trimmed();
    const QString copy = usb + "/" + QFileInfo(made).fileName();
    ASSERT_TRUE(QFile::exists(copy));
    for (int i = 0; i < 30; ++i)
        ASSERT_TRUE(QFile::copy(made, usb + QString("/velmoraverein_backup_20250101_0000%1.vvbak").arg(i, 2, 10, QChar('0'))));
    QFile fremd(usb + "/velmoraverein_backup_20200101_000000.vvbak");
    ASSERT_TRUE(fremd.open(QIODevice::WriteOnly));
    fremd.write("VVBAK1\nnicht unsere");
    fremd.close();

    r = cli({"backup"}, login());
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_FALSE(r.err.contains("Zweiter Sicherungsort")) << r.err.toStdString();
    const auto bytes = [](const QString &f) {
        QFile file(f);
        file.open(QIODevice::ReadOnly);
        return file.readAll();
    };
    EXPECT_EQ(bytes(usb + "/" + QFileInfo(r.out.trimmed()).fileName()), bytes(r.out.trimmed()));
    EXPECT_EQ(mode_of(usb + "/" + QFileInfo(r.out.trimmed()).fileName()), 0600);
    QStringList ours = QDir(usb).entryList({"velmoraverein_backup_*.vvbak"}, QDir::Files, QDir::Name);
    EXPECT_TRUE(ours.removeOne("velmoraverein_backup_20200101_000000.vvbak"));
    EXPECT_EQ(ours.size(), 30);
    EXPECT_FALSE(ours.contains("velmoraverein_backup_20250101_000000.vvbak"));
    for (const QString &f : all_files(usb)) {
        EXPECT_FALSE(bytes(f).startsWith("SQLite format 3")) << f.toStdString();
        EXPECT_FALSE(bytes(f).contains("Quastenflosser")) << f.toStdString();
    }

    // the stick is gone: the backup is made here, and says so
    ASSERT_TRUE(QDir(usb).removeRecursively());
    for (int i = 0; i < 2; ++i) {
        r = cli({"backup"}, login());
        ASSERT_EQ(r.code, 0) << r.err.toStdString();
        EXPECT_TRUE(QFile::exists(r.out.trimmed()));
        EXPECT_TRUE(r.err.contains("Warnung: Zweiter Sicherungsort nicht erreichbar seit 15.06.2026 12:00"))
            << r.err.toStdString();
    }
    EXPECT_EQ(count("SELECT COUNT(*) FROM audit_log WHERE details LIKE 'Zweiter Sicherungsort nicht erreichbar: %'"), 1);
    ASSERT_TRUE(QDir().mkpath(usb));
    r = cli({"backup"}, login());
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_FALSE(r.err.contains("Zweiter Sicherungsort")) << r.err.toStdString();
    EXPECT_TRUE(QFile::exists(usb + "/" + QFileInfo(r.out.trimmed()).fileName()));
    EXPECT_EQ(count("SELECT COUNT(*) FROM audit_log WHERE details LIKE 'Zweiter Sicherungsort wieder erreichbar: %'"), 1);
}

} // namespace

namespace {

// A data folder copied to a new computer: its key stayed behind. The start
// says what is missing and the way out, and opens the books with the
// recovery key that the folder's backups carry.
TEST_F(CliChainTest, ADataFolderCopiedToANewComputerOpensWithTheRecoveryKey) {
    ready();
    CliResult r = cli({"booking", "add", "--kind", "einnahme", "--amount", "12,50", "--date", "01.03.2026",
                       "--account", "4000", "--payment", "Kassa", "--text", "Beitrag"},
                      login());
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    const QString blatt = tmp.path() + "/notfallblatt.pdf";
    ASSERT_EQ(cli({"recovery-key", "new", "--pdf", blatt}, login()).code, 0);
    const QString key = QRegularExpression("([0-9A-Z]{4}(?:-[0-9A-Z]{4}){7})")
                            .match(QString::fromUtf8(tool("pdftotext", {blatt, "-"})))
                            .captured(1);
    ASSERT_FALSE(key.isEmpty());
    ASSERT_EQ(cli({"backup"}, login()).code, 0);

    ASSERT_TRUE(QDir(keys()).removeRecursively()); // the new computer
    const auto files_but_logs = [this] {
        QStringList l = test::tree_fingerprint(data());
        l.removeIf([](const QString &x) { return x.startsWith("logs/"); });
        return l;
    };
    const QStringList before = files_but_logs();
    r = cli({"init"});
    EXPECT_NE(r.code, 0);
    EXPECT_TRUE(r.err.contains("Auf diesem Computer fehlt der Schlüssel zu diesen Daten")) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains("Wiederherstellungsschlüssel vom Notfallblatt")) << r.err.toStdString();
    r = cli({"init"}, {{"VELMORA_RECOVERY_KEY", generate_recovery_key()}});
    EXPECT_NE(r.code, 0);
    EXPECT_TRUE(r.err.contains("Der Wiederherstellungsschlüssel passt nicht zu dieser Sicherung")) << r.err.toStdString();
    EXPECT_EQ(files_but_logs(), before);
    EXPECT_FALSE(QFileInfo::exists(keys() + "/velmora.fallback.key"));

    r = cli({"init"}, {{"VELMORA_RECOVERY_KEY", key}});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains("wurde mit dem Wiederherstellungsschlüssel wiederhergestellt")) << r.err.toStdString();
    r = cli({"verify"}, login());
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.startsWith("Hash-Kette intakt: ")) << r.out.toStdString();
    EXPECT_EQ(count("SELECT COUNT(*) FROM buchungen"), 1);
}

} // namespace

namespace {

// The backup file read by an independent implementation: Python's
// cryptography opens the token with the database key and finds the
// program's own layout inside.
TEST_F(CliStorageTest, PythonsFernetOpensTheBackup) {
    ready();
    const CliResult r = cli({"backup"}, login());
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    const QString script = QStringLiteral(
        "import struct, sys\n"
        "from cryptography.fernet import Fernet\n"
        "data = open(sys.argv[1], 'rb').read()\n"
        "assert data[:7] == b'VVBAK1\\n'\n"
        "(hl,) = struct.unpack('>I', data[7:11])\n"
        "head = data[11:11 + hl]\n"
        "(tl,) = struct.unpack('>Q', data[11 + hl:19 + hl])\n"
        "token = data[19 + hl:]\n"
        "assert len(token) == tl\n"
        "plain = Fernet(open(sys.argv[2], 'rb').read().strip()).decrypt(token)\n"
        "assert plain[:9] == b'VVINHALT1'\n"
        "(ihl,) = struct.unpack('>I', plain[9:13])\n"
        "assert plain[13:13 + ihl] == head\n"
        "p = 17 + ihl\n"
        "(nl,) = struct.unpack('>H', plain[p:p + 2])\n"
        "name = plain[p + 2:p + 2 + nl]\n"
        "(size,) = struct.unpack('>Q', plain[p + 2 + nl:p + 10 + nl])\n"
        "db = plain[p + 10 + nl:p + 10 + nl + size]\n"
        "assert name == b'velmoraverein.db' and db[:15] == b'SQLite format 3'\n"
        "print('ok', size)\n");
    QProcess p;
    p.start("/usr/bin/python3", {"-c", script, r.out.trimmed(), keys() + "/velmora.fallback.key"});
    ASSERT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().constData();
    EXPECT_TRUE(p.readAllStandardOutput().startsWith("ok ")) << "Python konnte die Sicherung nicht lesen";
}

} // namespace
