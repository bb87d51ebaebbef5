// SIGTERM sent to the real command line at many moments of a run on a large
// book: the guard's thread encrypts and wipes the books while the main
// thread goes on. Whatever the moment, the run ends with the signal's code
// (or normally, when it was done), says why, leaves only the encrypted
// books, and everything it confirmed is in them.

#include "buchungs_generator.h"
#include "cli_runner.h"
#include "db/connection.h"
#include "db/open_books.h"
#include "encrypted_session.h"
#include "temp_data_dir.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>

using namespace velmora;

QT_BEGIN_NAMESPACE
inline void PrintTo(const QString &s, std::ostream *os) { *os << '"' << s.toStdString() << '"'; }
QT_END_NAMESPACE

namespace {

const QString kPassword = QStringLiteral("Neu#Pass123");
const QString kSignalEnd = QStringLiteral(
    "Abgebrochen: Das Programm wird auf ein Signal hin beendet, die Datenbank wird verschlüsselt gesichert. Was "
    "dieser Befehl nicht als erledigt gemeldet hat, ist nicht gespeichert.\n");

class SignalCli : public ::testing::Test {
protected:
    static QTemporaryDir *tmp;
    static QString dataDir() { return tmp->path() + "/daten"; }

    static void SetUpTestSuite() {
        tmp = new QTemporaryDir;
        qputenv("VELMORA_KEY_DIR", (tmp->path() + "/keys").toUtf8());
        qputenv("VELMORA_INITIAL_ADMIN_PASSWORD", test::kStartPassword.toUtf8());
        QDir().mkpath(dataDir());
        {
            // a book large enough that a run takes a good part of a second
            test::TempDataDir gen;
            prepare_books();
            GeneratorOptions o;
            o.buchungen = 40000;
            o.mitglieder = 50;
            db_connection([&](Connection &c) { generate_bookings(c, o); });
            ASSERT_TRUE(compact_copy(paths().dbPath, dataDir() + "/velmoraverein.db"));
        }
        // the first run encrypts the books
        ASSERT_EQ(test::change_start_password(dataDir(), kPassword).code, 0);
    }
    static void TearDownTestSuite() { delete tmp; }

    static QStringList leftovers() {
        return QDir(dataDir()).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    }
};
QTemporaryDir *SignalCli::tmp = nullptr;

} // namespace

TEST_F(SignalCli, SigtermAtAnyMomentLeavesTheBooksWholeAndSaysWhy) {
    ASSERT_EQ(leftovers(), QStringList{"velmoraverein.db.db.enc"});
    QStringList confirmed;
    int signalled = 0;
    int n = 0;
    for (const int delayMs : {40, 80, 120, 160, 200, 240, 300, 400, 550}) {
        for (const bool writes : {false, true}) {
            const QString text = QStringLiteral("Signal-%1").arg(++n, 2, 10, QLatin1Char('0'));
            const QStringList args =
                writes ? QStringList{"booking", "add", "--kind", "einnahme", "--amount", "5", "--date", "01.03.2026",
                                     "--account", "4000", "--payment", "Bank", "--text", text}
                       : QStringList{"journal", "--year", "2020"};
            QProcess p;
            p.setProcessEnvironment(test::cli_environment({{"VELMORA_PASSWORD", kPassword}}));
            p.start(QStringLiteral(VELMORA_CLI_PATH), QStringList{"--data-dir", dataDir()} + args);
            ASSERT_TRUE(p.waitForStarted());
            QThread::msleep(static_cast<unsigned long>(delayMs));
            ::kill(static_cast<pid_t>(p.processId()), SIGTERM);
            ASSERT_TRUE(p.waitForFinished(120000));
            const QString out = QString::fromUtf8(p.readAllStandardOutput());
            const QString err = QString::fromUtf8(p.readAllStandardError());
            const std::string what = QStringLiteral("%1 ms, %2: ").arg(delayMs).arg(args.first()).toStdString() +
                                     err.toStdString();
            ASSERT_EQ(p.exitStatus(), QProcess::NormalExit) << what;
            const int code = p.exitCode();
            ASSERT_TRUE(code == 0 || code == 128 + SIGTERM) << what << " (Rückgabewert " << code << ")";
            if (code != 0) {
                ++signalled;
                // no false "damaged", no error of a connection that went away
                EXPECT_EQ(err, kSignalEnd) << what;
            } else {
                EXPECT_TRUE(err.isEmpty()) << what;
            }
            if (out.contains(QStringLiteral("✅ Buchung")))
                confirmed << text;
            // only the encrypted books: no working file, nothing set aside
            ASSERT_EQ(leftovers(), QStringList{"velmoraverein.db.db.enc"}) << what;
        }
    }
    EXPECT_GT(signalled, 0);

    // the next start finds nothing to warn of, and every confirmed booking
    const test::CliResult r = test::run_cli_as(dataDir(), "admin", kPassword, {"search", "Signal-"});
    EXPECT_EQ(r.code, 0);
    EXPECT_TRUE(r.err.isEmpty()) << r.err.toStdString();
    for (const QString &t : confirmed)
        EXPECT_TRUE(r.out.contains(t)) << t.toStdString();
}
