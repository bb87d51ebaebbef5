/*
 * Checks the rules of administering the association's books against a test database: accounts,
 * projects, master data, statutes, settings, users, the change log and the rights behind the
 * writes. A test calls the core functions as a user with a given role, then reads the tables,
 * mostly through rows_of and count_of, to compare both the stored values and the audit_log rows.
 * Refusals arrive as exceptions, which refusal_of turns into a comparable string. The functions
 * that write take no connection, so a test that changes rows on its own Connection commits before
 * it calls them.
 */
#include "books_support.h"
#include "berichte/stichprobe.h"
#include "buchhaltung/belege.h"
#include "buchhaltung/buchungen.h"
#include "buchhaltung/konten.h"
#include "buchhaltung/projekte.h"
#include "config/paths.h"
#include "db/audit.h"
#include "db/config_store.h"
#include "db/schema.h"
#include "util/errors.h"
#include "verwaltung/audit_view.h"
#include "verwaltung/benutzer.h"
#include "verwaltung/einstellungen.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <functional>

#include <gtest/gtest.h>

using namespace velmora;
using namespace velmora::test;

namespace {
// Runs f and turns an InputError into "title/message", so one string comparison covers both parts.
// Missing rights come through here too, as the "Keine Berechtigung" cases show. An exception of
// another kind is not caught and fails the test. Without an exception the result is "ok", which
// has no slash and so cannot equal a refusal.
template <class F>
QString refusal_of(F &&f) {
    try {
        f();
    } catch (const InputError &e) {
        return e.title() + "/" + e.message();
    }
    return QStringLiteral("ok");
}
// Returns the numbers in the order list_konten yields them, and the callers compare that order as
// well. It opens its own connection, so a change made elsewhere shows up here once it is
// committed.
QStringList kontonummern(const KontoFilter &f) {
    Connection c;
    QStringList nr;
    for (const auto &k : list_konten(c, f))
        nr << k.kontonr;
    return nr;
}
} // namespace

TEST_F(DbTest, AccountListFiltersAndCounts) {
    Connection c;
    EXPECT_EQ(konten_count_line(list_konten(c)), "130 aktiv, 0 inaktiv (130 gesamt)");
    // The three filter values are the account type, a search text and whether inactive accounts
    // are included; "Alle" leaves the type open.
    EXPECT_EQ(kontonummern({"Alle", "reis", true}), QStringList({"5400", "5410", "5420", "5430", "5440", "5450"}));
    EXPECT_EQ(kontonummern({"Alle", "GWG", true}), QStringList({"0800", "7110"}));
    EXPECT_EQ(kontonummern({"Einnahme", "", true}).size(), 32);
    toggle_konto_aktiv(admin(), load_konto(c, c.scalar("SELECT id FROM konten WHERE kontonr = '0800'").toLongLong()).id);
    // With the last filter value false the account just deactivated drops out, so 0800 and 7110
    // shrink to 7110. The unfiltered list below still contains it: 129 + 1 = 130.
    EXPECT_EQ(kontonummern({"Alle", "GWG", false}), QStringList({"7110"}));
    EXPECT_EQ(konten_count_line(list_konten(c)), "129 aktiv, 1 inaktiv (130 gesamt)");
    EXPECT_EQ(rows_of("SELECT aktion, feld, alter_wert, neuer_wert, details FROM audit_log WHERE tabelle = 'konten'"),
              QStringList({"UPDATE|aktiv|1|0|Konto 0800 deaktiviert"}));
}

// Deleting needs the right to do so and an account without bookings. A deleted standard account
// comes back with the next init_db, an account the user added does not.
TEST_F(DbTest, AccountDeleteGuardAndStandardAccountsReturn) {
    Connection c;
    const qint64 id4000 = c.scalar("SELECT id FROM konten WHERE kontonr = '4000'").toLongLong();
    insert_booking("2026-0001", "2026-01-01", 5, "4000", "EA", 1);
    insert_booking("2026-0002", "2026-01-01", 5, "4000", "EA", 1);
    EXPECT_EQ(refusal_of([&] { delete_konto(admin(), id4000); }),
              "Nicht möglich/Konto 4000 kann nicht gelöscht werden!\n\nEs existieren 2 Buchungen auf diesem Konto.\n\n"
              "Tipp: Setzen Sie das Konto stattdessen auf «Inaktiv».\nInaktive Konten erscheinen nicht mehr in der Auswahl,\n"
              "bestehende Buchungen bleiben erhalten.");
    // The two bookings still exist here, yet the answer is the missing right: the role is checked
    // before the bookings, so an Obmann does not learn the booking count.
    EXPECT_EQ(refusal_of([&] { delete_konto(user_of("Obmann"), id4000); }), "Fehler/Keine Berechtigung für diese Aktion.");

    const qint64 id4010 = c.scalar("SELECT id FROM konten WHERE kontonr = '4010'").toLongLong();
    EXPECT_EQ(konto_delete_question(load_konto(c, id4010)),
              "Konto 4010 – Aufnahmegebühren wirklich löschen?\n\n(Keine Buchungen vorhanden – Löschung möglich)");
    delete_konto(admin(), id4010);
    KontoInput neu;
    // The spaces must be trimmed before storing, since the audit text below expects exactly "Konto
    // 4999".
    neu.kontonr = " 4999 ";
    neu.bezeichnung = "Eigenes Konto";
    neu.kategorie = "Test";
    const qint64 id4999 = save_konto(admin(), neu);
    delete_konto(admin(), id4999);
    // The DELETE rows carry the id of the account, while the INSERT row has none, which COALESCE
    // turns into an empty string.
    EXPECT_EQ(rows_of("SELECT aktion, COALESCE(datensatz_id,''), details FROM audit_log WHERE tabelle = 'konten' ORDER BY id"),
              QStringList({QString("DELETE|%1|Konto 4010 Aufnahmegebühren gelöscht").arg(id4010),
                           "INSERT||Konto 4999 – Eigenes Konto angelegt",
                           QString("DELETE|%1|Konto 4999 Eigenes Konto gelöscht").arg(id4999)}));
    // A second run on an existing database adds the standard accounts that are absent. 4010 was
    // deleted above and returns active under its standard name; 4999 is not one of them and stays
    // away.
    init_db();
    EXPECT_EQ(rows_of("SELECT kontonr, bezeichnung, aktiv FROM konten WHERE kontonr IN ('4010', '4999')"),
              QStringList({"4010|Aufnahmegebühren|1"}));
}

// save_konto creates an account when no id is set and changes the existing one when it is.
TEST_F(DbTest, AccountDialogSaveRulesAndAuditDetails) {
    KontoInput neu;
    neu.kontonr = "1000";
    neu.bezeichnung = "Doppelt";
    EXPECT_EQ(refusal_of([&] { save_konto(admin(), neu); }), "Fehler/Konto-Nr. 1000 existiert bereits.");
    neu.kontonr = "";
    EXPECT_EQ(refusal_of([&] { save_konto(admin(), neu); }), "Fehler/Konto-Nr. ist ein Pflichtfeld.");
    // Now number and name are both empty, and the message is about the name: the name is checked
    // first.
    neu.bezeichnung = "  ";
    EXPECT_EQ(refusal_of([&] { save_konto(admin(), neu); }), "Fehler/Bezeichnung ist ein Pflichtfeld.");

    Connection c;
    KontoInput edit;
    // Setting the id makes this a change of account 5100 instead of a new account.
    edit.id = c.scalar("SELECT id FROM konten WHERE kontonr = '5100'").toLongLong();
    edit.kontonr = "9999"; // number and type never change
    edit.typ = "Aktiv";
    edit.bezeichnung = "Büro";
    edit.kategorie = "Verwaltungskosten";
    edit.aktiv = false;
    save_konto(user_of("Kassier"), edit);
    edit.aktiv = false;
    save_konto(user_of("Kassier"), edit); // unchanged: no entry
    EXPECT_EQ(rows_of("SELECT kontonr, typ, bezeichnung, aktiv FROM konten WHERE id = ?", {edit.id}),
              QStringList({"5100|Ausgabe|Büro|0"}));
    // One entry for two saves, naming just the fields that differ. The category equals the stored
    // one and is left out, and the ignored 9999 and "Aktiv" leave no trace either.
    EXPECT_EQ(rows_of("SELECT details FROM audit_log WHERE tabelle = 'konten'"),
              QStringList({"Konto 5100: Bezeichnung: Büromaterial → Büro; Status: aktiv → inaktiv"}));
}

// Which transfers move the cash and bank balances follows the category
// "Geldkonten": once an account has bookings it neither joins nor leaves it.
TEST_F(DbTest, MoneyAccountsKeepTheirCategoryOnceBooked) {
    Connection c;
    const qint64 kassa = c.scalar("SELECT id FROM konten WHERE kontonr = '1000'").toLongLong();
    const qint64 sparbuch = c.scalar("SELECT id FROM konten WHERE kontonr = '1100'").toLongLong();
    ASSERT_EQ(c.scalar("SELECT kategorie FROM konten WHERE id = ?", {kassa}).toString(), "Geldkonten");
    insert_booking("UB-1", "2026-03-11", 30.0, "1000", "UB");
    // Makes the booking a transfer from 1000 to a counter account, which needs the second id. The
    // commit below has to come before save_konto, which works on its own connection and looks for
    // bookings.
    c.exec("UPDATE buchungen SET gegenkonto_id = ? WHERE belegnr = 'UB-1'", {sparbuch});
    c.commit();
    // The log already holds entries at this point, so the test compares with this count instead of
    // with 0.
    const qint64 eintraege = count_of("SELECT COUNT(*) FROM audit_log");

    KontoInput edit;
    edit.id = kassa;
    edit.bezeichnung = "Kassa";
    // Begins with the same word but is a different category, so this counts as leaving
    // "Geldkonten".
    edit.kategorie = "Geldkonten (Bar)";
    edit.aktiv = true;
    const QString meldung = "Fehler/Konto 1000 hat bereits Buchungen: die Kategorie „Geldkonten“ bestimmt den Kassa- "
                            "und Bankstand und kann nicht mehr gesetzt oder entfernt werden.";
    EXPECT_EQ(refusal_of([&] { save_konto(user_of("Kassier"), edit); }), meldung);
    EXPECT_EQ(c.scalar("SELECT kategorie FROM konten WHERE id = ?", {kassa}).toString(), "Geldkonten");
    EXPECT_EQ(count_of("SELECT COUNT(*) FROM audit_log"), eintraege);
    // the name may change; an account without bookings may join
    edit.kategorie = "Geldkonten";
    edit.bezeichnung = "Handkassa";
    save_konto(user_of("Kassier"), edit);
    KontoInput neu;
    neu.kontonr = "1190";
    neu.typ = "Aktiv";
    neu.bezeichnung = "Sparbuch";
    neu.kategorie = "Sonstiges";
    // The returned id goes back into neu, so the next save_konto changes account 1190 instead of
    // trying to create it a second time.
    neu.id = save_konto(user_of("Kassier"), neu);
    neu.kategorie = "Geldkonten";
    neu.aktiv = true;
    save_konto(user_of("Kassier"), neu);
    EXPECT_EQ(c.scalar("SELECT kategorie FROM konten WHERE kontonr = '1190'").toString(), "Geldkonten");
}

TEST_F(DbTest, ProjectEvaluationTextLineByLine) {
    // The name is stored without its outer spaces, which is why "Sommerfest " collides with it on
    // the next line. A plain Mitglied may create a project.
    const qint64 pid = create_projekt(user_of("Mitglied", "max"), " Sommerfest ", " Fest im Juli ", "1000");
    EXPECT_EQ(refusal_of([] { create_projekt(admin(), "Sommerfest ", "", ""); }), "Fehler/Projekt 'Sommerfest' existiert bereits");
    EXPECT_EQ(refusal_of([] { create_projekt(admin(), "  ", "", ""); }), "Fehler/Projektname eingeben");
    // a budget that is no amount is refused, not stored as 0
    for (const char *bad : {"1.500,00", "viel", "-5"})
        EXPECT_EQ(refusal_of([&] { create_projekt(admin(), "Turnier", "", bad); }),
                  QString("Fehler/Budget ist kein gültiger Betrag: %1").arg(bad));
    // euros and cents below a billion, as every amount typed
    EXPECT_EQ(refusal_of([] { create_projekt(admin(), "Turnier", "", "100.555"); }),
              "Fehler/Betrag '100.555' hat mehr als zwei Nachkommastellen.\nBitte in Euro und Cent ohne Tausenderpunkt "
              "eingeben (z. B. 1234,50).");
    EXPECT_EQ(refusal_of([] { create_projekt(admin(), "Turnier", "", "5000000000000"); }),
              "Fehler/Betrag '5000000000000' ist zu groß: höchstens 999.999.999,99 €.");
    // An empty budget is allowed and means that there is none: the list below shows "–" for it,
    // not 0,00 €.
    create_projekt(admin(), "Turnier", "", "");
    // Saves a booking for the project "Sommerfest", paid through "Kassa", and returns its id. The
    // date follows the number: 2020-0001 falls in 2020, the other numbers in 2026.
    auto book = [&](const QString &art, const QString &konto, const QString &betrag, const QString &nr) {
        BuchungInput in;
        in.art = art;
        in.datumIso = nr == "2020-0001" ? "2020-05-01" : "2026-05-01";
        in.kontoId = konto_id_of(konto);
        in.betrag = betrag;
        in.belegnr = nr;
        in.zahlungsartId = zahlungsart_id_of("Kassa");
        in.projektId = projekt_id_of("Sommerfest");
        return save_buchung(admin(), in).id;
    };
    book("Einnahme", "4330", "800", "2026-0001");
    book("Einnahme", "4310", "1234.5", "2020-0001"); // every year counts
    book("Ausgabe", "5330", "2500", "2026-0002");
    book("Ausgabe", "5350", "250", "2026-0003");
    // Booked like the others and then marked as cancelled directly in the table. The evaluation
    // must leave out its 99 €: it counts 4 bookings, not 5, and has no line for account 5310.
    const qint64 cancelled = book("Ausgabe", "5310", "99", "2026-0004");
    { Connection c; c.exec("UPDATE buchungen SET storniert = 1 WHERE id = ?", {cancelled}); c.commit(); }

    Connection c;
    // Accounts are sorted by number, not by booking order: 4330 was booked first but follows 4310.
    // The sums are 1234.50 + 800 = 2034.50 and 2500 + 250 = 2750, so the result is -715.50. Budget
    // use compares the expenses alone with the budget: 2750 / 1000 = 275.0%.
    const QString expected = QStringList{
        QString(60, '='),
        "  Projekt: Sommerfest",
        "  Fest im Juli",
        "  Buchungen: 4",
        QString(60, '='),
        "",
        "  EINNAHMEN  " + QString(50, '-'),
        "    4310  Eintrittsgelder                  1.234,50 €",
        "    4330  Festzelt / Bewirtung               800,00 €",
        "  SUMME EINNAHMEN                            2.034,50 €",
        "",
        "  AUSGABEN  " + QString(50, '-'),
        "    5330  Catering / Verpflegung           2.500,00 €",
        "    5350  Werbung / Flyer / Plakate          250,00 €",
        "  SUMME AUSGABEN                             2.750,00 €",
        "",
        "  " + QString(50, '='),
        "  FEHLBETRAG ⚠️                               -715,50 €",
        "  Budgetverbrauch: 275.0% von 1.000,00 €",
    }.join('\n');
    EXPECT_EQ(projekt_auswertung(c, pid).toStdString(), expected.toStdString());
    const auto list = list_projekte(c);
    ASSERT_EQ(list.size(), 2);
    EXPECT_EQ(list[0].cells(), QStringList({"Sommerfest", "Fest im Juli", "2.034,50 €", "2.750,00 €", "-715,50 €", "1.000,00 €", "✓"}));
    EXPECT_EQ(list[1].cells(), QStringList({"Turnier", "", "0,00 €", "0,00 €", "0,00 €", "–", "✓"}));
    // Two entries for two projects: the refused attempts above left nothing in the log.
    EXPECT_EQ(rows_of("SELECT benutzer, details, COALESCE(datensatz_id,'') FROM audit_log WHERE tabelle = 'projekte'"),
              QStringList({"max|Projekt: Sommerfest|", "admin|Projekt: Turnier|"}));
    // A result of exactly 0 counts as a surplus. As "Turnier" has no budget, the text ends with
    // this line and no "Budgetverbrauch" follows.
    EXPECT_TRUE(projekt_auswertung(c, list[1].id).endsWith("  ÜBERSCHUSS ✓" + QString(28, ' ') + "       0,00 €"));
}

TEST_F(DbTest, MasterDataAuditsEachChangedKeyInFieldOrder) {
    // Reads the stored values through a new connection on each call, so it shows what has been
    // committed and not what the test holds in w.
    auto werte = [] {
        Connection c;
        return load_stammdaten(c);
    };
    QMap<QString, QString> w = werte();
    // save_stammdaten returns the number of changed keys. Saving the values just loaded changes
    // none and writes no entry.
    EXPECT_EQ(save_stammdaten(user_of("Kassier", "m"), w, w["statuten_pfad"]), 0);
    EXPECT_EQ(count_of("SELECT COUNT(*) FROM audit_log WHERE tabelle = 'config'"), 0);
    w["vereins_iban"] = " AT61 1904 3002 3457 3201 ";
    w["vereins_ort"] = "Graz";
    EXPECT_EQ(save_stammdaten(user_of("Kassier", "m"), w, ""), 2);
    // The town comes before the IBAN although a QMap sorts "vereins_iban" before "vereins_ort", so
    // the order of the entries cannot come from walking the map. The IBAN is logged as stored,
    // without spaces.
    EXPECT_EQ(rows_of("SELECT benutzer, aktion, details FROM audit_log WHERE tabelle = 'config' ORDER BY id"),
              QStringList({"m|UPDATE|vereins_ort: '' → 'Graz'", "m|UPDATE|vereins_iban: '' → 'AT611904300234573201'"}));
    // the bank account in its electronic form; a mistyped one is refused
    // with its reason and nothing of the save is written
    w["vereins_iban"] = "at61-1904-3002-3457-3201";
    w["vereins_bic"] = " rlnw at ww xxx ";
    // The result is 1, not 2: lower case and hyphens are normalised before the comparison, so the
    // IBAN equals the stored one and just the BIC counts as changed.
    EXPECT_EQ(save_stammdaten(admin(), w, ""), 1);
    EXPECT_EQ(werte()["vereins_bic"], "RLNWATWWXXX");
    // Each row has a key, a bad value and the expected message, which quotes the value as typed,
    // not in its normalised form.
    const struct {
        const char *key, *wert, *fehler;
    } falsch[] = {
        {"vereins_iban", "AT61 1904 3002 3457 3210", "IBAN „AT61 1904 3002 3457 3210“ ist ungültig: Die Prüfziffer stimmt nicht. Bitte auf Tippfehler prüfen."},
        {"vereins_iban", "DE61 1904 3002 3457 3201", "IBAN „DE61 1904 3002 3457 3201“ hat 20 Stellen; eine IBAN aus DE hat 22 Stellen."},
        {"vereins_bic", "RLNWATW", "BIC „RLNWATW“ ist ungültig: Ein BIC hat 8 oder 11 Stellen – 4 für die Bank, 2 Buchstaben für das Land, 2 für den Ort und wahlweise 3 für die Filiale (z.B. BKAUATWW)."},
    };
    for (const auto &f : falsch) {
        QMap<QString, QString> x = werte();
        // A valid change travels along with the bad value. After the loop the town must still be
        // "Graz", which shows that a refusal drops the whole save and not just the faulty key.
        x["vereins_ort"] = "Linz";
        x[f.key] = f.wert;
        EXPECT_EQ(refusal_of([&] { save_stammdaten(admin(), x, ""); }), QString("Fehler/") + QString::fromUtf8(f.fehler)) << f.wert;
        // Changing a single setting goes through the same check and gives the same message as the
        // full dialog.
        EXPECT_EQ(refusal_of([&] { set_einstellung(admin(), f.key, f.wert); }), QString("Fehler/") + QString::fromUtf8(f.fehler)) << f.wert;
    }
    EXPECT_EQ(werte()["vereins_ort"], "Graz");
    EXPECT_EQ(werte()["vereins_iban"], "AT611904300234573201");
    // Two entries from the first save and one from the BIC; the refused saves added none.
    EXPECT_EQ(count_of("SELECT COUNT(*) FROM audit_log WHERE tabelle = 'config'"), 3);
    w["vereinsname"] = "  ";
    EXPECT_EQ(refusal_of([&] { save_stammdaten(admin(), w, ""); }), "Fehler/Vereinsname ist ein Pflichtfeld.");
    w["vereinsname"] = "Mein Verein";
    w["vereins_iban"] = ""; // a required field other than the name may be empty
    // The two changes are the cleared IBAN and the path of the statutes. "Mein Verein" equals the
    // stored name, and the BIC still held in w with spaces normalises to the stored one.
    EXPECT_EQ(save_stammdaten(admin(), w, "/x/Statuten.pdf"), 2);
    EXPECT_EQ(rows_of("SELECT details FROM audit_log WHERE tabelle = 'config' ORDER BY id DESC LIMIT 1"),
              QStringList({"statuten_pfad: '' → '/x/Statuten.pdf'"}));
    // the statutes are looked for in this receipt folder only: books from
    // another folder find them here, and no path leads outside it
    EXPECT_EQ(werte()["statuten_pfad"], QDir(paths().belegDir).filePath("Statuten.pdf"));
    for (const char *gespeichert : {"/tmp/aussen/payload.sh", "C:\\fremd\\x.exe", ""}) {
        Connection c;
        // Writes the value straight into the configuration, past save_stammdaten, so that the
        // reading side alone has to deal with it. Two results are accepted: an empty path, or a
        // file directly in the receipt folder.
        set_config(c, "statuten_pfad", gespeichert);
        c.commit();
        const QString p = werte()["statuten_pfad"];
        EXPECT_TRUE(p.isEmpty() || QFileInfo(p).absolutePath() == QDir(paths().belegDir).absolutePath())
            << gespeichert << " → " << p.toStdString();
    }
}

// The copy is named "Statuten" plus the extension of the source, whatever the source is called:
// satzung.pdf becomes Statuten.pdf and satzung.docx becomes Statuten.docx. A copy therefore
// replaces an earlier one of the same extension and leaves the others.
TEST_F(DbTest, StatutesCopyKeepsEarlierCopiesOfOtherExtensions) {
    QTemporaryDir src;
    QFile a(src.filePath("satzung.pdf")), b(src.filePath("satzung.docx"));
    a.open(QIODevice::WriteOnly);
    a.write("A");
    // Closing flushes the buffered byte to disk; copy_statuten opens the file by its name and
    // would otherwise not be sure to find it.
    a.close();
    b.open(QIODevice::WriteOnly);
    b.write("B");
    b.close();
    const QString p1 = copy_statuten(admin(), a.fileName());
    const QString p2 = copy_statuten(admin(), b.fileName());
    EXPECT_EQ(p1, QDir(paths().belegDir).filePath("Statuten.pdf"));
    EXPECT_EQ(p2, QDir(paths().belegDir).filePath("Statuten.docx"));
    EXPECT_TRUE(QFile::exists(p1));
    EXPECT_THROW(copy_statuten(admin(), src.filePath("fehlt.pdf")), VereinError);

    // a source readable by everybody gives an owner-only copy, which
    // replaces the earlier one
    a.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther);
    // Opening with WriteOnly truncates the file, so the source now holds "A2" and the new copy can
    // be told from the first one.
    ASSERT_TRUE(a.open(QIODevice::WriteOnly));
    a.write("A2");
    a.close();
    EXPECT_EQ(copy_statuten(admin(), a.fileName()), p1);
    QFile kopie(p1);
    // The mask keeps just the read bits of group and others; an empty result means that the copy
    // did not take them over from the source.
    EXPECT_EQ(kopie.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), QFileDevice::Permissions());
    ASSERT_TRUE(kopie.open(QIODevice::ReadOnly));
    EXPECT_EQ(kopie.readAll(), QByteArray("A2"));
}

TEST_F(DbTest, FiscalYearTaxFlagsPaymentTypesMenuAndEula) {
    for (const char *tag : {"29", "0", "x", ""})
        EXPECT_EQ(refusal_of([&] { save_wj(admin(), tag, "1 - Jänner"); }), "Fehler/Ungültiger Tag (1-28) oder Monat") << tag;
    EXPECT_EQ(count_of("SELECT COUNT(*) FROM audit_log WHERE tabelle = 'config'"), 0);
    // The index counts from 0, so entry 8 is September, and the day is trimmed: " 15 " gives 15.9.
    // The days allowed end at 28, which exists in each month.
    EXPECT_EQ(save_wj(admin(), " 15 ", wj_monate()[8]), "Wirtschaftsjahr-Beginn: 15.9.");
    EXPECT_EQ(rows_of("SELECT feld, alter_wert, neuer_wert FROM audit_log WHERE tabelle = 'config'"), QStringList({"wirtschaftsjahr|1.1.|15.9."}));

    // Returns the number of changed flags. The first goes from 1 to 0; the second already has the
    // value passed.
    EXPECT_EQ(save_steuer(admin(), {false, true}), 1);
    EXPECT_EQ(rows_of("SELECT feld, alter_wert, neuer_wert, details FROM audit_log WHERE feld = 'kleinunternehmer'"),
              QStringList({"kleinunternehmer|1|0|"}));

    // A blank name returns false without an exception, even for a role that may not add payment
    // types: the empty input is dealt with before the rights are checked.
    EXPECT_FALSE(add_zahlungsart(user_of("Mitglied"), "  "));
    EXPECT_EQ(refusal_of([] { add_zahlungsart(user_of("Mitglied"), "Karte"); }), "Fehler/Keine Berechtigung für diese Aktion.");
    EXPECT_TRUE(add_zahlungsart(user_of("Kassier"), " Karte "));
    EXPECT_EQ(refusal_of([] { add_zahlungsart(admin(), "Kassa"); }), "Fehler/Existiert bereits");
    EXPECT_EQ(rows_of("SELECT details FROM audit_log WHERE tabelle = 'zahlungsarten'"), QStringList({"Karte"}));

    save_menu_visibility(7, {"journal", "dashboard"});
    Connection c;
    // The list is stored as JSON, sorted, and "einstellungen" is added although it was not passed,
    // so a user cannot hide the settings page from the own menu.
    EXPECT_EQ(get_config(c, "menu_visible_7"), R"(["dashboard","einstellungen","journal"])");
    EXPECT_EQ(get_menu_visibility(c, 7), QStringList({"dashboard", "einstellungen", "journal"}));
    // Nothing was saved for user 8, who gets the full menu of 24 entries instead of an empty one.
    EXPECT_EQ(get_menu_visibility(c, 8).size(), 24);

    set_config(c, "eula_accepted", "1");
    c.commit();
    EXPECT_EQ(refusal_of([] { reset_eula(user_of("Kassier")); }), "Fehler/Keine Berechtigung für diese Aktion.");
    reset_eula(admin());
    EXPECT_EQ(get_config(c, "eula_accepted"), "0");
    EXPECT_EQ(rows_of("SELECT feld, alter_wert, neuer_wert FROM audit_log WHERE feld = 'eula_accepted'"),
              QStringList({"eula_accepted|1|0"}));
    // Just the accepted flag was set in this test; a dash stands in for the version and the date
    // that are not stored.
    EXPECT_EQ(eula_line(c), "EULA v– akzeptiert am: –");
    const QStringList info = info_lines(c);
    ASSERT_EQ(info.size(), 9);
    EXPECT_EQ(info[6], "Konten: 130 | Buchungen: 0 (+ 0 storniert) | Belege: 0");
}

TEST_F(DbTest, UserAdministrationAndTheChangeLog) {
    { Connection c; c.exec("DELETE FROM audit_log"); c.commit(); } // the migrations' entries
    EXPECT_EQ(refusal_of([] { create_benutzer(user_of("Kassier"), "x", "X", "geheim1", "Mitglied"); }),
              "Fehler/Keine Berechtigung für diese Aktion.");
    EXPECT_EQ(refusal_of([] { create_benutzer(admin(), "kassa", " ", "geheim1", "Mitglied"); }), "Fehler/Alle Felder ausfüllen");
    // characters count, not the units of their encoding: three emoji are three
    for (const char *kurz : {"12345", "😀😀😀"})
        EXPECT_EQ(refusal_of([&] { create_benutzer(admin(), "kassa", "Kassa", QString::fromUtf8(kurz), "Kassier"); }),
                  "Fehler/Passwort muss mindestens 6 Zeichen lang sein")
            << kurz;
    EXPECT_EQ(refusal_of([] { reset_passwort(admin(), "admin", QString::fromUtf8("😀😀😀")); }),
              "Fehler/Passwort muss mindestens 6 Zeichen lang sein");
    // bcrypt would not read beyond 72 bytes
    const QString zuLang = "Fehler/Das Passwort darf höchstens 72 Byte lang sein (Umlaute und Sonderzeichen zählen "
                           "doppelt oder mehrfach).";
    // The limit counts bytes in UTF-8: 73 times "a" is 73 bytes, and 37 times "ä" is 74 bytes
    // though just 37 characters. Creating a user and resetting a password apply the same limit.
    EXPECT_EQ(refusal_of([] { create_benutzer(admin(), "kassa", "Kassa", QString(73, u'a'), "Kassier"); }), zuLang);
    EXPECT_EQ(refusal_of([] { reset_passwort(admin(), "admin", QString(37, u'ä')); }), zuLang);
    EXPECT_EQ(create_benutzer(admin(), " Kassier ", "Kassierin", "abcdef", "Kassier"), "Benutzer 'Kassier' angelegt");
    // User names are case-sensitive: "kassier" is a second user beside "Kassier", whose outer
    // spaces were trimmed above.
    EXPECT_EQ(create_benutzer(admin(), "kassier", "Zweite", "abcdef", "Mitglied"), "Benutzer 'kassier' angelegt");
    EXPECT_EQ(refusal_of([] { create_benutzer(admin(), "kassier", "X", "abcdef", "Mitglied"); }),
              "Fehler/Benutzer 'kassier' existiert bereits");
    // An empty new password changes nothing: the result is an empty string, no exception, and the
    // log below has no entry for it.
    EXPECT_EQ(reset_passwort(admin(), "kassier", ""), "");
    EXPECT_EQ(refusal_of([] { reset_passwort(admin(), "niemand", "abcdef"); }), "Fehler/Benutzer 'niemand' existiert nicht");
    EXPECT_EQ(reset_passwort(admin(), "kassier", "neues1"), "Passwort für 'kassier' zurückgesetzt");
    Connection c;
    const auto users = list_benutzer(c);
    ASSERT_EQ(users.size(), 3);
    EXPECT_EQ(users[1].cells(), QStringList({"2", "Kassier", "Kassierin", "Kassier", "✓"}));

    const auto log = audit_rows(c);
    // Two new users and one reset make three entries, newest first; the refusals are not logged.
    // The entry for the reset leaves both sides of the arrow empty, so no password or hash gets
    // into the log.
    ASSERT_EQ(log.size(), 3);
    EXPECT_EQ(log[0].details, "passwort:  → ");
    EXPECT_EQ(log[0].datensatz, "");
    EXPECT_EQ(log[2].details, "Benutzer 'Kassier' angelegt, Rolle: Kassier");
    EXPECT_EQ(audit_rows(c, "UPDATE").size(), 1);
    EXPECT_EQ(audit_rows(c, "Alle", "Rolle: M_tglied").size(), 1); // "_" is a wildcard
    EXPECT_EQ(audit_rows(c, "Alle", "benutzer").size(), 3);        // table name
}

// audit_rows returns at most 500 entries, newest first, and audit_count_line mentions the limit
// once it is reached.
TEST_F(DbTest, ChangeLogStopsAtFiveHundred) {
    Connection c;
    c.exec("DELETE FROM audit_log"); // the migrations' entries
    for (int i = 0; i < 499; ++i)
        audit_log(c, "System", "LOGIN_FAIL", {QVariant(), QVariant(), QVariant(), QVariant(), QVariant(), "Fehlgeschlagener Login-Versuch"});
    c.commit();
    EXPECT_EQ(audit_count_line(static_cast<int>(audit_rows(c).size())), "499 Einträge");
    // These two bring the total to 501, so the oldest entry drops out of the list while "y",
    // written last, stands first.
    audit_log(c, "System", "BACKUP", "", QVariant(), "Backup erstellt: x");
    audit_log(c, "System", "BACKUP", "", QVariant(), "Backup erstellt: y");
    c.commit();
    const auto rows = audit_rows(c);
    EXPECT_EQ(audit_count_line(static_cast<int>(rows.size())), "500 Einträge (max. 500)");
    EXPECT_EQ(rows.first().details, "Backup erstellt: y");
    // The search runs before the limit. Were the newest 500 rows taken first, they would hold the
    // two backups and 498 failed logins, and the search would find 498 instead of 499.
    EXPECT_EQ(audit_rows(c, "Alle", "Fehlgeschlagener").size(), 499);
    // The action is missing from the filter's choices, yet its rows appear under "Alle", as the
    // counts above show.
    EXPECT_FALSE(audit_filter_aktionen().contains("LOGIN_FAIL"));
}

// Runs each listed function once per role and compares whether it was refused with the roles it
// allows. The check sits in the called function itself, so it holds whichever part of the program
// calls it.
TEST_F(DbTest, CoreChecksTheRightsOfEveryWrite) {
    const qint64 buchung = insert_booking("R-1", "2026-03-01");
    {
        Connection c;
        c.exec("INSERT INTO stichproben (buchung_id, erstellt_am, erstellt_von, geprueft) VALUES (?, '2026-03-02 10:00:00', 'admin', 0)",
               {buchung});
        c.commit();
    }
    const qint64 sample = [] { Connection c; return stichprobe_id_for_belegnr(c, "R-1"); }();
    ASSERT_GT(sample, 0);
    QTemporaryDir src;
    QFile f(src.filePath("beleg.pdf"));
    f.open(QIODevice::WriteOnly);
    f.write("x");
    f.close();
    // count_of serves here as a plain query for one number: the result is the id of account 4000,
    // not a count.
    const qint64 konto = count_of("SELECT id FROM konten WHERE kontonr = '4000'");
    const QStringList all{"Admin", "Kassier", "Obmann", "Rechnungspruefer", "Mitglied"};
    // The acts must bear being repeated, as several roles run them on the same data. That is why
    // add_zahlungsart puts the role into the name: a second "Karte" would be refused as a
    // duplicate, which is not a RechtError and would end the test. The user "admin" and account
    // 4000 are merely set to active.
    const struct {
        const char *name;
        std::function<void(const UserRecord &)> act;
        QStringList allowed;
    } cases[] = {
        // the settings that go into the books and the documents: one right, Admin and Kassier
        {"save_stammdaten", [](const UserRecord &u) { save_stammdaten(u, {{"vereinsname", "Verein"}}, ""); }, {"Admin", "Kassier"}},
        {"save_wj", [](const UserRecord &u) { save_wj(u, "1", "1 - Jänner"); }, {"Admin", "Kassier"}},
        {"save_steuer", [](const UserRecord &u) { save_steuer(u, {true, true}); }, {"Admin", "Kassier"}},
        {"set_einstellung", [](const UserRecord &u) { set_einstellung(u, "zvr_zahl", "ZVR 1"); }, {"Admin", "Kassier"}},
        {"set_einstellung wj", [](const UserRecord &u) { set_einstellung(u, "wj_start", "01.01"); }, {"Admin", "Kassier"}},
        {"set_einstellung flag", [](const UserRecord &u) { set_einstellung(u, "koest_befreit", "1"); }, {"Admin", "Kassier"}},
        {"add_zahlungsart", [](const UserRecord &u) { add_zahlungsart(u, "Karte " + u.rolle); }, {"Admin", "Kassier"}},
        {"copy_statuten", [&](const UserRecord &u) { copy_statuten(u, f.fileName()); }, {"Admin", "Kassier"}},
        // the own preferences: whoever is logged in
        {"save_menu_visibility", [](const UserRecord &u) { save_menu_visibility(u.id, {"journal"}); }, all + QStringList{"", "Gast"}},
        {"attach_belege", [&](const UserRecord &u) { attach_belege(u, buchung, {f.fileName()}); }, all},
        {"stichprobe_markieren", [&](const UserRecord &u) { stichprobe_markieren(u, sample, true); },
         {"Admin", "Kassier", "Rechnungspruefer"}},
        {"set_konto_aktiv", [&](const UserRecord &u) { set_konto_aktiv(u, konto, true); }, {"Admin", "Kassier"}},
        {"edit_benutzer", [](const UserRecord &u) { edit_benutzer(u, "admin", "", ""); }, {"Admin"}},
        {"set_benutzer_aktiv", [](const UserRecord &u) { set_benutzer_aktiv(u, "admin", true); }, {"Admin"}},
    };
    for (const auto &c : cases) {
        // Besides the five roles, an empty and an unknown one are tried; both must be refused
        // wherever a right is needed.
        for (const QString &rolle : all + QStringList{"", "Gast"}) {
            // The user name contains the role, so the queries at the end can tell from audit_log
            // who wrote an entry.
            const UserRecord u = user_of(rolle, "u_" + rolle);
            bool refused = false;
            try {
                c.act(u);
            } catch (const RechtError &e) {
                // Just a RechtError counts as a refusal. Another exception leaves the loop and
                // fails the test, so a faulty argument cannot pass for a missing right.
                refused = true;
                EXPECT_EQ(e.message(), "Keine Berechtigung für diese Aktion.");
            }
            EXPECT_EQ(refused, !c.allowed.contains(rolle)) << c.name << " " << rolle.toStdString();
        }
    }
    // a refusal writes nothing
    EXPECT_EQ(count_of("SELECT COUNT(*) FROM audit_log WHERE benutzer IN ('u_', 'u_Gast', 'u_Mitglied') AND tabelle <> 'config'"), 1);
    // Obmann and Rechnungspruefer join the list here, as they may not change settings either.
    // These users did save their menu, so the result 0 also shows that the own preferences are not
    // logged under 'config'.
    EXPECT_EQ(count_of("SELECT COUNT(*) FROM audit_log WHERE benutzer IN ('u_', 'u_Gast', 'u_Mitglied', 'u_Obmann', "
                       "'u_Rechnungspruefer') AND tabelle IN ('config', 'zahlungsarten')"),
              0);
    // One payment type each from Admin and Kassier; the five refused roles added no row.
    EXPECT_EQ(count_of("SELECT COUNT(*) FROM zahlungsarten WHERE bezeichnung LIKE 'Karte %'"), 2);
    // One receipt for each of the five known roles; the empty role and "Gast" attached none.
    EXPECT_EQ(count_of("SELECT COUNT(*) FROM belege"), 5);
    EXPECT_EQ(count_of("SELECT COUNT(*) FROM stichproben WHERE geprueft_von IN ('u_', 'u_Gast', 'u_Mitglied', 'u_Obmann')"), 0);
}
