#include "security/lockout.h"

#include "config/logging.h"
#include "db/config_store.h"
#include "db/connection.h"
#include "security/passwords.h"
#include "util/heute.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace velmora {
namespace {

/// A lock end as stored: "YYYY-MM-DDTHH:MM:SS[.ffffff]Z" in UTC. Records
/// written before the lock moved to UTC have no "Z" and hold local wall time;
/// they are read as local time of this run and marked `old`, so that the
/// caller rewrites them in UTC. Invalid on anything else.
QDateTime parse_lock_end(const QString &text, bool *old = nullptr) {
    static const QRegularExpression re(QStringLiteral(
        "^([0-9]{4})-([0-9]{2})-([0-9]{2})[T ]([0-9]{2}):([0-9]{2}):([0-9]{2})(?:\\.([0-9]{1,6}))?(Z?)$"));
    const auto m = re.match(text);
    if (!m.hasMatch())
        return {};
    const QDate d(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    const QTime t(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt());
    if (!d.isValid() || !t.isValid())
        return {};
    const bool utc = !m.captured(8).isEmpty();
    if (old)
        *old = !utc;
    QDateTime dt(d, t, utc ? Qt::UTC : Qt::LocalTime);
    const QString frac = m.captured(7);
    if (!frac.isEmpty()) {
        const QString micro = frac.leftJustified(6, u'0');
        dt = dt.addMSecs(micro.toInt() / 1000);
    }
    return dt.toUTC();
}

QString format_lock_end(const QDateTime &moment) {
    const QDateTime dt = moment.toUTC();
    QString s = dt.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
    const int ms = dt.time().msec();
    if (ms != 0)
        s += QStringLiteral(".%1").arg(ms * 1000, 6, 10, QLatin1Char('0'));
    return s + u'Z';
}

QDateTime now_or(const QDateTime &now) { return now.isValid() ? now.toUTC() : jetzt_utc(); }

constexpr qint64 kLockMsecs = qint64(LOCKOUT_MINUTES) * 60 * 1000;

} // namespace

QString lockout_key(const QString &benutzername) { return QStringLiteral("lockout_") + benutzername; }

QString lockout_json(int count, const QDateTime &lockedUntil) {
    return QStringLiteral("{\"count\": %1, \"locked_until\": %2}")
        .arg(count)
        .arg(lockedUntil.isValid() ? u'"' + format_lock_end(lockedUntil) + u'"' : QStringLiteral("null"));
}

LockoutStatus check_login_lockout(const QString &benutzername, const QDateTime &nowArg) {
    try {
        Connection conn;
        Query q = conn.query(QStringLiteral("SELECT value FROM config WHERE key = ?"), {lockout_key(benutzername)});
        if (!q.next())
            return {};
        const QString raw = q.text(0);
        const QJsonDocument doc = QJsonDocument::fromJson(raw.toUtf8());
        if (!doc.isObject())
            return {};
        const QJsonValue until = doc.object().value(QStringLiteral("locked_until"));
        if (until.isNull() || until.isUndefined())
            return {};
        bool old = false;
        QDateTime end = parse_lock_end(until.toString(), &old);
        if (!end.isValid())
            return {};
        const QDateTime now = now_or(nowArg);
        qint64 msecs = now.msecsTo(end);
        // A lock never lasts longer than its length: a clock set back (or a
        // record from elsewhere) must not stretch it. The end is moved to now
        // plus the length and stored, so that it runs out from here on.
        // Records in local time are stored again in UTC on the way.
        const bool stretched = msecs > kLockMsecs;
        if (stretched) {
            end = now.addMSecs(kLockMsecs);
            msecs = kLockMsecs;
        }
        if (msecs > 0) {
            if (old || stretched) {
                const int count = doc.object().value(QStringLiteral("count")).toInt(MAX_LOGIN_ATTEMPTS);
                set_config(conn, lockout_key(benutzername), lockout_json(count, end));
                conn.commit();
            }
            // whole minutes begun, never more than the lock's length
            const int minutes = std::min(LOCKOUT_MINUTES, static_cast<int>(msecs / 60000) + 1);
            return {true,
                    QStringLiteral("Konto gesperrt wegen zu vieler Fehlversuche. Noch %1 Minute(n) warten.")
                        .arg(minutes),
                    minutes};
        }
        conn.exec(QStringLiteral("DELETE FROM config WHERE key = ?"), {lockout_key(benutzername)});
        conn.commit();
        return {};
    } catch (const std::exception &e) {
        // the password is still checked; the lockout cannot be read
        log_error(QStringLiteral("Sperrprüfung fehlgeschlagen: %1").arg(error_text(e)));
        return {};
    }
}

void record_login_attempt(const QString &benutzername, bool success, const QDateTime &nowArg) {
    try {
        Connection conn;
        const QString key = lockout_key(benutzername);
        if (success) {
            conn.exec(QStringLiteral("DELETE FROM config WHERE key = ?"), {key});
            conn.commit();
            return;
        }
        int count = 0;
        QDateTime lockedUntil;
        {
            Query q = conn.query(QStringLiteral("SELECT value FROM config WHERE key = ?"), {key});
            if (q.next()) {
                // A damaged record starts again from zero and is overwritten, so
                // that it can never switch the lockout off for this name.
                const QJsonDocument doc = QJsonDocument::fromJson(q.text(0).toUtf8());
                if (doc.isObject())
                    count = std::max(0, doc.object().value(QStringLiteral("count")).toInt(0));
                if (doc.isObject() && doc.object().value(QStringLiteral("locked_until")).isString())
                    lockedUntil = parse_lock_end(doc.object().value(QStringLiteral("locked_until")).toString());
            }
        }
        count += 1;
        if (count >= MAX_LOGIN_ATTEMPTS) {
            lockedUntil = now_or(nowArg).addSecs(LOCKOUT_MINUTES * 60);
            log_warning(QStringLiteral("Konto '%1' für %2 Minuten gesperrt nach %3 Fehlversuchen")
                            .arg(benutzername)
                            .arg(LOCKOUT_MINUTES)
                            .arg(count));
        }
        set_config(conn, key, lockout_json(count, lockedUntil));
        conn.commit();
    } catch (const std::exception &e) {
        log_error(QStringLiteral("Login-Tracking Fehler: %1").arg(error_text(e)));
    }
}

} // namespace velmora
