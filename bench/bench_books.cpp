// The program's everyday work on large books: opening and closing the
// encrypted database, the dashboard, the journal of one fiscal year, the
// search, a backup and the encryption of a 100 MB file. The books are
// generated once (VELMORA_BENCH_N bookings, default 100,000, ten years) and
// kept in VELMORA_BENCH_DIR when it is set.

#include "app/dashboard.h"
#include "app_style.h"
#include "buchhaltung/journal.h"
#include "buchungs_generator.h"
#include "config/constants.h"
#include "config/logging.h"
#include "config/paths.h"
#include "crypto/database_encryption.h"
#include "crypto/fernet.h"
#include "db/open_books.h"
#include "db/connection.h"
#include "db/migrations.h"
#include "db/schema.h"
#include "files/backup.h"
#include "kit/table.h"
#include "kit/wj_chooser.h"
#include "pages/books/journal_page.h"
#include "pages/dashboard_page.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include <sqlite3.h>

using namespace velmora;

namespace {

QString g_dir;
Paths g_paths;      // the plain working books
Paths g_encPaths;   // the same books, encrypted at rest
QString g_bigFile;  // 100 MB for the file encryption
const QDate kHeute(2025, 6, 30); // fiscal year 2025 holds a tenth of the books

void ensure_encrypted();
void ensure_big_file();

class BenchServices : public PageServices {
  public:
    BenchServices() {
        m_user.id = 1;
        m_user.benutzername = QStringLiteral("admin");
        m_user.anzeigename = QStringLiteral("Administrator");
        m_user.rolle = QStringLiteral("Admin");
        m_user.aktiv = 1;
    }
    const UserRecord &user() const override { return m_user; }
    QString vereinsname() const override { return QStringLiteral("Bench-Verein"); }
    void setVereinsname(const QString &) override {}
    void showPage(const QString &) override {}
    void reloadCurrentPage() override {}
    void safeAfter(int, std::function<void()> fn) override { fn(); }
    bool isPageActive(const QWidget *) const override { return true; }
    void showSaveFeedback(const QString &) override {}
    void rebuildSidebar() override {}
    int wrapWidth() const override { return 900; }

  private:
    UserRecord m_user;
};

long peak_rss_kb() {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return 0;
}

void BM_Dashboard(benchmark::State &state) {
    for (auto _ : state) {
        Connection c;
        benchmark::DoNotOptimize(dash_data(c, kHeute));
    }
}

// The same figures read from the bookings themselves, without the monthly
// totals: the route the dashboard took before.
void BM_DashboardAusBuchungen(benchmark::State &state) {
    for (auto _ : state) {
        Connection c;
        benchmark::DoNotOptimize(dash_data_aus_buchungen(c, kHeute));
    }
}

// The journal's data as the page reads it (typed values, no texts).
void BM_Journal(benchmark::State &state, const QString &typ) {
    for (auto _ : state) {
        Connection c;
        const JournalListe l = journal_liste(c, QStringLiteral("2025-01-01"), QStringLiteral("2025-12-31"), typ);
        state.counters["Zeilen"] = static_cast<double>(l.size());
    }
}

// The bare SQL references, stepped through SQLite's own interface in the
// same process (so that runs alternate with the program's): every column of
// every row read as SQLite hands it out, nothing built from it.
long bare_rows(const char *sql, const QByteArray &term = {}, const QByteArray &term2 = {}) {
    sqlite3 *db = nullptr;
    sqlite3_open_v2(QFile::encodeName(g_paths.dbPath).constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt *st = nullptr;
    sqlite3_prepare_v2(db, sql, -1, &st, nullptr);
    if (!term.isEmpty())
        sqlite3_bind_text(st, 1, term.constData(), int(term.size()), SQLITE_TRANSIENT);
    if (!term2.isEmpty())
        sqlite3_bind_text(st, 2, term2.constData(), int(term2.size()), SQLITE_TRANSIENT);
    long n = 0, bytes = 0;
    while (sqlite3_step(st) == SQLITE_ROW) {
        ++n;
        for (int i = 0; i < sqlite3_column_count(st); ++i) {
            benchmark::DoNotOptimize(sqlite3_column_text(st, i));
            bytes += sqlite3_column_bytes(st, i);
        }
    }
    benchmark::DoNotOptimize(bytes);
    sqlite3_finalize(st);
    sqlite3_close(db);
    return n;
}

// The journal of 2025 in one joined statement: accounts, payment type and
// project by join, the attachments counted through their index.
const char *const kJournalSql = R"(
SELECT b.id, b.datum, b.belegnr, b.buchungstyp, b.storniert, b.betrag, b.beschreibung,
       k.kontonr, k.bezeichnung, k.typ, g.kontonr, g.bezeichnung, z.bezeichnung, p.name,
       (SELECT COUNT(*) FROM belege bl WHERE bl.buchung_id = b.id)
FROM buchungen b
LEFT JOIN konten k ON k.id = b.konto_id LEFT JOIN konten g ON g.id = b.gegenkonto_id
LEFT JOIN zahlungsarten z ON z.id = b.zahlungsart_id LEFT JOIN projekte p ON p.id = b.projekt_id
WHERE b.datum >= '2025-01-01' AND b.datum <= '2025-12-31' ORDER BY b.datum, b.id)";

// The shown columns of a search's hits, as the search page and the command
// line list them; the two statements below differ only in how they find
// the ids.
const std::string kSucheSpalten = R"(
SELECT b.id, b.datum, b.belegnr, b.betrag, b.beschreibung, k.kontonr, k.bezeichnung, g.bezeichnung, z.bezeichnung, p.name,
       (SELECT COUNT(*) FROM belege bl WHERE bl.buchung_id = b.id),
       (SELECT GROUP_CONCAT(original_name, ', ') FROM
         (SELECT original_name FROM belege bn WHERE bn.buchung_id = b.id ORDER BY bn.id))
FROM buchungen b
LEFT JOIN konten k ON k.id = b.konto_id LEFT JOIN konten g ON g.id = b.gegenkonto_id
LEFT JOIN zahlungsarten z ON z.id = b.zahlungsart_id LEFT JOIN projekte p ON p.id = b.projekt_id
)";

// The search for a term in one statement that reads the whole table: every
// booking, its account and its attachments' names tested, the hits sorted
// newest first, the shown columns for the 200 newest.
const std::string kSucheSql = kSucheSpalten + R"(
WHERE b.id IN (SELECT b.id FROM buchungen b WHERE (b.belegnr LIKE ?1 OR b.beschreibung LIKE ?1 OR b.notiz LIKE ?1
   OR b.konto_id IN (SELECT ks.id FROM konten ks WHERE ks.kontonr LIKE ?1 OR ks.bezeichnung LIKE ?1)
   OR b.id IN (SELECT bs.buchung_id FROM belege bs WHERE bs.original_name LIKE ?1))
   ORDER BY +b.datum DESC, b.id DESC LIMIT 200)
ORDER BY b.datum DESC, b.id DESC)";

// The search through the trigram index in one statement: the 200 newest
// bookings whose texts hold the term, the 200 newest attachments whose
// names hold it, and the 200 newest bookings of the accounts that name it,
// each confirmed with LIKE, united and sorted, the shown columns for the
// 200 newest. It leaves out what the program adds for exactness in rare
// books: the rest of the day of the 200th attachment, rows whose date is
// not stored as YYYY-MM-DD, and one index read per account.
const std::string kSucheIndexSql = kSucheSpalten + R"(
WHERE b.id IN (
  SELECT id FROM (SELECT t.id FROM buchungen_suche f CROSS JOIN buchungen t
    WHERE f.buchungen_suche MATCH ?2 AND f.rowid >= 4294967296 AND t.id = (f.rowid & 4294967295)
      AND (t.belegnr LIKE ?1 OR t.beschreibung LIKE ?1 OR t.notiz LIKE ?1) ORDER BY f.rowid DESC LIMIT 200)
  UNION ALL SELECT id FROM (SELECT x.buchung_id AS id FROM belege_suche f CROSS JOIN belege x
    WHERE f.belege_suche MATCH ?2 AND f.rowid >= 4294967296 AND x.id = (f.rowid & 4294967295)
      AND x.original_name LIKE ?1 ORDER BY f.rowid DESC LIMIT 200)
  UNION ALL SELECT id FROM (SELECT t.id FROM buchungen t
    WHERE t.konto_id IN (SELECT ks.id FROM konten ks WHERE ks.kontonr LIKE ?1 OR ks.bezeichnung LIKE ?1)
    ORDER BY t.datum DESC, t.id DESC LIMIT 200))
ORDER BY b.datum DESC, b.id DESC LIMIT 200)";

void BM_JournalSql(benchmark::State &state) {
    for (auto _ : state)
        state.counters["Zeilen"] = static_cast<double>(bare_rows(kJournalSql));
}

void BM_SucheSql(benchmark::State &state, const QString &term) {
    const QByteArray pattern = (u'%' + term + u'%').toUtf8();
    for (auto _ : state)
        state.counters["Zeilen"] = static_cast<double>(bare_rows(kSucheSql.c_str(), pattern));
}

void BM_SucheIndexSql(benchmark::State &state, const QString &term) {
    const QByteArray pattern = (u'%' + term + u'%').toUtf8();
    const QByteArray abfrage = suchindex_abfrage(term).toUtf8();
    for (auto _ : state)
        state.counters["Zeilen"] = static_cast<double>(bare_rows(kSucheIndexSql.c_str(), pattern, abfrage));
}

void BM_Suche(benchmark::State &state, const QString &term) {
    for (auto _ : state) {
        Connection c;
        const auto rows = search_rows(c, term);
        state.counters["Zeilen"] = static_cast<double>(rows.size());
    }
}

// The pages as the treasurer gets them: built, filled and painted once.
void BM_DashboardSeite(benchmark::State &state) {
    BenchServices svc;
    for (auto _ : state) {
        QWidget host;
        host.resize(1280, 860);
        auto *l = new QVBoxLayout(&host);
        auto *page = new DashboardPage(svc, &host, kHeute);
        l->addWidget(page);
        QCoreApplication::processEvents();
        benchmark::DoNotOptimize(host.grab());
    }
}

void BM_JournalSeite(benchmark::State &state) {
    BenchServices svc;
    for (auto _ : state) {
        QWidget host;
        host.resize(1280, 860);
        auto *l = new QVBoxLayout(&host);
        auto *page = new books::JournalPage(svc, &host);
        l->addWidget(page);
        const int i = page->wj->combo()->findText(QStringLiteral("2025"));
        if (i < 0) {
            state.SkipWithError("Wirtschaftsjahr 2025 fehlt in der Auswahl");
            break;
        }
        page->wj->combo()->setCurrentIndex(i);
        page->load();
        QCoreApplication::processEvents();
        benchmark::DoNotOptimize(host.grab());
        state.counters["Zeilen"] = page->model->rowCount();
    }
}

void BM_Backup(benchmark::State &state) {
    for (auto _ : state) {
        const QString f = create_backup(QStringLiteral("bench"));
        if (f.isEmpty()) {
            state.SkipWithError("Backup fehlgeschlagen");
            break;
        }
        state.PauseTiming();
        QFile::remove(f);
        state.ResumeTiming();
    }
}

// Opening: decrypt the stored state, then init_db and migrations on it.
// Closing: checkpoint, encrypt and securely delete the working file.
void BM_Oeffnen(benchmark::State &state) {
    ensure_encrypted();
    set_paths_for_tests(g_encPaths);
    for (auto _ : state) {
        DatabaseEncryption enc(g_encPaths.baseDir, DB_FILENAME);
        enc.open();
        prepare_books();
        state.PauseTiming();
        if (!enc.close())
            state.SkipWithError("Verschlüsseln beim Schließen fehlgeschlagen");
        state.ResumeTiming();
    }
    set_paths_for_tests(g_paths);
}

void BM_Schliessen(benchmark::State &state) {
    ensure_encrypted();
    set_paths_for_tests(g_encPaths);
    for (auto _ : state) {
        state.PauseTiming();
        DatabaseEncryption enc(g_encPaths.baseDir, DB_FILENAME);
        enc.open();
        init_db();
        state.ResumeTiming();
        if (!enc.close())
            state.SkipWithError("Verschlüsseln beim Schließen fehlgeschlagen");
    }
    set_paths_for_tests(g_paths);
}

void BM_Verschluesseln100MB(benchmark::State &state) {
    ensure_big_file();
    const QByteArray key = generate_fernet_key();
    const QString out = g_dir + QStringLiteral("/gross.enc");
    for (auto _ : state)
        if (!encrypt_file(g_bigFile, out, key))
            state.SkipWithError("encrypt_file fehlgeschlagen");
    state.SetBytesProcessed(state.iterations() * QFileInfo(g_bigFile).size());
}

void BM_Entschluesseln100MB(benchmark::State &state) {
    ensure_big_file();
    const QByteArray key = generate_fernet_key();
    const QString enc = g_dir + QStringLiteral("/gross.enc");
    const QString out = g_dir + QStringLiteral("/gross.dec");
    encrypt_file(g_bigFile, enc, key);
    for (auto _ : state)
        if (!decrypt_file(enc, out, key))
            state.SkipWithError("decrypt_file fehlgeschlagen");
    state.SetBytesProcessed(state.iterations() * QFileInfo(g_bigFile).size());
    QFile::remove(out);
}

/// The plain books once.
void prepare(int n) {
    g_paths = paths_for_data_dir(g_dir + QStringLiteral("/daten"));
    g_encPaths = paths_for_data_dir(g_dir + QStringLiteral("/verschluesselt"));
    for (const Paths &p : {g_paths, g_encPaths})
        for (const QString &d : {p.baseDir, p.belegDir, p.backupDir, p.logDir})
            QDir().mkpath(d);
    const bool vorhanden = QFile::exists(g_paths.dbPath);
    set_paths_for_tests(g_paths);
    prepare_books();
    if (!vorhanden) {
        GeneratorOptions o;
        o.buchungen = n;
        o.stichproben = 10;
        db_connection([&](Connection &c) { generate_bookings(c, o); });
    }
    g_bigFile = g_dir + QStringLiteral("/gross.bin");
}

/// The encrypted twin of the books, made by the first benchmark that needs
/// it (so a run of the journal alone measures the journal's memory only).
void ensure_encrypted() {
    const QString enc = g_encPaths.dbPath + QStringLiteral(".enc");
    if (QFile::exists(enc))
        return;
    QFile::remove(g_encPaths.dbPath);
    compact_copy(g_paths.dbPath, g_encPaths.dbPath);
    set_paths_for_tests(g_encPaths);
    DatabaseEncryption e(g_encPaths.baseDir, DB_FILENAME);
    e.open();
    e.close();
    set_paths_for_tests(g_paths);
}

/// The 100 MB file for the file encryption, made at first use.
void ensure_big_file() {
    constexpr qint64 kGross = 100LL * 1000 * 1000;
    if (QFileInfo(g_bigFile).size() != kGross) {
        // the books' own bytes, repeated up to 100 MB
        QFile src(g_paths.dbPath), dst(g_bigFile);
        src.open(QIODevice::ReadOnly);
        const QByteArray block = src.read(8 * 1024 * 1024);
        dst.open(QIODevice::WriteOnly | QIODevice::Truncate);
        for (qint64 left = kGross; left > 0;) {
            const qint64 n = std::min<qint64>(left, block.size());
            dst.write(block.constData(), n);
            left -= n;
        }
    }
}

} // namespace

BENCHMARK(BM_Oeffnen)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Schliessen)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Dashboard)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DashboardAusBuchungen)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DashboardSeite)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Journal, Alle, QStringLiteral("Alle"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Journal, EA, QStringLiteral("E/A"))->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JournalSql)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JournalSeite)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Suche, ohne_Begriff, QString())->Unit(benchmark::kMillisecond);
// terms for the program, the table read and the index statement alike
#define VELMORA_SUCHE(name, term)                                                                                      \
    BENCHMARK_CAPTURE(BM_Suche, name, QStringLiteral(term))->Unit(benchmark::kMillisecond);                             \
    BENCHMARK_CAPTURE(BM_SucheSql, name, QStringLiteral(term))->Unit(benchmark::kMillisecond);                          \
    BENCHMARK_CAPTURE(BM_SucheIndexSql, name, QStringLiteral(term))->Unit(benchmark::kMillisecond);
VELMORA_SUCHE(Spende, "Spende")
VELMORA_SUCHE(Umlaut_Gebuehr, "gebühr")
VELMORA_SUCHE(nur_Belegname, "Rechnung 1")
VELMORA_SUCHE(selten_Rechnung_50003, "Rechnung 50003.pdf")
VELMORA_SUCHE(selten_Trainingslager, "Trainingslager")
VELMORA_SUCHE(nur_Konto_Zinsertraege, "Zinserträge")
VELMORA_SUCHE(kein_Treffer, "gibtsnicht")
VELMORA_SUCHE(Umlaut_gross_kein_Treffer, "GETRÄNKE")
#undef VELMORA_SUCHE
// too short for the index: the probe, then the date index or the table
BENCHMARK_CAPTURE(BM_Suche, kurz_haeufig_Sp, QStringLiteral("Sp"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SucheSql, kurz_haeufig_Sp, QStringLiteral("Sp"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Suche, kurz_selten_yq, QStringLiteral("yq"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SucheSql, kurz_selten_yq, QStringLiteral("yq"))->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Backup)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Verschluesseln100MB)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Entschluesseln100MB)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char **argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    apply_theme(Theme::Light);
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
    const int n = qEnvironmentVariableIsEmpty("VELMORA_BENCH_N") ? 100000 : qEnvironmentVariableIntValue("VELMORA_BENCH_N");
    prepare(n);
    {
        Connection c;
        std::printf("Buchungen: %lld, Audit-Einträge: %lld, Datei: %.1f MB\n",
                    c.scalar(QStringLiteral("SELECT COUNT(*) FROM buchungen")).toLongLong(),
                    c.scalar(QStringLiteral("SELECT COUNT(*) FROM audit_log")).toLongLong(),
                    QFileInfo(g_paths.dbPath).size() / 1e6);
    }
    ::benchmark::Initialize(&argc, argv);
    ::benchmark::RunSpecifiedBenchmarks();
    ::benchmark::Shutdown();
    std::printf("Höchster Speicherbedarf (VmHWM): %.1f MB\n", peak_rss_kb() / 1024.0);
    logger::reset();
    return 0;
}
