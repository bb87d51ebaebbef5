#pragma once

#include <QDate>
#include <QString>
#include <QVariant>

namespace velmora {

/// 1234.5 → "1.234,50 €". An empty (invalid or null) value counts as 0.
QString format_eur(double amount);
QString format_eur(const QVariant &amount);

/// "2026-03-05" → "05.03.2026"; text that is no ISO date comes back as it is.
QString format_datum(const QString &iso);
/// A stored timestamp "2026-03-05 14:30:05" → "05.03.2026 14:30:05"; other
/// text comes back as it is.
QString format_zeitpunkt(const QString &timestamp);

/// The years a typed date may have: a date in the year 0226 or 9999 is a
/// typing error, not a booking. Its fiscal year must be one that can be
/// opened (beginning in 1900–9998), also when the fiscal year begins in the
/// calendar year before.
inline constexpr int DATUM_JAHR_MIN = 1901;
inline constexpr int DATUM_JAHR_MAX = 9998;

/// Whether a date lies within DATUM_JAHR_MIN–DATUM_JAHR_MAX.
inline bool datum_jahr_ok(const QDate &d) {
    return d.isValid() && d.year() >= DATUM_JAHR_MIN && d.year() <= DATUM_JAHR_MAX;
}
/// "Ungültiges Datum: '{text}' – das Jahr muss zwischen … liegen".
QString datum_jahr_text(const QString &text);

/// "5.3.2026" → "2026-03-05". Throws InputError for anything else, with its
/// own message for a year outside DATUM_JAHR_MIN–DATUM_JAHR_MAX.
QString parse_datum(const QString &text);
/// As parse_datum, but returns an empty text instead of throwing.
QString try_parse_datum(const QString &text);

/// Amount with two decimals and a decimal point, for audit details ("12.50").
QString amount_2dp(double amount);

} // namespace velmora
