// The encrypted backup of large books with their receipts, beside the
// shortest way around it: sqlite3 .backup, tar of the copy and the
// receipts, openssl enc. The books are generated once (VELMORA_BENCH_N
// bookings, default 20,000) with VELMORA_BENCH_BELEGE receipt files of
// 100 KB each (default 200) and kept in VELMORA_BENCH_DIR when it is set.

#include "buchungs_generator.h"
#include "config/constants.h"
#include "config/logging.h"
#include "config/paths.h"
#include "crypto/database_encryption.h"
#include "crypto/fernet.h"
#include "db/connection.h"
#include "db/open_books.h"
#include "files/backup.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>

using namespace velmora;

namespace {

QString g_dir;
Paths g_paths;

void prepare(int n, int belege) {
    g_paths = paths_for_data_dir(g_dir + QStringLiteral("/daten"));
    for (const QString &d : {g_paths.baseDir, g_paths.belegDir, g_paths.backupDir, g_paths.logDir})
        QDir().mkpath(d);
    const bool vorhanden = QFile::exists(g_paths.dbPath) || QFile::exists(g_paths.dbPath + QStringLiteral(".db.enc"));
    set_paths_for_tests(g_paths);
    // the books as every run has them: opened through the encryption at rest
    init_db_encryption(g_paths.baseDir, DB_FILENAME);
    prepare_books();
    if (!vorhanden) {
        GeneratorOptions o;
        o.buchungen = n;
        db_connection([&](Connection &c) { generate_bookings(c, o); });
        QRandomGenerator rng(7); // receipts do not compress: scans and PDFs
        for (int i = 0; i < belege; ++i) {
            QByteArray bytes(100 * 1024, Qt::Uninitialized);
            rng.fillRange(reinterpret_cast<quint32 *>(bytes.data()), bytes.size() / 4);
            QFile f(QDir(g_paths.belegDir).filePath(QStringLiteral("B%1_beleg.pdf").arg(i + 1)));
            f.open(QIODevice::WriteOnly);
            f.write(bytes);
        }
    }
    Connection c;
    c.exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
}

void BM_SicherungVerschluesselt(benchmark::State &state) {
    for (auto _ : state) {
        const QString f = create_backup(QStringLiteral("bench"));
        if (f.isEmpty()) {
            state.SkipWithError("Backup fehlgeschlagen");
            break;
        }
        state.PauseTiming();
        state.counters["MB"] = QFileInfo(f).size() / 1e6;
        QFile::remove(f);
        state.ResumeTiming();
    }
}

void BM_SicherungPruefen(benchmark::State &state) {
    const QString f = create_backup(QStringLiteral("bench"));
    for (auto _ : state) {
        const BackupReport r = verify_backup_file(f);
        benchmark::DoNotOptimize(r.facts.buchungen);
    }
    QFile::remove(f);
}

// The shortest way around: a consistent copy, one archive of it and the
// receipts, encrypted (openssl enc authenticates nothing and is not read
// back; the program's backup also checks what it wrote).
void BM_Referenz_sqlite3_tar_openssl(benchmark::State &state) {
    QTemporaryDir ref;
    const QString script =
        QStringLiteral("set -e; sqlite3 '%1' \".backup '%2/kopie.db'\"; tar -cf - -C '%2' kopie.db -C '%3' belege | "
                       "openssl enc -aes-128-cbc -pbkdf2 -iter 1 -pass pass:bench -out '%2/sicherung.enc'")
            .arg(g_paths.dbPath, ref.path(), g_paths.baseDir);
    for (auto _ : state) {
        QProcess p;
        p.start(QStringLiteral("bash"), {QStringLiteral("-c"), script});
        if (!p.waitForFinished(600000) || p.exitCode() != 0) {
            state.SkipWithError(p.readAllStandardError().constData());
            break;
        }
        state.PauseTiming();
        QFile::remove(ref.filePath(QStringLiteral("kopie.db")));
        QFile::remove(ref.filePath(QStringLiteral("sicherung.enc")));
        state.ResumeTiming();
    }
}

BENCHMARK(BM_SicherungVerschluesselt)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Referenz_sqlite3_tar_openssl)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SicherungPruefen)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir tmp;
    g_dir = qEnvironmentVariableIsEmpty("VELMORA_BENCH_DIR") ? tmp.path() : qEnvironmentVariable("VELMORA_BENCH_DIR");
    QDir().mkpath(g_dir);
    // the key lives in a file of the bench folder, never in the user's keyring
    qputenv(KEY_DIR_ENV, QFile::encodeName(g_dir + QStringLiteral("/schluessel")));
    qputenv(SECRET_STORE_ENV, "datei");
    if (qEnvironmentVariableIsEmpty("VELMORA_INITIAL_ADMIN_PASSWORD"))
        qputenv("VELMORA_INITIAL_ADMIN_PASSWORD", "Bench#Pass1");
    const Paths logs = paths_for_data_dir(g_dir + QStringLiteral("/daten"));
    QDir().mkpath(logs.logDir);
    logger::configure(logs.logDir);
    logger::set_stderr_enabled(false);
    const int n = qEnvironmentVariableIsEmpty("VELMORA_BENCH_N") ? 20000 : qEnvironmentVariableIntValue("VELMORA_BENCH_N");
    const int belege =
        qEnvironmentVariableIsEmpty("VELMORA_BENCH_BELEGE") ? 200 : qEnvironmentVariableIntValue("VELMORA_BENCH_BELEGE");
    prepare(n, belege);
    {
        Connection c;
        std::printf("Buchungen: %lld, Audit-Einträge: %lld, Datenbank: %.1f MB, Belege: %lld Dateien\n",
                    c.scalar(QStringLiteral("SELECT COUNT(*) FROM buchungen")).toLongLong(),
                    c.scalar(QStringLiteral("SELECT COUNT(*) FROM audit_log")).toLongLong(),
                    QFileInfo(g_paths.dbPath).size() / 1e6,
                    static_cast<long long>(QDir(g_paths.belegDir).entryList(QDir::Files).size()));
    }
    ::benchmark::Initialize(&argc, argv);
    ::benchmark::RunSpecifiedBenchmarks();
    ::benchmark::Shutdown();
    close_db_encryption();
    logger::reset();
    return 0;
}
