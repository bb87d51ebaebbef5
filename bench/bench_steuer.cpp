// The tax figures of one fiscal year (10,000 bookings) in the book of
// 100,000, against the bare SQL that forms the same sums in the database.

#include "buchungs_generator.h"
#include "config/logging.h"
#include "config/paths.h"
#include "db/connection.h"
#include "db/migrations.h"
#include "db/schema.h"
#include "steuer/steuer.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace velmora;

namespace {

void BM_SteuerDaten(benchmark::State &state) {
    for (auto _ : state) {
        Connection c;
        // The year must be one the generator fills; with its defaults that is 2016 to 2025.
        const SteuerDaten d = get_steuer_daten(c, 2021);
        benchmark::DoNotOptimize(d.einnahmen_gesamt);
        // The number of detail rows from the last pass, shown beside the time.
        state.counters["Details"] = static_cast<double>(d.koest_details.size());
    }
}

/// The same sums as plain SQL aggregates (binary, so not exact).
void BM_SteuerBareSql(benchmark::State &state) {
    for (auto _ : state) {
        Connection c;
        // Adds up income, expenses and invoices alike. The total has no meaning as a figure; it
        // only makes sure that the rows are read.
        double summe = 0;
        // Groups by account and exemption flag, where a missing or empty flag counts as 1.
        // Cancelled bookings are left out, and both end dates belong to the year.
        Query q = c.query(
            QStringLiteral(
                "SELECT k.id, k.typ, CASE WHEN b.koest_befreit IS NULL OR b.koest_befreit = '' THEN 1 "
                "ELSE b.koest_befreit END AS befreit, SUM(b.betrag) FROM buchungen b "
                "JOIN konten k ON k.id = b.konto_id WHERE b.datum >= ? AND b.datum <= ? "
                "AND b.storniert = 0 AND k.typ IN ('Einnahme', 'Ausgabe') GROUP BY k.id, befreit"),
            {QStringLiteral("2021-01-01"), QStringLiteral("2021-12-31")});
        while (q.next())
            summe += q.real(3);
        // IS NOT also keeps rows whose status is NULL, which a plain <> would drop. The cast cuts
        // the rate to a whole number, so 20.0 falls into group 20. generate_bookings itself writes
        // no invoices.
        Query r = c.query(
            QStringLiteral("SELECT CAST(ust_satz AS INTEGER) AS satz, SUM(netto_summe), SUM(ust_betrag), "
                           "SUM(brutto_summe) FROM rechnungen WHERE datum >= ? AND datum <= ? "
                           "AND status IS NOT 'storniert' GROUP BY satz"),
            {QStringLiteral("2021-01-01"), QStringLiteral("2021-12-31")});
        while (r.next())
            summe += r.real(3);
        benchmark::DoNotOptimize(summe);
    }
}

} // namespace

BENCHMARK(BM_SteuerDaten)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SteuerBareSql)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv) {
    // VELMORA_BENCH_DIR keeps the generated books for the next run.
    QTemporaryDir tmp;
    const QString dir = qEnvironmentVariableIsEmpty("VELMORA_BENCH_DIR")
                            ? tmp.path()
                            : qEnvironmentVariable("VELMORA_BENCH_DIR");
    // Called before init_db because it decides where the database lies, and because the result
    // must tell whether one was there beforehand.
    const bool vorhanden = use_bench_data_dir(dir + QStringLiteral("/daten"));
    init_db();
    // Runs on kept books too, so a folder from an earlier run gets the current schema before it is
    // measured.
    db_connection([](Connection &c) { run_migrations(c); });
    // The default options give 100,000 bookings over ten years; kept books are not filled a second
    // time.
    if (!vorhanden) db_connection([](Connection &c) { generate_bookings(c); });
    ::benchmark::Initialize(&argc, argv);
    ::benchmark::RunSpecifiedBenchmarks();
    ::benchmark::Shutdown();
    // Comes before main returns, while a temporary folder with the log inside still exists.
    logger::reset();
    return 0;
}
