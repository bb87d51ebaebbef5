#include "buchhaltung/belegnr.h"

#include "config/logging.h"
#include "db/connection.h"
#include "util/heute.h"

#include <algorithm>
#include <vector>

namespace velmora {
namespace {
constexpr qsizetype kMaxLuecken = 100000;
} // namespace

qint64 belegnr_laufnummer(const QString &belegnr) {
    // read in place: the gap check runs this for every number of a year
    const QStringView nr(belegnr);
    const qsizetype dash = nr.lastIndexOf(u'-');
    QStringView tail = (dash < 0 ? nr : nr.mid(dash + 1)).trimmed();
    if (tail.startsWith(u'+'))
        tail = tail.mid(1);
    if (tail.isEmpty() || tail.size() > 18)
        return -1;
    qint64 n = 0;
    for (QChar c : tail) {
        if (c < u'0' || c > u'9')
            return -1;
        n = n * 10 + (c.unicode() - u'0');
    }
    return n;
}

QString naechste_belegnr(Connection &conn, const QString &prefix, const QDate &todayArg) {
    const QDate today = todayArg.isValid() ? todayArg : heute();
    const QString jahr = QStringLiteral("%1").arg(today.year(), 4, 10, QLatin1Char('0'));
    const QString head = prefix.isEmpty() ? jahr + u'-' : prefix + u'-' + jahr + u'-';
    // LIKE ignores the case of A–Z; the escape keeps "_" and "%" of a prefix literal.
    QString pattern = head;
    pattern.replace(u'\\', QStringLiteral("\\\\")).replace(u'%', QStringLiteral("\\%")).replace(u'_', QStringLiteral("\\_"));
    Query q = conn.query(QStringLiteral("SELECT belegnr FROM buchungen WHERE belegnr LIKE ? ESCAPE '\\' "
                                        "ORDER BY id DESC LIMIT 1"),
                         {pattern + u'%'});
    qint64 last = 0;
    if (q.next()) {
        const QString nr = q.text(0);
        last = belegnr_laufnummer(nr);
        if (last < 0) {
            log_warning(QStringLiteral("Belegnummer konnte nicht geparst werden: %1").arg(nr));
            last = 0;
        }
    }
    return head + QStringLiteral("%1").arg(last + 1, 4, 10, QLatin1Char('0'));
}

bool check_belegnr_unique(Connection &conn, const QString &belegnr, qint64 ignore_id) {
    if (ignore_id > 0)
        return !conn.exists(QStringLiteral("SELECT 1 FROM buchungen WHERE belegnr = ? AND id != ?"),
                            {belegnr, ignore_id});
    return !conn.exists(QStringLiteral("SELECT 1 FROM buchungen WHERE belegnr = ?"), {belegnr});
}

QStringList check_belegnr_luecken(Connection &conn, const QString &jahr) {
    // Plain numbers begin with the year and a hyphen; prefixed and opening
    // numbers never do.
    // "{jahr}-" <= belegnr < "{jahr}." is the same prefix test as a range
    // the belegnr index can seek (a tenth of the index instead of all of it).
    Query q = conn.query(QStringLiteral("SELECT belegnr FROM buchungen WHERE belegnr >= ? AND belegnr < ?"),
                         {jahr + u'-', jahr + u'.'});
    std::vector<qint64> numbers;
    while (q.next()) {
        const QString nr = q.text(0);
        const qint64 n = belegnr_laufnummer(nr);
        if (n < 0) {
            log_warning(QStringLiteral("Belegnummer-Format ungültig: %1").arg(nr));
            continue;
        }
        numbers.push_back(n);
    }
    std::sort(numbers.begin(), numbers.end());
    QStringList gaps;
    qint64 expected = 1;
    for (qint64 n : numbers) {
        if (n != expected) {
            for (qint64 k = expected; k < n; ++k) {
                if (gaps.size() >= kMaxLuecken) {
                    // A mistyped number like 2026-9999999 must not exhaust memory.
                    log_warning(QStringLiteral("Lückenprüfung %1: mehr als %2 fehlende Nummern, Liste gekürzt")
                                    .arg(jahr)
                                    .arg(kMaxLuecken));
                    return gaps;
                }
                gaps << jahr + u'-' + QStringLiteral("%1").arg(k, 4, 10, QLatin1Char('0'));
            }
        }
        expected = n + 1;
    }
    return gaps;
}

} // namespace velmora
