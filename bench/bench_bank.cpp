// Bank statements at scale: importing and matching a camt.053 statement of
// 5,000 lines against 2,000 open invoices, and reading a file of 100,000
// lines, each beside the bare reference that only parses the XML
// (xmllint --stream).

#include "bank/bank_abgleich.h"
#include "bank/bank_import.h"
#include "bank/kontoauszug.h"
#include "bank/rf_referenz.h"
#include "config/logging.h"
#include "db/connection.h"
#include "db/migrations.h"
#include "db/schema.h"
#include "buchungs_generator.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace velmora;

namespace {

QString g_dir;
constexpr int kRechnungen = 2000;

/// A statement of `n` entries: two in five pay an open invoice by its RF
/// reference, one in five names the invoice number in the text, one in five
/// is a bank charge, the rest are unknown transfers; every tenth entry is a
/// batch of two transactions.
QByteArray statement(int n, const QString &praefix) {
    QByteArray x;
    x.reserve(n * 900);
    x += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Document xmlns=\"urn:iso:std:iso:20022:tech:xsd:camt.053.001.02\">"
         "<BkToCstmrStmt><GrpHdr><MsgId>B</MsgId></GrpHdr><Stmt><Id>B-1</Id><LglSeqNb>1</LglSeqNb><Acct><Id><IBAN>"
         "AT483200000012345678</IBAN></Id></Acct><Bal><Tp><CdOrPrtry><Cd>CLBD</Cd></CdOrPrtry></Tp><Amt Ccy=\"EUR\">"
         "1000.00</Amt><CdtDbtInd>CRDT</CdtDbtInd><Dt><Dt>2026-06-30</Dt></Dt></Bal>\n";
    for (int i = 0; i < n; ++i) {
        const int r = i % kRechnungen + 1;
        const QString nr = QStringLiteral("RE-2026-%1").arg(r, 4, 10, QLatin1Char('0'));
        const QString betrag = QStringLiteral("%1.00").arg(10 + r % 90);
        const int art = i % 5;
        const bool dbit = art == 3;
        QString tx;
        if (i % 10 == 9) {
            tx = QStringLiteral("<TxDtls><Amt Ccy=\"EUR\">5.00</Amt><RltdPties><Dbtr><Nm>Sammler A</Nm></Dbtr></RltdPties>"
                                "<RmtInf><Ustrd>Spende</Ustrd></RmtInf></TxDtls><TxDtls><Amt Ccy=\"EUR\">%1</Amt><RltdPties>"
                                "<Dbtr><Nm>Sammler B</Nm></Dbtr></RltdPties><RmtInf><Ustrd>Spende</Ustrd></RmtInf></TxDtls>")
                     .arg(QStringLiteral("%1.00").arg(10 + r % 90 - 5));
        } else {
            const QString rmt = art <= 1 ? QStringLiteral("<Strd><CdtrRefInf><Ref>%1</Ref></CdtrRefInf></Strd>").arg(bank::rf_referenz(nr))
                                : art == 2 ? QStringLiteral("<Ustrd>Beitrag %1</Ustrd>").arg(nr)
                                           : QStringLiteral("<Ustrd>Überweisung %1</Ustrd>").arg(i);
            tx = QStringLiteral("<TxDtls><Refs><EndToEndId>E%1</EndToEndId></Refs><RltdPties><%2><Nm>Mitglied %3</Nm></%2>"
                                "<%2Acct><Id><IBAN>AT%4</IBAN></Id></%2Acct></RltdPties><RmtInf>%5</RmtInf></TxDtls>")
                     .arg(i)
                     .arg(dbit ? QStringLiteral("Cdtr") : QStringLiteral("Dbtr"))
                     .arg(r)
                     .arg(611904300234500000LL + r)
                     .arg(rmt);
        }
        x += QStringLiteral("<Ntry><Amt Ccy=\"EUR\">%1</Amt><CdtDbtInd>%2</CdtDbtInd><Sts>BOOK</Sts><BookgDt><Dt>2026-06-%3"
                            "</Dt></BookgDt><ValDt><Dt>2026-06-%3</Dt></ValDt><AcctSvcrRef>%4-%5</AcctSvcrRef>%6"
                            "<NtryDtls>%7</NtryDtls></Ntry>\n")
                 .arg(dbit ? QStringLiteral("2.50") : betrag, dbit ? QStringLiteral("DBIT") : QStringLiteral("CRDT"))
                 .arg(1 + i % 28, 2, 10, QLatin1Char('0'))
                 .arg(praefix)
                 .arg(i)
                 .arg(dbit ? QStringLiteral("<BkTxCd><Domn><Cd>ACMT</Cd><Fmly><Cd>MDOP</Cd><SubFmlyCd>CHRG</SubFmlyCd>"
                                            "</Fmly></Domn></BkTxCd>")
                           : QString())
                 .arg(tx)
                 .toUtf8();
    }
    return x + "</Stmt></BkToCstmrStmt></Document>\n";
}

void befuellen(Connection &c) {
    c.exec(QStringLiteral("INSERT OR REPLACE INTO config (key, value) VALUES ('vereins_iban', 'AT483200000012345678')"));
    for (int i = 1; i <= kRechnungen; ++i)
        c.exec(QStringLiteral("INSERT INTO rechnungen (rechnungsnr, datum, kunde_name, faellig_am, status, netto_summe, "
                              "ust_satz, ust_betrag, brutto_summe, erstellt_am) "
                              "VALUES (?, '2026-06-01', ?, '2026-06-15', 'offen', ?, 0, 0, ?, 'x')"),
               {QStringLiteral("RE-2026-%1").arg(i, 4, 10, QLatin1Char('0')), QStringLiteral("Mitglied %1").arg(i),
                double(10 + i % 90), double(10 + i % 90)});
    c.commit();
}

// Import (read, keys, insert, audit entry, reconciliation) and the proposal
// of every open line: what the page does after a file is dropped.
void BM_ImportUndAbgleich(benchmark::State &state) {
    const UserRecord kassier = bench_user(QStringLiteral("Kassier"));
    const QByteArray daten = statement(int(state.range(0)), QStringLiteral("I"));
    int zeilen = 0, sicher = 0;
    for (auto _ : state) {
        state.PauseTiming();
        db_connection([](Connection &c) {
            c.exec(QStringLiteral("DELETE FROM bank_zeilen"));
            c.exec(QStringLiteral("DELETE FROM bank_dateien"));
            c.commit();
        });
        state.ResumeTiming();
        const bank::ImportErgebnis e = bank::bank_import(kassier, daten, QStringLiteral("b.xml"));
        zeilen = e.neu;
        sicher = db_connection([](Connection &c) {
            const bank::Abgleich a(c);
            int n = 0;
            for (const bank::BankZeile &z : bank::bank_zeilen(c, true))
                if (const auto v = a.vorschlag(z); v && v->sicher) ++n;
            return n;
        });
    }
    state.counters["zeilen"] = zeilen;
    state.counters["sicher"] = sicher;
}
BENCHMARK(BM_ImportUndAbgleich)->Arg(5000)->Unit(benchmark::kMillisecond)->UseRealTime();

QString datei(int n) {
    const QString pfad = g_dir + QStringLiteral("/auszug_%1.xml").arg(n);
    if (!QFile::exists(pfad)) {
        QFile f(pfad);
        f.open(QIODevice::WriteOnly);
        f.write(statement(n, QStringLiteral("L")));
    }
    return pfad;
}

// The reader alone: the file in memory, every entry into its lines.
void BM_Lesen(benchmark::State &state) {
    QFile f(datei(int(state.range(0))));
    f.open(QIODevice::ReadOnly);
    const QByteArray daten = f.readAll();
    int n = 0;
    for (auto _ : state) n = bank::lies_auszug(daten).zeilenAnzahl();
    state.counters["zeilen"] = n;
    state.counters["MB"] = double(daten.size()) / 1e6;
}
BENCHMARK(BM_Lesen)->Arg(5000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();

// The bare reference: libxml2's streaming parser over the same file, in a
// process of its own (its start-up is about 2 ms of the figure).
void BM_XmllintStream(benchmark::State &state) {
    const QString pfad = datei(int(state.range(0)));
    for (auto _ : state) {
        QProcess p;
        p.start(QStringLiteral("xmllint"), {QStringLiteral("--stream"), QStringLiteral("--noout"), pfad});
        if (!p.waitForFinished(600000) || p.exitCode() != 0) {
            state.SkipWithError("xmllint fehlgeschlagen");
            return;
        }
    }
}
BENCHMARK(BM_XmllintStream)->Arg(5000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir tmp;
    g_dir = tmp.path();
    use_bench_data_dir(g_dir + QStringLiteral("/daten"));
    init_db();
    db_connection([](Connection &c) { run_migrations(c); });
    db_connection([](Connection &c) { befuellen(c); });
    ::benchmark::Initialize(&argc, argv);
    ::benchmark::RunSpecifiedBenchmarks();
    ::benchmark::Shutdown();
    logger::reset();
    return 0;
}
