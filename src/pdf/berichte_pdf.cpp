#include "berichte_pdf.h"

#include "berichte/ea_rechnung.h"
#include "berichte/kassabuch.h"
#include "berichte/pruefbericht.h"
#include "berichte/vermoegen.h"
#include "config/logging.h"
#include "db/connection.h"
#include "db/formats.h"
#include "pdf_frame.h"
#include "text_pdf.h"

#include <QDateTime>

namespace velmora {

using namespace pdf;

namespace {

QString now_text() { return QDateTime::currentDateTime().toString(QStringLiteral("dd.MM.yyyy HH:mm")); }

/// The first n characters (code points) of a text.
QString first_chars(const QString &s, int n) {
    const QList<uint> cps = s.toUcs4();
    if (cps.size() <= n)
        return s;
    return QString::fromUcs4(reinterpret_cast<const char32_t *>(cps.constData()), n);
}

void kopf(Story &story, const QString &vereinsname, const QString &titel, const QString &wjLabel) {
    const StandardStyles &st = standard_styles();
    story.push_back(Paragraph(QStringLiteral("<b>%1</b>").arg(xml_escape(vereinsname)), st.title));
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
        if (!kat.kategorie.isEmpty())
            rows.append({"", "", QStringLiteral("Summe ") + kat.kategorie, format_eur(kat.summe)});
    }
    rows.append({"", "", QStringLiteral("SUMME ") + a.titel, format_eur(a.summe)});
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
    t.font(all_cells(), 8)
        .padding(all_cells(), 2, 2)
        .font(row(0), 8, true)
        .fill(row(0), pdf_colors::HEADER_FILL)
        .lineBelow(row(0), 0.5, pdf_colors::GREY)
        .lineBelow(row(-1), 0.5, pdf_colors::GREY)
        .align({betragSpalte, 1, betragSpalte, -1}, Align::Right)
        .align({zentriert, 1, zentriert, -1}, Align::Center);
}

QString konto_text(const PruefBuchung &b) { return b.kontonr + u' ' + first_chars(b.kontoname, 20); }

} // namespace

void write_ea_rechnung_pdf(const QString &filepath, const EaRechnung &r, const QString &vereinsname,
                           const QString &wj_label_str) {
    Document doc = _build_doc_with_watermark(filepath);
    doc.setTitle(QStringLiteral("Einnahmen-Ausgaben-Rechnung %1").arg(wj_label_str));
    const StandardStyles &st = standard_styles();
    Story story;
    kopf(story, vereinsname, QStringLiteral("Einnahmen-Ausgaben-Rechnung"), wj_label_str);
    for (const EaAbschnitt *a : {&r.einnahmen, &r.ausgaben}) {
        story.push_back(Paragraph(QStringLiteral("<b>%1</b>").arg(a->titel), st.h3));
        story.push_back(ea_tabelle(*a));
        story.push_back(Spacer(mm(6)));
    }
    const bool ueberschuss = r.ueberschuss;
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
    log_info(QStringLiteral("E/A-Rechnung PDF exportiert: %1").arg(filepath));
}

void export_ea_rechnung_pdf(const QString &filepath, const QString &vereinsname, const QString &wj_label_str,
                            const QString &von, const QString &bis) {
    const EaRechnung r = db_connection([&](Connection &c) { return ea_rechnung(c, von, bis); });
    write_ea_rechnung_pdf(filepath, r, vereinsname, wj_label_str);
}

void export_pruefbericht_pdf(const QString &filepath, const QString &vereinsname, const QString &wj_label_str,
                             const QString &von, const QString &bis) {
    Pruefbericht p;
    QList<PruefBuchung> zufall;
    db_connection([&](Connection &c) {
        p = pruefbericht(c, von, bis);
        if (p.stichproben.isEmpty())
            zufall = zufallsauswahl(c, von, bis, 10);
    });

    Document doc = _build_doc_with_watermark(filepath);
    doc.setTitle(QStringLiteral("Bericht für die Rechnungsprüfer %1").arg(wj_label_str));
    const StandardStyles &st = standard_styles();
    const ParagraphStyle &h = st.h3;
    Story story;
    kopf(story, vereinsname, QStringLiteral("Bericht für die Rechnungsprüfer"), wj_label_str);

    // 1. key figures
    story.push_back(Paragraph(QStringLiteral("<b>1. Eckdaten</b>"), h));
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

    // 2. receipt numbers
    story.push_back(Paragraph(QStringLiteral("<b>2. Belegnummern-Prüfung</b>"), h));
    if (!p.luecken.isEmpty()) {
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

    // 3. changes
    story.push_back(Paragraph(QStringLiteral("<b>3. Änderungsprotokoll (§131 BAO)</b>"), h));
    story.push_back(PlainParagraph(QStringLiteral("Änderungen/Stornierungen im Zeitraum: %1").arg(p.aenderungen), st.body));
    if (p.aenderungen > 0) {
        story.push_back(Spacer(mm(3)));
        QList<QList<Cell>> rows{{"Zeitpunkt", "Benutzer", "Aktion", "Details"}};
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

    // 4. samples
    story.push_back(Paragraph(QStringLiteral("<b>4. Stichprobenprüfung der Belege</b>"), h));
    story.push_back(PlainParagraph(QStringLiteral("Folgende Buchungen wurden stichprobenartig auf Vorhandensein und "
                                                  "Übereinstimmung der Belege geprüft:"),
                                   st.body));
    story.push_back(Spacer(mm(3)));
    if (!p.stichproben.isEmpty()) {
        QList<QList<Cell>> rows{{"Beleg-Nr.", "Datum", "Beschreibung", "Betrag", "Konto", "Belege", "Ergebnis"}};
        int inOrdnung = 0, anmerkungen = 0, offen = 0;
        for (const PruefStichprobe &s : p.stichproben) {
            QString ergebnis;
            if (s.geprueft) {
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
        story.push_back(t);
        story.push_back(Spacer(mm(3)));
        QString summe = QStringLiteral("<b>Ergebnis:</b> %1 Buchungen stichprobenartig geprüft – %2 in Ordnung")
                            .arg(p.stichproben.size())
                            .arg(inOrdnung);
        if (anmerkungen > 0)
            summe += QStringLiteral(", %1 mit Anmerkungen").arg(anmerkungen);
        if (offen > 0)
            summe += QStringLiteral(", %1 ausstehend").arg(offen);
        story.push_back(Paragraph(summe, st.body));
        bool kopfGesetzt = false;
        for (const PruefStichprobe &s : p.stichproben) {
            if (s.anmerkung.isEmpty())
                continue;
            if (!kopfGesetzt) {
                story.push_back(Spacer(mm(2)));
                story.push_back(Paragraph(QStringLiteral("<b>Anmerkungen:</b>"), st.body));
                kopfGesetzt = true;
            }
            story.push_back(PlainParagraph(QStringLiteral("• %1 (%2): %3")
                                               .arg(s.buchung.belegnr, format_datum(s.buchung.datum), s.anmerkung),
                                           st.body));
        }
    } else {
        story.push_back(Paragraph(QStringLiteral("<i>Es wurden keine manuellen Stichproben im System erfasst. "
                                                 "Nachfolgend eine automatische Zufallsauswahl von Buchungen zur Prüfung:</i>"),
                                  st.body));
        story.push_back(Spacer(mm(3)));
        if (!zufall.isEmpty()) {
            QList<QList<Cell>> rows{{"Beleg-Nr.", "Datum", "Beschreibung", "Betrag", "Konto", "Beleg vorh."}};
            int ohne = 0;
            for (const PruefBuchung &b : zufall) {
                if (b.belege == 0)
                    ++ohne;
                rows.append({b.belegnr, format_datum(b.datum), first_chars(b.beschreibung, 40), b.betrag_text(),
                             konto_text(b), b.belege > 0 ? QStringLiteral("Ja") : QStringLiteral("NEIN")});
            }
            auto t = make_table(rows, {75, 65, 160, 70, 100, 50});
            stichproben_stil(*t, 3, 5);
            story.push_back(t);
            story.push_back(Spacer(mm(3)));
            if (ohne > 0)
                story.push_back(PlainParagraph(
                    QStringLiteral("⚠ %1 von %2 Stichproben-Buchungen haben keinen angehängten Beleg.").arg(ohne).arg(zufall.size()),
                    st.body));
            else
                story.push_back(PlainParagraph(
                    QStringLiteral("✓ Alle %1 Stichproben-Buchungen haben mindestens einen angehängten Beleg.").arg(zufall.size()),
                    st.body));
        } else {
            story.push_back(PlainParagraph(QStringLiteral("Keine Buchungen im Zeitraum vorhanden."), st.body));
        }
    }

    // signatures
    Story unterschrift;
    unterschrift.push_back(Spacer(mm(15)));
    unterschrift.push_back(PlainParagraph(QString(40, u'_'), st.body));
    unterschrift.push_back(PlainParagraph(QStringLiteral("Unterschrift Rechnungsprüfer 1"), st.body));
    unterschrift.push_back(Spacer(mm(10)));
    unterschrift.push_back(PlainParagraph(QString(40, u'_'), st.body));
    unterschrift.push_back(PlainParagraph(QStringLiteral("Unterschrift Rechnungsprüfer 2"), st.body));
    unterschrift.push_back(Spacer(mm(10)));
    unterschrift.push_back(PlainParagraph(QStringLiteral("Datum: ") + QString(25, u'_'), st.body));
    // the signature block never starts on one page and ends on the next
    story.push_back(KeepTogether(unterschrift));

    build_with_footer(doc, story);
    log_info(QStringLiteral("Prüfbericht PDF exportiert: %1").arg(filepath));
}

QString export_vermoegen_pdf(const QString &filepath, const QString &vereinsname, const QString &bis) {
    const Vermoegen v = db_connection([&](Connection &c) { return vermoegen(c, bis); });
    return _text_to_pdf(filepath, vermoegen_text(v, vereinsname).join(u'\n'), vereinsname,
                        QStringLiteral("Vermögensübersicht"));
}

QString export_buch_pdf(const QString &filepath, const QString &vereinsname, const Buch &buch) {
    return _text_to_pdf(filepath, buch_text(buch, vereinsname).join(u'\n'), vereinsname, buch.zahlungsart + QStringLiteral("buch"));
}

} // namespace velmora
