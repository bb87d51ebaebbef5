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
    p.setReadChannel(QProcess::StandardError);
    p.start(VELMORA_GUI_PATH, {"--data-dir", data});
    QByteArray err;
    // the delayed start-up has run once the event loop is up
    while (!err.contains("_do_startup gestartet") && p.waitForReadyRead(60000))
        err += p.readAllStandardError();
    ASSERT_TRUE(err.contains("_do_startup gestartet")) << err.constData();
    p.terminate();
    ASSERT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 128 + 15);
    EXPECT_EQ(test::file_names(data), QStringList{"velmoraverein.db.db.enc"});
    qputenv("VELMORA_KEY_DIR", tmp.filePath("keys").toUtf8());
    test::EncryptedSession s(data); // opens: the key and the file belong together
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
    qputenv("VELMORA_SECRET_STORE", "datei");
    velmora::test::fix_test_heute();
    QApplication app(argc, argv);
    velmora::logger::set_stderr_enabled(false);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
