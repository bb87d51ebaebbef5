/*
 * Lays out four reports as PDF: the income and expense statement, the auditors' report, an account
 * book and the asset overview. Each one gathers its figures first, then appends headings,
 * paragraphs and tables to a Story in reading order; build_with_footer() turns that Story into
 * pages, and log_ausgabe() records where the result went. Database reads end before layout starts,
 * so the drawing code works on plain result structs. Totals mostly arrive ready in those structs;
 * the account book is the exception and sums its income and expense columns here. Account book and
 * asset overview switch to a text version when _pdf_available() says no.
 */
#include "berichte_pdf.h"

#include "berichte/ea_rechnung.h"
#include "berichte/kassabuch.h"
#include "berichte/pruefbericht.h"
#include "berichte/vermoegen.h"
#include "config/logging.h"
#include "db/connection.h"
#include "db/formats.h"
#include "pdf_available.h"
#include "pdf_frame.h"
#include "text_pdf.h"
#include "util/decimal.h"
#include "util/heute.h"
#include "verwaltung/vereinsadresse.h"

#include <QDateTime>

#include <algorithm>
#include <cmath>

namespace velmora {

using namespace pdf;

namespace {

/// Room a section heading keeps below it on its page: the heading row and
/// the first rows of its table, so that no heading stands alone at the foot.
constexpr double kErsteZeilen = mm(18);

QString now_text() { return jetzt().toString(QStringLiteral("dd.MM.yyyy HH:mm")); }

/// The first n characters (code points) of a text.
QString first_chars(const QString &s, int n) {
    // Counting code points instead of QChar units keeps a character stored as a surrogate pair,
    // such as an emoji, from being cut in half. Texts of n characters or fewer come back
    // unchanged, and no ellipsis marks a cut.
    const QList<uint> cps = s.toUcs4();
    if (cps.size() <= n)
        return s;
    return QString::fromUcs4(reinterpret_cast<const char32_t *>(cps.constData()), n);
}

void kopf(Story &story, const QString &vereinsname, const QString &titel, const QString &wjLabel,
          const QString &adresse = {}) {
    const StandardStyles &st = standard_styles();
    // Paragraph reads its text as markup, as the <b> shows, so names typed by users are escaped:
    // "Sport & Spiel" has to arrive as "Sport &amp; Spiel".
    story.push_back(Paragraph(QStringLiteral("<b>%1</b>").arg(xml_escape(vereinsname)), st.title));
    if (!adresse.isEmpty()) story.push_back(Paragraph(xml_escape(adresse), st.body));
    story.push_back(Paragraph(xml_escape(titel), st.h2));
    story.push_back(Paragraph(QStringLiteral("Wirtschaftsjahr: %1").arg(xml_escape(wjLabel)), st.body));
    story.push_back(Paragraph(QStringLiteral("Erstellt am: %1").arg(now_text()), st.body));
    story.push_back(Spacer(mm(8)));
}

std::shared_ptr<Table> ea_tabelle(const EaAbschnitt &a) {
    QList<QList<Cell>> rows{{"Konto-Nr.", "Bezeichnung", "Kategorie", "Betrag"}};
    for (const EaKategorie &kat : a.kategorien()) {
        for (const EaKonto &k : kat.konten)
            rows.append({k.kontonr, k.bezeichnung, k.kategorie, format_eur(k.summe)});
        // Accounts without a category are still listed, but get no subtotal row, since it would
        // read "Summe " with nothing after it.
        if (!kat.kategorie.isEmpty())
            rows.append({"", "", QStringLiteral("Summe ") + kat.kategorie, format_eur(kat.summe)});
    }
    // The total has to stay the last row, because the styles below address it as row(-1). It comes
    // from the section itself and is not added up from the rows above.
    rows.append({"", "", QStringLiteral("SUMME ") + a.titel, format_eur(a.summe)});
    // The general settings for all_cells() come first and the calls for single rows refine them,
    // so bold for heading and total belongs after the plain font.
    auto t = make_table(rows, {55, 200, 120, 90});
    t->font(all_cells(), 9)
        .valign(all_cells(), VAlign::Top)
        .padding(all_cells(), 3, 3)
        .font(row(0), 9, true)
        .fill(row(0), pdf_colors::HEADER_FILL)
        .lineBelow(row(0), 1, pdf_colors::DARK_RULE)
        .align(col(3), Align::Right)
        .font(row(-1), 9, true)
        .lineAbove(row(-1), 1.5, pdf_colors::DARK_RULE);
    return t;
}

// A table of bookings (samples or the random choice) in the 8 pt form.
void stichproben_stil(Table &t, int betragSpalte, int zentriert) {
    // Ranges are given as first column, first row, last column, last row, counted from 0, with -1
    // for the last. Starting the two alignments at row 1 leaves the heading row as it is. Both
    // callers pass 3 and 5, so a column inserted before either one means changing those numbers
    // too.
    t.font(all_cells(), 8)
        .padding(all_cells(), 2, 2)
        .font(row(0), 8, true)
        .fill(row(0), pdf_colors::HEADER_FILL)
        .lineBelow(row(0), 0.5, pdf_colors::GREY)
        .lineBelow(row(-1), 0.5, pdf_colors::GREY)
        .align({betragSpalte, 1, betragSpalte, -1}, Align::Right)
        .align({zentriert, 1, zentriert, -1}, Align::Center);
}

// The log line of a written report: its file, or the printer it went to.
void log_ausgabe(const Target &ziel, const QString &was) {
    if (ziel.toDevice())
        log_info(QStringLiteral("%1 an den Drucker „%2“ übergeben").arg(was, ziel.name));
    else
        log_info(QStringLiteral("%1 PDF exportiert: %2").arg(was, ziel.path));
}

// Only the name is shortened; the account number stays whole, so the account can still be
// identified.
QString konto_text(const PruefBuchung &b) { return b.kontonr + u' ' + first_chars(b.kontoname, 20); }

} // namespace

void write_ea_rechnung_pdf(const Target &ziel, const EaRechnung &r, const QString &vereinsname,
                           const QString &wj_label_str) {
    Document doc = _build_doc_with_watermark(ziel);
    doc.setTitle(QStringLiteral("Einnahmen-Ausgaben-Rechnung %1").arg(wj_label_str));
    const StandardStyles &st = standard_styles();
    Story story;
    kopf(story, vereinsname, QStringLiteral("Einnahmen-Ausgaben-Rechnung"), wj_label_str);
    for (const EaAbschnitt *a : {&r.einnahmen, &r.ausgaben}) {
        // The heading asks for 18 mm below it, so near the foot of a page it moves on together
        // with the start of its table.
        story.push_back(KeepWithNext(Paragraph(QStringLiteral("<b>%1</b>").arg(a->titel), st.h3), kErsteZeilen));
        story.push_back(ea_tabelle(*a));
        story.push_back(Spacer(mm(6)));
    }
    // Word and colour both follow this one flag, so they cannot contradict each other. The sign of
    // r.ergebnis is not examined here.
    const bool ueberschuss = r.ueberschuss;
    // The shared standard styles are const, so the colour goes into a derived style and other
    // headings keep theirs.
    const ParagraphStyle ergebnis =
        st.h2.withName(QStringLiteral("ergebnis")).withColor(ueberschuss ? pdf_colors::ACCENT : pdf_colors::DEFICIT);
    story.push_back(Paragraph(QStringLiteral("<b>%1: %2</b>")
                                  .arg(ueberschuss ? QStringLiteral("ÜBERSCHUSS") : QStringLiteral("FEHLBETRAG"),
                                       format_eur(r.ergebnis)),
                              ergebnis));
    story.push_back(Spacer(mm(6)));
    const QString stichtag = format_datum(r.bis);
    story.push_back(Paragraph(
        QStringLiteral("Kassenstand per %1: <b>%2</b>").arg(stichtag, format_eur(r.kassenstand)), st.body));
    story.push_back(
        Paragraph(QStringLiteral("Bankstand per %1: <b>%2</b>").arg(stichtag, format_eur(r.bankstand)), st.body));
    story.push_back(Paragraph(
        QStringLiteral("Gesamtvermögen (Geld): <b>%1</b>").arg(format_eur(r.geldvermoegen)), st.body));
    build_with_footer(doc, story);
    log_ausgabe(ziel, QStringLiteral("E/A-Rechnung"));
}

void export_ea_rechnung_pdf(const Target &ziel, const QString &vereinsname, const QString &wj_label_str,
                            const QString &von, const QString &bis) {
    // The figures are read completely inside the callback, so no layout work happens while it
    // runs. Callers that already hold an EaRechnung can use write_ea_rechnung_pdf() directly.
    const EaRechnung r = db_connection([&](Connection &c) { return ea_rechnung(c, von, bis); });
    write_ea_rechnung_pdf(ziel, r, vereinsname, wj_label_str);
}

namespace {

// 1. the key figures
void pb_eckdaten(Story &story, const Pruefbericht &p, const StandardStyles &st) {
    story.push_back(KeepWithNext(Paragraph(QStringLiteral("<b>1. Eckdaten</b>"), st.h3), kErsteZeilen));
    // This table has no heading row, so only the last row is set apart. Saldo must therefore stay
    // last to get the bold type and the rule above it.
    auto eck = make_table({{"Buchungen gesamt", QString::number(p.buchungen)},
                           {"davon E/A-Buchungen", QString::number(p.ea)},
                           {"davon Umbuchungen", QString::number(p.um)},
                           {"Stornierte Buchungen", QString::number(p.storniert)},
                           {"Angehängte Belege", QString::number(p.belege)},
                           {"Einnahmen", format_eur(p.einnahmen)},
                           {"Ausgaben", format_eur(p.ausgaben)},
                           {"Saldo", format_eur(p.saldo)}},
                          {200, 150});
    eck->font(all_cells(), 10)
        .padding(all_cells(), 3, 3)
        .align(col(1), Align::Right)
        .font(row(-1), 10, true)
        .lineAbove(row(-1), 1, Qt::black);
    story.push_back(eck);
    story.push_back(Spacer(mm(6)));
}

// 2. gaps and duplicates in the receipt numbers
void pb_belegnummern(Story &story, const Pruefbericht &p, const StandardStyles &st) {
    story.push_back(KeepWithNext(Paragraph(QStringLiteral("<b>2. Belegnummern-Prüfung</b>"), st.h3), kErsteZeilen));
    if (!p.luecken.isEmpty()) {
        // At most ten gaps are spelled out so that the paragraph stays short; with 12 gaps the
        // text ends in "(+2 weitere)". Duplicate numbers below are listed without such a limit.
        QString t = QStringLiteral("⚠ LÜCKEN ERKANNT: ") + p.luecken.mid(0, 10).join(QStringLiteral(", "));
        if (p.luecken.size() > 10)
            t += QStringLiteral(" (+%1 weitere)").arg(p.luecken.size() - 10);
        story.push_back(PlainParagraph(t, st.body));
    } else {
        story.push_back(PlainParagraph(QStringLiteral("✓ Keine Lücken in der Belegnummerierung erkannt"), st.body));
    }
    if (!p.doppelte.isEmpty())
        story.push_back(PlainParagraph(QStringLiteral("⚠ DOPPELTE BELEGNUMMERN: ") + p.doppelte.join(QStringLiteral(", ")),
                                       st.body));
    else
        story.push_back(PlainParagraph(QStringLiteral("✓ Keine doppelten Belegnummern"), st.body));
    story.push_back(Spacer(mm(6)));
}

// 3. the changes in the period, newest first
void pb_aenderungen(Story &story, const Pruefbericht &p, const StandardStyles &st) {
    story.push_back(KeepWithNext(Paragraph(QStringLiteral("<b>3. Änderungsprotokoll (§131 BAO)</b>"), st.h3), kErsteZeilen));
    // This number and the table rows come from two separate fields. The line shows p.aenderungen
    // whatever the length of the list in neueste_aenderungen, and a count of 0 leaves the table
    // out entirely.
    story.push_back(PlainParagraph(QStringLiteral("Änderungen/Stornierungen im Zeitraum: %1").arg(p.aenderungen), st.body));
    if (p.aenderungen > 0) {
        story.push_back(Spacer(mm(3)));
        QList<QList<Cell>> rows{{"Zeitpunkt", "Benutzer", "Aktion", "Details"}};
        // Sixteen characters cut an ISO stamp such as "2024-03-05 14:07:33" down to the minute.
        // The details stop at 60 characters to limit the height of a row.
        for (const PruefAenderung &a : p.neueste_aenderungen)
            rows.append({first_chars(a.zeitpunkt, 16), a.benutzer, a.aktion, first_chars(a.detailtext(), 60)});
        auto t = make_table(rows, {90, 80, 60, 240});
        t->font(all_cells(), 8)
            .padding(all_cells(), 2, 2)
            .font(row(0), 8, true)
            .fill(row(0), pdf_colors::HEADER_FILL)
            .lineBelow(row(0), 0.5, pdf_colors::GREY);
        story.push_back(t);
    }
    story.push_back(Spacer(mm(6)));
}

// the hash chain, just above the signatures: the check of the whole book and
// the fingerprint of the period's last entry
void pb_kette(Story &story, const PruefKette &k, const StandardStyles &st) {
    story.push_back(KeepWithNext(Paragraph(QStringLiteral("<b>Hash-Kette (Unveränderbarkeit der Bücher)</b>"), st.h3), kErsteZeilen));
    const bool ok = k.pruefung.intakt();
    // The flag selects only the symbol; the wording comes from the check itself. These texts go
    // into PlainParagraph, which is given unescaped text throughout this code.
    story.push_back(PlainParagraph((ok ? QStringLiteral("✓ ") : QStringLiteral("⚠ ")) + k.pruefung.text(), st.body));
    story.push_back(PlainParagraph(k.fingerabdruck_text(), st.body));
    // The explanation that follows refers to "die Zeile darüber", which is this line. Anything
    // placed between the two would make that reference point to the wrong text.
    story.push_back(PlainParagraph(k.nachtrag_text(), st.body));
    story.push_back(PlainParagraph(QStringLiteral("Der Fingerabdruck steht für das Änderungsprotokoll bis zum Ende des "
                                                  "Zeitraums; stimmt er in einem späteren Bericht überein, wurde keiner "
                                                  "dieser Einträge seither verändert. Was danach zu Buchungen des "
                                                  "Zeitraums erfasst wurde, nennt die Zeile darüber."),
                                   st.body));
    story.push_back(Spacer(mm(6)));
}

// 4a. the samples the auditors recorded, with their results and remarks
void pb_erfasste_stichproben(Story &story, const Pruefbericht &p, const StandardStyles &st) {
    QList<QList<Cell>> rows{{"Beleg-Nr.", "Datum", "Beschreibung", "Betrag", "Konto", "Belege", "Ergebnis"}};
    // Each sample raises exactly one of these counters, so together they give the number of
    // samples. With 3 in order, 1 with a remark and 1 pending, the closing line names 5 samples
    // and lists the three groups.
    int inOrdnung = 0, anmerkungen = 0, offen = 0;
    for (const PruefStichprobe &s : p.stichproben) {
        QString ergebnis;
        if (s.geprueft) {
            // A checked sample without a result text counts as "OK". The test below sees the full
            // text; the cut to 15 characters happens only when the row is filled.
            ergebnis = s.ergebnis.isEmpty() ? QStringLiteral("OK") : s.ergebnis;
            if (ergebnis_in_ordnung(ergebnis))
                ++inOrdnung;
            else
                ++anmerkungen;
        } else {
            ergebnis = QStringLiteral("ausstehend");
            ++offen;
        }
        rows.append({s.buchung.belegnr, format_datum(s.buchung.datum), first_chars(s.buchung.beschreibung, 35),
                     s.buchung.betrag_text(), konto_text(s.buchung),
                     s.buchung.belege > 0 ? QStringLiteral("%1 Stk.").arg(s.buchung.belege) : QStringLiteral("FEHLT"),
                     first_chars(ergebnis, 15)});
    }
    auto t = make_table(rows, {70, 60, 130, 70, 90, 40, 60});
    stichproben_stil(*t, 3, 5);
    // Counters of zero are left out further down, so a result without remarks or pending samples
    // ends after "in Ordnung".
    QString summe = QStringLiteral("<b>Ergebnis:</b> %1 Buchungen stichprobenartig geprüft – %2 in Ordnung")
                        .arg(p.stichproben.size())
                        .arg(inOrdnung);
    if (anmerkungen > 0)
        summe += QStringLiteral(", %1 mit Anmerkungen").arg(anmerkungen);
    if (offen > 0)
        summe += QStringLiteral(", %1 ausstehend").arg(offen);
    // WithClosing ties the result line to the table, so that it does not end up alone on the next
    // page.
    story.push_back(WithClosing(t, {Spacer(mm(3)), Paragraph(summe, st.body)}));
    // The heading waits for the first sample that has a remark, so it never appears without an
    // entry below it. This list looks at the anmerkung field, not at the counters: a sample
    // counted as in order is listed too if it carries a remark.
    bool kopfGesetzt = false;
    for (const PruefStichprobe &s : p.stichproben) {
        if (s.anmerkung.isEmpty())
            continue;
        if (!kopfGesetzt) {
            story.push_back(Spacer(mm(2)));
            story.push_back(Paragraph(QStringLiteral("<b>Anmerkungen:</b>"), st.body));
            kopfGesetzt = true;
        }
        // All three values go into one arg() call, which replaces the placeholders in a single
        // pass. With chained calls, a "%2" typed into a remark could be taken for a placeholder.
        story.push_back(PlainParagraph(QStringLiteral("• %1 (%2): %3")
                                           .arg(s.buchung.belegnr, format_datum(s.buchung.datum), s.anmerkung),
                                       st.body));
    }
}

// 4b. without recorded samples: a random choice of bookings to check
void pb_zufallsauswahl(Story &story, const QList<PruefBuchung> &zufall, const StandardStyles &st) {
    story.push_back(Paragraph(QStringLiteral("<i>Es wurden keine manuellen Stichproben im System erfasst. "
                                             "Nachfolgend eine automatische Zufallsauswahl von Buchungen zur Prüfung:</i>"),
                              st.body));
    story.push_back(Spacer(mm(3)));
    if (!zufall.isEmpty()) {
        QList<QList<Cell>> rows{{"Beleg-Nr.", "Datum", "Beschreibung", "Betrag", "Konto", "Beleg vorh."}};
        int ohne = 0;
        for (const PruefBuchung &b : zufall) {
            // Counts the bookings that show "NEIN" in the last column, so the closing line agrees
            // with the table. With 2 of 10 lacking a receipt it reads "⚠ 2 von 10", and with none
            // it switches to the "✓ Alle 10" wording.
            if (b.belege == 0)
                ++ohne;
            rows.append({b.belegnr, format_datum(b.datum), first_chars(b.beschreibung, 40), b.betrag_text(),
                         konto_text(b), b.belege > 0 ? QStringLiteral("Ja") : QStringLiteral("NEIN")});
        }
        auto t = make_table(rows, {75, 65, 160, 70, 100, 50});
        stichproben_stil(*t, 3, 5);
        const QString ergebnis =
            ohne > 0 ? QStringLiteral("⚠ %1 von %2 Stichproben-Buchungen haben keinen angehängten Beleg.").arg(ohne).arg(zufall.size())
                     : QStringLiteral("✓ Alle %1 Stichproben-Buchungen haben mindestens einen angehängten Beleg.").arg(zufall.size());
        story.push_back(WithClosing(t, {Spacer(mm(3)), PlainParagraph(ergebnis, st.body)}));
    } else {
        story.push_back(PlainParagraph(QStringLiteral("Keine Buchungen im Zeitraum vorhanden."), st.body));
    }
}

// 4. the samples
void pb_stichproben(Story &story, const Pruefbericht &p, const QList<PruefBuchung> &zufall,
                    const StandardStyles &st) {
    story.push_back(KeepWithNext(Paragraph(QStringLiteral("<b>4. Stichprobenprüfung der Belege</b>"), st.h3), kErsteZeilen));
    story.push_back(PlainParagraph(QStringLiteral("Folgende Buchungen wurden stichprobenartig auf Vorhandensein und "
                                                  "Übereinstimmung der Belege geprüft:"),
                                   st.body));
    story.push_back(Spacer(mm(3)));
    // export_pruefbericht_pdf() draws the random choice under this same condition. If only one of
    // the two places changed, the section could receive an unfilled list and report that the
    // period has no bookings.
    if (!p.stichproben.isEmpty())
        pb_erfasste_stichproben(story, p, st);
    else
        pb_zufallsauswahl(story, zufall, st);
}

// the signature block, which never starts on one page and ends on the next
void pb_unterschriften(Story &story, const StandardStyles &st) {
    // The block is collected in a Story of its own because KeepTogether takes it as one unit. The
    // leading space is part of it and moves to the new page along with the lines.
    Story unterschrift;
    unterschrift.push_back(Spacer(mm(15)));
    unterschrift.push_back(PlainParagraph(QString(40, u'_'), st.body));
    unterschrift.push_back(PlainParagraph(QStringLiteral("Unterschrift Rechnungsprüfer 1"), st.body));
    unterschrift.push_back(Spacer(mm(10)));
    unterschrift.push_back(PlainParagraph(QString(40, u'_'), st.body));
    unterschrift.push_back(PlainParagraph(QStringLiteral("Unterschrift Rechnungsprüfer 2"), st.body));
    unterschrift.push_back(Spacer(mm(10)));
    unterschrift.push_back(PlainParagraph(QStringLiteral("Datum: ") + QString(25, u'_'), st.body));
    story.push_back(KeepTogether(unterschrift));
}

} // namespace

void export_pruefbericht_pdf(const Target &ziel, const QString &vereinsname, const QString &wj_label_str,
                             const QString &von, const QString &bis) {
    // Declared outside the callback because the layout needs the results after the connection
    // block has ended.
    Pruefbericht p;
    QList<PruefBuchung> zufall;
    PruefKette kette;
    QString adresse;
    db_connection([&](Connection &c) {
        // kopf() drops the address line when this text is empty, so an association without an
        // address gets no blank line.
        adresse = vereinsadresse(c).einzeilig();
        p = pruefbericht(c, von, bis);
        // The random choice is drawn only when the auditors recorded no samples; otherwise zufall
        // stays empty and is not used.
        if (p.stichproben.isEmpty())
            zufall = zufallsauswahl(c, von, bis, 10);
        kette = pruefbericht_kette(c, von, bis);
    });

    Document doc = _build_doc_with_watermark(ziel);
    doc.setTitle(QStringLiteral("Bericht für die Rechnungsprüfer %1").arg(wj_label_str));
    const StandardStyles &st = standard_styles();
    Story story;
    kopf(story, vereinsname, QStringLiteral("Bericht für die Rechnungsprüfer"), wj_label_str, adresse);

    // The section numbers 1 to 4 are written into the headings, so changing the order of these
    // calls means renumbering them. The hash chain carries no number.
    pb_eckdaten(story, p, st);
    pb_belegnummern(story, p, st);
    pb_aenderungen(story, p, st);
    pb_stichproben(story, p, zufall, st);
    pb_kette(story, kette, st);
    pb_unterschriften(story, st);

    build_with_footer(doc, story);
    log_ausgabe(ziel, QStringLiteral("Prüfbericht"));
}

namespace {

// The width of an amount text in the sans font (bold or not: digits, "€"
// and separators have the same advance), plus the cell's side paddings and
// a little room.
double betrag_breite(const QString &text, double size) {
    // Adds up character widths as fractions of the font size; whatever is not a separator or a
    // minus sign counts as a digit. "1.234,56 €" has seven characters at 0.556 and three at 0.278,
    // which makes 4.726, and at size 8 that gives 37.8 + 10 = 47.8 points.
    double em = 0;
    for (QChar c : text)
        em += c == u'.' || c == u',' || c == u' ' ? 0.278 : c == u'-' ? 0.333 : 0.556;
    return em * size + 10;
}

// The body paragraph style for the total under a table, in the colour of a
// result: accent for 0 and more, the deficit colour below.
ParagraphStyle stand_stil(bool negativ) {
    return standard_styles().h3.withName(QStringLiteral("stand")).withColor(negativ ? pdf_colors::DEFICIT
                                                                                    : pdf_colors::ACCENT);
}

// Judges the sign by the amount in cents, not by the raw double, and exactly zero is not negative.
// Rows, total and closing line share this test, so the same balance gets the same colour in each
// place.
bool negativ_in_cent(double betrag) { return Decimal::from_double(betrag).cents() < 0; }

} // namespace

QString export_buch_pdf(const Target &ziel, const QString &vereinsname, const Buch &buch) {
    // The title is put together from the payment type: "Bank" gives "Bankbuch".
    const QString titel = buch.zahlungsart + QStringLiteral("buch");
    // Checked before the Document is created, since the fallback needs none of the layout below
    // and works from the lines of buch_text().
    if (!_pdf_available())
        return _text_to_pdf(ziel.path, buch_text(buch, vereinsname).join(u'\n'), vereinsname, titel);

    Document doc = _build_doc_with_watermark(ziel);
    doc.setTitle(QStringLiteral("%1 %2 – %3").arg(titel, format_datum(buch.von), format_datum(buch.bis)));
    const StandardStyles &st = standard_styles();
    Story story;
    story.push_back(Paragraph(QStringLiteral("<b>%1</b>").arg(xml_escape(vereinsname)), st.title));
    story.push_back(Paragraph(xml_escape(titel), st.h2));
    story.push_back(Paragraph(
        QStringLiteral("Zeitraum: %1 bis %2").arg(xml_escape(format_datum(buch.von)), xml_escape(format_datum(buch.bis))),
        st.body));
    story.push_back(Paragraph(QStringLiteral("Erstellt am: %1").arg(now_text()), st.body));
    story.push_back(Spacer(mm(6)));

    // the rows as the page shows them; the column sums over the same figures
    constexpr double size = 8;
    QList<QList<Cell>> rows{{"Datum", "Beleg-Nr.", "Konto", "Beschreibung", "Einnahme", "Ausgabe", "Saldo"}};
    // Positions in rows, where the heading is 0. They are noted while the rows are collected,
    // because the table they style does not exist until all column widths are known.
    QList<int> vortragRows, minusRows;
    // Decimal keeps the column sums exact; adding many doubles would build up binary rounding
    // errors, as 0.1 + 0.2 already shows.
    Decimal summeEin, summeAus;
    // amounts never wrap: each amount column takes what its widest amount
    // needs, the texts share the rest
    constexpr double mindestens = 58;
    // The widths for Einnahme, Ausgabe and Saldo, in that order. They start at the minimum and
    // messen() can only widen them.
    double breite[3] = {mindestens, mindestens, mindestens};
    auto messen = [&](int spalte, const QString &t) {
        breite[spalte] = std::max(breite[spalte], betrag_breite(t, size));
    };
    for (const BuchZeile &z : buch.zeilen) {
        const QStringList zellen = z.zellen();
        QList<Cell> r;
        for (const QString &t : zellen)
            r.append(t);
        // A row without booking id and date is the amount carried forward. It enters neither
        // column sum, as it is no movement of the period. Its index is rows.size() because the row
        // is appended only at the end of this pass: the first line gets 1.
        if (z.buchung_id == 0 && z.datum.isEmpty())
            vortragRows.append(static_cast<int>(rows.size()));
        else if (z.zufluss)
            summeEin += Decimal::from_double(z.einnahme);
        else
            summeAus += Decimal::from_double(z.ausgabe);
        for (int c = 0; c < 3; ++c)
            messen(c, zellen.value(4 + c));
        if (negativ_in_cent(z.saldo))
            minusRows.append(static_cast<int>(rows.size()));
        rows.append(r);
    }
    // The final balance is taken from the book, not computed as income minus expenses, which would
    // leave out the amount carried forward.
    const QStringList summen{format_eur(summeEin), format_eur(summeAus), format_eur(buch.endsaldo)};
    // The totals are measured as well, since a sum can be wider than each of its entries.
    for (int c = 0; c < 3; ++c)
        messen(c, summen[c]);
    // This has to run before the total row is appended, because rows.size() is the index that row
    // is about to get.
    if (negativ_in_cent(buch.endsaldo))
        minusRows.append(static_cast<int>(rows.size()));
    rows.append({"", "", "", "Summe / Endsaldo", summen[0], summen[1], summen[2]});

    const double frame = doc.frame().frameWidth();
    const double datum = 50, beleg = 64;
    // Account and description share what the fixed and measured columns leave. A frame of 480 with
    // three amounts at 58 leaves 480 - 50 - 64 - 174 = 192, so 96 each. Together they never get
    // less than 120, even if wide amounts leave less.
    const double rest = std::max(120.0, frame - datum - beleg - breite[0] - breite[1] - breite[2]);
    // Rounded down, with the description taking the remainder, so that no width is lost: 191
    // becomes 95 and 96.
    const double konto = std::floor(rest / 2);
    auto t = make_table(rows, {datum, beleg, konto, rest - konto, breite[0], breite[1], breite[2]});
    // The heading row is repeated on each page the table continues on.
    t->repeatRows(1)
        .font(all_cells(), size)
        .valign(all_cells(), VAlign::Top)
        .padding(all_cells(), 2.5, 2.5)
        .font(row(0), size, true)
        .fill(row(0), pdf_colors::HEADER_FILL)
        .lineBelow(row(0), 1, pdf_colors::DARK_RULE)
        .align({4, 0, 6, -1}, Align::Right)
        .font(col(6), size, true)
        .font(row(-1), size, true)
        .fill(row(-1), pdf_colors::HEADER_FILL)
        .lineAbove(row(-1), 1.5, pdf_colors::DARK_RULE);
    // Thin lines separate the bookings, and -3 stops before the last one, which already has the
    // thick rule of the total below it. With five rows the lines run under rows 1 and 2. A table
    // of only heading and total is skipped, as -3 would lie outside it.
    if (rows.size() > 2)
        t->lineBelow({0, 1, -1, -3}, 0.25, pdf_colors::FIELD_LINE);
    // Comes after the column and row fonts above, so that the italics also reach the bold balance
    // column of these rows.
    for (int r : vortragRows)
        t->font(row(r), size, true, true).fill(row(r), pdf_colors::HEADER_FILL);
    // a balance below zero stands out: a till cannot hold less than nothing
    for (int r : minusRows)
        t->textColor({6, r, 6, r}, pdf_colors::DEFICIT);
    // the balance line stands on the page of the table's last rows
    story.push_back(WithClosing(t, {Spacer(mm(5)), Paragraph(QStringLiteral("<b>%1</b>").arg(xml_escape(buch.saldozeile())),
                                                             stand_stil(negativ_in_cent(buch.endsaldo)))}));
    build_with_footer(doc, story);
    log_ausgabe(ziel, titel);
    return ziel.path;
}

namespace {

// One side of the asset overview: account rows, extra rows set in italics,
// and the total as the last row.
std::shared_ptr<Table> vermoegen_tabelle(const QList<VermoegenZeile> &zeilen, const QList<VermoegenZeile> &zusatz,
                                         const QString &summeText, double summe, double frame) {
    constexpr double size = 9;
    QList<QList<Cell>> rows{{"Konto-Nr.", "Bezeichnung", "Kategorie", "Betrag"}};
    double betrag = 90;
    // Measuring and appending happen together, so the amount column is wide enough for each row by
    // the time the table is created.
    auto add = [&](const VermoegenZeile &z) {
        const QString text = format_eur(z.saldo);
        betrag = std::max(betrag, betrag_breite(text, size));
        rows.append({z.kontonr, z.bezeichnung, z.kategorie, text});
    };
    for (const VermoegenZeile &z : zeilen)
        add(z);
    // Index of the first extra row, noted before any is added. After three accounts this is 4.
    const int ersteZusatz = static_cast<int>(rows.size());
    for (const VermoegenZeile &z : zusatz)
        add(z);
    const QString gesamt = format_eur(summe);
    betrag = std::max(betrag, betrag_breite(gesamt, size));
    rows.append({"", "", summeText, gesamt});

    const double nr = 55, kategorie = 120;
    // The description takes what the other columns leave, so a wider amount column shrinks it and
    // the table keeps the frame's width. A frame of 480 with the amount at 90 leaves 480 - 55 -
    // 120 - 90 = 215; the lower limit is 120.
    const double bezeichnung = std::max(120.0, frame - nr - kategorie - betrag);
    auto t = make_table(rows, {nr, bezeichnung, kategorie, betrag});
    t->repeatRows(1)
        .font(all_cells(), size)
        .valign(all_cells(), VAlign::Top)
        .padding(all_cells(), 3, 3)
        .font(row(0), size, true)
        .fill(row(0), pdf_colors::HEADER_FILL)
        .lineBelow(row(0), 1, pdf_colors::DARK_RULE)
        .align(col(3), Align::Right)
        .font(row(-1), size, true)
        .fill(row(-1), pdf_colors::HEADER_FILL)
        .lineAbove(row(-1), 1.5, pdf_colors::DARK_RULE);
    if (rows.size() > 2)
        t->lineBelow({0, 1, -1, -3}, 0.25, pdf_colors::FIELD_LINE);
    // Without extra rows ersteZusatz is the index of the total row, and the condition fails. With
    // three accounts and two extras there are seven rows: 4 < 6 holds, and rows 4 and 5 turn
    // italic while the total stays bold.
    if (ersteZusatz < rows.size() - 1)
        t->font({0, ersteZusatz, -1, -2}, size, false, true);
    return t;
}

} // namespace

QString write_vermoegen_pdf(const Target &ziel, const Vermoegen &v, const QString &vereinsname) {
    const QString titel = QStringLiteral("Vermögensübersicht");
    if (!_pdf_available())
        return _text_to_pdf(ziel.path, vermoegen_text(v, vereinsname).join(u'\n'), vereinsname, titel);

    Document doc = _build_doc_with_watermark(ziel);
    doc.setTitle(QStringLiteral("%1 per %2").arg(titel, format_datum(v.bis)));
    const StandardStyles &st = standard_styles();
    const double frame = doc.frame().frameWidth();
    Story story;
    story.push_back(Paragraph(QStringLiteral("<b>%1</b>").arg(xml_escape(vereinsname)), st.title));
    story.push_back(Paragraph(QStringLiteral("%1 per %2").arg(titel, xml_escape(format_datum(v.bis))), st.h2));
    story.push_back(Paragraph(QStringLiteral("gemäß §21 Vereinsgesetz 2002"), st.body));
    story.push_back(Paragraph(QStringLiteral("Erstellt am: %1").arg(now_text()), st.body));
    story.push_back(Spacer(mm(8)));

    story.push_back(KeepWithNext(Paragraph(QStringLiteral("<b>AKTIVA (Vermögen)</b>"), st.h3), kErsteZeilen));
    // The money rows go in as extra rows and appear in italics below the accounts. The total is
    // passed in ready, so the table does not check it against its rows.
    story.push_back(vermoegen_tabelle(v.aktiva, v.geldzeilen, QStringLiteral("SUMME AKTIVA"), v.summe_aktiva, frame));
    story.push_back(Spacer(mm(6)));

    // The ampersand is written as &amp; because Paragraph reads markup.
    story.push_back(KeepWithNext(Paragraph(QStringLiteral("<b>PASSIVA (Schulden &amp; Eigenkapital)</b>"), st.h3), kErsteZeilen));
    // The association's own capital is a computed figure without an entry in v.passiva, so it is
    // built here as a single row and handed over as an extra, which also sets it in italics.
    const QList<VermoegenZeile> eigen{{QStringLiteral("2000"), QStringLiteral("Vereinsvermögen (rechnerisch)"),
                                       QString(), v.vereinsvermoegen}};
    story.push_back(vermoegen_tabelle(v.passiva, eigen, QStringLiteral("SUMME PASSIVA"), v.summe_passiva, frame));

    // signatures, as on the audit report; never split over two pages
    Story unterschrift;
    unterschrift.push_back(Spacer(mm(15)));
    unterschrift.push_back(PlainParagraph(QString(40, u'_'), st.body));
    unterschrift.push_back(PlainParagraph(QStringLiteral("Unterschrift Obmann/Obfrau"), st.body));
    unterschrift.push_back(Spacer(mm(10)));
    unterschrift.push_back(PlainParagraph(QString(40, u'_'), st.body));
    unterschrift.push_back(PlainParagraph(QStringLiteral("Unterschrift Kassier/in"), st.body));
    unterschrift.push_back(Spacer(mm(10)));
    unterschrift.push_back(PlainParagraph(QStringLiteral("Datum: ") + QString(25, u'_'), st.body));
    story.push_back(KeepTogether(unterschrift));

    build_with_footer(doc, story);
    log_ausgabe(ziel, titel);
    return ziel.path;
}

QString export_vermoegen_pdf(const Target &ziel, const QString &vereinsname, const QString &bis) {
    // Reads the overview as of bis and closes the database part before writing.
    // write_vermoegen_pdf() stays usable for a Vermoegen that has already been loaded.
    const Vermoegen v = db_connection([&](Connection &c) { return vermoegen(c, bis); });
    return write_vermoegen_pdf(ziel, v, vereinsname);
}

} // namespace velmora
