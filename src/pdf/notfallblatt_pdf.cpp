/*
 * Builds a story of flowables around one recovery key and writes it as a PDF to the given path.
 * The key appears twice, as monospaced text and as a QR image, both from the same string, so the
 * two cannot differ. Nothing is laid out while the story is filled; build_with_footer does that at
 * the end, so the order of the push_back calls is the order on paper.
 */
#include "notfallblatt_pdf.h"

#include "layout/pdf_layout.h"
#include "pdf_frame.h"
#include "rechnung_pdf.h"
#include "util/errors.h"
#include "util/file_util.h"

namespace velmora {

using namespace pdf;

void export_notfallblatt_pdf(const QString &path, const QString &vereinsname, const QString &datum,
                             const QString &recoveryKey) {
    const QImage qr = generate_epc_qr_image(recoveryKey); // byte mode, level M: the key's characters as they are
    // Checked before the document is built, so a failed QR code leaves no sheet without one.
    if (qr.isNull()) throw VereinError(QStringLiteral("Der QR-Code des Wiederherstellungsschlüssels konnte nicht erzeugt werden."));
    const StandardStyles &st = standard_styles();
    Document doc = _build_doc_with_watermark(path);
    doc.setTitle(QStringLiteral("Notfallblatt"));
    Story story;
    story.push_back(Paragraph(QStringLiteral("<b>Notfallblatt – Wiederherstellungsschlüssel</b>"), st.title));
    // Plain, not marked-up: a name such as "A & B <Wien>" prints as it stands. withAlign changes a
    // copy, so the shared standard style stays left-aligned for other documents.
    story.push_back(PlainParagraph(vereinsname, st.h2.withAlign(Align::Center)));
    story.push_back(PlainParagraph(QStringLiteral("Erstellt am %1").arg(datum), st.body.withAlign(Align::Center)));
    story.push_back(Spacer(mm(8)));
    story.push_back(PlainParagraph(recoveryKey, st.body.withFamily(FontFamily::Mono).withSize(16, 20).withBold().withAlign(Align::Center)));
    story.push_back(Spacer(mm(4)));
    // Image takes millimetres, whereas Spacer takes points and therefore needs mm(). Equal sides
    // keep the code square.
    story.push_back(Image(qr, 50, 50, Align::Center));
    story.push_back(Spacer(mm(8)));
    story.push_back(Paragraph(QStringLiteral("<b>Wofür ist dieser Schlüssel?</b>"), st.h3));
    story.push_back(PlainParagraph(
        QStringLiteral("Die Sicherungen der Vereinsbuchhaltung sind verschlüsselt. Mit diesem Schlüssel lassen sie sich "
                       "auf jedem Computer wiederherstellen – etwa nach einem Festplattenschaden, einem Diebstahl oder "
                       "beim Umzug auf einen neuen Computer. Die Hash-Kette der Bücher bleibt dabei prüfbar."),
        st.body));
    story.push_back(PlainParagraph(
        QStringLiteral("Wer den Schlüssel und eine Sicherung hat, kann alle Daten des Vereins lesen. Ohne ihn lässt sich "
                       "eine Sicherung auf einem anderen Computer nicht öffnen; das Programm zeigt ihn nie wieder an."),
        st.body));
    story.push_back(Paragraph(QStringLiteral("<b>Wo aufbewahren?</b>"), st.h3));
    story.push_back(PlainParagraph(
        QStringLiteral("Ausgedruckt an einem sicheren Ort, getrennt vom Computer und von den Sicherungen – etwa im "
                       "Vereinsordner beim Obmann oder in einem Safe. Nicht als Datei auf demselben Computer oder "
                       "demselben USB-Stick wie die Sicherungen speichern."),
        st.body));
    story.push_back(PlainParagraph(
        QStringLiteral("Wird ein neuer Schlüssel erstellt, gilt dieser hier für neue Sicherungen nicht mehr; ältere "
                       "Sicherungen öffnet er weiterhin."),
        st.body));
    // Layout and writing happen here; a VereinError from build passes through to the caller.
    build_with_footer(doc, story);
    set_owner_only(path);
}

} // namespace velmora
