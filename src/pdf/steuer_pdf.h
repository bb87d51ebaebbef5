#pragma once

// The tax overview of a fiscal year and the quarterly VAT pre-return sheet:
// each with its own A4 layout, without the common page frame.

#include <QDateTime>
#include <QString>

#include "util/heute.h"

namespace velmora {

struct SteuerDaten;
struct QuartalDaten;

/// Writes the tax overview ("Steuer-Datenaufbereitung") of `daten`,
/// replacing the file in one step; logs the path. Errors reach the caller.
/// `erstellt` is the time printed as "Erstellt am".
void export_steuer_uebersicht_pdf(const QString &filepath, const SteuerDaten &daten,
                                  const QDateTime &erstellt = jetzt());

/// Writes the UVA sheet of one quarter with the association name.
void export_uva_pdf(const QString &filepath, const QuartalDaten &daten, const QString &vereinsname);

} // namespace velmora
