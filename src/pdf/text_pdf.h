#pragma once

#include <QString>

namespace velmora {

/// Writes a prepared plain-text report as a PDF (Courier lines, columns kept)
/// and returns the path written. Without PDF output it writes the text
/// fallback (".txt") instead and returns that path.
QString _text_to_pdf(const QString &path, const QString &text, const QString &vereinsname = QString(),
                     const QString &title = QStringLiteral("Bericht"));

/// The path of the text fallback for a PDF path.
QString text_fallback_path(const QString &pdfPath);

} // namespace velmora
