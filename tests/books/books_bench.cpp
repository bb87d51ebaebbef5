// Times the journal and the search on a large database (not a test: it
// prints the times and asserts nothing).
#include "buchhaltung/journal.h"
#include "db/connection.h"
#include "db/migrations.h"
#include "db/schema.h"
#include "temp_data_dir.h"

#include <QCoreApplication>
#include <QDate>
#include <QElapsedTimer>
#include <QFile>

#include <algorithm>
#include <ctime>
#include <cstdio>
#include <functional>
#include <vector>

using namespace velmora;

namespace {

/// Median wall time and median processor time of seven runs, in ms.
std::pair<double, double> median_ms(const std::function<int()> &fn, int &rows) {
    std::vector<double> wall, cpu;
    for (int i = 0; i < 7; ++i) {
        QElapsedTimer timer;
        const std::clock_t c0 = std::clock();
        timer.start();
        rows = fn();
        wall.push_back(timer.nsecsElapsed() / 1e6);
        cpu.push_back(double(std::clock() - c0) * 1000.0 / CLOCKS_PER_SEC);
    }
    // Both lists are sorted on their own, so the two medians may come from different runs. Index 3
    // is the middle of seven values; a slow first run with cold caches therefore does not distort
    // the result.
    std::sort(wall.begin(), wall.end());
    std::sort(cpu.begin(), cpu.end());
    return {wall[3], cpu[3]};
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    qputenv("VELMORA_INITIAL_ADMIN_PASSWORD", "Bench#Pass1");
    // Created before the first database call and destroyed after the connections below, as locals
    // are destroyed in reverse order.
    test::TempDataDir dir;
    init_db();
    db_connection([](Connection &c) { run_migrations(c); });

    const int total = 100000;
    {
        Connection c;
        const QDate first(2017, 1, 1);
        for (int i = 0; i < total; ++i) {
            // The integer division spreads the bookings over 3650 days, about 27 per day: i =
            // 50000 gives day 1825, and the last one, i = 99999, gives day 3649. The product stays
            // below 365 million and fits an int.
            const QDate d = first.addDays(i * 3650 / total); // 10 years, 10,000 bookings each
            // Every tenth booking is a "UM" row with a fixed account pair and no payment type; the
            // others use accounts 40 to 99 and payment types 1 and 2 in turn.
            const bool um = i % 10 == 0;
            c.exec("INSERT INTO buchungen (datum, belegnr, buchungstyp, konto_id, gegenkonto_id, beschreibung, betrag, "
                   "zahlungsart_id, notiz, storniert, erstellt_am) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, '2026-01-01 00:00:00')",
                   {d.toString(Qt::ISODate), QString("%1-%2").arg(d.year()).arg(i, 5, 10, QChar('0')), um ? "UM" : "EA",
                    um ? 39 : 40 + i % 60, um ? QVariant(40) : QVariant(), QString("Buchung Nummer %1").arg(i), 10.0 + i % 100,
                    um ? QVariant() : QVariant(1 + i % 2), QString("Notiz %1").arg(i % 1000), i % 50 == 0 ? 1 : 0});
            // Gives 20,000 receipts. The receipt name searched for below, with number 99995,
            // exists because 99995 is divisible by 5.
            if (i % 5 == 0)
                c.exec("INSERT INTO belege (buchung_id, dateiname, original_name, dateityp) VALUES (?, ?, ?, '.pdf')",
                       {c.lastInsertId(), QString("B%1.pdf").arg(i), QString("Rechnung_%1.pdf").arg(i)});
        }
        c.commit();
        // Collects the statistics SQLite's query planner uses to choose indexes, so it has to
        // follow the inserts.
        c.exec("ANALYZE");
    }
    Connection c;
    std::printf("%d Buchungen, %lld Belege\n", total, c.scalar("SELECT COUNT(*) FROM belege").toLongLong());
    struct Case {
        const char *name;
        std::function<int()> fn;
    } cases[] = {
        {"Journal 2022 (Alle)", [&] { return int(journal_rows(c, "2022-01-01", "2022-12-31").size()); }},
        {"Journal 2022 (E/A)", [&] { return int(journal_rows(c, "2022-01-01", "2022-12-31", "E/A").size()); }},
        {"Suche ohne Begriff", [&] { return int(search_rows(c, "").size()); }},
        {"Suche 'Nummer 4242' (selten)", [&] { return int(search_rows(c, "Nummer 4242").size()); }},
        {"Suche 'Rechnung_99995' (Belegname)", [&] { return int(search_rows(c, "Rechnung_99995").size()); }},
        {"Suche 'buchung' (trifft jede)", [&] { return int(search_rows(c, "buchung").size()); }},
        {"Suche 'gibtsnicht' (kein Treffer)", [&] { return int(search_rows(c, "gibtsnicht").size()); }},
        {"Suche 'notiz' 01.03.-31.03.2020", [&] { return int(search_rows(c, "notiz", "01.03.2020", "31.03.2020").size()); }},
    };
    for (const auto &cs : cases) {
        int rows = 0;
        const auto [wall, cpu] = median_ms(cs.fn, rows);
        std::printf("%-40s %6d Zeilen  %8.1f ms Uhrzeit  %8.1f ms CPU (Median aus 7)\n", cs.name, rows, wall, cpu);
    }
    if (qEnvironmentVariableIsSet("VELMORA_BENCH_KEEP")) {
        // Moves the contents of the write-ahead log into the database file, since only that file
        // is copied. QFile::copy() does not overwrite, so the target must not exist yet.
        c.exec("PRAGMA wal_checkpoint(TRUNCATE)");
        QFile::copy(c.path(), qEnvironmentVariable("VELMORA_BENCH_KEEP"));
    }
    return 0;
}
