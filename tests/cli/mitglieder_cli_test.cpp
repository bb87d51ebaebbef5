/*
 * Takes members, invoices, donation confirmations and SEPA mandates through their commands, from
 * malformed calls to the printed PDF. All tests work on one data directory prepared once for the
 * suite, so member and invoice numbers run on from test to test and some expected values depend on
 * the order in which the tests stand. A number printed by one call is usually the argument of the
 * next. Bookings are checked in the database, documents through the text that pdftotext reads from
 * them.
 */
#include "cli_runner.h"
#include "db/connection.h"
#include "encrypted_session.h"
#include "temp_data_dir.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace velmora;

namespace {

using test::CliResult;

/// One data directory for the suite: the administrator has replaced the
/// initial password; a plain member account exists.
class MitgliederCli : public ::testing::Test {
protected:
    // Shared by all tests of the suite and read by the static run(), so it has to be set before
    // the first call and is deleted only after the last test.
    static QTemporaryDir *tmp;
    static void SetUpTestSuite() {
        tmp = new QTemporaryDir;
        // Has to come before init: the programs inherit the variable, and all runs must use the
        // same key directory.
        qputenv("VELMORA_KEY_DIR", (tmp->path() + "/keys").toUtf8());
        run({"init"});
        run({"passwd"}, "Start#Pass1", {{"VELMORA_NEW_PASSWORD", "Neu#Pass123"}});
        // The order matters for the end of the function: the connection, declared second, is
        // closed before the session ends.
        test::EncryptedSession session(tmp->path() + "/daten");
        Connection c(tmp->path() + "/daten/velmoraverein.db");
        // Written directly into the table, with the hash of the password that als_mia() uses. The
        // role Mitglied is what the refusals with exit code 5 below depend on.
        c.exec("INSERT INTO benutzer (benutzername, passwort_hash, anzeigename, rolle) VALUES ('mia', ?, 'Mia', 'Mitglied')",
               {test::quick_hash("Mitglied#1")});
        // OR REPLACE, because init may already have created a row for this key.
        c.exec("INSERT OR REPLACE INTO config (key, value) VALUES ('vereins_iban', 'AT61 1904 3002 3457 3201')");
        // Without the commit the programs started by the tests would see neither the account nor
        // the setting.
        c.commit();
    }
    static void TearDownTestSuite() { delete tmp; }

    static CliResult run(const QStringList &args, const QString &password = "Neu#Pass123",
                         const QMap<QString, QString> &env = {}, const QString &user = "admin") {
        return test::run_cli_as(tmp->path() + "/daten", user, password, args, env);
    }
    static CliResult als_mia(const QStringList &args) { return run(args, "Mitglied#1", {}, "mia"); }
};
QTemporaryDir *MitgliederCli::tmp = nullptr;

} // namespace

// More than the five failures that lock an account: none of these reaches
// the login, so the account stays open.
TEST_F(MitgliederCli, MalformedCommandsAreRefusedBeforeTheLogin) {
    // Code 2 marks a call that does not fit the command, such as a missing option or a value
    // outside a fixed list. Code 1 is expected for the last two, where a year or a tax rate was
    // given but cannot be used.
    const struct {
        QStringList args;
        int code;
        const char *err;
    } faelle[] = {
        {{"member", "add", "--nachname", "X"}, 2, "Option --vorname fehlt.\n"},
        {{"member", "edit"}, 2, "Aufruf: member edit MNR [Optionen wie bei member add]\n"},
        {{"member", "list", "--status", "weg"}, 2, "--status muss aktiv, alle, inaktiv oder ausgetreten sein.\n"},
        {{"invoice", "add", "--position", "A;1;Stk;5"}, 2, "Option --customer fehlt.\n"},
        {{"invoice", "add", "--customer", "K", "--vat", "19"}, 2, "--vat muss 0, 10, 13 oder 20 sein.\n"},
        {{"invoice", "pay", "RE-2026-0001", "--payment", "bar"}, 2, "--payment muss bank oder kassa sein.\n"},
        {{"invoice", "pdf", "RE-2026-0001"}, 2, "Option --out fehlt.\n"},
        {{"invoice", "serial", "--text", "Beitrag"}, 2, "Bitte genau eine der Optionen --members und --all-active angeben.\n"},
        {{"invoice", "list", "alle"}, 2, "Aufruf: invoice list\n"},
        {{"invoice", "storno"}, 2, "Aufruf: invoice storno RENR [--yes]\n"},
        {{"donation", "confirm", "--donor", "X", "--amount", "5"}, 2, "Option --pdf fehlt.\n"},
        {{"donation", "blank", "jetzt", "--pdf", "x.pdf"}, 2, "donation blank: unerwartetes Argument jetzt\n"},
        {{"donation", "sponsor", "F", "--pdf", "x.pdf"}, 2, "donation sponsor: unerwartetes Argument F\n"},
        {{"donation", "confirm", "--pdf", "x.pdf", "--kind", "gold"}, 2, "Ungültige Art: gold (geld oder sach)\n"},
        {{"donation", "collective", "--donor", "X", "--year", "25", "--pdf", "x.pdf"}, 1,
         "Ungültiges Jahr: 25 (vierstellig, z.B. 2025)\n"},
        {{"donation", "sponsor", "--company", "F", "--net", "5", "--vat", "viel", "--pdf", "x.pdf"}, 1,
         "Ungültiger USt-Satz: viel (0, 10, 13 oder 20)\n"},
    };
    for (const auto &f : faelle) {
        // The password is wrong on purpose: a call that got as far as the login would end with 3
        // and count as a failure. Sixteen such calls would lock mia well before the end of the
        // loop.
        const CliResult r = run(f.args, "falsch", {}, "mia");
        EXPECT_EQ(r.code, f.code) << f.args.join(' ').toStdString();
        EXPECT_EQ(r.err, QString::fromUtf8(f.err)) << f.args.join(' ').toStdString();
    }
    // The right password still works, which proves that none of the calls above was counted.
    const CliResult r = als_mia({"member", "list"});
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
}

TEST_F(MitgliederCli, MembersAddEditListAndExit) {
    // The birth date without leading zeros has to be accepted as well.
    CliResult r = run({"member", "add", "--vorname", "Anna", "--nachname", "Berger", "--titel", "Dr.", "--beitrag", "40",
                       "--geburtsdatum", "5.3.1980", "--funktion", "Obfrau"});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, "M-0001\n");
    // The refused call must not use up a number: the next successful one gets M-0002.
    r = als_mia({"member", "add", "--vorname", "Bernd", "--nachname", "Auer", "--beitrag", "abc"});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "Mitgliedsbeitrag ungültig: bitte einen Betrag wie 12,50 eingeben.\n");
    // A plain member account may add members too. One decimal place is enough: 30,5 is listed
    // below as 30,50 €.
    r = als_mia({"member", "add", "--vorname", "Bernd", "--nachname", "Auer", "--beitrag", "30,5"});
    EXPECT_EQ(r.out, "M-0002\n") << r.err.toStdString();
    // A missing option is a malformed call and gives 2, while the unusable amount above gave 1.
    r = run({"member", "add", "--vorname", "Bernd"});
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.err, "Option --nachname fehlt.\n");
    // Only the two named fields change; the list below still shows the name and the contribution
    // from before.
    r = run({"member", "edit", "M-0002", "--status", "inaktiv", "--email", "bernd@example.at"});
    EXPECT_EQ(r.out, "Mitglied M-0002 gespeichert.\n") << r.err.toStdString();
    r = run({"member", "list", "--status", "alle"});
    // Sorted by surname, so Auer stands before Berger despite the higher number. Empty fields show
    // a dash. The whole output is compared, so no other member may exist yet, and this test has to
    // stand before those that add more.
    EXPECT_EQ(r.out, "Nr.\tName\tE-Mail\tTelefon\tFunktion\tBeitrag\tStatus\n"
                     "M-0002\tBernd Auer\tbernd@example.at\t–\t–\t30,50 €\t⏸ Inaktiv\n"
                     "M-0001\tDr. Anna Berger\t–\t–\tObfrau\t40,00 €\t✅ Aktiv\n");
    r = run({"member", "exit", "M-0002", "--yes"});
    EXPECT_EQ(r.out, "Mitglied M-0002 als ausgetreten markiert.\n") << r.err.toStdString();
    r = run({"member", "list", "--status", "ausgetreten"});
    // The member who left stays on record with all details; only the status differs.
    EXPECT_TRUE(r.out.endsWith("M-0002\tBernd Auer\tbernd@example.at\t–\t–\t30,50 €\t🚪 Austritt\n")) << r.out.toStdString();
    r = run({"member", "list", "--status", "weg"});
    EXPECT_EQ(r.code, 2);
    r = run({"member", "exit", "M-0099", "--yes"});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "Mitglied 'M-0099' nicht gefunden.\n");
}

TEST_F(MitgliederCli, InvoicesAddPayCancelPdfAndSerial) {
    // Clara joins as a further active member. The serial invoice at the end of this test goes to
    // every active member, so her entry is one among others.
    run({"member", "add", "--vorname", "Clara", "--nachname", "Cerny", "--beitrag", "25", "--adresse", "Weg 1", "--plz", "9020",
         "--ort", "Klagenfurt"});
    // The positions give 2 × 150 + 1 × 30,50 = 330,50; with 20 % tax (66,10) the gross amount is
    // 396,60 €. No term is given, and the list shows 16.03.2026 as due date, 14 days after the
    // invoice date.
    CliResult r = run({"invoice", "add", "--customer", "Gasthof Post", "--date", "02.03.2026", "--vat", "20", "--position",
                       "Auftritt;2;Std;150", "--position", "Fahrt;1;Pausch;30,5"});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    const QString nr = r.out.trimmed();
    // Only the year is left open in the pattern. It is cut out of the number afterwards,
    // characters 3 to 6, so that later checks fit whatever year the program used.
    ASSERT_TRUE(QRegularExpression("^RE-[0-9]{4}-0001$").match(nr).hasMatch()) << nr.toStdString();
    const QString jahr = nr.mid(3, 4);
    // The message counts positions from 1. Neither this call nor the next creates an invoice, as
    // the list with its single row shows.
    r = run({"invoice", "add", "--customer", "X", "--position", "A;zwei;Stk;1"});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "Position 1: Ungültige Menge oder Preis.\n");
    r = run({"invoice", "add", "--customer", "X", "--term", "14 Tage", "--position", "A;1;Stk;1"});
    EXPECT_EQ(r.err, "Zahlungsziel ungültig: bitte eine ganze Zahl von Tagen eingeben (z.B. 14).\n");
    r = run({"invoice", "list"});
    EXPECT_EQ(r.out, QString("Re.-Nr.\tDatum\tKunde\tBrutto\tStatus\tFällig am\n"
                             "%1\t02.03.2026\tGasthof Post\t396,60 €\t📬 Offen\t16.03.2026\n").arg(nr));
    r = run({"invoice", "pay", nr, "--payment", "kassa"});
    // The booking takes over the number of the invoice, so the output equals nr.
    EXPECT_EQ(r.out, QString("RE-%1-0001\n").arg(jahr)) << r.err.toStdString();
    // A second payment is refused even with another kind of payment, so the income cannot be
    // booked twice.
    r = run({"invoice", "pay", nr, "--payment", "bank"});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "Rechnung ist bereits 'bezahlt'.\n");
    // Without --payment the call itself is incomplete, hence 2, although the invoice is already
    // paid.
    r = run({"invoice", "pay", nr});
    EXPECT_EQ(r.code, 2);
    const QString pdf = tmp->path() + "/" + nr + ".pdf";
    r = run({"invoice", "pdf", nr, "--out", pdf});
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, QString("Rechnung gespeichert:\n%1\n").arg(pdf));
    QProcess t;
    // The dash makes pdftotext write the text to standard output, where it can be searched.
    t.start("pdftotext", {pdf, "-"});
    t.waitForFinished(60000);
    EXPECT_TRUE(QString::fromUtf8(t.readAllStandardOutput()).contains("RECHNUNG Nr. " + nr));
    // A paid invoice can be cancelled too, but only once: the second attempt fails.
    r = run({"invoice", "storno", nr, "--yes"});
    EXPECT_EQ(r.out, QString("Rechnung %1 wurde storniert.\n").arg(nr));
    r = run({"invoice", "storno", nr, "--yes"});
    EXPECT_EQ(r.code, 1);
    // Each active member gets 2 × 25,00 = 50,00 plus 20 % tax, 60,00 € in all.
    r = run({"invoice", "serial", "--all-active", "--text", "Kursgebühr", "--fixed", "25,00", "--quantity", "2", "--vat", "20",
             "--date", "01.03.2026", "--yes"});
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.startsWith("✅ ")) << r.out.toStdString();
    // The number may be 2 or 3 because Anna Berger from the earlier test is active as well and
    // gets an invoice in the same run. It cannot be higher, since the refused invoices used up no
    // number.
    EXPECT_TRUE(QRegularExpression(QString("\\n  • RE-%1-000[23]: Clara Cerny – 60,00 €").arg(jahr)).match(r.out).hasMatch())
        << r.out.toStdString();
    // A number that belongs to no member is reported by name.
    r = run({"invoice", "serial", "--members", "M-4711", "--text", "X", "--yes"});
    EXPECT_EQ(r.err, "Mitglied 'M-4711' nicht gefunden.\n");
    // The role that may list members may not see invoices.
    r = als_mia({"invoice", "list"});
    EXPECT_EQ(r.code, 5);
}

// The payment is booked on the day the money came, under the invoice's own
// number, on the account the invoice names.
TEST_F(MitgliederCli, InvoicePaidOnTheDayTheMoneyCame) {
    CliResult r = run({"member", "add", "--vorname", "Dora", "--nachname", "Dorn", "--beitrag", "30"});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    const QString mnr = r.out.trimmed();
    // No account is named here, so the payment is expected on 4000, while the next invoice asks
    // for 4100. The database check at the end tells the two apart.
    r = run({"invoice", "add", "--customer", "Dora Dorn", "--member", mnr, "--date", "02.03.2026", "--position",
             "Mitgliedsbeitrag 2026;1;Jahr;30"});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    const QString beitrag = r.out.trimmed();
    r = run({"invoice", "add", "--customer", "Gasthof Post", "--date", "02.03.2026", "--account", "4100", "--position",
             "Saalmiete;1;Stk;80"});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    const QString miete = r.out.trimmed();
    // The account is checked when the invoice is created, not first when it is paid.
    r = run({"invoice", "add", "--customer", "X", "--account", "9999", "--position", "A;1;Stk;1"});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "Einnahmenkonto '9999' nicht gefunden oder nicht aktiv.\n");

    // The program's current day must lie before 16.06.2026 for this to be the future, and not
    // before 30.03.2026, since the payment on that day is accepted further down.
    r = run({"invoice", "pay", beitrag, "--payment", "bank", "--date", "16.06.2026"});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "Das Zahlungsdatum 16.06.2026 liegt in der Zukunft. Bitte den Tag angeben, an dem das Geld "
                     "eingegangen ist.\n");
    // The form is right but February has no 31st day, so the date has to be refused, not moved
    // into March.
    r = run({"invoice", "pay", beitrag, "--payment", "bank", "--date", "31.02.2026"});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "Ungültiges Zahlungsdatum (TT.MM.JJJJ): 31.02.2026\n");
    // before the invoice date: asked, and without an answer nothing is booked
    r = run({"invoice", "pay", beitrag, "--payment", "bank", "--date", "27.02.2026"});
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.err.startsWith("Das Zahlungsdatum 27.02.2026 liegt vor dem Rechnungsdatum 02.03.2026 der Rechnung " +
                                 beitrag))
        << r.err.toStdString();
    EXPECT_TRUE(r.err.endsWith("Nicht verbucht.\n")) << r.err.toStdString();
    r = run({"invoice", "pay", beitrag, "--payment", "bank", "--date", "27.02.2026", "--yes"});
    EXPECT_EQ(r.out, beitrag + "\n") << r.err.toStdString();
    r = run({"invoice", "pay", miete, "--payment", "kassa", "--date", "30.03.2026"});
    EXPECT_EQ(r.out, miete + "\n") << r.err.toStdString();

    // Opened only after the last program run of this test, and declared before the connection so
    // that it outlasts it.
    test::EncryptedSession session(tmp->path() + "/daten");
    Connection c(tmp->path() + "/daten/velmoraverein.db");
    QStringList rows;
    // The joins turn the stored keys into account number and name of the payment kind. Sorting by
    // id gives the order of booking, first the contribution and then the rent.
    Query q = c.query("SELECT b.belegnr, b.datum, k.kontonr, z.bezeichnung FROM buchungen b JOIN konten k ON k.id = b.konto_id "
                      "JOIN zahlungsarten z ON z.id = b.zahlungsart_id WHERE b.belegnr IN (?, ?) ORDER BY b.id",
                      {beitrag, miete});
    while (q.next())
        rows << QStringList{q.text(0), q.text(1), q.text(2), q.text(3)}.join('|');
    // Dates are stored in ISO form. The booking day is the day of payment, 27.02., even though it
    // lies before the invoice date of 02.03.
    EXPECT_EQ(rows, QStringList({beitrag + "|2026-02-27|4000|Bank", miete + "|2026-03-30|4100|Kassa"}));
}

// The association's address, entered the other way round (the whole
// address in the street field and postcode and town again), is printed once
// and whole on the invoice, the PRAE report and the donation confirmation;
// without an SO number the confirmation states no listing.
TEST_F(MitgliederCli, EveryDocumentPrintsTheOneAddress) {
    // Postcode and town are now stored twice, once inside the street field and once in their own
    // fields, so simply joining the fields would print them twice.
    for (const QStringList &set : {QStringList{"vereinsadresse", "Hauptplatz 1, 9220 Velden"},
                                   QStringList{"vereins_plz", "9220"}, QStringList{"vereins_ort", "Velden"}}) {
        const CliResult s = run(QStringList{"settings", "set"} + set);
        ASSERT_EQ(s.code, 0) << s.err.toStdString();
    }
    // simplified() turns line breaks and runs of blanks into single spaces, so an address is found
    // even if the page breaks it over two lines.
    const auto text = [](const QString &pdf) {
        QProcess t;
        t.start("pdftotext", {pdf, "-"});
        t.waitForFinished(60000);
        return QString::fromUtf8(t.readAllStandardOutput()).simplified();
    };
    CliResult r = run({"invoice", "add", "--customer", "Gasthof Post", "--position", "Saalmiete;1;Stk;80"});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    const QString rechnung = tmp->path() + "/adresse_rechnung.pdf";
    ASSERT_EQ(run({"invoice", "pdf", r.out.trimmed(), "--out", rechnung}).code, 0);
    const QString rt = text(rechnung);
    EXPECT_TRUE(rt.contains("Hauptplatz 1, 9220 Velden")) << rt.toStdString();
    // The two refused texts are the ways the repetition could look: joined with a comma, or on a
    // line of its own, which simplified() turns into a space.
    EXPECT_FALSE(rt.contains("Velden, 9220 Velden")) << rt.toStdString();
    EXPECT_FALSE(rt.contains("Hauptplatz 1, 9220 Velden 9220 Velden")) << rt.toStdString();

    const QString meldung = tmp->path() + "/adresse_prae.pdf";
    r = run({"prae", "report", "--year", "2026", "--pdf", meldung});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_TRUE(text(meldung).contains("Hauptplatz 1, 9220 Velden")) << text(meldung).toStdString();

    const QString spende = tmp->path() + "/adresse_spende.pdf";
    r = run({"donation", "confirm", "--donor", "Eva Koch", "--amount", "50", "--date", "01.06.2026", "--pdf", spende});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    const QString st = text(spende);
    EXPECT_TRUE(st.contains("Hauptplatz 1, 9220 Velden")) << st.toStdString();
    // The word belongs to the statement about a listing, which needs an SO number; none has been
    // set in this suite.
    EXPECT_FALSE(st.contains("Spendenbegünstigungsbescheid")) << st.toStdString();
}

// SEPA mandates on the command line: added with the proposed reference,
// listed with their status, revoked; bad input and other roles refused.
TEST_F(MitgliederCli, MandatesAddListRevoke) {
    CliResult r = run({"member", "add", "--vorname", "Zoe", "--nachname", "Zach", "--beitrag", "50"});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    const QString nr = r.out.trimmed();
    // The IBAN may be typed in groups of four; the list further down shows it without the spaces.
    r = run({"mandate", "add", "--member", nr, "--signed", "10.01.2026", "--iban", "AT48 3200 0000 1234 5864", "--bic",
             "RLNWATWW"});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    // The proposed reference is the member number with a running number, starting at 1.
    EXPECT_EQ(r.out, QString("✅ SEPA-Mandat %1-1 angelegt\n").arg(nr));
    // Only the last digit differs from the valid IBAN, so the length is right and the check digits
    // have to reveal the mistake.
    r = run({"mandate", "add", "--member", nr, "--signed", "10.01.2026", "--iban", "AT483200000012345865"});
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.err.startsWith("IBAN „AT483200000012345865“ ist ungültig")) << r.err.toStdString();
    r = run({"mandate", "add", "--member", nr, "--iban", "AT483200000012345864"});
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.err, "Option --signed fehlt.\n");
    // An unknown sequence is a malformed call like the missing option above, while the wrong IBAN,
    // a bad value, gave 1.
    r = run({"mandate", "add", "--member", nr, "--signed", "10.01.2026", "--iban", "AT483200000012345864", "--sequence",
             "oft"});
    EXPECT_EQ(r.code, 2);
    // Revoking goes by the reference and keeps the mandate: it stays in the list with the day of
    // revocation.
    r = run({"mandate", "revoke", nr + "-1", "--date", "01.03.2026"});
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    r = run({"mandate", "list", "--member", nr});
    // The list counts one mandate, so the three refused calls stored nothing. No account holder or
    // sequence was given: the member's name and Erstlastschrift are filled in.
    EXPECT_EQ(r.out, QString("Referenz\tMitglied\tKontoinhaber\tIBAN\tUnterschrieben\tFolge\tStatus\n"
                             "%1-1\t%1\tZoe Zach\tAT483200000012345864\t10.01.2026\tErstlastschrift\twiderrufen am "
                             "01.03.2026\n1 Mandat(e)\n")
                         .arg(nr));
    r = als_mia({"mandate", "list"});
    EXPECT_EQ(r.code, 5);
}
