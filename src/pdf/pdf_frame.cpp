/*
 * Sets up documents with default or overridden margins and paints a centred footer line on their
 * pages. The footer is not stored in the document: it appears only when the story is built through
 * build_with_footer, not by calling build directly.
 */
#include "pdf_frame.h"

#include "config/constants.h"

namespace velmora {

pdf::Document _build_doc_with_watermark(const pdf::Target &target, const FrameOverrides &o) {
    pdf::PageFrame frame;
    frame.top = pdf::mm(20);
    frame.bottom = pdf::mm(22);
    frame.left = pdf::mm(15);
    frame.right = pdf::mm(15);
    if (o.pageSize)
        frame.pageSize = *o.pageSize;
    if (o.topMm)
        frame.top = pdf::mm(*o.topMm);
    if (o.bottomMm)
        frame.bottom = pdf::mm(*o.bottomMm);
    if (o.leftMm)
        frame.left = pdf::mm(*o.leftMm);
    if (o.rightMm)
        frame.right = pdf::mm(*o.rightMm);
    return pdf::Document(target, frame);
}

QString watermark_footer_text(int page) {
    // The two-string arg fills %1 and %2 together, which leaves %3 for the page number.
    return QStringLiteral("⚓ Erstellt mit VelmoraVerein v%1  |  %2  |  Seite %3").arg(VERSION, WEBSITE).arg(page);
}

void _add_watermark_footer(pdf::PageCanvas &canvas, const pdf::Document &doc) {
    canvas.withSavedState([&] {
        const double w = doc.frame().pageWidth();
        const double h = doc.frame().pageHeight();
        // The baseline is 12 points (about 4.2 mm) above the page edge, inside the default 22 mm
        // bottom margin.
        canvas.drawCentredString(w / 2, h - 12, watermark_footer_text(canvas.pageNumber()),
                                 {pdf::FontFamily::Sans, 7, false, false}, pdf_colors::FOOTER);
    });
}

int build_with_footer(pdf::Document &doc, const pdf::Story &story) {
    auto step = [&doc](pdf::PageCanvas &c) { _add_watermark_footer(c, doc); };
    return doc.build(story, step, step);
}

} // namespace velmora
