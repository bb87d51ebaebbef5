/*
 * Tests the PRAE limits, the yearly statistics and the upgrade of earlier PRAE tables. The limit
 * and statistics tests insert rows by plain SQL and then call the function under test on the same
 * Connection, so validate_prae_auszahlung is tested apart from saving. The upgrade tests lay the
 * earlier tables in a data directory of their own, commit them, run init_prae_tables or
 * prepare_books over them and read the carried-over row through a new Connection.
 */
#include "db/connection.h"
#include "db/migrations.h"
#include "db/open_books.h"
#include "db/schema.h"
#include "prae/prae.h"
#include "prae/prae_schema.h"
#include "temp_data_dir.h"

#include <gtest/gtest.h>

using namespace velmora;
using velmora::test::DbTest;

namespace {

// Inserts directly, past the input checks of the save functions. Nothing is committed here, so the
// tests read the row back through the same Connection.
qint64 add_empfaenger(Connection &c, const QString &vor, const QString &nach, int aktiv = 1) {
    c.exec("INSERT INTO prae_empfaenger (vorname, nachname, aktiv, erstellt_am) VALUES (?, ?, ?, 'x')",
           {vor, nach, aktiv});
    return c.lastInsertId();
}

// No limit is applied to the inserted row, which lets a test set up any earlier payments. The date
// must be in ISO form, as it is stored.
qint64 add_zahlung(Connection &c, qint64 emp, const QString &datum, double betrag, int tage = 1) {
    c.exec("INSERT INTO prae_auszahlungen (empfaenger_id, datum, einsatztage, betrag, erstellt_am) "
           "VALUES (?, ?, ?, ?, 'x')",
           {emp, datum, tage, betrag});
    return c.lastInsertId();
}

} // namespace

TEST_F(DbTest, PraeDailyRate) {
    Connection c;
    const qint64 e = add_empfaenger(c, "Anna", "Berger");
    // The rate is amount divided by days: 240 / 2 is exactly 120 and passes, 240.01 / 2 is 120.005
    // and is refused, shown as 120,01.
    EXPECT_TRUE(validate_prae_auszahlung(c, e, "2026-03-10", 240.0, 2).valid);
    const PraeValidierung r = validate_prae_auszahlung(c, e, "2026-03-10", 240.01, 2);
    EXPECT_FALSE(r.valid);
    ASSERT_EQ(r.errors.size(), 1);
    EXPECT_EQ(r.errors[0], "Tagessatz 120,01 € überschreitet Maximum von 120,00 € pro Tag!");
    // a fraction of a cent above the rate is shown rounded up, never as 120,00 €
    EXPECT_EQ(validate_prae_auszahlung(c, e, "2026-03-10", 360.01, 3).errors,
              QStringList{"Tagessatz 120,01 € überschreitet Maximum von 120,00 € pro Tag!"});
    // 400 / 3 is 133.333…, shown as 133,33, so not every rate above the maximum is rounded up.
    EXPECT_EQ(validate_prae_auszahlung(c, e, "2026-03-10", 400.0, 3).errors,
              QStringList{"Tagessatz 133,33 € überschreitet Maximum von 120,00 € pro Tag!"});
    // no daily test without days
    EXPECT_TRUE(validate_prae_auszahlung(c, e, "2026-03-10", 130.0, 0).valid);
}

TEST_F(DbTest, PraeMonthlyLimitAndWarning) {
    Connection c;
    const qint64 e = add_empfaenger(c, "Anna", "Berger");
    // The first and the last day of March both count, giving 600 before the new payment. The 700
    // of February must not be added.
    add_zahlung(c, e, "2026-03-01", 300.0, 3);
    add_zahlung(c, e, "2026-03-31", 300.0, 3);
    add_zahlung(c, e, "2026-02-28", 700.0, 6); // another month
    // With 600 already paid, 48 gives 648 and leaves 72 without a warning; one cent more gives
    // 648.01 and warns. 120 reaches exactly 720 and still passes, 720.01 is refused. The remainder
    // then stays at 0 and does not turn negative, and an error comes without a warning. Two days
    // keep the daily rate near 60 at most, so only the month decides.
    const struct {
        double betrag;
        bool valid;
        int warnings;
        const char *text;
        const char *rest;
    } cases[] = {
        {48.0, true, 0, "", "72"},
        {48.01, true, 1, "Fast am Monatslimit: Noch 71,99 € verfügbar im März 2026", "71.99"},
        {120.0, true, 1, "Fast am Monatslimit: Noch 0,00 € verfügbar im März 2026", "0"},
        {120.01, false, 0,
         "Monatssumme 720,01 € überschreitet Maximum von 720,00 €!\n(Bisherige Auszahlungen im März 2026: 600,00 €)",
         "0"},
    };
    for (const auto &k : cases) {
        const PraeValidierung r = validate_prae_auszahlung(c, e, "2026-03-15", k.betrag, 2);
        EXPECT_EQ(r.valid, k.valid) << k.betrag;
        EXPECT_EQ(r.warnings.size(), k.warnings) << k.betrag;
        // value(0) yields an empty string for an empty list, so the case without a warning
        // compares with "" and needs no branch of its own.
        const QString text = k.valid ? r.warnings.value(0) : r.errors.value(0);
        EXPECT_EQ(text, QString::fromUtf8(k.text)) << k.betrag;
        EXPECT_EQ(r.monat_rest.to_string(), QLatin1String(k.rest)) << k.betrag;
    }
    // The reported month sum includes the payment being tested: 600 + 120.
    EXPECT_EQ(validate_prae_auszahlung(c, e, "2026-03-15", 120.0, 2).monat_summe.to_string(), "720");
}

TEST_F(DbTest, PraeEditingLeavesTheOldAmountOut) {
    Connection c;
    const qint64 e = add_empfaenger(c, "Anna", "Berger");
    add_zahlung(c, e, "2026-03-02", 400.0, 4);
    const qint64 edited = add_zahlung(c, e, "2026-03-03", 300.0, 3);
    // Passing the id takes the stored 300 out of the sum: 400 + 320 = 720 passes. Counted along
    // with it, the sum would be 1020 and the edit refused.
    const PraeValidierung r = validate_prae_auszahlung(c, e, "2026-03-03", 320.0, 3, edited);
    EXPECT_TRUE(r.valid);
    EXPECT_EQ(r.monat_summe, Decimal::from_int(720));
}

TEST_F(DbTest, PraeSumsAreExactDecimals) {
    Connection c;
    const qint64 e = add_empfaenger(c, "Anna", "Berger");
    for (int i = 0; i < 6; ++i)
        add_zahlung(c, e, "2026-05-0" + QString::number(i + 1), 16.01, 1);
    // 6 × 16.01 + 623.94 is exactly 720.00; a binary sum gives 720.0000000000001
    const PraeValidierung r = validate_prae_auszahlung(c, e, "2026-05-20", 623.94, 0);
    // The payment is tested with 0 days, so 623.94 does not meet the daily test and only the month
    // sum decides. A binary sum slightly above 720 would turn this into a refusal.
    EXPECT_TRUE(r.valid) << r.errors.value(0).toStdString();
    EXPECT_EQ(r.warnings.size(), 1);
    EXPECT_EQ(r.monat_summe, Decimal::from_int(720));
    EXPECT_EQ(r.monat_rest, Decimal());
}

TEST_F(DbTest, PraeStatisticsLeaveDeactivatedRecipientsOut) {
    Connection c;
    const qint64 a = add_empfaenger(c, "Anna", "Berger");
    const qint64 b = add_empfaenger(c, "Bernd", "Auer");
    const qint64 z = add_empfaenger(c, "Zoe", "Zach");
    const qint64 old = add_empfaenger(c, "Otto", "Alt", 0);
    // The dates lie at the edges of the year and of a month: 2026-01-31 and 2026-02-01 count,
    // 2025-12-31 does not. This gives Anna 100.5 + 0.1 = 100.6 with two payments.
    add_zahlung(c, a, "2026-01-31", 100.5, 1);
    add_zahlung(c, a, "2026-02-01", 0.1, 1);
    add_zahlung(c, a, "2025-12-31", 99.0, 1);
    add_zahlung(c, b, "2026-07-01", 240.0, 2);
    add_zahlung(c, old, "2026-07-01", 50.0, 1);
    const PraeStatistik s = get_prae_statistik(c, 2026);
    // Zoe is listed with no payments, while Otto is missing because he is deactivated.
    ASSERT_EQ(s.empfaenger.size(), 3);
    EXPECT_EQ(s.empfaenger[0].name, "Bernd Auer");
    EXPECT_EQ(s.empfaenger[1].name, "Anna Berger");
    EXPECT_EQ(s.empfaenger[1].jahres_summe.to_string(), "100.6");
    EXPECT_EQ(s.empfaenger[1].tage_gesamt, 2);
    EXPECT_EQ(s.empfaenger[1].anzahl, 2);
    EXPECT_EQ(s.empfaenger[2].id, z);
    EXPECT_EQ(s.empfaenger[2].anzahl, 0);
    // 240 + 100.6; Otto's 50 is left out of the total as well.
    EXPECT_EQ(s.gesamt.to_string(), "340.6");
    // Counts the recipients with payments in the year, so Zoe is in the list but not in this
    // number.
    EXPECT_EQ(s.anzahl_empfaenger, 2);
}

namespace {
/// PRAE tables of the earlier layout, in a book with nothing else (or, with
/// `sonstige`, with the two tables they refer to).
void earlier_prae_layout(bool sonstige) {
    Connection c;
    // CREATE TABLE without IF NOT EXISTS fails on a table that is already there, so this is asked
    // for only when init_db has not run before.
    if (sonstige) {
        c.exec("CREATE TABLE buchungen (id INTEGER PRIMARY KEY)");
        c.exec("CREATE TABLE mitglieder (id INTEGER PRIMARY KEY)");
    }
    // This layout has one name column instead of vorname and nachname. The payments below have
    // auszahlungsdatum instead of datum and no einsatztage.
    c.exec("CREATE TABLE prae_empfaenger (id INTEGER PRIMARY KEY AUTOINCREMENT, mitglied_id INTEGER REFERENCES "
           "mitglieder(id), name TEXT NOT NULL, svnr TEXT DEFAULT '', adresse TEXT DEFAULT '', aktiv INTEGER NOT "
           "NULL DEFAULT 1, erstellt_am TEXT NOT NULL DEFAULT '', erstellt_von TEXT DEFAULT '')");
    c.exec("CREATE INDEX idx_prae_emp_mitglied ON prae_empfaenger(mitglied_id)");
    c.exec("CREATE TABLE prae_auszahlungen (id INTEGER PRIMARY KEY AUTOINCREMENT, empfaenger_id INTEGER NOT NULL "
           "REFERENCES prae_empfaenger(id), auszahlungsdatum TEXT NOT NULL, betrag REAL NOT NULL, anlass TEXT "
           "DEFAULT '', veranstaltung TEXT DEFAULT '', notiz TEXT DEFAULT '', erstellt_am TEXT NOT NULL DEFAULT "
           "'', erstellt_von TEXT DEFAULT '')");
    c.exec("CREATE INDEX idx_prae_ausz_datum ON prae_auszahlungen(auszahlungsdatum)");
    c.exec("INSERT INTO prae_empfaenger (name) VALUES ('Huber')");
    // A newly created AUTOINCREMENT table numbers from 1, also after an earlier one was dropped,
    // so 1 is Huber's id.
    c.exec("INSERT INTO prae_auszahlungen (empfaenger_id, auszahlungsdatum, betrag) VALUES (1, '2025-04-01', 80)");
    // Callers open a new Connection, which would not see uncommitted tables.
    c.commit();
}
} // namespace

TEST(PraeTables, EarlierLayoutIsUpgradedAndCarriedOver) {
    test::TempDataDir dir;
    earlier_prae_layout(true);
    {
        // The block ends this Connection before the results are read through another one, so the
        // upgrade must have reached the file.
        Connection c;
        init_prae_tables(c);
    }
    const QString log = dir.logText();
    for (const char *col : {"vorname", "nachname", "geburtsdatum", "plz", "ort", "funktion", "notiz"})
        EXPECT_TRUE(log.contains(QStringLiteral("PRAE: Spalte '%1' zu prae_empfaenger hinzugefügt").arg(QLatin1String(col))))
            << col;
    for (const char *col : {"datum", "einsatztage", "taetigkeit", "buchung_id"})
        EXPECT_TRUE(log.contains(QStringLiteral("PRAE: Spalte '%1' zu prae_auszahlungen hinzugefügt").arg(QLatin1String(col))))
            << col;
    // The earlier payments table already had notiz and the recipients table did not, so only
    // columns that are missing may be added and logged.
    EXPECT_FALSE(log.contains("Spalte 'notiz' zu prae_auszahlungen"));
    Connection c;
    // The whole earlier name goes to nachname and vorname becomes empty. It must not be NULL,
    // since || with NULL would make the entire result NULL.
    EXPECT_EQ(c.scalar("SELECT nachname || '|' || vorname FROM prae_empfaenger").toString(), "Huber|");
    // The date is taken over from auszahlungsdatum, and a payment without a day count gets one
    // day.
    EXPECT_EQ(c.scalar("SELECT datum || '|' || einsatztage FROM prae_auszahlungen").toString(), "2025-04-01|1");
    EXPECT_TRUE(log.contains("PRAE-Tabellen initialisiert"));
    // a second run changes nothing
    const int lines = dir.logText().count("PRAE: Spalte");
    init_prae_tables(c);
    // Counting the log lines before and after shows that no column was added twice.
    EXPECT_EQ(dir.logText().count("PRAE: Spalte"), lines);
    EXPECT_EQ(prae_monat_text(2026, 1), "Jänner 2026");
}

// A book of a version before the schema had a number, with the PRAE tables
// of the earlier layout: the first migration brings them to the current
// one before it lays the indexes, and the book opens.
TEST(PraeTables, ABookWithoutVersionAndTheEarlierLayoutOpens) {
    test::TempDataDir dir;
    init_db();
    {
        Connection c;
        // Payments go first because they refer to recipients. Dropping both makes room for the
        // earlier tables, and removing db_version makes the book count as one without a version.
        c.exec("DROP TABLE IF EXISTS prae_auszahlungen");
        c.exec("DROP TABLE IF EXISTS prae_empfaenger");
        c.exec("DELETE FROM config WHERE key = 'db_version'");
        c.commit();
    }
    earlier_prae_layout(false);
    const BooksOpened r = prepare_books();
    EXPECT_TRUE(r.praeReady);
    Connection c;
    EXPECT_EQ(get_db_version(c), DB_VERSION);
    // The tables are joined without a condition. With one row in each, this gives exactly one
    // result.
    EXPECT_EQ(c.scalar("SELECT nachname || '|' || datum FROM prae_empfaenger, prae_auszahlungen").toString(),
              "Huber|2025-04-01");
}
