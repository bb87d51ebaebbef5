/*
 * Lays out three confirmations for an association: a single donation, a year's donations to one
 * donor, and an advertising service paid for by a sponsor. Each export opens a document with the
 * shared margins, fills a Story from top to bottom with the association's head, tables, legal
 * wording and signature lines, and hands it to build_with_footer, after which the path is logged.
 * The single donation and the advertising confirmation also exist as a blank form, where
 * underscores replace the values. Paragraph takes markup and needs escaped text, while
 * PlainParagraph is given the raw text; mixing them up would show entities or misread names.
 */
#include "spenden_pdf.h"

#include "betrag_in_worten.h"
#include "config/logging.h"
#include "db/formats.h"
#include "pdf_frame.h"
#include "spenden/spenden.h"

#include <QRegularExpression>

namespace velmora {

using namespace pdf;

namespace {

/// The amount in words with soft hyphens between its parts: a long number
/// word breaks after "tausend", "hundert" or "und" ("siebenhundert-
/// siebenundsiebzig"), never in the middle of one.
QString worte_mit_trennstellen(const Decimal &betrag) {
    // Rounded to cents first, so the words describe the same amount as the two decimals printed in
    // figures.
    QString t = _betrag_in_worten(betrag.rounded(2).to_double());
    // The lookahead allows a break only inside a word: "siebenhundert" at the end of a word gets
    // none. The lookbehind is needed for that case, because once "hundert" fails to match, the
    // "und" inside it would match before the "e" and split the word there.
    static const QRegularExpression teile(QStringLiteral("(tausend|hundert|(?<!h)und)(?=\\p{Ll})"));
    // U+00AD stays invisible unless the line breaks at it, so a short amount looks unchanged.
    return t.replace(teile, QStringLiteral("\\1") + QChar(0x00AD));
}

/// The 50 underscores of a line to fill in by hand.
const QString LEERZEILE = QString(50, u'_');

/// The four text styles the confirmations share.
struct Stile {
    ParagraphStyle text;      // body text without spacing: the gaps are set explicitly
    ParagraphStyle feld;      // field text 11/14
    ParagraphStyle feldFett;  // the same in bold
    ParagraphStyle rechtlich; // legal text 8/10, grey
    ParagraphStyle klein;     // small centred text 9/11
};

// Built on the first call and kept for the rest of the program, so the returned reference stays
// valid and the exports share one set.
const Stile &stile() {
    static const Stile s = [] {
        const StandardStyles &st = standard_styles();
        Stile r;
        // the derived styles set their own spacing: none around a paragraph
        const ParagraphStyle basis = st.body.withSpace(0, 0);
        r.text = basis.withName(QStringLiteral("text"));
        // The bold field style is derived from this one, so a change of size here reaches labels,
        // values and underscores alike and keeps a row on one height.
        r.feld = basis.withName(QStringLiteral("feld")).withSize(11, 14);
        r.feldFett = r.feld.withName(QStringLiteral("feld_fett")).withBold();
        r.rechtlich = basis.withName(QStringLiteral("rechtlich")).withSize(8, 10).withColor(pdf_colors::LEGAL);
        r.klein = basis.withName(QStringLiteral("klein"))
                      .withSize(9, 11)
                      .withAlign(Align::Center)
                      .withColor(pdf_colors::GREY);
        return r;
    }();
    return s;
}

// Escapes its argument itself, so it must be given raw text: an "&" escaped beforehand would print
// as "&amp;". The result is markup and belongs in a Paragraph, not in a PlainParagraph.
QString fett(const QString &text) { return QStringLiteral("<b>%1</b>").arg(xml_escape(text)); }

// Sets 25 mm above and below in place of the frame's standard and leaves the side margins alone.
// Nothing is laid out yet; that happens in build_with_footer at the end of each export.
Document dokument(const QString &path, const QString &titel) {
    FrameOverrides o;
    o.topMm = 25;
    o.bottomMm = 25;
    Document doc = _build_doc_with_watermark(path, o);
    doc.setTitle(titel);
    return doc;
}

/// Name, address and registration number of the association.
void vereinskopf(Story &story, const Aussteller &v, bool leereAdresszeile) {
    // The name is printed in any case, address and registration number only when present. For a
    // missing address the caller chooses between a gap one text line high, which keeps the head at
    // its height, and no gap at all.
    const StandardStyles &st = standard_styles();
    story.push_back(Paragraph(fett(v.name), st.title));
    if (!v.adresse.isEmpty())
        story.push_back(PlainParagraph(v.adresse, stile().text));
    else if (leereAdresszeile)
        story.push_back(Spacer(stile().text.leading));
    // Left out together with its label when there is no number, so that no empty claim of a
    // registration stands in the head.
    if (!v.so_nummer.isEmpty())
        story.push_back(Paragraph(QStringLiteral("Registrierungsnummer (BMF): ") + fett(v.so_nummer), stile().text));
}

/// A field table: the label with a colon in bold, the value in bold or, in
/// the blank form, the line to fill in.
struct Feld {
    // Given without the colon, which feldtabelle adds.
    QString label;
    QString wert;
    bool leer = false; // the blank line in place of the value
};

// The flag decides about the underscores, not the value: an empty value with leer unset gives an
// empty cell above the rule. A blank form can therefore pass its unused values along, as they are
// ignored.
std::shared_ptr<Table> feldtabelle(const QList<Feld> &felder, double labelMm, double wertMm, double pad) {
    const Stile &s = stile();
    QList<QList<Cell>> rows;
    for (const Feld &f : felder)
        rows.append({Cell(Paragraph(fett(f.label + u':'), s.feldFett)),
                     Cell(f.leer ? PlainParagraph(LEERZEILE, s.feld) : PlainParagraph(f.wert, s.feldFett))});
    auto t = make_table(rows, {mm(labelMm), mm(wertMm)});
    // The rule is drawn only under column 1, so it marks the value and leaves the label free.
    t->font(all_cells(), 11)
        .padding(all_cells(), pad, pad)
        .valign(all_cells(), VAlign::Top)
        .paddingLR(all_cells(), 0, 4)
        .lineBelow(col(1), 0.5, pdf_colors::FIELD_LINE)
        .hAlign(Align::Left);
    return t;
}

// Formats whichever date it is given and doesn't ask for the current one; the exports pass the
// stored date of issue.
QString heute_text(const QDate &d) { return d.toString(QStringLiteral("dd.MM.yyyy")); }

} // namespace

// Serves the filled confirmation and the blank form with the same wording. Only the field values
// and the date of issue depend on blanko; the legal notes are printed in both.
void export_spendenbestaetigung_pdf(const QString &filepath, const Einzelbestaetigung &b) {
    const Stile &s = stile();
    const StandardStyles &st = standard_styles();
    Document doc = dokument(filepath, QStringLiteral("Spendenbestätigung"));
    Story story;
    vereinskopf(story, b.verein, true);
    story.push_back(Spacer(mm(6)));
    const ParagraphStyle titel = st.h1.withName(QStringLiteral("spenden_titel"))
                                     .withSize(18, 22)
                                     .withSpace(0, 6)
                                     .withColor(pdf_colors::ACCENT)
                                     .withAlign(Align::Center);
    story.push_back(Paragraph(fett(QStringLiteral("SPENDENBESTÄTIGUNG")), titel));
    story.push_back(PlainParagraph(
        QStringLiteral("gemäß § 4a Abs. 1 iVm § 18 Abs. 1 Z 7 Einkommensteuergesetz (EStG)"), s.klein));
    story.push_back(Spacer(mm(8)));

    // Each row carries blanko as its flag, so in the blank form the amount and its words are still
    // worked out here but not printed.
    QList<Feld> felder{
        {QStringLiteral("Spender/in (Vor- und Nachname)"), b.spenderName, b.blanko},
        {QStringLiteral("Adresse des Spenders / der Spenderin"), b.spenderAdresse, b.blanko},
        {QStringLiteral("Geburtsdatum"), b.spenderGebdatum, b.blanko},
        {QStringLiteral("Art der Zuwendung"), spendenart_text(b.art), b.blanko},
        {QStringLiteral("Datum der Spende"), b.spendendatum, b.blanko},
        {QStringLiteral("Betrag in Euro"), format_eur(b.betrag), b.blanko},
        {QStringLiteral("Betrag in Worten"), worte_mit_trennstellen(b.betrag), b.blanko},
    };
    // The purpose is an extra row for filled confirmations only, hence the fixed false: it can't
    // be reached for a blank form.
    if (!b.blanko && !b.zweck.isEmpty())
        felder.append({QStringLiteral("Spendenzweck"), b.zweck, false});
    story.push_back(feldtabelle(felder, 65, 110, 4));

    // Already escaped and bold, ready to be joined into the paragraphs below without a second
    // escape.
    const QString name = fett(b.verein.name);
    story.push_back(Spacer(mm(8)));
    story.push_back(Paragraph(QStringLiteral("Hiermit bestätigt ") + name +
                                  QStringLiteral(", dass die oben genannte Zuwendung ausschließlich für gemeinnützige "
                                                 "bzw. mildtätige Zwecke im Sinne der §§ 34 ff "
                                                 "Bundesabgabenordnung (BAO) verwendet wird."),
                              s.feld));
    story.push_back(Spacer(mm(3)));
    // the listing is stated only with the number that proves it
    if (!b.verein.so_nummer.isEmpty()) {
        // The call of arg belongs to the literal alone and runs before the name is put in front. A
        // name that happens to contain "%1" is therefore not taken for the placeholder.
        const QString beguenstigt =
            name + QStringLiteral(" verfügt über einen aufrechten Spendenbegünstigungsbescheid gemäß § 4a "
                                  "Einkommensteuergesetz (EStG) und ist in der Liste der begünstigten "
                                  "Spendenempfänger des Bundesministeriums für Finanzen (BMF) eingetragen (SO-Nr. %1).")
                       .arg(xml_escape(b.verein.so_nummer));
        story.push_back(Paragraph(beguenstigt, s.feld));
        story.push_back(Spacer(mm(3)));
    }
    story.push_back(Paragraph(
        QStringLiteral("<b>Hinweis zur automatischen Datenübermittlung (§ 18 Abs. 8 EStG):</b> Sofern der/die "
                       "Spender/in seinen/ihren Vor- und Zunamen sowie das Geburtsdatum bekannt gegeben hat, werden "
                       "die Spenderdaten verschlüsselt an die Finanzverwaltung übermittelt. Die Spende wird "
                       "automatisch in der Arbeitnehmerveranlagung berücksichtigt. Einer gesonderten Geltendmachung "
                       "durch den/die Spender/in bedarf es nicht."),
        s.rechtlich));
    story.push_back(Spacer(mm(3)));
    story.push_back(Paragraph(
        QStringLiteral("<b>Sachspenden:</b> Sachzuwendungen sind im Rahmen der Spendenbestätigung durch den "
                       "Spendenempfänger nicht zu bewerten. Die Bewertung hat durch den/die Spender/in zu erfolgen "
                       "(EStR 2000 Rz 1341)."),
        s.rechtlich));
    story.push_back(Spacer(mm(10)));
    // Underscores need no escaping and the line has no markup, so a PlainParagraph is enough. In
    // the blank form the stored date is not looked at.
    story.push_back(PlainParagraph(
        QStringLiteral("Ausstellungsdatum: ") + (b.blanko ? LEERZEILE : heute_text(b.ausstellungsdatum)), s.feld));
    story.push_back(Spacer(mm(15)));
    story.push_back(PlainParagraph(LEERZEILE, s.text));
    story.push_back(PlainParagraph(QStringLiteral("Unterschrift des/der Vertretungsbefugten"), s.text));
    // The name goes in unescaped here, unlike in the bold passages, because this paragraph is a
    // plain one.
    story.push_back(PlainParagraph(QStringLiteral("(%1)").arg(b.verein.name), s.text));
    story.push_back(Spacer(mm(8)));
    story.push_back(PlainParagraph(
        QStringLiteral("Diese Bestätigung ersetzt nicht die automatische Datenübermittlung nach § 18 Abs. 8 EStG an "
                       "das Finanzamt. Sie dient als Nachweis gegenüber dem/der Spender/in. Die steuerliche "
                       "Absetzbarkeit setzt voraus, dass der Verein zum Zeitpunkt der Spende in der BMF-Liste der "
                       "begünstigten Spendenempfänger eingetragen ist."),
        s.rechtlich));
    // The Story has to be complete at this point, since this call does the layout and draws the
    // footers. If it throws, the success message below is not logged.
    build_with_footer(doc, story);
    log_info(QStringLiteral("Spendenbestätigung PDF exportiert: %1").arg(filepath));
}

// Has no blank form: the donor's data, the date and the sums are printed as they are given. The
// table grows with the number of donations, and the wording after it follows wherever it ends.
void export_sammelbestaetigung_pdf(const QString &filepath, const Sammelbestaetigung &b) {
    const Stile &s = stile();
    const StandardStyles &st = standard_styles();
    Document doc = dokument(filepath, QStringLiteral("Sammelbestätigung über Spenden %1").arg(b.jahr));
    Story story;
    vereinskopf(story, b.verein, true);
    story.push_back(Spacer(mm(6)));
    const ParagraphStyle titel =
        st.h2.withName(QStringLiteral("sammel_titel")).withSpace(0, 5).withColor(pdf_colors::ACCENT).withAlign(Align::Center);
    story.push_back(Paragraph(fett(QStringLiteral("SAMMELBESTÄTIGUNG ÜBER SPENDEN %1").arg(b.jahr)), titel));
    story.push_back(PlainParagraph(QStringLiteral("gemäß § 4a Abs. 1 iVm § 18 Abs. 1 Z 7 EStG"), s.klein));
    story.push_back(Spacer(mm(6)));

    story.push_back(Paragraph(QStringLiteral("<b>Spender/in:</b> ") + xml_escape(b.spenderName), s.text));
    story.push_back(Paragraph(QStringLiteral("<b>Adresse:</b> ") + xml_escape(b.spenderAdresse), s.text));
    // The birth date is the one donor line that may be missing; it then disappears with its label,
    // while name and address keep theirs.
    if (!b.spenderGebdatum.isEmpty())
        story.push_back(Paragraph(QStringLiteral("<b>Geburtsdatum:</b> ") + xml_escape(b.spenderGebdatum), s.text));
    story.push_back(Spacer(mm(6)));

    QList<QList<Cell>> rows{{"Nr.", "Datum", "Art", "Zweck", "Betrag"}};
    // A running number within this document, starting at 1 in the order of the list; it is not an
    // identifier of the donation.
    int nr = 0;
    for (const SpendenEintrag &e : b.spenden)
        rows.append({QString::number(++nr), format_datum(e.datum), spendenart_text(e.art), e.zweck,
                     format_eur(e.betrag)});
    // The total is taken from the data and not added up from the rows, so whoever fills the
    // structure must keep the two in step. The row is there even when the list is empty.
    rows.append({"", "", "", "GESAMTSUMME", format_eur(b.summe)});
    // These widths are in the layout's own unit, without mm() as in the other tables. They add up
    // to 420, and a new column has to take its share from them.
    auto t = make_table(rows, {25, 65, 75, 170, 85});
    // Header and total are addressed as row(0) and row(-1), so their bold type and rules hold for
    // however many donations lie between them.
    t->font(all_cells(), 10)
        .padding(all_cells(), 3, 3)
        .valign(all_cells(), VAlign::Top)
        .font(row(0), 10, true)
        .fill(row(0), pdf_colors::HEADER_FILL)
        .lineBelow(row(0), 1, pdf_colors::DARK_RULE)
        .align(col(4), Align::Right)
        .font(row(-1), 10, true)
        .lineAbove(row(-1), 1.5, pdf_colors::DARK_RULE)
        .hAlign(Align::Left);
    // The amount in words goes in as the closing part of the table and not as a separate Story
    // entry. It is made from the same sum as the total row, so figures and words agree.
    story.push_back(WithClosing(t, {Spacer(mm(5)), Paragraph(QStringLiteral("<b>Gesamtbetrag in Worten:</b> ") +
                                                                 xml_escape(worte_mit_trennstellen(b.summe)),
                                                             s.text)}));
    const QString name = fett(b.verein.name);
    story.push_back(Spacer(mm(6)));
    // As in the single confirmation, only the last literal goes through arg, so the year can't end
    // up in a placeholder inside the name.
    story.push_back(Paragraph(QStringLiteral("Hiermit bestätigt ") + name +
                                  QStringLiteral(", dass alle oben genannten Zuwendungen im Kalenderjahr %1 "
                                                 "ausschließlich für gemeinnützige bzw. mildtätige Zwecke im Sinne "
                                                 "der §§ 34 ff BAO verwendet werden.")
                                      .arg(b.jahr),
                              s.text));
    story.push_back(Spacer(mm(3)));
    // The same condition as in the single confirmation: without the number neither the sentence
    // nor its gap is printed.
    if (!b.verein.so_nummer.isEmpty()) {
        story.push_back(Paragraph(name + QStringLiteral(" verfügt über einen aufrechten Spendenbegünstigungsbescheid "
                                                        "gemäß § 4a EStG und ist in der BMF-Liste eingetragen (SO-Nr. %1).")
                                             .arg(xml_escape(b.verein.so_nummer)),
                                  s.text));
        story.push_back(Spacer(mm(3)));
    }
    story.push_back(Paragraph(QStringLiteral("<b>Hinweis (§ 18 Abs. 8 EStG):</b> Die Spenderdaten werden automatisch "
                                             "an die Finanzverwaltung übermittelt, sofern der/die Spender/in "
                                             "Vor-/Nachname und Geburtsdatum bekannt gegeben hat."),
                              s.rechtlich));
    story.push_back(Spacer(mm(12)));
    story.push_back(
        PlainParagraph(QStringLiteral("Ausstellungsdatum: ") + heute_text(b.ausstellungsdatum), s.text));
    story.push_back(Spacer(mm(15)));
    story.push_back(PlainParagraph(LEERZEILE, s.text));
    story.push_back(PlainParagraph(
        QStringLiteral("Unterschrift des/der Vertretungsbefugten (%1)").arg(b.verein.name), s.text));
    build_with_footer(doc, story);
    log_info(QStringLiteral("Sammelbestätigung PDF exportiert: %1").arg(filepath));
}

// The association's UID is printed in the blank form whenever it is known, because the tax rate
// isn't settled yet, and in a filled one only when the service is taxed. The amounts come from the
// structure's own methods; this code only chooses which rows and notes appear.
void export_werbebestaetigung_pdf(const QString &filepath, const Werbebestaetigung &b) {
    const Stile &s = stile();
    const StandardStyles &st = standard_styles();
    Document doc = dokument(filepath, QStringLiteral("Bestätigung über Werbeleistung"));
    Story story;
    // Only name and address are handed on, so the head shows no donation registration number on a
    // paper that states the payment is no donation. With false, a missing address leaves no gap.
    vereinskopf(story, {b.verein.name, b.verein.adresse, {}}, false);
    // the sponsor deducts the VAT only with the association's UID on it
    if (!b.vereinUid.isEmpty() && (b.blanko || !b.ustFrei()))
        story.push_back(Paragraph(QStringLiteral("UID-Nummer des Vereins: ") + fett(b.vereinUid), stile().text));
    story.push_back(Spacer(mm(6)));
    const ParagraphStyle titel = st.h1.withName(QStringLiteral("werbe_titel"))
                                     .withSize(16, 20)
                                     .withSpace(0, 6)
                                     .withColor(pdf_colors::ACCENT)
                                     .withAlign(Align::Center);
    story.push_back(Paragraph(fett(QStringLiteral("BESTÄTIGUNG ÜBER WERBELEISTUNG")), titel));
    story.push_back(
        PlainParagraph(QStringLiteral("(Sponsoring-Bestätigung für Betriebsausgabennachweis)"), s.klein));
    story.push_back(Spacer(mm(8)));

    QList<Feld> sponsor{
        {QStringLiteral("Firma / Sponsor"), b.firma, b.blanko},
        {QStringLiteral("Anschrift"), b.firmaAdresse, b.blanko},
        {QStringLiteral("UID-Nummer"), b.uid, b.blanko},
    };
    // The blank form offers the optional row to be filled in; a filled one shows it only when
    // there is something to show. The period and the description below follow the same rule.
    if (b.blanko || !b.ansprechpartner.isEmpty())
        sponsor.append({QStringLiteral("Ansprechpartner"), b.ansprechpartner, b.blanko});
    story.push_back(feldtabelle(sponsor, 55, 120, 3));

    story.push_back(Spacer(mm(6)));
    story.push_back(Paragraph(fett(QStringLiteral("Erbrachte Werbeleistung:")), s.feldFett));
    story.push_back(Spacer(mm(2)));
    QList<Feld> leistung{{QStringLiteral("Art der Werbung"), b.werbeleistung, b.blanko}};
    // One date is enough for the row. With the start missing, " bis 31.12.2024" is trimmed to "bis
    // 31.12.2024"; with the end missing the trailing blank goes. In the blank form the text would
    // be just "bis", but the flag replaces it by underscores.
    if (b.blanko || !b.zeitraumVon.isEmpty() || !b.zeitraumBis.isEmpty())
        leistung.append({QStringLiteral("Leistungszeitraum"),
                         QStringLiteral("%1 bis %2").arg(b.zeitraumVon, b.zeitraumBis).trimmed(), b.blanko});
    if (b.blanko || !b.beschreibung.isEmpty())
        leistung.append({QStringLiteral("Beschreibung"), b.beschreibung, b.blanko});
    story.push_back(feldtabelle(leistung, 55, 120, 3));

    story.push_back(Spacer(mm(6)));
    story.push_back(Paragraph(fett(QStringLiteral("Vereinbartes Entgelt:")), s.feldFett));
    story.push_back(Spacer(mm(2)));
    // the blank line of an amount is shorter: it stands in a narrower column
    const QString leerBetrag = QString(40, u'_');
    QList<QList<Cell>> betraege;
    // Appends one row to betraege. The flag picks both the content and the weight: underscores in
    // normal type, a value in bold. Unlike in feldtabelle, the label must bring its own colon.
    auto zeile = [&](const QString &label, const QString &wert, bool leer) {
        betraege.append({Cell(PlainParagraph(label, s.feld)),
                         Cell(PlainParagraph(leer ? leerBetrag : wert,
                                             (leer ? s.feld : s.feldFett).withAlign(Align::Right)))});
    };
    // Both branches add exactly three rows ending with the gross amount, which the rule above
    // row(-1) relies on.
    if (b.blanko) {
        zeile(QStringLiteral("Nettobetrag:"), {}, true);
        // The non-breaking blanks hold open a gap in which the rate is written by hand, and they
        // keep the bracket from being torn apart at a line end.
        zeile(QStringLiteral("Umsatzsteuer (\u00a0\u00a0\u00a0\u00a0\u00a0%):"), {}, true);
        zeile(QStringLiteral("Bruttobetrag:"), {}, true);
    } else {
        zeile(QStringLiteral("Nettobetrag:"), format_eur(b.netto), false);
        // The label comes from the data, while a tax-free service prints a fixed zero and doesn't
        // call ust() at all.
        zeile(QStringLiteral("Umsatzsteuer (%1):").arg(b.ustBezeichnung()),
              b.ustFrei() ? QStringLiteral("€ 0,00") : format_eur(b.ust()), false);
        zeile(QStringLiteral("Bruttobetrag:"), format_eur(b.brutto()), false);
    }
    // 80 + 95 mm equals the 55 + 120 mm of the field tables above, so the right edges line up.
    auto bt = make_table(betraege, {mm(80), mm(95)});
    bt->font(all_cells(), 11)
        .padding(all_cells(), 4, 4)
        .paddingLR(all_cells(), 0, 0)
        .align(col(1), Align::Right)
        .lineAbove(row(-1), 1, pdf_colors::DARK_RULE)
        .hAlign(Align::Left);
    story.push_back(bt);

    story.push_back(Spacer(mm(8)));
    // A piece of markup for the sentence below: the bold, escaped name or the underscores, which
    // need no escaping.
    const QString firma = b.blanko ? LEERZEILE : fett(b.firma);
    story.push_back(Paragraph(QStringLiteral("Hiermit bestätigt ") + fett(b.verein.name) +
                                  QStringLiteral(", dass die oben beschriebene Werbeleistung für ") + firma +
                                  QStringLiteral(" vereinbarungsgemäß erbracht wurde bzw. wird. Die Zahlung dient "
                                                 "als Gegenleistung für die erbrachte Werbung und stellt keine "
                                                 "Spende im Sinne des § 4a EStG dar."),
                              s.feld));
    story.push_back(Spacer(mm(3)));
    story.push_back(PlainParagraph(QStringLiteral("Diese Bestätigung dient dem Sponsor als Nachweis einer "
                                                  "Betriebsausgabe gemäß § 4 Abs. 4 EStG. Die Werbeeinnahmen werden "
                                                  "vom Verein dem wirtschaftlichen Geschäftsbetrieb zugeordnet."),
                                   s.rechtlich));
    story.push_back(Spacer(mm(3)));
    // The order of the two tests matters. A small business may also have a rate of 0, and the
    // second note says outright that the exemption does not come from the small-business rule, so
    // that case has to be caught first. A taxed service and the blank form get neither note, and
    // no extra gap.
    if (!b.blanko && b.kleinunternehmer) {
        story.push_back(Paragraph(QStringLiteral("<b>Hinweis:</b> Der Verein ist Kleinunternehmer gemäß § 6 Abs. 1 "
                                                 "Z 27 UStG und daher von der Umsatzsteuer befreit. In der "
                                                 "Bestätigung ist keine Umsatzsteuer ausgewiesen."),
                                  s.rechtlich));
        story.push_back(Spacer(mm(3)));
    } else if (!b.blanko && b.ustSatz == 0) {
        story.push_back(Paragraph(QStringLiteral("<b>Hinweis:</b> Diese Leistung ist umsatzsteuerfrei (nicht aufgrund "
                                                 "der Kleinunternehmerregelung). Es ist keine Umsatzsteuer "
                                                 "ausgewiesen."),
                                  s.rechtlich));
        story.push_back(Spacer(mm(3)));
    }
    story.push_back(Spacer(mm(8)));
    story.push_back(PlainParagraph(
        QStringLiteral("Ausstellungsdatum: ") + (b.blanko ? LEERZEILE : heute_text(b.ausstellungsdatum)), s.feld));
    story.push_back(Spacer(mm(15)));
    const QString strich = QString(35, u'_');
    // Builds one signature cell: the line to sign on and two lines of text below it. Both texts
    // are escaped here because the breaks between them are tags, so callers pass them raw.
    auto unterschrift = [&](const QString &zeile2, const QString &zeile3) {
        return Cell(Paragraph(QStringLiteral("%1<br/>%2<br/>%3").arg(strich, xml_escape(zeile2), xml_escape(zeile3)),
                              s.text));
    };
    // Both signatures share one table row so that they stand side by side at the same height; the
    // right padding set below keeps the two lines apart.
    auto sig = make_table({{unterschrift(QStringLiteral("Unterschrift Verein"), b.verein.name),
                            unterschrift(QStringLiteral("Unterschrift Sponsor"), QStringLiteral("(zur Kenntnis)"))}},
                          {mm(87), mm(87)});
    sig->valign(all_cells(), VAlign::Top).padding(all_cells(), 0, 3).paddingLR(all_cells(), 0, 4).hAlign(Align::Left);
    story.push_back(sig);
    // Nothing may be added to the Story after this call, as it turns the collected blocks into
    // pages.
    build_with_footer(doc, story);
    log_info(QStringLiteral("Werbebestätigung PDF exportiert: %1").arg(filepath));
}

} // namespace velmora
