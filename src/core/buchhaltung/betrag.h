#pragma once

#include <QString>

#include <optional>

namespace velmora {

/// Reads an amount as typed on the booking and transfer forms: blanks
/// trimmed, "," taken as the decimal point, "€" removed. Only plain decimal
/// numbers ("12", "12.5", ".5", "-3") are read; a thousands separator
/// ("1.234,56"), an exponent or any other text yields nothing. The value is
/// returned as read, without rounding; the caller decides about the sign.
std::optional<double> parse_betrag(const QString &text, bool removeEuro = true);

/// The shortest decimal text that reads back to the same double, always with
/// a decimal point ("500.0", "12345.67"), as amounts are kept in settings.
QString decimal_text(double value);

} // namespace velmora
