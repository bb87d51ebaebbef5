/*
 * Renders the yearly tax overview and the quarterly VAT sheet to PDF files and checks the text
 * read back from them. The input structs are filled by hand, so no bookings are stored or summed
 * here and a failure points at the PDF side. Each test exports into its own temporary directory,
 * and most then run the file through qpdf and compare its lines or pages. A check on the line list
 * needs the whole line to match, while a check on the joined text accepts a fragment.
 */
#include "pdf_tools.h"
#include "steuer/steuer.h"
#include "steuer_pdf.h"
#include "temp_data_dir.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace velmora;
using velmora::test::pdf_lines;
using velmora::test::pdf_pages;
using velmora::test::qpdf_ok;

namespace {

// Uses EXPECT and not ASSERT, because gtest's ASSERT macros return without a value and so don't
// compile in a function that returns one.
Decimal dec(const char *text) {
    Decimal d;
    EXPECT_TRUE(Decimal::parse(QString::fromLatin1(text), d)) << text;
    return d;
}

/// VELMORA_PDF_OUT=dir keeps a copy for looking at the pages.
void keep(const QString &path, const QString &name) {
    // Does nothing unless the variable is set, so a normal run leaves its files in the temporary
    // directory alone.
    const QString dir = qEnvironmentVariable("VELMORA_PDF_OUT");
    if (!dir.isEmpty()) {
        // QFile::copy refuses to overwrite, so the copy of an earlier run has to go first.
        QFile::remove(dir + "/" + name);
        QFile::copy(path, dir + "/" + name);
    }
}

// Base data that the other tests change field by field. The figures must agree with each other,
// since nothing here computes them: 1200.5 - 1500 = -299.5. The two exemption flags are left at
// their defaults, which the first test expects to print as "Aktiv" and "Befreit".
SteuerDaten jahr_ohne_rechnungen() {
    SteuerDaten d;
    d.jahr = 2025;
    d.von = "2025-01-01";
    d.bis = "2025-12-31";
    d.vereinsname = "SV Velmora & Co";
    d.ku_grenze = KU_GRENZE_2025();
    d.vorsteuer_hinweis = vorsteuer_hinweis();
    d.einnahmen_gesamt = dec("1200.5");
    d.koest_befreit = dec("1200.5");
    d.ausgaben_gesamt = dec("1500");
    d.gewinn_verlust = dec("-299.5");
    return d;
}

} // namespace

TEST(SteuerPdf, YearWithoutInvoices) {
    velmora::test::TempDataDir dir;
    const QString path = dir.file("leer.pdf");
    // The creation time is passed in so that the "Erstellt am" line can be compared with a fixed
    // text.
    export_steuer_uebersicht_pdf(path, jahr_ohne_rechnungen(), QDateTime(QDate(2026, 1, 5), QTime(9, 30)));
    keep(path, "steuer_leer.pdf");
    QString msg;
    EXPECT_TRUE(qpdf_ok(path, &msg)) << msg.toStdString();
    const QStringList lines = pdf_lines(path);
    const QString all = lines.join('\n');
    EXPECT_TRUE(lines.contains("SV Velmora & Co"));
    EXPECT_TRUE(lines.contains("Steuer-Datenaufbereitung 2025 | Zeitraum: 01.01.2025 – 31.12.2025"))
        << all.toStdString();
    EXPECT_TRUE(all.contains("Erstellt am 05.01.2026 09:30 mit VelmoraVerein v"));
    EXPECT_TRUE(lines.contains("Kleinunternehmerregelung ✓ Aktiv"));
    EXPECT_TRUE(lines.contains("KöSt-Befreiung (Standard) ✓ Befreit"));
    EXPECT_TRUE(lines.contains("Überschuss / Verlust -299,50 €")) << all.toStdString();
    EXPECT_TRUE(lines.contains("Kleinunternehmergrenze 55.000,00 €"));
    EXPECT_TRUE(lines.contains("SUMME 0,00 € 0,00 €")) << all.toStdString();
    // Neither an exceeded limit nor a liable booking is in the data, so the warning and the detail
    // list must both be absent.
    EXPECT_FALSE(all.contains("ACHTUNG"));
    EXPECT_FALSE(all.contains("(Details)"));
    EXPECT_TRUE(all.contains("Kleinunternehmerregelung aktiv: Keine USt-Ausweisung"));
    // the form hints always begin the second page
    const QStringList pages = pdf_pages(path);
    // ASSERT stops the test here, because pages[1] below would be out of range if there were just
    // one page.
    ASSERT_EQ(pages.size(), 2);
    EXPECT_TRUE(pages[1].trimmed().startsWith("Formular-Hinweise")) << pages[1].left(80).toStdString();
    EXPECT_TRUE(pages[1].contains("Q4 (Okt-Dez): Abgabe bis 15. Februar"));
    EXPECT_TRUE(pages[1].contains("Quartalsmeldung (bei Umsatz < € 100.000/Jahr)"));
}

TEST(SteuerPdf, LiableBookingsInvoicesAndWarning) {
    velmora::test::TempDataDir dir;
    SteuerDaten d = jahr_ohne_rechnungen();
    d.is_kleinunternehmer = false;
    d.is_koest_befreit_default = false;
    // 25 liable bookings of 10 make the 250 set below. The list prints 20 of them and sums up the
    // rest as "... und 5 weitere", so B-20 must appear and B-21 must not. The day is padded to two
    // digits to keep the ISO dates valid.
    for (int i = 1; i <= 25; ++i)
        d.koest_details.append(
            {QStringLiteral("2025-03-%1").arg(i, 2, 10, QChar('0')), QStringLiteral("B-%1").arg(i),
             QStringLiteral("Kantine Verkauf Nummer %1 mit einer sehr langen Beschreibung").arg(i), dec("10"),
             "4000 Erlöse"});
    d.koest_pflichtig = dec("250");
    // Each entry is net, VAT, gross. The totals below follow from the two rates: 10000 + 12 =
    // 10012 VAT and 60000 + 112 = 60112 gross. The exceeded flag is set by hand too, as no
    // calculation runs.
    d.ust_nach_satz[20] = {dec("50000"), dec("10000"), dec("60000")};
    d.ust_nach_satz[12] = {dec("100"), dec("12"), dec("112")};
    d.ust_gesamt = dec("10012");
    d.umsatz_brutto = dec("60112");
    d.ku_ueberschritten = true;
    const QString path = dir.file("voll.pdf");
    export_steuer_uebersicht_pdf(path, d, QDateTime(QDate(2026, 1, 5), QTime(9, 30)));
    keep(path, "steuer_voll.pdf");
    EXPECT_TRUE(qpdf_ok(path));
    const QStringList lines = pdf_lines(path);
    const QString all = lines.join('\n');
    EXPECT_TRUE(lines.contains("Kleinunternehmerregelung ✗ Regelbesteuerung"));
    EXPECT_TRUE(lines.contains("KöSt-Befreiung (Standard) ✗ Pflichtig"));
    EXPECT_TRUE(all.contains("ACHTUNG: Die Kleinunternehmergrenze wurde überschritten!"))
        << all.toStdString();
    EXPECT_TRUE(all.contains("20.03.2025 B-20"));
    EXPECT_FALSE(all.contains("B-21"));
    EXPECT_TRUE(all.contains("... und 5 weitere"));
    // For booking 1 the first 40 characters end just after "sehr ", for the two-digit ones right
    // after "sehr", so "langen" is the first word to drop out.
    EXPECT_FALSE(all.contains("sehr langen")); // description cut at 40 characters
    EXPECT_TRUE(lines.contains("12 % 100,00 € 12,00 €")) << all.toStdString(); // no label outside the table
    EXPECT_TRUE(lines.contains("20 % 50.000,00 € 10.000,00 € Normalsteuersatz"));
    EXPECT_TRUE(lines.contains("SUMME 50.100,00 € 10.012,00 €"));
    EXPECT_FALSE(all.contains("Kleinunternehmerregelung aktiv:"));
}

TEST(SteuerPdf, ASmallBusinessThatInvoicedVatIsWarned) {
    velmora::test::TempDataDir dir;
    SteuerDaten d = jahr_ohne_rechnungen();
    d.is_kleinunternehmer = true;
    d.ust_nach_satz[20] = {dec("192.5"), dec("38.5"), dec("231")};
    d.ust_gesamt = dec("38.5");
    const QString path = dir.file("ku.pdf");
    export_steuer_uebersicht_pdf(path, d, QDateTime(QDate(2026, 1, 5), QTime(9, 30)));
    // Joined with spaces and not line breaks, so that the sentence is still found when the page
    // layout wraps it.
    const QString all = pdf_lines(path).join(' ');
    EXPECT_TRUE(all.contains("Rechnungen dieses Zeitraums weisen dennoch Umsatzsteuer aus (38,50 €)")) << all.toStdString();
    EXPECT_TRUE(all.contains("(§ 11 Abs. 12 UStG)"));
}

TEST(SteuerPdf, UvaSheet) {
    velmora::test::TempDataDir dir;
    // The first and the last quarter are enough to show the deadline moving into the following
    // year: Q1 is due in May 2025, Q4 in February 2026.
    const struct {
        int q;
        const char *zeitraum;
        const char *termin;
    } cases[] = {
        {1, "Zeitraum: 01.01.2025 – 31.03.2025", "Abgabetermin UVA Q1: 15. Mai 2025"},
        {4, "Zeitraum: 01.10.2025 – 31.12.2025", "Abgabetermin UVA Q4: 15. Februar 2026"},
    };
    for (const auto &k : cases) {
        QuartalDaten d;
        d.quartal = k.q;
        d.jahr = 2025;
        d.von = k.q == 1 ? "2025-01-01" : "2025-10-01";
        d.bis = k.q == 1 ? "2025-03-31" : "2025-12-31";
        // Gross stays empty, as the expected lines hold just net and VAT. The sum line adds up
        // both rates: 100 + 0.1 = 100,10 net and 10 + 0.02 = 10,02 VAT.
        d.ust_nach_satz[10] = {dec("100"), dec("10"), {}};
        d.ust_nach_satz[20] = {dec("0.1"), dec("0.02"), {}};
        d.ust_gesamt = dec("10.02");
        const QString path = dir.file(QStringLiteral("uva%1.pdf").arg(k.q));
        export_uva_pdf(path, d, "SV Velmora");
        keep(path, QStringLiteral("uva%1.pdf").arg(k.q));
        EXPECT_TRUE(qpdf_ok(path));
        const QStringList lines = pdf_lines(path);
        const QString all = lines.join('\n');
        EXPECT_TRUE(lines.contains(QStringLiteral("USt-Voranmeldung (UVA) – Q%1 2025").arg(k.q)))
            << all.toStdString();
        EXPECT_TRUE(lines.contains(k.zeitraum));
        EXPECT_TRUE(lines.contains("10 % 100,00 € 10,00 €"));
        EXPECT_TRUE(lines.contains("SUMME 100,10 € 10,02 €"));
        EXPECT_TRUE(lines.contains(k.termin)) << all.toStdString();
    }
    EXPECT_TRUE(dir.logText().contains("UVA PDF exportiert: " + dir.file("uva4.pdf")));
}

TEST(SteuerPdf, UnwritableTargetFails) {
    velmora::test::TempDataDir dir;
    // The folder "fehlt" is never created, so the file can't be opened for writing. The export has
    // to report that by throwing.
    EXPECT_ANY_THROW(export_steuer_uebersicht_pdf(dir.file("fehlt/x.pdf"), jahr_ohne_rechnungen()));
    EXPECT_FALSE(QFile::exists(dir.file("fehlt/x.pdf")));
}
