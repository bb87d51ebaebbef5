/*
 * Tests the reports on small hand-made books: statement of income and expenses, asset overview,
 * cash book, audit report, BAO export and samples. Most tests fill the books through a shared book
 * or a few bookings, commit, run the report on a Connection and compare whole texts or chosen
 * figures. The expected texts kept outside the tests pin the layout to the character, so a changed
 * column width shows up as a failure. The export tests also look at the files themselves: their
 * names, their permissions, what they may replace, and the entry each export leaves in audit_log.
 */
#include "bericht_expected.h"
#include "bericht_fixture.h"
#include "berichte/bao_export.h"
#include "berichte/ea_rechnung.h"
#include "berichte/kassabuch.h"
#include "berichte/pruefbericht.h"
#include "berichte/stichprobe.h"
#include "berichte/vermoegen.h"
#include "db/connection.h"
#include "db/hash_kette.h"
#include "config/paths.h"
#include "files/exportziel.h"
#include "temp_data_dir.h"
#include "util/errors.h"
#include "util/heute.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSet>

#include <gtest/gtest.h>

using namespace velmora;
using velmora::test::Buchung;
using velmora::test::buchen;
using namespace velmora::test;

namespace {

// Expected texts must not end with a line break, as split() would turn it into one more, empty
// line.
QStringList lines(const char *text) { return QString::fromUtf8(text).split(u'\n'); }

// Runs to the end of the longer list. value(i) gives an empty string past the end, so a missing or
// surplus line is reported with its number instead of reading out of range.
void expect_lines(const QStringList &actual, const QStringList &expected) {
    for (int i = 0; i < std::max(actual.size(), expected.size()); ++i)
        EXPECT_EQ(actual.value(i).toStdString(), expected.value(i).toStdString()) << "Zeile " << i + 1;
}

class BerichtTest : public velmora::test::DbTest {};

} // namespace

TEST_F(BerichtTest, StatementPreviewMatchesTheHandWrittenText) {
    velmora::test::statement_book();
    Connection c;
    const EaRechnung r = ea_rechnung(c, "2025-01-01", "2025-12-31");
    expect_lines(ea_rechnung_text(r, "Mein Verein", "2025"), lines(kEa));
    // grouping for the PDF: the account without category stands alone first
    const auto kat = r.einnahmen.kategorien();
    ASSERT_EQ(kat.size(), 4); // the inactive account's category too
    // The empty name is the group of accounts without a category, which has to stay in front of
    // the named ones.
    EXPECT_EQ(kat[0].kategorie, "");
    EXPECT_DOUBLE_EQ(kat[1].summe, 1524.5);
}

TEST_F(BerichtTest, EmptyYearShowsOnlyTitlesAndZeroSurplus) {
    Connection c;
    const QStringList t = ea_rechnung_text(ea_rechnung(c, "2030-01-01", "2030-12-31"), "V", "2030");
    // Fixed positions show that no account line slips in: the sum at index 9 follows directly on
    // the rule at index 8.
    EXPECT_EQ(t[6], "  EINNAHMEN");
    EXPECT_EQ(t[8], "  --------------------------------------------------------------");
    EXPECT_EQ(t[9], "  SUMME EINNAHMEN                                        0,00 €");
    EXPECT_TRUE(t.contains("  ÜBERSCHUSS                                             0,00 €"));
}

TEST_F(BerichtTest, AssetOverviewCountsMoneyAccountsOnceWithTheYearsFlows) {
    velmora::test::statement_book();
    Connection c;
    expect_lines(vermoegen_text(vermoegen(c, "2025-12-31"), "Mein Verein"), lines(kVermoegen));
}

TEST_F(BerichtTest, AssetOverviewMoneyLinesWithoutAccountRows) {
    // One set of bookings with the lines it must produce. Other lines may be there too, as the
    // text is searched and not compared whole.
    struct Fall {
        const char *name;
        std::vector<Buchung> buchungen;
        QStringList erwartet; // lines that must be present
        double aktiva;
    };
    // A transfer (UM) takes the amount from the first account and gives it to the counter account
    // named last. In the fourth case cash is 300 - 100 = 200, bank 50 + 40 = 90 and claims -40;
    // with 100 of equipment that makes 350, the income of 300 + 50. In the opening case the 7 of
    // 2026 and the cancelled 9 must not count. In the reserve case the bank keeps 500, split into
    // 200 reserved and 300 free.
    const Fall faelle[] = {
        {"nur Einnahmen und Ausgaben",
         {{"2025-02-01", "2025-0001", "4000", 100, "Kassa"}, {"2025-02-02", "2025-0002", "5100", 30, "Bank"}},
         {"    1000  Kassastand                                 100,00 €",
          "    1100  Bankstand                                  -30,00 €",
          "    2000  Vereinsvermögen (rechnerisch)               70,00 €"},
         70},
        {"Umbuchung allein",
         {{"2025-02-01", "UM-2025-0001", "1000", 100, "", "", "UM", "1100"}},
         {"    1000  Kassa                                     -100,00 €",
          "    1100  Bank Girokonto                             100,00 €"},
         0},
        {"Eröffnung Kassa 500",
         {{"2025-01-01", "ERÖFFNUNG-KASSA", "1000", 500, "Kassa", "", "EA", "2000"},
          {"2026-01-01", "2026-0001", "4000", 7, "Kassa"},
          {"2025-03-01", "2025-0001", "4000", 9, "Kassa", "", "EA", "", 1}},
         {"    1000  Kassa                                      500,00 €",
          "    2000  Vereinsvermögen / Eigenkapital             500,00 €",
          "    2000  Vereinsvermögen (rechnerisch)                0,00 €"},
         500},
        // money turned into another asset and a claim paid into the bank:
        // the assets stay what they were, cash and bank move
        {"Umbuchungen mit anderen Aktivkonten",
         {{"2025-01-01", "2025-0001", "4000", 300, "Kassa"},
          {"2025-01-02", "2025-0002", "4000", 50, "Bank"},
          {"2025-02-01", "UM-2025-0001", "1000", 100, "", "Ball", "UM", "0500"},
          {"2025-02-02", "UM-2025-0002", "1320", 40, "", "Forderung", "UM", "1100"}},
         {"    0500  Sportgeräte / Vereinsausstattung           100,00 €",
          "    1000  Kassa                                      200,00 €",
          "    1100  Bank Girokonto                              90,00 €",
          "    1320  Sonstige Forderungen                       -40,00 €",
          "    2000  Vereinsvermögen (rechnerisch)              350,00 €"},
         350},
        // a reserve only earmarks money: the bank keeps it
        {"Rücklage",
         {{"2025-01-02", "2025-0001", "4000", 500, "Bank"},
          {"2025-02-01", "UM-2025-0001", "1100", 200, "", "Rücklage bilden", "UM", "2200"}},
         {"    1100  Bank Girokonto                             500,00 €",
          "    2200  Zweckgebundene Rücklagen                   200,00 €",
          "    2000  Vereinsvermögen (rechnerisch)              300,00 €"},
         500},
    };
    for (const Fall &f : faelle) {
        SCOPED_TRACE(f.name);
        // Called by hand because the framework does so once per test, while each case needs its
        // own books: the cases reuse receipt numbers, and their sums would add up.
        SetUp();
        db_connection([&](Connection &c) {
            for (const Buchung &b : f.buchungen)
                buchen(c, b);
            c.commit();
        });
        // Lives for one round of the loop, so it is closed before the next SetUp().
        Connection c;
        const Vermoegen v = vermoegen(c, "2025-12-31");
        const QStringList t = vermoegen_text(v, "V");
        for (const QString &line : f.erwartet)
            EXPECT_TRUE(t.contains(line)) << line.toStdString() << "\n" << t.join("\n").toStdString();
        EXPECT_DOUBLE_EQ(v.summe_aktiva, f.aktiva);
        // Both sides of the overview must balance in each case, whatever the bookings were.
        EXPECT_DOUBLE_EQ(v.summe_passiva, v.summe_aktiva);
    }
}

TEST_F(BerichtTest, AccountsMadeInactiveStillCountInTheStatementAndTheAssets) {
    db_connection([](Connection &c) {
        // 300 come in on the bank and 100 of them become equipment: 200 + 100 = 300 in assets.
        // Both the income account and the equipment account are then switched off, after the
        // bookings were made. Filtering by aktiv would lose the income in the statement and 100 in
        // the assets.
        buchen(c, {"2025-01-01", "2025-0001", "4710", 300, "Bank", "Miete"});
        buchen(c, {"2025-02-01", "UM-2025-0001", "1100", 100, "", "Ball", "UM", "0500"});
        c.exec("UPDATE konten SET aktiv = 0 WHERE kontonr IN ('4710', '0500')");
        c.commit();
    });
    Connection c;
    const EaRechnung r = ea_rechnung(c, "2025-01-01", "2025-12-31");
    // Compares the exact decimal as text, so no rounding tolerance can hide a difference.
    EXPECT_EQ(r.einnahmen.exakte_summe.to_string(), "300");
    const QStringList t = vermoegen_text(vermoegen(c, "2025-12-31"), "V");
    EXPECT_TRUE(t.contains("    0500  Sportgeräte / Vereinsausstattung           100,00 €")) << t.join("\n").toStdString();
    EXPECT_TRUE(t.contains("  SUMME AKTIVA                                         300,00 €")) << t.join("\n").toStdString();
}

TEST_F(BerichtTest, CashBookWithCarryForwardRunningBalanceAndCsv) {
    velmora::test::statement_book();
    Connection c;
    const Buch kassa = kassabuch(c, "Kassa", "2025-01-01", "2025-12-31");
    expect_lines(buch_text(kassa, "Mein Verein"), lines(kKassabuch));
    // The carry-forward row is not a booking and has the id 0, which callers can use to tell it
    // from real rows.
    EXPECT_EQ(kassa.zeilen[0].buchung_id, 0);

    const QByteArray csv = buch_csv(kassa);
    // The literal is split after the byte order mark because a hex escape takes in every hex digit
    // that follows, and the D and a of Datum are such digits.
    EXPECT_TRUE(csv.startsWith("\xEF\xBB\xBF" "Datum;Beleg-Nr.;Konto;Beschreibung;Einnahme;Ausgabe;Saldo\r\n"));
    EXPECT_TRUE(csv.contains(";;;\xF0\x9F\x93\x8C Vortrag;;;20,00 \xE2\x82\xAC\r\n"));
    // A field holding the separator is put in quotes, while the plain texts around it stay bare.
    EXPECT_TRUE(csv.contains("05.05.2025;2025-0006;5100 B\xC3\xBCromaterial;\"Druckerpapier; Toner\";;45,90 \xE2\x82\xAC;"));
    EXPECT_TRUE(csv.contains(";Nachzahlung;"));

    // the first year has no carry-forward; the inactive account's bank booking
    // counts; the transfer from the till is the bank's inflow
    const Buch bank = kassabuch(c, "Bank", "2025-01-01", "2025-12-31");
    ASSERT_EQ(bank.zeilen.size(), 5);
    EXPECT_NE(bank.zeilen[0].buchung_id, 0);
    // A transfer shows the other account in the account column: seen from the bank, the 200 come
    // from 1000 Kassa and stand under income.
    EXPECT_EQ(bank.zeilen[4].zellen(), QStringList({"01.08.2025", "UM-2025-0001", "1000 Kassa", "Einzahlung auf Bank",
                                                    "200,00 €", "", "3.722,50 €"}));
    EXPECT_EQ(bank.saldozeile(), "Aktueller Bankstand: 3.722,50 €");
}

TEST_F(BerichtTest, AuditReportPreviewOnTheGapsAndChangesFixture) {
    velmora::test::audit_book();
    Connection c;
    const Pruefbericht p = pruefbericht(c, "2025-01-01", "2025-12-31");
    // The time of printing is passed in, so the expected text does not depend on the day the test
    // runs.
    expect_lines(pruefbericht_text(p, "Prüfverein", "2025", QDateTime(QDate(2026, 1, 5), QTime(14, 30))),
                 lines(kPruef));
}

TEST_F(BerichtTest, AuditReportFiguresForThePdf) {
    velmora::test::audit_book();
    Connection c;
    const Pruefbericht p = pruefbericht(c, "2025-01-01", "2025-12-31");
    ASSERT_EQ(p.neueste_aenderungen.size(), 2);
    // An entry made 30 seconds before the year ends still belongs to the period; the end date
    // covers its whole day.
    EXPECT_EQ(p.neueste_aenderungen[0].zeitpunkt, "2025-12-31 23:59:30");
    EXPECT_EQ(p.neueste_aenderungen[1].detailtext(), "beschreibung: Buehne → Bühne");
    // newest drawing first; the sample whose booking was cancelled stays
    ASSERT_EQ(p.stichproben.size(), 4);
    EXPECT_EQ(p.stichproben[0].buchung.belegnr, "2025-0015");
    EXPECT_TRUE(ergebnis_in_ordnung(p.stichproben[0].ergebnis)); // "i.o."
    EXPECT_TRUE(p.stichproben[3].buchung.storniert == false);
    bool cancelledListed = false;
    // A booking cancelled after it was drawn must stay in the list with its mark, or the record of
    // the audit would change afterwards.
    for (const auto &s : p.stichproben)
        cancelledListed = cancelledListed || (s.buchung.belegnr == "2025-0013" && s.buchung.storniert);
    EXPECT_TRUE(cancelledListed);
    // The sign comes with the text: this amount is shown with a minus.
    EXPECT_EQ(p.stichproben[1].buchung.betrag_text(), "-20,00 €");

    // a year starting in July checks the gaps of the calendar year of its start
    const Pruefbericht juli = pruefbericht(c, "2024-07-01", "2025-06-30");
    EXPECT_TRUE(juli.luecken.isEmpty());
    // without samples the random choice differs between two calls (10 of 6 here: all, in some order)
    const auto a = zufallsauswahl(c, "2025-01-01", "2025-12-31");
    EXPECT_EQ(a.size(), 5);
}

// The fingerprint stands for the log up to the end of the period; what was
// later entered, cancelled or changed for a booking of the period is counted
// beside it, so a back-dated booking cannot hide behind an unchanged print.
TEST_F(BerichtTest, AuditReportCountsLaterWorkOnThePeriodsBookings) {
    velmora::test::audit_book();
    Connection c;
    // Adds a log entry with a chosen time for the booking with this receipt number. The id comes
    // from a SELECT, so an unknown number inserts nothing and shows up as a wrong count below.
    auto eintrag = [&c](const char *zeit, const char *aktion, const char *belegnr) {
        c.exec("INSERT INTO audit_log (zeitpunkt, benutzer, aktion, tabelle, datensatz_id, details) "
               "SELECT ?, 'kassier', ?, 'buchungen', id, 'x' FROM buchungen WHERE belegnr = ?",
               {QString::fromLatin1(zeit), QString::fromLatin1(aktion), QString::fromLatin1(belegnr)});
    };
    // laying the chain records the bookings the log never held: that is no
    // later work on them
    lay_chain(c, derive_chain_key("Schlüssel"));
    c.commit();
    const PruefKette vorher = pruefbericht_kette(c, "2025-01-01", "2025-12-31");
    // The reference state: with the chain laid and no later entries, the sentence must say that
    // nothing was changed afterwards.
    EXPECT_EQ(vorher.nachtrag_text(),
              "Nach dem 31.12.2025 wurde keine Buchung dieses Zeitraums erfasst, storniert oder geändert.");
    // This is the last second of the period and therefore not late. Together with the EXPORT and
    // the booking of 2026 it makes three entries that must not be counted.
    eintrag("2025-12-31 23:59:59", "INSERT", "2025-0001"); // still in the period
    eintrag("2026-01-02 08:00:00", "EXPORT", "2025-0001"); // changes nothing
    eintrag("2026-01-05 09:00:00", "INSERT", "2026-0001"); // a booking of the next year
    eintrag("2026-02-01 10:00:00", "INSERT", "2025-0014"); // back-dated
    eintrag("2026-02-01 10:00:01", "STORNO", "2025-0013");
    eintrag("2026-03-01 10:00:00", "STORNO", "2025-0015");
    eintrag("2026-03-02 10:00:00", "UPDATE", "2025-0015");
    c.commit();
    // Four entries remain: one INSERT, two STORNO and one UPDATE. 2025-0015 was both cancelled and
    // changed, so it counts once under each heading.
    const PruefKette k = pruefbericht_kette(c, "2025-01-01", "2025-12-31");
    EXPECT_EQ(k.spaeterErfasst, 1);
    EXPECT_EQ(k.spaeterStorniert, 2);
    EXPECT_EQ(k.spaeterGeaendert, 1);
    EXPECT_EQ(k.nachtrag_text(), "⚠ Nach dem 31.12.2025 nachträglich zu diesem Zeitraum: 1 Buchung erfasst, "
                                 "2 Buchungen storniert, 1 Buchung geändert (siehe Änderungsprotokoll).");
}

TEST_F(BerichtTest, BaoExportFilesParseAndLeaveOneExportEntryEach) {
    velmora::test::statement_book();
    db_connection([](Connection &c) {
        // The text holds the separator, quotes and a line break at once, the three things that
        // break a CSV file when fields are not quoted properly.
        buchen(c, {"2025-09-09", "2025-0010", "4100", 1234.5, "Kassa", "Spende; \"Zitat\"\nzweite Zeile", "EA", "", 0, "",
                   "Notiz"});
        // This entry and the next lie one second apart on either side of the year's end, to check
        // the upper limit of the exported log.
        c.exec("INSERT INTO audit_log (zeitpunkt, benutzer, aktion, details) VALUES ('2025-12-31 23:59:59', 'x', 'UPDATE', 'letzte Sekunde')");
        c.exec("INSERT INTO audit_log (zeitpunkt, benutzer, aktion, details) VALUES ('2026-01-01 00:00:00', 'x', 'UPDATE', 'danach')");
        c.commit();
    });
    const QString path = dir.file("BAO_Export_2025-01-01_2025-12-31.csv");
    // The second round writes over the files of the first and must still leave an export entry of
    // its own.
    for (int i = 0; i < 2; ++i) {
        Connection c;
        const auto files = export_bao_csv(c, "2025-01-01", "2025-12-31", path, "kassier");
        EXPECT_EQ(files.first, path);
        EXPECT_EQ(files.second, dir.file("BAO_Export_2025-01-01_2025-12-31_auditlog.csv"));
    }
    Connection c;
    // The test commits nothing after the exports, yet a new connection finds both entries, so the
    // export has to store its entry itself.
    EXPECT_EQ(c.scalar("SELECT COUNT(*) FROM audit_log WHERE aktion = 'EXPORT' AND benutzer = 'kassier' "
                       "AND details = ? AND tabelle IS NULL", {"BAO-Export: " + path}).toInt(), 2);

    // an independent reader: Python's csv module
    const char *script = R"PY(
import csv, sys
for name in sys.argv[1:]:
    raw = open(name, 'rb').read()
    assert raw.startswith(b'\xef\xbb\xbf'), 'BOM'
    body = raw[3:]
    # every record ends with CR LF, every field is quoted
    assert body.endswith(b'\r\n')
    rows = list(csv.reader(open(name, encoding='utf-8-sig', newline=''), delimiter=';', quoting=csv.QUOTE_ALL))
    print(len(rows), len(rows[0]))
    for r in rows:
        print('|'.join(r).replace('\n', '\\n'))
)PY";
#ifdef Q_OS_WIN
    GTEST_SKIP() << "unter Windows läuft Python nicht im Test (Linux-Gegenprobe)";
#endif
    QProcess py;
    // The script replaces line breaks inside fields with a visible \n, so each record stays on one
    // line of output and rows[0] and rows[1] can be read by position.
    py.start("/usr/bin/python3", {"-c", script, path, dir.file("BAO_Export_2025-01-01_2025-12-31_auditlog.csv")});
    ASSERT_TRUE(py.waitForFinished(30000));
    const QString out = QString::fromUtf8(py.readAllStandardOutput());
    // A failed assert in the script, for a missing byte order mark or a wrong line end, gives a
    // non-zero exit code and is shown here with its message.
    ASSERT_EQ(py.exitCode(), 0) << py.readAllStandardError().toStdString();
    const QStringList rows = out.split('\n');
    // header + 13 bookings of 2025 (cancelled and transfer included)
    EXPECT_EQ(rows[0], "14 17");
    EXPECT_EQ(rows[1], "BuchungsID|Datum|BelegNr|Buchungstyp|KontoNr|KontoBezeichnung|KontoTyp|GegenkontoNr|"
                       "GegenkontoBezeichnung|Beschreibung|Betrag|Zahlungsart|Storniert|Notiz|Erfasser|ErstelltAm|GeaendertAm");
    // Amounts are written with a decimal point and two places, without grouping or currency sign,
    // unlike the cash book's CSV.
    EXPECT_TRUE(out.contains("|2025-09-09|2025-0010|EA|4100|Spenden|Einnahme|||Spende; \"Zitat\"\\nzweite Zeile|1234.50|Kassa|Nein|Notiz|"
                             "Administrator|2025-09-09 10:00:00|"));
    EXPECT_TRUE(out.contains("|2025-08-01|UM-2025-0001|UM|1000|Kassa|Aktiv|1100|Bank Girokonto|Einzahlung auf Bank|200.00||Nein|"));
    // Cancelled bookings are exported too, with Ja in the column Storniert.
    EXPECT_TRUE(out.contains("|2025-07-01|2025-0008|EA|5000|Miete / Pacht|Ausgabe|||Miete Juli|600.00|Bank|Ja|"));
    EXPECT_TRUE(out.contains("|ERÖFFNUNG-KASSA|EA|1000|Kassa|Aktiv|2000|Vereinsvermögen / Eigenkapital|"));
    EXPECT_FALSE(out.contains("2024-0001"));
    EXPECT_FALSE(out.contains("2026-0001"));
    EXPECT_TRUE(out.contains("|letzte Sekunde"));
    EXPECT_FALSE(out.contains("|danach"));
    EXPECT_EQ(out.count("BAO-Export: "), 0); // made today, outside 2025
}

TEST_F(BerichtTest, BaoExportOfThisYearHoldsEarlierExportsButNotItsOwn) {
    // The range has to contain today, as the export entries carry the current time; a fixed year
    // would leave them out.
    const QString jahr = QString::number(heute().year());
    const QString path = dir.file("heute.csv");
    for (int i = 0; i < 2; ++i) {
        Connection c;
        export_bao_csv(c, jahr + "-01-01", jahr + "-12-31", path);
        QFile f(dir.file("heute_auditlog.csv"));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        // The first file holds no export entry and the second holds one, that of the first run. An
        // export therefore reads the log before its own entry is in it.
        EXPECT_EQ(QString::fromUtf8(f.readAll()).count("\"BAO-Export: "), i);
    }
}

TEST_F(BerichtTest, BaoExportWithAnotherExtensionKeepsTwoFiles) {
    const QString path = dir.file("pruefung.txt");
    Connection c;
    const auto files = export_bao_csv(c, "2025-01-01", "2025-12-31", path);
    // The ending is added to the whole name here. Simply replacing .csv would find nothing to
    // replace and give both files the same name, so the log would overwrite the bookings.
    EXPECT_EQ(files.second, dir.file("pruefung.txt_auditlog.csv"));
    EXPECT_TRUE(QFile::exists(path));
    EXPECT_TRUE(QFile::exists(files.second));
}

TEST_F(BerichtTest, BaoExportIntoAMissingFolderWritesNoExportEntry) {
    Connection c;
    // The export must not leave an entry for files that were never written; the rollback then ends
    // whatever transaction is still open before the count.
    EXPECT_THROW(export_bao_csv(c, "2025-01-01", "2025-12-31", dir.file("fehlt/x.csv")), std::exception);
    c.rollback();
    EXPECT_EQ(c.scalar("SELECT COUNT(*) FROM audit_log WHERE aktion = 'EXPORT'").toInt(), 0);
}

TEST_F(BerichtTest, BaoExportReplacesBothFilesOrNeither) {
    const QString path = dir.file("bao.csv");
    // Gives an empty array when the file cannot be opened, hence the check below that the earlier
    // content is not empty.
    const auto inhalt = [](const QString &p) {
        QFile f(p);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    {
        Connection c;
        export_bao_csv(c, "2025-01-01", "2025-12-31", path);
        // The new booking makes a second export differ from the first. Without it, an overwritten
        // file would look the same as one left alone.
        buchen(c, {"2025-10-10", "2025-0099", "4100", 7.77, "Kassa", "danach"});
        c.commit();
    }
    const QByteArray vorher = inhalt(path);
    ASSERT_FALSE(vorher.isEmpty());
    // the second file cannot be written: a folder has taken its name
    ASSERT_TRUE(QFile::remove(dir.file("bao_auditlog.csv")));
    // A folder cannot be replaced by a file, so the second file fails at a point where the content
    // of the first is already known.
    ASSERT_TRUE(QDir().mkdir(dir.file("bao_auditlog.csv")));
    Connection c;
    EXPECT_THROW(export_bao_csv(c, "2025-01-01", "2025-12-31", path), VereinError);
    EXPECT_EQ(inhalt(path), vorher);
    // Looks for hidden and visible names that begin like the target, so a temporary file left by
    // the failed export would be found.
    EXPECT_EQ(QDir(dir.path()).entryList({"bao.csv*", ".bao.csv*"}, QDir::Files | QDir::Hidden), QStringList{"bao.csv"});
}

TEST_F(BerichtTest, ExportsNeverReplaceTheProgramsOwnFilesAndStayOwnerOnly) {
    for (const QString &d : {paths().backupDir, paths().belegDir, paths().logDir})
        ASSERT_TRUE(QDir().mkpath(d));
    // A link under a harmless name: the check has to follow it to the database and not judge by
    // name or folder.
    ASSERT_TRUE(QFile::link(paths().dbPath, dir.file("verweis.pdf")));
    // a link to a file not there yet would be followed when written
    ASSERT_TRUE(QFile::link(QDir(paths().logDir).filePath("neu.json"), dir.file("ins_leere.json")));
    // Covers the database, its encrypted form and its write-ahead log, files in the backup,
    // receipt and log folders, and the two links. Most of these files do not exist, so the refusal
    // cannot depend on finding one.
    const QStringList eigene{paths().dbPath,
                             paths().dbPath + ".db.enc",
                             paths().dbPath + "-wal",
                             QDir(paths().backupDir).filePath("backup_20251231_120000.db"),
                             QDir(paths().belegDir).filePath("2025-0001_rechnung.pdf"),
                             QDir(paths().logDir).filePath("velmora_2025-12.log"),
                             dir.file("verweis.pdf"),
                             dir.file("ins_leere.json")};
    QFile db(paths().dbPath);
    ASSERT_TRUE(db.open(QIODevice::ReadOnly));
    // Kept to compare after the loop, so that an attempt which was refused but had already touched
    // the database is noticed.
    const QByteArray buecher = db.readAll();
    db.close();
    for (const QString &p : eigene) {
        EXPECT_TRUE(ist_programmdatei(p)) << p.toStdString();
        try {
            exportdatei_schreiben(p, "%PDF-1.4\n");
            // Reached when the write was not refused; it records the failure and lets the loop go
            // on to the remaining paths.
            ADD_FAILURE() << "geschrieben: " << p.toStdString();
        } catch (const VereinError &e) {
            EXPECT_TRUE(e.message().contains("gehört zu den Daten von VelmoraVerein")) << e.message().toStdString();
        }
    }
    ASSERT_TRUE(db.open(QIODevice::ReadOnly));
    EXPECT_EQ(db.readAll(), buecher);
    // A write through the dangling link would have created its target in the log folder.
    EXPECT_FALSE(QFile::exists(QDir(paths().logDir).filePath("neu.json")));

    // an ordinary place is written; a replaced file's permissions are not handed down
    const QString bericht = dir.file("bericht.pdf");
    EXPECT_FALSE(ist_programmdatei(bericht));
    {
        QFile alt(bericht);
        ASSERT_TRUE(alt.open(QIODevice::WriteOnly));
        alt.write("alt");
    }
    // Gives the old file read rights for group and others on purpose, so the check below can tell
    // new permissions from inherited ones.
    ASSERT_TRUE(QFile::setPermissions(bericht, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                                                   QFileDevice::ReadOther));
    exportdatei_schreiben(bericht, "neu");
    const QFileDevice::Permissions andere = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
                                            QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
    // The mask holds the six rights of group and others, and not one of them may be left after the
    // write.
    EXPECT_EQ(QFile::permissions(bericht) & andere, QFileDevice::Permissions());
    QFile neu(bericht);
    ASSERT_TRUE(neu.open(QIODevice::ReadOnly));
    EXPECT_EQ(neu.readAll(), "neu");
}

TEST_F(BerichtTest, SampleDrawingMarkingAndSummary) {
    Connection c;
    EXPECT_EQ(stichprobe_zusammenfassung(c), "Noch keine Stichproben durchgeführt.");
    // With nothing to draw from, the result is empty and no log entry is written.
    EXPECT_TRUE(stichprobe_ziehen(c, "2025-01-01", "2025-12-31", "pruefer").isEmpty());
    EXPECT_EQ(c.scalar("SELECT COUNT(*) FROM audit_log WHERE tabelle = 'stichproben'").toInt(), 0);

    velmora::test::statement_book();
    // eligible in 2025: the EA bookings that are not cancelled – 11 of them
    QSet<QString> seen;
    for (int i = 0; i < 2; ++i) {
        const auto drawn = stichprobe_ziehen(c, "2025-01-01", "2025-12-31", "pruefer");
        // 10 of the 11 eligible bookings are taken, so a single draw leaves exactly one out.
        ASSERT_EQ(drawn.size(), 10);
        QSet<qint64> ids;
        for (const auto &g : drawn) {
            ids.insert(g.buchung_id);
            seen.insert(g.belegnr);
            EXPECT_NE(g.belegnr, "2025-0008");   // cancelled
            EXPECT_NE(g.belegnr, "UM-2025-0001"); // transfer
            EXPECT_NE(g.belegnr, "2026-0001");
        }
        EXPECT_EQ(ids.size(), 10); // no booking twice in one drawing
    }
    // Drawings do not exclude each other: 20 rows from 11 bookings mean that the second draw
    // repeats at least 9 of the first.
    EXPECT_EQ(c.scalar("SELECT COUNT(*) FROM stichproben").toInt(), 20);
    EXPECT_EQ(c.scalar("SELECT COUNT(*) FROM audit_log WHERE aktion = 'INSERT' AND tabelle = 'stichproben' AND "
                       "details = 'Stichprobe: 10 Buchungen gezogen (WJ 2025-01-01 bis 2025-12-31)'").toInt(), 2);

    const qint64 first = c.scalar("SELECT MIN(id) FROM stichproben").toLongLong();
    // An error needs a note. Blanks alone are rejected before anything is stored, so the sample
    // still counts as unchecked.
    EXPECT_THROW(stichprobe_fehler(c, first, "pruefer", "  "), InputError);
    EXPECT_EQ(c.scalar("SELECT geprueft FROM stichproben WHERE id = ?", {first}).toInt(), 0);
    stichprobe_fehler(c, first, "pruefer", "Beleg unleserlich");
    // A later verdict replaces the result and the name of the checker but keeps the earlier note,
    // as the three values read below show.
    stichprobe_ok(c, first, "obmann");
    Query q = c.query("SELECT ergebnis, anmerkung, geprueft_von FROM stichproben WHERE id = ?", {first});
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.text(0), "OK");
    EXPECT_EQ(q.text(1), "Beleg unleserlich");
    EXPECT_EQ(q.text(2), "obmann");
    // The sample after the first, which has not been judged yet; it supplies the one error in the
    // summary.
    stichprobe_fehler(c, first + 1, "pruefer", "fehlt");
    // The first sample was judged twice but counts once, under its last result: 2 checked, of
    // which 1 is OK and 1 an error.
    EXPECT_EQ(stichprobe_zusammenfassung(c), "Gesamt gezogen: 20  |  Geprüft: 2  |  ✓ OK: 1  |  ✗ Fehler: 1");
}

TEST_F(BerichtTest, SampleCardText) {
    GezogeneBuchung g;
    g.datum = "2025-03-05";
    g.belegnr = "2025-0001";
    g.beschreibung = "Beitrag";
    // The amount stays positive throughout; the arrow and the sign on the card follow from
    // kontotyp alone.
    g.betrag = 1234.5;
    g.kontonr = "4000";
    g.kontoname = "Mitgliedsbeiträge";
    g.kontotyp = "Einnahme";
    // No receipts were set, so the card ends with the warning; with belege = 2 below, the clip and
    // the count take its place.
    EXPECT_EQ(g.kartentext(), "⬆  05.03.2025  |  2025-0001  |  4000 Mitgliedsbeiträge  |  Beitrag  |  +1.234,50 € (kein Beleg!)");
    g.kontotyp = "Ausgabe";
    g.belege = 2;
    EXPECT_EQ(g.kartentext(), "⬇  05.03.2025  |  2025-0001  |  4000 Mitgliedsbeiträge  |  Beitrag  |  -1.234,50 € 📎2");
}
