/*
 * Fills a test database with small books, exports them through the PDF writers, reads the text
 * back out of the files and compares it with what the books must show. The usual path is bookings
 * and commit, export, expect_valid, then exact lines through expect_all, wrapped text through
 * expect_in_text, or page-by-page checks on pdf_pages. For the larger books the expected sums are
 * added up separately in whole cents, so they do not depend on the program's own arithmetic.
 * Several tests also look for the export's entry in the log.
 */
#include "bericht_fixture.h"
#include "berichte/kassabuch.h"
#include "berichte/vermoegen.h"
#include "db/connection.h"
#include "db/formats.h"
#include "db/hash_kette.h"
#include "db/migrations.h"
#include "util/decimal.h"
#include "berichte_pdf.h"
#include "pdf_tools.h"
#include "temp_data_dir.h"

#include <QFile>
#include <QDate>
#include <QFileInfo>
#include <QMap>
#include <QSet>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <algorithm>

using namespace velmora;
using velmora::test::pdf_lines;
using velmora::test::pdf_pages;
using velmora::test::pdf_text;
using velmora::test::qpdf_ok;

namespace {

class BerichtPdfTest : public velmora::test::DbTest {
protected:
    // A line has to match as a whole. An amount with extra digits or a column too many therefore
    // fails, and the full text is printed to show what came out instead.
    void expect_all(const QStringList &lines, const QStringList &expected) {
        for (const QString &e : expected)
            EXPECT_TRUE(lines.contains(e)) << e.toStdString() << "\n---\n" << lines.join("\n").toStdString();
    }
    // for texts that wrap inside a paragraph or a table cell
    void expect_in_text(const QStringList &lines, const QStringList &expected) {
        // A line break on the page becomes one blank here, so a sentence matches however it wraps
        // between words; a word split across two lines does not match.
        const QString all = lines.join(" ");
        for (const QString &e : expected)
            EXPECT_TRUE(all.contains(e)) << e.toStdString() << "\n---\n" << lines.join("\n").toStdString();
    }
    void expect_valid(const QString &path) {
        // VELMORA_PDF_OUT=dir keeps a copy for looking at the pages
        const QString keep = qEnvironmentVariable("VELMORA_PDF_OUT");
        if (!keep.isEmpty()) {
            // QFile::copy refuses to overwrite, so the copy of an earlier run has to go first.
            // Files are kept under their bare names, so tests that share a name, such as leer.pdf,
            // replace each other's copy.
            QFile::remove(keep + "/" + QFileInfo(path).fileName());
            QFile::copy(path, keep + "/" + QFileInfo(path).fileName());
        }
        QString msg;
        EXPECT_TRUE(qpdf_ok(path, &msg)) << msg.toStdString();
    }
};

} // namespace

TEST_F(BerichtPdfTest, StatementPdfCarriesTheFiguresAndTheFooter) {
    velmora::test::statement_book();
    const QString path = dir.file("EA_Rechnung_2025-01-01_2025-12-31.pdf");
    export_ea_rechnung_pdf(path, "Mein Verein", "2025", "2025-01-01", "2025-12-31");
    expect_valid(path);
    const QStringList l = pdf_lines(path);
    // The figures check each other: 1.524,50 + 80,00 + 300,00 + 15,00 gives 1.919,50 of income,
    // less 57,90 of expenses leaves 1.861,60, and 659,10 in cash with 3.722,50 at the bank makes
    // 4.381,60. Account 4990 has no category, so its line has one column less.
    expect_all(l, {"Mein Verein", "Einnahmen-Ausgaben-Rechnung", "Wirtschaftsjahr: 2025", "EINNAHMEN",
                   "Konto-Nr. Bezeichnung Kategorie Betrag", "4990 Diverses 15,00 €",
                   "4000 Mitgliedsbeiträge Ideeller Bereich 1.274,50 €", "4100 Spenden Ideeller Bereich 250,00 €",
                   "Summe Ideeller Bereich 1.524,50 €", "Summe Veranstaltungen 80,00 €",
                   "4710 Mieteinnahmen Vermögensverwaltung 300,00 €", "SUMME EINNAHMEN 1.919,50 €", "5170 Bankspesen / Kontoführung Verwaltungskosten 12,00 €",
                   "SUMME AUSGABEN 57,90 €", "ÜBERSCHUSS: 1.861,60 €", "Kassenstand per 31.12.2025: 659,10 €",
                   "Bankstand per 31.12.2025: 3.722,50 €", "Gesamtvermögen (Geld): 4.381,60 €",
                   "⚓ Erstellt mit VelmoraVerein v6.1.0 | https://www.velmora.example | Seite 1"});
    // no subtotal for the account without category
    EXPECT_FALSE(l.contains("Summe  15,00 €") || l.contains("Summe 15,00 €"));
    // The time of the export is not known beforehand, so its format is matched and not its value.
    EXPECT_TRUE(l.filter(QRegularExpression("^Erstellt am: \\d\\d\\.\\d\\d\\.\\d{4} \\d\\d:\\d\\d$")).size() == 1);
    EXPECT_TRUE(dir.logText().contains("E/A-Rechnung PDF exportiert: " + path));
}

TEST_F(BerichtPdfTest, DeficitAndEmptyYear) {
    db_connection([](Connection &c) {
        // An expense with no income in the year turns the result negative, which has to change the
        // label to FEHLBETRAG and keep the minus sign.
        velmora::test::buchen(c, {"2025-05-05", "2025-0001", "5100", 1234.5, "Kassa", "Papier"});
        c.commit();
    });
    const QString path = dir.file("defizit.pdf");
    export_ea_rechnung_pdf(path, "V", "2025", "2025-01-01", "2025-12-31");
    expect_all(pdf_lines(path), {"FEHLBETRAG: -1.234,50 €", "SUMME EINNAHMEN 0,00 €"});
    const QString leer = dir.file("leer.pdf");
    // The booking above lies in 2025, so 2030 is empty. A result of exactly zero counts as a
    // surplus, and both tables still print their header row.
    export_ea_rechnung_pdf(leer, "V", "2030", "2030-01-01", "2030-12-31");
    const QStringList l = pdf_lines(leer);
    expect_all(l, {"ÜBERSCHUSS: 0,00 €", "SUMME AUSGABEN 0,00 €"});
    EXPECT_EQ(l.filter("Konto-Nr. Bezeichnung Kategorie Betrag").size(), 2);
}

TEST_F(BerichtPdfTest, LongStatementRunsOverPagesWithoutRepeatedHeaderAndNumbersEveryPage) {
    db_connection([](Connection &c) {
        for (int i = 0; i < 120; ++i) {
            // Padding to three digits keeps the numbers equally long, E000 to E119, so a search
            // for one cannot hit another. Integer division by 10 puts ten accounts in each group:
            // E037 lands in Gruppe 3, and there are 12 groups in all.
            const QString nr = QStringLiteral("E%1").arg(i, 3, 10, QLatin1Char('0'));
            c.exec("INSERT INTO konten (kontonr, bezeichnung, typ, kategorie) VALUES (?, ?, 'Einnahme', ?)",
                   {nr, "Einnahmenkonto " + nr, QStringLiteral("Gruppe %1").arg(i / 10)});
            velmora::test::buchen(c, {"2025-03-01", "2025-" + nr, nr, 10.0 + i, "Bank", "x"});
        }
        c.commit();
    });
    const QString path = dir.file("lang.pdf");
    export_ea_rechnung_pdf(path, "V", "2025", "2025-01-01", "2025-12-31");
    expect_valid(path);
    const QStringList pages = pdf_pages(path);
    ASSERT_GE(pages.size(), 3);
    // The footer has to be the last text of the page; simplified() evens out blanks and line
    // breaks first. Page numbers start at 1 while the list starts at 0.
    for (int p = 0; p < pages.size(); ++p)
        EXPECT_TRUE(pages[p].simplified().endsWith(QStringLiteral("| Seite %1").arg(p + 1))) << p;
    const QStringList l = pdf_lines(path);
    // one header per section table, none repeated on the continuation pages
    EXPECT_EQ(l.filter("Konto-Nr. Bezeichnung Kategorie Betrag").size(), 2);
    // Exactly one hit per account shows that a page break neither drops nor repeats a row.
    for (int i = 0; i < 120; ++i)
        EXPECT_EQ(l.filter(QStringLiteral("E%1 Einnahmenkonto").arg(i, 3, 10, QLatin1Char('0'))).size(), 1) << i;
    EXPECT_EQ(l.filter(QRegularExpression("^Summe Gruppe \\d+ ")).size(), 12);
}

TEST_F(BerichtPdfTest, AuditReportPdfOnTheGapsFixture) {
    velmora::test::audit_book();
    const QString path = dir.file("Pruefbericht_2025-01-01_2025-12-31.pdf");
    export_pruefbericht_pdf(path, "Prüfverein", "2025", "2025-01-01", "2025-12-31");
    expect_valid(path);
    const QStringList l = pdf_lines(path);
    // The numbers hang together: 4 bookings and 1 transfer make 5, 600,00 less 120,00 leaves
    // 480,00, and the 4 samples split into 2 in order, 1 with remarks and 1 outstanding. The gap
    // list further down names ten numbers, 2025-0002 to 2025-0011, and folds the rest into a
    // count; 2025-0013 exists, so 2025-0012 is the one left over.
    expect_all(l, {"Prüfverein", "Bericht für die Rechnungsprüfer", "1. Eckdaten", "Buchungen gesamt 5",
                   "davon E/A-Buchungen 4", "davon Umbuchungen 1", "Stornierte Buchungen 2", "Angehängte Belege 3",
                   "Einnahmen 600,00 €", "Ausgaben 120,00 €", "Saldo 480,00 €",
                   "⚠ DOPPELTE BELEGNUMMERN: ERÖFFNUNG-KASSA", "Änderungen/Stornierungen im Zeitraum: 2",
                   "Zeitpunkt Benutzer Aktion Details", "2025-12-31 23:59 kassier STORNO Buchung storniert",
                   "2025-06-01 10:00 kassier UPDATE beschreibung: Buehne → Bühne",
                   "4. Stichprobenprüfung der Belege",
                   "Beleg-Nr. Datum Beschreibung Betrag Konto Belege Ergebnis",
                   "2025-0013 01.03.2025 Papier -20,00 € 5100 Büromaterial FEHLT ausstehend",
                   "Ergebnis: 4 Buchungen stichprobenartig geprüft – 2 in Ordnung, 1 mit Anmerkungen, 1 ausstehend",
                   "Anmerkungen:", "• 2025-0014 (01.04.2025): Beleg fehlt im Ordner", "Unterschrift Rechnungsprüfer 1",
                   "Unterschrift Rechnungsprüfer 2", "⚠ Hash-Kette noch nicht angelegt",
                   "Kein Fingerabdruck zum 31.12.2025: keine Einträge mit Kettenwert"});
    // wrapped paragraph and cells (the table order is newest drawing first)
    expect_in_text(l, {"⚠ LÜCKEN ERKANNT: 2025-0002, 2025-0003, 2025-0004, 2025-0005, 2025-0006, 2025-0007, "
                       "2025-0008, 2025-0009, 2025-0010, 2025-0011 (+1 weitere)",
                       "2025-0015 01.06.2025 Bühne -120,00 € 5300 Veranstaltungskosten FEHLT i.o. 2025-0013",
                       "2025-0014 01.04.2025 Sommerfest Eintritt +500,00 € 4300 Veranstaltungseinnah 1 Stk. FEHLER "
                       "2025-0001 01.02.2025 Beitrag Huber +100,00 € 4000 Mitgliedsbeiträge 2 Stk. OK"});
    // With samples recorded by hand, the random choice must not appear. In the rows above, the
    // account cell stops after 25 characters: "4300 Veranstaltungseinnah" is shortened, while
    // "5300 Veranstaltungskosten" just fits.
    EXPECT_FALSE(l.join("\n").contains("Zufallsauswahl"));
    EXPECT_FALSE(l.join("\n").contains("zu spät"));
    EXPECT_TRUE(dir.logText().contains("Prüfbericht PDF exportiert: " + path));
}

// With the chain laid, the report prints the check and the fingerprint of
// the period's last entry, for the auditors' signatures.
TEST_F(BerichtPdfTest, AuditReportPrintsTheChainFingerprint) {
    // The key stays set from the migrations through the export to the fingerprint read below, so
    // all three work with the same one.
    velmora::set_chain_key_from_database_key("Schlüssel des Prüfberichts");
    velmora::db_connection([](velmora::Connection &c) { velmora::run_migrations(c); });
    const QString path = dir.file("Pruefbericht_kette.pdf");
    export_pruefbericht_pdf(path, "V", "2026", "2026-01-01", "2026-12-31");
    QString fp;
    velmora::db_connection([&](velmora::Connection &c) {
        // The expected value is read from the same database up to the last day of the period, the
        // date the report prints beside it.
        fp = velmora::chain_fingerprint(velmora::chain_value_until(c, "2026-12-31"));
    });
    // The key is state shared by the whole process. It is reset before the first ASSERT, which
    // could leave the test early and pass the key on to later tests.
    velmora::set_chain_key({});
    // An empty fingerprint would make the expected line below meaningless, so its length is
    // settled first.
    ASSERT_EQ(fp.size(), 19);
    const QStringList l = pdf_lines(path);
    expect_all(l, {"Hash-Kette (Unveränderbarkeit der Bücher)", "Fingerabdruck zum 31.12.2026: " + fp});
    expect_in_text(l, {"Nach dem 31.12.2026 wurde keine Buchung dieses Zeitraums erfasst, storniert oder geändert."});
    // The number of entries is left open; the number of bookings is fixed at 0, as this test
    // enters none.
    EXPECT_EQ(l.filter(QRegularExpression("^✓ Hash-Kette intakt: \\d+ Einträge und 0 Buchungen geprüft$")).size(), 1)
        << l.join("\n").toStdString();
    // where the chain was laid over entries nobody could check, on a line of its own
    EXPECT_EQ(l.filter(QRegularExpression("^Hash-Kette angelegt am 15\\.06\\.2026 über \\d+ zuvor ungeschützte Einträge$")).size(), 1)
        << l.join("\n").toStdString();
}

TEST_F(BerichtPdfTest, AuditReportWithoutSamplesListsAFreshRandomChoice) {
    velmora::test::statement_book();
    // Each call exports the same book anew and returns the rows of the sample table, picked by how
    // their receipt numbers begin: with 20, ER or UM.
    auto auswahl = [&](const QString &name) {
        const QString path = dir.file(name);
        export_pruefbericht_pdf(path, "V", "2025", "2025-01-01", "2025-12-31");
        expect_valid(path);
        const QStringList l = pdf_lines(path);
        expect_in_text(l, {"Beleg-Nr. Datum Beschreibung Betrag Konto Beleg vorh.",
                           "Es wurden keine manuellen Stichproben im System erfasst. Nachfolgend eine automatische "
                           "Zufallsauswahl von Buchungen zur Prüfung:"});
        EXPECT_TRUE(l.contains("⚠ 10 von 10 Stichproben-Buchungen haben keinen angehängten Beleg."));
        return l.filter(QRegularExpression("^(20|ER|UM)"));
    };
    const QStringList a = auswahl("a.pdf"), b = auswahl("b.pdf");
    EXPECT_EQ(a.size(), 10);
    // Two exports of an unchanged book must differ in choice or order; a choice that came out the
    // same on each call would fail here.
    EXPECT_NE(a, b);
    Connection c;
    // The choice is printed and not stored. If the first export saved it, the second could find
    // recorded samples and drop the random list.
    EXPECT_EQ(c.scalar("SELECT COUNT(*) FROM stichproben").toInt(), 0);

    const QString leer = dir.file("leer.pdf");
    // A period without bookings has nothing to draw from and gets a sentence saying so.
    export_pruefbericht_pdf(leer, "V", "2031", "2031-01-01", "2031-12-31");
    EXPECT_TRUE(pdf_lines(leer).contains("Keine Buchungen im Zeitraum vorhanden."));
}

TEST_F(BerichtPdfTest, StatementBookAsCashBookAndAssetOverview) {
    velmora::test::statement_book();
    // The expected rows are built from the same structure that is written, so this part checks
    // that the PDF loses or alters nothing, not whether the sums are right.
    const Vermoegen v = db_connection([](Connection &c) { return vermoegen(c, "2025-12-31"); });
    const QString vpath = dir.file("Vermoegen_2025-12-31.pdf");
    EXPECT_EQ(write_vermoegen_pdf(vpath, v, "Mein Verein"), vpath);
    expect_valid(vpath);
    QStringList erwartet{"Mein Verein", "Vermögensübersicht per 31.12.2025",
                         "SUMME AKTIVA " + format_eur(v.summe_aktiva), "SUMME PASSIVA " + format_eur(v.summe_passiva)};
    // An empty category would leave two blanks in a row and the line would not match, so the blank
    // is added together with the category.
    for (const VermoegenZeile &z : v.aktiva + v.geldzeilen + v.passiva)
        erwartet << (z.kontonr + " " + z.bezeichnung + " " + (z.kategorie.isEmpty() ? "" : z.kategorie + " ") +
                     format_eur(z.saldo));
    expect_all(pdf_lines(vpath), erwartet);

    const Buch buch = db_connection([](Connection &c) { return kassabuch(c, "Kassa", "2025-01-01", "2025-12-31"); });
    const QString kpath = dir.file("Kassabuch_2025-01-01_2025-12-31.pdf");
    EXPECT_EQ(export_buch_pdf(kpath, "Mein Verein", buch), kpath);
    expect_valid(kpath);
    const QStringList l = pdf_lines(kpath);
    // The row shows an expense of 45,90 after a balance of 865,00, leaving 819,10. Its empty
    // Einnahme cell leaves no trace in the text, so the two amounts are Ausgabe and Saldo.
    expect_all(l, {"Mein Verein", "Kassabuch", "Zeitraum: 01.01.2025 bis 31.12.2025", "Vortrag 20,00 €",
                   "05.05.2025 2025-0006 5100 Büromaterial Druckerpapier; Toner 45,90 € 819,10 €",
                   buch.saldozeile()});
    EXPECT_EQ(l.filter("Datum Beleg-Nr. Konto Beschreibung Einnahme Ausgabe Saldo").size(), 1);
    // the opening balance's receipt number breaks after its hyphen
    expect_in_text(l, {"ERÖFFNUNG-", "KASSA"});
}

namespace {

// The last words of the two long names, Ermäßigungsstufe and Kulturstadl, are counted in the book
// test to show that no name is cut off. Changing them here means changing them there.
const QString kLangesEinnahmenkonto =
    "Mitgliedsbeiträge ordentlicher Mitglieder der Sektion Oberes Mühlviertel samt Ermäßigungsstufe";
const QString kLangesAusgabenkonto = "Reparatur und Wartung der vereinseigenen Bühnentechnik im Kulturstadl";

// What one book has to show, added up in whole cents so that no rounding creeps in. ende is the
// opening balance plus ein minus aus.
struct BuchErwartung {
    QStringList belege;  // receipt numbers in the book
    qint64 ein = 0, aus = 0, ende = 0; // cents
    int langeKonten = 0; // rows on the long income account
};

// Cash and bank bookings over 2025 with long account names and long texts,
// and one of 2024 carried forward in each book. Returns what each book
// must show, counted in cents.
QMap<QString, BuchErwartung> lange_buecher() {
    QMap<QString, BuchErwartung> e;
    db_connection([&](Connection &c) {
        c.exec("INSERT INTO konten (kontonr, bezeichnung, typ, kategorie) VALUES ('4011', ?, 'Einnahme', "
               "'Ideeller Bereich'), ('5111', ?, 'Ausgabe', 'Verwaltungskosten')",
               {kLangesEinnahmenkonto, kLangesAusgabenkonto});
        velmora::test::buchen(c, {"2024-06-01", "2024-0001", "4011", 100.10, "Kassa", "Vorjahr"});
        velmora::test::buchen(c, {"2024-06-02", "2024-0002", "4011", 200.20, "Bank", "Vorjahr"});
        // The 2024 bookings enter ende but not ein or belege: in the 2025 book they appear as the
        // amount carried forward, not as rows.
        e["Kassa"].ende = 10010;
        e["Bank"].ende = 20020;
        const QDate start(2025, 1, 1);
        // 90 bookings, four days apart, run from 1 January to 23 December 2025. Even i go to cash
        // and odd i to the bank, 45 each; with every third one an expense, each book gets 30
        // incomes and 15 expenses.
        for (int i = 0; i < 90; ++i) {
            const QString art = i % 2 == 0 ? "Kassa" : "Bank";
            const bool ausgabe = i % 3 == 2;
            // The amounts grow with i, so a lost row shows in the sums. Examples: i = 2 is an
            // expense of 3,37, i = 3 an income of 13,15.
            const qint64 cents = ausgabe ? 335 + i : 1015 + 100 * i;
            const QString nr = QStringLiteral("2025-%1").arg(i + 1, 4, 10, QLatin1Char('0'));
            // The long text goes to two of every four bookings, i = 0, 1, 4, 5 and so on, which
            // makes 23 of the 45 in each book.
            const QString text = i % 4 <= 1 ? QStringLiteral("Zahlung %1 laut Vereinbarung vom Frühjahr, Rate mit "
                                                             "Zuschlag für die Saalmiete")
                                                  .arg(i)
                                            : QStringLiteral("Zahlung %1").arg(i);
            velmora::test::buchen(c, {start.addDays(i * 4).toString(Qt::ISODate), nr, ausgabe ? "5111" : "4011",
                                      cents / 100.0, art, text});
            BuchErwartung &b = e[art];
            b.belege << nr;
            (ausgabe ? b.aus : b.ein) += cents;
            b.ende += ausgabe ? -cents : cents;
            b.langeKonten += ausgabe ? 0 : 1;
        }
        c.commit();
    });
    return e;
}

// Shares the program's number format with the PDF but not its sums; eur(166775) gives 1.667,75 €.
QString eur(qint64 cents) { return format_eur(Decimal::from_cents(cents)); }

// The position after the last character of each table line that ends in
// an amount (paragraphs like "Aktueller Kassastand: …" left out).
QSet<int> betrag_enden(const QString &page) {
    QSet<int> ends;
    for (const QString &l : page.split(u'\n')) {
        QString r = l;
        while (r.endsWith(u' '))
            r.chop(1);
        // The trimmed length is the column where the amount ends: "1.234,50 €" and "12,00 €"
        // behind three blanks both end at 10, as right alignment demands. Equal ends collapse in
        // the set, so an aligned page yields hardly more than one value.
        if (!r.contains(u':') && r.contains(QRegularExpression("\\d,\\d\\d €$")))
            ends.insert(static_cast<int>(r.size()));
    }
    return ends;
}

} // namespace

TEST_F(BerichtPdfTest, CashAndBankBookAsTablesOverSeveralPages) {
    const QMap<QString, BuchErwartung> erwartet = lange_buecher();
    for (const QString art : {"Kassa", "Bank"}) {
        SCOPED_TRACE(art.toStdString());
        const BuchErwartung &e = erwartet[art];
        const Buch buch = db_connection([&](Connection &c) { return kassabuch(c, art, "2025-01-01", "2025-12-31"); });
        const QString path = dir.file(art + "buch_2025-01-01_2025-12-31.pdf");
        EXPECT_EQ(export_buch_pdf(path, "Musikverein Hinterstoder", buch), path);
        expect_valid(path);
        const QStringList pages = pdf_pages(path);
        ASSERT_GE(pages.size(), 2);
        const QString all = pages.join("\n");

        // the header row on every page, the footer under it
        const QRegularExpression kopf("Datum\\s+Beleg-Nr\\.\\s+Konto\\s+Beschreibung\\s+Einnahme\\s+Ausgabe\\s+Saldo");
        // Unlike the income statement, the book repeats its header on each page. The \s+ in the
        // pattern lets the gaps between the columns be of any width.
        for (int p = 0; p < pages.size(); ++p) {
            EXPECT_EQ(pages[p].count(kopf), 1) << "Seite " << p + 1;
            EXPECT_TRUE(pages[p].simplified().endsWith(QStringLiteral("| Seite %1").arg(p + 1)));
        }
        EXPECT_TRUE(all.contains("Musikverein Hinterstoder"));
        EXPECT_TRUE(all.contains(art + "buch"));
        EXPECT_TRUE(all.contains("Zeitraum: 01.01.2025 bis 31.12.2025"));

        // every row once, the long names whole in every row they stand in
        for (const QString &nr : e.belege)
            EXPECT_EQ(all.count(QRegularExpression("\\b" + nr + "\\b")), 1) << nr.toStdString();
        // Receipt 2025-0001 belongs to cash (i = 0) and 2025-0002 to the bank (i = 1), so neither
        // may turn up in the other book.
        const QString anderes = art == "Kassa" ? "2025-0002" : "2025-0001";
        EXPECT_FALSE(all.contains(anderes));
        // One closing word per row proves that the long name was printed whole: 30 times for the
        // income account, 45 - 30 = 15 for the expense account, and (45 + 1) / 2 = 23 for the long
        // text.
        EXPECT_EQ(all.count("Ermäßigungsstufe"), e.langeKonten);
        EXPECT_EQ(all.count("Kulturstadl"), e.belege.size() - e.langeKonten);
        EXPECT_EQ(all.count("Saalmiete"), (e.belege.size() + 1) / 2);
        const QStringList lines = pdf_lines(path);
        // For cash this is 100,10 carried forward, 1.624,50 in and 56,85 out, which leaves
        // 1.667,75.
        expect_all(lines, {"Vortrag " + eur(art == "Kassa" ? 10010 : 20020),
                           "Summe / Endsaldo " + eur(e.ein) + " " + eur(e.aus) + " " + eur(e.ende),
                           "Aktueller " + art + "stand: " + eur(e.ende)});

        // amounts are right-aligned: every line ending in an amount ends in
        // the Saldo column
        for (int p = 0; p < pages.size(); ++p) {
            const QSet<int> ends = betrag_enden(pages[p]);
            // On an empty set max_element would return end(), which must not be dereferenced, so
            // the test stops here in that case.
            ASSERT_FALSE(ends.isEmpty());
            // The extracted text knows whole character columns, while the page places its text
            // freely, so a difference of one still counts as aligned.
            EXPECT_LE(*std::max_element(ends.begin(), ends.end()) - *std::min_element(ends.begin(), ends.end()), 1)
                << "Seite " << p + 1 << "\n" << pages[p].toStdString();
        }
        EXPECT_TRUE(dir.logText().contains(art + "buch PDF exportiert: " + path));
    }
}

TEST_F(BerichtPdfTest, EmptyBookIsAHeaderAndAZeroTotal) {
    const Buch buch = db_connection([](Connection &c) { return kassabuch(c, "Bank", "2030-01-01", "2030-12-31"); });
    const QString path = dir.file("leer.pdf");
    export_buch_pdf(path, "V", buch);
    expect_valid(path);
    expect_all(pdf_lines(path), {"Datum Beleg-Nr. Konto Beschreibung Einnahme Ausgabe Saldo",
                                 "Summe / Endsaldo 0,00 € 0,00 € 0,00 €", "Aktueller Bankstand: 0,00 €"});
    // The row for the amount carried forward is left out when there is nothing to carry.
    EXPECT_FALSE(pdf_text(path).contains("Vortrag"));
}

TEST_F(BerichtPdfTest, AssetOverviewAsTablesWithSignatureLines) {
    // many asset accounts with long names, liabilities, and cash income
    qint64 aktiva = 0, passiva = 0;
    db_connection([&](Connection &c) {
        for (int i = 0; i < 55; ++i) {
            const QString nr = QStringLiteral("A0%1").arg(i, 2, 10, QLatin1Char('0'));
            c.exec("INSERT INTO konten (kontonr, bezeichnung, typ, kategorie) VALUES (?, ?, 'Aktiv', "
                   "'Anlagevermögen')",
                   {nr, QStringLiteral("Sachanlage %1 – Einrichtung der Kantine im Obergeschoß samt Kühlzelle").arg(i)});
            // The amounts differ by account: 12.345,67 for i = 0 and 10,01 more for each further
            // one. The 55 sum to 693.876,70, and the cash income below lifts the assets to
            // 694.595,78.
            const qint64 cents = 1234567 + 1001 * i;
            velmora::test::buchen(c, {"2025-03-01", "AN-" + nr, nr, cents / 100.0, "", "Zugang"});
            aktiva += cents;
        }
        for (int i = 0; i < 3; ++i) {
            const QString nr = QStringLiteral("P0%1").arg(i, 2, 10, QLatin1Char('0'));
            c.exec("INSERT INTO konten (kontonr, bezeichnung, typ, kategorie) VALUES (?, ?, 'Passiv', "
                   "'Verbindlichkeiten')",
                   {nr, QStringLiteral("Darlehen %1 der Raiffeisenbank Region Pyhrn-Priel für den Zubau").arg(i)});
            velmora::test::buchen(c, {"2025-03-02", "DL-" + nr, nr, 5000.5, "", "Darlehen"});
            // 5.000,50 three times, 15.001,50 in all.
            passiva += 500050;
        }
        velmora::test::buchen(c, {"2025-04-01", "2025-0001", "4000", 719.08, "Kassa", "Beiträge"});
        aktiva += 71908;
        c.commit();
    });
    const QString path = dir.file("Vermoegen_2025-12-31.pdf");
    EXPECT_EQ(export_vermoegen_pdf(path, "Musikverein Hinterstoder", "2025-12-31"), path);
    expect_valid(path);
    const QStringList pages = pdf_pages(path);
    ASSERT_GE(pages.size(), 2);
    const QString all = pages.join("\n");
    const QRegularExpression kopf("Konto-Nr\\.\\s+Bezeichnung\\s+Kategorie\\s+Betrag");
    EXPECT_EQ(pages[0].count(kopf), 1);
    EXPECT_GE(pages[1].count(kopf), 1);
    // One header opens the assets, at least one more is repeated on the second page, and the
    // liabilities table brings its own.
    EXPECT_GE(all.count(kopf), 3);
    for (int i = 0; i < 55; ++i)
        EXPECT_EQ(all.count(QRegularExpression(QStringLiteral("\\bA0%1\\b").arg(i, 2, 10, QLatin1Char('0')))), 1) << i;
    EXPECT_EQ(all.count("Kühlzelle"), 55);
    EXPECT_EQ(all.count("Zubau"), 3);
    const QStringList lines = pdf_lines(path);
    // Vereinsvermögen is the balancing figure: 694.595,78 less the loans of 15.001,50 gives
    // 679.594,28. Listed with the liabilities, it brings their sum up to that of the assets, which
    // is why both totals are expected to be equal.
    expect_all(lines, {"Musikverein Hinterstoder", "Vermögensübersicht per 31.12.2025", "gemäß §21 Vereinsgesetz 2002",
                       "AKTIVA (Vermögen)", "PASSIVA (Schulden & Eigenkapital)",
                       "1000 Kassastand " + eur(71908), "SUMME AKTIVA " + eur(aktiva),
                       "2000 Vereinsvermögen (rechnerisch) " + eur(aktiva - passiva),
                       "SUMME PASSIVA " + eur(aktiva), "Unterschrift Obmann/Obfrau", "Unterschrift Kassier/in",
                       "Datum: " + QString(25, u'_')});
    // the program's money format, right-aligned in the amount column
    EXPECT_FALSE(all.contains(QRegularExpression("\\d,\\d{3}\\.\\d\\d")));
    // The last page is included, so the signature block may not stand there alone: a page without
    // a line ending in an amount fails the ASSERT.
    for (int p = 0; p < pages.size(); ++p) {
        const QSet<int> ends = betrag_enden(pages[p]);
        ASSERT_FALSE(ends.isEmpty());
        EXPECT_LE(*std::max_element(ends.begin(), ends.end()) - *std::min_element(ends.begin(), ends.end()), 1)
            << "Seite " << p + 1 << "\n" << pages[p].toStdString();
    }
    // the signature block stands together on the last page
    EXPECT_TRUE(pages.last().contains("Unterschrift Obmann/Obfrau") && pages.last().contains("Datum: "));
    EXPECT_TRUE(dir.logText().contains("Vermögensübersicht PDF exportiert: " + path));
}

TEST_F(BerichtPdfTest, BookAmountsOfTenDigitsStayOnOneLine) {
    // the largest amounts a booking can hold, and a balance below zero
    Buch buch;
    // Filled by hand and not read from the database, so the balances can be chosen freely;
    // endsaldo has to be set as well, because nothing here computes it.
    buch.zahlungsart = "Kassa";
    buch.von = "2025-01-01";
    buch.bis = "2025-12-31";
    auto zeile = [&](qint64 id, const QString &nr, double betrag, bool zufluss, double saldo) {
        BuchZeile z;
        z.buchung_id = id;
        z.datum = "2025-02-01";
        z.belegnr = nr;
        z.konto = "4000 Mitgliedsbeiträge";
        z.beschreibung = "Großspende";
        // zufluss decides which of the two amount fields is filled below; the other keeps its
        // default.
        z.zufluss = zufluss;
        (zufluss ? z.einnahme : z.ausgabe) = betrag;
        z.saldo = saldo;
        buch.zeilen.append(z);
    };
    zeile(1, "ERÖFFNUNG-KASSA", 999999999.99, true, 999999999.99);
    zeile(2, "2025-0001", 999999999.99, false, 0);
    zeile(3, "2025-0002", 999999999.99, false, -999999999.99);
    buch.endsaldo = -999999999.99;
    const QString path = dir.file("gross.pdf");
    export_buch_pdf(path, "V", buch);
    expect_valid(path);
    const QString text = pdf_text(path);
    EXPECT_TRUE(text.contains(QRegularExpression("Summe / Endsaldo\\s+999\\.999\\.999,99 €\\s+1\\.999\\.999\\.999,98 €\\s+"
                                                 "-999\\.999\\.999,99 €\\n")))
        << text.toStdString();
    EXPECT_TRUE(text.contains("Aktueller Kassastand: -999.999.999,99 €"));
    EXPECT_EQ(text.count("999.999.999,99 €"), 8);
}

TEST_F(BerichtPdfTest, CancellingCentsGiveASurplusOfZeroInThePdfs) {
    db_connection([](Connection &c) {
        // As doubles, 0.30 - 0.10 - 0.20 comes out slightly below zero, about -2.8e-17, and could
        // print as -0,00. The sums have to cancel to a true zero in each of the four documents
        // below.
        for (const velmora::test::Buchung &b : {velmora::test::Buchung{"2025-02-01", "2025-0001", "4000", 0.30, "Bank"},
                                                 velmora::test::Buchung{"2025-02-02", "2025-0002", "5100", 0.10, "Bank"},
                                                 velmora::test::Buchung{"2025-02-03", "2025-0003", "5170", 0.20, "Bank"}})
            velmora::test::buchen(c, b);
        c.commit();
    });
    const QString ea = dir.file("null.pdf");
    export_ea_rechnung_pdf(ea, "V", "2025", "2025-01-01", "2025-12-31");
    const QStringList l = pdf_lines(ea);
    expect_all(l, {"ÜBERSCHUSS: 0,00 €", "Bankstand per 31.12.2025: 0,00 €", "Gesamtvermögen (Geld): 0,00 €"});
    EXPECT_FALSE(l.join("\n").contains("-0,00"));

    const QString pb = dir.file("pruef.pdf");
    export_pruefbericht_pdf(pb, "V", "2025", "2025-01-01", "2025-12-31");
    EXPECT_TRUE(pdf_lines(pb).contains("Saldo 0,00 €")) << pdf_lines(pb).join("\n").toStdString();

    const QString vm = dir.file("vermoegen.pdf");
    export_vermoegen_pdf(vm, "V", "2025-12-31");
    const QString vt = pdf_lines(vm).join("\n");
    // A bank balance of zero gets no line in the asset overview.
    EXPECT_FALSE(vt.contains("Bankstand"));
    EXPECT_FALSE(vt.contains("-0,00"));

    const QString kb = dir.file("bank.pdf");
    // The book of 2026 starts after the three bookings. They cancel out, so nothing is carried
    // forward and no Vortrag row may appear; a tiny leftover could bring one.
    export_buch_pdf(kb, "V", db_connection([](Connection &c) { return kassabuch(c, "Bank", "2026-01-01", "2026-12-31"); }));
    const QStringList kl = pdf_lines(kb);
    EXPECT_TRUE(kl.contains("Aktueller Bankstand: 0,00 €"));
    EXPECT_FALSE(kl.join("\n").contains("Vortrag"));
}
