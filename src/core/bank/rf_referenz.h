#pragma once

#include <QString>

namespace velmora::bank {

/// The ISO 11649 creditor reference of an invoice: "RF", two check digits
/// and the invoice number without its dashes ("RE-2026-0042" →
/// "RF…RE20260042"). Empty when the number holds characters other than
/// letters, digits and dashes or is longer than 21 characters without them.
QString rf_referenz(const QString &rechnungsnr);

/// True when the text (blanks ignored, any letter case) is a creditor
/// reference with correct check digits.
bool rf_gueltig(const QString &referenz);

/// The reference in its printed form: groups of four characters.
QString rf_gruppiert(const QString &referenz);

} // namespace velmora::bank
