// The bank commands of the real command-line program, with their exit codes.

#include "cli_runner.h"
#include "db/connection.h"
#include "encrypted_session.h"
#include "temp_data_dir.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <ostream>

// Drives the command-line program against one encrypted database in a temporary directory and
// compares exit codes and exact output. The suite is set up once and the tests share its data:
// what one imports or books is there for the next, so ids, counts and receipt numbers rely on the
// order in which the tests stand. Commands run as the admin unless a test passes another user. The
// exit codes checked are 0 for success, 1 for refused input, 2 for wrong usage and 5 for a missing
// right.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString &s, std::ostream *os) { *os << '"' << s.toStdString() << '"'; }
QT_END_NAMESPACE

using namespace velmora;

namespace {

using test::CliResult;

QString fixture(const char *name) { return QStringLiteral(VELMORA_SOURCE_DIR "/tests/data/bank/") + QString::fromLatin1(name); }

class BankCli : public ::testing::Test {
protected:
    // Static, because GoogleTest creates a new object for each test while the directory has to
    // last for the whole suite.
    static QTemporaryDir *tmp;
    // The order matters: the key directory is set before the first run, init comes before the
    // password change, and the rows go in last, once the database exists.
    static void SetUpTestSuite() {
        tmp = new QTemporaryDir;
        qputenv("VELMORA_KEY_DIR", (tmp->path() + "/keys").toUtf8());
        run({"init"});
        run({"passwd"}, "Start#Pass1", {{"VELMORA_NEW_PASSWORD", "Neu#Pass123"}});
        sql({"INSERT OR REPLACE INTO config (key, value) VALUES ('vereins_iban', 'AT483200000012345678')",
             "INSERT INTO benutzer (benutzername, passwort_hash, anzeigename, rolle) VALUES ('otto', '" +
                 test::quick_hash("Obmann#1") + "', 'Otto', 'Obmann')"});
    }
    // Destroying the QTemporaryDir also removes the directory with its contents.
    static void TearDownTestSuite() { delete tmp; }
    // The session is declared before the connection, so it is destroyed after it and covers the
    // connection's whole life.
    static void sql(const QStringList &statements) {
        test::EncryptedSession session(tmp->path() + "/daten");
        Connection c(tmp->path() + "/daten/velmoraverein.db");
        for (const QString &s : statements) c.exec(s);
        c.commit();
    }
    // The default password is the one set by the passwd step of the suite's setup, so the tests
    // depend on that step.
    static CliResult run(const QStringList &args, const QString &password = "Neu#Pass123",
                         const QMap<QString, QString> &env = {}, const QString &user = "admin") {
        return test::run_cli_as(tmp->path() + "/daten", user, password, args, env);
    }
};
QTemporaryDir *BankCli::tmp = nullptr;

} // namespace

TEST_F(BankCli, ImportTwiceThenListTheOpenLines) {
    CliResult r = run({"bank", "import", fixture("camt053_v02_stuzza.xml"), "--dry-run"});
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.startsWith("Probelauf – nichts gespeichert. Kontoauszug (camt.053.001.02): 2 neue Zeilen"));
    // Still two new lines, which shows that the trial run stored nothing.
    r = run({"bank", "import", fixture("camt053_v02_stuzza.xml")});
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    // The entry not yet booked is reported but not counted among the lines. No bookings exist, so
    // the bank book stands at 0,00 and the whole closing balance is the difference.
    EXPECT_EQ(r.out, "Kontoauszug (camt.053.001.02): 2 neue Zeilen, 0 bereits bekannt.\n"
                     "Nicht übernommen, weil von der Bank noch nicht gebucht: 1 Eintrag.\n"
                     "Bankbuch weicht um 1.112,55 € vom Kontoauszug ab (Kontoauszug 11.06.2026: 1.112,55 €, Bankbuch: 0,00 €).\n"
                     "Offen: 2 Zeilen.\n");
    r = run({"bank", "import", fixture("camt053_v02_stuzza.xml")});
    EXPECT_TRUE(r.out.startsWith("Kontoauszug (camt.053.001.02): 0 neue Zeilen, 2 bereits bekannt.\n"));
    r = run({"bank", "lines", "--open"});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, "ID\tDatum\tBetrag\tGegenpartei\tIBAN\tReferenz/Text\tStatus\tVorschlag\tGrund\n"
                     "1\t11.06.2026\t120,00 €\tMaria Huber\tAT611904300234573201\tRF40RE20260001\toffen\t\t\n"
                     "2\t11.06.2026\t-7,45 €\t\t\tKontoführung 05/2026\toffen\t✔ Buchung auf 5170 Bankspesen / "
                     "Kontoführung\tEntgelt der Bank (Buchungscode ACMT/MDOP/CHRG@APC)\n");
}

TEST_F(BankCli, RefusedImportsExitWithOneAndWriteNothing) {
    // Lists closed lines as well as open ones, so the comparison below covers the whole table.
    const QString vorher = run({"bank", "lines"}).out;
    CliResult r = run({"bank", "import", fixture("bawag.csv")});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "Der Kontoauszug ist für das Konto AT851400000012345678, nicht für das Vereinskonto "
                     "AT483200000012345678.\nNichts importiert. Mit --fremdes-konto trotzdem importieren.\n");
    QTemporaryDir d;
    QFile f(d.filePath("boese.xml"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("<?xml version=\"1.0\"?><!DOCTYPE lol [<!ENTITY lol \"lol\"><!ENTITY lol2 \"&lol;&lol;&lol;&lol;\">]>"
            "<Document>&lol2;</Document>");
    // Closing flushes the text to disk before the other process reads it.
    f.close();
    r = run({"bank", "import", d.filePath("boese.xml")});
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.err.startsWith("Die Datei enthält eine DTD oder Entitäten."));
    EXPECT_EQ(run({"bank", "import", d.filePath("fehlt.xml")}).err, "Datei '" + d.filePath("fehlt.xml") + "' nicht gefunden.\n");
    EXPECT_EQ(run({"bank", "import"}).code, 2);
    // a file above the bound is refused before it is read (a sparse file)
    QFile gross(d.filePath("gross.xml"));
    ASSERT_TRUE(gross.open(QIODevice::WriteOnly));
    // resize() sets the length without writing data: 300 MB against the bound of 256 MB.
    ASSERT_TRUE(gross.resize(300LL * 1024 * 1024));
    gross.close();
    r = run({"bank", "import", d.filePath("gross.xml")});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "Die Datei ist zu groß (300 MB, höchstens 256 MB).\n");
    EXPECT_EQ(run({"bank", "lines"}, "Obmann#1", {}, "otto").code, 5);
    EXPECT_EQ(run({"bank", "lines"}).out, vorher);
    // Stands after the comparison because this import does write lines.
    r = run({"bank", "import", fixture("bawag.csv"), "--fremdes-konto"});
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
}

// Lines 1 and 2 of the STUZZA statement, imported here or by the tests above.
TEST_F(BankCli, ConfirmSkipAndRules) {
    // Succeeds whether the lines are new or known already, so the test also works on its own.
    ASSERT_EQ(run({"bank", "import", fixture("camt053_v02_stuzza.xml")}).code, 0);
    // Wrong usage: no id, an id that is no number, an id together with --all-sure, no reason, no
    // account, no rule id.
    for (const QStringList &a : {QStringList{"bank", "confirm"}, QStringList{"bank", "confirm", "abc"},
                                 QStringList{"bank", "confirm", "1", "--all-sure"}, QStringList{"bank", "skip", "1"},
                                 QStringList{"bank", "rule", "add", "--name", "X"}, QStringList{"bank", "rule", "delete"}})
        EXPECT_EQ(run(a).code, 2) << a.join(' ').toStdString();
    // Restricted to outgoing payments with this text, the rule fits neither line, so the proposals
    // below stay as they were.
    CliResult r = run({"bank", "rule", "add", "--name", "Miete", "--konto", "5000", "--text", "Miete", "--richtung", "aus"});
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_EQ(run({"bank", "rule", "list"}).out, "ID\tName\tRegel\n1\tMiete\tWenn Text enthält „Miete“ und Ausgang → 5000 Miete / Pacht\n");
    EXPECT_EQ(run({"bank", "rule", "add", "--name", "Y", "--konto", "5000"}).err, "Eine Regel braucht mindestens eine Bedingung.\n");
    r = run({"bank", "confirm", "--all-sure"});
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, "Zeile 2: Buchung 2026-0001\n1 von 1 sicheren Zeilen gebucht.\n");
    EXPECT_EQ(run({"bank", "confirm", "1"}).err, "Für Kontoauszugszeile 1 gibt es keinen Vorschlag; bitte ein Konto angeben.\n");
    // Deferring keeps the line open, so it can still be booked with an account named by hand. Once
    // booked, a second confirm is refused.
    EXPECT_EQ(run({"bank", "skip", "1", "--reason", "Klärung mit Maria"}).out, "Zeile 1 zurückgestellt.\n");
    EXPECT_TRUE(run({"bank", "lines", "--open"}).out.contains("\tzurückgestellt (Klärung mit Maria)\t"));
    EXPECT_EQ(run({"bank", "confirm", "1", "--konto", "4000"}).out, "Zeile 1: Buchung 2026-0002\n");
    EXPECT_EQ(run({"bank", "confirm", "1", "--konto", "4000"}).err, "Kontoauszugszeile 1 ist bereits erledigt (gebucht).\n");
    EXPECT_EQ(run({"bank", "rule", "delete", "1"}).out, "Regel 1 gelöscht.\n");
    EXPECT_EQ(run({"bank", "confirm", "--all-sure"}, "Obmann#1", {}, "otto").code, 5);
    // Code 1 rather than 2: the missing amount column is refused as input, not as wrong usage.
    r = run({"bank", "csv-profile", "--buchungsdatum", "Datum"});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "Für die eigene Zuordnung sind die Spalten für Buchungsdatum und Betrag nötig.\n");
    EXPECT_EQ(run({"bank", "csv-profile", "--buchungsdatum", "Datum", "--betrag", "Umsatz", "--trenner", ","}).out,
              "Spaltenzuordnung gespeichert.\n");
}
