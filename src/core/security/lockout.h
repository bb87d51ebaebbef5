#pragma once

#include <QDateTime>
#include <QString>

namespace velmora {

struct LockoutStatus {
    bool locked = false;
    QString message;
    int remaining_minutes = 0;
};

/// Whether the user name is locked after too many failed logins. Any error
/// (unreadable database, malformed record) counts as not locked.
/// The lock end is stored and compared in UTC, so that neither the time zone
/// nor a clock set back moves it; a lock that would last longer than its
/// length from `now` is cut back to it. `now` is the program's clock
/// (jetzt_utc()) unless a test gives another moment.
LockoutStatus check_login_lockout(const QString &benutzername, const QDateTime &now = QDateTime());

/// Records the outcome of one login attempt. Errors are logged, never thrown.
void record_login_attempt(const QString &benutzername, bool success, const QDateTime &now = QDateTime());

/// The settings key of a user name's lockout record.
QString lockout_key(const QString &benutzername);

/// The stored JSON text for a count and lock end: {"count": 1, "locked_until": null}.
QString lockout_json(int count, const QDateTime &lockedUntil);

} // namespace velmora
