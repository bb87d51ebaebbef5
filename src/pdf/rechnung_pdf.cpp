/*
 * Turns an invoice and the association's data into a finished PDF, with a bank-transfer QR code
 * where one can be made. Loading comes first: the rights check, then both reads in one database
 * call, then the layout, and the receipt entry only once the PDF stands. The layout code appends
 * blocks to one Story in the order they appear on paper, while the footer is drawn straight onto
 * the canvas for each page. Amounts, due date and totals are printed as stored, not recomputed
 * here. Text bound for a Paragraph is escaped first, because a Paragraph reads markup.
 */
#include "rechnung_pdf.h"

#include "bank/rf_referenz.h"

#include "config/logging.h"
#include "db/connection.h"
#include "db/formats.h"
#include "layout/pdf_layout.h"
#include "pdf_frame.h"
#include "util/decimal.h"
#include "util/errors.h"
#include "verwaltung/bankverbindung.h"

#include <QColor>
#include <QDate>
#include <QRegularExpression>

#include <qrencode.h>

#include <cerrno>
#include <cstring>

namespace velmora {

using namespace pdf;

namespace {

/// The first n characters (code points) of a text.
QString first_chars(const QString &s, int n) {
    // Counting goes through UCS-4 because a QString counts UTF-16 units: a plain cut could fall
    // between the two halves of a surrogate pair and leave a broken character in the payload.
    const QList<uint> cps = s.toUcs4();
    if (cps.size() <= n)
        return s;
    return QString::fromUcs4(reinterpret_cast<const char32_t *>(cps.constData()), n);
}

/// The text on one line: every control character (a line break) becomes a
/// blank, so that no field can push the next one down a line.
QString eine_zeile(QString s) {
    for (QChar &c : s)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f) c = u' ';
    return s;
}

// Removes blanks inside the text as well as around it, so a grouped "rf18 5390 0754" becomes
// "RF1853900754". The length limits are applied to this result, so blanks don't use up the
// allowance.
QString ohne_leerzeichen_gross(const QString &s) {
    QString t = s;
    t.remove(QRegularExpression(QStringLiteral("\\s")));
    return t.toUpper();
}

/// The IBAN as printed: a valid one in groups of four, anything else as it
/// was stored (books from before the check).
QString iban_druck(const QString &iban) { return iban_gueltig(iban) ? iban_papierform(iban) : iban.trimmed(); }

/// Whole cents of an amount with its sign, as "1234.50".
QString punkt_betrag(double amount) {
    // Works in whole cents so that no binary fraction reaches the output. The sign is split off
    // first because integer division would lose it for small amounts: -0.50 is -50 cents, printed
    // as "-", 0 and 50, giving "-0.50", whereas -50 / 100 alone is 0.
    const int64_t cents = Decimal::from_double(amount).cents();
    const int64_t abs = cents < 0 ? -cents : cents;
    return QStringLiteral("%1%2.%3")
        .arg(cents < 0 ? QStringLiteral("-") : QString())
        .arg(abs / 100)
        .arg(abs % 100, 2, 10, QLatin1Char('0'));
}

} // namespace

// Prepares the fields once, then assembles the payload through a lambda that is run again after
// each cut. The IBAN is checked before anything else, so a caller gets either a payload with a
// valid IBAN or an InputError.
QString build_epc_qr_payload(const QString &beneficiary_name, const QString &iban, double amount, const QString &bic,
                             const QString &reference, const QString &purpose, const QString &creditor_reference) {
    // a payment code that sends the money nowhere is worse than none
    if (const QString fehler = iban_fehler(iban); !fehler.isEmpty())
        throw InputError(fehler);
    QString name = first_chars(eine_zeile(beneficiary_name), 70);
    // the structured reference or the text, never both
    QString text = creditor_reference.isEmpty() ? first_chars(eine_zeile(reference), 140) : QString();
    // A creditor reference given here has already emptied the free text above, so at most one of
    // the last two lines is filled.
    const QString strukturiert = first_chars(ohne_leerzeichen_gross(creditor_reference), 35);
    // Captures by reference, so each call sees the current, possibly shortened name and text.
    auto payload = [&] {
        // A field is known only by its line position. An empty BIC, purpose or reference must
        // therefore stay in the list as an empty line; leaving it out would move the later fields
        // up.
        return QStringList{
            QStringLiteral("BCD"),
            QStringLiteral("002"),
            QStringLiteral("1"),
            QStringLiteral("SCT"),
            first_chars(ohne_leerzeichen_gross(bic), 11),
            name,
            bank_kennung_normalisiert(iban),
            QStringLiteral("EUR") + punkt_betrag(amount),
            first_chars(eine_zeile(purpose), 4),
            strukturiert,
            text,
        }
            .join(u'\n');
    };
    // The standard allows 331 bytes. Long names and texts of multi-byte
    // characters are shortened, the name first down to 20 characters, then
    // the text (it carries the invoice number at its start), then the name
    // again; the IBAN and the amount never.
    QString p = payload();
    // The limit is in UTF-8 bytes while the cuts above count characters. A name of 70 and a text
    // of 140 two-byte letters already make 420 bytes. Each turn takes one character from a
    // non-empty string, so the loop ends.
    while (p.toUtf8().size() > EPC_MAX_BYTES) {
        const qsizetype nameLen = name.toUcs4().size();
        // Picks what to cut next. A name of 21 characters is cut; at 20 with text left, the text
        // is cut; at 20 with the text used up, the name is cut again.
        QString &kuerzer = nameLen > 20 || text.isEmpty() ? name : text;
        if (kuerzer.isEmpty())
            break; // cannot happen: the fixed lines stay far below the limit
        kuerzer = first_chars(kuerzer, static_cast<int>(kuerzer.toUcs4().size()) - 1);
        p = payload();
    }
    return p;
}

// Draws the symbol by hand from the module matrix of libqrencode. Callers must check for a null
// image, since a failure is reported by that and not by an exception.
QImage generate_epc_qr_image(const QString &payload) {
    const QByteArray bytes = payload.toUtf8();
    // Cleared so that the log doesn't show a leftover error from an earlier call. If the library
    // fails without setting errno, EINVAL is reported instead of "success".
    errno = 0;
    // The byte count is passed explicitly and counts UTF-8 bytes, not characters. Version 0 leaves
    // the choice of the symbol size to the library.
    QRcode *qr = QRcode_encodeData(static_cast<int>(bytes.size()), reinterpret_cast<const unsigned char *>(bytes.constData()),
                                   0, QR_ECLEVEL_M);
    if (!qr) {
        logger::log(LogLevel::Error, QStringLiteral("EPC-QR-Code konnte nicht erzeugt werden: %1")
                                         .arg(QString::fromLocal8Bit(std::strerror(errno ? errno : EINVAL))));
        return QImage();
    }
    constexpr int kPx = 6;
    constexpr int kRand = 1;
    const int w = qr->width;
    // The border is counted on both sides: a symbol of 21 modules gives (21 + 2) * 6 = 138 pixels.
    const int size = (w + 2 * kRand) * kPx;
    QImage img(size, size, QImage::Format_Grayscale8);
    // White covers the border and the light modules, so the loop below has to paint only the dark
    // ones.
    img.fill(255);
    // Only the lowest bit of a module byte says dark or light; the other bits describe the
    // module's role in the symbol and must be masked off.
    for (int y = 0; y < w; ++y)
        for (int x = 0; x < w; ++x)
            if (qr->data[y * w + x] & 1)
                for (int dy = 0; dy < kPx; ++dy) {
                    // The row address has to come from scanLine because QImage pads its rows to
                    // four bytes: 138 pixels take 140 bytes, and a plain y * size offset would
                    // skew the picture.
                    uchar *line = img.scanLine((y + kRand) * kPx + dy);
                    // Grayscale8 has one byte per pixel, so kPx bytes of 0 are one black stripe of
                    // the module.
                    std::memset(line + (x + kRand) * kPx, 0, kPx);
                }
    // The symbol belongs to the caller of the library and is released once its matrix has been
    // copied into the image.
    QRcode_free(qr);
    return img;
}

QString rechnung_fmt_datum(const QString &iso) {
    if (iso.isEmpty())
        return QString();
    // Only the date part is parsed, so "2024-03-05T10:00" prints as 05.03.2024. Text that is no
    // date is returned whole, not cut to ten characters.
    const QDate d = QDate::fromString(iso.left(10), Qt::ISODate);
    if (!d.isValid())
        return iso;
    return d.toString(QStringLiteral("dd.MM.yyyy"));
}

QString rechnung_fmt_eur(double value) {
    // The next line cuts exactly the blank and the euro sign: "1.234,56 €" becomes "1.234,56". It
    // depends on format_eur ending that way; another suffix would cost digits.
    QString t = format_eur(value); // "1.234,56 €"
    t.chop(2);
    return QStringLiteral("€ ") + t;
}

QString rechnung_fmt_menge(double value) {
    // quantities are taken with up to four decimals and print with all of
    // them: 1,125 × 40,00 must not read as 1,12
    return menge_text(value).replace(u'.', u',');
}

namespace {

const QColor kRueckzeile{0x80, 0x80, 0x80};
const QColor kKlein{0x55, 0x55, 0x55};
const QColor kUeberschrift{0x2d, 0x2d, 0x2d};
const QColor kStorno{0xb0, 0x20, 0x20};
const QColor kFusstext{0x66, 0x66, 0x66};
const QColor kFusslinie{0xdd, 0xdd, 0xdd};
const QColor kProdukt{0xb0, 0xb0, 0xa8};

struct Stile {
    ParagraphStyle body, small, rueck, title, heading;
};

// The other styles are copies derived from body, so font and leading must be set before them; a
// later change to body wouldn't reach them.
Stile stile() {
    Stile s;
    s.body.font = {FontFamily::Sans, 10, false, false};
    s.body.leading = 12;
    s.small = s.body.withSize(8, 10).withColor(kKlein);
    s.rueck = s.body.withSize(7, 9).withColor(kRueckzeile);
    s.title = s.body.withSize(16, 19).withBold();
    s.heading = s.body.withSize(12, 14).withBold().withColor(kUeberschrift);
    return s;
}

QString e(const QString &s) { return xml_escape(s); }

// A missing key and a value of blanks both come back empty, so callers need just one isEmpty()
// test to leave a line out.
QString v(const QMap<QString, QString> &d, const char *key) { return d.value(QLatin1String(key)).trimmed(); }

// A horizontal rule as a flowable: a table with one empty cell, no vertical padding and a line
// below it. That lets it stand in the Story between paragraphs.
FlowablePtr linie(double breiteMm, double staerke, const QColor &farbe) {
    auto t = make_table({{Cell()}}, {mm(breiteMm)});
    t->padding(all_cells(), 0, 0).lineBelow(all_cells(), staerke, farbe).hAlign(Align::Left);
    return t;
}

// Positions are measured up from the lower page edge: rule at 17 mm, text at 13, 9 and 5 mm. They
// fit into the 22 mm bottom margin that export_rechnung_pdf sets; a smaller margin would let the
// content run into the footer.
void fusszeile(PageCanvas &canvas, const QMap<QString, QString> &d, const QString &version) {
    const double w = canvas.frame().pageWidth();
    const double h = canvas.frame().pageHeight();
    const FontSpec f7{FontFamily::Sans, 7, false, false};
    canvas.drawLine(mm(20), h - mm(17), w - mm(20), h - mm(17), 0.3, kFusslinie);
    QStringList z1;
    if (!v(d, "vereinsname").isEmpty())
        z1 << v(d, "vereinsname");
    // Strips the separators that empty parts leave at the ends. Without a street, ", 1010 Wien"
    // becomes "1010 Wien"; with all three parts empty nothing remains and the address is skipped.
    static const QRegularExpression rand(QStringLiteral("^[\\s,]+|[\\s,]+$"));
    const QString adr =
        QStringLiteral("%1, %2 %3").arg(v(d, "vereinsadresse"), v(d, "vereins_plz"), v(d, "vereins_ort")).remove(rand);
    if (!adr.isEmpty())
        z1 << adr;
    if (!v(d, "zvr_zahl").isEmpty())
        z1 << QStringLiteral("ZVR ") + v(d, "zvr_zahl");
    if (!v(d, "uid_nummer").isEmpty())
        z1 << v(d, "uid_nummer");
    canvas.drawCentredString(w / 2, h - mm(13), z1.join(QStringLiteral(" · ")), f7, kFusstext);
    QStringList z2;
    if (!v(d, "vereins_iban").isEmpty())
        z2 << QStringLiteral("IBAN: ") + iban_druck(v(d, "vereins_iban"));
    if (!v(d, "vereins_bic").isEmpty())
        z2 << QStringLiteral("BIC: ") + v(d, "vereins_bic");
    if (!z2.isEmpty())
        canvas.drawCentredString(w / 2, h - mm(9), z2.join(QStringLiteral(" · ")), f7, kFusstext);
    if (!version.isEmpty())
        canvas.drawCentredString(w / 2, h - mm(5),
                                 QStringLiteral("Erstellt mit VelmoraVerein v%1  |  Seite %2").arg(version).arg(canvas.pageNumber()),
                                 {FontFamily::Sans, 6, false, false}, kProdukt);
}

void absender_und_anschrift(Story &story, const Stile &st, const RechnungDaten &r, const QMap<QString, QString> &d) {
    // 1. return-address line
    QStringList rueck;
    for (const QString &p : {v(d, "vereinsname"), v(d, "vereinsadresse"),
                             QStringLiteral("%1 %2").arg(v(d, "vereins_plz"), v(d, "vereins_ort")).trimmed()})
        if (!p.isEmpty())
            rueck << p;
    // With no sender data the rule and its gaps go too, so no lone line stands above the address.
    if (!rueck.isEmpty()) {
        story.push_back(Paragraph(e(rueck.join(QStringLiteral(" · "))), st.rueck));
        story.push_back(Spacer(mm(1)));
        story.push_back(linie(85, 0.3, QColor(0x99, 0x99, 0x99)));
        story.push_back(Spacer(mm(3)));
    }
    // 2. address block: customer left, sender right
    QStringList links{QStringLiteral("<b>%1</b>").arg(e(r.kundeName))};
    // The address is stored as one text with commas. "Hauptstraße 1, 1010 Wien" gives two lines,
    // and a doubled or trailing comma gives none.
    for (const QString &teil : r.kundeAdresse.split(u','))
        if (!teil.trimmed().isEmpty())
            links << e(teil.trimmed());
    if (!r.kundeUid.trimmed().isEmpty())
        links << QStringLiteral("UID: %1").arg(e(r.kundeUid.trimmed()));
    QStringList rechts;
    if (!v(d, "vereinsname").isEmpty())
        rechts << QStringLiteral("<b>%1</b>").arg(e(v(d, "vereinsname")));
    if (!v(d, "vereinsadresse").isEmpty())
        rechts << e(v(d, "vereinsadresse"));
    const QString plzOrt = QStringLiteral("%1 %2").arg(v(d, "vereins_plz"), v(d, "vereins_ort")).trimmed();
    if (!plzOrt.isEmpty())
        rechts << e(plzOrt);
    if (!v(d, "vereins_telefon").isEmpty())
        rechts << QStringLiteral("Tel: %1").arg(e(v(d, "vereins_telefon")));
    if (!v(d, "vereins_email").isEmpty())
        rechts << e(v(d, "vereins_email"));
    if (!v(d, "vereins_website").isEmpty())
        rechts << e(v(d, "vereins_website"));
    // An empty entry becomes a blank line between the contact details and the registration
    // numbers.
    rechts << QString();
    if (!v(d, "zvr_zahl").isEmpty())
        rechts << QStringLiteral("ZVR: %1").arg(e(v(d, "zvr_zahl")));
    if (!v(d, "uid_nummer").isEmpty())
        rechts << QStringLiteral("UID: %1").arg(e(v(d, "uid_nummer")));
    // Each side is a single paragraph joined with line-break tags, which is why the parts are
    // escaped one by one beforehand: escaping the joined text would print the tags. The widths add
    // up to 170 mm, A4 less the two 20 mm margins.
    auto t = make_table({{Cell(Paragraph(links.join(QStringLiteral("<br/>")), st.body)),
                          Cell(Paragraph(rechts.join(QStringLiteral("<br/>")), st.small))}},
                        {mm(95), mm(75)});
    t->valign(all_cells(), VAlign::Top).paddingLR(all_cells(), 0, 0).padding(all_cells(), 0, 0).hAlign(Align::Left);
    story.push_back(t);
}

void rechnungsdaten(Story &story, const RechnungDaten &r) {
    // Without a delivery date of its own the invoice date is printed, so the row is not left
    // blank.
    const QString leistung = r.leistungsdatum.isEmpty() ? r.datum : r.leistungsdatum;
    auto t = make_table({{"Rechnungsdatum:", rechnung_fmt_datum(r.datum)},
                         {"Leistungs-/Lieferdatum:", rechnung_fmt_datum(leistung)},
                         {"Zahlungsziel:", QStringLiteral("%1 Tage").arg(r.zahlungszielTage)},
                         {"Fällig am:", rechnung_fmt_datum(r.faelligAm)}},
                        {mm(45), mm(60)});
    t->font(all_cells(), 10).font(col(0), 10, true).padding(all_cells(), 2, 2).hAlign(Align::Left);
    story.push_back(t);
}

void positionen(Story &story, const RechnungDaten &r) {
    // A description longer than its column wraps at blanks inside it rather
    // than running over the quantity and the amounts.
    QList<QList<Cell>> rows{{"Pos.", "Bezeichnung", "Menge", "Einheit", "Einzelpreis", "Gesamt"}};
    for (const RechnungPosition &p : r.positionen)
        rows.append({QString::number(p.posNr), p.bezeichnung, rechnung_fmt_menge(p.menge),
                     p.einheit.isEmpty() ? QStringLiteral("Stk") : p.einheit, rechnung_fmt_eur(p.einzelpreis),
                     rechnung_fmt_eur(p.gesamtpreis)});
    auto t = make_table(rows, {mm(12), mm(75), mm(15), mm(18), mm(25), mm(25)});
    // Ranges run from column, row to column, row, with -1 as the last. Quantity to total are
    // aligned right, then the unit column is centred from row 1 on, below its heading.
    t->font(all_cells(), 9)
        .valign(all_cells(), VAlign::Middle)
        .padding(all_cells(), 4, 4)
        .font(row(0), 9, true)
        .fill(row(0), pdf_colors::HEADER_FILL)
        .lineBelow(row(0), 1, pdf_colors::DARK_RULE)
        .align({2, 0, 5, -1}, Align::Right)
        .align({3, 1, 3, -1}, Align::Center)
        .hAlign(Align::Left);
    // The thin lines start at row 1, which exists only when the invoice has at least one position.
    if (rows.size() > 1)
        t->lineBelow({0, 1, -1, -1}, 0.25, pdf_colors::FIELD_LINE);
    story.push_back(t);
}

void summen(Story &story, const Stile &st, const RechnungDaten &r) {
    QList<QList<Cell>> rows{{"Netto-Betrag:", rechnung_fmt_eur(r.nettoSumme)}};
    // The VAT row is optional, so the total is styled below as row(-1) and not by a fixed number.
    if (r.ustSatz > 0)
        rows.append({QStringLiteral("zzgl. Umsatzsteuer %1%:").arg(QString::number(r.ustSatz, 'f', 0)),
                     rechnung_fmt_eur(r.ustBetrag)});
    rows.append({"Gesamtbetrag:", rechnung_fmt_eur(r.bruttoSumme)});
    auto t = make_table(rows, {mm(125), mm(45)});
    t->font(all_cells(), 10)
        .align(all_cells(), Align::Right)
        .padding(all_cells(), 3, 3)
        .font(row(-1), 12, true)
        .lineAbove(row(-1), 1.5, Qt::black)
        .hAlign(Align::Left);
    story.push_back(t);
    story.push_back(Spacer(mm(5)));
    if (r.ustSatz == 0) {
        story.push_back(Paragraph(
            QStringLiteral("<i>Umsatzsteuerbefreit gemäß § 6 Abs. 1 Z 27 UStG (Kleinunternehmerregelung).</i>"), st.body));
        story.push_back(Spacer(mm(4)));
    }
    // The text is escaped before its line feeds become tags; the other way round the tags
    // themselves would be escaped and printed.
    if (!r.notiz.trimmed().isEmpty()) {
        // the note keeps the lines it was written in
        story.push_back(Paragraph(
            QStringLiteral("<b>Hinweis:</b> %1").arg(e(r.notiz.trimmed()).replace(u'\n', QStringLiteral("<br/>"))), st.body));
        story.push_back(Spacer(mm(5)));
    }
}

// Without an IBAN the whole block is dropped, including the closing request to transfer the
// amount.
void zahlungsblock(Story &story, const Stile &st, const RechnungDaten &r, const QMap<QString, QString> &d) {
    const QString iban = v(d, "vereins_iban");
    if (iban.isEmpty())
        return;
    story.push_back(Spacer(mm(5)));
    story.push_back(Paragraph(QStringLiteral("Zahlungsinformationen"), st.heading));
    story.push_back(Spacer(mm(2)));
    const QString zweck = QStringLiteral("Rechnung %1").arg(r.rechnungsnr);
    QList<QList<Cell>> bank{{"Empfänger:", d.value(QStringLiteral("vereinsname"))}, {"IBAN:", iban_druck(iban)}};
    if (!v(d, "vereins_bic").isEmpty())
        bank.append({"BIC:", v(d, "vereins_bic")});
    if (!v(d, "vereins_bank").isEmpty())
        bank.append({"Bank:", v(d, "vereins_bank")});
    bank.append({"Betrag:", rechnung_fmt_eur(r.bruttoSumme)});
    // Derived once and used for both the printed row and the QR code, so the two can't differ. If
    // it is empty, the row is left out and the code carries the purpose text instead.
    const QString rf = bank::rf_referenz(r.rechnungsnr);
    if (!rf.isEmpty())
        bank.append({"Zahlungsreferenz:", bank::rf_gruppiert(rf)});
    bank.append({"Verwendungszweck:", zweck});
    auto bankTabelle = make_table(bank, {mm(38), mm(74)});
    bankTabelle->font(all_cells(), 10).font(col(0), 10, true).padding(all_cells(), 2, 2).hAlign(Align::Left);

    QImage qr;
    // A missing code must not stop the invoice. An invalid IBAN throws and is caught here, a
    // symbol that can't be made comes back as a null image, and both lead to the bank table
    // standing alone.
    try {
        const QString payload =
            build_epc_qr_payload(d.value(QStringLiteral("vereinsname")), iban, r.bruttoSumme, v(d, "vereins_bic"), zweck,
                                 QString(), rf);
        qr = generate_epc_qr_image(payload);
    } catch (const std::exception &ex) {
        logger::log(LogLevel::Warning, QStringLiteral("EPC-QR-Code-Erstellung fehlgeschlagen: %1").arg(error_text(ex)));
        qr = QImage();
    }
    if (qr.isNull()) {
        story.push_back(bankTabelle);
    } else {
        const ParagraphStyle hinweis = st.small.withItalic().withAlign(Align::Center);
        auto qrZelle = make_table({{Cell(Image(qr, 35, 35, Align::Center))},
                                   {Cell(Paragraph(QStringLiteral("Scannen mit Banking-App<br/>(Stuzza/EPC-Standard)"), hinweis))}},
                                  {mm(38)});
        qrZelle->padding(all_cells(), 0, 0).paddingLR(all_cells(), 0, 0).padding(row(-1), 0, 2).hAlign(Align::Left);
        // The outer columns have to hold the inner tables: 38 + 74 = 112 mm in 115, and the 38 mm
        // code cell in 45.
        auto nebeneinander = make_table({{Cell(bankTabelle), Cell(qrZelle)}}, {mm(115), mm(45)});
        nebeneinander->valign(all_cells(), VAlign::Top).paddingLR(all_cells(), 0, 0).padding(all_cells(), 0, 0).hAlign(Align::Left);
        story.push_back(KeepTogether({nebeneinander}));
    }
    story.push_back(Spacer(mm(4)));
    // The due date is escaped too, because rechnung_fmt_datum returns text it can't read as a date
    // unchanged.
    story.push_back(Paragraph(QStringLiteral("Bitte überweisen Sie den Gesamtbetrag unter Angabe der Rechnungsnummer "
                                             "<b>%1</b> bis zum <b>%2</b>.")
                                  .arg(e(r.rechnungsnr), e(rechnung_fmt_datum(r.faelligAm))),
                              st.body));
}

} // namespace

void export_rechnung_pdf(const QString &filepath, const RechnungDaten &r, const QMap<QString, QString> &d,
                         const QString &version) {
    PageFrame frame;
    frame.top = mm(15);
    frame.bottom = mm(22);
    frame.left = mm(20);
    frame.right = mm(20);
    Document doc(filepath, frame);
    doc.setTitle(QStringLiteral("Rechnung %1").arg(r.rechnungsnr));
    const Stile st = stile();
    Story story;
    absender_und_anschrift(story, st, r, d);
    story.push_back(Spacer(mm(12)));
    story.push_back(Paragraph(QStringLiteral("RECHNUNG Nr. %1").arg(e(r.rechnungsnr)), st.title));
    const bool storniert = r.status == QLatin1String("storniert");
    if (storniert) {
        // A cancelled invoice printed again must not ask for payment: it is
        // marked, and the payment details and QR code are left out.
        story.push_back(Spacer(mm(2)));
        story.push_back(Paragraph(QStringLiteral("STORNIERT – diese Rechnung wurde storniert und ist nicht zu bezahlen."),
                                  st.title.withSize(12, 14).withColor(kStorno)));
    }
    story.push_back(Spacer(mm(5)));
    rechnungsdaten(story, r);
    story.push_back(Spacer(mm(8)));
    positionen(story, r);
    story.push_back(Spacer(mm(3)));
    summen(story, st, r);
    if (!storniert)
        zahlungsblock(story, st, r, d);
    // Holds references to the caller's data and version, which outlive the build call below.
    // Passing it for both page callbacks gives the same footer throughout.
    auto step = [&](PageCanvas &c) { fusszeile(c, d, version); };
    doc.build(story, step, step);
    logger::log(LogLevel::Info, QStringLiteral("Rechnungs-PDF erstellt: %1").arg(filepath));
}

// The rights check comes before the database is touched, so a refused user learns nothing about
// whether the invoice exists.
void rechnung_pdf_schreiben(const UserRecord &user, qint64 id, const QString &filepath, const QString &version) {
    require_fakturierung(user);
    struct Daten {
        std::optional<RechnungDaten> rechnung;
        QMap<QString, QString> verein;
    };
    // Both reads share one connection, and their results are carried out by value so that the PDF
    // is laid out after the database callback has ended.
    const Daten daten = db_connection([&](Connection &c) {
        return Daten{lade_rechnung(c, id), vereinsdaten_fuer_rechnung(c)};
    });
    if (!daten.rechnung)
        throw InputError(QStringLiteral("Die Rechnung existiert nicht mehr."));
    // Logs and rethrows the same exception, so the caller still sees its type and the receipt step
    // below is not reached.
    try {
        export_rechnung_pdf(filepath, *daten.rechnung, daten.verein, version);
    } catch (const std::exception &ex) {
        logger::log(LogLevel::Error, QStringLiteral("Rechnungs-PDF konnte nicht erstellt werden: %1").arg(error_text(ex)));
        throw;
    }
    rechnung_pdf_erstellt(user, id, filepath);
}

} // namespace velmora
