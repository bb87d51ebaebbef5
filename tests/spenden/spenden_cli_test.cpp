/*
 * Runs the program as a separate process against a shared data directory and judges each run by
 * its exit code, its two output streams, the text of the PDF it writes and the audit trail. The
 * suite setup changes the start password, then adds the donation bookings and a second user
 * directly in the database. Tests reach the program through cli() and look into the database
 * through audit(). Because the directory is shared, audit entries and stored settings carry over
 * from test to test, so counts are compared with a value taken earlier in the same test. The test
 * that switches off the small-business setting stands after the one that expects its default.
 */
#include "cli_runner.h"
#include "encrypted_session.h"
#include "pdf_tools.h"
#include "spenden_fixture.h"
#include "temp_data_dir.h"

#include "db/connection.h"

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace velmora;
using namespace velmora::test;

namespace {

// The streams are kept apart because success text is expected on out, while refusals and warnings
// are expected on err.
struct CliOut {
    int code;
    QString out;
    QString err;
};

// One data directory for all tests of this file (the first login and the
// password change take a while); the tests only add audit entries and files.
class SpendenCliTest : public ::testing::Test {
protected:
    // Static because googletest builds a new fixture object for each test. SetUpTestSuite creates
    // the directory, TearDownTestSuite deletes it, and QTemporaryDir removes its contents from
    // disk when deleted.
    static QTemporaryDir *tmp;
    // A subdirectory of tmp, so the PDFs named by datei() lie beside the program's data and not
    // among it.
    static QString dataDir() { return tmp->path() + "/daten"; }
    static QString db() { return dataDir() + "/velmoraverein.db"; }
    static QString datei(const QString &name) { return tmp->path() + u'/' + name; }

    // The global options go in front of the subcommand in args. The password travels in the
    // environment, not on the command line, and its default is the one set by SetUpTestSuite, so a
    // plain call runs as the administrator.
    static CliOut cli(const QStringList &args, const QString &user = "admin", const QString &pw = "Neu#Pass12") {
        const test::CliResult r =
            test::run_cli(QStringList{"--data-dir", dataDir(), "--user", user} + args, {{"VELMORA_PASSWORD", pw}});
        return {r.code, r.out, r.err};
    }

    /// Count and newest entry of the audit trail ("user|action|table|details").
    static std::pair<int, QString> audit() {
        // The session must exist before the two queries open the database, and it lives until the
        // returned pair has been built. It ends with this call, so it is gone again when the next
        // cli() run starts.
        EncryptedSession session(dataDir());
        return {audit_count(db()), last_audit(db())};
    }

    // The order matters: the passwd run comes first and leaves a data directory with a known
    // administrator password. Only then can a session be opened on it and the bookings and the
    // extra user be written.
    static void SetUpTestSuite() {
        tmp = new QTemporaryDir;
        const test::CliResult first = test::run_cli(
            {"--data-dir", dataDir(), "passwd"},
            {{"VELMORA_PASSWORD", test::kStartPassword}, {"VELMORA_NEW_PASSWORD", "Neu#Pass12"}});
        // ASSERT returns from this function on failure, so neither the bookings nor the second
        // user would exist. The program's error text is attached because later failures would say
        // little about the cause.
        ASSERT_EQ(first.code, 0) << first.err.toStdString();
        EncryptedSession session(dataDir());
        spenden_buch(db());
        Connection c(db());
        // This user is needed for the role checks. The row is written past the program, and
        // entries by 'System' on the table 'schema' that may follow from it are left out by
        // audit_count().
        c.exec("INSERT INTO benutzer (benutzername, passwort_hash, anzeigename, rolle, aktiv, erstellt_am) "
               "VALUES ('obmann', ?, 'Obmann', 'Obmann', 1, '2025-01-01 00:00:00')",
               {quick_hash("Ob#Mann1234")});
        c.commit();
    }
    static void TearDownTestSuite() { delete tmp; }
};
QTemporaryDir *SpendenCliTest::tmp = nullptr;

// Joining with spaces lets a test search for a label together with its value even when pdf_lines()
// returns them as separate lines.
QString flach(const QString &pdf) { return pdf_lines(pdf).join(u' '); }

} // namespace

// Follows the stored association data from the settings command into a confirmation. The address
// is given with outer spaces and must come back without them.
TEST_F(SpendenCliTest, SettingsAndFilledConfirmation) {
    CliOut r = cli({"donation", "settings", "--address", " Hauptplatz 1, 2700 Wr. Neustadt ", "--so-nummer", "SO 4711"});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, "Vereinsdaten gespeichert.\n");
    EXPECT_EQ(audit().second, "admin|UPDATE|config|Spendenbestätigung-Daten aktualisiert");
    // Without options the same subcommand prints the stored values instead of saving.
    EXPECT_EQ(cli({"donation", "settings"}).out,
              "Vereinsadresse: Hauptplatz 1, 2700 Wr. Neustadt\nSO-Nummer (BMF): SO 4711\n");

    // Taken after the settings were saved, so the difference below covers the confirm run alone.
    // Its login and logout do not disturb the count because audit_count() filters them out.
    const int vorher = audit().first;
    const QString pdf = datei("einzel.pdf");
    // The amount is typed with a decimal comma and a euro sign and comes out grouped: "1000,50 €"
    // becomes "1.000,50 €", and the cents appear in digits within the amount in words.
    r = cli({"donation", "confirm", "--donor", "Anna Maria Muster", "--amount", "1000,50 €", "--kind", "sach",
             "--date", "05.03.2026", "--birthdate", "01.02.1980", "--purpose", "Vereinshaus", "--pdf", pdf});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, "Spendenbestätigung exportiert: " + pdf + "\n");
    const QString t = flach(pdf);
    for (const char *s : {"Hauptplatz 1, 2700 Wr. Neustadt", "Registrierungsnummer (BMF): SO 4711",
                          "Spender/in (Vor- und Nachname): Anna Maria Muster", "Art der Zuwendung: Sachspende",
                          "Betrag in Euro: 1.000,50 €", "Betrag in Worten: eintausend Euro und 50 Cent",
                          "Spendenzweck: Vereinshaus", "(SO-Nr. SO 4711)."})
        EXPECT_TRUE(t.contains(QString::fromUtf8(s))) << s;
    EXPECT_TRUE(qpdf_ok(pdf));
    const auto [anzahl, letzter] = audit();
    EXPECT_EQ(anzahl, vorher + 1);
    EXPECT_EQ(letzter, "admin|EXPORT||Spendenbestätigung: Anna Maria Muster, 1.000,50 €");
}

// Refused input: exit code 1, the message on standard error, no file, no entry.
TEST_F(SpendenCliTest, RefusalsWriteNothing) {
    // A single count taken here has to hold to the end of the test, across the refused values, the
    // usage errors and the runs of the second user.
    const int vorher = audit().first;
    const QString pdf = datei("abgelehnt.pdf");
    const struct {
        QStringList args;
        const char *meldung;
    } cases[] = {
        {{"donation", "confirm", "--donor", "  ", "--amount", "100"}, "Spendername ist ein Pflichtfeld."},
        {{"donation", "confirm", "--donor", "Anna", "--amount", "0"}, "Gültigen Betrag > 0 eingeben."},
        {{"donation", "confirm", "--donor", "Anna", "--amount", "-5"}, "Gültigen Betrag > 0 eingeben."},
        {{"donation", "confirm", "--donor", "Anna", "--amount", "abc"}, "Gültigen Betrag > 0 eingeben."},
        {{"donation", "confirm", "--donor", "Anna", "--amount", "1.000,00"}, "Gültigen Betrag > 0 eingeben."},
        {{"donation", "collective", "--donor", "", "--year", "2025"}, "Spendername eingeben."},
        {{"donation", "collective", "--donor", "Max", "--year", "25"}, "Ungültiges Jahr: 25 (vierstellig, z.B. 2025)"},
        {{"donation", "collective", "--donor", "Niemand", "--year", "2025"},
         "Keine Buchungen auf Konto 4100/4110 mit 'Niemand' im Jahr 2025 gefunden.\n\n"
         "Tipp: Tragen Sie den Spendernamen in die Beschreibung der Buchung ein,\n"
         "damit die Sammelbestätigung die Spenden automatisch findet."},
        {{"donation", "sponsor", "--company", "", "--net", "500"}, "Firmenname ist ein Pflichtfeld."},
        {{"donation", "sponsor", "--company", "X", "--net", "1.000,00"}, "Gültigen Netto-Betrag > 0 eingeben."},
        {{"donation", "sponsor", "--company", "X", "--net", "500", "--vat", "19"},
         "Ungültiger USt-Satz: 19 (0, 10, 13 oder 20)"},
    };
    // The cases share one PDF path, so a file written by any of them would also show up in the
    // checks that follow it. "1.000,00" is refused although output is printed that way: grouping
    // dots are not accepted as input.
    for (const auto &k : cases) {
        SCOPED_TRACE(k.args.join(' ').toStdString());
        // --pdf is added to each case, so that the refusal comes from the value under test and not
        // from the missing option.
        const CliOut r = cli(k.args + QStringList{"--pdf", pdf});
        EXPECT_EQ(r.code, 1);
        EXPECT_EQ(r.err.trimmed(), QString::fromUtf8(k.meldung));
        EXPECT_FALSE(QFile::exists(pdf));
    }
    // Exit code 2 stands for a wrong command line, here a missing option or an unknown --kind, as
    // opposed to 1 for a value that was understood but refused. A role without access gives 5.
    EXPECT_EQ(cli({"donation", "confirm", "--donor", "Anna", "--amount", "5"}).code, 2); // no --pdf
    EXPECT_EQ(cli({"donation", "confirm", "--donor", "Anna", "--amount", "5", "--kind", "gold", "--pdf", pdf}).code, 2);
    // a role without the donation page
    EXPECT_EQ(cli({"donation", "blank", "--pdf", pdf}, "obmann", "Ob#Mann1234").code, 5);
    EXPECT_EQ(cli({"donation", "settings", "--so-nummer", "SO 1"}, "obmann", "Ob#Mann1234").code, 5);
    EXPECT_FALSE(QFile::exists(pdf));
    EXPECT_EQ(audit().first, vorher);
}

// Covers the three remaining kinds of document. The expected counts build on vorher: one entry for
// the collective confirmation, none for the blank forms, one for the sponsorship.
TEST_F(SpendenCliTest, CollectiveBlankAndSponsorship) {
    int vorher = audit().first;
    const QString sammel = datei("sammel.pdf");
    CliOut r = cli({"donation", "collective", "--donor", "Max Mustermann", "--year", "2025", "--pdf", sammel});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, "Sammelbestätigung exportiert: " + sammel + "\n6 Spenden gefunden.\n");
    // The sum of the six bookings: 3,00 + 50,00 + 20,50 + 0,10 + 0,20 + 7,00 = 80,80.
    EXPECT_TRUE(flach(sammel).contains("GESAMTSUMME 80,80 €"));
    EXPECT_EQ(audit(), std::make_pair(vorher + 1, QString("admin|EXPORT||Sammelbestätigung: Max Mustermann, 2025, 6 Spenden")));

    // blank forms leave no entry
    const QString blanko = datei("blanko.pdf"), werbeBlanko = datei("werbe_blanko.pdf");
    EXPECT_EQ(cli({"donation", "blank", "--pdf", blanko}).code, 0);
    EXPECT_EQ(cli({"donation", "sponsor", "--blank", "--pdf", werbeBlanko}).code, 0);
    EXPECT_TRUE(qpdf_ok(blanko));
    // An empty field of a blank form is printed as a line of 50 underscores to write on.
    EXPECT_TRUE(flach(werbeBlanko).contains("Ansprechpartner: " + QString(50, u'_')));
    EXPECT_EQ(audit().first, vorher + 1);

    const QString werbe = datei("werbe.pdf");
    // A rate of 20 is requested, yet the stored small-business setting takes precedence: the VAT
    // is 0,00 and the gross amount stays at the net 500,00.
    r = cli({"donation", "sponsor", "--company", "Muster GmbH", "--net", "500", "--vat", "20", "--service",
             "Trikotwerbung", "--from", "01.03.2025", "--pdf", werbe});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, "Werbebestätigung exportiert: " + werbe + "\n");
    const QString t = flach(werbe);
    EXPECT_TRUE(t.contains("Art der Werbung: Trikotwerbung"));
    // the stored default: a small business
    EXPECT_TRUE(t.contains("Umsatzsteuer (USt-frei (Kleinunternehmer gem. § 6 Abs. 1 Z 27 UStG)): € 0,00"));
    EXPECT_TRUE(t.contains("Bruttobetrag: 500,00 €"));
    EXPECT_EQ(audit(), std::make_pair(vorher + 2, QString("admin|EXPORT||Werbebestätigung: Muster GmbH, 500,00 € netto")));
}

// Amounts of a million and more are written in words, not in digits.
TEST_F(SpendenCliTest, AMillionIsWrittenInWords) {
    const QString pdf = datei("million.pdf");
    const CliOut r = cli({"donation", "confirm", "--donor", "Stiftung Muster", "--amount", "1200000", "--date", "05.03.2026",
                          "--pdf", pdf});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    const QString t = flach(pdf);
    EXPECT_TRUE(t.contains("Betrag in Worten: eine Million zweihunderttausend Euro")) << t.toStdString();
    // The amount in figures carries grouping dots, so the bare digit string could only appear if
    // the words had been replaced by digits.
    EXPECT_FALSE(t.contains("1200000")) << t.toStdString();
}

// A sponsorship confirmation with VAT names the association's UID; without
// a UID it is still written, with the warning.
TEST_F(SpendenCliTest, SponsorshipWithVatNamesTheUidOrWarns) {
    // The setting stays in the shared directory after this test. A test that relies on the
    // small-business default has to run before it.
    ASSERT_EQ(cli({"settings", "set", "kleinunternehmer", "0"}).code, 0);
    const QString ohne = datei("werbung_ohne_uid.pdf");
    CliOut r = cli({"donation", "sponsor", "--company", "Muster GmbH", "--net", "500", "--vat", "20", "--pdf", ohne});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    // The missing UID is a warning and no refusal: the text goes to standard error while the exit
    // code is 0 and the PDF exists.
    EXPECT_TRUE(r.err.contains("UID-Nummer des Vereins fehlt!")) << r.err.toStdString();
    EXPECT_FALSE(flach(ohne).contains("UID-Nummer des Vereins"));
    ASSERT_EQ(cli({"settings", "set", "uid_nummer", "ATU99999999"}).code, 0);
    const QString mit = datei("werbung_mit_uid.pdf");
    r = cli({"donation", "sponsor", "--company", "Muster GmbH", "--net", "500", "--vat", "20", "--pdf", mit});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_FALSE(r.err.contains("UID-Nummer des Vereins fehlt!")) << r.err.toStdString();
    EXPECT_TRUE(flach(mit).contains("UID-Nummer des Vereins: ATU99999999")) << flach(mit).toStdString();
}
