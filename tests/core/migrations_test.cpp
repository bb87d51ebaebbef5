/*
 * Checks that migrations lift a database from its stored version to DB_VERSION, one numbered step
 * after another, and leave one audit row per step. Older books are mostly simulated by lowering
 * db_version while the tables stay as they are, so the steps also have to cope with columns and
 * tables that already exist. The remaining tests cover an unreadable or newer version, a step that
 * fails midway, and a table of migrations that does not match the target number.
 */
#include "db/config_store.h"
#include "db/connection.h"
#include "db/hash_kette.h"
#include "db/migrations.h"
#include "db/schema.h"
#include "temp_data_dir.h"

#include <gtest/gtest.h>

using namespace velmora;
using velmora::test::DbTest;

namespace {
// Reads through the caller's connection and so also sees rows not yet committed. The filter on
// schema rows with a NULL feld picks the migration entries, and ordering by id gives the order in
// which the steps ran.
QStringList migration_details(Connection &c) {
    QStringList out;
    Query q = c.query("SELECT benutzer || '|' || aktion || '|' || tabelle || '|' || details FROM audit_log "
                      "WHERE tabelle = 'schema' AND feld IS NULL ORDER BY id");
    while (q.next())
        out << q.text(0);
    return out;
}
} // namespace

// On a new database the user in the audit rows is System, and the number of rows equals DB_VERSION
// because no step is skipped or logged twice.
TEST_F(DbTest, NewDatabaseRunsAllMigrations) {
    Connection c;
    EXPECT_EQ(get_db_version(c), DB_VERSION);
    const QStringList details = migration_details(c);
    ASSERT_EQ(details.size(), DB_VERSION);
    EXPECT_EQ(details.mid(0, 5),
              QStringList({"System|UPDATE|schema|Migration 1: PRAE-Tabellen (Reiseaufwandsentschädigung)",
                           "System|UPDATE|schema|Migration 2: EULA-Tracking erweitern",
                           "System|UPDATE|schema|Migration 3: Mitglieder DSGVO-Löschfelder",
                           "System|UPDATE|schema|Migration 4: Rechnungen: Leistungsdatum (§ 11 UStG)",
                           "System|UPDATE|schema|Migration 5: Hash-Kette über Änderungsprotokoll und Buchungen"}));
    // a restore treats books below this version as books without a chain
    EXPECT_EQ(MIGRATIONS()[CHAIN_DB_VERSION - 1].beschreibung, "Hash-Kette über Änderungsprotokoll und Buchungen");
    EXPECT_TRUE(details.contains(QStringLiteral("System|UPDATE|schema|Migration 6: Monatssummen der Buchungen")));
    EXPECT_TRUE(details.contains(QStringLiteral("System|UPDATE|schema|Migration 7: Suchindex für Buchungen und Belege")));
    EXPECT_TRUE(details.contains(QStringLiteral("System|UPDATE|schema|Migration 8: PRAE-Empfänger: Verknüpfung mit Mitglied")));
    EXPECT_TRUE(c.hasColumn("prae_empfaenger", "mitglied_id"));
    EXPECT_TRUE(details.contains(QStringLiteral("System|UPDATE|schema|Migration 9: Einnahmenkonto der Rechnungen, Konto 5450 "
                                                "für PRAE, Vereinsadresse getrennt")));
    EXPECT_TRUE(details.contains(QStringLiteral("System|UPDATE|schema|Migration 10: SEPA-Mandate der Mitglieder")));
    EXPECT_TRUE(details.contains(QStringLiteral("System|UPDATE|schema|Migration 11: Kontoauszüge: Dateien, Zeilen und "
                                                "Zuordnungsregeln")));
    // The text belongs to the newest step, while the number follows DB_VERSION. Whoever adds a
    // migration has to put its description here, and should keep the present one as a contains
    // check like those above.
    EXPECT_EQ(details.last(),
              QStringLiteral("System|UPDATE|schema|Migration %1: Stornovermerk nur 0 oder 1").arg(DB_VERSION));
    EXPECT_TRUE(c.hasTable(QStringLiteral("bank_zeilen")) && c.hasTable(QStringLiteral("bank_regeln")));
}

// DB_VERSION + 3 stands for books already opened by a newer program. They must not be stepped
// down: neither the stored version nor the audit log changes.
TEST_F(DbTest, UpToDateOrNewerDatabaseIsLeftUntouched) {
    for (const QString &version : {QString::number(DB_VERSION), QString::number(DB_VERSION + 3)}) {
        Connection c;
        set_config(c, "db_version", version);
        c.commit();
        const int before = c.scalar("SELECT COUNT(*) FROM audit_log").toInt();
        run_migrations(c);
        EXPECT_EQ(c.scalar("SELECT COUNT(*) FROM audit_log").toInt(), before);
        EXPECT_EQ(get_config(c, "db_version"), version);
    }
}

TEST_F(DbTest, VersionTwoRunsOnlyTheLaterOnesEvenWhenColumnsExist) {
    Connection c;
    set_config(c, "db_version", "2");
    // Removes the rows from setting up the database, so the count below covers this run alone.
    c.exec("DELETE FROM audit_log");
    c.commit();
    // The name given here goes into the audit rows in place of System. Starting from 2, steps 3 up
    // to DB_VERSION run, which makes DB_VERSION - 2 rows.
    run_migrations(c, "admin");
    const QStringList details = migration_details(c);
    ASSERT_EQ(details.size(), DB_VERSION - 2);
    EXPECT_EQ(details.mid(0, 3), QStringList({"admin|UPDATE|schema|Migration 3: Mitglieder DSGVO-Löschfelder",
                                              "admin|UPDATE|schema|Migration 4: Rechnungen: Leistungsdatum (§ 11 UStG)",
                                              "admin|UPDATE|schema|Migration 5: Hash-Kette über Änderungsprotokoll und Buchungen"}));
    EXPECT_EQ(get_db_version(c), DB_VERSION);
    EXPECT_TRUE(dir.logText().contains(QStringLiteral("Datenbank-Migration: Version 2 → %1").arg(DB_VERSION)));
    EXPECT_TRUE(dir.logText().contains(QStringLiteral("  ✓ Migration %1 erfolgreich").arg(DB_VERSION)));
}

// Text that is not a number reads as version 0, so the whole series runs again on a database that
// already has its results, and must get through without an error.
TEST_F(DbTest, UnreadableVersionCountsAsZero) {
    Connection c;
    set_config(c, "db_version", "kaputt");
    c.commit();
    EXPECT_EQ(get_db_version(c), 0);
    run_migrations(c);
    EXPECT_EQ(get_db_version(c), DB_VERSION);
}

// Does not use the fixture, because the steps must still be pending: init_db alone sets up the
// tables without running migrations. The two rows and version 2 at the end therefore come from
// this run, and show that a failing step does not undo those before it.
TEST(Migrations, FailureKeepsEarlierStepsAndReportsSupport) {
    test::TempDataDir dir;
    init_db();
    {
        Connection c;
        // migration 3 cannot add its index when the column is taken by a view
        c.exec("ALTER TABLE mitglieder RENAME TO mitglieder_alt");
        // The view keeps the old name readable, so the failure comes from the index, which SQLite
        // refuses on a view, and not from a missing table.
        c.exec("CREATE VIEW mitglieder AS SELECT * FROM mitglieder_alt");
        c.commit();
    }
    Connection c;
    try {
        run_migrations(c);
        // Reached only when nothing was thrown. FAIL records the failure and leaves the test, so
        // the handler below does not swallow it.
        FAIL() << "migration should fail";
    } catch (const VereinError &e) {
        EXPECT_TRUE(e.message().startsWith("Datenbank-Migration 3 fehlgeschlagen: "));
        EXPECT_TRUE(e.message().contains("\n\nBitte wenden Sie sich an den Support:\n"));
    }
    EXPECT_EQ(get_db_version(c), 2);
    EXPECT_EQ(migration_details(c).size(), 2);
    EXPECT_TRUE(dir.logText().contains("  ✗ Migration 3 fehlgeschlagen: "));
}

// The target number and the list of steps are kept separately, and raising one without the other
// would leave books at a wrong version. The first check uses the real values, the second a made-up
// mismatch of 5 against 4.
TEST(Migrations, CountMustMatchTheTarget) {
    EXPECT_NO_THROW(check_migration_table(DB_VERSION, MIGRATIONS().size()));
    try {
        check_migration_table(5, 4);
        FAIL();
    } catch (const VereinError &e) {
        EXPECT_EQ(e.message(), "DB_VERSION (5) stimmt nicht mit Anzahl Migrationen (4) überein! Bitte korrigieren.");
    }
}

// Rebuilds the state of version 7 by removing account 5450 and the konto_id column, then goes
// through the same order as a program start.
TEST_F(DbTest, BooksOfVersionSevenGainThePraeAccountAndTheInvoiceAccount) {
    Connection c;
    c.exec("DELETE FROM konten WHERE kontonr = '5450'");
    c.exec("ALTER TABLE rechnungen DROP COLUMN konto_id");
    set_config(c, "db_version", "7");
    c.commit();
    init_db(c); // the start: chart completion first, then the migrations
    c.commit();
    run_migrations(c, "admin");
    // The chart completion in init_db must not put 5450 back as if a user had deleted it. The
    // account is to come from the migration, whose audit text ends in angelegt without wieder.
    EXPECT_EQ(c.scalar("SELECT COUNT(*) FROM audit_log WHERE details LIKE 'Standardkonto 5450%wieder angelegt'").toInt(), 0);
    EXPECT_EQ(c.scalar("SELECT bezeichnung || '|' || typ || '|' || kategorie || '|' || aktiv FROM konten "
                       "WHERE kontonr = '5450'")
                  .toString(),
              "Reiseaufwandsentschädigungen (PRAE)|Ausgabe|Reisekosten|1");
    EXPECT_TRUE(c.hasColumn("rechnungen", "konto_id"));
    EXPECT_EQ(c.scalar("SELECT details FROM audit_log WHERE tabelle = 'konten' ORDER BY id DESC LIMIT 1").toString(),
              "Standardkonto 5450 – Reiseaufwandsentschädigungen (PRAE) angelegt");
    // a second run changes nothing
    set_config(c, "db_version", "7");
    c.commit();
    run_migrations(c, "admin");
    EXPECT_EQ(c.scalar("SELECT COUNT(*) FROM konten WHERE kontonr = '5450'").toInt(), 1);
}
