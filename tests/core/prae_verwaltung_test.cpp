/*
 * Runs PRAE recipients and payments through the save, delete and report functions against a test
 * database and compares the exact German texts, the stored rows, the audit entries and the
 * bookings. The helpers below build an input, save it as the treasurer and hand back the new id or
 * the refusal text. A payment passes the checks of right, input and limits before it is written,
 * and its booking in the accounts is made or cancelled along with it. Amounts, dates and day
 * counts go in as typed text, so the parsing is tested too. Booking numbers run on within a test,
 * so an added or removed payment shifts the expected numbers after it.
 */
#include "db/config_store.h"
#include "db/connection.h"
#include "prae/prae_schema.h"
#include "prae/prae_verwaltung.h"
#include "temp_data_dir.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>

// GoogleTest finds PrintTo by argument-dependent lookup, so it has to stand in the namespace of
// QString, which these macros open when Qt is built with one. Failed comparisons then print
// readable text.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString &s, std::ostream *os) {
    *os << '"' << s.toStdString() << '"';
}
QT_END_NAMESPACE

using namespace velmora;
using velmora::test::DbTest;

namespace {

using velmora::test::user_of;

// Default actor of the helpers; this role holds the right to change PRAE data.
const UserRecord kassier = user_of(QStringLiteral("Kassier"));

// Saves through the regular function, so each call also writes an audit entry. Tests that compare
// audit counts take their starting value after it.
qint64 empfaenger(const QString &vor, const QString &nach, const QString &svnr = {}) {
    PraeEmpfaengerInput in;
    in.vorname = vor;
    in.nachname = nach;
    in.svnr = svnr;
    return save_prae_empfaenger(kassier, in);
}

// Only builds the input and saves nothing. als_ausgabe keeps its default, under which the payment
// is booked as an expense; the payment kind is Kassa unless the test changes it.
PraeAuszahlungInput zahlung(qint64 emp, const QString &datum, const QString &betrag,
                            const QString &tage = "1") {
    PraeAuszahlungInput in;
    in.empfaenger_id = emp;
    in.datum = datum;
    in.betrag = betrag;
    in.einsatztage = tage;
    in.zahlungsart_id = Connection().scalar("SELECT id FROM zahlungsarten WHERE bezeichnung = 'Kassa'").toLongLong();
    return in;
}

// Saves with the warnings already confirmed, so a sum close to the monthly limit does not hold up
// the setup. A refusal throws InputError, which is not caught here and fails the test.
qint64 zahle(qint64 emp, const QString &datum, const QString &betrag, const QString &tage = "1") {
    const PraeSpeicherErgebnis r = save_prae_auszahlung(kassier, zahlung(emp, datum, betrag, tage), true);
    EXPECT_TRUE(r.gespeichert);
    return r.id;
}

qint64 count(const QString &sql) {
    Connection c;
    return c.scalar(sql).toLongLong();
}

/// The refusal text of a save, or "" when it went through.
QString refusal(const PraeAuszahlungInput &in, const UserRecord &u = kassier) {
    // Warnings count as confirmed, so only real refusals give a text. When the input is accepted,
    // the payment is really written and counts towards the month in later checks.
    try {
        save_prae_auszahlung(u, in, true);
        return {};
    } catch (const InputError &e) {
        return e.title() + "/" + e.message();
    }
}

} // namespace

TEST_F(DbTest, PraePaymentsOverTheLimitsAreRefusedAndNothingIsWritten) {
    // March now holds 600,00 € at 100,00 € a day. The February payment sits exactly on both
    // limits, 720 / 6 = 120, and must not count towards March.
    const qint64 anna = empfaenger("Anna", "Berger");
    zahle(anna, "02.03.2026", "300", "3");
    zahle(anna, "31.03.2026", "300", "3");
    zahle(anna, "28.02.2026", "720", "6"); // another month
    // The expected text is title and message joined by a slash. In "Monat", 120,01 € over two days
    // stays below the daily rate, but 600,00 + 120,01 = 720,01 breaks the month. In "beide", 250 /
    // 2 = 125 and 600 + 250 = 850 break both limits, and one message names both, the daily rate
    // first.
    const struct {
        const char *name, *datum, *betrag, *tage, *text;
    } cases[] = {
        {"Tagessatz", "15.04.2026", "120,01", "1",
         "PRAE-Grenzen überschritten/Tagessatz 120,01 € überschreitet Maximum von 120,00 € pro Tag!"},
        {"Monat", "15.03.2026", "120,01", "2",
         "PRAE-Grenzen überschritten/Monatssumme 720,01 € überschreitet Maximum von 720,00 €!\n"
         "(Bisherige Auszahlungen im März 2026: 600,00 €)"},
        {"beide, Tagessatz zuerst", "15.03.2026", "250", "2",
         "PRAE-Grenzen überschritten/Tagessatz 125,00 € überschreitet Maximum von 120,00 € pro Tag!\n"
         "Monatssumme 850,00 € überschreitet Maximum von 720,00 €!\n(Bisherige Auszahlungen im März 2026: "
         "600,00 €)"},
        // euros and cents only: list, audit entry and annual report must show the same cents
        {"Zehntelcent", "15.03.2026", "120.005", "2",
         "Fehler/Betrag '120.005' hat mehr als zwei Nachkommastellen.\nBitte in Euro und Cent ohne Tausenderpunkt "
         "eingeben (z. B. 1234,50)."},
        {"kein Empfänger", "15.03.2026", "10", "1", "Fehler/Bitte einen Empfänger auswählen."},
        {"Datum", "31.02.2026", "10", "1", "Fehler/Ungültiges Datum (TT.MM.JJJJ)."},
        {"Datum ISO", "2026-03-15", "10", "1", "Fehler/Ungültiges Datum (TT.MM.JJJJ)."},
        {"Betrag 0", "15.03.2026", "0", "1", "Fehler/Ungültiger Betrag."},
        {"Betrag negativ", "15.03.2026", "-5", "1", "Fehler/Ungültiger Betrag."},
        {"Betrag unter einem Cent", "15.03.2026", "0,004", "1",
         "Fehler/Betrag '0,004' hat mehr als zwei Nachkommastellen.\nBitte in Euro und Cent ohne Tausenderpunkt "
         "eingeben (z. B. 1234,50)."},
        {"Betrag Text", "15.03.2026", "zehn", "1", "Fehler/Ungültiger Betrag."},
        {"Betrag riesig", "15.03.2026", "99999999999999999999999", "1",
         "Fehler/Betrag '99999999999999999999999' ist zu groß: höchstens 999.999.999,99 €."},
        {"Tage 0", "15.03.2026", "10", "0", "Fehler/Ungültige Anzahl Einsatztage."},
        {"Tage gebrochen", "15.03.2026", "10", "1,5", "Fehler/Ungültige Anzahl Einsatztage."},
    };
    // Taken after the setup, so that the comparison below sees only what the refused saves might
    // have written.
    const qint64 before = count("SELECT COUNT(*) FROM prae_auszahlungen");
    const qint64 audits = count("SELECT COUNT(*) FROM audit_log");
    for (const auto &k : cases) {
        PraeAuszahlungInput in = zahlung(anna, k.datum, k.betrag, k.tage);
        // The table has no column for the recipient, so this case is picked by its name; the
        // string here and in the table must stay the same.
        if (QString::fromUtf8(k.name) == "kein Empfänger") in.empfaenger_id = 0;
        EXPECT_EQ(refusal(in), QString::fromUtf8(k.text)) << k.name;
    }
    EXPECT_EQ(count("SELECT COUNT(*) FROM prae_auszahlungen"), before);
    EXPECT_EQ(count("SELECT COUNT(*) FROM audit_log"), audits);
    // exactly at the limits passes; an empty day count means one day
    EXPECT_EQ(refusal(zahlung(anna, "15.03.2026", "120", "")), "");
}

TEST_F(DbTest, PraeTheYearHasNoLimitBeyondItsMonths) {
    // Only the daily and monthly limits bind: twelve full months are 8.640 €.
    const qint64 anna = empfaenger("Anna", "Berger");
    // Each month gets 720 € over 6 days, which is 120 € a day and so the most that both limits
    // allow.
    for (int m = 1; m <= 12; ++m)
        EXPECT_EQ(
            refusal(zahlung(anna, QStringLiteral("01.%1.2026").arg(m, 2, 10, QLatin1Char('0')), "720", "6")),
            "");
    Connection c;
    EXPECT_EQ(prae_jahresmeldung(c, 2026).gesamt, Decimal::from_int(8640));
}

TEST_F(DbTest, PraeWarningsWriteOnlyAfterConfirmation) {
    const qint64 anna = empfaenger("Anna", "Berger");
    zahle(anna, "01.05.2026", "600", "5");
    // 600,00 + 48,01 leaves 720,00 - 648,01 = 71,99 € in the month, which is allowed but brings a
    // warning.
    const PraeAuszahlungInput in = zahlung(anna, "20.05.2026", "48,01");
    // With false as the last argument, a save that has warnings returns them and writes nothing;
    // the caller repeats the same input with true once the user agrees.
    const PraeSpeicherErgebnis first = save_prae_auszahlung(kassier, in, false);
    EXPECT_FALSE(first.gespeichert);
    EXPECT_EQ(first.warnungen, QStringList{"Fast am Monatslimit: Noch 71,99 € verfügbar im Mai 2026"});
    EXPECT_EQ(count("SELECT COUNT(*) FROM prae_auszahlungen"), 1);
    const PraeSpeicherErgebnis second = save_prae_auszahlung(kassier, in, true);
    ASSERT_TRUE(second.gespeichert);
    // The booking number is 0002, directly after that of the first payment, so the unconfirmed
    // attempt used up none.
    EXPECT_EQ(second.meldung,
              "PRAE-Auszahlung erstellt.\n\nEmpfänger: Anna Berger\nBetrag: 48,01 €\nEinsatztage: 1\n"
              "Ausgabe gebucht: 2026-0002 (Konto 5450)");
    // stored as entered
    Connection c;
    EXPECT_EQ(c.scalar("SELECT betrag FROM prae_auszahlungen WHERE id = ?", {second.id}).toDouble(), 48.01);
    EXPECT_EQ(
        c.scalar("SELECT details FROM audit_log WHERE tabelle = 'prae_auszahlungen' AND aktion = 'INSERT' "
                 "AND datensatz_id = ?",
                 {second.id})
            .toString(),
        "PRAE-Auszahlung: Anna Berger, 48,01 €");
}

TEST_F(DbTest, PraeEditingDoesNotCountThePaymentAgainstItself) {
    const qint64 anna = empfaenger("Anna", "Berger");
    // March holds 400 + 300 = 700 €. Raising the second payment to 320 gives 400 + 320 = 720 and
    // fits; if the stored 300 still counted, the sum would be 1.020 and the edit would be refused.
    zahle(anna, "02.03.2026", "400", "4");
    const qint64 edited = zahle(anna, "03.03.2026", "300", "3");
    PraeAuszahlungInput in = zahlung(anna, "03.03.2026", "320", "3");
    // The id turns the save into a change of that payment; with id 0 it would be a new one.
    in.id = edited;
    const PraeSpeicherErgebnis r = save_prae_auszahlung(kassier, in, true);
    ASSERT_TRUE(r.gespeichert);
    // The two payments took the numbers 0001 and 0002. The changed amount is booked anew under
    // 0003.
    EXPECT_EQ(r.meldung,
              "PRAE-Auszahlung aktualisiert.\n\nEmpfänger: Anna Berger\nBetrag: 320,00 €\nEinsatztage: 3\n"
              "Ausgabe gebucht: 2026-0003 (Konto 5450)");
    in.betrag = "320,01";
    // The sum named as paid so far is 400, without the payment being edited.
    EXPECT_EQ(refusal(in),
              "PRAE-Grenzen überschritten/Monatssumme 720,01 € überschreitet Maximum von 720,00 €!\n"
              "(Bisherige Auszahlungen im März 2026: 400,00 €)");
    Connection c;
    // The refused edit to 320,01 has left the earlier amount in place.
    EXPECT_EQ(load_prae_auszahlung(c, edited).betrag, 320.0);
    EXPECT_EQ(c.scalar("SELECT details FROM audit_log WHERE aktion = 'UPDATE' AND datensatz_id = ?", {edited})
                  .toString(),
              "PRAE-Auszahlung geändert: Anna Berger, 320,00 €");
}

TEST_F(DbTest, PraeDeactivatedRecipientKeepsEarlierPaymentsButGetsNoNewOnes) {
    const qint64 anna = empfaenger("Anna", "Berger");
    const qint64 bernd = empfaenger("Bernd", "Auer");
    const qint64 alt = zahle(anna, "10.04.2026", "100");
    deactivate_prae_empfaenger(kassier, anna);
    {
        Connection c;
        const QList<PraeAuszahlung> list = list_prae_auszahlungen(c, 2026);
        ASSERT_EQ(list.size(), 1);
        EXPECT_EQ(list[0].empfaenger, "Anna Berger");
        EXPECT_FALSE(list[0].empfaenger_aktiv);
        const PraeJahresmeldung m = prae_jahresmeldung(c, 2026);
        // The report goes by the payments of the year, so a recipient who is no longer active
        // keeps the row.
        ASSERT_EQ(m.zeilen.size(), 1);
        EXPECT_EQ(m.zeilen[0].nachname, "Berger");
        EXPECT_EQ(aktive_prae_empfaenger(c).size(), 1);
        EXPECT_EQ(list_prae_empfaenger(c).last().id, anna); // active ones first
        EXPECT_EQ(
            c.scalar("SELECT details FROM audit_log WHERE tabelle = 'prae_empfaenger' AND aktion = 'UPDATE'")
                .toString(),
            "PRAE-Empfänger deaktiviert");
    }
    EXPECT_EQ(refusal(zahlung(anna, "11.04.2026", "50")),
              "Fehler/Anna Berger ist deaktiviert und kann keine PRAE-Auszahlungen erhalten.");
    // the payment it has can still be corrected, but not moved to it from elsewhere
    PraeAuszahlungInput fix = zahlung(anna, "10.04.2026", "90");
    // With its own id the payment stays with the recipient it already had, which is allowed
    // although that recipient is inactive.
    fix.id = alt;
    EXPECT_EQ(refusal(fix), "");
    PraeAuszahlungInput move = zahlung(anna, "12.04.2026", "10");
    // This payment belongs to Bernd, and saving it with Anna as recipient would give her a new
    // payment. The check therefore has to compare the stored recipient with the entered one.
    move.id = zahle(bernd, "12.04.2026", "10");
    EXPECT_EQ(refusal(move), "Fehler/Anna Berger ist deaktiviert und kann keine PRAE-Auszahlungen erhalten.");
}

TEST_F(DbTest, PraeAnnualReportRowsAndSums) {
    // three recipients across two years; one deactivated, one only in the other year
    PraeEmpfaengerInput z;
    z.vorname = "Zoe";
    z.nachname = "Zach";
    // Day and month may be typed without leading zeros; the report below gives the date back as
    // 1990-01-07.
    z.geburtsdatum = "7.1.1990";
    z.svnr = "1234 070190";
    // The blanks around the street must be gone in the report's address.
    z.adresse = " Hauptstraße 1 ";
    z.plz = "1010";
    z.ort = "Wien";
    const qint64 zoe = save_prae_empfaenger(kassier, z);
    PraeEmpfaengerInput a;
    a.vorname = "Anna";
    a.nachname = "Berger";
    a.plz = "8010";
    a.ort = "Graz";
    const qint64 anna = save_prae_empfaenger(kassier, a);
    const qint64 otto = empfaenger("Otto", "Alt");
    // The last day of 2025 and the first of 2026 show that the year is cut exactly between them.
    zahle(zoe, "31.12.2025", "99");
    zahle(zoe, "01.01.2026", "16,01");
    for (int i = 0; i < 5; ++i)
        zahle(zoe, QStringLiteral("0%1.02.2026").arg(i + 1), "16,01");
    zahle(zoe, "10.03.2026", "0,1");
    // Zoe's days in 2026 are 1 + 5 + 1 + 2 = 9.
    zahle(zoe, "11.03.2026", "0,2", "2");
    zahle(anna, "15.06.2026", "240", "2");
    zahle(otto, "15.06.2025", "50");
    deactivate_prae_empfaenger(kassier, anna);
    // The setting is committed on its own connection before the one for the report is opened.
    db_connection([](Connection &c) {
        set_config(c, "zvr_zahl", "123456789");
        c.commit();
    });

    Connection c;
    const PraeJahresmeldung m = prae_jahresmeldung(c, 2026);
    EXPECT_EQ(m.zvr_zahl, "123456789");
    ASSERT_EQ(m.zeilen.size(), 2);
    // Rows are ordered by surname, not by entry: Zoe Zach was saved first and comes last.
    EXPECT_EQ(m.zeilen[0].nachname, "Berger");
    // Anna has no street, so the address must not begin with a comma.
    EXPECT_EQ(m.zeilen[0].adresse, "8010 Graz");
    EXPECT_FALSE(m.zeilen[0].aktiv);
    EXPECT_EQ(m.zeilen[0].summe, Decimal::from_int(240));
    EXPECT_EQ(m.zeilen[0].einsatztage, 2);
    EXPECT_EQ(m.zeilen[1].vorname, "Zoe");
    EXPECT_EQ(m.zeilen[1].geburtsdatum, "1990-01-07");
    EXPECT_EQ(m.zeilen[1].svnr, "1234 070190");
    EXPECT_EQ(m.zeilen[1].adresse, "Hauptstraße 1, 1010 Wien");
    EXPECT_EQ(m.zeilen[1].einsatztage, 9);
    // 6 × 16,01 + 0,1 + 0,2 exactly, where binary sums drift
    EXPECT_EQ(m.zeilen[1].summe.to_string(), "96.36");
    // 96,36 + 240,00 = 336,36.
    EXPECT_EQ(m.gesamt.to_string(), "336.36");

    // Zoe's 99 € and Otto's 50 € make 149 €. Anna was not paid in 2025 and gets no row.
    const PraeJahresmeldung v = prae_jahresmeldung(c, 2025);
    ASSERT_EQ(v.zeilen.size(), 2);
    EXPECT_EQ(v.zeilen[0].nachname, "Alt");
    EXPECT_EQ(v.zeilen[0].adresse, "");
    EXPECT_EQ(v.gesamt, Decimal::from_int(149));
    EXPECT_TRUE(prae_jahresmeldung(c, 2024).zeilen.isEmpty());
}

TEST_F(DbTest, PraeRecipientInputAndAudit) {
    // A name of blanks only counts as missing. The date of birth must exist in the calendar and
    // have the German form, so the ISO form is refused.
    const struct {
        const char *vor, *nach, *geburt, *text;
    } cases[] = {
        {" ", "Berger", "", "Vor- und Nachname sind erforderlich."},
        {"Anna", "", "", "Vor- und Nachname sind erforderlich."},
        {"Anna", "Berger", "31.02.1990", "Ungültiges Geburtsdatum (TT.MM.JJJJ)."},
        {"Anna", "Berger", "1990-01-07", "Ungültiges Geburtsdatum (TT.MM.JJJJ)."},
    };
    for (const auto &k : cases) {
        PraeEmpfaengerInput in;
        in.vorname = k.vor;
        in.nachname = k.nach;
        in.geburtsdatum = k.geburt;
        try {
            save_prae_empfaenger(kassier, in);
            // Reached only when the save did not throw; without it a wrongly accepted input would
            // pass this loop unnoticed.
            ADD_FAILURE() << k.text;
        } catch (const InputError &e) {
            EXPECT_EQ(e.message(), QString::fromUtf8(k.text));
        }
    }
    EXPECT_EQ(count("SELECT COUNT(*) FROM prae_empfaenger"), 0);

    PraeEmpfaengerInput in;
    in.vorname = " Anna ";
    in.nachname = "Berger";
    in.svnr = "1234 070190";
    // From here on the same input carries an id, so the second save changes the recipient and
    // creates no other.
    in.id = save_prae_empfaenger(kassier, in);
    in.nachname = "Berger-Huber";
    in.aktiv = false;
    save_prae_empfaenger(kassier, in);
    // The id also selects the wording for a change, and the blanks around the first name are
    // trimmed for the message.
    EXPECT_EQ(prae_empfaenger_meldung(in), "Empfänger aktualisiert:\nAnna Berger-Huber");
    Connection c;
    const PraeEmpfaenger e = load_prae_empfaenger(c, in.id);
    EXPECT_EQ(e.name(), "Anna Berger-Huber");
    EXPECT_FALSE(e.aktiv);
    // Ordered by id, so the entries appear as they were written. Clearing aktiv through the form
    // is logged as a change, unlike deactivate_prae_empfaenger, which has its own text.
    Query q = c.query(
        "SELECT aktion || '|' || details FROM audit_log WHERE tabelle = 'prae_empfaenger' ORDER BY id");
    QStringList audit;
    while (q.next())
        audit << q.text(0);
    EXPECT_EQ(audit, (QStringList{"INSERT|Empfänger angelegt: Anna Berger",
                                  "UPDATE|Empfänger geändert: Anna Berger-Huber"}));
    // "1234 070190" has 11 characters with the blank: nine become bullets and the last two digits
    // stay readable. An empty number stays empty, so no bullets suggest that one is stored.
    EXPECT_EQ(svnr_maskiert("1234 070190"), QString(9, QChar(0x2022)) + "90");
    EXPECT_EQ(svnr_maskiert(""), "");
}

TEST_F(DbTest, PraeSvnrNeverReachesTheLogOrTheAuditTrail) {
    // The number starts with 9876, which occurs in no other value here, so one search for these
    // digits is enough.
    const qint64 id = empfaenger("Anna", "Berger", "9876 010203");
    zahle(id, "01.03.2026", "50");
    deactivate_prae_empfaenger(kassier, id);
    EXPECT_FALSE(dir.logText().contains("9876"));
    // In SQL a NULL joined to text gives NULL, and LIKE on NULL does not match. Without COALESCE
    // an entry with one empty column would drop out of the count even if another column held the
    // number.
    EXPECT_EQ(count("SELECT COUNT(*) FROM audit_log WHERE COALESCE(details, '') || COALESCE(neuer_wert, '') "
                    "|| COALESCE(alter_wert, '') LIKE '%9876%'"),
              0);
}

TEST_F(DbTest, PraeChangesNeedTheRight) {
    const qint64 anna = empfaenger("Anna", "Berger");
    const qint64 p = zahle(anna, "01.03.2026", "50");
    for (const char *rolle : {"Obmann", "Rechnungspruefer", "Mitglied"}) {
        const UserRecord u = user_of(rolle);
        // The payment itself is valid, so the missing right is the only ground for refusal.
        EXPECT_EQ(refusal(zahlung(anna, "02.03.2026", "10"), u),
                  "Fehler/Keine Berechtigung für diese Aktion.")
            << rolle;
        EXPECT_THROW(delete_prae_auszahlung(u, p), InputError) << rolle;
        EXPECT_THROW(deactivate_prae_empfaenger(u, anna), InputError) << rolle;
        // Id 0 stands for a new recipient, and both names are filled, so nothing but the right
        // stands in the way.
        EXPECT_THROW(save_prae_empfaenger(u, PraeEmpfaengerInput{0, "X", "Y"}), InputError) << rolle;
    }
    EXPECT_TRUE(has_prae_recht(user_of("Admin")));
    delete_prae_auszahlung(kassier, p);
    EXPECT_EQ(count("SELECT COUNT(*) FROM prae_auszahlungen"), 0);
    EXPECT_EQ(
        count("SELECT COUNT(*) FROM audit_log WHERE aktion = 'DELETE' AND tabelle = 'prae_auszahlungen'"), 1);
    // The payment is gone by now, so a second delete must be refused and not pass as done.
    EXPECT_THROW(delete_prae_auszahlung(kassier, p), InputError);
}

TEST_F(DbTest, PraeYearListAndCheckLine) {
    const qint64 anna = empfaenger("Anna", "Berger");
    zahle(anna, "05.05.2019", "10");
    {
        Connection c;
        // The list runs downwards from the year after the given date. It holds that year, the
        // current one and 2019, which is there only because of its payment.
        EXPECT_EQ(prae_jahre(c, QDate(2026, 6, 15)), (QList<int>{2027, 2026, 2019}));
    }
    zahle(anna, "01.03.2026", "600", "5");
    // March already holds 600 €. 130 € breaks the daily rate and, with 730, also the month, but
    // the line shows only the first. 40 € over two days leaves 720 - 640 = 80 €. 100 € with an
    // empty day count is one day and leaves 20 €. Text that is no amount gives an empty line, so
    // nothing flashes up while the user is still typing.
    const struct {
        const char *betrag, *tage, *text, *tone;
    } cases[] = {
        {"130", "1", "❌ Tagessatz 130,00 € überschreitet Maximum von 120,00 € pro Tag!", "danger"},
        {"40", "2", "✅ OK – noch 80,00 € im Monat verfügbar", "success"},
        {"100", "", "⚠️ Fast am Monatslimit: Noch 20,00 € verfügbar im März 2026", "warning"},
        {"abc", "1", "", ""},
    };
    for (const auto &k : cases) {
        // Only checks and writes nothing, so every case starts from the same 600 €.
        const PraeCheckLine l = prae_check_line(zahlung(anna, "09.03.2026", k.betrag, k.tage));
        EXPECT_EQ(l.text, QString::fromUtf8(k.text)) << k.betrag;
        EXPECT_EQ(l.tone, QString::fromUtf8(k.tone)) << k.betrag;
    }
}

TEST_F(DbTest, PraeEarlierLayoutNewRowsFillTheRequiredEarlierColumns) {
    {
        Connection c;
        // Payments are dropped before the recipients they refer to.
        c.exec("DROP TABLE prae_auszahlungen");
        c.exec("DROP TABLE prae_empfaenger");
        // In this layout the name is a single required column without a default, so an insert that
        // fills only first and last name would fail.
        c.exec("CREATE TABLE prae_empfaenger (id INTEGER PRIMARY KEY AUTOINCREMENT, mitglied_id INTEGER, "
               "name TEXT NOT NULL, adresse TEXT DEFAULT '', svnr TEXT DEFAULT '', aktiv INTEGER NOT NULL "
               "DEFAULT 1, "
               "erstellt_am TEXT NOT NULL DEFAULT '', erstellt_von TEXT DEFAULT '')");
        c.exec("CREATE TABLE prae_auszahlungen (id INTEGER PRIMARY KEY AUTOINCREMENT, empfaenger_id INTEGER "
               "NOT NULL, "
               "auszahlungsdatum TEXT NOT NULL, betrag REAL NOT NULL, anlass TEXT DEFAULT '', "
               "veranstaltung TEXT DEFAULT '', notiz TEXT DEFAULT '', erstellt_am TEXT NOT NULL DEFAULT '', "
               "erstellt_von TEXT DEFAULT '')");
        c.commit();
        // Here the function meets tables that already exist in the earlier shape; afterwards the
        // normal save and list functions must work on them.
        init_prae_tables(c);
    }
    const qint64 id = empfaenger("Anna", "Berger");
    const qint64 p = zahle(id, "01.03.2026", "50");
    Connection c;
    // First and last name are joined for the earlier column, and the payment date is written there
    // in ISO form.
    EXPECT_EQ(c.scalar("SELECT name FROM prae_empfaenger WHERE id = ?", {id}).toString(), "Anna Berger");
    EXPECT_EQ(c.scalar("SELECT auszahlungsdatum FROM prae_auszahlungen WHERE id = ?", {p}).toString(),
              "2026-03-01");
    EXPECT_EQ(list_prae_auszahlungen(c, 2026).size(), 1);
}

namespace {
qint64 zahlungsart(const char *name) {
    return Connection().scalar("SELECT id FROM zahlungsarten WHERE bezeichnung = ?", {QString::fromUtf8(name)}).toLongLong();
}
/// Every booking: "{belegnr}|{datum}|{konto}|{art}|{betrag}|{text}|{storniert}".
QStringList buchungen() {
    Connection c;
    // The inner joins leave out a booking whose account or payment kind does not exist. Amounts
    // come out in the shortest form, so 100.00 reads "100".
    Query q = c.query("SELECT b.belegnr, b.datum, k.kontonr, z.bezeichnung, b.betrag, b.beschreibung, b.storniert "
                      "FROM buchungen b JOIN konten k ON k.id = b.konto_id JOIN zahlungsarten z ON z.id = b.zahlungsart_id "
                      "ORDER BY b.id");
    QStringList out;
    while (q.next())
        out << QStringList{q.text(0), q.text(1), q.text(2), q.text(3), QString::number(q.real(4)), q.text(5),
                           QString::number(q.integer(6))}
                   .join(u'|');
    return out;
}
} // namespace

// Each step's whole booking list: a payout reaches the books in the save's
// transaction, and leaves them only by a cancellation.
TEST_F(DbTest, PraePayoutIsBookedAndEveryChangeCancelsAndRebooks) {
    const qint64 anna = empfaenger("Anna", "Berger");
    PraeAuszahlungInput in = zahlung(anna, "02.03.2026", "100", "1");
    in.taetigkeit = "Trainerin";
    in.veranstaltung = "Turnier";
    const qint64 id = save_prae_auszahlung(kassier, in, true).id;
    // Ends with the separator so that the cancelled flag can be added: a1 + "0" is the valid
    // booking, a1 + "1" the same one cancelled.
    const QString a1 = "2026-0001|2026-03-02|5450|Kassa|100|PRAE Anna Berger: Trainerin (Turnier)|";
    EXPECT_EQ(buchungen(), QStringList{a1 + "0"});
    // The payment keeps the id of its booking, by which a later change finds what to cancel.
    EXPECT_EQ(count("SELECT COUNT(*) FROM prae_auszahlungen a JOIN buchungen b ON b.id = a.buchung_id"), 1);
    EXPECT_EQ(Connection().scalar("SELECT details FROM audit_log WHERE tabelle = 'buchungen' AND aktion = 'INSERT'").toString(),
              "PRAE-Auszahlung gebucht: 2026-0001, 5450 – Reiseaufwandsentschädigungen (PRAE), 100.00€");
    in.id = id;
    // The steps build on each other: each alters the same input, so their order matters, and
    // danach is the whole list after it. A note is not part of the booking and leaves it alone. A
    // new amount or payment kind cancels the old booking and adds one under the next number.
    // Clearing als_ausgabe only cancels, and setting it again books under 0003 without reviving
    // 0002.
    const struct {
        const char *name;
        std::function<void(PraeAuszahlungInput &)> aendern;
        QStringList danach; // bookings after the step
    } schritte[] = {
        {"nur die Notiz", [](PraeAuszahlungInput &i) { i.notiz = "Beleg folgt"; }, {a1 + "0"}},
        {"Betrag und Bank",
         [](PraeAuszahlungInput &i) {
             i.betrag = "110";
             i.zahlungsart_id = zahlungsart("Bank");
         },
         {a1 + "1", "2026-0002|2026-03-02|5450|Bank|110|PRAE Anna Berger: Trainerin (Turnier)|0"}},
        {"Haken weg", [](PraeAuszahlungInput &i) { i.als_ausgabe = false; },
         {a1 + "1", "2026-0002|2026-03-02|5450|Bank|110|PRAE Anna Berger: Trainerin (Turnier)|1"}},
        {"Haken wieder", [](PraeAuszahlungInput &i) { i.als_ausgabe = true; },
         {a1 + "1", "2026-0002|2026-03-02|5450|Bank|110|PRAE Anna Berger: Trainerin (Turnier)|1",
          "2026-0003|2026-03-02|5450|Bank|110|PRAE Anna Berger: Trainerin (Turnier)|0"}},
    };
    for (const auto &s : schritte) {
        s.aendern(in);
        ASSERT_TRUE(save_prae_auszahlung(kassier, in, true).gespeichert) << s.name;
        EXPECT_EQ(buchungen(), s.danach) << s.name;
    }
    delete_prae_auszahlung(kassier, id);
    // Deleting the payment removes its row, but the booking stays in the books as cancelled.
    EXPECT_EQ(buchungen().last(), "2026-0003|2026-03-02|5450|Bank|110|PRAE Anna Berger: Trainerin (Turnier)|1");
    EXPECT_EQ(count("SELECT COUNT(*) FROM prae_auszahlungen"), 0);
    // The three cancellations are 0001 at the new amount, 0002 when als_ausgabe was cleared and
    // 0003 at the delete.
    EXPECT_EQ(count("SELECT COUNT(*) FROM audit_log WHERE tabelle = 'buchungen' AND aktion = 'STORNO'"), 3);
    EXPECT_EQ(Connection().scalar("SELECT details FROM audit_log WHERE tabelle = 'prae_auszahlungen' AND aktion = 'DELETE'")
                  .toString(),
              "Buchung 2026-0003 storniert");
}

TEST_F(DbTest, PraePaymentsWithoutBookingStayAsTheyAre) {
    const qint64 anna = empfaenger("Anna", "Berger");
    // saved before payouts were booked (or booked by hand): no booking
    PraeAuszahlungInput in = zahlung(anna, "02.03.2026", "100", "1");
    in.als_ausgabe = false;
    const qint64 id = save_prae_auszahlung(kassier, in, true).id;
    EXPECT_TRUE(buchungen().isEmpty());
    in.id = id;
    // als_ausgabe is still false, so the new amount must not bring a booking into being, and the
    // delete finds none to cancel.
    in.betrag = "90";
    save_prae_auszahlung(kassier, in, true);
    delete_prae_auszahlung(kassier, id);
    EXPECT_TRUE(buchungen().isEmpty());
    // a booking that cannot be made refuses the whole save
    const qint64 vorher = count("SELECT (SELECT COUNT(*) FROM prae_auszahlungen) + (SELECT COUNT(*) FROM audit_log)");
    PraeAuszahlungInput ohneArt = zahlung(anna, "03.03.2026", "50");
    ohneArt.zahlungsart_id = 0;
    EXPECT_EQ(refusal(ohneArt), "Fehler/Bitte die Zahlungsart wählen (Kassa oder Bank).");
    {
        Connection c;
        // Renumbering the account leaves its row and id in place, so only the search for number
        // 5450 comes up empty.
        c.exec("UPDATE konten SET kontonr = '5451' WHERE kontonr = '5450'");
        c.commit();
    }
    // The payment is not saved without its booking: either both are written or neither is.
    EXPECT_EQ(refusal(zahlung(anna, "03.03.2026", "50")),
              "Fehler/Das Konto 5450 Reiseaufwandsentschädigungen (PRAE) fehlt im Kontenplan; die Auszahlung wurde nicht "
              "gespeichert. Bitte das Konto anlegen oder „als Ausgabe buchen“ abwählen.");
    EXPECT_EQ(count("SELECT (SELECT COUNT(*) FROM prae_auszahlungen) + (SELECT COUNT(*) FROM audit_log)"), vorher);
}
