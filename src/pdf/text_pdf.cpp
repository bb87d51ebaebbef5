/*
 * Writes preformatted text as a monospaced PDF, or as a UTF-8 text file when PDF output is not
 * available. _text_to_pdf decides this before it creates a Document. Both ways put the name, if
 * there is one, and a line with title and time above the text. The returned path is that of the
 * file written, so callers should use it instead of the path they passed.
 */
#include "text_pdf.h"

#include "files/exportziel.h"
#include "config/logging.h"
#include "layout/pdf_layout.h"
#include "pdf_available.h"
#include "util/errors.h"
#include "util/file_util.h"
#include "util/heute.h"

#include <QDateTime>

#include <algorithm>

namespace velmora {

// The comparison is case-sensitive: liste.pdf becomes liste.txt, but liste.PDF becomes
// liste.PDF.txt.
QString text_fallback_path(const QString &pdfPath) {
    if (pdfPath.endsWith(QStringLiteral(".pdf")))
        return pdfPath.left(pdfPath.size() - 4) + QStringLiteral(".txt");
    return pdfPath + QStringLiteral(".txt");
}

namespace {

QString write_fallback(const QString &path, const QString &text, const QString &vereinsname, const QString &title) {
    const QString target = text_fallback_path(path);
    QString content;
    if (!vereinsname.isEmpty())
        content += vereinsname + u'\n';
    content += title + QStringLiteral(" – ") + jetzt().toString(QStringLiteral("dd.MM.yyyy HH:mm")) +
               u'\n';
    content += u'\n';
    content += text;
    exportdatei_schreiben(target, content.toUtf8());
    log_info(QStringLiteral("Text-Export (Fallback): %1").arg(target));
    return target;
}

} // namespace

QString _text_to_pdf(const QString &path, const QString &text, const QString &vereinsname, const QString &title) {
    if (!_pdf_available())
        return write_fallback(path, text, vereinsname, title);

    using namespace pdf;
    PageFrame frame;
    frame.top = mm(20);
    frame.bottom = mm(20);
    frame.left = mm(15);
    frame.right = mm(15);
    Document doc(path, frame);
    doc.setTitle(title);

    const StandardStyles &st = standard_styles();
    Story story;
    if (!vereinsname.isEmpty()) {
        ParagraphStyle name = st.body.withSize(14, 17).withBold().withSpace(0, 6);
        story.push_back(PlainParagraph(vereinsname, name));
    }
    ParagraphStyle sub = st.body.withSize(9, 11).withColor(QColor(0x80, 0x80, 0x80)).withSpace(0, 12);
    story.push_back(PlainParagraph(
        QStringLiteral("%1 – erstellt am %2")
            .arg(title, jetzt().toString(QStringLiteral("dd.MM.yyyy HH:mm"))),
        sub));
    story.push_back(Spacer(4));

    // Courier 7.5 pt on 10 pt leading; when the widest line does not fit
    // the text area, the whole text gets smaller (down to 5.5 pt) so that
    // columns stay on one line. Lines still too wide continue on the next.
    const QStringList lines = text.split(u'\n');
    // Counts code points, not UTF-16 units, so a character stored as a surrogate pair counts once.
    // split() keeps empty lines, which preserves blank lines in the output.
    qsizetype widest = 0;
    for (const QString &l : lines)
        widest = std::max<qsizetype>(widest, l.toUcs4().size());
    double size = 7.5;
    const double cellPerPt = 0.6002; // Liberation Mono advance per point of size
    // Example for a 510 pt text area: 113 characters fit at 7.5 pt. With 130 the quotient is 6.53,
    // rounded down to 6.5 so the line still fits; with 200 it is 4.2 and the floor of 5.5 applies.
    if (widest > 0 && widest * cellPerPt * size > frame.frameWidth())
        size = std::max(5.5, std::floor(frame.frameWidth() / (widest * cellPerPt) * 10) / 10);
    // Leading and spacing shrink in proportion to the size: 6 pt text gets 8 pt leading and 1.6 pt
    // after each line.
    ParagraphStyle mono;
    mono.font = {FontFamily::Mono, size, false, false};
    mono.leading = 10.0 * size / 7.5;
    mono.spaceAfter = 2.0 * size / 7.5;
    mono.preformatted = true;
    for (const QString &l : lines)
        story.push_back(Paragraph(l, mono));
    doc.build(story);
    log_info(QStringLiteral("Text-PDF exportiert: %1").arg(path));
    return path;
}

} // namespace velmora
