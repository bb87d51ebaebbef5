#pragma once

#include <QString>

namespace velmora::cli {

/// Reads one line from the terminal without echo (the prompt goes to
/// standard error). Falls back to a plain line from standard input when no
/// terminal is attached.
QString read_hidden(const QString &prompt);

} // namespace velmora::cli
