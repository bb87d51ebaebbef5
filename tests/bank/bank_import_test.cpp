// Importing statements into a real database file: new and known lines,
// another account, the trial run and the reconciliation with the bank book.

#include "bank/bank_import.h"
#include "db/connection.h"
#include "temp_data_dir.h"
#include "util/errors.h"

#include <QCryptographicHash>
#include <QFile>

#include <gtest/gtest.h>

#include <ostream>

QT_BEGIN_NAMESPACE
inline void PrintTo(const QString &s, std::ostream *os) { *os << '"' << s.toStdString() << '"'; }
QT_END_NAMESPACE

using namespace velmora;
using namespace velmora::bank;

namespace {

const QString kVereinsIban = QStringLiteral("AT483200000012345678");

QByteArray datei(const QString &name) {
    QFile f(QStringLiteral(VELMORA_SOURCE_DIR "/tests/data/bank/") + name);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << name.toStdString();
    return f.readAll();
}

qint64 zahl(const QString &sql, const QVariantList &p = {}) {
    Connection c;
    return c.scalar(sql, p).toLongLong();
}

/// Everything an import may write.
QString stand() {
    return QStringLiteral("%1/%2/%3")
        .arg(zahl("SELECT COUNT(*) FROM bank_dateien"))
        .arg(zahl("SELECT COUNT(*) FROM bank_zeilen"))
        .arg(zahl("SELECT COUNT(*) FROM audit_log"));
}

class BankImport : public test::DbTest {
protected:
    void SetUp() override {
        DbTest::SetUp();
        Connection c;
        c.exec("INSERT OR REPLACE INTO config (key, value) VALUES ('vereins_iban', 'AT48 3200 0000 1234 5678')");
        c.commit();
    }
    UserRecord kassier = test::user_of(QStringLiteral("Kassier"));
};

/// A bank booking on the Bank payment type (fixtures only).
void bankbuchung(const QString &datum, double betrag, const QString &kontonr) {
    Connection c;
    c.exec("INSERT INTO buchungen (datum, belegnr, buchungstyp, konto_id, betrag, zahlungsart_id, erstellt_am) "
           "VALUES (?, ?, 'EA', (SELECT id FROM konten WHERE kontonr = ?), ?, "
           "(SELECT id FROM zahlungsarten WHERE bezeichnung = 'Bank'), jetzt())",
           {datum, QStringLiteral("F-%1").arg(datum), kontonr, betrag});
    c.commit();
}

} // namespace

// Every format imports its lines once; the same file again adds nothing.
TEST_F(BankImport, EachFileOnceThenNothingNew) {
    const struct {
        const char *datei;
        int zeilen;
        bool fremd;
    } faelle[] = {{"camt053_v02_stuzza.xml", 2, false}, {"camt053_v04_sammler.xml", 3, false},
                  {"camt053_v08_hypo.xml", 2, false},   {"camt054_v08.xml", 1, false},
                  {"george.csv", 2, false},             {"elba.csv", 2, false},
                  {"bawag.csv", 2, true},               {"genkgo/genkgo_camt053.v2.multi.statement.xml", 2, true}};
    int summe = 0;
    for (const auto &f : faelle) {
        SCOPED_TRACE(f.datei);
        ImportOptionen o;
        o.fremdesKontoBestaetigt = f.fremd;
        const ImportErgebnis a = bank_import(kassier, datei(QString::fromLatin1(f.datei)), QString::fromLatin1(f.datei), o);
        EXPECT_EQ(a.neu, f.zeilen);
        EXPECT_EQ(a.bekannt, 0);
        const ImportErgebnis b = bank_import(kassier, datei(QString::fromLatin1(f.datei)), QString::fromLatin1(f.datei), o);
        EXPECT_EQ(b.neu, 0);
        EXPECT_EQ(b.bekannt, f.zeilen);
        EXPECT_EQ(b.text().first(), QStringLiteral("Kontoauszug (%1): 0 neue Zeilen, %2 bereits bekannt.").arg(a.format).arg(f.zeilen));
        summe += f.zeilen;
    }
    EXPECT_EQ(zahl("SELECT COUNT(*) FROM bank_zeilen"), summe);
    // the lines keep the file's original text and the file its hash
    EXPECT_EQ(zahl("SELECT COUNT(*) FROM bank_zeilen WHERE originaltext = ''"), 0);
    Connection c;
    EXPECT_EQ(c.scalar("SELECT originaltext FROM bank_zeilen WHERE schluessel = 'RLB2026061100002'").toString().left(40),
              QStringLiteral("<Ntry>\n        <NtryRef>000042-0002</Ntr"));
    EXPECT_EQ(c.scalar("SELECT d.datei_hash FROM bank_dateien d WHERE d.dateiname = 'george.csv' ORDER BY id LIMIT 1").toString(),
              QString::fromLatin1(QCryptographicHash::hash(datei("george.csv"), QCryptographicHash::Sha256).toHex()));
    EXPECT_EQ(c.scalar("SELECT details FROM audit_log WHERE tabelle = 'bank_dateien' ORDER BY id LIMIT 1").toString().section(" SHA-256", 0, 0),
              QStringLiteral("Kontoauszug importiert: camt053_v02_stuzza.xml (camt.053.001.02, Konto AT483200000012345678), 2 neue Zeilen, 0 bereits bekannt,"));
}

// An overlapping statement: the entry known already is recognised by its
// key, the new one is added.
TEST_F(BankImport, OverlappingStatementAddsOnlyTheNewLine) {
    bank_import(kassier, datei("camt053_v02_stuzza.xml"), "a.xml");
    QByteArray zweite = datei("camt053_v02_stuzza.xml");
    zweite.replace("RLB2026061100001", "RLB2026061200009");
    const ImportErgebnis e = bank_import(kassier, zweite, "b.xml");
    EXPECT_EQ(e.neu, 1);
    EXPECT_EQ(e.bekannt, 1);
    // an ELBA export without references that overlaps the first by a row:
    // the row's content and its occurrence make the same key
    bank_import(kassier, datei("elba.csv"), "e1.csv");
    QByteArray elba = datei("elba.csv");
    elba = elba.mid(elba.indexOf('\n') + 1) + "14.06.2026;Gutschrift Spende;14.06.2026;+10,00;EUR;14.06.2026 09:00:00:000\r\n";
    const ImportErgebnis e2 = bank_import(kassier, elba, "e2.csv");
    EXPECT_EQ(e2.neu, 1);
    EXPECT_EQ(e2.bekannt, 1);
    // the five-decimal file without bank references, twice
    EXPECT_EQ(bank_import(kassier, datei("camt053_v08_hypo.xml"), "h.xml").neu, 2);
    EXPECT_EQ(bank_import(kassier, datei("camt053_v08_hypo.xml"), "h.xml").bekannt, 2);
    EXPECT_EQ(zahl("SELECT COUNT(*) FROM bank_zeilen WHERE schluessel = 'AT483200000012345678|55|2' AND betrag_cent = 2500"), 1);
}

// Another account, a trial run, a hostile file and a lacking right write
// nothing.
TEST_F(BankImport, RefusalsAndTrialRunsWriteNothing) {
    const QString vorher = stand();
    try {
        bank_import(kassier, datei("bawag.csv"), "bawag.csv");
        FAIL() << "fremdes Konto angenommen";
    } catch (const InputError &e) {
        EXPECT_EQ(e.message(), QStringLiteral("Der Kontoauszug ist für das Konto AT851400000012345678, nicht für das "
                                              "Vereinskonto AT483200000012345678."));
    }
    ImportOptionen probe;
    probe.probelauf = true;
    const ImportErgebnis p = bank_import(kassier, datei("camt053_v02_stuzza.xml"), "a.xml", probe);
    EXPECT_EQ(p.neu, 2);
    EXPECT_EQ(p.text().first(), QStringLiteral("Probelauf – nichts gespeichert. Kontoauszug (camt.053.001.02): 2 neue Zeilen, 0 bereits bekannt."));
    QByteArray boese = datei("camt053_v02_stuzza.xml");
    boese.replace("<Amt Ccy=\"EUR\">7.45</Amt>", "<Amt Ccy=\"EUR\">1e400</Amt>");
    EXPECT_THROW(bank_import(kassier, boese, "x.xml"), InputError);
    EXPECT_THROW(bank_import(kassier, "<!DOCTYPE x [<!ENTITY a \"b\">]><Document/>", "x.xml"), InputError);
    EXPECT_THROW(bank_import(test::user_of("Obmann"), datei("camt053_v02_stuzza.xml"), "a.xml"), RechtError);
    EXPECT_EQ(stand(), vorher);
}

// The closing balance against the bank book's position on its date.
TEST_F(BankImport, ClosingBalanceIsComparedWithTheBankBook) {
    bankbuchung("2026-06-01", 1000.00, "1100"); // opening balance (Aktiv)
    bankbuchung("2026-06-11", 120.00, "4000");
    bankbuchung("2026-06-12", 99.00, "4000"); // after the statement's date: not counted
    const ImportErgebnis e = bank_import(kassier, datei("camt053_v02_stuzza.xml"), "a.xml");
    ASSERT_EQ(e.abstimmungen.size(), 1);
    EXPECT_EQ(e.abstimmungen[0].text(), QStringLiteral("Bankbuch weicht um 7,45 € vom Kontoauszug ab "
                                                      "(Kontoauszug 11.06.2026: 1.112,55 €, Bankbuch: 1.120,00 €)."));
    EXPECT_EQ(e.text().last(), QStringLiteral("Offen: 2 Zeilen."));
    bankbuchung("2026-06-11", 7.45, "5170");
    Connection c;
    const ImportVorschau v = bank_vorschau(c, datei("camt053_v02_stuzza.xml"));
    EXPECT_EQ(abstimmen(c, v.datei)[0].text(), QStringLiteral("Bankbuch stimmt mit dem Kontoauszug überein (11.06.2026: 1.112,55 €)."));
}

// The generic profile: the mapping is kept in the settings (audited) and
// recognises the bank's later files by their headers.
TEST_F(BankImport, GenericMappingIsKeptAndUsed) {
    const QByteArray csv = "Datum,Umsatz,Auftraggeber,Zweck\r\n03.06.2026,\"25,00\",Hans Maier,Kursbeitrag\r\n";
    EXPECT_THROW(bank_import(kassier, csv, "eigen.csv"), InputError);
    CsvZuordnung z;
    z.trenner = ",";
    z.spalten = {{"buchungsdatum", "Datum"}, {"betrag", "Datum"}};
    EXPECT_THROW(bank_csv_zuordnung_speichern(kassier, z), InputError); // one header for two fields
    z.spalten = {{"buchungsdatum", "Datum"}, {"betrag", "Umsatz"}, {"name", "Auftraggeber"}, {"text", "Zweck"}};
    bank_csv_zuordnung_speichern(kassier, z);
    EXPECT_THROW(bank_csv_zuordnung_speichern(test::user_of("Obmann"), z), RechtError);
    const ImportErgebnis e = bank_import(kassier, csv, "eigen.csv");
    EXPECT_EQ(e.format, "CSV (eigene Zuordnung)");
    EXPECT_EQ(e.neu, 1);
    Connection c;
    EXPECT_EQ(c.scalar("SELECT gegen_name || '|' || betrag_cent || '|' || konto_iban FROM bank_zeilen").toString(),
              "Hans Maier|2500|AT483200000012345678");
    EXPECT_TRUE(c.scalar("SELECT details FROM audit_log WHERE tabelle = 'config' ORDER BY id DESC LIMIT 1")
                    .toString()
                    .startsWith("bank_csv_zuordnung: '' → '{"));
}
