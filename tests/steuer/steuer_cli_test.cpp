/*
 * Runs the tax commands of the command line program against a data directory with a few known
 * bookings and checks exit code, printed text and PDF content. SetUpTestSuite fills the books
 * once, and the SteuerCliTest tests share them through the static tmp, so a test that wrote to the
 * books would change the figures of the others. SteuerCliOwnBooks changes settings and bookings
 * and therefore works in a directory of its own. The password change has to come first in both,
 * since later logins use the new password.
 */
#include "cli_runner.h"
#include "db/config_store.h"
#include "db/connection.h"
#include "encrypted_session.h"
#include "temp_data_dir.h"

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace velmora;

namespace {

using CliOut = test::CliResult;

// One data directory for all tests of this file (bcrypt and the first
// password change take a while); the tests only read it.
class SteuerCliTest : public ::testing::Test {
  protected:
    // Static because gtest builds a new fixture object for each test, while this directory has to
    // last until TearDownTestSuite deletes it.
    static QTemporaryDir *tmp;
    static QString dataDir() { return tmp->path() + "/daten"; }

    static CliOut cli(const QStringList &args, const QString &user = "admin",
                      const QString &pw = "Neu#Pass12") {
        return test::run_cli_as(dataDir(), user, pw, args);
    }

    static void SetUpTestSuite() {
        tmp = new QTemporaryDir;
        const test::CliResult first = test::change_start_password(dataDir(), "Neu#Pass12");
        ASSERT_EQ(first.code, 0) << first.err.toStdString();
        // session is declared before c and so destroyed after it: the connection is closed while
        // the session still exists.
        velmora::test::EncryptedSession session(dataDir());
        Connection c(dataDir() + "/velmoraverein.db");
        set_config(c, "vereinsname", "SV Velmora");
        c.exec("INSERT INTO konten (kontonr, bezeichnung, typ, kategorie, aktiv) VALUES "
               "('T100', 'Kantine', 'Einnahme', '', 1), ('T300', 'Material', 'Ausgabe', '', 1)");
        // The amounts keep the figures apart: income is 0,1 + 0,2 = 0,30, of which only the 0,10
        // with koest_befreit 0 is liable, and 0,30 - 1,00 gives the surplus of -0,70.
        c.exec(
            "INSERT INTO buchungen (datum, belegnr, buchungstyp, konto_id, beschreibung, betrag, "
            "koest_befreit) VALUES "
            "('2025-03-01', 'E-1', 'EA', (SELECT id FROM konten WHERE kontonr = 'T100'), 'Kantine', 0.1, 0), "
            "('2025-03-02', 'E-2', 'EA', (SELECT id FROM konten WHERE kontonr = 'T100'), 'Kantine', 0.2, 1), "
            "('2025-03-03', 'A-1', 'EA', (SELECT id FROM konten WHERE kontonr = 'T300'), 'Farbe', 1.0, 1)");
        c.exec("INSERT INTO rechnungen (rechnungsnr, datum, kunde_name, status, netto_summe, ust_satz, "
               "ust_betrag, "
               "brutto_summe) VALUES ('RE-1', '2025-11-02', 'Wirt', 'offen', 100, 20, 20, 120)");
        // A second user with a lower role, written straight into the table with a ready hash, for
        // the test of access rights.
        c.exec("INSERT INTO benutzer (benutzername, passwort_hash, anzeigename, rolle, aktiv, erstellt_am) "
               "VALUES ('mitglied', ?, 'Mitglied', 'Mitglied', 1, '2025-01-01 00:00:00')",
               {velmora::test::quick_hash("Mit#Glied12")});
        c.commit();
    }
    static void TearDownTestSuite() { delete tmp; }
};
QTemporaryDir *SteuerCliTest::tmp = nullptr;

// With -raw the text comes in the order it was written, so the cells of a row follow one another
// as the row checks expect. If pdftotext cannot run, the result is empty and those checks fail.
QString pdf_text(const QString &path) {
    QProcess p;
    p.start("pdftotext", {"-raw", path, "-"});
    p.waitForFinished(30000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

} // namespace

TEST_F(SteuerCliTest, FiguresAsText) {
    const CliOut r = cli({"tax", "--year", "2025"});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    // Whole lines are compared, so leading and inner blanks count. The one open invoice gives 120
    // / 55.000 = 0,218 %, printed as 0,2%.
    for (const char *line :
         {"Steuer-Übersicht 2025 – SV Velmora", "Zeitraum: 01.01.2025 – 31.12.2025",
          "💰 Einnahmen:      0,30 €", "💸 Ausgaben:       1,00 €", "📈 Überschuss:     -0,70 €",
          "🏷️ USt-Zahllast:   20,00 €", "✅ Kleinunternehmer (keine USt-Pflicht)",
          "  T100 Kantine  Einnahmen: 0,30 €  Ausgaben: –", "  KöSt-pflichtige Einnahmen: 0,10 €",
          "  20 %  Netto: 100,00 €  USt: 20,00 €  Brutto: 120,00 €",
          "  Umsatz: 120,00 € von 55.000,00 € (0,2%)"})
        EXPECT_TRUE(r.out.split('\n').contains(QString::fromUtf8(line))) << line << "\n"
                                                                         << r.out.toStdString();
}

TEST_F(SteuerCliTest, PdfFiles) {
    const QString pdf = tmp->path() + "/steuer.pdf";
    CliOut r = cli({"tax", "pdf", "--year", "2025", "--out", pdf});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, "Steuer-Übersicht 2025 exportiert:\n" + pdf + "\n");
    EXPECT_TRUE(pdf_text(pdf).contains("KöSt-pflichtige Einnahmen 0,10 €"));

    const QString uva = tmp->path() + "/uva.pdf";
    // The invoice of 2 November lies in the fourth quarter, so its 100,00 net and 20,00 VAT must
    // appear; the due date then falls into the next year.
    r = cli({"tax", "uva", "--year", "2025", "--quarter", "4", "--pdf", uva});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, "UVA Q4 2025 exportiert:\n" + uva + "\n");
    const QString t = pdf_text(uva);
    EXPECT_TRUE(t.contains("SV Velmora")) << t.toStdString();
    EXPECT_TRUE(t.contains("20 % 100,00 € 20,00 €")) << t.toStdString();
    EXPECT_TRUE(t.contains("Abgabetermin UVA Q4: 15. Februar 2026"));
}

TEST_F(SteuerCliTest, BadInputAndRoles) {
    // The exit codes are kept apart in this test: 2 for wrong or missing arguments, 5 for a user
    // without the right, 4 for a failed write.
    EXPECT_EQ(cli({"tax", "uva", "--year", "2025", "--quarter", "5", "--pdf", tmp->path() + "/q5.pdf"}).code,
              2);
    EXPECT_EQ(cli({"tax", "uva", "--quarter", "1", "--pdf", tmp->path() + "/q5.pdf"}).code, 2);
    EXPECT_EQ(cli({"tax", "pdf", "--year", "2025"}).code, 2);
    EXPECT_FALSE(QFile::exists(tmp->path() + "/q5.pdf"));
    CliOut r = cli({"tax", "--year", "25"});
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.err.trimmed(), "Ungültiges Jahr: 25 (vierstellig, 1900 bis 9998, z.B. 2025)");
    // a member may not see the tax figures
    r = cli({"tax", "pdf", "--year", "2025", "--out", tmp->path() + "/m.pdf"}, "mitglied", "Mit#Glied12");
    EXPECT_EQ(r.code, 5);
    EXPECT_FALSE(QFile::exists(tmp->path() + "/m.pdf"));
    // an unwritable target is an error, not a success
    r = cli({"tax", "pdf", "--year", "2025", "--out", tmp->path() + "/fehlt/x.pdf"});
    EXPECT_EQ(r.code, 4);
    EXPECT_TRUE(r.err.startsWith("Fehler: ")) << r.err.toStdString();
}

// Event income booked without an invoice counts towards the limit, and a
// fiscal year from July is judged per calendar year (own books: the suite's
// books are only read).
TEST(SteuerCliOwnBooks, BusinessIncomeAndTheLimitPerCalendarYear) {
    QTemporaryDir tmp;
    const QString dir = tmp.path() + "/daten";
    ASSERT_EQ(test::change_start_password(dir, "Neu#Pass12").code, 0);
    const auto cli = [&](const QStringList &args) { return test::run_cli_as(dir, "admin", "Neu#Pass12", args); };
    CliOut r = cli({"settings", "set", "wj_start", "01.07"});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    // With wj_start at 01.07 the year 2025 runs into June 2026 and touches two calendar years. The
    // booking of 1 March lies before its start and still has to count for 2025, as the limit looks
    // at the calendar year.
    r = cli({"booking", "add", "--kind", "einnahme", "--amount", "36000", "--date", "01.03.2025", "--account", "4300",
             "--payment", "Bank", "--text", "Sommerfest", "--belegnr", "2025-0001"});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    r = cli({"tax", "--year", "2025"});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains("  2025: Grenze 55.000,00 € (gilt ab 2025) – Umsatz 36.000,00 € (Rechnungen 0,00 €, "
                               "Einnahmen ohne Rechnung 36.000,00 €)"))
        << r.out.toStdString();
    EXPECT_TRUE(r.out.contains("  2026: Grenze 55.000,00 € (gilt ab 2025) – Umsatz 0,00 €")) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains("Die Kleinunternehmergrenze gilt je Kalenderjahr, nicht je Wirtschaftsjahr. Maßgeblich "
                               "sind die Umsätze der Kalenderjahre 2025 und 2026."))
        << r.out.toStdString();
}
