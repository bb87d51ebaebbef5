// Statement files of every format, read into exact lines.

#include "bank/kontoauszug.h"
#include "bank/rf_referenz.h"
#include "util/errors.h"

#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

#include <ostream>

// GoogleTest finds PrintTo by argument-dependent lookup, so it has to stand in the namespace of
// QString. The macros open that namespace when Qt is built with one and expand to nothing
// otherwise. Without this overload a failed comparison would not print the string as readable
// text.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString &s, std::ostream *os) { *os << '"' << s.toStdString() << '"'; }
QT_END_NAMESPACE

using namespace velmora;
using namespace velmora::bank;

namespace {

// EXPECT instead of ASSERT, because ASSERT_* returns without a value and so needs a void function.
// If the file cannot be opened, the failure is recorded under its name and the test goes on with
// an empty array.
QByteArray datei(const QString &name) {
    QFile f(QStringLiteral(VELMORA_SOURCE_DIR "/tests/data/bank/") + name);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << name.toStdString();
    return f.readAll();
}

/// One line as the tables below write it.
QString text(const AuszugZeile &z) {
    // The order here is the contract for the expected strings below: 17 fields, hence 16 bars,
    // with empty fields kept as empty text. The key may contain bars itself. In
    // "1|AT483200000012345678|55|1|CRDT|25" the key is "AT483200000012345678|55|1", so a field
    // cannot be found by counting bars without knowing the shape of the key.
    return QStringList{z.positionText,
                       z.schluessel,
                       richtung_code(z.richtung),
                       z.betrag.to_string(),
                       z.buchungsdatum,
                       z.valutadatum,
                       z.gegenName,
                       z.gegenIban,
                       z.gegenBic,
                       z.glaeubigerReferenz,
                       z.verwendungszweck,
                       z.endToEndId,
                       z.mandatsId,
                       z.eintragReferenz,
                       z.zusatzinfo,
                       z.rueckgabeGrund,
                       z.bankCode}
        .join(u'|');
}

// Flattens the statements in file order. Positions start again in the next statement, which is why
// the last table row expects two lines beginning with "1|".
QStringList texte(const AuszugDatei &d) {
    QStringList r;
    for (const Auszug &a : d.auszuege)
        for (const AuszugZeile &z : a.zeilen) r << text(z);
    return r;
}

// Turns a refusal into its message so that tests can compare the exact wording. No column mapping
// is passed, so a CSV file has to be recognised by itself. Another exception type than InputError
// is not caught and fails the test.
QString ablehnung(const QByteArray &daten, qint64 max = kMaxAuszugGroesse) {
    try {
        lies_auszug(daten, std::nullopt, max);
    } catch (const InputError &e) {
        return e.message();
    }
    // A marker that matches no refusal text: a file read against expectation shows up in the
    // comparison.
    return QStringLiteral("(gelesen)");
}

// One expected reading. The account and the balances belong to the first statement, while the
// skipped count and the lines cover the whole file.
struct Fall {
    const char *datei;
    const char *format;
    const char *konto;
    const char *saldi; // "OPBD datum betrag / CLBD datum betrag" of the first statement
    int uebergangen;
    std::vector<const char *> zeilen;
};

// Built on the first call and kept for the rest of the run, so the reference stays valid while a
// test loops over it.
const std::vector<Fall> &faelle() {
    // Neighbouring string literals are joined by the compiler, so a comma ends an expected line,
    // not a line break in the source. The balances of the first three files agree with their lines
    // and help when adding a row: 1000 + 120 - 7.45 = 1112.55, then 1112.55 + 50 + 30 - 20 =
    // 1172.55, and 25 in and 25 out leave 1172.55.
    static const std::vector<Fall> f{
        {"camt053_v02_stuzza.xml",
         "camt.053.001.02",
         "AT483200000012345678",
         "2026-06-10 1000 / 2026-06-11 1112.55",
         1,
         {"1|RLB2026061100001|CRDT|120|2026-06-11|2026-06-11|Maria Huber|AT611904300234573201|BKAUATWW|RF40RE20260001|"
          "|||000042-0001|Gutschrift Überweisung||PMNT/RCDT/ESCT@APC",
          "2|RLB2026061100002|DBIT|7.45|2026-06-11|2026-06-11||||||||000042-0002|Kontoführung 05/2026||ACMT/MDOP/CHRG@APC"}},
        {"camt053_v04_sammler.xml",
         "camt.053.001.04",
         "AT483200000012345678",
         "2026-06-11 1112.55 / 2026-06-12 1172.55",
         0,
         {"1.1|ERSTE-SAMMLER-77/1|CRDT|50|2026-06-12|2026-06-12|Josef Gruber|AT022011100000000001|||"
          "Mitgliedsbeitrag 2026 RE-2026-0002|E2E-A|||||PMNT/RCDT/ESCT",
          "1.2|ERSTE-SAMMLER-77-2|CRDT|30|2026-06-12|2026-06-12|Anna Berger|AT133200000000000002|||Spende Sommerfest|E2E-B|"
          "||||PMNT/RCDT/ESCT",
          "2|ERSTE-LS-78|DBIT|20|2026-06-12||Stadtwerke Beispielstadt|AT611904300234573201|||Strom Vereinsheim Juni|E2E-C|"
          "MANDAT-0815||||"}},
        {"camt053_v08_hypo.xml",
         "camt.053.001.08",
         "AT483200000012345678",
         "2026-06-12 1172.55 / 2026-06-13 1172.55",
         0,
         {"1|AT483200000012345678|55|1|CRDT|25|2026-06-13|2026-06-13|Karl Bauer|AT483200000000000003|RLNWATWW||"
          "Kursbeitrag Karl Bauer||||||",
          "2|AT483200000012345678|55|2|DBIT|25|2026-06-13||Karl Bauer|AT483200000000000003||||E2E-RUECK|||"
          "Rückbuchung Lastschrift|AC04|"}},
        {"camt054_v08.xml",
         "camt.054.001.08",
         "AT483200000012345678",
         "",
         0,
         {"1|NTF-0001|CRDT|15.5|2026-06-14||Eva Maier|||RF13RE20260002||||N1|||"}},
        {"george.csv",
         "George-CSV",
         "",
         "",
         0,
         {"1|209912345678|CRDT|120|2026-06-12|2026-06-12|Maria Huber|AT611904300234573201|BKAUATWW|RF40RE20260001|"
          "Mitgliedsbeitrag||||||",
          "2|209912345679|DBIT|1234.56|2026-06-13|2026-06-13|Bäckerei Öller|AT022011100000000099|||"
          "Einkauf Vereinsfest; Brot||||||"}},
        {"elba.csv",
         "ELBA-CSV",
         "",
         "",
         0,
         {"1||csv:1c51cbdaa7c194fdf2392806ada017fc|1|CRDT|50|2026-06-11|2026-06-11|Josef Gruber|AT022011100000000001|"
          "GIBAATWWXXX|RF13RE20260002|Gutschrift Überweisung Auftraggeber: Josef Gruber Zahlungsreferenz: RF13RE20260002 "
          "IBAN Auftraggeber: AT022011100000000001 BIC Auftraggeber: GIBAATWWXXX||||||",
          "2||csv:413e2d05df2b3b0a91d53523d8277eef|1|DBIT|39.9|2026-06-12|2026-06-12|Baumarkt GmbH|AT611904300234573201|||"
          "Bezahlung Karte Zahlungsempfänger: Baumarkt GmbH IBAN Zahlungsempfänger: AT611904300234573201||||||"}},
        {"bawag.csv",
         "BAWAG/easybank-CSV",
         "AT851400000012345678",
         "",
         0,
         {"1|AT851400000012345678|BG/000003927|CRDT|2.38|2026-06-13|2026-06-13||AT483200000000000003|||"
          "Gutschrift Müller Franz AT483200000000000003 BG/000003927 Spende||||||",
          "2|AT851400000012345678|VD/000003928|DBIT|4.9|2026-06-13|2026-06-13|||||Kontoführungsentgelt VD/000003928||||||"}},
        // two statements in one file; the second without LglSeqNb keys by its Id
        {"genkgo/genkgo_camt053.v2.multi.statement.xml",
         "camt.053.001.02",
         "NL26VAYB8060476890",
         "2014-12-30 18.15 / 2014-12-31 27",
         0,
         {"1|NL26VAYB8060476890|12312|1|CRDT|8.85|2014-12-31|2015-01-02|||||Transaction Description 1|000000001|||||544",
          "1|NL26VAYB8060476890|254EURNL26VAYB8060476890|1|DBIT|7|2014-12-31|2015-01-02|Company Name 2|"
          "NL56AGDH9619008421|||Transaction Description 2|000000002|||||544"}},
    };
    return f;
}

// Joins the balances that are present. With neither, the result is the empty string that the
// camt.054 and CSV rows expect.
QString saldi(const Auszug &a) {
    QStringList s;
    if (a.eroeffnung) s << a.eroeffnung->datum + u' ' + a.eroeffnung->betrag.to_string();
    if (a.schluss) s << a.schluss->datum + u' ' + a.schluss->betrag.to_string();
    return s.join(QStringLiteral(" / "));
}

} // namespace

TEST(BankReader, TableOfFilesGivesExactLines) {
    for (const Fall &f : faelle()) {
        // Adds the file name to a failure, since the checks below are the same code for all rows.
        SCOPED_TRACE(f.datei);
        const AuszugDatei d = lies_auszug(datei(QString::fromLatin1(f.datei)));
        EXPECT_EQ(d.format, QString::fromUtf8(f.format));
        // Has to be fatal, because the next checks index the first statement. It ends the whole
        // test, so later rows are not tried.
        ASSERT_GE(d.auszuege.size(), 1);
        EXPECT_EQ(d.auszuege[0].kontoIban, QString::fromLatin1(f.konto));
        EXPECT_EQ(saldi(d.auszuege[0]), QString::fromLatin1(f.saldi));
        EXPECT_EQ(d.uebergangen, f.uebergangen);
        QStringList erwartet;
        // The expected lines contain umlauts and are decoded as UTF-8; Latin-1 would turn "ü" into
        // two characters. The account and balance columns are plain ASCII, where both decodings
        // agree.
        for (const char *z : f.zeilen) erwartet << QString::fromUtf8(z);
        // Compared as one text, so a missing, extra or reordered line fails too, and GoogleTest
        // can print a difference line by line.
        EXPECT_EQ(texte(d).join(u'\n').toStdString(), erwartet.join(u'\n').toStdString());
    }
}


// A currency other than the euro cannot be compared with the bank book.
TEST(BankReader, OtherCurrenciesAreRefused) {
    for (const char *n : {"genkgo/genkgo_camt053.v4.xml", "genkgo/genkgo_camt053.v8.xml"})
        EXPECT_EQ(ablehnung(datei(QString::fromLatin1(n))), QStringLiteral("Saldo CLBD: Währung SEK wird nicht unterstützt (nur EUR)."));
}

// Zeros after the second decimal are harmless, so "12.50000" is 12.5, but "12.001" would lose a
// fraction of a cent and is refused. The bound lies below 1000000000, with 999999999.99 still
// accepted. Exponents and hexadecimal are refused. In the German form the point only groups
// thousands: "-1.234,56" is -1234.56, while "1.23" is no valid group.
TEST(BankReader, AmountsAreReadExactly) {
    struct {
        const char *text;
        bool deutsch;
        const char *wert; // empty: refused
    } faelle[] = {
        {"12.50", false, "12.5"},      {"12.50000", false, "12.5"},  {"0.01", false, "0.01"},
        {"12.34567", false, ""},       {"12.001", false, ""},        {"1e400", false, ""},
        {"1E2", false, ""},            {"999999999.99", false, "999999999.99"}, {"1000000000", false, ""},
        {"12,50", false, ""},          {"", false, ""},              {"-3.00", false, "-3"},
        {"+2,38", true, "2.38"},       {"-1.234,56", true, "-1234.56"}, {"1234,5", true, "1234.5"},
        {"1.23", true, ""},            {"12,345", true, ""},         {"0x10", false, ""},
    };
    for (const auto &f : faelle) {
        SCOPED_TRACE(f.text);
        const auto b = bank_betrag(QString::fromLatin1(f.text), f.deutsch);
        // A refused amount becomes a null QString, which compares equal to an empty one. An
        // accepted amount has at least one digit, so the two outcomes cannot be confused.
        EXPECT_EQ(b ? b->to_string() : QString(), QString::fromLatin1(f.wert));
    }
}

// The check digits, against values computed independently (python: int(c, 36)
// for each character, 98 - n mod 97) and the standard's own example.
TEST(BankReader, CreditorReferenceBothWays) {
    // Hyphens are dropped and letters raised before the check digits are formed. For RE20260001
    // the letters become 27 and 14, and RF00 is appended as 271500: 271420260001271500 mod 97 is
    // 58, and 98 - 58 gives 40. The long number keeps 22 characters, one more than the 21 the
    // standard allows after the check digits; a slash is refused, not dropped.
    struct {
        const char *nr;
        const char *rf;
    } faelle[] = {{"RE-2026-0001", "RF40RE20260001"}, {"RE-2026-0002", "RF13RE20260002"},
                  {"RE-2026-0003", "RF83RE20260003"}, {"re-2026-0004", "RF56RE20260004"},
                  {"RE-2026-0001-ZUSATZ-ZU-LANG", ""},  {"RE/2026", ""}};
    for (const auto &f : faelle) {
        SCOPED_TRACE(f.nr);
        EXPECT_EQ(rf_referenz(QString::fromLatin1(f.nr)), QString::fromLatin1(f.rf));
        // The refused numbers have no reference to validate.
        if (*f.rf) {
            EXPECT_TRUE(rf_gueltig(QString::fromLatin1(f.rf)));
        }
    }
    // ISO 11649's example, printed in groups; one changed digit or swapped
    // neighbours fail
    EXPECT_TRUE(rf_gueltig(QStringLiteral("RF18 5390 0754 7034")));
    EXPECT_EQ(rf_gruppiert(QStringLiteral("RF18539007547034")), QStringLiteral("RF18 5390 0754 7034"));
    // Beyond the changed digit and the swapped neighbours, the list holds swapped check digits (81
    // for 18), a text too short for a reference, and correct digits behind a prefix other than RF.
    for (const char *falsch : {"RF18539007547035", "RF18539007547304", "RF81539007547034", "RF1", "XX18539007547034"})
        EXPECT_FALSE(rf_gueltig(QString::fromLatin1(falsch))) << falsch;
}

// The exact message is compared where it is known in full, so a file refused for a different
// reason than intended fails as well.
TEST(BankReader, HostileFilesAreRefusedWithAReason) {
    const QByteArray kopf = "<?xml version=\"1.0\"?>\n";
    const QByteArray doc = "<Document xmlns=\"urn:iso:std:iso:20022:tech:xsd:camt.053.001.02\"><BkToCstmrStmt>";
    const QString dtd = QStringLiteral("Die Datei enthält eine DTD oder Entitäten. Solche Dateien werden aus "
                                       "Sicherheitsgründen nicht gelesen; ein Kontoauszug der Bank enthält keine.");
    // Nested entities: a is "ha", and b to j each refer ten times to the one before. Expanding j
    // would give 10^9 copies, about two billion characters. The expected message is the one about
    // the DTD, so the refusal does not depend on expanding anything.
    QByteArray lachen = kopf + "<!DOCTYPE Document [<!ENTITY a \"ha\">";
    for (int i = 1; i < 10; ++i)
        lachen += QStringLiteral("<!ENTITY %1 \"%2\">").arg(QChar('a' + i)).arg(QString(QStringLiteral("&%1;").arg(QChar('a' + i - 1))).repeated(10)).toLatin1();
    lachen += "]>" + doc + "<Stmt><Id>&j;</Id></Stmt></BkToCstmrStmt></Document>";
    EXPECT_EQ(ablehnung(lachen), dtd);
    // The same message for an entity that points at a local file: the declaration alone is enough
    // for the refusal.
    EXPECT_EQ(ablehnung(kopf + "<!DOCTYPE Document [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>" + doc +
                        "<Stmt><Id>&x;</Id></Stmt></BkToCstmrStmt></Document>"),
              dtd);
    // an entity used without a declaration is no well-formed document
    EXPECT_TRUE(ablehnung(kopf + doc + "<Stmt><Id>&x;</Id></Stmt></BkToCstmrStmt></Document>").startsWith(QStringLiteral("Die XML-Datei ist fehlerhaft")));
    // the size bound is checked before anything is read
    EXPECT_EQ(ablehnung(QByteArray(3 * 1024 * 1024, ' '), 2 * 1024 * 1024), QStringLiteral("Die Datei ist zu groß (3 MB, höchstens 2 MB)."));
    // A hundred nested elements that are not closed. The expected message names the depth and not
    // the missing end tags, so the depth has to be checked while elements are being opened.
    QByteArray tief = kopf + doc + "<Stmt>";
    for (int i = 0; i < 100; ++i) tief += "<Bal>";
    EXPECT_EQ(ablehnung(tief), QStringLiteral("Die XML-Datei ist zu tief verschachtelt."));
    // "1e400" and five significant decimals as an entry's amount
    QByteArray datei1 = datei(QStringLiteral("camt053_v02_stuzza.xml"));
    // replace() changes the array in place, so it works on a copy and datei1 stays intact for the
    // cases below. If the searched text were not in the file, nothing would change and the result
    // would be "(gelesen)".
    EXPECT_EQ(ablehnung(QByteArray(datei1).replace("<Amt Ccy=\"EUR\">120.00</Amt>", "<Amt Ccy=\"EUR\">1e400</Amt>")),
              QStringLiteral("Eintrag 1: Betrag '1e400' ist kein gültiger Betrag (höchstens zwei Nachkommastellen, unter 1.000.000.000 €)."));
    EXPECT_EQ(ablehnung(QByteArray(datei1).replace("<Amt Ccy=\"EUR\">7.45</Amt>", "<Amt Ccy=\"EUR\">7.45001</Amt>")),
              QStringLiteral("Eintrag 2: Betrag '7.45001' ist kein gültiger Betrag (höchstens zwei Nachkommastellen, unter 1.000.000.000 €)."));
    // CSV refusals name a "Zeile" where the XML ones name an "Eintrag"; both count from 1.
    EXPECT_EQ(ablehnung(datei(QStringLiteral("bawag.csv")).replace("+2,38", "+1e400")),
              QStringLiteral("Zeile 1: Betrag '+1e400' ist kein gültiger Betrag (höchstens zwei Nachkommastellen, unter 1.000.000.000 €)."));
    // wrong encodings: a file that claims UTF-8 and is not, UTF-16 cut in
    // half, binary data, an encoding the reader does not know
    EXPECT_EQ(ablehnung(QByteArray(datei1).replace("Maria", "Ma\xFF\xFEia")),
              QStringLiteral("Die Datei ist nicht gültig UTF-8-kodiert, wie sie es angibt."));
    // UTF-16 is made of two-byte units, so dropping one byte leaves the last unit incomplete.
    EXPECT_EQ(ablehnung(datei(QStringLiteral("george.csv")).chopped(1)),
              QStringLiteral("Die Datei gibt UTF-16 an, ist aber nicht gültig so kodiert."));
    // The length is given because the data contains zero bytes: 2 letters, 2 control bytes, 2
    // zeros and 6 letters make 12. Without it the array would end at the first zero, after 4
    // bytes.
    EXPECT_TRUE(ablehnung(QByteArray("PK\x03\x04\0\0binary", 12)).startsWith(QStringLiteral("Die Datei enthält Binärdaten")));
    EXPECT_EQ(ablehnung("<?xml version=\"1.0\" encoding=\"EBCDIC-CP-US\"?><Document/>"),
              QStringLiteral("Die Zeichenkodierung 'EBCDIC-CP-US' wird nicht unterstützt (erwartet: UTF-8)."));
}

// A CSV with unknown headers, a well-formed ISO 20022 message of another kind and an HTML page
// share one message. It is taken from the function, so rewording it does not break the test. An
// empty file has its own message.
TEST(BankReader, UnknownFilesNameWhatWasExpected) {
    for (const QByteArray &d : {QByteArray("Datum,Text\n1,2\n"),
                                QByteArray("<?xml version=\"1.0\"?><Document xmlns=\"urn:iso:std:iso:20022:tech:xsd:pain.008.001.02\"><CstmrDrctDbtInitn/></Document>"),
                                QByteArray("<html><body>Kontoauszug</body></html>")})
        EXPECT_EQ(ablehnung(d), unbekanntes_format_text()) << d.constData();
    EXPECT_EQ(ablehnung(QByteArray()), QStringLiteral("Die Datei ist leer."));
}

// A mapping kept once serves the bank's later files: found by its headers.
TEST(BankReader, GenericMappingByHeaderNames) {
    CsvZuordnung z;
    z.trenner = QStringLiteral(",");
    // Pairs the reader's field with the bank's header. The file below has its columns in another
    // order, so matching by position would fail.
    z.spalten = {{QStringLiteral("buchungsdatum"), QStringLiteral("Datum")},
                 {QStringLiteral("betrag"), QStringLiteral("Umsatz")},
                 {QStringLiteral("name"), QStringLiteral("Gegenüber")},
                 {QStringLiteral("text"), QStringLiteral("Zweck")}};
    // The file is read with the mapping that went through JSON, not with z, so a setting lost in
    // storing would show in the result.
    const auto wieder = CsvZuordnung::fromJson(z.toJson());
    ASSERT_TRUE(wieder.has_value());
    // The separator also occurs inside two quoted fields, the purpose and the amount, so splitting
    // at commas alone would give six fields, not four.
    const QByteArray csv = "Zweck,Datum,Umsatz,Gegenüber\r\n\"Beitrag, Juni\",01.06.2026,\"-5,00\",Hans\r\n";
    const AuszugDatei d = lies_auszug(csv, wieder);
    EXPECT_EQ(d.format, QStringLiteral("CSV (eigene Zuordnung)"));
    ASSERT_EQ(d.zeilenAnzahl(), 1);
    // Section 4 skips the position and a key of three parts, as in the ELBA rows, and starts at
    // the direction. The sign moves into the direction: "-5,00" is read as DBIT with amount 5.
    EXPECT_EQ(text(d.auszuege[0].zeilen[0]).section(u'|', 4).toStdString(), std::string("DBIT|5|2026-06-01||Hans||||Beitrag, Juni||||||"));
    // without the mapping the same file is unknown
    EXPECT_EQ(ablehnung(csv), unbekanntes_format_text());
}
