#pragma once

// The report PDFs. Each writer reads its figures from core and only lays
// them out; errors reach the caller. The target is a file or a printer
// (pdf::Target): both get the same pages.

#include "layout/pdf_layout.h"

#include <QString>

namespace velmora {

struct EaRechnung;
struct Pruefbericht;
struct Buch;
struct Vermoegen;

/// The income/expense statement of the period on the common frame.
void export_ea_rechnung_pdf(const pdf::Target &ziel, const QString &vereinsname, const QString &wj_label_str,
                            const QString &von, const QString &bis);
void write_ea_rechnung_pdf(const pdf::Target &ziel, const EaRechnung &r, const QString &vereinsname,
                           const QString &wj_label_str);

/// The audit report of the period on the common frame. Without drawn
/// samples it lists a fresh random choice of bookings (not stored).
void export_pruefbericht_pdf(const pdf::Target &ziel, const QString &vereinsname, const QString &wj_label_str,
                             const QString &von, const QString &bis);

/// The asset overview as a table PDF on the common frame, with signature
/// lines; without PDF output the text fallback (".txt"). Returns the path
/// written.
QString write_vermoegen_pdf(const pdf::Target &ziel, const Vermoegen &v, const QString &vereinsname);
/// The same for the overview at `bis`, read from the books.
QString export_vermoegen_pdf(const pdf::Target &ziel, const QString &vereinsname, const QString &bis);

/// The cash or bank book as a table PDF on the common frame: every row of
/// the book, the header row repeated on each page, column sums and the
/// closing balance. Without PDF output the text fallback (".txt"). Returns
/// the path written.
QString export_buch_pdf(const pdf::Target &ziel, const QString &vereinsname, const Buch &buch);

} // namespace velmora
