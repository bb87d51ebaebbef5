// Report generation on large books: 100,000 bookings over ten years, so
// that each fiscal year holds 10,000. Each benchmark makes one report of
// one year, as text (figures and preview) or as PDF (figures and file).

#include "berichte/bao_export.h"
#include "berichte/ea_rechnung.h"
#include "berichte/kassabuch.h"
#include "berichte/pruefbericht.h"
#include "berichte/vermoegen.h"
#include "berichte_pdf.h"
#include "buchungs_generator.h"
#include "config/logging.h"
#include "config/paths.h"
#include "db/open_books.h"
#include "db/connection.h"
#include "db/migrations.h"
#include "db/schema.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace velmora;

namespace {

// One full calendar year inside the generated range: the default options start in 2016 and run ten
// years, to 2025, with 100,000 / 10 = 10,000 bookings in each.
const QString kVon = QStringLiteral("2021-01-01");
const QString kBis = QStringLiteral("2021-12-31");
// Set in main before the benchmarks run; the reports and the database folder both go below it.
QString g_dir;

// The names are fixed, so a later iteration writes to the same path and the folder does not fill
// up with reports.
QString out(const QString &name) { return g_dir + u'/' + name; }

void BM_EaText(benchmark::State &state) {
    for (auto _ : state) {
        Connection c;
        // Both steps are timed: forming the figures from the bookings and laying them out as text.
        const QStringList t = ea_rechnung_text(ea_rechnung(c, kVon, kBis), "Bench-Verein", "2021");
        benchmark::DoNotOptimize(t);
    }
}
void BM_EaPdf(benchmark::State &state) {
    // The export gets the period and not the figures, so no connection is opened here.
    for (auto _ : state)
        export_ea_rechnung_pdf(out("ea.pdf"), "Bench-Verein", "2021", kVon, kBis);
}
void BM_VermoegenText(benchmark::State &state) {
    for (auto _ : state) {
        Connection c;
        // The statement of assets takes a single closing day, not a period.
        benchmark::DoNotOptimize(vermoegen_text(vermoegen(c, kBis), "Bench-Verein"));
    }
}
void BM_VermoegenPdf(benchmark::State &state) {
    for (auto _ : state)
        export_vermoegen_pdf(out("vermoegen.pdf"), "Bench-Verein", kBis);
}
// The book to report on comes in as art from the BENCHMARK_CAPTURE registrations, so cash and bank
// share one body.
void BM_BuchText(benchmark::State &state, const QString &art) {
    for (auto _ : state) {
        Connection c;
        const Buch b = kassabuch(c, art, kVon, kBis);
        benchmark::DoNotOptimize(buch_text(b, "Bench-Verein"));
        state.counters["Zeilen"] = static_cast<double>(b.zeilen.size());
    }
}
void BM_BuchPdf(benchmark::State &state, const QString &art) {
    for (auto _ : state) {
        // This export takes a finished book, so the figures are read here, inside the loop, to
        // keep them in the measured time as in the other PDF benchmarks.
        Buch b = db_connection([&](Connection &c) { return kassabuch(c, art, kVon, kBis); });
        // The file name is built from art: "Kassa" gives Kassabuch.pdf and "Bank" gives
        // Bankbuch.pdf, so the two cases do not overwrite each other.
        export_buch_pdf(out(art + "buch.pdf"), "Bench-Verein", b);
    }
}
void BM_PruefberichtText(benchmark::State &state) {
    for (auto _ : state) {
        Connection c;
        benchmark::DoNotOptimize(pruefbericht_text(pruefbericht(c, kVon, kBis), "Bench-Verein", "2021"));
    }
}
void BM_PruefberichtPdf(benchmark::State &state) {
    for (auto _ : state)
        export_pruefbericht_pdf(out("pruefbericht.pdf"), "Bench-Verein", "2021", kVon, kBis);
}
void BM_BaoExport(benchmark::State &state) {
    for (auto _ : state) {
        Connection c;
        export_bao_csv(c, kVon, kBis, out("bao.csv"), "bench");
    }
}

} // namespace

BENCHMARK(BM_EaText)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EaPdf)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VermoegenText)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VermoegenPdf)->Unit(benchmark::kMillisecond);
// The second argument only names the case in the results (BM_BuchText/Kassa); the third is the
// value passed as art.
BENCHMARK_CAPTURE(BM_BuchText, Kassa, QStringLiteral("Kassa"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_BuchPdf, Kassa, QStringLiteral("Kassa"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_BuchText, Bank, QStringLiteral("Bank"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_BuchPdf, Bank, QStringLiteral("Bank"))->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PruefberichtText)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PruefberichtPdf)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BaoExport)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv) {
    // Must be set before the application object is built, which loads the platform plugin; it lets
    // the PDFs be made without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    // VELMORA_BENCH_DIR keeps the generated books for the next run (and
    // for looking at them); otherwise they live in a temporary folder.
    QTemporaryDir tmp;
    // An empty variable counts as unset. The temporary folder is created either way and deleted at
    // the end; a folder given by the variable stays.
    g_dir = qEnvironmentVariableIsEmpty("VELMORA_BENCH_DIR") ? tmp.path() : qEnvironmentVariable("VELMORA_BENCH_DIR");
    // The answer has to be taken before prepare_books, which works on the database in this folder.
    const bool vorhanden = use_bench_data_dir(g_dir + QStringLiteral("/daten"));
    prepare_books();
    // Books found in the folder are used as they are, with whatever options they were generated.
    // New ones get ten samples a year, 100 in all, so that the audit report has some to list.
    if (!vorhanden) {
        GeneratorOptions o;
        o.stichproben = 10;
        db_connection([&](Connection &c) { generate_bookings(c, o); });
    }
    ::benchmark::Initialize(&argc, argv);
    ::benchmark::RunSpecifiedBenchmarks();
    ::benchmark::Shutdown();
    logger::reset();
    return 0;
}
