// Writes a database of this program with N generated bookings, for load
// tests and for comparing against the sqlite3 shell:
//   velmora_bench_generate OUT.db N [SEED]
// The file is a plain (unencrypted) SQLite database with the full schema,
// standard chart of accounts, members and audit trail.

#include "buchungs_generator.h"
#include "config/logging.h"
#include "config/paths.h"
#include "db/open_books.h"
#include "db/connection.h"
#include "db/migrations.h"
#include "db/schema.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>

using namespace velmora;


int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    bool ok = false;
    const int n = args.size() >= 3 ? args.at(2).toInt(&ok) : 0;
    if (!ok || n < 1) {
        std::fprintf(stderr, "Aufruf: velmora_bench_generate AUSGABE.db ANZAHL_BUCHUNGEN [SEED]\n");
        return 2;
    }
    const QString outFile = QFileInfo(args.at(1)).absoluteFilePath();
    if (QFile::exists(outFile)) {
        std::fprintf(stderr, "Datei existiert bereits: %s\n", qPrintable(outFile));
        return 1;
    }
    QTemporaryDir tmp(QFileInfo(outFile).absolutePath() + QStringLiteral("/.velmora_gen_XXXXXX"));
    if (!tmp.isValid()) {
        std::fprintf(stderr, "Arbeitsordner kann nicht angelegt werden\n");
        return 1;
    }
    const Paths p = paths_for_data_dir(tmp.path());
    for (const QString &d : {p.baseDir, p.belegDir, p.backupDir, p.logDir})
        QDir().mkpath(d);
    set_paths_for_tests(p);
    logger::configure(p.logDir);
    logger::set_stderr_enabled(false);
    if (qEnvironmentVariableIsEmpty("VELMORA_INITIAL_ADMIN_PASSWORD"))
        qputenv("VELMORA_INITIAL_ADMIN_PASSWORD", "Bench#Pass1");

    QElapsedTimer t;
    t.start();
    prepare_books();
    GeneratorOptions o;
    o.buchungen = n;
    o.stichproben = 10;
    if (args.size() >= 4)
        o.seed = args.at(3).toUInt();
    db_connection([&](Connection &c) { generate_bookings(c, o); });
    if (!compact_copy(p.dbPath, outFile)) {
        std::fprintf(stderr, "Schreiben nach %s fehlgeschlagen\n", qPrintable(outFile));
        return 1;
    }
    std::printf("%s: %d Buchungen, %.1f MB, %.1f s\n", qPrintable(outFile), n,
                QFileInfo(outFile).size() / 1e6, t.elapsed() / 1000.0);
    logger::reset();
    return 0;
}
