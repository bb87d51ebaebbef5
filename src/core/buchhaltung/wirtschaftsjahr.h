#pragma once

#include <QDate>
#include <QList>
#include <QString>

#include <optional>

namespace velmora {

class Connection;

struct WjRange {
    QDate start;
    QDate end; // inclusive
    QString startIso() const { return start.toString(Qt::ISODate); }
    QString endIso() const { return end.toString(Qt::ISODate); }
};

/// The fiscal year that contains `today` (local date unless given), moved by
/// `offset` years. Reads wj_start_tag/wj_start_monat; values outside 1–28 and
/// 1–12, or no numbers at all, count as the default 1.1.
WjRange get_wj_range(Connection &conn, int offset = 0, const QDate &today = QDate());
/// The same for a given start day and month.
WjRange wj_range_for(int tag, int monat, int offset, const QDate &today);
/// The same on a connection of its own.
WjRange _get_wj_range(int offset = 0);

/// "2026" for a calendar year, else "01.07.2025 - 30.06.2026".
QString wj_label(const QDate &start, const QDate &end);
inline QString wj_label(const WjRange &r) { return wj_label(r.start, r.end); }

/// The fiscal year that begins in calendar year `jahr`.
WjRange wj_range_for_year(Connection &conn, int jahr);

/// The smallest and largest calendar year a fiscal year may begin in.
inline constexpr int WJ_JAHR_MIN = 1900;
inline constexpr int WJ_JAHR_MAX = 9998;

/// A year as typed for a fiscal year ("2025"): exactly four digits within
/// WJ_JAHR_MIN–WJ_JAHR_MAX, else nothing.
std::optional<int> wj_jahr(const QString &text);
/// The fiscal year that begins in the typed year; nothing for a bad year.
std::optional<WjRange> wj_range_for_jahr_text(Connection &conn, const QString &text);
/// The fiscal year whose label (wj_label) is `label` under the stored start,
/// whichever year it lies in; nothing when no fiscal year has this label.
std::optional<WjRange> wj_range_for_label(Connection &conn, const QString &label);

/// The fiscal years a year chooser offers, oldest first: each fiscal year
/// that holds bookings (cancelled ones included), the running one and the
/// next. The list follows the books, not the calendar: old years stay
/// reachable however long ago they lie.
QList<WjRange> wj_auswahl(Connection &conn, const QDate &today = QDate());

/// The calendar years a year chooser offers, newest first: `mitDaten` (the
/// years that hold records), the running year of `today` and the next.
QList<int> jahre_auswahl(const QList<int> &mitDaten, const QDate &today = QDate());

/// Reads the stored start (day, month), falling back to 1.1.
void wj_start(Connection &conn, int &tag, int &monat);

} // namespace velmora
