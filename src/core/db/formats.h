#pragma once

#include <QString>
#include <QVariant>

namespace velmora {

/// 1234.5 → "1.234,50 €". An empty (invalid or null) value counts as 0.
QString format_eur(double amount);
QString format_eur(const QVariant &amount);

/// "2026-03-05" → "05.03.2026"; text that is no ISO date comes back as it is.
QString format_datum(const QString &iso);

/// "5.3.2026" → "2026-03-05". Throws InputError for anything else.
QString parse_datum(const QString &text);
/// As parse_datum, but returns an empty text instead of throwing.
QString try_parse_datum(const QString &text);

/// Amount with two decimals and a decimal point, for audit details ("12.50").
QString amount_2dp(double amount);

} // namespace velmora
