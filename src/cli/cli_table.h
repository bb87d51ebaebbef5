#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace velmora::cli {

/// A text made safe for one cell of a table line (terminal_safe with
/// Keep::Nothing): tab, CR and LF as "\t", "\r", "\n", every other control
/// character as "\xNN". Nothing a user stored can start a new line, add a
/// column or send a terminal escape.
QString cell_text(const QString &text);

/// A text of several lines with each line made safe by cell_text
/// (terminal_safe with Keep::LineBreaks).
QString safe_lines(const QString &text);

/// Prints one table line: the cells passed through cell_text, separated by tabs.
void print_row(const QStringList &cells);

/// Prints a table: the headings, one line per row, the cells separated by
/// tabs and each passed through cell_text, then the count line.
void print_table(const QStringList &headings, const QList<QStringList> &rows, const QString &countLine);

/// Prints text lines (report previews, cards) through cell_text.
void print_lines(const QStringList &lines);

} // namespace velmora::cli
