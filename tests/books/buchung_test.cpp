/*
 * Checks the booking form's path from typed text to stored row: amounts are parsed, input is
 * validated in a fixed order, and a saved booking leaves a row in buchungen and an entry in
 * audit_log. The helpers build an expense that saves as it stands, so a test changes the fields it
 * is about and reads the outcome back through SQL. Refusals arrive as InputError and are compared
 * by their German message. The database tests share no rows by design of their expectations:
 * receipt numbers such as 2026-0001 are reused from test to test, and counts start at 0.
 */
#include "books_support.h"
#include "buchhaltung/belegnr.h"
#include "buchhaltung/betrag.h"
#include "buchhaltung/buchungen.h"
#include "db/config_store.h"
#include "util/errors.h"

#include <gtest/gtest.h>

using namespace velmora;
using namespace velmora::test;

namespace {

// The ids are looked up by account number and payment name, so this needs the fixture's database.
// The blanks around "Papier" are deliberate: the row test expects the description stored without
// them.
BuchungInput ausgabe(const QString &betrag, const QString &belegnr = QStringLiteral("2026-0001")) {
    BuchungInput in;
    in.art = QStringLiteral("Ausgabe");
    in.datumIso = QStringLiteral("2026-03-05");
    in.kontoId = konto_id_of(QStringLiteral("5100"));
    in.betrag = betrag;
    in.belegnr = belegnr;
    in.beschreibung = QStringLiteral("  Papier  ");
    in.zahlungsartId = zahlungsart_id_of(QStringLiteral("Kassa"));
    return in;
}

// Turns the outcome of a save into one comparable text. Only InputError is caught, so another
// exception still fails the test. A result of "(gespeichert)" means the booking has really been
// written and its number is taken for later calls.
QString refusal(const BuchungInput &in, const UserRecord &u = user_of("Kassier")) {
    try {
        save_buchung(u, in);
    } catch (const InputError &e) {
        return e.message();
    }
    return QStringLiteral("(gespeichert)");
}

// Adding both tables into one number lets a single comparison show that a refused save left
// neither a booking nor an audit entry.
qint64 writes() { return count_of("SELECT (SELECT COUNT(*) FROM buchungen) + (SELECT COUNT(*) FROM audit_log)"); }

} // namespace

TEST(Betrag, ParsesPlainDecimalsOnly) {
    // The values are compared exactly, so "3,1" must give the same double as the literal 3.1. A
    // negative amount parses here; refusing it is left to the save.
    const struct {
        const char *text;
        double value;
    } ok[] = {{"12,50", 12.5}, {"12.50 €", 12.5}, {" 7 ", 7}, {"€ 3,1", 3.1}, {",5", 0.5}, {"0", 0}, {"-5", -5}};
    for (const auto &c : ok) {
        const auto v = parse_betrag(QString::fromUtf8(c.text));
        ASSERT_TRUE(v.has_value()) << c.text;
        EXPECT_EQ(*v, c.value) << c.text;
    }
    // Thousands separators are refused in either style instead of being guessed at: "1.234,56"
    // gives no value rather than 1.234 or 1234.56.
    for (const char *bad : {"1.234,56", "1,234.56", "", "abc", "1e3", "inf", "nan", "12 50", "1_000", "--1"})
        EXPECT_FALSE(parse_betrag(QString::fromUtf8(bad)).has_value()) << bad;
    // The text keeps one decimal even for whole amounts, which is the form the audit and config
    // tests see for stored numbers such as "600.0".
    EXPECT_EQ(decimal_text(500), "500.0");
    EXPECT_EQ(decimal_text(12345.67), "12345.67");
}

TEST_F(DbTest, BookingAmountsAreStoredAsReadAndBadOnesWriteNothing) {
    const auto b = save_buchung(user_of("Kassier"), ausgabe("12,50"));
    save_buchung(user_of("Kassier"), ausgabe("12.50 €", "2026-0002"));
    // Comma, point and euro sign lead to one stored number, so the notation typed does not reach
    // the table.
    EXPECT_EQ(rows_of("SELECT betrag FROM buchungen ORDER BY id"), QStringList({"12.5", "12.5"}));
    EXPECT_EQ(buchung_feedback(b), "✅ Buchung 2026-0001 gespeichert (Ausgabe 12,50 €)");
    // Taken after the two good saves, so the comparison below covers the refused ones alone.
    const qint64 before = writes();
    for (const char *bad : {"0", "-5", "1.234,56", "", "x"})
        EXPECT_EQ(refusal(ausgabe(QString::fromUtf8(bad), "2026-0009")), "Gültigen Betrag > 0 eingeben") << bad;
    EXPECT_EQ(writes(), before);
}

// Several fields are wrong at once, and each step repairs just the one named by the last message.
// The next message therefore shows which check comes next: date, account, amount, receipt number,
// duplicate, payment type.
TEST_F(DbTest, BookingChecksRunInTheFormsOrder) {
    // Takes number 2026-0001, which the duplicate check further down runs into.
    save_buchung(user_of("Kassier"), ausgabe("5"));
    BuchungInput in = ausgabe("x");
    // With the date value empty, the save falls back on datumText, so the impossible 31 February
    // is what gets judged.
    in.datumIso.clear();
    in.datumText = QStringLiteral("31.02.2026");
    in.kontoId = 0; // nothing chosen
    EXPECT_EQ(refusal(in), "Ungültiges Datum (TT.MM.JJJJ)");
    in.datumText = QStringLiteral("1.3.2026"); // the typed text serves when the value is no date
    EXPECT_EQ(refusal(in), "Konto auswählen");
    in.kontoId = konto_id_of(QStringLiteral("4000")); // an income account is no expense entry
    EXPECT_EQ(refusal(in), "Konto auswählen");
    in.kontoId = konto_id_of(QStringLiteral("5100"));
    EXPECT_EQ(refusal(in), "Gültigen Betrag > 0 eingeben");
    in.betrag = QStringLiteral("3");
    in.belegnr = QStringLiteral("   ");
    EXPECT_EQ(refusal(in), "Belegnummer eingeben");
    // The number is trimmed before it is looked up; otherwise " 2026-0001 " would pass as a new
    // one. The message quotes the trimmed form.
    in.belegnr = QStringLiteral(" 2026-0001 ");
    EXPECT_EQ(refusal(in), "Belegnummer '2026-0001' existiert bereits!");
    in.belegnr = QStringLiteral("2026-0002");
    in.zahlungsartId = 999; // no such payment type
    EXPECT_EQ(refusal(in), "Ungültige Zahlungsart");
    // The input is complete from here on, so the role is the one reason left for a refusal.
    in.zahlungsartId = zahlungsart_id_of(QStringLiteral("Bank"));
    EXPECT_EQ(refusal(in, user_of("Rechnungspruefer")), "Keine Berechtigung für diese Aktion.");
    EXPECT_EQ(count_of("SELECT COUNT(*) FROM buchungen"), 1);

    // a deactivated account is no longer an entry of the chooser
    { Connection c; c.exec("UPDATE konten SET aktiv = 0 WHERE kontonr = '5100'"); c.commit(); }
    // The same input was refused a moment ago for the role alone; with the Kassier it now fails on
    // the account, which shows that the active flag is read at saving time.
    EXPECT_EQ(refusal(in), "Konto auswählen");
}

TEST_F(DbTest, BookingRowAndAuditEntryAndNextProposal) {
    { Connection c; c.exec("INSERT INTO projekte (name) VALUES ('Sommerfest')"); set_config(c, "koest_befreit", "0"); c.commit(); }
    BuchungInput in = ausgabe("1234.5");
    {
        Connection c;
        // The proposal is a plain value carried in the input; the save stores the number it is
        // given.
        in.belegnr = naechste_belegnr(c);
        // The config value "0" written above must come out as not exempt: the row then holds 0 and
        // the audit text ends in [KöSt-pflichtig].
        in.koestBefreit = koest_befreit_default(c);
    }
    in.projektId = projekt_id_of(QStringLiteral("Sommerfest"));
    in.notiz = QStringLiteral(" Notiz ");
    const auto b = save_buchung(user_of("Obmann", "obmann"), in);
    // One row covers the whole mapping: trimmed description and note, no contra account, the
    // project reached through its id, not cancelled, and a creation time that is set but not
    // compared by value.
    EXPECT_EQ(rows_of("SELECT datum, belegnr, buchungstyp, k.kontonr, gegenkonto_id IS NULL, b.beschreibung, betrag, "
                      "z.bezeichnung, notiz, benutzer_id, p.name, koest_befreit, storniert, b.erstellt_am <> '' "
                      "FROM buchungen b JOIN konten k ON k.id = b.konto_id JOIN zahlungsarten z ON z.id = b.zahlungsart_id "
                      "JOIN projekte p ON p.id = b.projekt_id"),
              QStringList({QString("2026-03-05|%1|EA|5100|1|Papier|1234.5|Kassa|Notiz|1|Sommerfest|0|0|1").arg(in.belegnr)}));
    // The audit text writes the amount with two decimals, 1234.50, while the column above reads
    // 1234.5.
    EXPECT_EQ(rows_of("SELECT benutzer, aktion, tabelle, datensatz_id, details FROM audit_log WHERE tabelle = 'buchungen'"),
              QStringList({QString("obmann|INSERT|buchungen|%1|E/A Buchung: %2, 5100 - Büromaterial, 1234.50€ [KöSt-pflichtig]")
                               .arg(b.id)
                               .arg(in.belegnr)}));
    Connection c;
    const QString next = naechste_belegnr(c);
    EXPECT_NE(next, in.belegnr);
    // Running numbers are compared instead of whole texts, so the test does not depend on how the
    // number is put together.
    EXPECT_EQ(belegnr_laufnummer(next), belegnr_laufnummer(in.belegnr) + 1);
}

TEST_F(DbTest, ChoosersOfferActiveAccountsOfTheKind) {
    Connection c;
    // Taking the first entry checks the filter and the order together: 4000 and 5000 are the
    // lowest numbers expected of their kinds.
    EXPECT_EQ(ea_konto_choices(c, "Einnahme").first().label, "4000 - Mitgliedsbeiträge");
    EXPECT_EQ(ea_konto_choices(c, "Ausgabe").first().label, "5000 - Miete / Pacht");
    const auto um = um_konto_choices(c);
    // Transfer labels carry the account type in brackets, unlike those for income and expenses. An
    // account that is not offered gives an empty label.
    EXPECT_EQ(choice_label_for_kontonr(um, "1000"), "1000 - Kassa [Aktiv]");
    EXPECT_EQ(choice_label_for_kontonr(um, "2200"), "2200 - Zweckgebundene Rücklagen [Passiv]");
    // income and expenses are booked, not transferred
    EXPECT_EQ(choice_label_for_kontonr(um, "4900"), "");
    EXPECT_EQ(choice_label_for_kontonr(um, "5000"), "");
    EXPECT_EQ(zahlungsart_namen(c), QStringList({"Kassa", "Bank"}));
}

TEST_F(DbTest, TransfersAreValidatedAndSavedWithTheirEntry) {
    UmbuchungInput in;
    in.datum = QStringLiteral("1.2.2026");
    in.vonId = konto_id_of(QStringLiteral("1000"));
    in.anId = konto_id_of(QStringLiteral("1100"));
    in.betrag = QStringLiteral("200");
    in.belegnr = QStringLiteral("UM-2026-0001");
    // Takes the input as a parameter, so the tests below can pass damaged copies while the good
    // one stays untouched.
    auto refused = [&](const UmbuchungInput &i) {
        try {
            save_umbuchung(user_of("Kassier"), i);
        } catch (const InputError &e) {
            return e.message();
        }
        return QStringLiteral("(gespeichert)");
    };
    UmbuchungInput bad = in;
    // The transfer's date is typed text, and the ISO form that a booking accepts in datumIso is
    // refused here.
    bad.datum = QStringLiteral("2026-02-01");
    EXPECT_EQ(refused(bad), "Ungültiges Datum");
    bad = in;
    bad.anId = 0;
    EXPECT_EQ(refused(bad), "Beide Konten auswählen");
    bad = in;
    bad.anId = in.vonId;
    EXPECT_EQ(refused(bad), "Konten dürfen nicht gleich sein");
    for (const char *b : {"0", "-1", "abc"}) {
        bad = in;
        bad.betrag = QString::fromUtf8(b);
        EXPECT_EQ(refused(bad), "Gültigen Betrag eingeben");
    }
    // Checked before the first good save, so a row from one of the refused transfers would show.
    EXPECT_EQ(count_of("SELECT COUNT(*) FROM buchungen"), 0);

    const auto t = save_umbuchung(user_of("Kassier"), in);
    EXPECT_EQ(umbuchung_feedback(t), "✅ Umbuchung UM-2026-0001 gespeichert (200,00 €)");
    // The typed 1.2.2026 is stored as 2026-02-01, the source account goes to konto_id, the target
    // to gegenkonto_id, and the payment type stays NULL.
    EXPECT_EQ(rows_of("SELECT datum, buchungstyp, k.kontonr, g.kontonr, zahlungsart_id IS NULL, notiz FROM buchungen b "
                      "JOIN konten k ON k.id = b.konto_id JOIN konten g ON g.id = b.gegenkonto_id"),
              QStringList({"2026-02-01|UM|1000|1100|1|"}));
    EXPECT_EQ(rows_of("SELECT details FROM audit_log WHERE tabelle = 'buchungen'"),
              QStringList({"Umbuchung: UM-2026-0001, 200.00€"}));
    // The unchanged input was saved above, so its own number now stands in the way.
    EXPECT_EQ(refused(in), "Belegnummer 'UM-2026-0001' existiert bereits!");
    // a transfer to a reserve is allowed
    in.anId = konto_id_of(QStringLiteral("2200"));
    in.belegnr = QStringLiteral("UM-2026-0002");
    EXPECT_EQ(refused(in), "(gespeichert)");
}

// A cash expense that would take the Kassa below zero on its day or on any
// later one is found before it is saved; bank payments, income and input
// the save refuses are left to the save.
TEST_F(DbTest, CashExpenseBelowZeroIsFoundBeforeSaving) {
    // The till gets 100 on 1 March and gives 60 on 10 April, so it holds 100 until then and 40
    // afterwards. The cases below are measured against these two levels.
    BuchungInput einlage = ausgabe("100", "2026-0001");
    einlage.art = QStringLiteral("Einnahme");
    einlage.kontoId = konto_id_of(QStringLiteral("4000"));
    einlage.datumIso = QStringLiteral("2026-03-01");
    save_buchung(user_of("Kassier"), einlage);
    BuchungInput spaeter = ausgabe("60", "2026-0002");
    spaeter.datumIso = QStringLiteral("2026-04-10");
    save_buchung(user_of("Kassier"), spaeter); // 40 left from April on
    struct Case {
        const char *name, *art, *betrag, *datum, *zahlung;
        const char *tag; // empty: no question
        const char *stand;
    };
    // With 40 left in May, 30 fits and 50 leaves -10. An expense of 70 on 5 March still leaves 30
    // that day, but the 60 of 10 April then take it to -30, so the later day is reported, not the
    // day of the booking.
    const Case cases[] = {
        {"fits", "Ausgabe", "30", "2026-05-01", "Kassa", "", ""},
        {"below on its day", "Ausgabe", "50", "2026-05-01", "Kassa", "2026-05-01", "-10"},
        {"fits on its day, not after", "Ausgabe", "70", "2026-03-05", "Kassa", "2026-04-10", "-30"},
        {"from the bank", "Ausgabe", "500", "2026-05-01", "Bank", "", ""},
        {"income", "Einnahme", "500", "2026-05-01", "Kassa", "", ""},
        {"no amount", "Ausgabe", "1.234,56", "2026-05-01", "Kassa", "", ""},
        {"no date", "Ausgabe", "500", "", "Kassa", "", ""},
    };
    Connection c;
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        BuchungInput in = ausgabe(QString::fromUtf8(k.betrag), "2026-0003");
        in.art = QString::fromUtf8(k.art);
        in.datumIso = QString::fromUtf8(k.datum);
        // Typed text would serve as a fallback for the empty date in the "no date" case, so it
        // must be empty as well.
        in.datumText = QString();
        in.zahlungsartId = zahlungsart_id_of(QString::fromUtf8(k.zahlung));
        const auto m = kassa_im_minus(c, in);
        if (!*k.tag) {
            EXPECT_FALSE(m.has_value());
            continue;
        }
        // Ends the test before the empty optional would be dereferenced below.
        ASSERT_TRUE(m.has_value());
        EXPECT_EQ(m->datum, QString::fromUtf8(k.tag));
        EXPECT_EQ(m->stand.to_string(), QString::fromUtf8(k.stand));
    }
    EXPECT_EQ(kassa_im_minus_frage({QStringLiteral("2026-04-10"), Decimal::from_int(-30)}),
              "Nach dieser Buchung wäre die Kassa am 10.04.2026 mit -30,00 € im Minus.\n\n"
              "Eine Kasse kann nicht weniger als nichts enthalten – meist fehlt eine Einnahme, "
              "oder die Ausgabe wurde von der Bank bezahlt.\n\nTrotzdem speichern?");
}
