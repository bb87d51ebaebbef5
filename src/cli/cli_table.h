#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace velmora::cli {

/// A text made safe for one line of terminal output: tab, CR and LF as
/// "\t", "\r", "\n", every other control character (ESC included, and the
/// C1 range) as "\xNN". Nothing a user stored can start a new line or send
/// a terminal escape.
QString cell_text(const QString &text);

/// A text of several lines with each line made safe by cell_text.
QString safe_lines(const QString &text);

/// Prints a table: the headings, one line per row, the cells separated by
/// tabs and each passed through cell_text, then the count line.
void print_table(const QStringList &headings, const QList<QStringList> &rows, const QString &countLine);

/// Prints text lines (report previews, cards) through cell_text.
void print_lines(const QStringList &lines);

} // namespace velmora::cli
