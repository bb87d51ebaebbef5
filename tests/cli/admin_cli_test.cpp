/*
 * Drives the command-line program's administration commands and checks three things per call: exit
 * code, exact output and the audit_log rows left behind. One fixture sets up a data directory for
 * the whole suite, so entries made by one test stay visible to the next, and tests that change
 * shared settings or passwords put them back. Commands go through run(), refusals through
 * expect_refusals(), and database checks through rows(), which reads the tables directly. In the
 * exit codes expected here, 0 is success, 1 a request refused for its content, 2 wrong usage, 3 a
 * login that may not go on, and 5 a role without permission.
 */
#include "cli_runner.h"
#include "db/audit.h"
#include "db/connection.h"
#include "encrypted_session.h"
#include "temp_data_dir.h"

#include <QTemporaryDir>

#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace velmora;

// Google Test finds PrintTo by argument-dependent lookup, so it has to stand in the namespace of
// QString itself, which the Qt macros open when Qt is built with one. With it, a failed comparison
// shows both strings as quoted text.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString &s, std::ostream *os) { *os << '"' << s.toStdString() << '"'; }
QT_END_NAMESPACE
using test::CliResult;

namespace {

/// One data directory for the administration commands: the administrator
/// has replaced the initial password; a member, a chair and a treasurer
/// exist. Each test works on names, numbers and years of its own.
class AdminCli : public ::testing::Test {
protected:
    // Static because Google Test builds a new fixture object for each test, while the directory
    // has to last from SetUpTestSuite to TearDownTestSuite. data() dereferences it, so it may be
    // called between these two only.
    static QTemporaryDir *tmp;
    static QString data() { return tmp->path() + "/daten"; }
    static void SetUpTestSuite() {
        tmp = new QTemporaryDir;
        // Set before the first command and the first EncryptedSession, so that both work with the
        // keys inside the temporary directory.
        qputenv("VELMORA_KEY_DIR", (tmp->path() + "/keys").toUtf8());
        // Replaces the initial password first. An account whose password still has to be changed
        // gets exit code 3 for other commands, as the user test below shows for karl, and run()
        // logs the administrator in with the new password.
        const CliResult r = test::run_cli({"--data-dir", data(), "passwd"},
                                          {{"VELMORA_PASSWORD", test::kStartPassword}, {"VELMORA_NEW_PASSWORD", "Neu#Pass123"}});
        ASSERT_EQ(r.code, 0) << r.err.toStdString();
        test::EncryptedSession session(data());
        Connection c;
        // One hash, bound once as ?1, serves all four users, which is why run() needs a single
        // default password for them. The order of the rows matters: the user list test expects the
        // IDs 2 to 5 for mia, otto, kurt and rita, after admin with 1.
        c.exec("INSERT INTO benutzer (benutzername, passwort_hash, anzeigename, rolle) VALUES "
               "('mia', ?1, 'Mia', 'Mitglied'), ('otto', ?1, 'Otto', 'Obmann'), ('kurt', ?1, 'Kurt', 'Kassier'), "
               "('rita', ?1, 'Rita', 'Rechnungspruefer')",
               {test::quick_hash("Geheim#123")});
        // recorded as the user page records new users: the seal of the
        // master data takes them in
        audit_log(c, "admin", "INSERT", "benutzer", QVariant(), "Testbenutzer angelegt");
        // The commands under test read these rows through connections of their own, so the insert
        // and its audit entry must be committed before this one goes out of scope.
        c.commit();
    }
    // Deleting the QTemporaryDir also removes the directory with its data and keys, as
    // auto-removal is on by default.
    static void TearDownTestSuite() { delete tmp; }

    // Runs one command as the given user and puts the data directory and user options before the
    // command's own arguments. The input is what a confirmation prompt reads, such as "j\n" or
    // "n\n".
    static CliResult run(const QStringList &args, const QString &user = "admin", const QMap<QString, QString> &env = {},
                         const QByteArray &input = {}) {
        QMap<QString, QString> e = env;
        // The default password is filled in only if the test passes none, so a test can log in
        // with a wrong or changed one. Users created during a test, such as karl, need theirs in
        // env: the default fits just admin and the four users from the set-up.
        if (!e.contains("VELMORA_PASSWORD"))
            e.insert("VELMORA_PASSWORD", user == "admin" ? "Neu#Pass123" : "Geheim#123");
        return test::run_cli(QStringList{"--data-dir", data(), "--user", user} + args, e, input);
    }
    // Returns each result row as one string with its columns joined by '|', so ("INSERT",
    // "projekte") becomes "INSERT|projekte". Queries wrap nullable columns in COALESCE to get a
    // defined empty text. The connection is declared after the session and so closes before it.
    static QStringList rows(const QString &sql) {
        test::EncryptedSession session(data());
        Connection c;
        Query q = c.query(sql);
        QStringList out;
        while (q.next()) {
            QStringList cols;
            for (int i = 0; i < q.columnCount(); ++i)
                cols << q.text(i);
            out << cols.join('|');
        }
        return out;
    }
    // Skipping empty parts drops the piece after the final newline, so last() is the summary line,
    // such as "3 Zahlungsarten", and not an empty string. Blank lines within the output disappear
    // as well.
    static QStringList lines(const CliResult &r) { return r.out.split('\n', Qt::SkipEmptyParts); }

    // One command that has to fail. The user stands last and has a default, so a case gives it
    // only when the refusal depends on the role; such a case must fill err too, if only with "".
    struct Refusal {
        const char *name;
        QStringList args;
        int code;
        QString err; // empty: not compared
        QString user = "admin";
    };
    // Checks that each case ends with its code, writes nothing to standard output and, where err
    // is given, writes exactly that text plus one newline to standard error. EXPECT instead of
    // ASSERT lets the remaining cases run after a failure, and the name in the message tells which
    // case it was.
    static void expect_refusals(const QList<Refusal> &cases) {
        for (const Refusal &c : cases) {
            const CliResult r = run(c.args, c.user);
            EXPECT_EQ(r.code, c.code) << c.name << ": " << r.err.toStdString();
            if (!c.err.isEmpty()) {
                EXPECT_EQ(r.err, c.err + "\n") << c.name;
            }
            EXPECT_TRUE(r.out.isEmpty()) << c.name;
        }
    }
};
QTemporaryDir *AdminCli::tmp = nullptr;

} // namespace

TEST_F(AdminCli, SettingsAreShownAndSetThroughThePageSaves) {
    // Remembers the config entries that exist already, so that the audit check further down
    // compares just those written by this test.
    const QStringList before = rows("SELECT id FROM audit_log WHERE tabelle = 'config'");
    CliResult r = run({"settings", "set", "vereinsname", " Turnverein Velmora "});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, "Vereinsstammdaten gespeichert.\n");
    // the settings that go into the books and the documents: Admin and Kassier
    EXPECT_EQ(run({"settings", "set", "vereins_iban", "at61 1904-3002 3457 3201"}, "kurt").code, 0);
    for (const char *role : {"mia", "otto"})
        for (const QStringList &args : {QStringList{"settings", "set", "vereins_iban", "AT00 0000"},
                                        QStringList{"settings", "set", "wj_start", "01.09"},
                                        QStringList{"settings", "set", "kleinunternehmer", "0"},
                                        QStringList{"payment-type", "add", "Bar"},
                                        QStringList{"backup"}}) {
            // Two roles times five commands make ten refusals. Because they carry values that
            // differ from the stored ones, a call that got through would also show up as an extra
            // row in the audit check or as an extra payment type in a later test.
            const CliResult refused = run(args, role);
            EXPECT_EQ(refused.code, 5) << role << " " << args.join(' ').toStdString();
            EXPECT_TRUE(refused.err.startsWith("Keine Berechtigung: Die Rolle ")) << refused.err.toStdString();
            EXPECT_TRUE(refused.out.isEmpty());
        }
    // The same number in its printed grouping equals the stored one once the spaces are gone. The
    // audit list below therefore has a single vereins_iban entry, the one by kurt.
    EXPECT_EQ(run({"settings", "set", "vereins_iban", "AT61 1904 3002 3457 3201"}).code, 0); // unchanged: no entry
    // The start of the fiscal year has two forms: typed and listed as "01.07", but confirmed and
    // logged as "1.7.".
    EXPECT_EQ(run({"settings", "set", "wj_start", "01.07"}).out, "Wirtschaftsjahr-Beginn: 1.7.\n");
    EXPECT_EQ(run({"settings", "set", "kleinunternehmer", "nein"}).out, "Steuerliche Einstellungen gespeichert.\n");
    // These run before the audit check, which thereby also proves that a refused value leaves no
    // config entry. The IBAN cases fail for different reasons: 3202 instead of 3201 at the end has
    // the right length but breaks the check digits, while "AT12 3456" has 8 characters without the
    // space where 20 are needed.
    expect_refusals({
        {"unknown key", {"settings", "set", "farbe", "blau"}, 1, "Unbekannte Einstellung: farbe"},
        {"statutes path", {"settings", "set", "statuten_pfad", "/etc/passwd"}, 1, "Unbekannte Einstellung: statuten_pfad"},
        {"day 29", {"settings", "set", "wj_start", "29.02"}, 1, "Ungültiger Tag (1-28) oder Monat"},
        {"month 13", {"settings", "set", "wj_start", "01.13"}, 1, "Ungültiger Tag (1-28) oder Monat"},
        {"no date", {"settings", "set", "wj_start", "Juli"}, 1, "Wirtschaftsjahr-Beginn bitte als TT.MM angeben (z.B. 01.07)."},
        {"flag", {"settings", "set", "koest_befreit", "vielleicht"}, 1, "koest_befreit erwartet 1 oder 0 (ja oder nein)."},
        {"empty name", {"settings", "set", "vereinsname", "  "}, 1, "Vereinsname ist ein Pflichtfeld."},
        {"line break", {"settings", "set", "vereinsname", "Verein\nZeile 2"}, 1,
         "Vereinsname: Zeilenumbrüche und Steuerzeichen sind nicht erlaubt."},
        {"no value", {"settings", "set", "vereinsname"}, 2, "Aufruf: settings set SCHLÜSSEL WERT"},
        {"IBAN check digits", {"settings", "set", "vereins_iban", "AT61 1904 3002 3457 3202"}, 1,
         "IBAN „AT61 1904 3002 3457 3202“ ist ungültig: Die Prüfziffer stimmt nicht. Bitte auf Tippfehler prüfen."},
        {"IBAN length", {"settings", "set", "vereins_iban", "AT12 3456"}, 1,
         "IBAN „AT12 3456“ hat 8 Stellen; eine IBAN aus AT hat 20 Stellen."},
        {"BIC form", {"settings", "set", "vereins_bic", "BKAU AT"}, 1,
         "BIC „BKAU AT“ ist ungültig: Ein BIC hat 8 oder 11 Stellen – 4 für die Bank, 2 Buchstaben für das Land, 2 "
         "für den Ort und wahlweise 3 für die Filiale (z.B. BKAUATWW)."},
    });
    // Each expected string holds field, old value, new value, details and user. The first two
    // settings put the change into the details and leave three empty columns, hence the leading
    // "|||"; the other two fill field, old and new value and leave the details empty.
    EXPECT_EQ(rows("SELECT COALESCE(feld, ''), COALESCE(alter_wert, ''), COALESCE(neuer_wert, ''), details, benutzer "
                   "FROM audit_log WHERE tabelle = 'config' AND id > " + (before.isEmpty() ? "0" : before.last())),
              QStringList({"|||vereinsname: 'Mein Verein' → 'Turnverein Velmora'|admin", "|||vereins_iban: '' → 'AT611904300234573201'|kurt",
                           "wirtschaftsjahr|1.1.|1.7.||admin", "kleinunternehmer|1|0||admin"}));
    r = run({"settings", "show"}, "otto");
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    // Tab-separated: a header, one line per setting and a count at the end. A setting without a
    // value still has its line, with nothing after the last tab, as zvr_zahl shows.
    const QStringList shown = lines(r);
    EXPECT_EQ(shown.first(), "Schlüssel\tBezeichnung\tWert");
    EXPECT_TRUE(shown.contains("vereinsname\tVereinsname\tTurnverein Velmora"));
    EXPECT_TRUE(shown.contains("vereins_iban\tIBAN\tAT611904300234573201"));
    EXPECT_TRUE(shown.contains("zvr_zahl\tZVR-Zahl\t"));
    EXPECT_TRUE(shown.contains("wj_start\tWirtschaftsjahr-Beginn (TT.MM)\t01.07"));
    EXPECT_TRUE(shown.contains("kleinunternehmer\tKleinunternehmerregelung (1/0)\t0"));
    EXPECT_TRUE(shown.contains("koest_befreit\tKörperschaftsteuer-befreit (1/0)\t1"));
    EXPECT_EQ(shown.last(), "21 Einstellungen");
    // back to calendar years for the other tests
    EXPECT_EQ(run({"settings", "set", "wj_start", "1.1."}).code, 0);
}

// The auditors check the chain of the change log themselves; a member may not.
TEST_F(AdminCli, AuditorsVerifyTheChain) {
    // The last check of this test expects LOGIN as the only action ever logged for rita. A test
    // that lets her change something would break it if it ran earlier in the suite.
    CliResult r = run({"verify"}, "rita");
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.startsWith("Hash-Kette intakt: ")) << r.out.toStdString();
    for (const char *role : {"mia", "otto"}) {
        r = run({"verify"}, role);
        EXPECT_EQ(r.code, 5) << role;
        EXPECT_TRUE(r.err.startsWith("Keine Berechtigung: Die Rolle ")) << r.err.toStdString();
    }
    // reading, not changing: the auditor's run wrote its login and nothing else
    EXPECT_EQ(rows("SELECT DISTINCT aktion FROM audit_log WHERE benutzer = 'rita'"), QStringList({"LOGIN"}));
}

TEST_F(AdminCli, ProjectsAndPaymentTypes) {
    // The blanks around the name are cut off, so the second "Sommerfest" below counts as a
    // duplicate. The budget uses a decimal comma: "1000,50" is listed as "1.000,50 €". A member
    // may add projects but not payment types.
    CliResult r = run({"project", "add", " Sommerfest ", "--description", "Fest im Juli", "--budget", "1000,50"}, "mia");
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, "Projekt 'Sommerfest' angelegt\n");
    EXPECT_EQ(run({"payment-type", "add", " PayPal "}, "kurt").out, "Zahlungsart 'PayPal' angelegt\n");
    expect_refusals({
        {"project twice", {"project", "add", "Sommerfest"}, 1, "Projekt 'Sommerfest' existiert bereits"},
        {"bad budget", {"project", "add", "Turnier", "--budget", "viel"}, 1, "Budget ist kein gültiger Betrag: viel"},
        {"no name", {"project", "add"}, 2, ""},
        {"payment twice", {"payment-type", "add", "PayPal"}, 1, "Existiert bereits"},
        {"payment empty", {"payment-type", "add", " "}, 1, "Name der Zahlungsart fehlt."},
        {"payment by member", {"payment-type", "add", "Bar"}, 5, "Keine Berechtigung: Die Rolle Mitglied darf diesen Befehl nicht ausführen.", "mia"},
    });
    // Both lists are compared as a whole, so no test that runs earlier may leave a project or
    // payment type behind. The comparison also shows that the refused "Turnier" and "Bar" were not
    // stored.
    EXPECT_EQ(lines(run({"project", "list"}, "mia")),
              QStringList({"Projektname\tBeschreibung\tEinnahmen\tAusgaben\tErgebnis\tBudget\tAkt.",
                           "Sommerfest\tFest im Juli\t0,00 €\t0,00 €\t0,00 €\t1.000,50 €\t✓", "1 Projekte"}));
    EXPECT_EQ(lines(run({"payment-type", "list"}, "mia")),
              QStringList({"Zahlungsart", "Kassa", "Bank", "PayPal", "3 Zahlungsarten"}));
    // No filter on time or user: the two entries have to be the only ones in the suite so far for
    // these tables, which rules out entries for the refused calls.
    EXPECT_EQ(rows("SELECT aktion, tabelle, details FROM audit_log WHERE tabelle IN ('projekte', 'zahlungsarten')"),
              QStringList({"INSERT|projekte|Projekt: Sommerfest", "INSERT|zahlungsarten|PayPal"}));
}

TEST_F(AdminCli, AccountsFromAddToDelete) {
    // The type is accepted in lower case and listed as "Einnahme". Account 4999 then passes
    // through each state in turn, and every later step relies on the one before it.
    CliResult r = run({"account", "add", "4999", "--name", "Flohmarkt", "--type", "einnahme", "--category", "Veranstaltungen"}, "kurt");
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, "Konto 4999 – Flohmarkt angelegt\n");
    EXPECT_EQ(run({"account", "edit", "4999", "--name", "Flohmarkt Herbst"}).out, "Konto 4999 gespeichert\n");
    EXPECT_EQ(run({"account", "deactivate", "4999"}).out, "Konto 4999 deaktiviert\n");
    // Deactivating twice is answered with a notice instead of a second change; the audit list at
    // the end has just one "deaktiviert" entry.
    EXPECT_EQ(run({"account", "deactivate", "4999"}).out, "Konto 4999 ist bereits inaktiv\n");
    EXPECT_EQ(lines(run({"account", "list", "--search", "Flohmarkt"}, "mia")),
              QStringList({"Nr.\tBezeichnung\tTyp\tKategorie\tStatus",
                           "4999\tFlohmarkt Herbst\tEinnahme\tVeranstaltungen\t⛔ Inaktiv", "0 aktiv, 1 inaktiv (1 gesamt)"}));
    EXPECT_EQ(run({"account", "activate", "4999"}).out, "Konto 4999 aktiviert\n");
    // Gives account 4010 exactly one booking, so that deleting it is refused with "1 Buchungen".
    // ASSERT, because the delete checks below mean nothing without it. Another booking on 4010 in
    // an earlier test would change that number.
    ASSERT_EQ(run({"booking", "add", "--kind", "einnahme", "--amount", "5", "--date", "02.02.2026", "--account", "4010",
                   "--payment", "Kassa", "--belegnr", "K-4010"})
                  .code,
              0);
    // An empty err leaves the text unchecked and tests code and silence on standard output only.
    // For 4010 the message has several lines, and its beginning is compared separately below.
    expect_refusals({
        {"number twice", {"account", "add", "4999", "--name", "X", "--type", "Ausgabe"}, 1, "Konto-Nr. 4999 existiert bereits."},
        {"no name", {"account", "add", "4998", "--name", " ", "--type", "Ausgabe"}, 1, "Bezeichnung ist ein Pflichtfeld."},
        {"bad type", {"account", "add", "4998", "--name", "X", "--type", "Sonstig"}, 2,
         "--type muss Aktiv, Passiv, Einnahme oder Ausgabe sein."},
        {"unknown", {"account", "edit", "9999", "--name", "X"}, 1, "Kein Konto mit der Nummer '9999'"},
        {"nothing to edit", {"account", "edit", "4999"}, 2, "account edit braucht --name oder --category."},
        {"with bookings", {"account", "delete", "4010", "--yes"}, 1, ""},
        {"member", {"account", "deactivate", "4000"}, 5, "", "mia"},
        {"chair", {"account", "add", "4998", "--name", "X", "--type", "Ausgabe"}, 5, "", "otto"},
    });
    EXPECT_TRUE(run({"account", "delete", "4010", "--yes"}).err.startsWith(
        "Konto 4010 kann nicht gelöscht werden!\n\nEs existieren 1 Buchungen auf diesem Konto."));
    // Without --yes the command asks first, and the question goes to standard error. Answering "n"
    // ends with code 1 and keeps the account, which the next call needs: it deletes the same
    // account after "j".
    r = run({"account", "delete", "4999"}, "admin", {}, "n\n");
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.err.startsWith("Konto 4999 – Flohmarkt Herbst wirklich löschen?\n")) << r.err.toStdString();
    EXPECT_EQ(run({"account", "delete", "4999"}, "admin", {}, "j\n").out, "Konto 4999 Flohmarkt Herbst gelöscht\n");
    // Five entries for the whole life of the account. The repeated deactivation, the declined
    // deletion and the refused calls above leave none, and the deletion on 4010 does not appear
    // either.
    EXPECT_EQ(rows("SELECT aktion, benutzer, COALESCE(feld, ''), details FROM audit_log WHERE tabelle = 'konten' ORDER BY id"),
              QStringList({"INSERT|kurt||Konto 4999 – Flohmarkt angelegt",
                           "UPDATE|admin||Konto 4999: Bezeichnung: Flohmarkt → Flohmarkt Herbst",
                           "UPDATE|admin|aktiv|Konto 4999 deaktiviert", "UPDATE|admin|aktiv|Konto 4999 aktiviert",
                           "DELETE|admin||Konto 4999 Flohmarkt Herbst gelöscht"}));
}

TEST_F(AdminCli, SamplesAreListedAndMarked) {
    // Both bookings lie in 2023, a year no other test here books in, so the draw for that year has
    // just P-1 and P-2 to choose from. The line break in the text is deliberate: the list must
    // show it as a backslash and an n to keep one booking on one line.
    for (const char *nr : {"P-1", "P-2"})
        ASSERT_EQ(run({"booking", "add", "--kind", "ausgabe", "--amount", "3", "--date", "02.02.2023", "--account", "5100",
                       "--payment", "Kassa", "--belegnr", nr, "--text", "Büro\nbedarf"})
                      .code,
                  0);
    ASSERT_EQ(run({"stichprobe", "draw", "--year", "2023"}).code, 0);
    CliResult r = run({"stichprobe", "mark", "P-1", "--result", "ok"}, "kurt");
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, "Als korrekt geprüft markiert ✓\n");
    // The result is taken in either case: "FEHLER" here, "ok" above. A fault needs a note, and the
    // refused attempt without one must leave "Beleg fehlt" in place, which the list check
    // confirms.
    EXPECT_EQ(run({"stichprobe", "mark", "P-2", "--result", "FEHLER", "--note", "Beleg fehlt"}).out,
              "Beanstandung erfasst: Beleg fehlt\n");
    expect_refusals({
        {"fault without note", {"stichprobe", "mark", "P-2", "--result", "fehler"}, 2,
         "--result fehler braucht --note mit der Beanstandung."},
        {"bad result", {"stichprobe", "mark", "P-2", "--result", "gut"}, 2, "--result muss ok oder fehler sein."},
        {"no sample", {"stichprobe", "mark", "P-9", "--result", "ok"}, 1, "Keine Stichprobe zur Buchung 'P-9'."},
        {"chair", {"stichprobe", "mark", "P-1", "--result", "ok"}, 5, "", "otto"},
        {"chair lists", {"stichprobe", "list"}, 5, "", "otto"},
    });
    QStringList shown = lines(run({"stichprobe", "list", "--year", "2023"}));
    // Header, two samples and the count. ASSERT, because the lines after it access shown[0] to
    // shown[3] by index.
    ASSERT_EQ(shown.size(), 4);
    EXPECT_EQ(shown[0], "Nr.\tGezogen am\tDatum\tBeleg-Nr.\tKonto\tBeschreibung\tBetrag\tErgebnis\tAnmerkung\tGeprüft von");
    // when drawn, as people write it
    EXPECT_TRUE(QRegularExpression("^\\d+\t\\d\\d\\.\\d\\d\\.\\d{4} \\d\\d:\\d\\d\t").match(shown[1]).hasMatch())
        << shown[1].toStdString();
    // drawn in random order
    const auto row_of = [&](const QString &nr) {
        for (const QString &l : shown)
            if (l.contains("\t" + nr + "\t"))
                return l.section('\t', 2);
        return QString();
    };
    // The expense of 3 is shown as a negative amount. The two tabs after OK enclose the empty
    // note.
    EXPECT_EQ(row_of("P-1"), "02.02.2023\tP-1\t5100 Büromaterial\tBüro\\nbedarf\t-3,00 €\tOK\t\tkurt");
    EXPECT_EQ(row_of("P-2"), "02.02.2023\tP-2\t5100 Büromaterial\tBüro\\nbedarf\t-3,00 €\tFEHLER\tBeleg fehlt\tadmin");
    EXPECT_EQ(shown[3], "2 Stichproben");
    EXPECT_EQ(lines(run({"stichprobe", "list", "--year", "2022"})).last(), "0 Stichproben");
}

TEST_F(AdminCli, UsersAreManagedByTheAdministratorOnly) {
    const QMap<QString, QString> pw{{"VELMORA_NEW_PASSWORD", "Karl#2026"}};
    CliResult r = run({"user", "add", "karl", "--display-name", "Karl K.", "--role", "kassier"}, "admin", pw);
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, "Benutzer 'karl' angelegt\n");
    // the Admin knows this password: karl changes it before anything else,
    // and not to the Admin's one or the initial one
    const QString erst = "Das Passwort muss vor jeder anderen Aktion geändert werden (velmoraverein-cli passwd).\n";
    r = run({"journal"}, "karl", {{"VELMORA_PASSWORD", "Karl#2026"}});
    EXPECT_EQ(r.code, 3);
    EXPECT_EQ(r.err, erst);
    const struct {
        QString neu;
        int code;
        QString err;
    } wechsel[] = {
        {"Karl#2026", 1, "Das neue Passwort muss sich vom bisherigen unterscheiden.\n"},
        {test::kStartPassword, 1, "Das Start-Passwort darf nicht weiterverwendet werden. Bitte ein eigenes Passwort wählen.\n"},
        {"Karl#Eigen1", 0, ""},
    };
    // Each attempt logs in with "Karl#2026", so the refused ones have to leave that password
    // valid, and the successful change has to stay last in the table.
    for (const auto &w : wechsel) {
        r = run({"passwd"}, "karl", {{"VELMORA_PASSWORD", "Karl#2026"}, {"VELMORA_NEW_PASSWORD", w.neu}});
        EXPECT_EQ(r.code, w.code) << w.neu.toStdString();
        EXPECT_EQ(r.err, w.err) << w.neu.toStdString();
    }
    EXPECT_EQ(run({"journal"}, "karl", {{"VELMORA_PASSWORD", "Karl#Eigen1"}}).code, 0);
    EXPECT_EQ(run({"user", "edit", "karl", "--role", "Obmann"}).out, "Benutzer 'karl' geändert\n");
    EXPECT_EQ(run({"user", "deactivate", "karl"}).out, "Benutzer 'karl' deaktiviert\n");
    // The password is right, so code 3 comes from the deactivated account. After activation the
    // password is reset, and the forced change starts over.
    EXPECT_EQ(run({"journal"}, "karl", {{"VELMORA_PASSWORD", "Karl#Eigen1"}}).code, 3);
    EXPECT_EQ(run({"user", "activate", "karl"}).out, "Benutzer 'karl' aktiviert\n");
    EXPECT_EQ(run({"user", "reset-password", "karl"}, "admin", {{"VELMORA_NEW_PASSWORD", "Neu#Karl1"}}).out,
              "Passwort für 'karl' zurückgesetzt\n");
    // a reset as well: changed at the next login
    r = run({"journal"}, "karl", {{"VELMORA_PASSWORD", "Neu#Karl1"}});
    EXPECT_EQ(r.code, 3);
    EXPECT_EQ(r.err, erst);
    EXPECT_EQ(run({"passwd"}, "karl", {{"VELMORA_PASSWORD", "Neu#Karl1"}, {"VELMORA_NEW_PASSWORD", "Karl#Eigen2"}}).code, 0);
    EXPECT_EQ(run({"journal"}, "karl", {{"VELMORA_PASSWORD", "Karl#Eigen2"}}).code, 0);
    // karl is an Obmann by now, which leaves admin as the last active Admin and makes the "last
    // admin" case apply.
    expect_refusals({
        {"twice", {"user", "add", "karl", "--display-name", "K"}, 1, "Benutzer 'karl' existiert bereits"},
        {"bad role", {"user", "add", "x", "--display-name", "X", "--role", "Chef"}, 2,
         "--role muss Admin, Kassier, Obmann, Rechnungsprüfer, Mitglied sein."},
        {"own account", {"user", "deactivate", "admin"}, 1, "Das eigene Konto kann nicht deaktiviert werden."},
        {"last admin", {"user", "edit", "admin", "--role", "Kassier"}, 1,
         "Benutzer 'admin' ist der letzte aktive Admin und muss Admin bleiben."},
        {"unknown", {"user", "reset-password", "niemand"}, 1, "Benutzer 'niemand' existiert nicht"},
        {"treasurer", {"user", "list"}, 5, "", "kurt"},
        {"treasurer adds", {"user", "add", "y", "--display-name", "Y"}, 5, "", "kurt"},
    });
    // "abc12" has 5 characters, one fewer than the minimum of 6. That kurz was not created shows
    // in the user list that follows.
    r = run({"user", "add", "kurz", "--display-name", "K"}, "admin", {{"VELMORA_NEW_PASSWORD", "abc12"}});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "Passwort muss mindestens 6 Zeichen lang sein\n");
    // karl has ID 6, directly after the five users of the set-up, and the total is 6. A test
    // running earlier that created a user would shift both.
    EXPECT_EQ(lines(run({"user", "list"})),
              QStringList({"ID\tBenutzername\tAnzeigename\tRolle\tAktiv", "1\tadmin\tAdministrator\tAdmin\t✓", "2\tmia\tMia\tMitglied\t✓",
                           "3\totto\tOtto\tObmann\t✓", "4\tkurt\tKurt\tKassier\t✓", "5\trita\tRita\tRechnungsprüfer\t✓",
                           "6\tkarl\tKarl K.\tObmann\t✓", "6 Benutzer"}));
    // Covers what the administrator did to karl: creation, role, deactivation, activation, reset.
    // It stands before the next role edit, since role changes are logged here as well.
    EXPECT_EQ(rows("SELECT benutzer, COALESCE(feld, ''), details FROM audit_log WHERE tabelle = 'benutzer' "
                   "AND details LIKE '%karl%' ORDER BY id"),
              QStringList({"admin||Benutzer 'karl' angelegt, Rolle: Kassier", "admin||Benutzer 'karl': Rolle: Kassier → Obmann",
                           "admin|aktiv|Benutzer 'karl' deaktiviert", "admin|aktiv|Benutzer 'karl' aktiviert",
                           "admin|passwort|Passwort für 'karl' zurückgesetzt"}));
    // the auditors' role is stored without umlaut, typed and shown with it
    EXPECT_EQ(run({"user", "edit", "karl", "--role", "rechnungsprüfer"}).code, 0);
    EXPECT_EQ(rows("SELECT rolle FROM benutzer WHERE benutzername = 'karl'"), QStringList({"Rechnungspruefer"}));
    EXPECT_TRUE(lines(run({"user", "list"})).contains("6\tkarl\tKarl K.\tRechnungsprüfer\t✓"));
}

TEST_F(AdminCli, VoluntaryPasswordChangeIsRecordedAsSuch) {
    // No VELMORA_PASSWORD is given, so run() supplies the default as the current password, and
    // only the new one is named.
    const CliResult r = run({"passwd"}, "otto", {{"VELMORA_NEW_PASSWORD", "Otto#Neu2026"}});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_EQ(run({"journal"}, "otto", {{"VELMORA_PASSWORD", "Otto#Neu2026"}}).code, 0);
    // Expects a single UPDATE by otto in the whole log. It therefore comes before the change back,
    // which is a password change by otto too.
    EXPECT_EQ(rows("SELECT feld, details FROM audit_log WHERE benutzer = 'otto' AND aktion = 'UPDATE'"),
              QStringList({"passwort_hash|Passwort vom Benutzer selbst geändert"}));
    // back, for the other tests
    EXPECT_EQ(run({"passwd"}, "otto", {{"VELMORA_PASSWORD", "Otto#Neu2026"}, {"VELMORA_NEW_PASSWORD", "Geheim#123"}}).code, 0);
}

TEST_F(AdminCli, OptionsAreCheckedBeforeTheLogin) {
    // Counts successful and failed logins together. An equal count before and after shows that
    // none of the calls in between got as far as checking the password.
    const auto logins = [] { return rows("SELECT COUNT(*) FROM audit_log WHERE aktion IN ('LOGIN', 'LOGIN_FAIL')").first(); };
    const QString before = logins();
    const QString badYear = "Ungültiges Jahr: 25 (vierstellig, 1900 bis 9998, z.B. 2025)";
    // a wrong password as well: the typo is found first and costs no attempt
    const QMap<QString, QString> wrong{{"VELMORA_PASSWORD", "falsch"}};
    const struct {
        QStringList args;
        QString err;
    } cases[] = {
        {{"journal", "--yaer", "2024"}, "Unbekannte Option: --yaer"},
        {{"journal", "--year", "25"}, badYear},
        {{"report", "ea", "--year", "25"}, badYear},
        {{"export", "bao", "--year", "25", "--out", "x.csv"}, badYear},
        {{"stichprobe", "draw", "--year", "25"}, badYear},
        {{"stichprobe", "list", "--year", "25"}, badYear},
        {{"journal", "--year", "2024", "--wj", "2024"}, "Bitte nur eine der Optionen --wj und --year angeben."},
        {{"booking", "add", "--kind", "einnahme"}, "Option --amount fehlt."},
        {{"storno"}, "Aufruf: storno BELEGNR [--yes]"},
        {{"backup", "jetzt"}, "backup erwartet keine Argumente."},
        {{"user", "add", "x"}, "Option --display-name fehlt."},
    };
    // Every call carries the wrong password and must still end with code 2 and the message about
    // its options. If the login came first, the result would be a login error and the count would
    // rise.
    for (const auto &c : cases) {
        const CliResult r = run(c.args, "admin", wrong);
        EXPECT_EQ(r.code, 2) << c.args.join(' ').toStdString();
        EXPECT_EQ(r.err, c.err + "\n") << c.args.join(' ').toStdString();
    }
    // a group of commands names what it offers; --help after a command shows its use
    const CliResult gruppe = run({"report", "foo"}, "admin", wrong);
    EXPECT_EQ(gruppe.code, 2);
    EXPECT_TRUE(gruppe.err.startsWith("Unbekannter Befehl: report foo. Möglich sind:\n") &&
                gruppe.err.contains("\n  report ea"))
        << gruppe.err.toStdString();
    const CliResult ohne = run({"report"}, "admin", wrong);
    EXPECT_EQ(ohne.code, 2);
    EXPECT_TRUE(ohne.err.startsWith("Befehl report braucht einen Unterbefehl:\n")) << ohne.err.toStdString();
    const CliResult hilfe = run({"report", "--help"}, "admin", wrong);
    EXPECT_EQ(hilfe.code, 0);
    EXPECT_TRUE(hilfe.out.startsWith("Befehle zu report:\n  report ")) << hilfe.out.toStdString();
    // Help narrows to the words given: for "prae recipient" it lists the commands of that subgroup
    // and leaves out those of "prae payment".
    const CliResult zwei = run({"prae", "recipient", "--help"}, "admin", wrong);
    EXPECT_EQ(zwei.code, 0);
    EXPECT_TRUE(zwei.out.startsWith("Befehle zu prae recipient:\n  prae recipient ") &&
                !zwei.out.contains("prae payment"))
        << zwei.out.toStdString();
    const CliResult eine = run({"booking", "add", "--help"}, "admin", wrong);
    EXPECT_EQ(eine.code, 0);
    EXPECT_TRUE(eine.out.startsWith("Aufruf: velmoraverein-cli booking add ")) << eine.out.toStdString();
    EXPECT_EQ(logins(), before);
    // an unknown fiscal-year label needs the books: refused after the login
    for (const QStringList &args : {QStringList{"journal", "--wj", "1850"}, QStringList{"report", "ea", "--wj", "1850"},
                                    QStringList{"stichprobe", "list", "--wj", "01.07.2025 - 30.06.2026"}}) {
        // No wrong password this time, so run() logs in with the valid one. The refusal has code 1
        // instead of 2: the option is well formed, but no fiscal year has this label.
        const CliResult r = run(args);
        EXPECT_EQ(r.code, 1) << args.join(' ').toStdString();
        EXPECT_TRUE(r.err.startsWith("Unbekanntes Wirtschaftsjahr: ")) << r.err.toStdString();
    }
}
