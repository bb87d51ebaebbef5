/*
 * Follows an invoice from its input to the printed page: it checks the payload of the payment QR
 * code, the code's image, the PDF text and the traces an export leaves behind. The payload and
 * format tests call plain functions; the others use a fixture that stores the club's data, saves
 * an invoice and writes its PDF. Text is read back with pdftotext, and codes are read by zbarimg
 * from the rendered page, so they are judged as a scanner would see them. An export also touches
 * the receipt folder and the audit log, so the number and order of exports matter in the tests
 * that look there.
 */
#include "db/config_store.h"
#include "db/connection.h"
#include "mitglieder/rechnungen.h"
#include "pdf_tools.h"
#include "rechnung_pdf.h"
#include "temp_data_dir.h"
#include "util/errors.h"
#include "verwaltung/bankverbindung.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>

using namespace velmora;
using velmora::test::pdf_lines;
using velmora::test::qpdf_ok;
using velmora::test::run_tool;
using velmora::test::ToolRun;

namespace {

UserRecord kassier() { return test::user_of(QStringLiteral("Kassier")); }

/// The exact bytes a real decoder reads from a PNG or PPM file.
QByteArray qr_bytes(const QString &imageFile) {
    // Runs the process itself instead of using run_tool, which turns the output into a QString;
    // the raw bytes are needed for an exact comparison. The result is empty when no code is found,
    // and the tests for withheld codes rely on that.
    QProcess p;
    p.start(QStringLiteral("zbarimg"), {QStringLiteral("--raw"), QStringLiteral("-q"), QStringLiteral("-Sbinary"), imageFile});
    p.waitForFinished(60000);
    return p.readAllStandardOutput();
}

// A test first stores the club's data with verein(), then saves an invoice with rechnung() and
// prints it with schreiben(). The PDF takes bank details and address from the stored settings, so
// verein() has to come before the printing.
class RechnungPdfTest : public velmora::test::DbTest {
protected:
    // IBAN and BIC are stored just as given, which lets a test use lower case, blanks, a wrong
    // check digit or nothing at all. No phone number is set; the invoice test counts on its line
    // being absent.
    void verein(const QString &iban, const QString &bic) {
        db_connection([&](Connection &c) {
            set_config(c, "vereinsname", "Musikverein Almklang");
            set_config(c, "vereinsadresse", "Dorfstraße 7");
            set_config(c, "vereins_plz", "9220");
            set_config(c, "vereins_ort", "Velden");
            set_config(c, "zvr_zahl", "123456789");
            set_config(c, "uid_nummer", "ATU87654321");
            set_config(c, "vereins_email", "kassa@almklang.at");
            set_config(c, "vereins_iban", iban);
            set_config(c, "vereins_bic", bic);
            set_config(c, "vereins_bank", "Raiffeisenbank Velden");
            c.commit();
        });
    }
    // The two items come to 3 × 411,52 = 1.234,56 and 0,5 × 20 = 10,00, so 1.244,56 net. At 20%
    // the tax is 248,912, rounded to 248,91, and the total 1.493,47. An empty service date ends up
    // on the page as the invoice date.
    qint64 rechnung(int satz, const QString &leistung = QString(), const QString &notiz = QString()) {
        RechnungInput in;
        in.kundeName = QStringLiteral("Gasthof Wörthersee GmbH");
        in.kundeAdresse = QStringLiteral("Seepromenade 3, 9220 Velden");
        in.kundeUid = QStringLiteral("ATU11223344");
        in.datum = QStringLiteral("02.03.2026");
        in.leistungsdatum = leistung;
        in.ustSatz = satz;
        in.notiz = notiz;
        in.positionen = {{QStringLiteral("Blasmusik Frühschoppen – Auftritt mit 25 Musikerinnen und Musikern"),
                          QStringLiteral("3"), QStringLiteral("Std"), QStringLiteral("411,52")},
                         {QStringLiteral("Fahrtkosten"), QStringLiteral("0,5"), QStringLiteral("Pausch"), QStringLiteral("20")}};
        return save_rechnung(kassier(), in, QDate(2026, 3, 2)).id;
    }
    // Besides the file in the test folder, a successful call leaves an EXPORT entry in the audit
    // log and may put a copy into the receipt folder. A test that counts entries has to count its
    // calls of this helper. The version given here appears in the page footer.
    QString schreiben(qint64 id, const QString &name) {
        const QString path = dir.file(name);
        rechnung_pdf_schreiben(kassier(), id, path, QStringLiteral("6.1.0"));
        const QString keep = qEnvironmentVariable("VELMORA_PDF_OUT");
        if (!keep.isEmpty()) {
            QFile::remove(keep + "/" + name);
            QFile::copy(path, keep + "/" + name);
        }
        QString msg;
        EXPECT_TRUE(qpdf_ok(path, &msg)) << msg.toStdString();
        return path;
    }
    // Compares whole lines, unlike a search in the joined text: an amount that slipped onto
    // another line, or extra words beside it, makes this fail.
    static void expect_all(const QStringList &lines, const QStringList &expected) {
        for (const QString &e : expected)
            EXPECT_TRUE(lines.contains(e)) << e.toStdString() << "\n---\n" << lines.join("\n").toStdString();
    }
};

} // namespace

// The payload has eleven lines: four fixed ones, then BIC, name, IBAN, amount, purpose, structured
// reference and free text. Empty fields keep their line, because a reader finds the fields by
// position; this is why the expected strings end in runs of line breaks. A line break inside a
// name or text would shift all that follows, so each such character becomes a blank: "R\r\nx"
// turns into "R", two blanks and "x".
TEST(EpcPayload, ByteForByte) {
    const QString name71 = QString(71, u'N');
    const struct {
        const char *fall;
        QString name, iban, bic, ref;
        double betrag;
        QString erwartet;
    } faelle[] = {
        {"BIC mit Leerzeichen, klein", "Verein", "at61 1904 3002 3457 3201", "rlnw at wwxxx", "Rechnung RE-2026-0001", 150,
         "BCD\n002\n1\nSCT\nRLNWATWWXXX\nVerein\nAT611904300234573201\nEUR150.00\n\n\nRechnung RE-2026-0001"},
        {"BIC über 11 Zeichen", "V", "AT611904300234573201", "ABCDEFGHIJKLM", "", 1, "BCD\n002\n1\nSCT\nABCDEFGHIJK\nV\nAT611904300234573201\nEUR1.00\n\n\n"},
        {"Name 71 Zeichen auf 70", name71, "AT611904300234573201", "", "R", 0, "BCD\n002\n1\nSCT\n\n" + QString(70, u'N') + "\nAT611904300234573201\nEUR0.00\n\n\nR"},
        {"Betrag mit einer Stelle", "V", "AT611904300234573201", "", "", 1234.5, "BCD\n002\n1\nSCT\n\nV\nAT611904300234573201\nEUR1234.50\n\n\n"},
        {"Cent aus Binärwert", "V", "AT611904300234573201", "", "", 0.1 + 0.2, "BCD\n002\n1\nSCT\n\nV\nAT611904300234573201\nEUR0.30\n\n\n"},
        {"Zeilenumbruch im Namen", "Verein\nZeile2", "AT611904300234573201", "", "R\r\nx", 1,
         "BCD\n002\n1\nSCT\n\nVerein Zeile2\nAT611904300234573201\nEUR1.00\n\n\nR  x"},
        {"Umlaute", "Musikverein Größing", "AT611904300234573201", "", "Rechnung für Jänner", 12,
         "BCD\n002\n1\nSCT\n\nMusikverein Größing\nAT611904300234573201\nEUR12.00\n\n\nRechnung für Jänner"},
    };
    for (const auto &f : faelle)
        EXPECT_EQ(build_epc_qr_payload(f.name, f.iban, f.betrag, f.bic, f.ref), f.erwartet) << f.fall;
    // mid(8) leaves the last three lines: purpose, structured reference and text. The purpose is
    // cut to four characters and the text to 140.
    EXPECT_EQ(build_epc_qr_payload("V", "AT611904300234573201", 1, "", QString(150, u'r'), "CHARITY").split(u'\n').mid(8),
              QStringList({"CHAR", "", QString(140, u'r')}));
    // a creditor reference takes the structured field and leaves the text empty
    EXPECT_EQ(build_epc_qr_payload("V", "AT611904300234573201", 1, "", "Rechnung RE-2026-0001", "", "rf40 re20 2600 01").split(u'\n').mid(8),
              QStringList({"", "RF40RE20260001", ""}));
}

// At most 331 bytes: long names and texts of multi-byte characters are
// shortened, the IBAN and the amount never; an invalid IBAN gets no code.
TEST(EpcPayload, StaysWithin331BytesAndRefusesAnInvalidIban) {
    // With an 11-character BIC, this IBAN and the largest amount, everything but name and text
    // takes 66 bytes, line breaks included. That leaves 265 of the 331 bytes for the two together.
    const QString iban = "AT611904300234573201";
    const struct {
        const char *fall;
        QString name, ref;
        // Counted in code points because an emoji takes two UTF-16 units in a QString, so size()
        // would give a different number.
        qsizetype nameLen, refLen; // code points kept
    } faelle[] = {
        {"kurz bleibt", "Verein", "Rechnung RE-2026-0001", 6, 21},
        {"70 + 140 ASCII passt", QString(70, u'N'), QString(140, u'r'), 70, 140},
        {"Umlaute: Name zuerst", QString(70, u'ö'), QString(140, u'r'), 62, 140},
        {"Umlaute überall", QString(70, u'ö'), "Rechnung RE-2026-0001 " + QString(118, u'ä'), 20, 123},
        {"Emoji im Text", "Verein", "Rechnung RE-2026-0001 " + QString::fromUcs4(std::u32string(118, U'😀').c_str()), 6, 81},
    };
    for (const auto &f : faelle) {
        const QString p = build_epc_qr_payload(f.name, iban, 999999999.99, "RLNWATWWXXX", f.ref);
        EXPECT_LE(p.toUtf8().size(), EPC_MAX_BYTES) << f.fall;
        const QStringList l = p.split(u'\n');
        ASSERT_EQ(l.size(), 11) << f.fall;
        EXPECT_EQ(l[6], iban) << f.fall;
        EXPECT_EQ(l[7], "EUR999999999.99") << f.fall;
        // What is kept has to be an unchanged beginning of the input. A character cut in the
        // middle of its bytes would fail here.
        EXPECT_TRUE(f.name.startsWith(l[5]) && f.ref.startsWith(l[10])) << f.fall;
        EXPECT_EQ(l[5].toUcs4().size(), f.nameLen) << f.fall;
        EXPECT_EQ(l[10].toUcs4().size(), f.refLen) << f.fall;
    }
    // In turn a wrong check digit, a number that is too short, an empty one and an unknown country
    // code. The call has to throw; reaching ADD_FAILURE means that a payload was built.
    for (const char *falsch : {"AT61 1904 3002 3457 3202", "AT61", "", "XX611904300234573201"}) {
        try {
            build_epc_qr_payload("Verein", falsch, 1);
            ADD_FAILURE() << falsch;
        } catch (const InputError &e) {
            // The message has to be the one iban_fehler gives for the same input, so the user
            // reads the same reason in both places.
            EXPECT_EQ(e.message(), iban_fehler(falsch));
        }
    }
}


// The name mixes letters of two bytes with a dash of three, so a wrong text encoding would show in
// the decoded bytes.
TEST(EpcPayload, TheQrImageDecodesToExactlyThePayloadBytes) {
    QTemporaryDir tmp;
    const QString payload = build_epc_qr_payload("Musikverein Größing – Ständchen", "AT61 1904 3002 3457 3201", 1234.5,
                                                 "RLNWATWWXXX", "Rechnung RE-2026-0042");
    const QImage img = generate_epc_qr_image(payload);
    ASSERT_FALSE(img.isNull());
    // A module is six pixels wide, and a border of one module runs along each side. Version 7 has
    // 45 modules, so the image measures (45 + 2) × 6 = 282 pixels.
    EXPECT_EQ(img.width() % 6, 0);
    EXPECT_EQ(img.width(), img.height());
    // level M, byte mode: the smallest version that holds the payload
    EXPECT_EQ(img.width() / 6 - 2, 45); // version 7
    const QString png = tmp.filePath("qr.png");
    ASSERT_TRUE(img.save(png));
    EXPECT_EQ(qr_bytes(png), payload.toUtf8());
}

TEST_F(RechnungPdfTest, InvoiceCarriesTheLegalContentAndAScannableQrCode) {
    // Typed in lower case with blanks on purpose: the page shows the IBAN in capitals and groups
    // of four but the BIC as typed, while the QR code carries both in capitals without blanks.
    verein("at61 1904 3002 3457 3201", "rlnw atww");
    const qint64 id = rechnung(20);
    const QString path = schreiben(id, "RE-2026-0001.pdf");
    const QStringList l = pdf_lines(path);
    expect_all(l, {"Musikverein Almklang · Dorfstraße 7 · 9220 Velden",
                   "RECHNUNG Nr. RE-2026-0001",
                   "Rechnungsdatum: 02.03.2026",
                   "Leistungs-/Lieferdatum: 02.03.2026",
                   "Zahlungsziel: 14 Tage",
                   "Fällig am: 16.03.2026",
                   "Pos. Bezeichnung Menge Einheit Einzelpreis Gesamt",
                   "2 Fahrtkosten 0,5 Pausch € 20,00 € 10,00",
                   "Netto-Betrag: € 1.244,56",
                   "zzgl. Umsatzsteuer 20%: € 248,91",
                   "Gesamtbetrag: € 1.493,47",
                   "Zahlungsinformationen",
                   "IBAN: AT61 1904 3002 3457 3201",
                   "BIC: rlnw atww",
                   "Bank: Raiffeisenbank Velden",
                   "Betrag: € 1.493,47",
                   "Zahlungsreferenz: RF40 RE20 2600 01",
                   "Erstellt mit VelmoraVerein v6.1.0 | Seite 1"});
    // The joined text finds parts that wrap or share a line with a neighbouring column. "Tel:" is
    // the odd one in the list: it has to be missing, as no phone number is stored, so the
    // comparison expects false for it and true for the others.
    const QString all = l.join(u' ');
    // the long description wraps inside its column, the amounts stay in theirs
    for (const char *teil : {"1 Blasmusik Frühschoppen – Auftritt mit 25 Musikerinnen und Musikern 3 Std € 411,52 € 1.234,56",
                             "Gasthof Wörthersee GmbH", "Seepromenade 3", "9220 Velden", "UID: ATU11223344", "ZVR: 123456789",
                             "UID: ATU87654321", "Tel:", "kassa@almklang.at", "Scannen mit Banking-App",
                             "(Stuzza/EPC-Standard)", "Verwendungszweck: Rechnung RE-2026-0001", "Musikverein Almklang · Dorfstraße 7, 9220 Velden · ZVR 123456789 · ATU87654321",
                             "IBAN: AT61 1904 3002 3457 3201 · BIC: rlnw atww",
                             "Bitte überweisen Sie den Gesamtbetrag unter Angabe der Rechnungsnummer RE-2026-0001 bis zum 16.03.2026."})
        EXPECT_EQ(all.contains(QString::fromUtf8(teil)), QString::fromUtf8(teil) != "Tel:") << teil << "\n" << all.toStdString();
    // The exemption note belongs to invoices at 0% and may not appear beside a tax of 20%.
    EXPECT_FALSE(all.contains("Umsatzsteuerbefreit"));
    // the QR code on the rendered page reads back to the payload: the
    // invoice's creditor reference in the structured field, the text empty
    const ToolRun r = run_tool("pdftoppm", {"-r", "200", "-png", "-f", "1", "-l", "1", path, dir.file("seite")});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    // pdftoppm adds the page number to the name it is given, so "seite" becomes "seite-1.png". The
    // reference is the invoice number without hyphens, with RF and two check digits in front.
    EXPECT_EQ(qr_bytes(dir.file("seite-1.png")),
              QByteArray("BCD\n002\n1\nSCT\nRLNWATWW\nMusikverein Almklang\nAT611904300234573201\nEUR1493.47\n\n"
                         "RF40RE20260001\n"));
    // a copy among the receipt files and the audit entry
    EXPECT_TRUE(QFile::exists(QDir(paths().belegDir).filePath("RE-2026-0001.pdf")));
    // Opened after the export, to look up the entry by the id of the invoice.
    Connection c;
    EXPECT_EQ(c.scalar("SELECT details FROM audit_log WHERE aktion = 'EXPORT' AND tabelle = 'rechnungen' AND datensatz_id = ?", {id})
                  .toString(),
              "Rechnung RE-2026-0001 als PDF exportiert");
}

// Books from before the check may hold a mistyped IBAN: the invoice shows
// it in the bank table, but prints no payment code that would send the
// money elsewhere.
TEST_F(RechnungPdfTest, AnInvalidIbanGetsNoQrCode) {
    // The last digit is 2 instead of 1, so the length is right and just the check digits fail.
    verein("AT61 1904 3002 3457 3202", "RLNWATWW");
    const qint64 id = rechnung(20);
    const QString path = schreiben(id, "falsche_iban.pdf");
    const QString all = pdf_lines(path).join(u' ');
    EXPECT_TRUE(all.contains("Zahlungsinformationen")) << all.toStdString();
    EXPECT_TRUE(all.contains("IBAN: AT61 1904 3002 3457 3202")) << all.toStdString();
    // The caption has to go together with the code; a caption alone would ask the reader to scan
    // nothing.
    EXPECT_FALSE(all.contains("Scannen mit Banking-App")) << all.toStdString();
    const ToolRun r = run_tool("pdftoppm", {"-r", "200", "-png", "-f", "1", "-l", "1", path, dir.file("falsch")});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_TRUE(qr_bytes(dir.file("falsch-1.png")).isEmpty());
    // The reason for the withheld code goes to the log, while the export itself succeeds.
    EXPECT_TRUE(dir.logText().contains("Prüfziffer stimmt nicht")) << dir.logText().toStdString();
}

TEST_F(RechnungPdfTest, ExemptInvoiceWithoutIbanHasNoteButNoPaymentBlock) {
    verein("", "RLNWATWW");
    // The note has an ampersand and a line break because both are easily lost when text is set as
    // markup: the first has to print as it is, the second has to start a new line. At 0% the total
    // equals the net amount of 1.244,56.
    const qint64 id = rechnung(0, "15.02.2026", "Danke für die Einladung & die Verpflegung!\nZweite Zeile");
    const QStringList l = pdf_lines(schreiben(id, "ohne_iban.pdf"));
    const QString all = l.join(u' ');
    // the note keeps its lines
    EXPECT_TRUE(l.contains("Hinweis: Danke für die Einladung & die Verpflegung!")) << l.join('\n').toStdString();
    EXPECT_TRUE(l.contains("Zweite Zeile")) << l.join('\n').toStdString();
    // With no IBAN stored, the BIC stands alone on its line, without the separator that joins the
    // two elsewhere.
    expect_all(l, {"Leistungs-/Lieferdatum: 15.02.2026", "Gesamtbetrag: € 1.244,56",
                   "Umsatzsteuerbefreit gemäß § 6 Abs. 1 Z 27 UStG (Kleinunternehmerregelung).", "BIC: RLNWATWW"});
    EXPECT_TRUE(all.contains("Hinweis: Danke für die Einladung & die Verpflegung!")) << all.toStdString();
    // At 0% the tax row is left out, not printed with a zero amount; the exemption note takes its
    // place.
    EXPECT_FALSE(all.contains("Umsatzsteuer 0")) << all.toStdString();
    EXPECT_FALSE(all.contains("Zahlungsinformationen"));
    EXPECT_FALSE(all.contains("Bitte überweisen"));
    EXPECT_FALSE(all.contains("Scannen"));
}

TEST_F(RechnungPdfTest, AFailedWriteLeavesNoFileAndNoAuditEntry) {
    verein("AT61", "");
    const qint64 id = rechnung(10);
    const QString path = dir.file("fehlt/RE.pdf"); // the folder does not exist
    // The file cannot be created, so the call has to throw, and the audit log may not claim an
    // export that did not happen.
    EXPECT_THROW(rechnung_pdf_schreiben(kassier(), id, path, "6.1.0"), std::exception);
    EXPECT_FALSE(QFileInfo::exists(path));
    Connection c;
    EXPECT_EQ(c.scalar("SELECT COUNT(*) FROM audit_log WHERE aktion = 'EXPORT'").toInt(), 0);
    EXPECT_TRUE(dir.logText().contains("Rechnungs-PDF konnte nicht erstellt werden: ")) << dir.logText().toStdString();
    // Changes the role and nothing else, so the refusal can come from the role alone. The target
    // folder exists this time, which rules out the write error from above.
    UserRecord obmann = kassier();
    obmann.rolle = QStringLiteral("Obmann");
    EXPECT_THROW(rechnung_pdf_schreiben(obmann, id, dir.file("x.pdf"), "6.1.0"), InputError);
}

TEST(RechnungFormat, AmountsQuantitiesAndDates) {
    EXPECT_EQ(rechnung_fmt_eur(1234.56), "€ 1.234,56");
    EXPECT_EQ(rechnung_fmt_eur(0), "€ 0,00");
    // The minus sign stands between the currency sign and the number.
    EXPECT_EQ(rechnung_fmt_eur(-12.5), "€ -12,50");
    // Quantities drop zeros at the end and, unlike amounts, have no dots between thousands:
    // 999999,9999 but € 1.234,56.
    EXPECT_EQ(rechnung_fmt_menge(1), "1");
    EXPECT_EQ(rechnung_fmt_menge(2.5), "2,5");
    EXPECT_EQ(rechnung_fmt_menge(1.25), "1,25");
    EXPECT_EQ(rechnung_fmt_menge(0), "0");
    // every decimal a quantity may have (four), none lost to rounding
    EXPECT_EQ(rechnung_fmt_menge(1.125), "1,125");
    EXPECT_EQ(rechnung_fmt_menge(0.0005), "0,0005");
    EXPECT_EQ(rechnung_fmt_menge(999999.9999), "999999,9999");
    // A time after the date is cut off. Text that is not a date comes back unchanged, so a strange
    // value in old books stays readable.
    EXPECT_EQ(rechnung_fmt_datum("2026-03-05 10:00:00"), "05.03.2026");
    EXPECT_EQ(rechnung_fmt_datum("morgen"), "morgen");
    EXPECT_EQ(rechnung_fmt_datum(""), "");
}

TEST_F(RechnungPdfTest, CancelledInvoicePrintedAgainIsMarkedAsksForNoPaymentAndKeepsTheIssuedCopy) {
    verein("AT61 1904 3002 3457 3201", "RLNWATWW");
    // The two are saved from left to right, so they get the numbers RE-2026-0001 and RE-2026-0002,
    // which the file names below rely on.
    const qint64 gedruckt = rechnung(20), nieGedruckt = rechnung(20);
    schreiben(gedruckt, "vorher.pdf");
    const QString kopie = QDir(paths().belegDir).filePath("RE-2026-0001.pdf");
    QFile f(kopie);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // Read before the cancellation and compared byte by byte at the end; a copy written again with
    // the cancellation mark would differ.
    const QByteArray ausgestellt = f.readAll();
    f.close();
    ASSERT_TRUE(rechnung_storno(kassier(), gedruckt));
    ASSERT_TRUE(rechnung_storno(kassier(), nieGedruckt));

    const QString path = schreiben(gedruckt, "storniert.pdf");
    const QStringList l = pdf_lines(path);
    const QString all = l.join(u' ');
    expect_all(l, {"RECHNUNG Nr. RE-2026-0001", "Gesamtbetrag: € 1.493,47"});
    EXPECT_TRUE(all.contains("STORNIERT – diese Rechnung wurde storniert und ist nicht zu bezahlen.")) << all.toStdString();
    // The amounts stay on the page, but whatever invites a payment has to go, the reference text
    // included.
    for (const char *teil : {"Zahlungsinformationen", "Bitte überweisen", "Scannen", "Verwendungszweck"})
        EXPECT_FALSE(all.contains(QString::fromUtf8(teil))) << teil;
    const ToolRun r = run_tool("pdftoppm", {"-r", "200", "-png", "-f", "1", "-l", "1", path, dir.file("seite")});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_TRUE(qr_bytes(dir.file("seite-1.png")).isEmpty()) << "no payment code on a cancelled invoice";
    // the copy among the receipts is still the invoice as issued
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), ausgestellt);
    f.close();
    // one printed only after its cancellation gets the marked copy
    schreiben(nieGedruckt, "nie.pdf");
    // No copy existed for this number, so the receipt folder takes the first one printed, with its
    // mark.
    EXPECT_TRUE(pdf_lines(QDir(paths().belegDir).filePath("RE-2026-0002.pdf")).join(u' ').contains("STORNIERT"));
    Connection c;
    // Three exports: the first print, the print after cancellation and the one of the second
    // invoice. Printing again is logged too, even where the receipt copy is kept.
    EXPECT_EQ(c.scalar("SELECT COUNT(*) FROM audit_log WHERE aktion = 'EXPORT' AND tabelle = 'rechnungen'").toInt(), 3);
}

// Books from elsewhere may hold any invoice number; the copy among the
// receipts is made only under a plain name inside the receipt folder.
TEST_F(RechnungPdfTest, AnInvoiceNumberThatIsAPathLeadsNoCopyOutOfTheReceiptFolder) {
    verein("AT61", "");
    const qint64 id = rechnung(20);
    const QString aussen = dir.file("aussen");
    ASSERT_TRUE(QDir().mkpath(aussen));
    const QString vorhanden = aussen + "/Jahresbericht.pdf";
    {
        // The inner block closes the file before the exports start, so its content is on disk when
        // they run.
        QFile f(vorhanden);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("eigenes Dokument");
    }
    // A relative path that climbs out of the receipt folder and would end at aussen/neu.pdf once
    // the suffix is added.
    const QString relativ = QDir(paths().belegDir).relativeFilePath(aussen + "/neu");
    // Three kinds of unfit name: a relative path, an absolute path that would hit the existing
    // document, and a name with a leading dot, which would make a hidden file.
    for (const QString &nr : {relativ, aussen + "/Jahresbericht", QStringLiteral(".versteckt")}) {
        SCOPED_TRACE(nr.toStdString());
        // The number is changed directly in the table, because saving an invoice assigns a number
        // of its own.
        db_connection([&](Connection &c) {
            c.exec("UPDATE rechnungen SET rechnungsnr = ? WHERE id = ?", {nr, id});
            c.commit();
        });
        // The export to the path the user chose still has to succeed; just the copy is skipped,
        // with a line in the log.
        schreiben(id, "re.pdf");
        EXPECT_TRUE(dir.logText().contains("taugt nicht als Dateiname")) << dir.logText().toStdString();
    }
    EXPECT_FALSE(QFile::exists(aussen + "/neu.pdf"));
    QFile f(vorhanden);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), "eigenes Dokument");
    // Hidden files are listed as well, or a copy named .versteckt.pdf would go unnoticed.
    EXPECT_EQ(QDir(paths().belegDir).entryList(QDir::Files | QDir::Hidden), QStringList{});
}
