/*
 * Prepares text for line by line output, with control characters shown as visible escapes. Table
 * cells, list lines and multi-line texts all go through the same function for this.
 */
#include "cli_table.h"

#include "cli_app.h"

namespace velmora::cli {

// ESC (0x1b) becomes the four characters \x1b, and 0x07 becomes \x07, padded to two digits.
QString cell_text(const QString &text) {
    QString r;
    r.reserve(text.size());
    for (const QChar ch : text) {
        const char16_t c = ch.unicode();
        if (c == u'\t')
            r += QLatin1String("\\t");
        else if (c == u'\r')
            r += QLatin1String("\\r");
        else if (c == u'\n')
            r += QLatin1String("\\n");
        else if (c < 0x20 || (c >= 0x7f && c <= 0x9f))
            r += QStringLiteral("\\x%1").arg(static_cast<int>(c), 2, 16, QLatin1Char('0'));
        else
            r += ch;
    }
    return r;
}

QString safe_lines(const QString &text) {
    // The split has to come first, since cell_text would turn the line breaks into "\n".
    QStringList lines = text.split(u'\n');
    for (QString &l : lines)
        l = cell_text(l);
    return lines.join(u'\n');
}

void print_table(const QStringList &headings, const QList<QStringList> &rows, const QString &countLine) {
    out(headings.join(u'\t'));
    for (const QStringList &row : rows) {
        QStringList cells;
        cells.reserve(row.size());
        for (const QString &c : row)
            cells << cell_text(c);
        out(cells.join(u'\t'));
    }
    out(countLine);
}

void print_lines(const QStringList &lines) {
    for (const QString &l : lines)
        out(cell_text(l));
}

} // namespace velmora::cli
