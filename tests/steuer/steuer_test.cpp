/*
 * Checks the tax evaluation on real database rows: fiscal period, income and expense totals, the
 * exempt/liable split, VAT by rate and quarter, and the small-business limit. Helpers insert
 * accounts, bookings and invoices with plain SQL; a test then commits and passes the same
 * connection to get_steuer_daten() or get_quartal_daten(). The returned amounts are compared with
 * decimals built from text, so a deviation far below a cent fails too. Tests that insert different
 * rows per case set up the database again in each round, because the rows of one case would
 * otherwise be summed into the next.
 */
#include "db/config_store.h"
#include "db/connection.h"
#include "steuer/steuer.h"
#include "temp_data_dir.h"
#include "util/errors.h"

#include <gtest/gtest.h>

using namespace velmora;
using velmora::test::DbTest;

namespace {

// Expected amounts come from text and not from a double, so "10.05" is exactly that value. A text
// that does not parse marks the test as failed but does not stop it; the comparison that follows
// then works with whatever `d` holds.
Decimal dec(const char *text) {
    Decimal d;
    EXPECT_TRUE(Decimal::parse(QString::fromLatin1(text), d)) << text;
    return d;
}

void konto(Connection &c, const QString &nr, const QString &name, const QString &typ, int aktiv = 1) {
    c.exec(QStringLiteral(
               "INSERT INTO konten (kontonr, bezeichnung, typ, kategorie, aktiv) VALUES (?, ?, ?, '', ?)"),
           {nr, name, typ, aktiv});
}

/// `koest` null = empty flag (opening balance, invoice payment).
void buchung(Connection &c, const QString &datum, double betrag, const QString &kontonr,
             const QVariant &koest = {}, const QString &typ = QStringLiteral("EA"), int storniert = 0,
             const QString &text = QString()) {
    // The counter lives as long as the process, not the test, so each call gets its own receipt
    // number even after the database was set up again. No expectation should depend on a
    // particular T- number.
    static int n = 0;
    // The fourth placeholder sits inside the subselect, so the fourth value is the account number
    // and not an id. An account number that does not exist yields NULL as konto_id, not an error
    // at this point.
    c.exec(
        QStringLiteral("INSERT INTO buchungen (datum, belegnr, buchungstyp, konto_id, beschreibung, betrag, "
                       "storniert, koest_befreit) VALUES (?, ?, ?, (SELECT id FROM konten WHERE kontonr = "
                       "?), ?, ?, ?, ?)"),
        {datum, QStringLiteral("T-%1").arg(++n), typ, kontonr, text, betrag, storniert, koest});
}

// Stores the four amounts as given, without checking that net plus VAT makes gross. Tests use this
// freedom: the quarter test writes net 1, VAT 1000, gross 1, so that a wrongly included invoice
// stands out in the VAT total.
void rechnung(Connection &c, const QString &datum, double netto, double satz, double ust, double brutto,
              const QString &status = QStringLiteral("offen")) {
    static int n = 0;
    c.exec(QStringLiteral(
               "INSERT INTO rechnungen (rechnungsnr, datum, kunde_name, status, netto_summe, ust_satz, "
               "ust_betrag, brutto_summe) VALUES (?, ?, 'Kunde', ?, ?, ?, ?, ?)"),
           {QStringLiteral("RE-T-%1").arg(++n), datum, status, netto, satz, ust, brutto});
}

// Adds one account for each way the evaluation treats a booking: active income (T100), inactive
// income (T200), expense (T300) and asset (T400). The other account numbers used below, such as
// 4300, are not created here and must already be in the book that DbTest::SetUp() prepares.
class SteuerTest : public DbTest {
  protected:
    void SetUp() override {
        DbTest::SetUp();
        Connection c;
        konto(c, QStringLiteral("T100"), QStringLiteral("Erlöse"), QStringLiteral("Einnahme"));
        konto(c, QStringLiteral("T200"), QStringLiteral("Alt"), QStringLiteral("Einnahme"), 0);
        konto(c, QStringLiteral("T300"), QStringLiteral("Aufwand"), QStringLiteral("Ausgabe"));
        konto(c, QStringLiteral("T400"), QStringLiteral("Kassa"), QStringLiteral("Aktiv"));
        // The connection ends with this method and each test opens its own, so the accounts must
        // be committed here to be visible there.
        c.commit();
    }
};

} // namespace

// The year passed in is the one in which the period starts; the end is the last day before the
// same month of the next year. Start month 3 with 2027 therefore ends on 2028-02-29, with 2025 on
// 2026-02-28. The row with start day 15 pins that the day setting does not move the period: it
// still begins on the 1st.
TEST_F(SteuerTest, PeriodFollowsStartMonth) {
    const struct {
        const char *name;
        const char *tag;
        const char *monat;
        int jahr;
        const char *von;
        const char *bis;
    } cases[] = {
        {"January", "1", "1", 2025, "2025-01-01", "2025-12-31"},
        {"February", "1", "2", 2025, "2025-02-01", "2026-01-31"},
        {"March into leap year", "1", "3", 2027, "2027-03-01", "2028-02-29"},
        {"March, no leap year", "1", "3", 2025, "2025-03-01", "2026-02-28"},
        {"July", "1", "7", 2025, "2025-07-01", "2026-06-30"},
        {"July, fiscal year from the 15th", "15", "7", 2025, "2025-07-01", "2026-06-30"},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.name);
        Connection c;
        // All cases share one database, so both settings are written in every round. Leaving one
        // out would let the value of the previous case through.
        set_config(c, QStringLiteral("wj_start_tag"), QString::fromLatin1(k.tag));
        set_config(c, QStringLiteral("wj_start_monat"), QString::fromLatin1(k.monat));
        c.commit();
        const SteuerDaten d = get_steuer_daten(c, k.jahr);
        EXPECT_EQ(d.von, QString::fromLatin1(k.von));
        EXPECT_EQ(d.bis, QString::fromLatin1(k.bis));
        EXPECT_FALSE(c.inTransaction()); // reads only
    }
}

TEST_F(SteuerTest, BadStartMonthIsReported) {
    // Covers text that is not a number and the values just outside 1 to 12. The evaluation has to
    // refuse them with InputError and must not quietly fall back to January.
    for (const char *bad : {"Juli", "13", "0", ""}) {
        Connection c;
        set_config(c, QStringLiteral("wj_start_monat"), QString::fromLatin1(bad));
        c.commit();
        EXPECT_THROW(get_steuer_daten(c, 2025), InputError) << bad;
    }
}

// Both ends of the period are inclusive. Income is 0.1 + 0.2 + 7.5 + 2.25 = 10.05, expenses are
// 0.7, which leaves 9.35. The rows that must stay out have amounts large enough to show up at once
// if a filter is lost.
TEST_F(SteuerTest, BookingsCountedExactly) {
    Connection c;
    buchung(c, "2025-01-01", 0.1, "T100", 1);
    buchung(c, "2025-12-31", 0.2, "T100", 1);
    buchung(c, "2024-12-31", 1000, "T100", 1);         // before the period
    buchung(c, "2026-01-01", 1000, "T100", 1);         // after it
    buchung(c, "2025-03-01", 500, "T100", 0, "EA", 1); // cancelled
    buchung(c, "2025-04-01", 7.5, "T200", 1);          // inactive account
    buchung(c, "2025-05-01", 2.25, "T100", 1, "UM");   // transfer from an income account
    buchung(c, "2025-06-01", 0.7, "T300", 1);          // expense
    buchung(c, "2025-06-02", 99, "T400", 1);           // asset account: not counted
    c.commit();
    const SteuerDaten d = get_steuer_daten(c, 2025);
    EXPECT_EQ(d.einnahmen_gesamt, dec("10.05"));
    EXPECT_EQ(d.ausgaben_gesamt, dec("0.7"));
    EXPECT_EQ(d.gewinn_verlust, dec("9.35"));
    ASSERT_EQ(d.konten_summen.size(), 3);
    // The key is account number, space, name. T100 holds 0.1 + 0.2 + 2.25 = 2.55, so the transfer
    // lands on the same account line as the ordinary bookings.
    EXPECT_EQ(d.konten_summen.value("T100 Erlöse").einnahmen, dec("2.55"));
    EXPECT_EQ(d.konten_summen.value("T200 Alt").einnahmen, dec("7.5"));
    EXPECT_EQ(d.konten_summen.value("T300 Aufwand").ausgaben, dec("0.7"));
    EXPECT_FALSE(d.konten_summen.contains("T400 Kassa"));
}

// Both bookings carry flag 0, so the same two amounts run through two separate totals, all income
// and the liable part, and each has to be exact.
TEST_F(SteuerTest, PointOneAndPointTwoMakeExactlyPointThree) {
    Connection c;
    buchung(c, "2025-02-01", 0.1, "T100", 0);
    buchung(c, "2025-02-02", 0.2, "T100", 0);
    c.commit();
    const SteuerDaten d = get_steuer_daten(c, 2025);
    EXPECT_EQ(d.einnahmen_gesamt, dec("0.3"));
    EXPECT_EQ(d.koest_pflichtig, dec("0.3"));
    // Converting back must give the double nearest to 0.3, the same one the literal stands for;
    // the binary sum is 0.30000000000000004.
    EXPECT_EQ(d.einnahmen_gesamt.to_double(), 0.3);
    EXPECT_NE(0.1 + 0.2, 0.3); // what a binary sum would have given
}

// A flag of 1 or 0 on the booking decides by itself; only a booking without one follows the
// `koest_befreit` setting. With default 1 the exempt part is 1 + 100 = 101 and 20 stays liable;
// with default 0 only 1 is exempt and 100 + 20 = 120 is liable. The receipt list names liable
// bookings only.
TEST_F(SteuerTest, BookingFlagBeatsDefault) {
    const struct {
        const char *name;
        const char *standard;
        const char *befreit;
        const char *pflichtig;
        QStringList details; // receipt descriptions in date order
    } cases[] = {
        {"default exempt", "1", "101", "20", {"liable"}},
        {"default liable", "0", "1", "120", {"empty", "liable", "empty text"}},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.name);
        // Calls the base class directly, so the accounts of SteuerTest::SetUp() are missing
        // afterwards and the two needed ones are added again below.
        DbTest::SetUp(); // a fresh book per case
        Connection c;
        konto(c, QStringLiteral("T100"), QStringLiteral("Erlöse"), QStringLiteral("Einnahme"));
        konto(c, QStringLiteral("T300"), QStringLiteral("Aufwand"), QStringLiteral("Ausgabe"));
        set_config(c, QStringLiteral("koest_befreit"), QString::fromLatin1(k.standard));
        buchung(c, "2025-03-01", 1, "T100", 1, "EA", 0, "exempt");
        buchung(c, "2025-01-01", 100, "T100", QVariant(), "EA", 0, "empty");
        buchung(c, "2025-02-01", 20, "T100", 0, "EA", 0, "liable");
        // The amount is 0, so this booking cannot change either total. How it was classified shows
        // only in the receipt list: absent with default 1, third with default 0.
        buchung(c, "2025-04-01", 0, "T100", QString(), "EA", 0, "empty text");
        buchung(c, "2025-02-01", 5, "T300", 0, "EA", 0, "expense"); // expenses are not split
        c.commit();
        const SteuerDaten d = get_steuer_daten(c, 2025);
        EXPECT_EQ(d.koest_befreit, dec(k.befreit));
        EXPECT_EQ(d.koest_pflichtig, dec(k.pflichtig));
        QStringList texte;
        for (const KoestDetail &x : d.koest_details)
            texte << x.beschreibung;
        EXPECT_EQ(texte, k.details);
        EXPECT_EQ(d.koest_details.first().konto, "T100 Erlöse");
    }
}

TEST_F(SteuerTest, InvoicesByRate) {
    Connection c;
    rechnung(c, "2025-01-10", 100, 20.0, 20, 120); // open
    rechnung(c, "2025-02-10", 100.1, 20.0, 20.02, 120.12, "bezahlt");
    rechnung(c, "2025-03-10", 1000, 20.0, 200, 1200, "storniert"); // cancelled
    // Rates are grouped as whole numbers and the fraction is dropped, not rounded: 12.5 appears
    // under 12. The VAT amount is the stored 10 and is not recalculated from the shortened rate.
    rechnung(c, "2025-04-10", 80, 12.5, 10, 90);                   // rate cut to 12
    rechnung(c, "2025-05-10", 50, 0, 0, 50);
    rechnung(c, "2026-01-01", 1000, 20, 200, 1200); // next year
    c.commit();
    const SteuerDaten d = get_steuer_daten(c, 2025);
    // Rate 0 gets its own group although it brings no VAT, because its net and gross still belong
    // to the totals.
    EXPECT_EQ(d.ust_nach_satz.keys(), (QList<int>{0, 12, 20}));
    EXPECT_EQ(d.ust_nach_satz.value(20).netto, dec("200.1"));
    EXPECT_EQ(d.ust_nach_satz.value(20).ust, dec("40.02"));
    EXPECT_EQ(d.ust_nach_satz.value(20).brutto, dec("240.12"));
    EXPECT_EQ(d.ust_nach_satz.value(12).ust, dec("10"));
    // 40.02 at 20 % plus 10 at 12 %. The cancelled invoice and the one from 2026 would each add
    // 200.
    EXPECT_EQ(d.ust_gesamt, dec("50.02"));
    // a small business that invoiced VAT owes it
    ASSERT_TRUE(d.is_kleinunternehmer);
    EXPECT_EQ(d.ku_ust_warnung(), "Achtung: Rechnungen dieses Zeitraums weisen dennoch Umsatzsteuer aus (50,02 €). "
                                  "Ausgewiesene Umsatzsteuer wird auf Grund der Rechnung geschuldet (§ 11 Abs. 12 UStG).");
    EXPECT_EQ(d.umsatz_brutto, dec("380.12"));
    EXPECT_EQ(d.netto_gesamt(), dec("330.1"));
    ASSERT_EQ(d.rechnungen_details.size(), 3); // VAT above 0 only
    EXPECT_EQ(d.rechnungen_details[0].datum, "2025-01-10");
    EXPECT_EQ(d.rechnungen_details[2].ust_satz, 12);
    EXPECT_EQ(ust_bezeichnung(20), "Normalsteuersatz");
    EXPECT_EQ(ust_bezeichnung(12), "");
}

// The limit itself is still allowed: 55000.00 passes, 55000.01 exceeds it. From 2025 the 10 %
// tolerance ends at 55000 × 1.1 = 60500, again inclusive, so only 60500.01 sets ku_sofort(). In
// 2024, 50000 is far more than 10 % above 35000 and still does not set it. The percentage is
// capped at 100.
TEST_F(SteuerTest, SmallBusinessThreshold) {
    const struct {
        int jahr;
        double brutto;
        const char *grenze;
        bool ueber;
        double prozent;
        bool sofort = false; // more than 10 % above the limit, from 2025 on
    } cases[] = {
        {2025, 55000.00, "55000", false, 100.0}, {2025, 55000.01, "55000", true, 100.0},
        {2025, 44000.00, "55000", false, 80.0},  {2024, 35000.00, "35000", false, 100.0},
        {2024, 35000.01, "35000", true, 100.0},  {2024, 0, "35000", false, 0.0},
        {2025, 60500.00, "55000", true, 100.0},  {2025, 60500.01, "55000", true, 100.0, true},
        {2024, 50000.00, "35000", true, 100.0},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.jahr);
        SCOPED_TRACE(k.brutto);
        DbTest::SetUp();
        Connection c;
        // two invoices, so that the turnover is a sum
        rechnung(c, QStringLiteral("%1-06-01").arg(k.jahr), 0, 0, 0, 5000.0);
        // For the row with turnover 0 this becomes an invoice of -5000, which cancels the first
        // one; the sum has to accept negative amounts.
        rechnung(c, QStringLiteral("%1-06-02").arg(k.jahr), 0, 0, 0, k.brutto - 5000.0);
        c.commit();
        const SteuerDaten d = get_steuer_daten(c, k.jahr);
        EXPECT_EQ(d.ku_grenze, dec(k.grenze));
        EXPECT_EQ(d.ku_ueberschritten, k.ueber);
        EXPECT_DOUBLE_EQ(ku_prozent(d.umsatz_brutto, d.ku_grenze), k.prozent);
        EXPECT_EQ(d.ku_sofort(), k.sofort);
        if (k.ueber) {
            // The short text must open with "Ab Folgejahr" exactly when the tolerance still holds,
            // as for 60500.00, and must not for 60500.01.
            EXPECT_EQ(d.ku_folge_kurz().startsWith("Ab Folgejahr"), !k.sofort) << d.ku_folge_kurz().toStdString();
        }
    }
    // A limit of zero gives 0 percent instead of a division by zero.
    EXPECT_EQ(ku_prozent(dec("10"), Decimal()), 0.0);
    EXPECT_EQ(ku_prozent(dec("-10"), dec("100")), 0.0); // credit notes never make the gauge run backwards
}

// The counted VAT amounts are powers of two, so a wrong total tells which invoice was missed or
// added: quarter 1 is 2 + 1 = 3, quarter 2 is 4 + 8 = 12, quarter 4 is 32 + 64 = 96. The dates sit
// on the first and last days of quarters, where an off-by-one would show.
TEST_F(SteuerTest, QuarterBoundaries) {
    Connection c;
    rechnung(c, "2024-12-31", 1, 20, 1000, 1);
    rechnung(c, "2025-01-01", 10, 20, 2, 12);
    rechnung(c, "2025-03-31", 10, 10, 1, 11);
    rechnung(c, "2025-04-01", 10, 20, 4, 14);
    rechnung(c, "2025-06-30", 10, 20, 8, 18);
    rechnung(c, "2025-09-30", 10, 13, 16, 26);
    rechnung(c, "2025-10-01", 10, 20, 32, 42);
    rechnung(c, "2025-12-31", 10, 20, 64, 74);
    rechnung(c, "2025-12-15", 10, 20, 500, 510, "storniert");
    rechnung(c, "2026-01-01", 1, 20, 1000, 1);
    c.commit();
    const struct {
        int q;
        const char *von;
        const char *bis;
        const char *ust;
        QList<int> saetze;
        // The due month is the second one after the quarter ends, so quarter 4 moves into the next
        // year.
        const char *termin;
    } cases[] = {
        {1, "2025-01-01", "2025-03-31", "3", {10, 20}, "Mai 2025"},
        {2, "2025-04-01", "2025-06-30", "12", {20}, "August 2025"},
        {3, "2025-07-01", "2025-09-30", "16", {13}, "November 2025"},
        {4, "2025-10-01", "2025-12-31", "96", {20}, "Februar 2026"},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.q);
        const QuartalDaten d = get_quartal_daten(c, 2025, k.q);
        EXPECT_EQ(d.von, QString::fromLatin1(k.von));
        EXPECT_EQ(d.bis, QString::fromLatin1(k.bis));
        EXPECT_EQ(d.ust_gesamt, dec(k.ust));
        EXPECT_EQ(d.ust_nach_satz.keys(), k.saetze);
        EXPECT_EQ(uva_abgabetermin(2025, k.q), QString::fromLatin1(k.termin));
    }
    EXPECT_EQ(get_quartal_daten(c, 2025, 1).netto_gesamt(), dec("20"));
    EXPECT_THROW(get_quartal_daten(c, 2025, 0), InputError);
    EXPECT_THROW(get_quartal_daten(c, 2025, 5), InputError);
}

// Business income booked without an invoice counts towards the limit, once;
// invoice payments and the ideal sphere do not count twice or at all.
TEST_F(SteuerTest, BusinessIncomeWithoutInvoiceCountsTowardsTheLimit) {
    Connection c;
    const struct {
        const char *datum;
        double betrag;
        const char *konto;
        int storniert;
        bool zaehlt;
    } buchungen[] = {
        {"2025-03-01", 1000, "4300", 0, true},   // Veranstaltungen
        {"2025-04-01", 600, "4610", 0, true},    // Wirtschaftl. Betrieb
        {"2025-05-01", 250.5, "4420", 0, true},  // Sponsoring
        {"2025-06-01", 80, "4520", 0, true},     // Zweckbetrieb
        {"2025-06-02", 500, "4100", 0, false},   // Spende: ideeller Bereich
        {"2025-06-03", 40, "4000", 0, false},    // Mitgliedsbeitrag
        {"2025-06-04", 300, "4710", 0, false},   // Vermögensverwaltung
        {"2025-06-05", 999, "4300", 1, false},   // storniert
        {"2024-12-31", 777, "4300", 0, false},   // anderes Jahr
    };
    Decimal erwartet;
    for (const auto &b : buchungen) {
        // Every row is flagged as exempt, which shows that this flag does not keep a booking out
        // of the turnover for the limit.
        buchung(c, b.datum, b.betrag, b.konto, 1, "EA", b.storniert);
        if (b.zaehlt) erwartet += Decimal::from_double(b.betrag);
    }
    // an invoice paid on a business account counts by its invoice, not its payment
    rechnung(c, "2025-02-01", 2000, 0, 0, 2000, "bezahlt");
    buchung(c, "2025-02-10", 2000, "4400", 1);
    c.exec("UPDATE rechnungen SET buchung_id = (SELECT MAX(id) FROM buchungen) WHERE rechnungsnr = 'RE-T-1'");
    c.commit();
    const SteuerDaten d = get_steuer_daten(c, 2025);
    EXPECT_EQ(d.umsatz_ohne_rechnung, erwartet);
    // 1000 + 600 + 250.5 + 80 = 1930.50 without invoice, plus the invoice of 2000, makes 3930.50.
    EXPECT_EQ(d.umsatz_brutto, erwartet + Decimal::from_int(2000));
    ASSERT_EQ(d.ku_jahre.size(), 1);
    EXPECT_EQ(d.ku_jahre[0].umsatz(), d.umsatz_brutto);
    EXPECT_TRUE(d.wj_ab_jaenner);
    EXPECT_EQ(d.ku_zeilen(true), QStringList{"Kleinunternehmergrenze 2025: 55.000,00 € – Umsatz 3.930,50 € (davon ohne "
                                             "Rechnung 1.930,50 €)"});
    EXPECT_FALSE(d.ku_zeilen().join('\n').contains("nicht im Jänner"));
}

// The limit is judged per calendar year: a fiscal year from July reaches
// into two calendar years, each with its own limit and turnover.
TEST_F(SteuerTest, AFiscalYearFromJulyIsJudgedPerCalendarYear) {
    Connection c;
    set_config(c, "wj_start_monat", "7");
    buchung(c, "2024-03-01", 30000, "4300", 1); // before the fiscal year, in calendar year 2024
    buchung(c, "2024-09-01", 6000, "4300", 1);
    buchung(c, "2025-03-01", 10000, "4610", 1);
    c.commit();
    // With a July start, 2024 means 2024-07-01 to 2025-06-30. The booking of March 2024 lies
    // outside that period but still counts for calendar year 2024: 30000 + 6000 = 36000, above
    // 35000.
    const SteuerDaten d = get_steuer_daten(c, 2024);
    EXPECT_FALSE(d.wj_ab_jaenner);
    ASSERT_EQ(d.ku_jahre.size(), 2);
    const struct {
        int jahr;
        const char *grenze, *umsatz;
        bool ueber;
    } jahre[] = {{2024, "35000", "36000", true}, {2025, "55000", "10000", false}};
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(d.ku_jahre[i].jahr, jahre[i].jahr);
        EXPECT_EQ(d.ku_jahre[i].grenze, dec(jahre[i].grenze));
        EXPECT_EQ(d.ku_jahre[i].umsatz(), dec(jahre[i].umsatz));
        EXPECT_EQ(d.ku_jahre[i].ueberschritten(), jahre[i].ueber);
    }
    // the fiscal year's own turnover (16.000) is below either limit, the calendar year 2024 is not
    EXPECT_EQ(d.umsatz_brutto, dec("16000"));
    // The flag follows the calendar years in ku_jahre, not umsatz_brutto, so it can be set while
    // the fiscal year's turnover is below the limit.
    EXPECT_TRUE(d.ku_ueberschritten);
    const QString text = steuer_text(d).join('\n');
    EXPECT_TRUE(text.contains("ACHTUNG: Kleinunternehmergrenze 2024 (35.000,00 €) überschritten!")) << text.toStdString();
    EXPECT_TRUE(text.contains("  2024: Grenze 35.000,00 € (gilt bis 2024) – Umsatz 36.000,00 €")) << text.toStdString();
    EXPECT_TRUE(text.contains("  2025: Grenze 55.000,00 € (gilt ab 2025) – Umsatz 10.000,00 €")) << text.toStdString();
    EXPECT_TRUE(text.contains("Das Wirtschaftsjahr beginnt nicht im Jänner: Die Kleinunternehmergrenze gilt je "
                              "Kalenderjahr, nicht je Wirtschaftsjahr. Maßgeblich sind die Umsätze der Kalenderjahre "
                              "2024 und 2025."))
        << text.toStdString();
}
