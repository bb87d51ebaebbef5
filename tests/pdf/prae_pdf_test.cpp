/*
 * Fills a test database with recipients and payments, has the yearly PRAE report written as a PDF
 * and reads its text back with the PDF tools. The fixture saves the data through the program's own
 * functions and builds the report record from a connection opened afterwards. Most tests go
 * through write(), which also has qpdf check the file; the last one calls the export function
 * instead, to cover its log entry, its role check and what a failed write leaves behind.
 */
#include "db/config_store.h"
#include "db/connection.h"
#include "pdf_tools.h"
#include "prae/prae_verwaltung.h"
#include "prae_pdf.h"
#include "temp_data_dir.h"
#include "util/errors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace velmora;
using velmora::test::pdf_lines;
using velmora::test::qpdf_ok;

namespace {

// The acting user is filled in by hand with the role Kassier, after the base class has done its
// own set-up. The helpers save under this user, while the export test passes in users of its own.
class PraePdfTest : public velmora::test::DbTest {
  protected:
    UserRecord kassier;
    void SetUp() override {
        DbTest::SetUp();
        kassier.id = 1;
        kassier.benutzername = "kassier";
        kassier.rolle = "Kassier";
    }
    qint64 empfaenger(const PraeEmpfaengerInput &in) { return save_prae_empfaenger(kassier, in); }
    // Amounts and days go in as text with a decimal comma, as in "16,01". The ASSERT ends just
    // this helper when a payment is not saved; the calling test runs on and then also fails on its
    // sums.
    void zahle(qint64 emp, const QString &datum, const QString &betrag, const QString &tage = "1") {
        PraeAuszahlungInput in;
        in.empfaenger_id = emp;
        in.datum = datum;
        in.betrag = betrag;
        in.einsatztage = tage;
        in.zahlungsart_id = Connection().scalar("SELECT id FROM zahlungsarten WHERE bezeichnung = 'Kassa'").toLongLong();
        ASSERT_TRUE(save_prae_auszahlung(kassier, in, true).gespeichert);
    }
    PraeJahresmeldung meldung(int jahr) {
        Connection c;
        return prae_jahresmeldung(c, jahr);
    }
    // The creation date is fixed at 5 January 2027, so the line "Erstellt am 05.01.2027" does not
    // depend on the day the test runs.
    QString write(int jahr, const QString &name) {
        const QString path = dir.file(name);
        write_prae_jahresmeldung_pdf(path, "SV Velmora & Co", meldung(jahr), QDate(2027, 1, 5));
        // VELMORA_PDF_OUT=dir keeps a copy for looking at the pages
        const QString keep = qEnvironmentVariable("VELMORA_PDF_OUT");
        if (!keep.isEmpty()) {
            // QFile::copy does not overwrite, so the copy kept from an earlier run has to go
            // first.
            QFile::remove(keep + "/" + name);
            QFile::copy(path, keep + "/" + name);
        }
        QString msg;
        // EXPECT and not ASSERT: a fatal gtest assertion cannot stand in a function that returns a
        // value.
        EXPECT_TRUE(qpdf_ok(path, &msg)) << msg.toStdString();
        return path;
    }
};

} // namespace

TEST_F(PraePdfTest, AnnualReportListsTheYearsRecipientsWithTheirSums) {
    PraeEmpfaengerInput z{0,           "Zoe",           "Zach", "7.1.1990", "1234 070190",
                          "Trainerin", "Hauptstraße 1", "1010", "Wien"};
    PraeEmpfaengerInput a{0, "Anna", "Berger", "", "", "", "", "8010", "Graz"};
    PraeEmpfaengerInput o{0, "Otto", "Alt"};
    const qint64 zoe = empfaenger(z), anna = empfaenger(a), otto = empfaenger(o);
    // arg() replaces both %1 at once, which gives 01.01.2026, 02.02.2026 and so on up to
    // 06.06.2026.
    for (int i = 1; i <= 6; ++i)
        zahle(zoe, QStringLiteral("0%1.0%1.2026").arg(i), "16,01");
    // Zoe's sum is 6 × 16,01 + 0,10 + 0,20 = 96,36 over 6 + 1 + 2 = 9 days. Amounts such as 0,1
    // and 0,2 have no exact binary form, so a careless sum would show here.
    zahle(zoe, "10.07.2026", "0,1");
    zahle(zoe, "11.07.2026", "0,2", "2");
    zahle(anna, "15.06.2026", "240", "2");
    zahle(otto, "15.06.2025", "50"); // another year only
    // A recipient deactivated after being paid still belongs in that year's report: Anna's 240 €
    // are part of the total 336,36 €.
    deactivate_prae_empfaenger(kassier, anna);
    db_connection([](Connection &c) {
        set_config(c, "zvr_zahl", "123456789");
        set_config(c, "vereinsadresse", "Sportplatzweg 3, 4020 Linz");
        c.commit();
    });

    const QStringList lines = pdf_lines(write(2026, "prae_2026.pdf"));
    const QString all = lines.join(" ");
    // Looked for in the joined text, so a cell that wraps onto a second line still matches. Anna
    // has number 1 although Zoe was saved first; missing birth date and insurance number show as
    // dashes.
    const QStringList expected{
        "SV Velmora & Co",
        "Sportplatzweg 3, 4020 Linz",
        "ZVR-Zahl: 123456789",
        "MELDUNG – Pauschale Reiseaufwandsentschädigung (PRAE) 2026",
        "gemäß § 3 Abs. 1 Z 16c EStG | Erstellt am 05.01.2027",
        "Nr. Name Geburtsdatum SV-Nr. Adresse Einsatztage Betrag €",
        "1 Anna Berger – – 8010 Graz 2 240,00 €",
        "2 Zoe Zach 07.01.1990 1234 070190 Hauptstraße 1, 1010 Wien 9 96,36 €",
        "SUMME: 336,36 €",
        "Zusammenfassung 2026:",
        "Anzahl Empfänger: 2",
        "Gesamtbetrag: 336,36 €",
        "Rechtsgrundlage:",
        "• Höchstens 120 Euro pro Einsatztag",
        "• Höchstens 720 Euro pro Monat",
        QString(50, u'_'),
        "Datum, Unterschrift (vertretungsbefugtes Organ des Vereins)",
    };
    for (const QString &e : expected)
        EXPECT_TRUE(all.contains(e)) << e.toStdString() << "\n---\n" << lines.join("\n").toStdString();
    // The deadline lies in the year after the reported one.
    EXPECT_TRUE(all.contains("spätestens 28. Februar 2027 an das zuständige Finanzamt")) << all.toStdString();
    EXPECT_TRUE(all.contains("⚓ Erstellt mit VelmoraVerein v")) << all.toStdString();
    EXPECT_FALSE(all.contains("Otto"));
}

TEST_F(PraePdfTest, TheHighestTotalsStayOnOneLine) {
    // two recipients at the most a year allows: 2 × 12 × 720 €
    for (const char *name : {"Carl", "Dora"}) {
        // Six days at 120 € make the 720 € of one month, and twelve months make 8.640 € for one
        // recipient.
        const qint64 e = empfaenger(PraeEmpfaengerInput{0, name, "Voll"});
        for (int m = 1; m <= 12; ++m)
            zahle(e, QStringLiteral("01.%1.2026").arg(m, 2, 10, QLatin1Char('0')), "720", "6");
    }
    const QStringList lines = pdf_lines(write(2026, "prae_voll.pdf"));
    // The list's contains() compares whole lines, so a total broken in two would fail. filter()
    // looks inside the lines and has to find the yearly sum in exactly two rows.
    EXPECT_TRUE(lines.contains("SUMME: 17.280,00 €")) << lines.join("\n").toStdString();
    EXPECT_EQ(lines.filter("8.640,00 €").size(), 2) << lines.join("\n").toStdString();
}

TEST_F(PraePdfTest, ReportWithoutPaymentsSaysSoAndLeavesTheZvrLineOut) {
    // Nothing is saved beforehand, neither payments nor a ZVR number, so both the table's sum and
    // the ZVR line have to be missing.
    const QStringList lines = pdf_lines(write(2025, "prae_leer.pdf"));
    const QString all = lines.join(" ");
    EXPECT_TRUE(all.contains("Im Jahr 2025 wurden keine PRAE-Auszahlungen getätigt.")) << all.toStdString();
    EXPECT_TRUE(all.contains("28. Februar 2026")) << all.toStdString();
    EXPECT_FALSE(all.contains("ZVR-Zahl"));
    EXPECT_FALSE(all.contains("SUMME:"));
}

TEST_F(PraePdfTest, ExportLogsThePathAndAFailedWriteLeavesNothing) {
    const QString path = dir.file("export.pdf");
    export_prae_jahresmeldung_pdf(velmora::test::user_of("Kassier"), path, "Verein", 2026);
    EXPECT_TRUE(QFileInfo(path).isFile());
    EXPECT_TRUE(dir.logText().contains("PRAE-Jahresmeldung PDF exportiert: " + path));

    // The folder "fehlt" is not created, so the file cannot be opened for writing.
    const QString missing = dir.file("fehlt/export.pdf");
    EXPECT_THROW(export_prae_jahresmeldung_pdf(velmora::test::user_of("Kassier"), missing, "Verein", 2026), std::exception);
    // the report carries social-insurance numbers: only for the finance roles
    EXPECT_THROW(export_prae_jahresmeldung_pdf(velmora::test::user_of("Mitglied"), dir.file("m.pdf"), "Verein", 2026), RechtError);
    EXPECT_FALSE(QFile::exists(dir.file("m.pdf")));
    // Passes when the folder still does not exist or holds nothing, so no half-written file may
    // remain.
    EXPECT_TRUE(QDir(dir.file("fehlt")).isEmpty() || !QDir(dir.file("fehlt")).exists());
}
