#include "config/logging.h"
#include "crypto/database_encryption.h"
#include "dialogs/master_password_dialog.h"
#include "encrypted_session.h"
#include "files/file_actions.h"
#include "test_heute.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>
#include <tuple>
#include <sys/resource.h>

using namespace velmora;

TEST(MasterPasswordDialogTest, ShowsThePreviousErrorAndNeedsAPassword) {
    ui::MasterPasswordDialog d(2, 3, "Falsches Master-Passwort");
    d.show();
    auto *error = d.findChild<QLabel *>("errorLine");
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->text(), "Falsches Master-Passwort – Versuch 2 von 3");
    auto *edit = d.findChild<QLineEdit *>("masterPassword");
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->echoMode(), QLineEdit::Password);
    // Relies on the confirm button being first in the box; the text check below would show a
    // changed order.
    QAbstractButton *ok = d.findChild<QDialogButtonBox *>()->buttons().first();
    EXPECT_EQ(ok->text(), "Entsperren");
    EXPECT_FALSE(ok->isEnabled());
    QTest::keyClicks(edit, "Geheim#2026");
    EXPECT_TRUE(ok->isEnabled());
    if (qEnvironmentVariableIsSet("VELMORA_SCREENSHOT_DIR"))
        d.grab().save(qEnvironmentVariable("VELMORA_SCREENSHOT_DIR") + "/master_password_dialog.png");
    ok->click();
    EXPECT_EQ(d.result(), QDialog::Accepted);
    EXPECT_EQ(d.password(), "Geheim#2026");
}

TEST(GuiExitTest, SigtermEndsTheProgramWithTheDatabaseEncrypted) {
    QTemporaryDir tmp;
    const QString data = tmp.filePath("daten");
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("VELMORA_KEY_DIR", tmp.filePath("keys"));
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("VELMORA_LOG_STDERR", "1");
    p.setProcessEnvironment(env);
    // waitForReadyRead() watches the current read channel only, and the awaited log line arrives
    // on stderr.
    p.setReadChannel(QProcess::StandardError);
    p.start(VELMORA_GUI_PATH, {"--data-dir", data});
    // Output is collected because a line can arrive in pieces. The 60 seconds apply to each wait,
    // not to the whole start.
    QByteArray err;
    // the delayed start-up has run once the event loop is up
    while (!err.contains("_do_startup gestartet") && p.waitForReadyRead(60000))
        err += p.readAllStandardError();
    ASSERT_TRUE(err.contains("_do_startup gestartet")) << err.constData();
    p.terminate();
    ASSERT_TRUE(p.waitForFinished(60000));
    // A process killed by the signal itself would count as CrashExit. NormalExit with 128 + 15 =
    // 143 shows that the program caught SIGTERM and finished on its own terms.
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 128 + 15);
    EXPECT_EQ(test::file_names(data), QStringList{"velmoraverein.db.db.enc"});
    // The child had this variable in its own environment only; this process needs it too to find
    // the same key.
    qputenv("VELMORA_KEY_DIR", tmp.filePath("keys").toUtf8());
    test::EncryptedSession s(data); // opens: the key and the file belong together
}

// A crash by a signal: the handler writes its record into the file opened
// at start, the books are closed, and the next start turns the record into
// an error report and offers it; a run after that offers nothing.
TEST(GuiExitTest, ACrashLeavesItsReportAndTheNextStartOffersIt) {
    for (const int sig : {SIGSEGV, SIGABRT}) {
        QTemporaryDir tmp;
        const QString data = tmp.filePath("daten");
        const QString logs = data + "/logs";
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("VELMORA_TEST_HEUTE", test::kTestHeute);
        env.insert("VELMORA_KEY_DIR", tmp.filePath("keys"));
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("VELMORA_LOG_STDERR", "1");
        // runs until `line` is on standard error, then ends with `sig`
        const auto run_until = [&](const QByteArray &line, int endSig) {
            QProcess p;
            p.setProcessEnvironment(env);
            p.setReadChannel(QProcess::StandardError);
            p.setChildProcessModifier([] {
                const rlimit none{0, 0};
                ::setrlimit(RLIMIT_CORE, &none);
            });
            p.start(VELMORA_GUI_PATH, {"--data-dir", data});
            QByteArray err;
            while (!err.contains(line) && p.waitForReadyRead(60000))
                err += p.readAllStandardError();
            EXPECT_TRUE(err.contains(line)) << err.constData();
            p.waitForReadyRead(300); // the lines that follow it
            err += p.readAllStandardError();
            ::kill(static_cast<pid_t>(p.processId()), endSig);
            EXPECT_TRUE(p.waitForFinished(60000));
            err += p.readAllStandardError();
            return std::make_pair(p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(err));
        };
        // the books are made and the first dialog waits: the signal comes
        // while the program waits for the user, as a crash mostly does. (A
        // signal that lands while a thread is inside SQLite leaves the books
        // to the next start: closing them needs SQLite itself.)
        auto [code, err] = run_until("Rechtliche Hinweise…", sig);
        EXPECT_EQ(code, -1) << sig; // the signal's own end, after the books were closed
        EXPECT_TRUE(err.contains(QString("Schwerer Fehler (Signal %1) – die Datenbank wird gesichert").arg(sig)));
        EXPECT_EQ(test::file_names(data), QStringList{"velmoraverein.db.db.enc"});
        {
            QFile record(logs + "/.absturz_protokoll");
            ASSERT_TRUE(record.open(QIODevice::ReadOnly));
            EXPECT_TRUE(record.readAll().startsWith("VELMORA-ABSTURZ\nsignal=" + QByteArray::number(sig) + "\n"));
        }
        EXPECT_TRUE(QDir(logs).entryList({"error_report_*.txt"}).isEmpty());

        std::tie(code, err) = run_until("Fehlerbericht des letzten Absturzes angeboten: ", SIGTERM);
        EXPECT_EQ(code, 128 + SIGTERM);
        const QStringList reports = QDir(logs).entryList({"error_report_*.txt"});
        ASSERT_EQ(reports.size(), 1) << sig;
        QFile report(logs + "/" + reports.first());
        ASSERT_TRUE(report.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(report.readAll());
        EXPECT_TRUE(text.contains(sig == SIGSEGV ? "Signal SIGSEGV: Speicherzugriffsfehler (Signal 11) – das Programm "
                                                   "ist abgestürzt"
                                                 : "Signal SIGABRT: Programmabbruch (abort) (Signal 6) – das Programm "
                                                   "ist abgestürzt"))
            << text.toStdString();
        EXPECT_TRUE(text.contains("STACK-TRACE:\n" + QString(80, QChar(0x2500)) + "\n")) << text.toStdString();
        EXPECT_TRUE(text.contains("Schwerer Fehler (Signal")) << "the last log lines of the crashed run";
        EXPECT_EQ(test::file_names(data), QStringList{"velmoraverein.db.db.enc"});

        // the run after it ended normally (SIGTERM is no crash): nothing more
        std::tie(code, err) = run_until("_do_startup gestartet", SIGTERM);
        EXPECT_EQ(code, 128 + SIGTERM);
        EXPECT_FALSE(err.contains("Absturz")) << err.toStdString();
        EXPECT_EQ(QDir(logs).entryList({"error_report_*.txt"}).size(), 1);
    }
}

// Printing no longer hands files to lpr (see the print dialog tests); opening
// still passes the path as one argument, never through a shell.
TEST(FileActionsTest, PathIsOneArgument) {
    // a stand-in for xdg-open that writes down its arguments
    QTemporaryDir tmp;
    const QString bin = tmp.filePath("bin");
    QDir().mkpath(bin);
    auto fake = [&](const QString &name, int rc) {
        QFile f(bin + "/" + name);
        f.open(QIODevice::WriteOnly);
        f.write(QString("#!/bin/sh\nprintf '%s|' \"$#\" \"$@\" >> '%1/%2.log'\nexit %3\n")
                    .arg(tmp.path(), name)
                    .arg(rc)
                    .toUtf8());
        f.close();
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    };
    fake("xdg-open", 0);
    const QByteArray oldPath = qgetenv("PATH");
    qputenv("PATH", bin.toUtf8() + ":" + oldPath);
    const QString odd = tmp.filePath("Beleg 1; rm -rf $HOME.pdf");
    ui::open_file_external(odd);
    qputenv("PATH", oldPath);
    QFile f(tmp.filePath("xdg-open.log"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(f.readAll()), "1|" + odd + "|");
}

int main(int argc, char **argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The child process in GuiExitTest inherits this as well, since it starts from a copy of the
    // system environment.
    qputenv("VELMORA_SECRET_STORE", "datei");
    velmora::test::fix_test_heute();
    QApplication app(argc, argv);
    velmora::logger::set_stderr_enabled(false);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
