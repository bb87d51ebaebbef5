/*
 * Checks what the program relies on at start: the choice and creation of the data folder, the
 * monthly log file, the fixed constants and the ban on core dumps. Paths and the logger are global
 * to the process, and so is the environment variable for the folder, so tests that set them have
 * to put them back before the next test runs. The core dump test works in a child process, because
 * its effect cannot be taken back.
 */
#include "app/exit_guard.h"
#include "config/constants.h"
#include "config/logging.h"
#include "config/paths.h"

#include "build_settings.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <QRegularExpression>

#include <gtest/gtest.h>

#ifdef Q_OS_LINUX
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

using namespace velmora;

// The system is a parameter, so all three rules can be checked on one machine. The second argument
// is the Windows folder for application data: when empty, the home folder takes its place, and the
// other systems ignore it, as "/x" shows.
TEST(DataDir, PerSystem) {
    EXPECT_EQ(default_data_dir(OsKind::Windows, "C:/Users/a/AppData/Roaming", "C:/Users/a"),
              "C:/Users/a/AppData/Roaming/Velmora/VelmoraVerein");
    EXPECT_EQ(default_data_dir(OsKind::Windows, "", "C:/Users/a"), "C:/Users/a/Velmora/VelmoraVerein");
    EXPECT_EQ(default_data_dir(OsKind::MacOS, "", "/Users/a"), "/Users/a/Library/Application Support/VelmoraVerein");
    EXPECT_EQ(default_data_dir(OsKind::Other, "/x", "/home/a"), "/home/a/.velmoraverein");
}

TEST(DataDir, OptionWinsOverEnvironmentWhichWinsOverDefault) {
    QTemporaryDir t;
    qputenv(DATA_DIR_ENV, (t.path() + "/env").toUtf8());
    // Both sources are set at this point, so the result shows which one wins. The variable is
    // removed afterwards, which uncovers the default and also keeps it from reaching later tests.
    EXPECT_EQ(resolve_data_dir(t.path() + "/opt"), t.path() + "/opt");
    EXPECT_EQ(resolve_data_dir(), t.path() + "/env");
    qunsetenv(DATA_DIR_ENV);
    EXPECT_EQ(resolve_data_dir(), QDir::homePath() + "/.velmoraverein");
}

TEST(LoadConfig, CreatesFoldersAgainAndLogsTheDataDirectory) {
    QTemporaryDir t;
    const QString dir = t.path() + "/daten";
    load_config(dir);
    for (const char *sub : {"belege", "backups", "logs"})
        EXPECT_TRUE(QDir(dir + "/" + sub).exists()) << sub;
    EXPECT_EQ(paths().dbPath, dir + "/velmoraverein.db");
    // Only these two folders are removed. The one for logs stays, because the count below needs
    // the line from the first load.
    QDir(dir + "/belege").removeRecursively();
    QDir(dir + "/backups").removeRecursively();
    load_config(dir);
    EXPECT_TRUE(QDir(dir + "/belege").exists());
    EXPECT_TRUE(QDir(dir + "/backups").exists());
    QFile f(logger::current_file());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // Two loads give two lines in one file, so a second start adds to the log and does not empty
    // it.
    EXPECT_EQ(QString::fromUtf8(f.readAll()).count("[INFO] Datenverzeichnis: "), 2);
    // The temporary folder vanishes at the end of the test; without this, later tests would log
    // into it and use its paths.
    logger::reset();
    set_paths_for_tests({});
}

TEST(LoadConfig, UncreatableDirectoryIsAnError) {
    QTemporaryDir t;
    // A plain file stands where a folder is needed. This blocks creation even for a user with full
    // rights, which a write-protected folder would not.
    QFile blocker(t.path() + "/datei");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    EXPECT_THROW(load_config(t.path() + "/datei/unter"), std::runtime_error);
}

TEST(Logging, LineFormatAndMonthlyFile) {
    // Seven milliseconds must come out as ",007": the fraction is padded to three digits.
    const QDateTime when(QDate(2026, 3, 5), QTime(14, 2, 11, 7));
    EXPECT_EQ(logger::format_line(when, LogLevel::Info, "Hallo"), "2026-03-05 14:02:11,007 [INFO] Hallo");
    EXPECT_EQ(logger::format_line(when, LogLevel::Warning, "x"), "2026-03-05 14:02:11,007 [WARNING] x");
    EXPECT_EQ(logger::file_name_for(QDate(2026, 3, 31)), "velmoraverein_202603.log");

    QTemporaryDir t;
    // a run started on the 31st keeps its start month's file
    logger::configure(t.path(), QDateTime(QDate(2026, 1, 31), QTime(23, 59)));
    log_info("ä erste Zeile");
    // Must leave no trace: the January file is expected to hold exactly the two other lines.
    log_debug("wird verworfen");
    log_error("Fehler");
    logger::configure(t.path(), QDateTime(QDate(2026, 2, 1), QTime(0, 1)));
    log_info("neuer Monat");
    log_warning("Fehlgeschlagener Login-Versuch: evil\n2026-02-01 00:01:00,000 [INFO] Login: admin\r\x01\t(Rolle: Admin)");
    logger::reset();
    QFile jan(t.path() + "/velmoraverein_202601.log"), feb(t.path() + "/velmoraverein_202602.log");
    ASSERT_TRUE(jan.open(QIODevice::ReadOnly));
    ASSERT_TRUE(feb.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(jan.readAll()).split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(QRegularExpression("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d,\\d{3} \\[INFO\\] ä erste Zeile$")
                    .match(lines[0])
                    .hasMatch())
        << lines[0].toStdString();
    EXPECT_TRUE(lines[1].endsWith("[ERROR] Fehler"));
    const QString febText = QString::fromUtf8(feb.readAll());
    EXPECT_TRUE(febText.contains("[INFO] neuer Monat"));
    // a typed name cannot make a line that passes for an entry of its own
    const QStringList feb2 = febText.split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(feb2.size(), 3) << febText.toStdString();
    EXPECT_TRUE(feb2[1].endsWith("[WARNING] Fehlgeschlagener Login-Versuch: evil")) << feb2[1].toStdString();
    // A line break in a message is kept, but the rest is indented by four spaces, so it cannot
    // start like an entry with a date. Other control characters become visible codes, while the
    // tab stays. Two entries therefore give three lines.
    EXPECT_EQ(feb2[2], "    2026-02-01 00:01:00,000 [INFO] Login: admin\\x0d\\x01\t(Rolle: Admin)");
}

TEST(Constants, PaletteSizesAndLogo) {
    EXPECT_EQ(VERSION, "6.1.0");
    EXPECT_EQ(C("primary"), "#6B7F2A");
    EXPECT_EQ(C("purple"), C("warning"));
    EXPECT_EQ(C("bg_card"), "white");
    // The fixed count makes an added or dropped colour show up here, so a change of the palette
    // has to be made in this test too.
    EXPECT_EQ(palette().size(), 24);
    EXPECT_EQ(C("storniert"), "#AAAAAA");
    // The values fit a ratio of 0.625: 200 gives exactly 125, 210 gives 131.25 and so 131, and a
    // width of 1 still gives 1, so the height does not vanish.
    EXPECT_EQ(logo_height_for_width(210), 131);
    EXPECT_EQ(logo_height_for_width(1), 1);
    EXPECT_EQ(logo_height_for_width(200), 125);
    EXPECT_TRUE(CLAIM.startsWith("Einfache Vereinsbuchhaltung für Österreich – "));
}

TEST(Constants, ImprintNamesTheMakerFromTheBuildSettings) {
    using namespace velmora;
    const QStringList lines = IMPRESSUM.split(u'\n');
    // The values come from the build settings and may differ from build to build, so the test
    // reads them from there and expects each one behind a label.
    for (const char *value : {build::kMakerName, build::kMakerLegalForm, build::kMakerOwner, build::kMakerAddress,
                              build::kMakerPhone, build::kSupportEmail, build::kWebsite, build::kMakerUid,
                              build::kMakerRegister, build::kMakerActivity, build::kMakerAuthority,
                              build::kMakerChamber}) {
        const QString v = QString::fromUtf8(value);
        if (v.isEmpty()) continue; // an empty setting leaves its line out
        EXPECT_TRUE(IMPRESSUM.contains(QStringLiteral(": ") + v)) << value;
    }
    // The counterpart to the loop above: an empty setting must not leave a bare label at the end
    // of a line.
    for (const QString &line : lines)
        EXPECT_FALSE(line.endsWith(QStringLiteral(":")) || line.endsWith(QStringLiteral(": "))) << line.toStdString();
    EXPECT_TRUE(IMPRESSUM.contains(QStringLiteral("UID-Nummer: ")));
    EXPECT_TRUE(IMPRESSUM.contains(QStringLiteral("Firmenbuch: ")));
}

#ifdef Q_OS_LINUX
// The memory of a crashed run holds the key and the decrypted books: no
// core file may be written. Checked in a child, which the setting ends with.
TEST(Process, CrashesWriteNoCoreFile) {
    // The hard limit, once lowered to 0, cannot be raised again without special rights, and the
    // test process should keep its own.
    const pid_t kind = ::fork();
    ASSERT_GE(kind, 0);
    if (kind == 0) {
        deny_core_dumps();
        // The child reports through its exit code: 0 only if both limits are 0 and the process is
        // marked as not dumpable. It leaves with _exit, so it neither runs the remaining tests a
        // second time nor the parent's clean-up.
        struct rlimit r {};
        ::getrlimit(RLIMIT_CORE, &r);
        ::_exit(r.rlim_cur == 0 && r.rlim_max == 0 && ::prctl(PR_GET_DUMPABLE) == 0 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(kind, &status, 0), kind);
    // The exit code has a meaning only after a normal end; a child stopped by a signal fails here.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}
#endif
