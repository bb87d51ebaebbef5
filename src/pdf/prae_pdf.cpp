/*
 * Turns one year's PRAE figures into a printable report to the tax office. The export function
 * loads the figures through a database connection and passes them on with the current date; the
 * writer then appends paragraphs, spacers and the recipient table to a story in reading order and
 * lets the document lay it out at the end. Styles and table are built by helpers local to this
 * unit, and the writer itself needs no database.
 */
#include "prae_pdf.h"

#include "config/constants.h"
#include "config/logging.h"
#include "db/connection.h"
#include "db/formats.h"
#include "layout/pdf_layout.h"
#include "pdf_frame.h"
#include "prae/prae_verwaltung.h"
#include "util/heute.h"

namespace velmora {
namespace {

using namespace pdf;

// Heading, grey, rule and header fill repeat values of pdf_colors (ACCENT, GREY, DARK_RULE,
// HEADER_FILL), so a colour change there has to be made here too to keep the reports alike.
const QColor kHeading{0x6b, 0x7f, 0x35};
const QColor kGrey{0x80, 0x80, 0x80};
const QColor kRule{0x33, 0x33, 0x33};
const QColor kHeaderFill{0xe8, 0xed, 0xda};
const QColor kStripe{0xf9, 0xf9, 0xf7};

struct Styles {
    ParagraphStyle title, heading, sub, body, legal, product;
};

// The body style must be complete before the others are derived, because each starts as a copy of
// it and changes only what differs. The sub style, for example, keeps the 10 pt font and 12 pt
// leading and takes only a new name and colour.
Styles styles() {
    Styles s;
    s.body.name = QStringLiteral("prae_body");
    s.body.font = {FontFamily::Sans, 10, false, false};
    s.body.leading = 12;
    s.title = s.body.withName(QStringLiteral("prae_title"))
                  .withSize(18, 22)
                  .withBold()
                  .withAlign(Align::Center)
                  .withSpace(0, 6);
    s.heading = s.body.withName(QStringLiteral("prae_heading"))
                    .withSize(14, 18)
                    .withBold()
                    .withColor(kHeading)
                    .withSpace(0, 4);
    s.sub = s.body.withName(QStringLiteral("prae_sub")).withColor(kGrey);
    s.legal = s.body.withName(QStringLiteral("prae_legal")).withSize(8, 10).withColor(kGrey);
    s.product = s.body.withName(QStringLiteral("prae_product"))
                    .withSize(7, 9)
                    .withColor(kGrey)
                    .withAlign(Align::Center);
    return s;
}

/// Plain text as paragraph markup, line breaks kept.
QString markup(const QString &text) {
    // Escaping comes first; the other way round, the inserted break tags would be escaped as well
    // and printed as text. "A & B", a line feed and "C" become "A &amp; B<br/>C".
    return xml_escape(text).replace(u'\n', QStringLiteral("<br/>"));
}

QString dash_if_empty(const QString &s) {
    // Blanks alone count as empty, but any other text is returned untrimmed.
    return s.trimmed().isEmpty() ? QStringLiteral("–") : s;
}

// Needs one row of seven cells per recipient between the header and the total, matching the seven
// column widths. The total is taken from m.gesamt and not added up here, so the caller must supply
// figures that agree.
FlowablePtr recipient_table(const PraeJahresmeldung &m, const Styles &st) {
    const ParagraphStyle head = st.body.withBold();
    const ParagraphStyle headRight = head.withAlign(Align::Right);
    const ParagraphStyle headCentre = head.withAlign(Align::Center);
    QList<QList<Cell>> rows;
    rows << QList<Cell>{
        Paragraph(QStringLiteral("Nr."), headCentre),    Paragraph(QStringLiteral("Name"), head),
        Paragraph(QStringLiteral("Geburtsdatum"), head), Paragraph(QStringLiteral("SV-Nr."), head),
        Paragraph(QStringLiteral("Adresse"), head),      Paragraph(QStringLiteral("Einsatztage"), headRight),
        Paragraph(QStringLiteral("Betrag €"), headRight)};
    int nr = 0;
    for (const PraeMeldungZeile &z : m.zeilen) {
        // Numbering starts at 1 because nr is raised before use. Trimming removes the stray blank
        // that remains when either name part is empty.
        rows << QList<Cell>{QString::number(++nr),
                            QStringLiteral("%1 %2").arg(z.vorname, z.nachname).trimmed(),
                            dash_if_empty(format_datum(z.geburtsdatum)),
                            dash_if_empty(z.svnr),
                            PlainParagraph(dash_if_empty(z.adresse), st.body),
                            QString::number(z.einsatztage),
                            format_eur(z.summe)};
    }
    rows << QList<Cell>{
        QString(),
        QString(),
        QString(),
        QString(),
        Paragraph(QStringLiteral("<b>SUMME:</b>"), st.body),
        QString(),
        Paragraph(QStringLiteral("<b>%1</b>").arg(format_eur(m.gesamt)), st.body.withAlign(Align::Right))};

    // "Geburtsdatum" and "Einsatztage" in 10 pt bold need a little more
    // than 65 and 50 pt, and a total of six figures ("172.800,00 €" in
    // 10 pt bold) about 75 pt; the address wraps and gives up the room.
    auto t = make_table(rows, {25, 85, 80, 70, 100, 66, 80});
    // Index of the total row: three recipients give five rows, so last is 4 and the recipients
    // occupy rows 1 to 3.
    const int last = static_cast<int>(rows.size()) - 1;
    // Cell ranges read as first column, first row, last column, last row, with -1 for the end. The
    // column alignments start at row 1 and so leave out the header, whose paragraphs carry their
    // own alignment.
    t->font(all_cells(), 9)
        .valign(all_cells(), VAlign::Top)
        .padding(all_cells(), 4, 4)
        .fill(row(0), kHeaderFill)
        .lineBelow(row(0), 1, kRule)
        .lineAbove(row(last), 1.5, kRule)
        .align({0, 1, 0, -1}, Align::Center)
        .align({5, 1, 6, -1}, Align::Right)
        .font({0, last, -1, last}, 10, true);
    // Stripes only the recipient rows: with last = 4, rows 1 and 3 are white and row 2 is tinted,
    // while header and total are left out.
    for (int r = 1; r < last; ++r)
        t->fill(row(r), r % 2 == 1 ? QColor(Qt::white) : kStripe);
    // The columns add up to 506 points, just under the roughly 510 that A4 leaves between two 15
    // mm margins. Widening one column therefore means narrowing another.
    t->hAlign(Align::Left);
    return t;
}

} // namespace

// The date is a parameter, which hides the function of the same name in here, so the output
// depends on the arguments and not on the clock.
void write_prae_jahresmeldung_pdf(const QString &filepath, const QString &vereinsname,
                                  const PraeJahresmeldung &m, const QDate &heute) {
    const Styles st = styles();
    const QString jahr = QString::number(m.jahr);
    const QString folgejahr = QString::number(m.jahr + 1);
    Story story;
    // The name is placed inside markup and therefore goes through markup() first; the address
    // below does too, which also keeps its line breaks.
    story.push_back(Paragraph(QStringLiteral("<b>%1</b>").arg(markup(vereinsname)), st.title));
    if (!m.vereinsadresse.isEmpty()) story.push_back(Paragraph(markup(m.vereinsadresse), st.body));
    if (!m.zvr_zahl.isEmpty())
        story.push_back(PlainParagraph(QStringLiteral("ZVR-Zahl: %1").arg(m.zvr_zahl), st.body));
    story.push_back(Spacer(mm(8)));
    story.push_back(
        Paragraph(QStringLiteral("<b>MELDUNG – Pauschale Reiseaufwandsentschädigung (PRAE) %1</b>").arg(jahr),
                  st.heading));
    story.push_back(PlainParagraph(QStringLiteral("gemäß § 3 Abs. 1 Z 16c EStG  |  Erstellt am %1")
                                       .arg(heute.toString(QStringLiteral("dd.MM.yyyy"))),
                                   st.sub));
    story.push_back(Spacer(mm(6)));
    // The deadline falls in the year after the reported one: a report for 2024 names 28 February
    // 2025.
    story.push_back(
        Paragraph(QStringLiteral("<b>Meldepflicht:</b> Diese Aufstellung ist gemäß § 109a EStG bis "
                                 "spätestens <b>28. Februar %1</b> an das zuständige Finanzamt zu "
                                 "übermitteln.")
                      .arg(folgejahr),
                  st.body));
    story.push_back(Spacer(mm(6)));
    // Without recipients a single sentence replaces both table and summary, since the table would
    // consist of just a header and a total.
    if (m.zeilen.isEmpty()) {
        story.push_back(PlainParagraph(
            QStringLiteral("Im Jahr %1 wurden keine PRAE-Auszahlungen getätigt.").arg(jahr), st.body));
    } else {
        story.push_back(recipient_table(m, st));
        story.push_back(Spacer(mm(6)));
        story.push_back(Paragraph(QStringLiteral("<b>Zusammenfassung %1:</b><br/>Anzahl Empfänger: %2<br/>"
                                                 "Gesamtbetrag: %3")
                                      .arg(jahr, QString::number(m.zeilen.size()), format_eur(m.gesamt)),
                                  st.body));
    }
    story.push_back(Spacer(mm(10)));
    story.push_back(Paragraph(
        QStringLiteral(
            "<b>Rechtsgrundlage:</b><br/>"
            "Die pauschale Reiseaufwandsentschädigung (PRAE) ist gemäß § 3 Abs. 1 Z 16c EStG von der "
            "Einkommensteuer befreit und gemäß § 49 Abs. 3 Z 28 ASVG sozialversicherungsfrei, sofern "
            "folgende Grenzen eingehalten werden:<br/>"
            "• Höchstens 120 Euro pro Einsatztag<br/>"
            "• Höchstens 720 Euro pro Monat<br/>"
            "Die Auszahlung erfolgt ausschließlich für ehrenamtliche Tätigkeiten im Rahmen des "
            "gemeinnützigen Sportvereins."),
        st.legal));
    story.push_back(Spacer(mm(15)));
    story.push_back(PlainParagraph(QString(50, u'_'), st.body));
    story.push_back(PlainParagraph(
        QStringLiteral("Datum, Unterschrift (vertretungsbefugtes Organ des Vereins)"), st.body));
    story.push_back(Spacer(mm(10)));
    story.push_back(PlainParagraph(
        QStringLiteral("⚓ Erstellt mit VelmoraVerein v%1  |  %2").arg(VERSION, WEBSITE), st.product));

    // These margins differ from the common frame, whose bottom margin is 22 mm. The build below
    // gets no page callbacks, so the product line above is ordinary story content and appears
    // once, after the signature, not on each page.
    PageFrame frame;
    frame.top = mm(20);
    frame.bottom = mm(20);
    frame.left = mm(15);
    frame.right = mm(15);
    Document doc(filepath, frame);
    doc.setTitle(QStringLiteral("PRAE-Jahresmeldung %1").arg(jahr));
    doc.build(story);
}

void export_prae_jahresmeldung_pdf(const UserRecord &user, const QString &filepath, const QString &vereinsname, int jahr) {
    // The callback returns the complete report by value, so the PDF is written from that copy
    // after the database call has ended.
    const PraeJahresmeldung m = db_connection([&](Connection &c) { return prae_jahresmeldung(user, c, jahr); });
    write_prae_jahresmeldung_pdf(filepath, vereinsname, m, heute());
    log_info(QStringLiteral("PRAE-Jahresmeldung PDF exportiert: %1").arg(filepath));
}

} // namespace velmora
