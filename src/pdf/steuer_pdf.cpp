/*
 * Lays out two tax sheets as PDFs, the yearly overview and the quarterly UVA sheet. Each export
 * takes amounts from its data record, formats them and appends paragraphs, tables and spacers to a
 * Story in page order, which a Document then builds into the file. The table helpers create a
 * table with its complete set of rows, then call grundstil, then add their own rules; as these
 * rules overlap, that order counts. Free text from the record reaches a markup Paragraph only
 * after escaping, otherwise it goes through PlainParagraph.
 */
#include "steuer_pdf.h"

#include "config/constants.h"
#include "config/logging.h"
#include "db/formats.h"
#include "layout/pdf_layout.h"
#include "steuer/steuer.h"

namespace velmora {
namespace {

using namespace pdf;

// Both exports draw from this palette. kTotalFill marks sum rows and also serves as the header
// ground of the KöSt detail table, so changing it affects both.
const QColor kSection{0x6b, 0x7f, 0x35};
const QColor kSubText{0x33, 0x33, 0x33};
const QColor kGrey{0x80, 0x80, 0x80};
const QColor kHeaderFill{0xe8, 0xed, 0xda};
const QColor kTotalFill{0xf5, 0xf5, 0xf3};
const QColor kGrid{0xcc, 0xcc, 0xcc};
const QColor kGridLight{0xdd, 0xdd, 0xdd};
const QColor kWarnText{0xe8, 0x77, 0x2e};
const QColor kWarnFill{0xfe, 0xf3, 0xe8};

// Filled anew by styles() for each export and held by value, so adjusting a member leaves the
// shared standard styles untouched.
struct Styles {
    ParagraphStyle title, section, sub, body, info, warning, footer, h2;
};

Styles styles() {
    const StandardStyles &std = standard_styles();
    Styles s;
    s.title = std.title;
    s.h2 = std.h2;
    s.body = std.body;
    // The next statement replaces only spaceAfter, so the other spacing of a section heading stays
    // that of h1, while the sub style sets its spacing through withSpace.
    s.section = std.h1.withName(QStringLiteral("steuer_section")).withSize(16, 20).withColor(kSection);
    s.section.spaceAfter = 6;
    s.sub =
        std.h2.withName(QStringLiteral("steuer_sub")).withSize(12, 15).withColor(kSubText).withSpace(12, 6);
    s.info = std.body.withName(QStringLiteral("steuer_info")).withSize(9, 11).withColor(kGrey);
    s.warning = std.body.withName(QStringLiteral("steuer_warning")).withSize(10, 13).withColor(kWarnText);
    s.footer = std.body.withName(QStringLiteral("steuer_footer"))
                   .withSize(7, 9)
                   .withColor(kGrey)
                   .withAlign(Align::Center);
    return s;
}

QString datum(const QString &iso) {
    return format_datum(iso);
}

QString eur(const Decimal &d) {
    return format_eur(d);
}

/// The standard look of the overview's tables: 0.5 pt grid, bold header.
void grundstil(Table &t, double size, const QColor &header, const QColor &grid, double pad) {
    // The size for the whole table comes first and the bold rule for row 0 after it, because both
    // cover the header cells. Callers likewise put their own fonts, fills and paddings after
    // grundstil.
    t.font(all_cells(), size)
        .font(row(0), size, true)
        .fill(row(0), header)
        .grid(all_cells(), 0.5, grid)
        .padding(all_cells(), pad, pad)
        .paddingLR(all_cells(), pad, pad);
    t.hAlign(Align::Left);
}

// row(-1) counts from the end, so the mark lands on the last row however many rows precede it.
// With rates of 10 and 20 % the USt table has a header, two rates and SUMME, and index 3 is
// marked. Call it after grundstil, whose font rule for all cells also covers this row.
void summenzeile(Table &t, double size) {
    t.font(row(-1), size, true).fill(row(-1), kTotalFill);
}

/// A text on a coloured ground with 5 pt around it.
FlowablePtr hinterlegt(const QString &markup, const ParagraphStyle &style, const QColor &fill, double width) {
    // A table with one cell supplies the coloured box. `markup` is parsed, so callers must escape
    // variable text beforehand. A width of 450 leaves 440 pt for the text once the padding on both
    // sides is taken off.
    auto t = make_table({{Cell(Paragraph(markup, style))}}, {width});
    t->fill(all_cells(), fill).padding(all_cells(), 5, 5).paddingLR(all_cells(), 5, 5);
    t->hAlign(Align::Left);
    return t;
}

// Both settings are printed whatever their value: a false flag shows the opposite status with ✗
// instead of dropping the row.
FlowablePtr status_tabelle(const SteuerDaten &d) {
    auto t = make_table(
        {{QStringLiteral("Einstellung"), QStringLiteral("Status")},
         {QStringLiteral("Kleinunternehmerregelung"),
          d.is_kleinunternehmer ? QStringLiteral("✓ Aktiv") : QStringLiteral("✗ Regelbesteuerung")},
         {QStringLiteral("KöSt-Befreiung (Standard)"),
          d.is_koest_befreit_default ? QStringLiteral("✓ Befreit") : QStringLiteral("✗ Pflichtig")}},
        {150, 200});
    grundstil(*t, 10, kHeaderFill, kGrid, 5);
    // Narrows the left and right padding from the 5 pt of grundstil to 4 pt; top and bottom keep 5
    // pt.
    t->paddingLR(all_cells(), 4, 4).valign(all_cells(), VAlign::Middle);
    return t;
}

FlowablePtr kennzahlen_tabelle(const SteuerDaten &d) {
    auto t = make_table({{QStringLiteral("Kennzahl"), QStringLiteral("Betrag")},
                         {QStringLiteral("Einnahmen gesamt"), eur(d.einnahmen_gesamt)},
                         {QStringLiteral("Ausgaben gesamt"), eur(d.ausgaben_gesamt)},
                         {QStringLiteral("Überschuss / Verlust"), eur(d.gewinn_verlust)},
                         {QString(), QString()},
                         {QStringLiteral("Umsatz (Brutto)"), eur(d.umsatz_brutto)},
                         {QStringLiteral("Kleinunternehmergrenze"), eur(d.ku_grenze)}},
                        {180, 120});
    grundstil(*t, 10, kHeaderFill, kGrid, 4);
    // Row 3 is the line "Überschuss / Verlust", counted with the header as 0, Einnahmen as 1 and
    // Ausgaben as 2. The index is fixed, so a row inserted above that line means moving it here
    // too. The empty row 4 separates the result from the turnover and its limit.
    t->font(row(3), 10, true).fill(row(3), kTotalFill).align(col(1), Align::Right);
    return t;
}

// The last row prints einnahmen_gesamt as the record delivers it; nothing is added up here from
// the two rows above.
FlowablePtr koest_tabelle(const SteuerDaten &d) {
    auto t = make_table({{QStringLiteral("Kategorie"), QStringLiteral("Betrag"), QStringLiteral("Hinweis")},
                         {QStringLiteral("KöSt-befreite Einnahmen"), eur(d.koest_befreit),
                          QStringLiteral("Ideeller Bereich, Vermögensverwaltung")},
                         {QStringLiteral("KöSt-pflichtige Einnahmen"), eur(d.koest_pflichtig),
                          QStringLiteral("Wirtschaftlicher Geschäftsbetrieb")},
                         {QStringLiteral("Gesamt Einnahmen"), eur(d.einnahmen_gesamt), QString()}},
                        {150, 100, 200});
    grundstil(*t, 9, kHeaderFill, kGrid, 4);
    summenzeile(*t, 9);
    t->align(col(1), Align::Right).valign(all_cells(), VAlign::Top);
    return t;
}

// Lists the first 20 entries in the order of the record. An empty list would leave a table with
// nothing but its header, which is why the caller skips the table in that case.
FlowablePtr koest_details_tabelle(const SteuerDaten &d, const Styles &st) {
    QList<QList<Cell>> rows{{QStringLiteral("Datum"), QStringLiteral("Beleg-Nr."),
                             QStringLiteral("Beschreibung"), QStringLiteral("Betrag")}};
    // The description is a paragraph, so it can wrap inside its 200 pt column. It carries its own
    // style, whose 8 pt has to match the size passed to grundstil for the other cells.
    const ParagraphStyle text = st.body.withSize(8, 10);
    const int n = static_cast<int>(d.koest_details.size());
    // std::min ends the loop at the end of a shorter list. left(40) keeps the first 40 UTF-16
    // units of a description and returns shorter text whole, which limits how tall a row can get.
    for (int i = 0; i < std::min(n, 20); ++i) {
        const KoestDetail &k = d.koest_details[i];
        rows << QList<Cell>{datum(k.datum), k.belegnr, Cell(PlainParagraph(k.beschreibung.left(40), text)),
                            eur(k.betrag)};
    }
    // With 25 entries the table shows 20 and closes with "... und 5 weitere"; with exactly 20 this
    // row is left out.
    if (n > 20)
        rows << QList<Cell>{QString(), QString(), QStringLiteral("... und %1 weitere").arg(n - 20),
                            QString()};
    auto t = make_table(rows, {70, 80, 200, 80});
    grundstil(*t, 8, kTotalFill, kGridLight, 3);
    // The table can reach 22 rows (header, 20 entries, remainder) and may run over a page end;
    // repeatRows(1) then shows the header again on the next page.
    t->align(col(3), Align::Right).valign(all_cells(), VAlign::Top).repeatRows(1);
    return t;
}

FlowablePtr ust_tabelle(const SteuerDaten &d) {
    QList<QList<Cell>> rows{{QStringLiteral("USt-Satz"), QStringLiteral("Netto"), QStringLiteral("USt"),
                             QStringLiteral("Bezeichnung")}};
    // One row per tax rate, in the order of the container. The key is both printed and used to
    // look up the description. Without any rates, the header and the SUMME row remain.
    for (auto it = d.ust_nach_satz.cbegin(); it != d.ust_nach_satz.cend(); ++it)
        rows << QList<Cell>{QStringLiteral("%1 %").arg(it.key()), eur(it.value().netto), eur(it.value().ust),
                            ust_bezeichnung(it.key())};
    // Has to be appended last, since summenzeile marks the final row. The totals are taken from
    // the record, not from the rows above.
    rows << QList<Cell>{QStringLiteral("SUMME"), eur(d.netto_gesamt()), eur(d.ust_gesamt), QString()};
    auto t = make_table(rows, {60, 90, 90, 180});
    grundstil(*t, 9, kHeaderFill, kGrid, 4);
    summenzeile(*t, 9);
    t->align(col(0), Align::Center).align(col(1), Align::Right).align(col(2), Align::Right);
    return t;
}

/// Lines of "• <b>bold</b> rest"; an empty bold part gives a plain line.
FlowablePtr punkte(const QList<std::pair<const char *, const char *>> &zeilen, const ParagraphStyle &style) {
    QStringList l;
    for (const auto &[fett, rest] : zeilen) {
        // Both parts are escaped before the bold and line break tags are added, so only the tags
        // set here act as markup.
        const QString r = xml_escape(QString::fromUtf8(rest));
        // The space after a bold label belongs to the second string, as in "Abgabetermin:" with "
        // 30. April". *fett reads the first character, so the pointer may be empty text but not
        // null. arg() with two strings fills both places in one pass and leaves a %1 or %2 inside
        // the inserted text alone.
        l << (*fett ? QStringLiteral("• <b>%1</b>%2").arg(xml_escape(QString::fromUtf8(fett)), r)
                    : QStringLiteral("• ") + r);
    }
    return Paragraph(l.join(QStringLiteral("<br/>")), style);
}

} // namespace

// The order of the push_back calls is the order on the page: heading, summary, KöSt, USt, then
// form hints and disclaimer.
void export_steuer_uebersicht_pdf(const QString &filepath, const SteuerDaten &d, const QDateTime &erstellt) {
    const Styles st = styles();
    Story s;
    // Paragraph parses markup, so a name such as "Sport & Spiel" has to be escaped first. The
    // address below goes in raw because PlainParagraph takes plain text.
    s.push_back(Paragraph(QStringLiteral("<b>%1</b>").arg(xml_escape(d.vereinsname)), st.title));
    if (!d.vereinsadresse.isEmpty()) s.push_back(PlainParagraph(d.vereinsadresse, st.info));
    s.push_back(PlainParagraph(QStringLiteral("Steuer-Datenaufbereitung %1  |  Zeitraum: %2 – %3")
                                   .arg(QString::number(d.jahr), datum(d.von), datum(d.bis)),
                               st.info));
    s.push_back(PlainParagraph(QStringLiteral("Erstellt am %1 mit VelmoraVerein v%2")
                                   .arg(erstellt.toString(QStringLiteral("dd.MM.yyyy HH:mm")), VERSION),
                               st.info));
    s.push_back(Spacer(mm(8)));

    s.push_back(PlainParagraph(QStringLiteral("📊  Zusammenfassung"), st.section));
    s.push_back(status_tabelle(d));
    s.push_back(Spacer(mm(5)));
    s.push_back(kennzahlen_tabelle(d));
    s.push_back(Spacer(mm(2)));
    {
        QStringList zeilen;
        // Each line is escaped before joining; escaping the joined text would turn the line breaks
        // into visible characters.
        for (const QString &z : d.ku_zeilen(true))
            zeilen << z.trimmed().toHtmlEscaped();
        s.push_back(Paragraph(zeilen.join(QStringLiteral("<br/>")), st.info));
    }
    // ku_sofort() matters only once the limit is exceeded. It chooses between the text for an
    // immediate start of the USt-Pflicht and the one for a start in the following year.
    if (d.ku_ueberschritten) {
        s.push_back(Spacer(mm(3)));
        s.push_back(hinterlegt(
            d.ku_sofort()
                ? QStringLiteral("⚠️ <b>ACHTUNG:</b> Die Kleinunternehmergrenze wurde um mehr als 10 % "
                                 "überschritten! Die USt-Pflicht (Regelbesteuerung) beginnt sofort, mit dem Umsatz, "
                                 "der die Grenze um mehr als 10 % überschreitet. Bitte Steuerberater kontaktieren.")
                : QStringLiteral("⚠️ <b>ACHTUNG:</b> Die Kleinunternehmergrenze wurde überschritten! Ab dem "
                                 "Folgejahr besteht USt-Pflicht (Regelbesteuerung). Bitte Steuerberater "
                                 "kontaktieren."),
            st.warning, kWarnFill, 450));
    }

    s.push_back(Spacer(mm(8)));
    s.push_back(PlainParagraph(QStringLiteral("🏛️  Körperschaftsteuer (KöSt)"), st.section));
    s.push_back(
        Paragraph(QStringLiteral("Daten für Formular E1 – Körperschaftsteuererklärung<br/>"
                                 "Rechtsgrundlage: §§ 34-47 BAO (Gemeinnützigkeit), § 5 KStG (Befreiung)"),
                  st.info));
    s.push_back(Spacer(mm(3)));
    s.push_back(koest_tabelle(d));
    if (!d.koest_details.isEmpty()) {
        s.push_back(Spacer(mm(5)));
        s.push_back(Paragraph(QStringLiteral("<b>KöSt-pflichtige Einnahmen (Details):</b>"), st.body));
        s.push_back(Spacer(mm(2)));
        s.push_back(koest_details_tabelle(d, st));
    }

    s.push_back(Spacer(mm(8)));
    s.push_back(PlainParagraph(QStringLiteral("💶  Umsatzsteuer (USt)"), st.section));
    s.push_back(Paragraph(QStringLiteral("Daten für Formular U30 (Jahreserklärung) / UVA (Voranmeldung)<br/>"
                                         "Rechtsgrundlage: § 6 Abs. 1 Z 27 UStG (Kleinunternehmerregelung)"),
                          st.info));
    s.push_back(Spacer(mm(3)));
    // The notice is an addition, not a replacement: ust_tabelle follows in both cases.
    if (d.is_kleinunternehmer) {
        s.push_back(
            Paragraph(QStringLiteral("ℹ️ <b>Kleinunternehmerregelung aktiv:</b> Keine USt-Ausweisung auf "
                                     "Rechnungen, kein Vorsteuerabzug, keine USt-Zahllast."),
                      st.body));
        if (!d.ku_ust_warnung().isEmpty()) {
            s.push_back(Spacer(mm(2)));
            // hinterlegt parses its text as markup, so the warning is escaped here.
            s.push_back(hinterlegt(QStringLiteral("⚠️ ") + d.ku_ust_warnung().toHtmlEscaped(), st.warning, kWarnFill, 450));
        }
        s.push_back(Spacer(mm(3)));
    }
    s.push_back(ust_tabelle(d));
    s.push_back(Spacer(mm(5)));
    s.push_back(Paragraph(QStringLiteral("<b>Vorsteuer:</b> ") + xml_escape(d.vorsteuer_hinweis), st.info));

    // From here to the disclaimer the text is fixed and does not depend on `d`; changed form
    // numbers or deadlines have to be edited in these literals.
    s.push_back(PageBreak());
    s.push_back(PlainParagraph(QStringLiteral("📝  Formular-Hinweise"), st.section));
    s.push_back(Paragraph(QStringLiteral("<b>Formular E1 (Körperschaftsteuererklärung)</b>"), st.sub));
    s.push_back(
        punkte({{"Kennzahl 9040:", " Einkünfte aus Gewerbebetrieb (KöSt-pflichtig)"},
                {"Kennzahl 9050:", " Steuerbefreite Einnahmen (ideeller Bereich)"},
                {"Abgabetermin:", " 30. April des Folgejahres (ohne Steuerberater)"},
                {"Abgabetermin:", " 30. Juni des Folgejahres (mit Steuerberater)"},
                {"", "Gemeinnützige Vereine mit nur steuerbefreiten Tätigkeiten müssen keine E1 abgeben."}},
               st.body));
    s.push_back(Spacer(mm(5)));
    s.push_back(Paragraph(QStringLiteral("<b>Formular U30 (USt-Jahreserklärung)</b>"), st.sub));
    s.push_back(punkte(
        {{"Kennzahl 000:", " Gesamtbetrag der Bemessungsgrundlagen (Umsätze)"},
         {"Kennzahl 016:", " Steuerfreie Umsätze (Kleinunternehmer, § 6 Abs. 1 Z 27)"},
         {"Kennzahl 060:", " Vorsteuer (nur bei Regelbesteuerung)"},
         {"Abgabetermin:", " 30. April des Folgejahres"},
         {"", "Kleinunternehmer: Erklärung meist nicht erforderlich, außer bei Vorjahres-Regelbesteuerung."}},
        st.body));
    s.push_back(Spacer(mm(5)));
    s.push_back(Paragraph(QStringLiteral("<b>Formular UVA (USt-Voranmeldung)</b>"), st.sub));
    // These deadlines are typed in, whereas export_uva_pdf asks uva_abgabetermin, so a change has
    // to be made in both places.
    s.push_back(punkte({{"", "Quartalsmeldung (bei Umsatz < € 100.000/Jahr)"},
                        {"", "Abgabe bis zum 15. des auf das Quartal zweitfolgenden Monats"},
                        {"", "Q1 (Jan-Mär): Abgabe bis 15. Mai"},
                        {"", "Q2 (Apr-Jun): Abgabe bis 15. August"},
                        {"", "Q3 (Jul-Sep): Abgabe bis 15. November"},
                        {"", "Q4 (Okt-Dez): Abgabe bis 15. Februar"},
                        {"", "Kleinunternehmer sind von UVA befreit."}},
                       st.body));
    s.push_back(Spacer(mm(8)));
    s.push_back(
        Paragraph(QStringLiteral("<b>⚠️ Haftungsausschluss:</b><br/>"
                                 "Diese Übersicht ist eine Hilfe für die Steuererklärung und ersetzt keine "
                                 "Steuerberatung. Die Zahlen wurden automatisch aus den Buchungen erstellt. "
                                 "Für Richtigkeit und Vollständigkeit wird keine Haftung übernommen. "
                                 "Im Zweifel wenden Sie sich bitte an eine Steuerberaterin oder einen "
                                 "Steuerberater."),
                  st.info));
    s.push_back(Spacer(mm(10)));
    s.push_back(PlainParagraph(
        QStringLiteral("⚓ Erstellt mit VelmoraVerein v%1  |  %2").arg(VERSION, WEBSITE), st.footer));

    // On A4, side margins of 15 mm leave 180 mm, about 510 pt. The widest tables and the warning
    // boxes take 450 pt; wider columns must stay within that space.
    PageFrame frame;
    frame.top = mm(15);
    frame.bottom = mm(20);
    frame.left = mm(15);
    frame.right = mm(15);
    Document doc(filepath, frame);
    doc.setTitle(QStringLiteral("Steuer-Datenaufbereitung %1").arg(d.jahr));
    doc.build(s);
    // Logged after build() returns, so an exception from it leaves no success message behind.
    log_info(QStringLiteral("Steuer-Übersicht PDF exportiert: %1").arg(filepath));
}

// The association name is a parameter, while the address comes from the record and its line is
// dropped when empty.
void export_uva_pdf(const QString &filepath, const QuartalDaten &d, const QString &vereinsname) {
    const Styles st = styles();
    Story s;
    s.push_back(Paragraph(QStringLiteral("<b>%1</b>").arg(xml_escape(vereinsname)), st.title));
    if (!d.vereinsadresse.isEmpty()) s.push_back(PlainParagraph(d.vereinsadresse, st.body));
    s.push_back(
        PlainParagraph(QStringLiteral("USt-Voranmeldung (UVA) – Q%1 %2").arg(d.quartal).arg(d.jahr), st.h2));
    s.push_back(PlainParagraph(QStringLiteral("Zeitraum: %1 – %2").arg(datum(d.von), datum(d.bis)), st.body));
    s.push_back(Spacer(mm(8)));

    QList<QList<Cell>> rows{{QStringLiteral("USt-Satz"), QStringLiteral("Bemessungsgrundlage (Netto)"),
                             QStringLiteral("USt-Betrag")}};
    for (auto it = d.ust_nach_satz.cbegin(); it != d.ust_nach_satz.cend(); ++it)
        rows << QList<Cell>{QStringLiteral("%1 %").arg(it.key()), eur(it.value().netto), eur(it.value().ust)};
    // Stays the last row for summenzeile. For a quarter without any rates it directly follows the
    // header.
    rows << QList<Cell>{QStringLiteral("SUMME"), eur(d.netto_gesamt()), eur(d.ust_gesamt)};
    auto t = make_table(rows, {80, 150, 100});
    grundstil(*t, 10, kHeaderFill, kGrid, 5);
    summenzeile(*t, 10);
    t->align(col(1), Align::Right).align(col(2), Align::Right);
    s.push_back(t);

    s.push_back(Spacer(mm(8)));
    // The day is fixed here as the 15th; uva_abgabetermin supplies what follows it for the given
    // year and quarter.
    s.push_back(Paragraph(QStringLiteral("<b>Abgabetermin UVA Q%1:</b> 15. %2")
                              .arg(QString::number(d.quartal), uva_abgabetermin(d.jahr, d.quartal)),
                          st.body));
    s.push_back(Spacer(mm(10)));
    s.push_back(PlainParagraph(QStringLiteral("⚓ Erstellt mit VelmoraVerein v%1").arg(VERSION), st.footer));

    PageFrame frame;
    // Margins of 20 mm leave 170 mm on A4, about 482 pt, for a table 330 pt wide.
    frame.top = frame.bottom = frame.left = frame.right = mm(20);
    Document doc(filepath, frame);
    doc.setTitle(QStringLiteral("USt-Voranmeldung Q%1 %2").arg(d.quartal).arg(d.jahr));
    doc.build(s);
    log_info(QStringLiteral("UVA PDF exportiert: %1").arg(filepath));
}

} // namespace velmora
