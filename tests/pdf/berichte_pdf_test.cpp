#include "bericht_fixture.h"
#include "berichte/kassabuch.h"
#include "berichte_pdf.h"
#include "pdf_tools.h"
#include "temp_data_dir.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace velmora;
using velmora::test::pdf_lines;
using velmora::test::pdf_pages;
using velmora::test::qpdf_ok;

namespace {

class BerichtPdfTest : public velmora::test::DbTest {
protected:
    void expect_all(const QStringList &lines, const QStringList &expected) {
        for (const QString &e : expected)
            EXPECT_TRUE(lines.contains(e)) << e.toStdString() << "\n---\n" << lines.join("\n").toStdString();
    }
    // for texts that wrap inside a paragraph or a table cell
    void expect_in_text(const QStringList &lines, const QStringList &expected) {
        const QString all = lines.join(" ");
        for (const QString &e : expected)
            EXPECT_TRUE(all.contains(e)) << e.toStdString() << "\n---\n" << lines.join("\n").toStdString();
    }
    void expect_valid(const QString &path) {
        // VELMORA_PDF_OUT=dir keeps a copy for looking at the pages
        const QString keep = qEnvironmentVariable("VELMORA_PDF_OUT");
        if (!keep.isEmpty()) {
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
    expect_all(l, {"Mein Verein", "Einnahmen-Ausgaben-Rechnung", "Wirtschaftsjahr: 2025", "EINNAHMEN",
                   "Konto-Nr. Bezeichnung Kategorie Betrag", "4990 Diverses 15,00 €",
                   "4000 Mitgliedsbeiträge Ideeller Bereich 1.274,50 €", "4100 Spenden Ideeller Bereich 250,00 €",
                   "Summe Ideeller Bereich 1.524,50 €", "Summe Veranstaltungen 80,00 €",
                   "SUMME EINNAHMEN 1.619,50 €", "5170 Bankspesen / Kontoführung Verwaltungskosten 12,00 €",
                   "SUMME AUSGABEN 57,90 €", "ÜBERSCHUSS: 1.561,60 €", "Kassenstand per 31.12.2025: 659,10 €",
                   "Bankstand per 31.12.2025: 3.722,50 €", "Gesamtvermögen (Geld): 4.381,60 €",
                   "⚓ Erstellt mit VelmoraVerein v6.1.0 | https://www.velmora.example | Seite 1"});
    // no subtotal for the account without category
    EXPECT_FALSE(l.contains("Summe  15,00 €") || l.contains("Summe 15,00 €"));
    EXPECT_TRUE(l.filter(QRegularExpression("^Erstellt am: \\d\\d\\.\\d\\d\\.\\d{4} \\d\\d:\\d\\d$")).size() == 1);
    EXPECT_TRUE(dir.logText().contains("E/A-Rechnung PDF exportiert: " + path));
}

TEST_F(BerichtPdfTest, DeficitAndEmptyYear) {
    db_connection([](Connection &c) {
        velmora::test::buchen(c, {"2025-05-05", "2025-0001", "5100", 1234.5, "Kassa", "Papier"});
        c.commit();
    });
    const QString path = dir.file("defizit.pdf");
    export_ea_rechnung_pdf(path, "V", "2025", "2025-01-01", "2025-12-31");
    expect_all(pdf_lines(path), {"FEHLBETRAG: -1.234,50 €", "SUMME EINNAHMEN 0,00 €"});
    const QString leer = dir.file("leer.pdf");
    export_ea_rechnung_pdf(leer, "V", "2030", "2030-01-01", "2030-12-31");
    const QStringList l = pdf_lines(leer);
    expect_all(l, {"ÜBERSCHUSS: 0,00 €", "SUMME AUSGABEN 0,00 €"});
    EXPECT_EQ(l.filter("Konto-Nr. Bezeichnung Kategorie Betrag").size(), 2);
}

TEST_F(BerichtPdfTest, LongStatementRunsOverPagesWithoutRepeatedHeaderAndNumbersEveryPage) {
    db_connection([](Connection &c) {
        for (int i = 0; i < 120; ++i) {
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
    for (int p = 0; p < pages.size(); ++p)
        EXPECT_TRUE(pages[p].simplified().endsWith(QStringLiteral("| Seite %1").arg(p + 1))) << p;
    const QStringList l = pdf_lines(path);
    // one header per section table, none repeated on the continuation pages
    EXPECT_EQ(l.filter("Konto-Nr. Bezeichnung Kategorie Betrag").size(), 2);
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
                   "Unterschrift Rechnungsprüfer 2"});
    // wrapped paragraph and cells (the table order is newest drawing first)
    expect_in_text(l, {"⚠ LÜCKEN ERKANNT: 2025-0002, 2025-0003, 2025-0004, 2025-0005, 2025-0006, 2025-0007, "
                       "2025-0008, 2025-0009, 2025-0010, 2025-0011 (+1 weitere)",
                       "2025-0015 01.06.2025 Bühne -120,00 € 5300 Veranstaltungskosten FEHLT i.o. 2025-0013",
                       "2025-0014 01.04.2025 Sommerfest Eintritt +500,00 € 4300 Veranstaltungseinnah 1 Stk. FEHLER "
                       "2025-0001 01.02.2025 Beitrag Huber +100,00 € 4000 Mitgliedsbeiträge 2 Stk. OK"});
    EXPECT_FALSE(l.join("\n").contains("Zufallsauswahl"));
    EXPECT_FALSE(l.join("\n").contains("zu spät"));
    EXPECT_TRUE(dir.logText().contains("Prüfbericht PDF exportiert: " + path));
}

TEST_F(BerichtPdfTest, AuditReportWithoutSamplesListsAFreshRandomChoice) {
    velmora::test::statement_book();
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
    EXPECT_NE(a, b);
    Connection c;
    EXPECT_EQ(c.scalar("SELECT COUNT(*) FROM stichproben").toInt(), 0);

    const QString leer = dir.file("leer.pdf");
    export_pruefbericht_pdf(leer, "V", "2031", "2031-01-01", "2031-12-31");
    EXPECT_TRUE(pdf_lines(leer).contains("Keine Buchungen im Zeitraum vorhanden."));
}

TEST_F(BerichtPdfTest, TextReportsAsPdf) {
    velmora::test::statement_book();
    const QString vpath = dir.file("Vermoegen_2025-12-31.pdf");
    EXPECT_EQ(export_vermoegen_pdf(vpath, "Mein Verein", "2025-12-31"), vpath);
    expect_valid(vpath);
    expect_all(pdf_lines(vpath), {"Mein Verein", "Vermögensübersicht per 2025-12-31", "1000 Kassa 659,10 €",
                                  "SUMME PASSIVA 4.381,60 €"});

    Buch buch = db_connection([](Connection &c) { return kassabuch(c, "Kassa", "2025-01-01", "2025-12-31"); });
    // a long book: the lines run over pages, the column header stays once
    for (int i = 0; i < 200; ++i)
        buch.zeilen.append(buch.zeilen.last());
    const QString kpath = dir.file("Kassabuch_2025-01-01_2025-12-31.pdf");
    EXPECT_EQ(export_buch_pdf(kpath, "Mein Verein", buch), kpath);
    expect_valid(kpath);
    const QStringList l = pdf_lines(kpath);
    expect_all(l, {"Mein Verein – Kassabuch", "Zeitraum: 2025-01-01 bis 2025-12-31", "Vortrag 20,00 €",
                   "05.05.2025 2025-0006 5100 Büromaterial Druckerpapier; Toner 45,90 € 819,10 €",
                   "Aktueller Kassastand: 659,10 €"});
    EXPECT_EQ(l.filter("Datum Beleg-Nr. Konto Beschreibung Einnahme Ausgabe Saldo").size(), 1);
    EXPECT_GE(pdf_pages(kpath).size(), 3);
}

TEST_F(BerichtPdfTest, CancellingCentsGiveASurplusOfZeroInThePdfs) {
    db_connection([](Connection &c) {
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
    EXPECT_FALSE(vt.contains("Bankstand"));
    EXPECT_FALSE(vt.contains("-0,00"));

    const QString kb = dir.file("bank.pdf");
    export_buch_pdf(kb, "V", db_connection([](Connection &c) { return kassabuch(c, "Bank", "2026-01-01", "2026-12-31"); }));
    const QStringList kl = pdf_lines(kb);
    EXPECT_TRUE(kl.contains("Aktueller Bankstand: 0,00 €"));
    EXPECT_FALSE(kl.join("\n").contains("Vortrag"));
}
