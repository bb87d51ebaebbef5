// Money to the cent: exact sums, zero results, transfers between money
// accounts, the amount reader and receipt numbers held twice.

#include "app/dashboard.h"
#include "bericht_fixture.h"
#include "berichte/ea_rechnung.h"
#include "berichte/kassabuch.h"
#include "berichte/pruefbericht.h"
#include "berichte/vermoegen.h"
#include "buchhaltung/belege.h"
#include "buchhaltung/betrag.h"
#include "buchhaltung/buchungen.h"
#include "buchhaltung/eroeffnung.h"
#include "buchhaltung/positionen.h"
#include "buchhaltung/storno.h"
#include "db/connection.h"
#include "db/formats.h"
#include "temp_data_dir.h"
#include "util/errors.h"

#include <gtest/gtest.h>

using namespace velmora;
using velmora::test::Buchung;
using velmora::test::buchen;

namespace {

// Each test plants its rows with book() and then opens its own Connection to run the reports on
// them.
class GeldTest : public velmora::test::DbTest {
protected:
    // All rows go in under one transaction, and the commit must come before a test opens its own
    // connection, which would otherwise not see them. Amounts are given as positive numbers; the
    // accounts decide the direction. Rows can be planted as already cancelled or with a receipt
    // number used twice.
    void book(const std::vector<Buchung> &bs) {
        db_connection([&](Connection &c) {
            for (const Buchung &b : bs)
                buchen(c, b);
            c.commit();
        });
    }
    // For failure output and substring searches; a search in the list itself compares whole lines
    // instead.
    static QString joined(const QStringList &l) { return l.join(u'\n'); }
};

// The user is built in memory and handed to the save functions as the person acting.
UserRecord kassier() {
    UserRecord u;
    u.id = 0;
    u.benutzername = QStringLiteral("kassier");
    u.rolle = QStringLiteral("Kassier");
    return u;
}

} // namespace

// Amounts that cancel out to exactly zero, where a binary sum leaves a few
// 1e-17 on either side of it.
TEST_F(GeldTest, CancellingAmountsGiveZeroEverywhere) {
    struct Fall {
        const char *name;
        std::vector<Buchung> buchungen;
        const char *zahlungsart;
    };
    // In doubles 0.10 + 0.20 - 0.30 leaves about 5.6e-17, and 0.30 - 0.10 - 0.20 leaves about
    // -2.8e-17, which would print as -0,00 and could turn the result into a deficit. In the third
    // case the years 2021 to 2023 cancel only together, while 2024 and 2025 each cancel alone, so
    // the carry-forward into 2025 is exactly zero as well.
    const Fall faelle[] = {
        {"Kassa +0,10 +0,20 -0,30",
         {{"2025-02-01", "2025-0001", "4000", 0.10, "Kassa"},
          {"2025-02-02", "2025-0002", "4100", 0.20, "Kassa"},
          {"2025-02-03", "2025-0003", "5100", 0.30, "Kassa"}},
         "Kassa"},
        {"Bank 0,30 -0,10 -0,20",
         {{"2025-02-01", "2025-0001", "4000", 0.30, "Bank"},
          {"2025-02-02", "2025-0002", "5100", 0.10, "Bank"},
          {"2025-02-03", "2025-0003", "5170", 0.20, "Bank"}},
         "Bank"},
        {"Cent-Vorträge über mehrere Jahre",
         {{"2021-03-01", "2021-0001", "4000", 0.10, "Kassa"},
          {"2022-03-01", "2022-0001", "4100", 0.20, "Kassa"},
          {"2023-03-01", "2023-0001", "5100", 0.30, "Kassa"},
          {"2024-03-01", "2024-0001", "4000", 0.30, "Kassa"},
          {"2024-03-02", "2024-0002", "5100", 0.10, "Kassa"},
          {"2024-03-03", "2024-0003", "5100", 0.20, "Kassa"},
          {"2025-03-01", "2025-0001", "4000", 0.10, "Kassa"},
          {"2025-03-02", "2025-0002", "4100", 0.20, "Kassa"},
          {"2025-03-03", "2025-0003", "5100", 0.30, "Kassa"}},
         "Kassa"},
    };
    for (const Fall &f : faelle) {
        SCOPED_TRACE(f.name);
        // Google Test has already run SetUp once before the body. It runs again for each case
        // because the cases reuse receipt numbers such as 2025-0001.
        SetUp();
        book(f.buchungen);
        // Opened after book() has committed and destroyed at the end of the pass, so it is gone
        // before the next SetUp.
        Connection c;
        const QString stand = f.zahlungsart == QStringLiteral("Kassa") ? "Kassastand" : "Bankstand";

        const EaRechnung r = ea_rechnung(c, "2025-01-01", "2025-12-31");
        const QStringList ea = ea_rechnung_text(r, "V", "2025");
        // A result of exactly zero counts as a surplus, so the statement must show ÜBERSCHUSS and
        // not FEHLBETRAG.
        EXPECT_TRUE(r.ueberschuss);
        // contains() on the list matches a complete line, which makes the column padding part of
        // the expectation. On the joined text it finds any substring, which suits the checks that
        // something is absent.
        EXPECT_TRUE(ea.contains("  ÜBERSCHUSS                                             0,00 €")) << joined(ea).toStdString();
        EXPECT_FALSE(joined(ea).contains("-0,00"));
        EXPECT_FALSE(joined(ea).contains("FEHLBETRAG"));

        const QStringList vm = vermoegen_text(vermoegen(c, "2025-12-31"), "V");
        EXPECT_FALSE(joined(vm).contains(stand)) << joined(vm).toStdString(); // a zero position has no line
        EXPECT_FALSE(joined(vm).contains("-0,00"));
        // The computed equity keeps its line at zero, whereas the cash or bank position above
        // disappears.
        EXPECT_TRUE(vm.contains("    2000  Vereinsvermögen (rechnerisch)                0,00 €"));

        const Pruefbericht p = pruefbericht(c, "2025-01-01", "2025-12-31");
        EXPECT_TRUE(pruefbericht_text(p, "V", "2025").contains("    Saldo:                      0,00 €"));

        // the next year: the carry-forward of exactly 0 has no row
        const Buch b = kassabuch(c, f.zahlungsart, "2026-01-01", "2026-12-31");
        EXPECT_TRUE(b.zeilen.isEmpty());
        EXPECT_EQ(b.saldozeile(), QStringLiteral("Aktueller %1: 0,00 €").arg(stand));
        const QByteArray csv = buch_csv(b);
        EXPECT_FALSE(csv.contains("Vortrag"));
        EXPECT_FALSE(csv.contains("-0,00"));
        // the year itself starts without a carry-forward row and ends on exactly 0
        const Buch jahr = kassabuch(c, f.zahlungsart, "2025-01-01", "2025-12-31");
        ASSERT_FALSE(jahr.zeilen.isEmpty());
        // A carry-forward row has buchung_id 0, so any other id shows that the book begins with a
        // real booking.
        EXPECT_NE(jahr.zeilen[0].buchung_id, 0);
        EXPECT_EQ(jahr.saldozeile(), QStringLiteral("Aktueller %1: 0,00 €").arg(stand));
        EXPECT_FALSE(buch_csv(jahr).contains("-0,00"));

        const DashData d = dash_data(c, QDate(2025, 6, 1));
        EXPECT_EQ(format_eur(d.kassa), "0,00 €");
        EXPECT_EQ(format_eur(d.bank), "0,00 €");
        EXPECT_EQ(format_eur(d.saldo), "0,00 €");
    }
}

// Cash income, cash to bank, bank to cash, savings to current account, a
// reserve and a cancelled transfer: one Kassa and one Bank figure in every
// report, the statement's totals untouched by the transfers.
TEST_F(GeldTest, TransfersBetweenMoneyAccountsMoveMoneyInEveryReport) {
    // In a transfer row (UM) the third value is the account the money leaves and the eighth the
    // one that receives it: UM-2025-0001 takes 30,00 from 1000 and adds it to 1100. The payment
    // type stays empty, so reports must find the cash or bank side through the accounts. A final 1
    // marks the row as cancelled.
    book({
        {"2025-01-01", "ERÖFFNUNG-KASSA", "1000", 100.00, "Kassa", "Eröffnung Kassa", "EA", "2000"},
        {"2025-01-01", "ERÖFFNUNG-BANK", "1100", 1000.00, "Bank", "Eröffnung Bank", "EA", "2000"},
        {"2025-02-01", "2025-0001", "4000", 50.00, "Kassa", "Beiträge bar"},
        {"2025-02-02", "2025-0002", "5170", 20.00, "Bank", "Kontoführung"},
        {"2025-03-01", "UM-2025-0001", "1000", 30.00, "", "Bargeld zur Bank", "UM", "1100"},
        {"2025-03-02", "UM-2025-0002", "1100", 10.00, "", "Wechselgeld holen", "UM", "1000"},
        {"2025-03-03", "UM-2025-0003", "1110", 200.00, "", "Vom Sparkonto", "UM", "1100"},
        {"2025-03-04", "UM-2025-0004", "1100", 40.00, "", "Rücklage bilden", "UM", "2200"},
        {"2025-03-05", "UM-2025-0005", "1000", 5.00, "", "storniert", "UM", "1100", 1},
    });
    // opening + income - expenses ± money transfers
    const double kassa = 100 + 50 - 30 + 10;       // 130
    // The 40,00 for the reserve are not deducted: 2200 is no money account, and the money stays in
    // the bank. The cancelled 5,00 appear in neither sum.
    const double bank = 1000 - 20 + 30 - 10 + 200; // 1200
    Connection c;

    const Buch kb = kassabuch(c, "Kassa", "2025-01-01", "2025-12-31");
    // The opening, one income and two transfers. The running balance goes 100, 150, 120, 130.
    ASSERT_EQ(kb.zeilen.size(), 4);
    // The account column names the other side of the transfer, here 1100, because the book itself
    // already stands for cash. Income and expense have separate columns, and the unused one is
    // empty rather than 0,00.
    EXPECT_EQ(kb.zeilen[2].zellen(), QStringList({"01.03.2025", "UM-2025-0001", "1100 Bank Girokonto",
                                                  "Bargeld zur Bank", "", "30,00 €", "120,00 €"}));
    EXPECT_EQ(kb.zeilen[3].zellen(), QStringList({"02.03.2025", "UM-2025-0002", "1100 Bank Girokonto",
                                                  "Wechselgeld holen", "10,00 €", "", "130,00 €"}));
    EXPECT_TRUE(kb.zeilen[3].umbuchung);
    // Comparing doubles for equality works here because whole euros are exact in binary.
    EXPECT_EQ(kb.endsaldo, kassa);

    const Buch bb = kassabuch(c, "Bank", "2025-01-01", "2025-12-31");
    QStringList belege;
    // The list also proves what is left out: UM-2025-0004 to the reserve and the cancelled
    // UM-2025-0005 have no row.
    for (const BuchZeile &z : bb.zeilen)
        belege << z.belegnr + u' ' + z.konto;
    EXPECT_EQ(belege, QStringList({"ERÖFFNUNG-BANK 1100 Bank Girokonto", "2025-0002 5170 Bankspesen / Kontoführung",
                                   "UM-2025-0001 1000 Kassa", "UM-2025-0002 1000 Kassa",
                                   "UM-2025-0003 1110 Bank Sparkonto"}));
    // Money from savings arrives as income in the bank book, although the statement below does not
    // count it as income.
    EXPECT_EQ(bb.zeilen[4].einnahme, 200);
    EXPECT_EQ(bb.endsaldo, bank);

    // the next year starts from the same figures
    EXPECT_EQ(kassabuch(c, "Kassa", "2026-01-01", "2026-12-31").vortrag, kassa);
    EXPECT_EQ(kassabuch(c, "Bank", "2026-01-01", "2026-12-31").vortrag, bank);

    const EaRechnung r = ea_rechnung(c, "2025-01-01", "2025-12-31");
    EXPECT_EQ(r.kassenstand, kassa);
    EXPECT_EQ(r.bankstand, bank);
    EXPECT_EQ(r.geldvermoegen, kassa + bank);
    // Neither the openings nor the transfers may enter these totals, otherwise moving money
    // between accounts would look like earning or spending it.
    EXPECT_EQ(r.einnahmen.summe, 50);
    EXPECT_EQ(r.ausgaben.summe, 20);
    EXPECT_EQ(r.ergebnis, 30);

    const Vermoegen v = vermoegen(c, "2025-12-31");
    const QStringList vt = vermoegen_text(v, "V");
    for (const char *line : {"    1000  Kassa                                      130,00 €",
                             "    1100  Bank Girokonto                           1.200,00 €",
                             "    1110  Bank Sparkonto                            -200,00 €",
                             "    2200  Zweckgebundene Rücklagen                    40,00 €"})
        EXPECT_TRUE(vt.contains(QString::fromUtf8(line))) << line << "\n" << joined(vt).toStdString();
    // The savings account had no opening, so it stands at -200 and the assets are 1330 - 200 =
    // 1130. The other side agrees: openings of 1100 plus the result of 30, with the reserve only
    // regrouping 40 of it.
    EXPECT_EQ(v.summe_aktiva, kassa + bank - 200);
    EXPECT_EQ(v.summe_passiva, v.summe_aktiva);

    const DashData d = dash_data(c, QDate(2025, 6, 1));
    EXPECT_EQ(d.kassa, kassa);
    EXPECT_EQ(d.bank, bank);
    // saldo is the result of the year, 50 - 20, and not the money held, which would be 1330.
    EXPECT_EQ(d.saldo, 30);
}

// The one-pass positions of all money payment types equal each type's own
// position at every date: openings, cent amounts, transfers in both
// directions, from savings, to a reserve, cancelled, and a transfer to a
// non-money account.
TEST_F(GeldTest, OnePassPositionsEqualEachTypesPosition) {
    book({
        {"2025-01-01", "ERÖFFNUNG-KASSA", "1000", 100.00, "Kassa", "Eröffnung Kassa", "EA", "2000"},
        {"2025-01-01", "ERÖFFNUNG-BANK", "1100", 1000.00, "Bank", "Eröffnung Bank", "EA", "2000"},
        {"2025-02-01", "2025-0001", "4000", 0.10, "Kassa", "Beiträge bar"},
        {"2025-02-01", "2025-0002", "4000", 0.20, "Kassa", "Beiträge bar"},
        {"2025-02-02", "2025-0003", "5170", 20.30, "Bank", "Kontoführung"},
        {"2025-02-03", "2025-0004", "5100", 0.30, "Kassa", "Material", "EA", "", 1},
        {"2025-03-01", "UM-2025-0001", "1000", 30.10, "", "Bargeld zur Bank", "UM", "1100"},
        {"2025-03-02", "UM-2025-0002", "1100", 10.20, "", "Wechselgeld holen", "UM", "1000"},
        {"2025-03-03", "UM-2025-0003", "1110", 200.00, "", "Vom Sparkonto", "UM", "1100"},
        {"2025-03-04", "UM-2025-0004", "1100", 40.00, "", "Rücklage bilden", "UM", "2200"},
        {"2025-03-05", "UM-2025-0005", "1000", 5.00, "", "storniert", "UM", "1100", 1},
        {"2025-03-06", "UM-2025-0006", "1000", 0.30, "", "Kassa zum Sparkonto", "UM", "1110"},
        {"2026-01-10", "2026-0001", "4000", 0.10, "Bank", "Beitrag"},
    });
    Connection c;
    // The dates cover the day before the first booking, days on which a position changes, the day
    // of the cancelled transfer, the year end and an end date beyond every booking. A cut-off that
    // is off by one day in just one of the two calculations shows up here.
    for (const char *bis : {"2024-12-31", "2025-01-01", "2025-02-01", "2025-03-01", "2025-03-02", "2025-03-05",
                            "2025-12-31", "9999-12-31"}) {
        SCOPED_TRACE(bis);
        const QList<Decimal> alle = geldstaende(c, bis);
        // Must hold before the loop, which pairs both lists by index: entry i of geldstaende
        // belongs to entry i of GELD_ZAHLUNGSARTEN.
        ASSERT_EQ(alle.size(), GELD_ZAHLUNGSARTEN().size());
        for (qsizetype i = 0; i < alle.size(); ++i) {
            const QString &art = GELD_ZAHLUNGSARTEN().at(i).zahlungsart;
            EXPECT_EQ(alle[i], geldstand(c, art, bis)) << art.toStdString();
        }
    }
    // and the figures themselves, to the cent
    const QList<Decimal> ende = geldstaende(c, "9999-12-31");
    EXPECT_EQ(ende[0], Decimal::from_cents(10000 + 10 + 20 - 3010 + 1020 - 30));            // Kassa 70,10
    // The 40,00 for the reserve are absent, and so are the 0,30 that went from cash to savings,
    // since 1110 is not part of Bank. The 200,00 from savings do count. The last 10 cents are the
    // booking of January 2026, included because of the late end date.
    EXPECT_EQ(ende[1], Decimal::from_cents(100000 - 2030 + 3010 - 1020 + 20000 + 10));     // Bank 1.199,70
    // The dashboard is asked for a day after the last booking, so it must give the same figures.
    EXPECT_EQ(dash_data(c, QDate(2026, 6, 1)).kassa, ende[0].to_double());
    EXPECT_EQ(dash_data(c, QDate(2026, 6, 1)).bank, ende[1].to_double());
}

TEST_F(GeldTest, ExactSumsOfManyCents) {
    std::vector<Buchung> bs;
    // The number is padded to four digits, giving 2025-0001 to 2025-0010, so the expense below can
    // follow as 2025-0011.
    for (int i = 0; i < 10; ++i)
        bs.push_back({"2025-04-01", QStringLiteral("2025-%1").arg(i + 1, 4, 10, QChar('0')), "4000", 0.10, "Kassa"});
    bs.push_back({"2025-04-02", "2025-0011", "5100", 1.00, "Kassa"});
    book(bs);
    Connection c;
    // Tested on the Decimal itself: a formatted 0,00 would hide a remainder smaller than half a
    // cent.
    EXPECT_TRUE(geldstand(c, "Kassa", "2025-12-31").is_zero());
    const EaRechnung r = ea_rechnung(c, "2025-01-01", "2025-12-31");
    EXPECT_EQ(r.einnahmen.summe, 1.0); // ten binary 0.1 sum to 0.9999999999999999
    EXPECT_EQ(r.ergebnis, 0.0);
}

TEST(Betrag, OneReaderRefusesWhatTheUserCannotHaveMeant) {
    // 400 digits exceed the largest double, about 1.8e308. The reader still has to answer "too
    // large" and not "no number" or infinity.
    static const std::string vierhundertNeunen(400, '9'); // outlives the table
    struct Fall {
        const char *text;
        BetragFehler fehler;
        double wert;
    };
    // A single point is read as a decimal point, so 12.345 has three decimals and is refused
    // instead of being taken for twelve thousand. Zeros count as decimals too, hence 5,000 fails.
    // Point and comma together, or an exponent, are no number at all. The limit applies to both
    // signs: 999999999,99 passes, 1000000000 does not. The value in refused rows is a filler that
    // is not compared.
    const Fall faelle[] = {
        {"12,50", BetragFehler::Keiner, 12.5},
        {" 12,50 € ", BetragFehler::Keiner, 12.5},
        {"999999999,99", BetragFehler::Keiner, 999999999.99},
        {"-5", BetragFehler::Keiner, -5},
        {",5", BetragFehler::Keiner, 0.5},
        {"12.345", BetragFehler::ZuVieleStellen, 0},
        {"0,001", BetragFehler::ZuVieleStellen, 0},
        {"5,000", BetragFehler::ZuVieleStellen, 0},
        {"1000000000", BetragFehler::ZuGross, 0},
        {"-1000000000", BetragFehler::ZuGross, 0},
        {"1000000000000000000000000000000000000000000000000000000000000", BetragFehler::ZuGross, 0},
        {vierhundertNeunen.c_str(), BetragFehler::ZuGross, 0},
        {"1.234,56", BetragFehler::KeineZahl, 0},
        {"1e61", BetragFehler::KeineZahl, 0},
        {"abc", BetragFehler::KeineZahl, 0},
        {"", BetragFehler::KeineZahl, 0},
    };
    for (const Fall &f : faelle) {
        SCOPED_TRACE(f.text);
        const GelesenerBetrag b = lies_betrag(QString::fromUtf8(f.text));
        EXPECT_EQ(b.fehler, f.fehler);
        if (b.ok()) {
            EXPECT_EQ(b.wert, f.wert);
        }
    }
    // Returns the refusal's text, or a null QString when the amount was accepted. Qt compares a
    // null string as equal to "", which the last check relies on.
    auto meldung = [](const char *text) {
        try {
            positiver_betrag(QString::fromUtf8(text), "Gültigen Betrag eingeben");
        } catch (const InputError &e) {
            return e.message();
        }
        return QString();
    };
    // Zero and negative amounts get the text passed by the caller, because lies_betrag itself
    // accepts -5 as a number. Too many decimals and too large values bring their own text,
    // whatever the caller passed.
    EXPECT_EQ(meldung("0"), "Gültigen Betrag eingeben");
    EXPECT_EQ(meldung("-5"), "Gültigen Betrag eingeben");
    EXPECT_EQ(meldung("12.345"), "Betrag '12.345' hat mehr als zwei Nachkommastellen.\n"
                                 "Bitte in Euro und Cent ohne Tausenderpunkt eingeben (z. B. 1234,50).");
    EXPECT_EQ(meldung("1000000000"), "Betrag '1000000000' ist zu groß: höchstens 999.999.999,99 €.");
    EXPECT_EQ(meldung("7,25"), "");
}

TEST_F(GeldTest, RefusedAmountsWriteNothingInBookingTransferAndOpening) {
    // Each lookup uses a temporary connection that is closed again before any save starts.
    auto id = [](const char *sql) { return Connection().scalar(QString::fromUtf8(sql)).toLongLong(); };
    BuchungInput b;
    b.datumIso = "2025-03-01";
    b.kontoId = id("SELECT id FROM konten WHERE kontonr = '5100'");
    b.belegnr = "2025-0001";
    b.zahlungsartId = id("SELECT id FROM zahlungsarten WHERE bezeichnung = 'Kassa'");
    // The transfer takes its date in display form, while BuchungInput above takes ISO text. The
    // amount is filled in by the loop.
    UmbuchungInput u{"01.03.2025", id("SELECT id FROM konten WHERE kontonr = '1000'"),
                     id("SELECT id FROM konten WHERE kontonr = '1100'"), "", "", "UM-2025-0001"};
    for (const char *bad : {"0,001", "12.345", "1000000000"}) {
        SCOPED_TRACE(bad);
        b.betrag = bad;
        u.betrag = bad;
        EXPECT_THROW(save_buchung(kassier(), b), InputError);
        EXPECT_THROW(save_umbuchung(kassier(), u), InputError);
        EXPECT_THROW(parse_eroeffnung(bad, ""), InputError);
    }
    Connection c;
    EXPECT_EQ(c.scalar("SELECT COUNT(*) FROM buchungen").toInt(), 0);
    // The log is counted too: a refusal has to come before any write, not leave a trace of a
    // booking that does not exist.
    EXPECT_EQ(c.scalar("SELECT COUNT(*) FROM audit_log WHERE tabelle = 'buchungen'").toInt(), 0);
    // the limit itself minus a cent is fine
    b.betrag = "999999999,99";
    // Uses the same receipt number as the refused attempts, so it also shows that they did not use
    // it up.
    EXPECT_EQ(save_buchung(kassier(), b).betrag, 999999999.99);
}

// The date field of the booking page hands over a date, not text: its year
// is checked all the same.
TEST_F(GeldTest, ABookingInAYearOfATypingErrorIsRefused) {
    auto id = [](const char *sql) { return Connection().scalar(QString::fromUtf8(sql)).toLongLong(); };
    BuchungInput b;
    b.kontoId = id("SELECT id FROM konten WHERE kontonr = '5100'");
    b.belegnr = "2025-0001";
    b.zahlungsartId = id("SELECT id FROM zahlungsarten WHERE bezeichnung = 'Kassa'");
    b.betrag = "10";
    // The year just above the range, a typing slip for 2026 and the year just below the range.
    for (const char *iso : {"9999-01-01", "0226-03-01", "1900-03-01"}) {
        b.datumIso = QString::fromLatin1(iso);
        try {
            save_buchung(kassier(), b);
            ADD_FAILURE() << iso;
        } catch (const InputError &e) {
            // Only the end is compared, as the start of the message depends on the date.
            EXPECT_TRUE(e.message().endsWith("das Jahr muss zwischen 1901 und 9998 liegen")) << e.message().toStdString();
        }
    }
    EXPECT_EQ(Connection().scalar("SELECT COUNT(*) FROM buchungen").toInt(), 0);
    // The last day allowed is stored unchanged. The query below needs no WHERE because this is
    // then the only row.
    b.datumIso = "9998-12-31";
    save_buchung(kassier(), b);
    EXPECT_EQ(Connection().scalar("SELECT datum FROM buchungen").toString(), "9998-12-31");
}

TEST(Betrag, HugeAmountsPrintWithAllTheirDigits) {
    // the exact binary value, all 64 characters (a fixed buffer cut it)
    EXPECT_EQ(amount_2dp(1e61), "9999999999999999493871352970740188669636450110134100730839040.00");
    // 1e21 is exact as a double, so only zeros follow the 1, unlike 1e61, which is held as the
    // nearest binary value. It also lies beyond the range of a 64-bit integer, about 9.2e18, so
    // formatting must not go through one.
    EXPECT_EQ(format_eur(1e21), "1.000.000.000.000.000.000.000,00 €");
}

TEST_F(GeldTest, ReceiptNumberHeldTwiceMeansTheActiveBooking) {
    // The cancelled opening is written before the active one, so a lookup that simply took the
    // first row would return the wrong booking.
    book({
        {"2025-01-01", "ERÖFFNUNG-KASSA", "1000", 100.00, "Kassa", "alt", "EA", "2000", 1},
        {"2025-01-01", "ERÖFFNUNG-KASSA", "1000", 150.00, "Kassa", "neu", "EA", "2000"},
        {"2025-02-01", "2025-0001", "4000", 5.00, "Kassa", "nur storniert", "EA", "", 1},
    });
    Connection c;
    // Found by its description, since the receipt number fits two rows.
    const qint64 neu = c.scalar("SELECT id FROM buchungen WHERE beschreibung = 'neu'").toLongLong();
    EXPECT_EQ(buchung_id_for_belegnr(c, "ERÖFFNUNG-KASSA"), neu);
    EXPECT_EQ(find_storno_kandidat(c, "ERÖFFNUNG-KASSA").id, neu);
    // only a cancelled one: that one
    EXPECT_EQ(buchung_id_for_belegnr(c, "2025-0001"),
              c.scalar("SELECT id FROM buchungen WHERE beschreibung = 'nur storniert'").toLongLong());
    // The plain lookup still returns a booking that exists only as cancelled, but as a candidate
    // for cancelling it is refused, so nothing can be cancelled twice.
    try {
        find_storno_kandidat(c, "2025-0001");
        ADD_FAILURE() << "no error";
    } catch (const InputError &e) {
        EXPECT_EQ(e.message(), "Buchung '2025-0001' ist bereits storniert.");
    }
}
