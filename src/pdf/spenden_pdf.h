#pragma once

// The confirmations of the donation page: single (filled or blank),
// collective annual and sponsorship. Each writer lays out a record checked
// by core; the file is replaced in one step. Errors reach the caller.

#include <QString>

namespace velmora {

struct Einzelbestaetigung;
struct Sammelbestaetigung;
struct Werbebestaetigung;

/// The single donation confirmation (blank form when `b.blanko`).
void export_spendenbestaetigung_pdf(const QString &filepath, const Einzelbestaetigung &b);
/// The collective confirmation of one donor and calendar year.
void export_sammelbestaetigung_pdf(const QString &filepath, const Sammelbestaetigung &b);
/// The sponsorship confirmation (blank form when `b.blanko`).
void export_werbebestaetigung_pdf(const QString &filepath, const Werbebestaetigung &b);

} // namespace velmora
