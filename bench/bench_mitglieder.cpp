// Members and invoices at scale: the member page's data for 10,000
// members, the invoice list for 50,000 invoices (each beside the bare SQL
// that reads the same rows), a serial batch of 2,000 members in one
// transaction, and one invoice PDF with its QR code.

#include "config/logging.h"
#include "config/paths.h"
#include "db/config_store.h"
#include "db/connection.h"
#include "db/migrations.h"
#include "db/schema.h"
#include "mitglieder/mitglieder.h"
#include "mitglieder/rechnungen.h"
#include "mitglieder/serienrechnung.h"
#include "rechnung_pdf.h"
#include "sepa/pain008.h"
#include "buchungs_generator.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace velmora;

namespace {

// Set by main() before the benchmarks run; the invoice PDF is written here.
QString g_dir;

UserRecord kassier() { return bench_user(QStringLiteral("Kassier")); }

/// 10,000 members (8,000 active) and 50,000 invoices with two positions each.
void befuellen(Connection &c) {
    // The last digit of i sets the status: 0 is inactive, 1 has left, the other eight are active.
    // Fees run from 30 to 70; i = 7 gives 30 + 2 * 10 = 50. The number is padded to at least four
    // digits: M-0007, but M-10000.
    for (int i = 1; i <= 10000; ++i)
        c.exec(QStringLiteral("INSERT INTO mitglieder (mitgliedsnr, vorname, nachname, email, adresse, plz, ort, "
                              "mitgliedsbeitrag, status, erstellt_am) VALUES (?, ?, ?, ?, 'Weg 1', '9020', 'Klagenfurt', ?, ?, 'x')"),
               {QStringLiteral("M-%1").arg(i, 4, 10, QLatin1Char('0')), QStringLiteral("Vorname%1").arg(i % 97),
                QStringLiteral("Nachname%1").arg(i), QStringLiteral("m%1@example.at").arg(i), 30.0 + (i % 5) * 10,
                i % 10 == 0 ? QStringLiteral("inaktiv") : (i % 10 == 1 ? QStringLiteral("ausgetreten") : QStringLiteral("aktiv"))});
    // Spreads the invoices evenly, five to a member: i = 1 goes to member 2, i = 10000 to member
    // 1. This counts on member ids running from 1 to 10000, so the table must be empty beforehand.
    // Every third invoice is paid, 16,666 in total.
    for (int i = 1; i <= 50000; ++i) {
        c.exec(QStringLiteral("INSERT INTO rechnungen (rechnungsnr, datum, kunde_name, faellig_am, status, netto_summe, "
                              "ust_satz, ust_betrag, brutto_summe, mitglied_id, erstellt_am) "
                              "VALUES (?, '2025-03-01', ?, '2025-03-15', ?, 100, 20, 20, 120, ?, 'x')"),
               {QStringLiteral("RE-2025-%1").arg(i, 5, 10, QLatin1Char('0')), QStringLiteral("Kunde %1").arg(i),
                i % 3 == 0 ? QStringLiteral("bezahlt") : QStringLiteral("offen"), (i % 10000) + 1});
        // Read before the positions are inserted, since each further insert changes the last id.
        // Two positions of 50 make up the net sum of 100 in the invoice.
        const qint64 id = c.lastInsertId();
        for (int p = 1; p <= 2; ++p)
            c.exec(QStringLiteral("INSERT INTO rechnungspositionen (rechnung_id, pos_nr, bezeichnung, menge, einzelpreis, "
                                  "gesamtpreis) VALUES (?, ?, 'Leistung', 1, 50, 50)"),
                   {id, p});
    }
    c.commit();
}

// The page's data: the typed rows of the list and the cards' figures. The
// model formats only the cells that are shown; the CLI formats them all
// (the *Zellen benchmarks).
void BM_MitgliederSeite(benchmark::State &state) {
    // The connection is opened anew in each round here and in the other list benchmarks, so its
    // cost weighs equally on both sides of a comparison.
    for (auto _ : state) {
        Connection c;
        const auto liste = mitglieder_liste(c, MitgliedFilter::Alle);
        benchmark::DoNotOptimize(mitglieder_statistik(c));
        // Shows the row count beside the time, so a list that came back short is noticed.
        state.counters["Zeilen"] = static_cast<double>(liste.size());
    }
}
// The same list with each member turned into its cells, but without the statistics; the distance
// to BM_MitgliederSeite is therefore not the formatting cost alone.
void BM_MitgliederZellen(benchmark::State &state) {
    for (auto _ : state) {
        Connection c;
        QList<QStringList> zellen;
        for (const auto &m : mitglieder_liste(c, MitgliedFilter::Alle))
            zellen << mitglied_zellen(m);
        benchmark::DoNotOptimize(zellen);
    }
}
// The same rows and figures with bare SQL: every column read once.
void BM_MitgliederSql(benchmark::State &state) {
    for (auto _ : state) {
        Connection c;
        Query q = c.query(QStringLiteral("SELECT id, mitgliedsnr, titel, vorname, nachname, email, telefon, funktion, "
                                         "mitgliedsbeitrag, status FROM mitglieder ORDER BY nachname, vorname"));
        QList<QStringList> rows;
        while (q.next()) {
            QStringList r;
            // Must match the number of columns selected above; each is fetched as text, numbers
            // included.
            for (int i = 0; i < 10; ++i)
                r << q.text(i);
            rows << r;
        }
        // The counterpart to mitglieder_statistik(): one grouped pass whose sums are read, so the
        // work can't be dropped.
        Query s = c.query(QStringLiteral("SELECT status, COUNT(*), SUM(mitgliedsbeitrag) FROM mitglieder GROUP BY status"));
        while (s.next())
            benchmark::DoNotOptimize(s.real(2));
        benchmark::DoNotOptimize(rows);
    }
}
// Invoice list and statistics together, matched by the two queries of BM_RechnungsSql.
void BM_RechnungsListe(benchmark::State &state) {
    for (auto _ : state) {
        Connection c;
        const auto liste = rechnungen_liste(c);
        benchmark::DoNotOptimize(rechnungen_statistik(c));
        state.counters["Zeilen"] = static_cast<double>(liste.size());
    }
}
void BM_RechnungsZellen(benchmark::State &state) {
    for (auto _ : state) {
        Connection c;
        QList<QStringList> zellen;
        for (const auto &r : rechnungen_liste(c))
            zellen << rechnung_zellen(r);
        benchmark::DoNotOptimize(zellen);
    }
}
void BM_RechnungsSql(benchmark::State &state) {
    for (auto _ : state) {
        Connection c;
        // The LEFT JOIN also keeps invoices that belong to no member; their member number is then
        // NULL.
        Query q = c.query(QStringLiteral("SELECT r.id, r.rechnungsnr, r.datum, r.kunde_name, m.mitgliedsnr, r.brutto_summe, "
                                         "r.status, r.faellig_am FROM rechnungen r LEFT JOIN mitglieder m "
                                         "ON m.id = r.mitglied_id ORDER BY r.id DESC"));
        QList<QStringList> rows;
        while (q.next()) {
            QStringList r;
            for (int i = 0; i < 8; ++i)
                r << q.text(i);
            rows << r;
        }
        Query s = c.query(QStringLiteral("SELECT status, COUNT(*), SUM(brutto_summe) FROM rechnungen GROUP BY status"));
        while (s.next())
            benchmark::DoNotOptimize(s.real(2));
        benchmark::DoNotOptimize(rows);
    }
}
// The selection of the members is not timed, only the creation of the invoices. With fewer than
// 2,000 eligible members the batch gets smaller, which the counter shows.
void BM_Serienrechnung2000(benchmark::State &state) {
    SerienInput in;
    {
        Connection c;
        for (const auto &m : serien_mitglieder(c)) {
            in.mitgliedIds << m.id;
            if (in.mitgliedIds.size() == 2000)
                break;
        }
    }
    in.bezeichnung = QStringLiteral("Mitgliedsbeitrag 2026");
    in.datum = QStringLiteral("01.03.2026");
    for (auto _ : state) {
        const SerienErgebnis e = serien_rechnungen_erstellen(kassier(), in);
        state.counters["Rechnungen"] = static_cast<double>(e.rechnungen.size());
    }
}
// Loads the invoice once before the loop, so the time covers producing the PDF and not the
// database.
void BM_RechnungPdf(benchmark::State &state) {
    RechnungDaten r;
    QMap<QString, QString> verein;
    {
        Connection c;
        // Dereferenced without a check: invoice 1 has to exist, and befuellen() creates it.
        r = *lade_rechnung(c, 1);
        verein = vereinsdaten_fuer_rechnung(c);
    }
    // Set here, so the payment details in the PDF do not depend on what the database holds.
    verein[QStringLiteral("vereins_iban")] = QStringLiteral("AT61 1904 3002 3457 3201");
    verein[QStringLiteral("vereins_bic")] = QStringLiteral("RLNWATWW");
    // Each round writes to the same path, so the number of rounds does not fill the directory.
    for (auto _ : state)
        export_rechnung_pdf(g_dir + QStringLiteral("/rechnung.pdf"), r, verein, QStringLiteral("6.1.0"));
}

} // namespace

/// The collection file of a fee run of 2,000 members: the checks before
/// writing and the pain.008 document.
void BM_Lastschriftlauf2000(benchmark::State &state) {
    // The run is built in memory before the loop and needs no database. Every tenth collection is
    // a first one: 200 first and 1,800 recurring, at 50.00 each.
    Lastschriftlauf lauf;
    lauf.nachrichtId = QStringLiteral("VV-20260701-000000");
    lauf.erstellt = QDateTime(QDate(2026, 6, 15), QTime(12, 0));
    lauf.faellig = QDate(2026, 7, 1);
    lauf.glaeubigerName = QStringLiteral("Sportverein Velmora");
    lauf.glaeubigerIban = QStringLiteral("AT611904300234573201");
    lauf.glaeubigerBic = QStringLiteral("BKAUATWW");
    lauf.glaeubigerId = QStringLiteral("AT61ZZZ01234567890");
    for (int i = 1; i <= 2000; ++i)
        lauf.lastschriften.append({QStringLiteral("RE-2026-%1").arg(i, 4, 10, QLatin1Char('0')), Decimal::from_cents(5000),
                                   QStringLiteral("M-%1-1").arg(i, 4, 10, QLatin1Char('0')), QDate(2025, 1, 10),
                                   i % 10 ? Sequenz::Folge : Sequenz::Erst, QStringLiteral("Mitglied Österreicher %1").arg(i),
                                   QStringLiteral("AT483200000012345864"), QStringLiteral("RLNWATWW"),
                                   QStringLiteral("Mitgliedsbeitrag 2026")});
    for (auto _ : state) {
        // The check belongs to the measured work. A rejected run is reported as an error, so its
        // time can't pass for a valid result.
        if (!lastschriftlauf_fehler(lauf, Pain008Version::V001_02).isEmpty())
            state.SkipWithError("Lauf abgelehnt");
        benchmark::DoNotOptimize(pain008_xml(lauf, Pain008Version::V001_02));
    }
}

// Registration order is the default running order: the invoice lists come before the batch and so
// read just the 50,000 invoices from befuellen().
BENCHMARK(BM_MitgliederSeite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MitgliederSql)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MitgliederZellen)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RechnungsListe)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RechnungsSql)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RechnungsZellen)->Unit(benchmark::kMillisecond);
// One iteration only, because the batch writes to the database; a repeat would work on a book that
// already holds its invoices.
BENCHMARK(BM_Serienrechnung2000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_RechnungPdf)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Lastschriftlauf2000)->Unit(benchmark::kMillisecond);

// The platform has to be set before QGuiApplication is constructed, which is when Qt loads it;
// offscreen needs no display. The tables must exist before befuellen() inserts into them, hence
// the migrations first.
int main(int argc, char **argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QTemporaryDir tmp;
    g_dir = tmp.path();
    use_bench_data_dir(g_dir + QStringLiteral("/daten"));
    init_db();
    db_connection([](Connection &c) { run_migrations(c); });
    db_connection([](Connection &c) { befuellen(c); });
    ::benchmark::Initialize(&argc, argv);
    ::benchmark::RunSpecifiedBenchmarks();
    ::benchmark::Shutdown();
    // Done while tmp still exists; its destructor removes the directory on return.
    logger::reset();
    return 0;
}
