#pragma once

#include <QDate>
#include <QString>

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

/// Reads the stored start (day, month), falling back to 1.1.
void wj_start(Connection &conn, int &tag, int &monat);

} // namespace velmora
