// The hash chain at scale: the migration that lays it, and the check of a
// book of 20,000 or 200,000 bookings against `openssl dgst -sha256 -mac
// HMAC` over a file of the same canonical bytes, in paired alternating runs.
//
//   velmora_bench_kette migrate BOOK.db [RUNS]
//   velmora_bench_kette verify BOOK.db [PAIRS]
//   velmora_bench_kette verify-only BOOK.db [RUNS]   (migrated in place)
//
// BOOK.db is copied first for migrate and verify (the generated books are read-only).

#include "config/logging.h"
#include "config/paths.h"
#include "db/connection.h"
#include "db/hash_kette.h"
#include "db/migrations.h"
#include "security/kettenschluessel.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace velmora;

namespace {

// Both sides of the comparison start from this one key: main() sets the program's chain key from
// it, and cmd_verify() derives from it the key that openssl gets.
const QByteArray kDbKey = QByteArrayLiteral("lZ0wJ8p8Jm9v3B2yXc4WQk1h6GkqvQ3u8c3fYxX2a1Q=");

// Takes its argument by value, so sorting leaves the caller's run order alone. An even count gives
// the mean of the middle two: {3, 1, 2, 10} sorts to 1, 2, 3, 10 and yields 2.5. The vector must
// hold at least one value, so the run count has to be 1 or more.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Puts the book under a fixed name in tmp, replacing the copy of an earlier run. The -wal and -shm
// files go too, since SQLite would otherwise find the log of the old copy beside the new file. No
// connection to the old copy may still be open.
QString fresh_copy(const QTemporaryDir &tmp, const QString &book) {
    const QString db = tmp.filePath(QStringLiteral("velmoraverein.db"));
    for (const char *s : {"", "-wal", "-shm"})
        QFile::remove(db + QLatin1String(s));
    // QFile::copy() never overwrites, so this depends on the removal above.
    if (!QFile::copy(book, db))
        qFatal("copy failed");
    // The copy inherits the permissions of the source; a read-only book has to become writable
    // before it can be migrated.
    QFile::setPermissions(db, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return db;
}

/// What SQLite alone needs: the rows the check reads (the same two
/// statements, every column fetched once), no encoding, no hashing.
double bare_read(const QString &db) {
    // Goes straight to the SQLite C interface, without Connection and Query, so their cost stays
    // out of the figure.
    const auto scan = [&db](const char *sql) {
        sqlite3 *h = nullptr;
        sqlite3_open_v2(QFile::encodeName(db).constData(), &h, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
        sqlite3_stmt *st = nullptr;
        sqlite3_prepare_v2(h, sql, -1, &st, nullptr);
        const int n = sqlite3_column_count(st);
        long long acc = 0;
        while (sqlite3_step(st) == SQLITE_ROW) {
            for (int c = 0; c < n; ++c) {
                sqlite3_value *v = sqlite3_column_value(st, c);
                switch (sqlite3_value_type(v)) {
                case SQLITE_INTEGER: acc += sqlite3_value_int64(v); break;
                case SQLITE_FLOAT: acc += static_cast<long long>(sqlite3_value_double(v)); break;
                case SQLITE_NULL: break;
                // Text and blobs add their length and first byte, which makes SQLite deliver the
                // content; p is null for an empty blob.
                default: {
                    const unsigned char *p = sqlite3_value_text(v);
                    acc += sqlite3_value_bytes(v) + (p ? p[0] : 0);
                }
                }
            }
        }
        // The statement has to go first: sqlite3_close() refuses to close a handle that still has
        // one.
        sqlite3_finalize(st);
        sqlite3_close(h);
        return acc;
    };
    // Opening and closing the file, done in each scan, count towards the time.
    QElapsedTimer t;
    t.start();
    const long long a = scan("SELECT id, datum, belegnr, buchungstyp, konto_id, gegenkonto_id, beschreibung, betrag, "
                             "zahlungsart_id, notiz, benutzer_id, erstellt_am, projekt_id, koest_befreit, storniert, "
                             "inhalt_hash FROM buchungen ORDER BY id");
    // The LEFT JOIN keeps each log entry; only those that record the insert of a booking bring
    // that booking's hash along, the others get NULL there.
    const long long b = scan("SELECT a.id, a.zeitpunkt, a.benutzer, a.aktion, a.tabelle, a.datensatz_id, a.feld, "
                             "a.alter_wert, a.neuer_wert, a.details, a.kette, b.inhalt_hash, b.id FROM audit_log a "
                             "LEFT JOIN buchungen b ON a.aktion = 'INSERT' AND a.tabelle = 'buchungen' AND "
                             "b.id = a.datensatz_id ORDER BY a.id");
    if (a + b == 42)
        std::printf(" "); // keeps the reads from being optimised away
    return t.nsecsElapsed() / 1e9;
}

// Times run_migrations() alone: copying the book and opening it happen before the clock starts.
// Each call needs a new copy, because a migrated book leaves nothing to do.
double migrate_once(const QTemporaryDir &tmp, const QString &book) {
    const QString db = fresh_copy(tmp, book);
    Connection c(db);
    QElapsedTimer t;
    t.start();
    run_migrations(c);
    return t.nsecsElapsed() / 1e9;
}

int cmd_migrate(const QString &book, int runs) {
    QTemporaryDir tmp;
    std::vector<double> s;
    for (int i = 0; i < runs; ++i) {
        s.push_back(migrate_once(tmp, book));
        std::printf("migration run %d: %.3f s\n", i + 1, s.back());
    }
    std::printf("migration median of %d: %.3f s\n", runs, median(s));
    return 0;
}

// Migrates a copy, writes the canonical bytes to a file once, then times the program's check and
// openssl on equal amounts of data.
int cmd_verify(const QString &book, int pairs) {
    QTemporaryDir tmp;
    const QString db = fresh_copy(tmp, book);
    {
        Connection c(db);
        run_migrations(c);
        // Moves the migrated pages from the log into the main file and empties the log, so the
        // timed reads don't have to go through it.
        c.exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
    }
    // the canonical bytes the verification hashes: each entry with the
    // 32-byte previous value in front, each booking as it stands
    const QString bytesFile = tmp.filePath(QStringLiteral("kanonisch.bin"));
    qint64 entries = 0, bookings = 0, total = 0;
    {
        QFile out(bytesFile);
        out.open(QIODevice::WriteOnly);
        Connection c(db);
        // The cost of hashing depends on the number of bytes, not on their values, so a constant
        // block does for openssl.
        const QByteArray prev(32, '\0');
        Query e = c.query(QStringLiteral("SELECT id FROM audit_log ORDER BY id"));
        std::vector<qint64> ids;
        while (e.next())
            ids.push_back(e.integer(0));
        // The ids are collected first, so canonical_entry() does not run while the id query is
        // still being stepped.
        for (qint64 id : ids) {
            const QByteArray enc = prev + canonical_entry(c, id);
            out.write(enc);
            total += enc.size();
            ++entries;
        }
        ids.clear();
        Query b = c.query(QStringLiteral("SELECT id FROM buchungen ORDER BY id"));
        while (b.next())
            ids.push_back(b.integer(0));
        for (qint64 id : ids) {
            const QByteArray enc = canonical_booking(c, id);
            out.write(enc);
            total += enc.size();
            ++bookings;
        }
    }
    std::printf("%lld entries, %lld bookings, %lld canonical bytes\n", static_cast<long long>(entries),
                static_cast<long long>(bookings), static_cast<long long>(total));
    // openssl takes the key as hex, and it must be the derived chain key, not the database key
    // itself.
    const QString keyHex = QString::fromLatin1(derive_chain_key(kDbKey).toHex());
    std::vector<double> ours, ref, ratio, bare;
    for (int i = 0; i < pairs; ++i) {
        for (int half = 0; half < 2; ++half) {
            // alternate which one runs first
            const bool oursNow = (i + half) % 2 == 0;
            QElapsedTimer t;
            t.start();
            if (oursNow) {
                // Opening the connection is inside the timing, just as the start of the process is
                // for openssl.
                Connection c(db);
                const KettenPruefung r = verify_chain(c);
                if (!r.intakt())
                    qFatal("%s", qPrintable(r.text()));
                ours.push_back(t.nsecsElapsed() / 1e9);
            } else {
                QProcess p;
                p.start(QStringLiteral("openssl"), {QStringLiteral("dgst"), QStringLiteral("-sha256"),
                                                   QStringLiteral("-mac"), QStringLiteral("HMAC"),
                                                   QStringLiteral("-macopt"), QStringLiteral("hexkey:") + keyHex,
                                                   bytesFile});
                // -1 waits without a limit; the default of 30 seconds could end the wait too early
                // on a large book.
                p.waitForFinished(-1);
                ref.push_back(t.nsecsElapsed() / 1e9);
            }
        }
        // Each ratio compares two neighbouring runs, which share the machine's load; the summary
        // takes the median of these ratios, not the ratio of the two medians.
        ratio.push_back(ours.back() / ref.back());
        bare.push_back(bare_read(db));
        std::printf("pair %d: verify %.3f s, openssl %.3f s, ratio %.2f (SQLite reading alone %.3f s)\n", i + 1,
                    ours.back(), ref.back(), ratio.back(), bare.back());
    }
    std::printf("median: verify %.3f s, openssl %.3f s, ratio %.2f; SQLite reading alone %.3f s (%.2f x openssl)\n",
                median(ours), median(ref), median(ratio), median(bare), median(bare) / median(ref));
    return 0;
}

// the check alone, on a book already migrated in place
int cmd_verify_only(const QString &book, int runs) {
    {
        // Opens the book itself, not a copy, so the file must be writable. The block closes the
        // connection before the timed runs.
        Connection c(book);
        run_migrations(c); // nothing to do once migrated
        c.exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
    }
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer t;
        t.start();
        // Takes the path instead of an open connection, so whatever it needs to get at the file is
        // part of the time.
        const KettenPruefung r = verify_chain_file(book);
        if (!r.intakt())
            qFatal("%s", qPrintable(r.text()));
        times.push_back(t.nsecsElapsed() / 1e9);
        std::printf("run %d: %.3f s\n", i + 1, times.back());
    }
    std::printf("median of %d: %.3f s\n", runs, median(times));
    return 0;
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    const QStringList a = app.arguments();
    if (a.size() < 3) {
        std::fprintf(stderr, "velmora_bench_kette migrate|verify|verify-only BOOK.db [RUNS]\n");
        return 2;
    }
    // Lives until main() returns, so the data directory is there for the whole command and is
    // removed afterwards.
    QTemporaryDir dataDir;
    qputenv("VELMORA_DATA_DIR", dataDir.path().toUtf8());
    load_config(dataDir.path());
    // Must come before the commands: the migration lays the chain and the check recomputes it,
    // both with this key.
    set_chain_key_from_database_key(kDbKey);
    const int n = a.size() > 3 ? a[3].toInt() : 5;
    if (a[1] == QStringLiteral("migrate"))
        return cmd_migrate(a[2], n);
    if (a[1] == QStringLiteral("verify-only"))
        return cmd_verify_only(a[2], n);
    // Words other than the two above end up here as well.
    return cmd_verify(a[2], n);
}
