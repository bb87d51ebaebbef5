#pragma once

// The annual report of the travel allowances to the tax office: its own A4
// layout without the common page frame, ready to be signed.

#include "security/login.h"

#include <QDate>
#include <QString>

namespace velmora {

struct PraeJahresmeldung;

/// Reads the year's report data and writes the PDF in one step (a failed
/// write leaves no half file). Logs the path; errors reach the caller.
void export_prae_jahresmeldung_pdf(const UserRecord &user, const QString &filepath, const QString &vereinsname, int jahr);

/// Lays out report data already read; `heute` is the date printed as
/// "Erstellt am".
void write_prae_jahresmeldung_pdf(const QString &filepath, const QString &vereinsname,
                                  const PraeJahresmeldung &m, const QDate &heute);

} // namespace velmora
