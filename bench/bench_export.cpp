// The full CSV export of a large book, timed on its own (without process
// start and opening), for bench/run_export.sh, which runs it alternately
// with the sqlite3 shell's CSV export of the same tables.
//
//   velmora_bench_export DATENORDNER EXPORTORDNER
//
// DATENORDNER holds velmoraverein.db (plain SQLite). Prints the time in ms,
// the tables and rows written.

#include "config/logging.h"
#include "config/paths.h"
#include "db/connection.h"
#include "db/open_books.h"
#include "export/datenexport.h"
#include "buchungs_generator.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>

#include <cstdio>

using namespace velmora;

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "Aufruf: velmora_bench_export DATENORDNER EXPORTORDNER\n");
        return 2;
    }
    use_bench_data_dir(QString::fromLocal8Bit(argv[1]));
    prepare_books();
    const UserRecord admin = bench_user(QStringLiteral("Admin"));
    Connection c;
    QElapsedTimer t;
    t.start();
    const CsvExportErgebnis r = export_all_csv(c, admin, QString::fromLocal8Bit(argv[2]), true);
    const qint64 ms = t.elapsed();
    if (!r.ok()) {
        std::fprintf(stderr, "%s\n", qPrintable(r.error));
        return 1;
    }
    std::printf("%lld ms, %lld Tabellen, %lld Zeilen\n", static_cast<long long>(ms),
                static_cast<long long>(r.tabellen.size()), static_cast<long long>(r.total_rows));
    logger::reset();
    return 0;
}
