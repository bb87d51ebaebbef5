/*
 * Takes invoices through saving, numbering, payment, cancellation and display, and compares stored
 * rows and German messages word for word. Most tests start from the valid input of rechnung(),
 * change what they are about, save it through speichern() and pass the returned id on to
 * rechnung_bezahlt() or rechnung_storno(). The outcome is read back with zeilen(), which gives one
 * string per row with the columns joined by "|". Where an action must be refused, schreibstand()
 * is read before and after and has to be the same. The order inside a test matters, because
 * numbers, audit entries and bookings build on the invoices saved before.
 */
#include "mitglieder_support.h"

#include "buchhaltung/belegnr.h"
#include "buchhaltung/storno.h"
#include "db/connection.h"
#include "mitglieder/rechnungen.h"

#include <gtest/gtest.h>

using namespace velmora;
using namespace velmora::test;

namespace {

// The day handed to save_rechnung() as today. It lies in 2026 while rechnung() dates its invoice
// 31.12.2025, so a number or due date taken from the wrong one of the two days shows up.
const QDate kHeute(2026, 1, 2);

// Gives an input that save_rechnung() accepts as it stands, so a test that changes one field knows
// what caused the result. With quantity 1 the net sum equals the price: "100" at 20 % gives 100
// net, 20 tax, 120 gross.
RechnungInput rechnung(const QString &preis = QStringLiteral("100"), int satz = 0) {
    RechnungInput in;
    // The surrounding blanks are deliberate: the tests expect "Sportunion Velden" in the table,
    // the audit entry and the messages, which shows that the name is trimmed on saving.
    in.kundeName = QStringLiteral("  Sportunion Velden ");
    in.kundeAdresse = QStringLiteral("Hauptplatz 1, 9220 Velden");
    in.datum = QStringLiteral("31.12.2025");
    in.ustSatz = satz;
    in.positionen = {PositionInput{QStringLiteral("Hallenmiete"), QStringLiteral("1"), QString(), preis}};
    return in;
}

// Saves in the role Kassier, which may do so; RefusedInvoicesWriteNothing shows the refusal for
// Obmann.
GespeicherteRechnung speichern(const RechnungInput &in) { return save_rechnung(rolle("Kassier"), in, kHeute); }

// Writes an invoice row directly, without save_rechnung(), so a test can set up numbers in any
// order and of any year. Date and creation time are the same in each row, which leaves the order
// of insertion as the only thing that tells which is newer.
void rechnung_roh(const QString &nr) {
    db_connection([&](Connection &c) {
        c.exec("INSERT INTO rechnungen (rechnungsnr, datum, kunde_name, erstellt_am) VALUES (?, '2026-01-01', 'X', 'x')", {nr});
        // Without the commit another connection would not see the row, and the callers read it
        // through a different one.
        c.commit();
    });
}

} // namespace

// The next number follows the row inserted last among those of the given year. After 0100 and then
// 0041 comes 0042, not 0101; after RE-2026-0003 and RE-2027-0009 the 2027 row is passed over and
// 0004 comes out. A year without a row starts at 0001.
TEST_F(DbTest, InvoiceNumbersRunPerCalendarYearOfTheClock) {
    const struct {
        const char *name;
        // Inserted in the order given here, which decides which number counts as the newest.
        QStringList vorhanden;
        const char *naechste;
    } faelle[] = {
        {"erste des Jahres", {"RE-2025-0031"}, "RE-2026-0001"},
        {"fortlaufend", {"RE-2026-0006", "RE-2026-0007"}, "RE-2026-0008"},
        {"neueste, nicht größte", {"RE-2026-0100", "RE-2026-0041"}, "RE-2026-0042"},
        {"anderes Jahr dazwischen", {"RE-2026-0003", "RE-2027-0009"}, "RE-2026-0004"},
    };
    for (const auto &f : faelle) {
        // Each case needs an empty table, since a row left by the case before would change which
        // number is the newest.
        db_connection([](Connection &c) {
            c.exec("DELETE FROM rechnungen");
            c.commit();
        });
        for (const QString &nr : f.vorhanden)
            rechnung_roh(nr);
        Connection c;
        // The call only works out the number and the test saves no invoice with it, so the cases
        // do not use up numbers.
        EXPECT_EQ(naechste_rechnungsnr(c, QDate(2026, 6, 1)), QString::fromUtf8(f.naechste)) << f.name;
    }
}

// Checks all that one save leaves behind: the invoice row, its positions, the audit entry and the
// text shown to the user. The net sum is 2.5 × 10 = 25.00 plus 3 × 4.99 = 14.97, so 39.97; at rate
// 0 the gross sum is the same.
TEST_F(DbTest, SavedInvoiceCarriesTheClocksYearPositionsAndAuditEntry) {
    RechnungInput in = rechnung("10");
    in.leistungsdatum = QStringLiteral("20.12.2025");
    in.kundeUid = QStringLiteral(" ATU12345678 ");
    in.zahlungsziel = QString(); // empty means 14 days
    // The first row has a blank description and is dropped before its quantity and price are read.
    // Were "x" and "y" looked at, the save would be refused with "Ungültige Menge oder Preis".
    in.positionen = {PositionInput{QStringLiteral("  "), QStringLiteral("x"), QString(), QStringLiteral("y")},
                     PositionInput{QStringLiteral("Kurs"), QStringLiteral("2,5"), QStringLiteral(" "), QStringLiteral("10")},
                     PositionInput{QStringLiteral("Skriptum"), QStringLiteral("3"), QStringLiteral("Heft"), QStringLiteral("4,99")}};
    const auto r = speichern(in);
    EXPECT_EQ(r.rechnungsnr, "RE-2026-0001"); // dated December 2025, made on 2 January 2026
    // The due date counts from the invoice date, not from the day of saving: 31.12.2025 plus 14
    // days is 14.01.2026, while 2 January plus 14 would be the 16th.
    EXPECT_EQ(zeilen("SELECT rechnungsnr, datum, leistungsdatum, kunde_name, kunde_uid, zahlungsziel_tage, faellig_am, "
                     "status, netto_summe, ust_satz, ust_betrag, brutto_summe, erstellt_von FROM rechnungen"),
              QStringList({"RE-2026-0001|2025-12-31|2025-12-20|Sportunion Velden|ATU12345678|14|2026-01-14|offen|"
                           "39.97|0.0|0.0|39.97|kassier"}));
    // Positions keep the number of their input row, so the dropped first row leaves a gap and the
    // stored ones are 2 and 3. A blank unit is stored as "Stk".
    EXPECT_EQ(zeilen("SELECT pos_nr, bezeichnung, menge, einheit, einzelpreis, gesamtpreis FROM rechnungspositionen "
                     "ORDER BY pos_nr"),
              QStringList({"2|Kurs|2.5|Stk|10.0|25.0", "3|Skriptum|3.0|Heft|4.99|14.97"}));
    // The record number in the audit entry has to be the id that save_rechnung() returned, which
    // is why the expected text is put together from r.id.
    EXPECT_EQ(zeilen("SELECT aktion, tabelle, datensatz_id, details FROM audit_log WHERE tabelle = 'rechnungen'"),
              QStringList({QStringLiteral("INSERT|rechnungen|%1|Rechnung RE-2026-0001 erstellt: Sportunion Velden, 39,97 €")
                               .arg(r.id)}));
    EXPECT_EQ(rechnung_gespeichert_text(r),
              "Rechnung RE-2026-0001 erstellt.\n\nKunde: Sportunion Velden\nBrutto: 39,97 €\nFällig: 14.01.2026");
    // A second save continues the count, so the first invoice was committed and is found by the
    // numbering.
    EXPECT_EQ(speichern(rechnung()).rechnungsnr, "RE-2026-0002");
}

// The tax is rounded to the cent first and the gross sum is net plus that rounded tax: 10.15 at 13
// % gives 1.32 and so 11.47. Net plus tax therefore always matches the stored gross sum in these
// rows.
TEST_F(DbTest, TotalsAtEveryRateAddUpToTheCent) {
    const struct {
        const char *preis;
        int satz;
        const char *erwartet; // netto|ust|brutto as stored
    } faelle[] = {
        {"100", 0, "100.0|0.0|100.0"},   {"100", 10, "100.0|10.0|110.0"}, {"100", 13, "100.0|13.0|113.0"},
        {"100", 20, "100.0|20.0|120.0"}, {"10,15", 13, "10.15|1.32|11.47"}, // 1.3195 rounds half-up to 1.32
        {"0,05", 10, "0.05|0.01|0.06"},  // 0.005 rounds up
    };
    for (const auto &f : faelle) {
        // Earlier cases stay in the table, so the row is looked up by the id of this save.
        const auto r = speichern(rechnung(QString::fromUtf8(f.preis), f.satz));
        EXPECT_EQ(zeilen("SELECT netto_summe, ust_betrag, brutto_summe FROM rechnungen WHERE id = ?", {r.id}),
                  QStringList({QString::fromUtf8(f.erwartet)}))
            << f.preis << " " << f.satz;
    }
    // the dialog's live line: rows that do not read as numbers count 0
    const QList<PositionInput> rows{{"A", "2", "Stk", "12,50"}, {"B", "x", "Stk", "5"}, {"", "1", "Stk", "7"}};
    // The quantity "x" makes row B count 0, but the row without a description still counts here,
    // unlike on saving: 2 × 12.50 + 1 × 7 = 32.00, tax 6.40, gross 38.40.
    EXPECT_EQ(summenzeile(live_summen(rows, 20), 20), "Netto: 32,00 €  |  USt (20%): 6,40 €  |  Brutto: 38,40 €");
}

// Each case breaks a valid invoice in one respect and expects the complete message. The limits
// apply to single amounts and to the sums: in "Summe zu groß" the quantity 999999 and the price
// 999,999,999.99 are each accepted, and only their product goes over the limit.
TEST_F(DbTest, RefusedInvoicesWriteNothing) {
    const struct {
        const char *name;
        // A plain function pointer is enough because the lambdas capture nothing; they work only
        // on the input they are given.
        void (*aendern)(RechnungInput &);
        const char *meldung;
    } faelle[] = {
        {"Kunde", [](RechnungInput &i) { i.kundeName = " "; }, "Kundenname ist erforderlich."},
        {"keine Zeile", [](RechnungInput &i) { i.positionen.clear(); }, "Mindestens eine Position erforderlich."},
        {"Datum", [](RechnungInput &i) { i.datum = "32.01.2026"; }, "Ungültiges Datum (TT.MM.JJJJ)."},
        {"Zahlungsziel Text", [](RechnungInput &i) { i.zahlungsziel = "zwei Wochen"; },
         "Zahlungsziel ungültig: bitte eine ganze Zahl von Tagen eingeben (z.B. 14)."},
        {"Zahlungsziel Bruch", [](RechnungInput &i) { i.zahlungsziel = "14,5"; },
         "Zahlungsziel ungültig: bitte eine ganze Zahl von Tagen eingeben (z.B. 14)."},
        {"Zahlungsziel negativ", [](RechnungInput &i) { i.zahlungsziel = "-3"; },
         "Zahlungsziel ungültig: bitte eine ganze Zahl von Tagen eingeben (z.B. 14)."},
        {"USt-Satz", [](RechnungInput &i) { i.ustSatz = 19; }, "Ungültiger USt-Satz: erlaubt sind 0, 10, 13 und 20 %."},
        {"Leistungsdatum", [](RechnungInput &i) { i.leistungsdatum = "gestern"; }, "Ungültiges Leistungsdatum (TT.MM.JJJJ)."},
        {"Preis Text", [](RechnungInput &i) { i.positionen[0].einzelpreis = "abc"; }, "Position 1: Ungültige Menge oder Preis."},
        {"Menge Text", [](RechnungInput &i) { i.positionen << PositionInput{"B", "zwei", "Stk", "1"}; },
         "Position 2: Ungültige Menge oder Preis."},
        {"Preis Milliarde", [](RechnungInput &i) { i.positionen[0].einzelpreis = "1000000000"; },
         "Position 1: Betrag '1000000000' ist zu groß: höchstens 999.999.999,99 €."},
        // a unit price printed as 25,00 must be the price the total was computed from
        {"Preis Zehntelcent", [](RechnungInput &i) { i.positionen[0].einzelpreis = "25,005"; },
         "Position 1: Betrag '25,005' hat mehr als zwei Nachkommastellen.\nBitte in Euro und Cent ohne Tausenderpunkt "
         "eingeben (z. B. 1234,50)."},
        {"nichts zu zahlen", [](RechnungInput &i) { i.positionen = {PositionInput{"Gutschrift", "1", "Stk", "-50"}}; },
         "Der Rechnungsbetrag muss größer als 0 € sein (Brutto: -50,00 €)."},
        {"Nachlass frisst alles", [](RechnungInput &i) { i.positionen << PositionInput{"Nachlass", "1", "Stk", "-100"}; },
         "Der Rechnungsbetrag muss größer als 0 € sein (Brutto: 0,00 €)."},
        {"nur leere Zeilen", [](RechnungInput &i) { i.positionen[0].bezeichnung = " "; },
         "Mindestens eine Position mit Bezeichnung erforderlich."},
        // a sum the stored number could not keep to the cent
        {"Summe zu groß", [](RechnungInput &i) { i.positionen = {PositionInput{"X", "999999", "Stk", "999999999,99"}}; },
         "Der Rechnungsbetrag ist zu groß (höchstens 999.999.999,99 €)."},
        {"Brutto zu groß", [](RechnungInput &i) {
             // The net sum of 900,000,000 is below the limit; the tax of 180,000,000 lifts the
             // gross sum to 1,080,000,000. The case fails only if the limit is checked after the
             // tax is added.
             i.ustSatz = 20;
             i.positionen = {PositionInput{"X", "1", "Stk", "900000000"}};
         },
         "Der Rechnungsbetrag ist zu groß (höchstens 999.999.999,99 €)."},
    };
    // Read once before all cases and compared once after the last, so a write by any of them would
    // show.
    const qint64 vorher = schreibstand();
    for (const auto &f : faelle) {
        // A fresh input for each case, so that the change of one does not reach the next.
        RechnungInput in = rechnung();
        f.aendern(in);
        EXPECT_EQ(ablehnung([&] { speichern(in); }), QString::fromUtf8(f.meldung)) << f.name;
    }
    // The input is valid here, which leaves the role as the only reason for the refusal.
    EXPECT_EQ(ablehnung([&] { save_rechnung(rolle("Obmann"), rechnung(), kHeute); }), "Keine Berechtigung für diese Aktion.");
    EXPECT_EQ(schreibstand(), vorher);
}

// Negative positions are accepted as long as the gross sum is above zero: 100 − 10.50 = 89.50 net,
// 17.90 tax at 20 %, 107.40 gross. The opposite case, a discount that uses up the whole amount, is
// among the refusals above.
TEST_F(DbTest, ADiscountLineIsFineWhileTheInvoiceStaysAboveZero) {
    RechnungInput in = rechnung("100", 20);
    in.positionen << PositionInput{"Nachlass", "1", "Stk", "-10,50"};
    const GespeicherteRechnung r = speichern(in);
    EXPECT_EQ(format_eur(Decimal::from_double(r.brutto)), QString("107,40 €"));
}

TEST_F(DbTest, PayingBooksOnceOn4900UnderTheInvoicesOwnNumber) {
    // Two invoices without a payment move the next invoice number to 0003 while the table of
    // bookings is still empty. A number counted from the bookings would come out as 0001.
    rechnung_roh("RE-2026-0001");
    rechnung_roh("RE-2026-0002");
    const auto r = speichern(rechnung("100", 20));
    // The payment day differs from the invoice date and from kHeute, so the stored booking date
    // can only come from this argument.
    const Zahlungseingang z = rechnung_bezahlt(rolle("Kassier"), r.id, Zahlungsweg::Kassa, QDate(2026, 3, 9));
    EXPECT_EQ(z.belegnr, "RE-2026-0003");
    EXPECT_EQ(bezahlt_text(z), "Rechnung RE-2026-0003 als bezahlt markiert.\nEinnahme verbucht: RE-2026-0003 (Kassa)\n"
                               "Zahlungsdatum: 09.03.2026");
    // The query has no WHERE, so the single expected row also proves that exactly one booking was
    // made. The amount is the gross sum of 120, not the net 100.
    EXPECT_EQ(zeilen("SELECT b.datum, b.belegnr, b.buchungstyp, k.kontonr, b.beschreibung, b.betrag, z.bezeichnung, "
                     "b.benutzer_id, b.storniert FROM buchungen b JOIN konten k ON k.id = b.konto_id "
                     "JOIN zahlungsarten z ON z.id = b.zahlungsart_id"),
              QStringList({"2026-03-09|RE-2026-0003|EA|4900|Rechnung RE-2026-0003 – Sportunion Velden|120.0|Kassa|1|0"}));
    // In SQLite a comparison yields 1 when it holds and NULL when a side is NULL, so "1|1" means
    // that the invoice points to this booking and that bezahlt_am is neither NULL nor empty.
    EXPECT_EQ(zeilen("SELECT status, buchung_id = ?, bezahlt_am <> '' FROM rechnungen WHERE id = ?", {z.buchungId, r.id}),
              QStringList({"bezahlt|1|1"}));
    EXPECT_EQ(zeilen("SELECT aktion, feld, alter_wert, neuer_wert, details FROM audit_log WHERE aktion = 'UPDATE' "
                     "AND tabelle = 'rechnungen'"),
              QStringList({"UPDATE|status|offen|bezahlt|Bezahlt via Kassa, Buchung RE-2026-0003"}));
    // the payment booking has its own INSERT entry, which seals it into the hash chain
    EXPECT_EQ(zeilen("SELECT aktion, datensatz_id = ?, details FROM audit_log WHERE tabelle = 'buchungen'", {z.buchungId}),
              QStringList({"INSERT|1|Zahlungseingang Rechnung RE-2026-0003: RE-2026-0003, 120.00€"}));
    // a second payment books nothing
    const qint64 vorher = schreibstand();
    // A try block instead of ablehnung(), because the title of the error is checked along with its
    // message.
    try {
        rechnung_bezahlt(rolle("Kassier"), r.id, Zahlungsweg::Bank, QDate(2026, 3, 9));
        FAIL() << "bezahlt zweimal";
    } catch (const InputError &e) {
        EXPECT_EQ(e.message(), "Rechnung ist bereits 'bezahlt'.");
        EXPECT_EQ(e.title(), "Hinweis");
    }
    EXPECT_EQ(schreibstand(), vorher);
}

TEST_F(DbTest, EachPaymentCarriesItsInvoiceNumberWhateverTheOrder) {
    // paying the second invoice first used to book it as RE-…-0001
    const auto a = speichern(rechnung("10"));
    // Saved second, so it holds number 0002, and it is paid first.
    const auto b = speichern(rechnung("20"));
    EXPECT_EQ(rechnung_bezahlt(rolle("Kassier"), b.id, Zahlungsweg::Bank, QDate(2026, 2, 1)).belegnr, "RE-2026-0002");
    EXPECT_EQ(rechnung_bezahlt(rolle("Kassier"), a.id, Zahlungsweg::Bank, QDate(2026, 2, 2)).belegnr, "RE-2026-0001");
    // cancelled and paid again: the same number, held by a cancelled and an active booking
    storno_buchung(rolle("Kassier"), "RE-2026-0002");
    const Zahlungseingang neu = rechnung_bezahlt(rolle("Kassier"), b.id, Zahlungsweg::Kassa, QDate(2026, 2, 3));
    EXPECT_EQ(neu.belegnr, "RE-2026-0002");
    // Sorted by id, this shows the history: cancelling only marks the first booking, and paying
    // again adds a third row instead of reviving it.
    EXPECT_EQ(zeilen("SELECT belegnr, datum, storniert FROM buchungen ORDER BY id"),
              QStringList({"RE-2026-0002|2026-02-01|1", "RE-2026-0001|2026-02-02|0", "RE-2026-0002|2026-02-03|0"}));
    // the journal's cancellation finds the active one
    Connection c;
    // Two bookings carry this number now. The search has to return the one not yet cancelled,
    // otherwise the new payment could not be cancelled by its number.
    EXPECT_EQ(find_storno_kandidat(c, "RE-2026-0002").id, neu.buchungId);
    // a number an active booking already carries (the payment of another
    // invoice in books of an earlier version, or typed by hand) is never
    // given to a second valid booking: the payment takes it with "/Z"
    const auto d = speichern(rechnung("30"));
    // A control: its number is not taken in advance below, so its payment has to come out without
    // a suffix.
    const auto e = speichern(rechnung("40"));
    // Takes both the invoice's number and the first substitute, "RE-2026-0003/Z", so the payment
    // has to move on to "/Z2".
    for (const QString &nr : {d.rechnungsnr, d.rechnungsnr + "/Z"})
        c.exec("INSERT INTO buchungen (datum, belegnr, buchungstyp, konto_id, beschreibung, betrag, erstellt_am) "
               "VALUES ('2026-02-01', ?, 'EA', 1, 'früher', 1, 'x')",
               {nr});
    // rechnung_bezahlt() is not handed this connection, so the two rows have to be committed
    // before it can find the numbers taken.
    c.commit();
    const Zahlungseingang z = rechnung_bezahlt(rolle("Kassier"), d.id, Zahlungsweg::Bank, QDate(2026, 2, 4));
    EXPECT_EQ(z.belegnr, "RE-2026-0003/Z2");
    // When the number differs from the invoice's, the message has to tell the user which one the
    // payment got.
    EXPECT_TRUE(bezahlt_text(z).endsWith("die Zahlung hat daher die Belegnummer RE-2026-0003/Z2.")) << bezahlt_text(z).toStdString();
    EXPECT_EQ(rechnung_bezahlt(rolle("Kassier"), e.id, Zahlungsweg::Bank, QDate(2026, 2, 4)).belegnr, "RE-2026-0004");
}

// A payment may lie between the invoice date and today without any question. An earlier day needs
// the confirmation; a later one is refused even with it, which is why "morgen" passes true. The
// day of saving plays no part: the invoice is saved on 2 January 2026 and yet accepts 31.12.2025.
TEST_F(DbTest, PaymentDateIsTheDayTheMoneyCame) {
    // invoice dated 31.12.2025; the test programs' today is 15.06.2026
    const struct {
        const char *name;
        // An invalid QDate stands for "no date given" and is booked as today.
        QDate tag;
        bool vorauszahlung;
        const char *ergebnis; // booking date, or the refusal
    } faelle[] = {
        {"ohne Datum: heute", QDate(), false, "2026-06-15"},
        {"heute", QDate(2026, 6, 15), false, "2026-06-15"},
        {"am Rechnungsdatum", QDate(2025, 12, 31), false, "2025-12-31"},
        {"im alten Jahr eingegangen", QDate(2026, 1, 2), false, "2026-01-02"},
        {"morgen", QDate(2026, 6, 16), true,
         "Das Zahlungsdatum 16.06.2026 liegt in der Zukunft. Bitte den Tag angeben, an dem das Geld eingegangen ist."},
        {"vor dem Rechnungsdatum, unbestätigt", QDate(2025, 12, 30), false,
         "Das Zahlungsdatum 30.12.2025 liegt vor dem Rechnungsdatum 31.12.2025. Eine Vorauszahlung muss ausdrücklich "
         "bestätigt werden; es wurde nichts verbucht."},
        {"Vorauszahlung bestätigt", QDate(2025, 12, 30), true, "2025-12-30"},
    };
    for (const auto &f : faelle) {
        // A new invoice for each case, because one that a case has paid could not be paid again.
        const auto r = speichern(rechnung("40"));
        const qint64 vorher = schreibstand();
        // Holds either the stored booking date or the message of the refusal, so one expectation
        // serves both kinds of case.
        QString ergebnis;
        try {
            const Zahlungseingang z = rechnung_bezahlt(rolle("Kassier"), r.id, Zahlungsweg::Bank, f.tag, f.vorauszahlung);
            ergebnis = zeilen("SELECT datum FROM buchungen WHERE id = ?", {z.buchungId}).join(u',');
        } catch (const InputError &e) {
            ergebnis = e.message();
            EXPECT_EQ(schreibstand(), vorher) << f.name;
        }
        EXPECT_EQ(ergebnis, QString::fromUtf8(f.ergebnis)) << f.name;
    }
    Connection c;
    // This is the invoice of the first case and already paid; vorauszahlung_frage() is asked only
    // about its dates here.
    const auto r = lade_rechnung(c, rechnung_id_fuer_nr(c, "RE-2026-0001"));
    ASSERT_TRUE(r.has_value());
    // An empty text means that nothing has to be confirmed. The invoice date itself does not yet
    // count as a payment in advance.
    EXPECT_EQ(vorauszahlung_frage(*r, QDate(2025, 12, 31)), "");
    EXPECT_EQ(vorauszahlung_frage(*r, QDate(2025, 12, 1)),
              "Das Zahlungsdatum 01.12.2025 liegt vor dem Rechnungsdatum 31.12.2025 der Rechnung RE-2026-0001.\n\n"
              "Als Vorauszahlung am 01.12.2025 verbuchen?");
}

// Account 4000 is used when the invoice belongs to a member and its positions are membership fees,
// and then it wins even over an account chosen by hand. A fee mixed with drinks, or a fee without
// a member, falls back to 4900. In the other cases the chosen account counts, provided it is
// active.
TEST_F(DbTest, IncomeAccountFollowsTheInvoice) {
    const qint64 m = mitglied_roh("M-0001", "Anna", "Berger", 40);
    const qint64 k4100 = anzahl("SELECT id FROM konten WHERE kontonr = '4100'");
    const qint64 kInaktiv = anzahl("SELECT id FROM konten WHERE kontonr = '4110'");
    db_connection([&](Connection &c) {
        // The account stays in the table and is only switched off, so the last case tests the
        // check for active accounts and not a missing row.
        c.exec("UPDATE konten SET aktiv = 0 WHERE id = ?", {kInaktiv});
        c.commit();
    });
    const struct {
        const char *name;
        bool mitglied;
        QStringList positionen;
        // 0 means that no account was chosen.
        qint64 konto;
        const char *ergebnis; // account number of the payment, or the refusal
    } faelle[] = {
        {"Beitrag eines Mitglieds", true, {"Mitgliedsbeitrag 2026"}, 0, "4000"},
        {"Jahresbeitrag eines Mitglieds", true, {"jahresbeitrag"}, 0, "4000"},
        {"Beitrag, anderes Konto gewählt", true, {"Mitgliedsbeitrag 2026"}, k4100, "4000"},
        {"Beitrag und Getränke", true, {"Mitgliedsbeitrag 2026", "Getränke"}, 0, "4900"},
        {"Beitrag ohne Mitglied", false, {"Mitgliedsbeitrag 2026"}, 0, "4900"},
        {"Hallenmiete, Standard", false, {"Hallenmiete"}, 0, "4900"},
        {"Hallenmiete, gewählt", false, {"Hallenmiete"}, k4100, "4100"},
        {"inaktives Konto gewählt", false, {"Hallenmiete"}, kInaktiv,
         "Das gewählte Einnahmenkonto gibt es nicht (mehr) oder es ist inaktiv."},
    };
    for (const auto &f : faelle) {
        RechnungInput in = rechnung("25");
        in.mitgliedId = f.mitglied ? m : 0;
        in.kontoId = f.konto;
        in.positionen.clear();
        for (const QString &p : f.positionen)
            in.positionen << PositionInput{p, "1", "Stk", "25"};
        QString ergebnis;
        try {
            // Saving and paying share one try block, so the test fixes the text of a refusal but
            // not which of the two steps raises it.
            const auto r = speichern(in);
            const Zahlungseingang z = rechnung_bezahlt(rolle("Kassier"), r.id, Zahlungsweg::Bank, kHeute);
            ergebnis = zeilen("SELECT k.kontonr FROM buchungen b JOIN konten k ON k.id = b.konto_id WHERE b.id = ?",
                              {z.buchungId})
                           .join(u',');
            // the account is stored on the invoice, and the detail dialog names it
            EXPECT_EQ(zeilen("SELECT k.kontonr FROM rechnungen r JOIN konten k ON k.id = r.konto_id WHERE r.id = ?", {r.id}),
                      QStringList{ergebnis})
                << f.name;
            Connection c;
            // Loaded again from the database, so the text comes from the stored account and not
            // from the input.
            EXPECT_TRUE(rechnung_konto_text(c, *lade_rechnung(c, r.id)).startsWith(ergebnis + " - ")) << f.name;
        } catch (const InputError &e) {
            ergebnis = e.message();
        }
        EXPECT_EQ(ergebnis, QString::fromUtf8(f.ergebnis)) << f.name;
    }
}

// An invoice without a stored account gets one at payment, by the same rule as a new one: the
// member's fee goes to 4000, the hall rent to 4900.
TEST_F(DbTest, InvoicesWrittenBeforeTheAccountWasStoredBookByTheRule) {
    const qint64 m = mitglied_roh("M-0001", "Anna", "Berger", 40);
    RechnungInput beitrag = rechnung("40");
    beitrag.mitgliedId = m;
    beitrag.positionen = {PositionInput{"Mitgliedsbeitrag 2026", "1", "Jahr", "40"}};
    const auto a = speichern(beitrag);
    const auto b = speichern(rechnung("15"));
    db_connection([](Connection &c) { // as an older version left them
        c.exec("UPDATE rechnungen SET konto_id = NULL");
        c.commit();
    });
    rechnung_bezahlt(rolle("Kassier"), a.id, Zahlungsweg::Bank, kHeute);
    rechnung_bezahlt(rolle("Kassier"), b.id, Zahlungsweg::Bank, kHeute);
    // The account is joined twice, once through the booking and once through the invoice. The
    // inner join on r.konto_id would drop the row if the payment had not also written the account
    // back to the invoice.
    EXPECT_EQ(zeilen("SELECT r.rechnungsnr, kb.kontonr, kr.kontonr FROM rechnungen r JOIN buchungen b ON b.id = r.buchung_id "
                     "JOIN konten kb ON kb.id = b.konto_id JOIN konten kr ON kr.id = r.konto_id ORDER BY r.id"),
              QStringList({"RE-2026-0001|4000|4000", "RE-2026-0002|4900|4900"}));
}

// Takes away one requirement after another. The invoice r is used for both refusals, which works
// only because a refused payment leaves it open.
TEST_F(DbTest, PaymentWithoutIncomeAccountOrPaymentTypeBooksNothing) {
    // Saved while 4900 still exists, whereas r2 below is saved after that number is gone and has
    // to make do with another account.
    const auto r = speichern(rechnung());
    // without 4900 the first income account serves
    db_connection([](Connection &c) {
        c.exec("UPDATE konten SET kontonr = '4901' WHERE kontonr = '4900'");
        c.commit();
    });
    const qint64 ersteEinnahme = anzahl("SELECT id FROM konten WHERE kontonr = '4000'"); // first income account of the chart
    const auto r2 = speichern(rechnung());
    rechnung_bezahlt(rolle("Kassier"), r2.id, Zahlungsweg::Bank, kHeute);
    // No WHERE is needed, because the payment of r2 is the only booking so far.
    EXPECT_EQ(anzahl("SELECT konto_id FROM buchungen"), ersteEinnahme);
    db_connection([](Connection &c) {
        // The payment type is found by its name, so renaming it is enough to make it missing.
        c.exec("UPDATE zahlungsarten SET bezeichnung = 'Handkassa' WHERE bezeichnung = 'Kassa'");
        c.commit();
    });
    qint64 vorher = schreibstand();
    EXPECT_EQ(ablehnung([&] { rechnung_bezahlt(rolle("Kassier"), r.id, Zahlungsweg::Kassa, kHeute); }),
              "Die Zahlungsart 'Kassa' fehlt. Die Zahlung wurde nicht verbucht.");
    EXPECT_EQ(schreibstand(), vorher);
    db_connection([](Connection &c) {
        // With no account of type Einnahme left, neither the account chosen on saving nor a
        // fallback can serve.
        c.exec("UPDATE konten SET typ = 'Ausgabe' WHERE typ = 'Einnahme'");
        c.commit();
    });
    // Read again, since the change of the accounts just above is a write of its own.
    vorher = schreibstand();
    EXPECT_EQ(ablehnung([&] { rechnung_bezahlt(rolle("Kassier"), r.id, Zahlungsweg::Bank, kHeute); }),
              "Kein Einnahmenkonto vorhanden (weder 4900 noch ein anderes Einnahmenkonto). Die Zahlung wurde nicht verbucht.");
    EXPECT_EQ(schreibstand(), vorher);
}

// Cancelling an invoice does not touch its payment: the booking stays valid with its amount, and
// the invoice keeps its link and payment time. The money did come in, and only cancelling the
// booking itself takes it out.
TEST_F(DbTest, CancellingKeepsThePaymentBookingAndHappensOnce) {
    const auto r = speichern(rechnung("50"));
    rechnung_bezahlt(rolle("Kassier"), r.id, Zahlungsweg::Bank, kHeute);
    // The second argument is the user name, which has to appear in the audit entry in place of the
    // default one.
    EXPECT_TRUE(rechnung_storno(rolle("Kassier", "kassa"), r.id));
    EXPECT_EQ(zeilen("SELECT r.status, b.storniert, b.betrag, r.bezahlt_am <> '' FROM rechnungen r "
                     "JOIN buchungen b ON b.id = r.buchung_id"),
              QStringList({"storniert|0|50.0|1"}));
    EXPECT_EQ(zeilen("SELECT benutzer, aktion, details FROM audit_log WHERE aktion = 'STORNO'"),
              QStringList({"kassa|STORNO|Rechnung RE-2026-0001 storniert"}));
    const qint64 vorher = schreibstand();
    // An invoice already cancelled and an unknown id both give false without an exception and
    // without a write.
    EXPECT_FALSE(rechnung_storno(rolle("Kassier"), r.id));
    EXPECT_FALSE(rechnung_storno(rolle("Kassier"), 4711));
    EXPECT_EQ(schreibstand(), vorher);
    EXPECT_EQ(ablehnung([&] { rechnung_bezahlt(rolle("Kassier"), r.id, Zahlungsweg::Bank, kHeute); }),
              "Rechnung ist bereits 'storniert'.");
}

// The opposite direction: cancelling the booking sets its invoice back to open and clears the link
// and the payment time, so that it can be paid again.
TEST_F(DbTest, CancellingThePaymentBookingOpensTheInvoiceAgain) {
    const auto r = speichern(rechnung("50"));
    const Zahlungseingang falsch = rechnung_bezahlt(rolle("Kassier"), r.id, Zahlungsweg::Bank, kHeute);
    // The candidate brings along the number of the invoice it pays, and storno_frage() uses it to
    // warn that the invoice will be open afterwards.
    StornoKandidat k = db_connection([&](Connection &c) { return find_storno_kandidat(c, falsch.belegnr); });
    EXPECT_EQ(k.rechnungsnr, r.rechnungsnr);
    EXPECT_TRUE(storno_frage(k).endsWith("Sie ist die Zahlung der Rechnung RE-2026-0001; die Rechnung ist danach wieder offen."));
    k = storno_buchung(rolle("Kassier", "kassa"), falsch.belegnr);
    EXPECT_EQ(storno_info(k), "Buchung RE-2026-0001 storniert. Rechnung RE-2026-0001 ist wieder offen.");
    EXPECT_EQ(zeilen("SELECT status, buchung_id IS NULL, bezahlt_am IS NULL FROM rechnungen WHERE id = ?", {r.id}),
              QStringList({"offen|1|1"}));
    // The payment itself wrote an UPDATE entry before, so only the newest one is read.
    EXPECT_EQ(zeilen("SELECT benutzer, tabelle, feld, alter_wert, neuer_wert, details FROM audit_log WHERE aktion = 'UPDATE' "
                     "AND tabelle = 'rechnungen' ORDER BY id DESC LIMIT 1"),
              QStringList({"kassa|rechnungen|status|bezahlt|offen|Zahlung storniert (Buchung RE-2026-0001) – Rechnung "
                           "RE-2026-0001 wieder offen"}));
    // paid again the right way; a cancelled invoice's payment leaves it cancelled
    const Zahlungseingang richtig = rechnung_bezahlt(rolle("Kassier"), r.id, Zahlungsweg::Kassa, kHeute);
    EXPECT_EQ(zeilen("SELECT status, buchung_id = ? FROM rechnungen WHERE id = ?", {richtig.buchungId, r.id}),
              QStringList({"bezahlt|1"}));
    // The invoice is cancelled before its booking. Cancelling the booking then must not reopen it,
    // so the message ends at "storniert." and the status stays.
    EXPECT_TRUE(rechnung_storno(rolle("Kassier"), r.id));
    EXPECT_TRUE(storno_info(storno_buchung(rolle("Kassier"), richtig.belegnr)).endsWith("storniert."));
    EXPECT_EQ(zeilen("SELECT status FROM rechnungen WHERE id = ?", {r.id}), QStringList({"storniert"}));
}

// Saves one open and one paid invoice and checks what the list, the statistics and the detail view
// make of them. The open one is 12.50 + 3 × 2.00 = 18.50 net, 1.85 tax at 10 %, 20.35 gross.
TEST_F(DbTest, InvoiceListAndDetailShowWhatIsStored) {
    const qint64 m = mitglied_roh("M-0007", "Anna", "Berger", 40);
    RechnungInput in = rechnung("12,5", 10);
    in.mitgliedId = m;
    in.kundeName = QStringLiteral("Anna Berger");
    in.positionen << PositionInput{QStringLiteral("Getränke"), QStringLiteral("3"), QStringLiteral("Fl"), QStringLiteral("2")};
    const auto a = speichern(in);
    const auto b = speichern(rechnung("7"));
    rechnung_bezahlt(rolle("Kassier"), b.id, Zahlungsweg::Bank, kHeute);
    Connection c;
    QStringList rows;
    for (const auto &z : rechnungen_liste(c))
        rows << rechnung_zellen(z).join(u'|');
    // Both invoices have the same date, and the one saved later comes first. The member number
    // appears in brackets only where the invoice is linked to a member.
    EXPECT_EQ(rows, QStringList({"RE-2026-0002|31.12.2025|Sportunion Velden|7,00 €|✅ Bezahlt|14.01.2026",
                                 "RE-2026-0001|31.12.2025|[M-0007] Anna Berger|20,35 €|📬 Offen|14.01.2026"}));
    const RechnungStatistik s = rechnungen_statistik(c);
    EXPECT_EQ(s.offen, 1);
    EXPECT_EQ(s.bezahlt, 1);
    EXPECT_EQ(format_eur(s.summeOffen), "20,35 €");
    const auto d = lade_rechnung(c, a.id);
    ASSERT_TRUE(d.has_value());
    EXPECT_EQ(d->mitgliedId, m);
    ASSERT_EQ(d->positionen.size(), 2);
    EXPECT_EQ(detail_positionszeile(d->positionen[1]), "  2. Getränke  –  3.00 Fl × 2,00 € = 6,00 €");
    RechnungPosition genau = d->positionen[1];
    // A quantity is shown with two decimals, as in 3.00, but one that needs a third must keep it:
    // shortened to 1.13, it would no longer match the line total.
    genau.menge = 1.125;
    // Cuts out the quantity alone: the text after the first dash, up to the next blank.
    EXPECT_EQ(detail_positionszeile(genau).section("  –  ", 1).section(" ", 0, 0), "1.125");
    EXPECT_EQ(detail_summenzeile(*d), "Netto: 18,50 €  |  USt (10%): 1,85 €  |  Brutto: 20,35 €");
    // Blanks around the number are ignored, so a number pasted with them still finds its invoice.
    EXPECT_EQ(rechnung_id_fuer_nr(c, " RE-2026-0001 "), a.id);
    EXPECT_FALSE(lade_rechnung(c, 999).has_value());
}

// Needs no database, since these functions only work on their arguments.
TEST(Rechnung, QuantitiesAndCustomerAddresses) {
    for (const char *ok : {"1", "2,5", "0,125", ",5", "3.", "999999"})
        EXPECT_TRUE(parse_menge(QString::fromUtf8(ok)).has_value()) << ok;
    // Refused are an empty text, a sign, an exponent, five decimals, a dot for thousands and
    // 1000000, the first whole number above the accepted 999999.
    for (const char *bad : {"", "-1", "1e3", "0,12345", "1.000,5", "abc", "1000000"})
        EXPECT_FALSE(parse_menge(QString::fromUtf8(bad)).has_value()) << bad;
    // The product is rounded to the cent, here downwards.
    EXPECT_EQ(positionsbetrag(*parse_menge("0,125"), Decimal::from_double(0.1)).to_string(), "0.01"); // 0.0125
    // Empty parts are left out together with their comma or blank, so the town alone gives just
    // "Graz".
    EXPECT_EQ(kunden_adresse(" Hauptstraße 1 ", "9020", "Klagenfurt"), "Hauptstraße 1, 9020 Klagenfurt");
    EXPECT_EQ(kunden_adresse("", "", "Graz"), "Graz");
    EXPECT_EQ(kunden_adresse("Gasse 2", "", ""), "Gasse 2");
}
