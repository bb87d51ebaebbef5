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

/// Reads "YYYY-MM-DDTHH:MM:SS[.ffffff]" as local time; invalid on anything else.
QDateTime parse_local_iso(const QString &text) {
    static const QRegularExpression re(
        QStringLiteral("^([0-9]{4})-([0-9]{2})-([0-9]{2})[T ]([0-9]{2}):([0-9]{2}):([0-9]{2})(?:\\.([0-9]{1,6}))?$"));
    const auto m = re.match(text);
    if (!m.hasMatch())
        return {};
    const QDate d(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    const QTime t(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt());
    if (!d.isValid() || !t.isValid())
        return {};
    QDateTime dt(d, t);
    const QString frac = m.captured(7);
    if (!frac.isEmpty()) {
        const QString micro = frac.leftJustified(6, u'0');
        dt = dt.addMSecs(micro.toInt() / 1000);
    }
    return dt;
}

QString format_local_iso(const QDateTime &dt) {
    QString s = dt.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
    const int ms = dt.time().msec();
    if (ms != 0)
        s += QStringLiteral(".%1").arg(ms * 1000, 6, 10, QLatin1Char('0'));
    return s;
}

QDateTime now_or(const QDateTime &now) { return now.isValid() ? now : jetzt(); }

} // namespace

QString lockout_key(const QString &benutzername) { return QStringLiteral("lockout_") + benutzername; }

QString lockout_json(int count, const QDateTime &lockedUntil) {
    return QStringLiteral("{\"count\": %1, \"locked_until\": %2}")
        .arg(count)
        .arg(lockedUntil.isValid() ? u'"' + format_local_iso(lockedUntil) + u'"' : QStringLiteral("null"));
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
        const QDateTime end = parse_local_iso(until.toString());
        if (!end.isValid())
            return {};
        const double seconds = now_or(nowArg).msecsTo(end) / 1000.0;
        if (seconds > 0) {
            const int minutes = static_cast<int>(std::floor(seconds / 60.0)) + 1;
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
                    lockedUntil = parse_local_iso(doc.object().value(QStringLiteral("locked_until")).toString());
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
