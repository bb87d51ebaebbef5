/*
 * Runs the prae commands against one shared set of books and compares exit codes, messages, the
 * text of an exported PDF and finally the booking rows. The suite set-up changes the start
 * password and adds a second user; each later call logs in by name and password. Order matters:
 * the first test expects the recipient numbers 1 and 2 and the booking 2026-0001, so it needs
 * books without earlier entries, while the last test reads its numbers from the output. Exit code
 * 0 means done, 1 refused, 2 wrong usage and 5 a missing right.
 */
#include "cli_runner.h"
#include "db/connection.h"
#include "encrypted_session.h"
#include "temp_data_dir.h"

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace velmora;

namespace {

using CliOut = test::CliResult;

// One data directory for the file: the first password change takes a while.
class PraeCliTest : public ::testing::Test {
  protected:
    // Created in SetUpTestSuite and deleted in TearDownTestSuite; dataDir() dereferences it, so
    // neither it nor cli() may be called outside that span.
    static QTemporaryDir *tmp;
    static QString dataDir() { return tmp->path() + "/daten"; }

    // Logs in as the administrator with the password set in SetUpTestSuite unless a test names
    // another user, as the role test does.
    static CliOut cli(const QStringList &args, const QString &user = "admin",
                      const QString &pw = "Neu#Pass12") {
        return test::run_cli_as(dataDir(), user, pw, args);
    }

    static void SetUpTestSuite() {
        tmp = new QTemporaryDir;
        const test::CliResult first = test::change_start_password(dataDir(), "Neu#Pass12");
        ASSERT_EQ(first.code, 0) << first.err.toStdString();
        // Declared before the connection, so it is destroyed after it: the connection is closed by
        // the time the session ends.
        velmora::test::EncryptedSession session(dataDir());
        Connection c(dataDir() + "/velmoraverein.db");
        // A second user with the role Obmann, whose calls the role test expects to be turned away.
        c.exec("INSERT INTO benutzer (benutzername, passwort_hash, anzeigename, rolle, aktiv, erstellt_am) "
               "VALUES ('obmann', ?, 'Obmann', 'Obmann', 1, '2025-01-01 00:00:00')",
               {velmora::test::quick_hash("Ob#Mann1234")});
        c.commit();
    }
    // Deleting the QTemporaryDir also removes the directory with the books and the exported PDF.
    static void TearDownTestSuite() { delete tmp; }
};
QTemporaryDir *PraeCliTest::tmp = nullptr;

} // namespace

TEST_F(PraeCliTest, RecipientsPaymentsLimitsAndReport) {
    // The birth date is given without leading zeros, and the list further down shows it as
    // 07.01.1990.
    CliOut r = cli({"prae", "recipient", "add", "--first", "Anna", "--last", "Berger", "--birth", "7.1.1990",
                    "--svnr", "1234 070190", "--zip", "8010", "--town", "Graz"});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, "Empfänger angelegt:\nAnna Berger\nNummer: 1\n");
    ASSERT_EQ(cli({"prae", "recipient", "add", "--first", "Bernd", "--last", "Auer"}).code, 0);

    // the list masks the social-insurance number
    r = cli({"prae", "recipient", "list"});
    // The order is by last name, not by number: Auer (2) stands before Berger (1). Of the
    // insurance number the last two digits stay readable, and fields never entered show a dash.
    EXPECT_EQ(r.out, "Nr.\tName\tFunktion\tGeburtsdatum\tSV-Nr.\tAdresse\tAktiv\n"
                     "2\tBernd Auer\t–\t–\t–\t–\t✓\n"
                     "1\tAnna Berger\t–\t07.01.1990\t•••••••••90\t8010 Graz\t✓\n"
                     "2 Empfänger\n");

    // The base for the limits below: 600 euros over 5 days is 120 a day, exactly the daily
    // maximum, and leaves 120 of the 720 allowed for March.
    r = cli({"prae", "payment", "add", "--recipient", "1", "--date", "02.03.2026", "--amount", "600",
             "--days", "5", "--activity", "Trainer", "--event", "Turnier"});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_EQ(
        r.out,
        "PRAE-Auszahlung erstellt.\n\nEmpfänger: Anna Berger\nBetrag: 600,00 €\nEinsatztage: 5\n"
        "Ausgabe gebucht: 2026-0001 (Konto 5450)\nNummer: 1\n");

    // the limits refuse with their messages and write nothing
    const struct {
        // Appended to a fixed command that already has a date in March; the first row gives --date
        // again, and the later value has to win for it to land in April.
        QStringList args;
        const char *err;
    } refused[] = {
        {{"--amount", "130", "--date", "20.04.2026"},
         "Tagessatz 130,00 € überschreitet Maximum von 120,00 € pro Tag!\n"},
        {{"--amount", "120,01", "--days", "2"},
         "Monatssumme 720,01 € überschreitet Maximum von 720,00 €!\n(Bisherige Auszahlungen im März 2026: "
         "600,00 €)\n"},
        {{"--amount", "0"}, "Ungültiger Betrag.\n"},
        {{"--amount", "100", "--days", "2"},
         "Fast am Monatslimit: Noch 20,00 € verfügbar im März 2026\n"
         "Nicht gespeichert. Trotzdem speichern: denselben Befehl mit --yes wiederholen.\n"},
    };
    // Each row hits one rule. 130 on one day in April breaks the daily rate with no March sum in
    // play. 120,01 over 2 days is about 60 a day, but 600 + 120,01 = 720,01 breaks the month. 100
    // over 2 days gives 700, which is allowed and yet needs --yes because just 20 are left.
    for (const auto &k : refused) {
        r = cli(QStringList{"prae", "payment", "add", "--recipient", "1", "--date", "20.03.2026"} + k.args);
        EXPECT_EQ(r.code, 1) << k.args.join(' ').toStdString();
        EXPECT_EQ(r.err, QString::fromUtf8(k.err));
        EXPECT_EQ(r.out, "");
    }
    r = cli({"prae", "payment", "add", "--recipient", "9", "--date", "20.03.2026", "--amount", "10"});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "Empfänger 9 gibt es nicht (siehe 'prae recipient list').\n");
    // One row and a sum of 600,00 show that none of the refused calls above left a payment behind.
    r = cli({"prae", "payment", "list", "--year", "2026"});
    EXPECT_EQ(r.out, "Nr.\tDatum\tEmpfänger-Nr.\tEmpfänger\tTage\tBetrag\tTätigkeit/Veranstaltung\n"
                     "1\t02.03.2026\t1\tAnna Berger\t5\t600,00 €\tTrainer (Turnier)\n"
                     "1 Auszahlung(en) im Jahr 2026, zusammen 600,00 €\n");

    // confirmed warning; an edit does not count the payment against itself
    ASSERT_EQ(cli({"prae", "payment", "add", "--recipient", "1", "--date", "20.03.2026", "--amount", "100",
                   "--days", "2", "--yes"})
                  .code,
              0);
    // 600 + 120 = 720 meets the monthly maximum exactly, so the edit asks for --yes instead of
    // being refused outright. Were the payment's old 100 still counted, the sum would be 820 and
    // --yes could not help.
    r = cli({"prae", "payment", "edit", "2", "--amount", "120"});
    EXPECT_EQ(r.code, 1);
    r = cli({"prae", "payment", "edit", "2", "--amount", "120", "--yes"});
    EXPECT_EQ(r.code, 0) << r.err.toStdString();

    // a deactivated recipient keeps its payments in the report
    ASSERT_EQ(
        cli({"prae", "payment", "add", "--recipient", "2", "--date", "01.06.2026", "--amount", "0,1"}).code,
        0);
    ASSERT_EQ(cli({"prae", "recipient", "deactivate", "1"}).code, 0);
    // July has no payments and 10 euros is far below both limits, so the deactivation is the one
    // reason left for a refusal.
    r = cli({"prae", "payment", "add", "--recipient", "1", "--date", "01.07.2026", "--amount", "10"});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "Anna Berger ist deaktiviert und kann keine PRAE-Auszahlungen erhalten.\n");

    const QString pdf = tmp->path() + "/meldung.pdf";
    r = cli({"prae", "report", "--year", "2026", "--pdf", pdf});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, "PRAE-Jahresmeldung 2026 exportiert:\n" + pdf +
                         "\n\nBitte bis 28. Februar 2027 ans Finanzamt übermitteln!\n");
    QProcess t;
    // The "-" sends the text to standard output, and simplified() turns line breaks and runs of
    // spaces into single spaces, so a table row can be searched as one string.
    t.start("pdftotext", {"-raw", pdf, "-"});
    t.waitForFinished(60000);
    const QString text = QString::fromUtf8(t.readAllStandardOutput()).simplified();
    // 5 + 2 = 7 days and 600 + 120 = 720 euros. Unlike the list on screen, the report carries the
    // full insurance number.
    EXPECT_TRUE(text.contains("Anna Berger 07.01.1990 1234 070190 8010 Graz 7 720,00 €"))
        << text.toStdString();
    EXPECT_TRUE(text.contains("Bernd Auer – – – 1 0,10 €")) << text.toStdString();
    EXPECT_TRUE(text.contains("SUMME: 720,10 €")) << text.toStdString();

    // Payment 3 is Bernd's 0,10. Deleting it a second time must fail, since the number no longer
    // exists.
    ASSERT_EQ(cli({"prae", "payment", "delete", "3"}).code, 0);
    EXPECT_EQ(cli({"prae", "payment", "delete", "3"}).code, 1);
}

TEST_F(PraeCliTest, OnlyTheRolesOfThePageAndPlainUsageErrors) {
    CliOut r = cli({"prae", "recipient", "list"}, "obmann", "Ob#Mann1234");
    EXPECT_EQ(r.code, 5);
    EXPECT_EQ(r.err, "Keine Berechtigung: Die Rolle Obmann darf diesen Befehl nicht ausführen.\n");
    // The year is there but --pdf is not: a missing option counts as wrong usage, as does a
    // recipient number that is not a number.
    EXPECT_EQ(cli({"prae", "report", "--year", "2026"}).code, 2);
    EXPECT_EQ(cli({"prae", "payment", "add", "--recipient", "x", "--date", "1.1.2026", "--amount", "1"}).code,
              2);
    r = cli({"prae", "payment", "list", "--year", "26"});
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.err, "Ungültiges Jahr: 26 (vierstellig, 1900 bis 9998, z.B. 2025)\n");
}

// A payout reaches the books: booked with the payment, cancelled and booked
// anew when it changes, cancelled when it is deleted.
TEST_F(PraeCliTest, PayoutIsBookedOnTheTravelAllowanceAccount) {
    CliOut r = cli({"prae", "recipient", "add", "--first", "Carla", "--last", "Cech"});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    // The number depends on how many recipients the tests before this one added, so it is read
    // from the output.
    const QString empf = QRegularExpression("Nummer: ([0-9]+)").match(r.out).captured(1);
    ASSERT_FALSE(empf.isEmpty()) << r.out.toStdString();
    r = cli({"prae", "payment", "add", "--recipient", empf, "--date", "04.05.2026", "--amount", "60", "--payment", "bank"});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    const QString nr = QRegularExpression("Nummer: ([0-9]+)").match(r.out).captured(1);
    // The receipt numbers are kept to compare them with the database at the end, because earlier
    // payouts have already used some of them.
    const QString erster = QRegularExpression("Ausgabe gebucht: (2026-[0-9]+) \\(Konto 5450\\)").match(r.out).captured(1);
    ASSERT_FALSE(erster.isEmpty()) << r.out.toStdString();
    // The edit keeps the payment's number, which the delete below still uses, but reports a new
    // receipt number for the new booking.
    r = cli({"prae", "payment", "edit", nr, "--amount", "70"});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    const QString zweiter = QRegularExpression("Ausgabe gebucht: (2026-[0-9]+)").match(r.out).captured(1);
    ASSERT_FALSE(zweiter.isEmpty()) << r.out.toStdString();
    // With --ohne-buchung the payment is saved without a booking, so it must not add a third row
    // to the query below.
    r = cli({"prae", "payment", "add", "--recipient", empf, "--date", "05.05.2026", "--amount", "10", "--ohne-buchung"});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_FALSE(r.out.contains("Ausgabe gebucht")) << r.out.toStdString();
    EXPECT_EQ(cli({"prae", "payment", "add", "--recipient", empf, "--date", "05.05.2026", "--amount", "10", "--payment",
                   "karte"})
                  .err,
              "--payment muss kassa oder bank sein.\n");
    ASSERT_EQ(cli({"prae", "payment", "delete", nr}).code, 0);

    velmora::test::EncryptedSession session(dataDir());
    Connection c(dataDir() + "/velmoraverein.db");
    // Reads the tables directly, as the printed messages alone would not show that a booking was
    // cancelled.
    Query q = c.query("SELECT b.belegnr, k.kontonr, z.bezeichnung, b.betrag, b.storniert FROM buchungen b "
                      "JOIN konten k ON k.id = b.konto_id JOIN zahlungsarten z ON z.id = b.zahlungsart_id "
                      "WHERE b.beschreibung = 'PRAE Carla Cech' ORDER BY b.id");
    QStringList rows;
    while (q.next())
        rows << QStringList{q.text(0), q.text(1), q.text(2), QString::number(q.real(3)), QString::number(q.integer(4))}
                    .join('|');
    // Both bookings remain as rows with storniert = 1: the 60 was cancelled by the edit, the 70 by
    // the delete. Cancelled bookings are kept, not removed.
    EXPECT_EQ(rows, QStringList({erster + "|5450|Bank|60|1", zweiter + "|5450|Bank|70|1"}));
}
