/*
 * Derives fiscal years from a stored start day and month and translates them to and from labels
 * and typed years. Functions that take a connection get the start through wj_start, which supplies
 * a usable pair in any case, and compute first and last day from it. A label is read back by
 * building the range for its year and comparing the labels.
 */
#include "buchhaltung/wirtschaftsjahr.h"

#include "config/logging.h"
#include "db/config_store.h"
#include "db/settings.h"
#include "db/connection.h"
#include "util/heute.h"

#include <QRegularExpression>

#include <algorithm>
#include <functional>

namespace velmora {

void wj_start(Connection &conn, int &tag, int &monat) {
    bool okT = false, okM = false;
    tag = setting::WJ_START_TAG.get(conn).trimmed().toInt(&okT);
    monat = setting::WJ_START_MONAT.get(conn).trimmed().toInt(&okM);
    // Day 28 is the limit because each month has it, so the start date exists in any year. One bad
    // value resets both: day 31 with month 7 gives 1.1., not 1.7.
    if (!okT || !okM || tag < 1 || tag > 28 || monat < 1 || monat > 12) {
        log_warning(QStringLiteral("Ungültiger Wirtschaftsjahr-Beginn in den Einstellungen – verwende 1.1."));
        tag = 1;
        monat = 1;
    }
}

WjRange wj_range_for(int tag, int monat, int offset, const QDate &todayArg) {
    const QDate today = todayArg.isValid() ? todayArg : heute();
    int base = today.year();
    // Before this year's start day the running fiscal year began last year. With a start of 1.7.,
    // 15.03.2026 gives base 2025 and the range 01.07.2025 to 30.06.2026.
    if (today < QDate(today.year(), monat, tag))
        base -= 1;
    WjRange r;
    r.start = QDate(base + offset, monat, tag);
    // Going back one day from the next start gets leap years right: a start on 01.03.2027 ends on
    // 29.02.2028.
    r.end = r.start.addYears(1).addDays(-1);
    return r;
}

WjRange get_wj_range(Connection &conn, int offset, const QDate &today) {
    int tag = 1, monat = 1;
    wj_start(conn, tag, monat);
    return wj_range_for(tag, monat, offset, today);
}

WjRange _get_wj_range(int offset) {
    return db_connection([&](Connection &conn) { return get_wj_range(conn, offset); });
}

// Only the start decides the form; a start on 1 January gives the bare year.
QString wj_label(const QDate &start, const QDate &end) {
    if (start.month() == 1 && start.day() == 1)
        return QStringLiteral("%1").arg(start.year(), 4, 10, QLatin1Char('0'));
    return start.toString(QStringLiteral("dd.MM.yyyy")) + QStringLiteral(" - ") + end.toString(QStringLiteral("dd.MM.yyyy"));
}

WjRange wj_range_for_year(Connection &conn, int jahr) {
    int tag = 1, monat = 1;
    wj_start(conn, tag, monat);
    WjRange r;
    r.start = QDate(jahr, monat, tag);
    r.end = r.start.addYears(1).addDays(-1);
    return r;
}

std::optional<int> wj_jahr(const QString &text) {
    static const QRegularExpression fourDigits(QStringLiteral("^[0-9]{4}$"));
    const QString t = text.trimmed();
    if (!fourDigits.match(t).hasMatch())
        return std::nullopt;
    const int jahr = t.toInt();
    // The upper limit keeps the end date at four digits too: a year begun in July 9998 ends in
    // June 9999.
    if (jahr < WJ_JAHR_MIN || jahr > WJ_JAHR_MAX)
        return std::nullopt;
    return jahr;
}

std::optional<WjRange> wj_range_for_jahr_text(Connection &conn, const QString &text) {
    const std::optional<int> jahr = wj_jahr(text);
    if (!jahr)
        return std::nullopt;
    return wj_range_for_year(conn, *jahr);
}

std::optional<WjRange> wj_range_for_label(Connection &conn, const QString &labelIn) {
    // "2025" or "01.07.2025 - 30.06.2026": the year the fiscal year begins in
    static const QRegularExpression form(QStringLiteral("^(?:([0-9]{4})|[0-9]{2}\\.[0-9]{2}\\.([0-9]{4}) - [0-9]{2}\\.[0-9]{2}\\.[0-9]{4})$"));
    const QString label = labelIn.trimmed();
    const QRegularExpressionMatch m = form.match(label);
    if (!m.hasMatch())
        return std::nullopt;
    // Group 1 is the bare year, group 2 the year of the start date in the long form.
    const std::optional<int> jahr = wj_jahr(m.captured(1).isEmpty() ? m.captured(2) : m.captured(1));
    if (!jahr)
        return std::nullopt;
    const WjRange r = wj_range_for_year(conn, *jahr);
    // The pattern checks digits only. This comparison rejects labels that do not fit the stored
    // start, such as "2025" when the year begins on 1.7.
    if (wj_label(r) != label)
        return std::nullopt;
    return r;
}

QList<WjRange> wj_auswahl(Connection &conn, const QDate &todayArg) {
    const QDate today = todayArg.isValid() ? todayArg : heute();
    int tag = 1, monat = 1;
    wj_start(conn, tag, monat);
    QList<WjRange> jahre{wj_range_for(tag, monat, 1, today), wj_range_for(tag, monat, 0, today)};
    // one step per fiscal year that holds bookings: the first booking on or
    // after the start of the next year, found through the date index
    QDate ab;
    // With a start of 1.1. and bookings in 2019 and 2024, the first pass finds 2019 and sets ab to
    // 2020-01-01, the second jumps to 2024, and the third finds nothing and ends the loop.
    for (;;) {
        const QVariant v = ab.isValid() ? conn.scalar(QStringLiteral("SELECT MIN(datum) FROM buchungen WHERE datum >= ?"),
                                                      {ab.toString(Qt::ISODate)})
                                        : conn.scalar(QStringLiteral("SELECT MIN(datum) FROM buchungen"));
        const QDate d = QDate::fromString(v.toString().left(10), Qt::ISODate);
        // No booking left, or a date that cannot be read, ends the search. A date before ab would
        // not move the loop forward, so it ends there as well.
        if (!d.isValid() || (ab.isValid() && d < ab))
            break;
        const WjRange r = wj_range_for(tag, monat, 0, d);
        // The running and the next year are already in the list and may hold bookings too.
        const bool bekannt = std::any_of(jahre.cbegin(), jahre.cend(), [&](const WjRange &j) { return j.start == r.start; });
        if (!bekannt)
            jahre.append(r);
        ab = r.end.addDays(1);
    }
    std::sort(jahre.begin(), jahre.end(), [](const WjRange &a, const WjRange &b) { return a.start < b.start; });
    return jahre;
}

QList<int> jahre_auswahl(const QList<int> &mitDaten, const QDate &todayArg) {
    const QDate today = todayArg.isValid() ? todayArg : heute();
    QList<int> jahre{today.year() + 1, today.year()};
    // Years already present, including repeats within mitDaten, are skipped, so each appears once.
    for (int j : mitDaten)
        if (!jahre.contains(j))
            jahre.append(j);
    std::sort(jahre.begin(), jahre.end(), std::greater<int>());
    return jahre;
}

} // namespace velmora
