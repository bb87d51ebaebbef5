#pragma once

#include <QString>

namespace velmora::cli {

/// What of a text's layout may reach the terminal as it is.
enum class Keep {
    Nothing,           ///< one table cell: tab and line breaks shown as "\t", "\r", "\n"
    LineBreaks,        ///< a text of several lines: only "\n" stays
    LineBreaksAndTabs, ///< a whole output line: "\n" and the tabs between cells stay
};

/// The one way a text reaches the terminal. Every control character (ESC,
/// BEL, NUL, DEL, the C1 range with its single-byte CSI) is shown as "\xNN",
/// tab, CR and LF as "\t", "\r", "\n" unless `keep` lets them through, and
/// the characters that turn the direction of a line or break it
/// (U+2028/U+2029, the bidi embeddings, overrides and isolates) as "\uNNNN".
/// Nothing stored or typed can send a terminal escape sequence. out() and
/// err() pass every line through it.
QString terminal_safe(const QString &text, Keep keep);

/// Reads one line from the terminal without echo (the prompt goes to
/// standard error). Falls back to a plain line from standard input when no
/// terminal is attached.
QString read_hidden(const QString &prompt);

} // namespace velmora::cli
