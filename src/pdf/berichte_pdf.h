#pragma once

// The report PDFs. Each writer reads its figures from core and only lays
// them out; errors reach the caller.

#include <QString>

namespace velmora {

struct EaRechnung;
struct Pruefbericht;
struct Buch;

/// The income/expense statement of the period on the common frame.
void export_ea_rechnung_pdf(const QString &filepath, const QString &vereinsname, const QString &wj_label_str,
                            const QString &von, const QString &bis);
void write_ea_rechnung_pdf(const QString &filepath, const EaRechnung &r, const QString &vereinsname,
                           const QString &wj_label_str);

/// The audit report of the period on the common frame. Without drawn
/// samples it lists a fresh random choice of bookings (not stored).
void export_pruefbericht_pdf(const QString &filepath, const QString &vereinsname, const QString &wj_label_str,
                             const QString &von, const QString &bis);

/// The asset overview as a text PDF (or its text fallback); returns the
/// path written.
QString export_vermoegen_pdf(const QString &filepath, const QString &vereinsname, const QString &bis);

/// The cash or bank book as a text PDF (or its text fallback); returns the
/// path written. The Zeitraum line names `von`/`bis` of the book.
QString export_buch_pdf(const QString &filepath, const QString &vereinsname, const Buch &buch);

} // namespace velmora
