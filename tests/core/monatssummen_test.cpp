// The monthly booking totals behind the dashboard and the cash and bank
// positions: the figures from the totals equal those read from the bookings
// themselves, on
// generated books and on the report books, through cancellations, receipts,
// a restore, the migration that brings the totals, and fiscal years that do
// not begin on the first of a month.

#include "app/dashboard.h"
#include "bericht_fixture.h"
#include "buchhaltung/positionen.h"
#include "buchhaltung/storno.h"
#include "buchungs_generator.h"
#include "config/paths.h"
#include "db/config_store.h"
#include "db/connection.h"
#include "db/migrations.h"
#include "db/monatssummen.h"
#include "db/schema.h"
#include "files/backup.h"
#include "files/db_file.h"
#include "security/login.h"
#include "temp_data_dir.h"

#include <QDir>
#include <QFile>

#include <algorithm>

#include <gtest/gtest.h>

using namespace velmora;

namespace {

// First day of a fiscal year, split the way the settings wj_start_tag and wj_start_monat hold it;
// name only labels a failing case.
struct WjBeginn {
    const char *name;
    int tag;
    int monat;
};
// calendar year, a fiscal year from the first of July, one from 15 March
// (edge days at both ends) and one from 28 November
const WjBeginn kWjBeginne[] = {{"Kalenderjahr", 1, 1}, {"Juli", 1, 7}, {"Mitte März", 15, 3}, {"28. November", 28, 11}};

// Shows all the figures expect_same compares in one line, so a failure prints the whole expected
// record next to the one figure that differs. Each arg() fills the lowest marker still open, so
// the calls have to stay in the order of the numbers. The gaps come last because their text could
// otherwise be searched for markers by a later call.
std::string text(const DashData &d) {
    return QStringLiteral("E %1 A %2 S %3 K %4 B %5 WJ %6 G %7 M %8 R %9 F %10 L %11")
        .arg(d.einnahmen, 0, 'f', 2)
        .arg(d.ausgaben, 0, 'f', 2)
        .arg(d.saldo, 0, 'f', 2)
        .arg(d.kassa, 0, 'f', 2)
        .arg(d.bank, 0, 'f', 2)
        .arg(d.anz_wj)
        .arg(d.anz_gesamt)
        .arg(d.anz_mitgl)
        .arg(d.offene_re)
        .arg(d.fehl_belege)
        .arg(d.luecken.join(u','))
        .toStdString();
}

// Same figures to the last bit: both sides come from exact decimals.
void expect_same(const DashData &a, const DashData &b, const std::string &wo) {
    // EXPECT instead of ASSERT, so that one run reports all the figures that differ.
    EXPECT_EQ(a.einnahmen, b.einnahmen) << wo;
    EXPECT_EQ(a.ausgaben, b.ausgaben) << wo;
    EXPECT_EQ(a.saldo, b.saldo) << wo;
    EXPECT_EQ(a.kassa, b.kassa) << wo;
    EXPECT_EQ(a.bank, b.bank) << wo;
    EXPECT_EQ(a.anz_wj, b.anz_wj) << wo;
    EXPECT_EQ(a.anz_gesamt, b.anz_gesamt) << wo;
    EXPECT_EQ(a.anz_mitgl, b.anz_mitgl) << wo;
    EXPECT_EQ(a.offene_re, b.offene_re) << wo;
    EXPECT_EQ(a.fehl_belege, b.fehl_belege) << wo;
    EXPECT_EQ(a.luecken, b.luecken) << wo;
}

// The cash and bank positions at the day, at the edges of its month and for
// all time: from the totals, from one pass over the bookings, and as the sum
// of the movements the cash and bank book list.
void expect_positions_equal(Connection &c, const QDate &tag, const std::string &wo) {
    // For 2025-03-15 the days are 2025-03-15, 2025-03-01, 2025-02-28, 2025-03-31 and the far end.
    // A total per month covers a month end completely but a day inside the month only in part, so
    // both kinds of day have to be tried.
    const QDate erster(tag.year(), tag.month(), 1);
    const QStringList bis{tag.toString(Qt::ISODate), erster.toString(Qt::ISODate),
                          erster.addDays(-1).toString(Qt::ISODate), erster.addMonths(1).addDays(-1).toString(Qt::ISODate),
                          QStringLiteral("9999-12-31")};
    for (const QString &d : bis) {
        const QList<Decimal> summen = geldstaende(c, d);
        const QList<Decimal> gelesen = geldstaende_aus_buchungen(c, d);
        // Index i means the same payment type in these lists and in GELD_ZAHLUNGSARTEN(), so the
        // size is checked before indexing. A failing ASSERT leaves this helper only; the calling
        // test carries on.
        ASSERT_EQ(summen.size(), GELD_ZAHLUNGSARTEN().size());
        for (qsizetype i = 0; i < summen.size(); ++i) {
            const QString &art = GELD_ZAHLUNGSARTEN().at(i).zahlungsart;
            Decimal bewegt;
            // The movements have to reach back to the first booking, because their sum is compared
            // with a position and not with a change over a period.
            for (const Geldbewegung &g : geldbewegungen(c, art, QString(), d))
                bewegt += g.wirkung();
            const std::string fall = wo + " / " + art.toStdString() + " bis " + d.toStdString();
            EXPECT_EQ(summen[i].to_string().toStdString(), gelesen[i].to_string().toStdString()) << fall;
            EXPECT_EQ(summen[i].to_string().toStdString(), bewegt.to_string().toStdString()) << fall;
            // geldstand answers for a single payment type and has to agree with the list version.
            EXPECT_EQ(geldstand(c, art, d).to_string().toStdString(), bewegt.to_string().toStdString()) << fall;
        }
    }
}

// Every fiscal-year start against every given day: the totals' figures
// equal the bookings' ones, and the table agrees with the bookings.
void expect_dashboard_equal(Connection &c, const QList<QDate> &tage, const std::string &wo) {
    // Checked first: if the stored table matches the bookings, a wrong figure further down points
    // to how the totals are read and not to their content.
    EXPECT_EQ(monatssummen_abweichungen(c), 0) << wo;
    for (const QDate &tag : tage)
        expect_positions_equal(c, tag, wo);
    for (const WjBeginn &w : kWjBeginne) {
        // The settings are written on c and not committed. dash_data reads through the same
        // connection and therefore sees them, while the stored configuration stays as it was.
        set_config(c, QStringLiteral("wj_start_tag"), QString::number(w.tag));
        set_config(c, QStringLiteral("wj_start_monat"), QString::number(w.monat));
        for (const QDate &tag : tage) {
            const std::string fall = wo + " / " + w.name + " / " + tag.toString(Qt::ISODate).toStdString();
            // The figures read from the bookings serve as the reference, so they are the ones
            // printed with a failing case.
            const DashData alt = dash_data_aus_buchungen(c, tag);
            expect_same(dash_data(c, tag), alt, fall + " / " + text(alt));
        }
    }
    // Drops the fiscal-year settings and ends the open write transaction, which would otherwise
    // block writes from other connections. It also drops whatever the caller has pending on c, so
    // callers must commit their own changes before calling this helper.
    c.rollback();
}

// The right to cancel belongs to Admin and Kassier, so the cancellation test acts as this user.
UserRecord kassier() {
    UserRecord u;
    u.benutzername = QStringLiteral("kassier");
    u.rolle = QStringLiteral("Kassier");
    return u;
}

class MonatssummenTest : public test::DbTest {
protected:
    // Spreads n bookings over four years starting in 2022, that is 2022 to 2025; tage() is chosen
    // to fit this range.
    static void generieren(int n) {
        db_connection([n](Connection &c) {
            GeneratorOptions o;
            o.buchungen = n;
            o.ab_jahr = 2022;
            o.jahre = 4;
            o.stichproben = 2;
            generate_bookings(c, o);
        });
    }
    static QList<QDate> tage() {
        // 14 and 15 March 2023 are the last day of one fiscal year and the first of the next when
        // the year starts on 15 March. 2019 lies before the first booking and June 2026 after the
        // last year, so periods without bookings are compared too.
        return {QDate(2022, 1, 1), QDate(2023, 3, 14), QDate(2023, 3, 15), QDate(2024, 7, 31),
                QDate(2025, 12, 31), QDate(2026, 6, 1), QDate(2019, 5, 5)};
    }
};

} // namespace

TEST_F(MonatssummenTest, GeneratedBooksGiveTheSameFiguresAsTheBookings) {
    generieren(3000);
    Connection c;
    // Without cancelled bookings and transfers in the generated books, the comparison would pass
    // without having tested how the totals treat them.
    ASSERT_GT(c.scalar("SELECT COUNT(*) FROM buchungen WHERE storniert = 1").toInt(), 0);
    ASSERT_GT(c.scalar("SELECT COUNT(*) FROM buchungen WHERE buchungstyp = 'UM'").toInt(), 0);
    expect_dashboard_equal(c, tage(), "generiert");
    const DashData d = dash_data(c, QDate(2025, 6, 1));
    // Rules out that the two sides agree merely because both are zero.
    EXPECT_NE(d.kassa, 0);
    EXPECT_NE(d.bank, 0);
    EXPECT_GT(d.fehl_belege, 0);
}

TEST_F(MonatssummenTest, ReportBooksGiveTheSameFiguresAsTheBookings) {
    test::statement_book();
    db_connection([](Connection &c) {
        // Gives one booking a receipt, so that the books hold bookings with and without one.
        test::beleg(c, c.scalar("SELECT id FROM buchungen WHERE belegnr = '2025-0003'").toLongLong());
        c.commit();
    });
    Connection c;
    expect_dashboard_equal(c, {QDate(2024, 12, 1), QDate(2025, 3, 15), QDate(2025, 12, 31), QDate(2026, 1, 1)},
                           "Bericht");
    // audit_book is not given c and writes by itself; that works because the helper above has
    // ended its transaction on c.
    test::audit_book();
    expect_dashboard_equal(c, {QDate(2025, 6, 1), QDate(2026, 3, 1)}, "Prüfbericht");
}

TEST_F(MonatssummenTest, CancellationReceiptsAndChangesKeepTheTotals) {
    generieren(600);
    Connection c;
    // Picks the newest booking that is neither cancelled nor backed by a receipt. Only such a
    // booking is counted in both figures, so its cancellation has to lower the number of bookings
    // and the number of missing receipts by exactly one.
    const QString nr = c.scalar("SELECT belegnr FROM buchungen b WHERE storniert = 0 AND buchungstyp = 'EA' AND "
                                "NOT EXISTS (SELECT 1 FROM belege x WHERE x.buchung_id = b.id) ORDER BY id DESC")
                           .toString();
    const DashData vorher = dash_data(c, QDate(2025, 6, 1));
    storno_buchung(kassier(), nr);
    const DashData nachher = dash_data(c, QDate(2025, 6, 1));
    EXPECT_EQ(nachher.anz_gesamt, vorher.anz_gesamt - 1);
    EXPECT_EQ(nachher.fehl_belege, vorher.fehl_belege - 1);
    expect_dashboard_equal(c, tage(), "nach Storno");

    // receipts added, moved and removed; a booking moved to another month,
    // account and amount; a booking deleted with its receipts
    const qint64 ohne =
        c.scalar("SELECT id FROM buchungen b WHERE storniert = 0 AND NOT EXISTS (SELECT 1 FROM belege x WHERE "
                 "x.buchung_id = b.id) ORDER BY id LIMIT 1")
            .toLongLong();
    // Two receipts are added and one is deleted below. The booking still has one afterwards, so it
    // must not be counted as missing a receipt again.
    test::beleg(c, ohne);
    test::beleg(c, ohne);
    c.exec("DELETE FROM belege WHERE id = (SELECT MIN(id) FROM belege WHERE buchung_id = ?)", {ohne});
    // Moves the oldest receipt to the newest booking: the former owner may lose its only receipt
    // while the new one gains one, so both sides have to be recounted.
    c.exec("UPDATE belege SET buchung_id = (SELECT MAX(id) FROM buchungen) WHERE id = (SELECT MIN(id) FROM belege)");
    // Plain SQL passes by the booking code, so the triggers alone have to follow. Date, amount and
    // account change in one statement: the old amount must leave the old month and account, and
    // the new amount must enter the new ones.
    c.exec("UPDATE buchungen SET datum = '2024-02-29', betrag = betrag + 0.07, "
           "konto_id = (SELECT id FROM konten WHERE kontonr = '5000') WHERE id = ?",
           {ohne});
    // The move above gave the newest booking a receipt, so the highest buchung_id in belege is
    // that booking, and it is the one deleted.
    c.exec("DELETE FROM buchungen WHERE id = (SELECT MAX(buchung_id) FROM belege)");
    // The reverse of a cancellation: the booking has to be added to the totals again.
    c.exec("UPDATE buchungen SET storniert = 0 WHERE id = (SELECT MIN(id) FROM buchungen WHERE storniert = 1)");
    // Needed before the comparison, whose closing rollback would otherwise undo all these changes.
    c.commit();
    expect_dashboard_equal(c, tage(), "nach Änderungen");
}

TEST_F(MonatssummenTest, TheBooksAndThePositionsAgreeWhateverTheCategoryOfTheMoneyAccounts) {
    test::statement_book();
    Connection c;
    // In these two transfers the till, account 1000, is once the first account and once the
    // second, and the other account is not a money account. Both sides of a transfer are thus
    // tested.
    test::buchen(c, {"2025-09-01", "UM-2025-0002", "1000", 30, "", "Ball", "UM", "0500"});
    test::buchen(c, {"2025-09-02", "UM-2025-0003", "1320", 12, "", "Forderung", "UM", "1000"});
    // the till kept under a category of its own, the bank as a money account; then neither
    for (const char *sql : {"UPDATE konten SET kategorie = 'Handkasse' WHERE kontonr = '1000'",
                            "UPDATE konten SET kategorie = 'Bankkonten' WHERE kontonr = '1100'"}) {
        c.exec(sql);
        // The first round also commits the two transfers above. The account changes add up: in the
        // second round the till keeps the category it got in the first.
        c.commit();
        expect_positions_equal(c, QDate(2025, 12, 31), sql);
        expect_positions_equal(c, QDate(2025, 9, 1), sql);
    }
}

TEST_F(MonatssummenTest, AmountsBeyondCentsAreReadFromTheBookings) {
    test::statement_book();
    Connection c;
    // written by another tool: a tenth of a cent, which the totals cannot hold in cents
    test::buchen(c, {"2025-05-06", "2025-0010", "4100", 0.125, "Kassa", "Tausendstel"});
    // 0.125 is 12.5 cents and 0.333 is 33.3 cents, so rounding to whole cents would change the
    // income as well as the till and bank positions.
    test::buchen(c, {"2025-05-07", "UM-2025-0002", "1000", 0.333, "", "krumm", "UM", "1100"});
    c.commit();
    // This also expects no deviations to be reported, so a month with such amounts must not be
    // taken for a damaged total.
    expect_dashboard_equal(c, {QDate(2025, 6, 1)}, "Tausendstel");
    // Compares once more after the rollback, now with the stored fiscal-year setting instead of
    // one of the four test starts.
    EXPECT_EQ(dash_data(c, QDate(2025, 6, 1)).einnahmen, dash_data_aus_buchungen(c, QDate(2025, 6, 1)).einnahmen);
}

TEST_F(MonatssummenTest, MigrationBuildsAndRepairsTheTotals) {
    generieren(600);
    // Read from the bookings before anything is damaged. Neither case touches the bookings, so
    // this one result serves as the reference for both.
    const DashData erwartet = db_connection([](Connection &c) { return dash_data_aus_buchungen(c, QDate(2025, 6, 1)); });
    // A damaged state and the statements that produce it.
    struct Fall {
        const char *name;
        QStringList sql;
    };
    // In the first case the triggers go before the table, since a trigger left on the bookings or
    // receipts would try to write to a table that is gone. In the second the triggers stay and the
    // rows of the earliest month are off by one cent, which the migration has to notice by
    // comparing.
    const Fall faelle[] = {
        {"Bücher ohne Monatssummen",
         {"DROP TRIGGER trg_buchungs_monatssummen_buchung_neu", "DROP TRIGGER trg_buchungs_monatssummen_buchung_weg",
          "DROP TRIGGER trg_buchungs_monatssummen_buchung_geaendert", "DROP TRIGGER trg_buchungs_monatssummen_beleg_neu",
          "DROP TRIGGER trg_buchungs_monatssummen_beleg_weg", "DROP TRIGGER trg_buchungs_monatssummen_beleg_geaendert",
          "DROP TABLE buchungs_monatssummen"}},
        {"verfälschte Monatssummen",
         {"UPDATE buchungs_monatssummen SET cent = cent + 1 WHERE monat = (SELECT MIN(monat) FROM "
          "buchungs_monatssummen)"}},
    };
    // the version before the step that brings the monthly totals
    const auto &schritte = MIGRATIONS();
    // The step is looked up by its text, so steps added later do not matter. Its zero-based index
    // equals the number of steps before it, which is the version to return to: index 2 is step 3
    // and gives version 2. If the text is not found, the result is the size of the list, and the
    // ASSERT below stops the test because that is not less than DB_VERSION.
    const int vorher = static_cast<int>(
        std::find_if(schritte.begin(), schritte.end(),
                     [](const Migration &m) { return m.beschreibung == QStringLiteral("Monatssummen der Buchungen"); }) -
        schritte.begin());
    ASSERT_LT(vorher, DB_VERSION);
    for (const Fall &f : faelle) {
        Connection c;
        for (const QString &s : f.sql)
            c.exec(s);
        // Set only after the damage is done, so that the run below repeats the totals step and
        // those after it.
        set_db_version(c, vorher);
        c.commit();
        run_migrations(c);
        EXPECT_EQ(get_db_version(c), DB_VERSION) << f.name;
        EXPECT_EQ(monatssummen_abweichungen(c), 0) << f.name;
        expect_same(dash_data(c, QDate(2025, 6, 1)), erwartet, f.name);
        // the triggers are back: a new booking counts
        test::insert_booking("2025-9999", "2025-05-05", 12.34);
        EXPECT_EQ(monatssummen_abweichungen(c), 0) << f.name;
        // Takes the extra booking out again; the next round compares with figures that were
        // computed without it.
        c.exec("DELETE FROM buchungen WHERE belegnr = '2025-9999'");
        c.commit();
    }
}

TEST(Monatssummen, NewBooksAreCreatedWithTheTotalsWithoutNotices) {
    test::TempDataDir dir;
    init_db();
    db_connection([](Connection &c) {
        run_migrations(c);
        EXPECT_TRUE(monatssummen_vorhanden(c));
        // Three triggers each for bookings and receipts: added, removed and changed. Running the
        // migrations on new books must not create a second set or lose one.
        EXPECT_EQ(c.scalar("SELECT COUNT(*) FROM sqlite_master WHERE type = 'trigger' AND name LIKE "
                           "'trg_buchungs_monatssummen_%'")
                      .toInt(),
                  6);
    });
    // nothing about the totals is reported as added or repaired
    for (const QString &zeile : dir.logText().split(u'\n'))
        EXPECT_FALSE(zeile.contains("monatssummen", Qt::CaseInsensitive) &&
                     (zeile.contains("hinzugefügt") || zeile.contains("weichen")))
            << zeile.toStdString();
}

TEST_F(MonatssummenTest, RestoreRebuildsTotalsThatDoNotMatchTheBookings) {
    test::statement_book();
    // Taken while the totals still match. The damage goes into a copy, so the wrong totals can
    // come only from the file being restored.
    const QString backup = create_backup("admin");
    ASSERT_FALSE(backup.isEmpty());
    const QString verfaelscht = paths().baseDir + "/verfaelscht.db";
    ASSERT_TRUE(QFile::copy(backup, verfaelscht));
    {
        Connection b(verfaelscht);
        // Both the amount and the count are made wrong, in all rows; the bookings in the copy stay
        // correct and are what the totals have to be rebuilt from.
        b.exec("UPDATE buchungs_monatssummen SET cent = cent + 500, anzahl = anzahl + 1");
        b.commit();
        // Moves the changes from the write-ahead log into the database file itself, because the
        // restore is given only that file. The block then closes the connection before the file is
        // used.
        b.exec("PRAGMA wal_checkpoint(TRUNCATE)");
    }
    // Booked after the backup, so its absence further down shows that the restore really replaced
    // the books.
    test::insert_booking("2026-0002", "2026-01-02", 99.99);
    restore_backup_file(verfaelscht, test::user_of("Admin", "admin"));
    Connection c;
    EXPECT_EQ(c.scalar("SELECT COUNT(*) FROM buchungen WHERE belegnr = '2026-0002'").toInt(), 0);
    expect_dashboard_equal(c, {QDate(2025, 6, 1), QDate(2026, 1, 1)}, "nach Wiederherstellung");
}
