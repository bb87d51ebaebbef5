#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace velmora {

/// The one CSV writer of the program: UTF-8 with a byte-order mark, fields
/// separated by ";", records ended by CR LF.
///
/// A spreadsheet reads a cell that begins with "=", "+", "-" or "@" (and,
/// in some programs, a tab or carriage return) as a formula: a member
/// named =HYPERLINK(…) would turn into a live link in the treasurer's
/// spreadsheet. Such a text cell gets a leading apostrophe. A number
/// ("-12,50", "+3", "-1.234,56 €") is left exactly as it is.

/// How fields are quoted: only where ";", a quote or a line break needs it,
/// or every field.
enum class CsvQuote { WoNoetig, Immer };

inline const QByteArray CSV_BOM = QByteArrayLiteral("\xEF\xBB\xBF");

/// Whether the text is a plain number as the program writes numbers: an
/// optional sign, digits with "." and ",", optionally an exponent
/// ("-1.5e+17") or " €".
bool csv_ist_zahl(const QString &text);

/// The cell's text as a spreadsheet must read it: a leading apostrophe for
/// a text that would start a formula, anything else unchanged.
QString csv_ohne_formel(const QString &text);

/// One field, protected against formulas and quoted.
QString csv_feld(const QString &text, CsvQuote quote = CsvQuote::WoNoetig);

/// One record: the fields joined by ";" and CR LF at the end.
QString csv_datensatz(const QStringList &felder, CsvQuote quote = CsvQuote::WoNoetig);

} // namespace velmora
