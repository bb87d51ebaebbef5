/*
 * Prints tab-separated tables and plain text lines on standard output. Row cells and text lines
 * are escaped through cell_text first; headings and the count line are written as given.
 */
#include "cli_table.h"

#include "cli_app.h"
#include "terminal.h"

namespace velmora::cli {

QString cell_text(const QString &text) { return terminal_safe(text, Keep::Nothing); }

QString safe_lines(const QString &text) { return terminal_safe(text, Keep::LineBreaks); }

void print_row(const QStringList &cells) {
    QStringList safe;
    safe.reserve(cells.size());
    for (const QString &c : cells)
        safe << cell_text(c);
    // Joined after escaping; the other way round, the separating tabs would be escaped too.
    out(safe.join(u'\t'));
}

void print_table(const QStringList &headings, const QList<QStringList> &rows, const QString &countLine) {
    out(headings.join(u'\t'));
    for (const QStringList &row : rows)
        print_row(row);
    out(countLine);
}

void print_lines(const QStringList &lines) {
    for (const QString &l : lines)
        out(cell_text(l));
}

} // namespace velmora::cli
