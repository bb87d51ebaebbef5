/*
 * Signs users in and out against the `benutzer` table and handles the password change a user may
 * be made to do first. attempt_login() asks the lockout record, checks the password on one
 * connection, and on success migrates the hash, writes the audit entry and reloads the user. A
 * failure is counted and audited after that connection's work is done, then the lockout is asked
 * again so the answer already reflects this attempt. Both load_user() and attempt_login() build
 * their SELECT from user_columns(), which read_user() relies on.
 */
#include "security/login.h"

#include "config/logging.h"
#include "db/audit.h"
#include "db/connection.h"
#include "db/schema.h"
#include "security/lockout.h"
#include "security/passwords.h"

#include <SQLiteCpp/Exception.h>

namespace velmora {
namespace {

// Needs a query already stepped onto a row and selected through user_columns(), because
// pw_change_required is looked up by name and older tables lack that column.
UserRecord read_user(Query &q) {
    UserRecord u;
    u.id = q.integer("id");
    u.benutzername = q.text("benutzername");
    u.passwort_hash = q.text("passwort_hash");
    u.anzeigename = q.text("anzeigename");
    u.rolle = q.text("rolle");
    u.aktiv = static_cast<int>(q.integer("aktiv"));
    u.erstellt_am = q.text("erstellt_am");
    const int idx = q.columnIndex("pw_change_required");
    u.pw_change_required = static_cast<int>(q.integer(idx));
    return u;
}

QString user_columns(Connection &conn) {
    // An old database without the flag counts as 0.
    return conn.hasColumn(QStringLiteral("benutzer"), QStringLiteral("pw_change_required"))
               ? QStringLiteral("*")
               : QStringLiteral("*, 0 AS pw_change_required");
}

// Runs in a db_connection() of its own with its own commit, since the login lambda returns false
// without committing. In the fallback the action reads LOGIN, so only the details tell the entry
// from a success, whose details begin with "Rolle: ".
void write_login_fail(const QString &name) {
    db_connection([&](Connection &conn) {
        try {
            audit_log(conn, name, QStringLiteral("LOGIN_FAIL"), {.details = QStringLiteral("Fehlgeschlagener Login-Versuch")});
        } catch (const SQLite::Exception &) {
            // a database whose CHECK list predates LOGIN_FAIL
            audit_log(conn, name, QStringLiteral("LOGIN"), {.details = QStringLiteral("Fehlgeschlagener Login-Versuch")});
        }
        conn.commit();
    });
}

} // namespace

// The "$2b$12$" prefix sends verify_password() down the bcrypt path with cost 12, equal to
// BCRYPT_COST. If that constant changes, this hash has to be replaced by one of the new cost, or
// unknown names take a different time than real ones.
const QString &stand_in_hash() {
    static const QString hash = QStringLiteral("$2b$12$mnWLAXlSYCG8dLOiyUmJBe5nwPurlBnPlQrOgLsVttQ5ewoXa5g0y");
    return hash;
}

UserRecord load_user(Connection &conn, qint64 id) {
    Query q = conn.query(QStringLiteral("SELECT %1 FROM benutzer WHERE id = ?").arg(user_columns(conn)), {id});
    if (!q.next())
        return {};
    return read_user(q);
}

LoginResult attempt_login(const QString &nameIn, const QString &password) {
    LoginResult r;
    const QString name = nameIn.trimmed();
    if (name.isEmpty()) {
        r.status = LoginStatus::EmptyName;
        r.message = QStringLiteral("Benutzername eingeben");
        return r;
    }
    // Asked before the password is looked at, so a locked name is turned away even with the right
    // password. Once the lock has run out, this call deletes the record and counting starts again
    // from zero.
    const LockoutStatus lock = check_login_lockout(name);
    if (lock.locked) {
        r.status = LoginStatus::Locked;
        r.message = QStringLiteral("🔒 ") + lock.message;
        return r;
    }

    const bool ok = db_connection([&](Connection &conn) {
        UserRecord user;
        {
            // An inactive account is filtered out here and ends like an unknown name. The inner
            // block destroys the query before the slow password check and before
            // record_login_attempt() opens another connection.
            Query q = conn.query(
                QStringLiteral("SELECT %1 FROM benutzer WHERE benutzername = ? AND aktiv = 1").arg(user_columns(conn)),
                {name});
            if (q.next())
                user = read_user(q);
        }
        if (!user.valid()) {
            // as long as for a real account: the time taken must not tell
            // whether a name exists
            verify_password(password, stand_in_hash());
            return false;
        }
        if (!verify_password(password, user.passwort_hash))
            return false;
        // Goes through a connection of its own, and SQLite admits one writer at a time, so it must
        // come before this connection holds an uncommitted write.
        record_login_attempt(name, true);
        migrate_password_if_needed(conn, user.benutzername, password, user.passwort_hash);
        audit_log(conn, user.benutzername, QStringLiteral("LOGIN"), {.details = QStringLiteral("Rolle: ") + user.rolle});
        conn.commit();
        log_info(QStringLiteral("Login: %1 (Rolle: %2)").arg(user.benutzername, user.rolle));
        // Read again because the migration may have replaced the hash; the `user` read above still
        // holds the old one.
        r.user = load_user(conn, user.id);
        return true;
    });
    if (ok) {
        r.status = LoginStatus::Ok;
        return r;
    }

    // The count must be raised before the lockout is asked again. With MAX_LOGIN_ATTEMPTS at 5,
    // the fifth wrong password sets the lock, and this same call then answers Locked with about 15
    // minutes left instead of the plain "wrong password" text.
    record_login_attempt(name, false);
    write_login_fail(name);
    const LockoutStatus after = check_login_lockout(name);
    r.status = LoginStatus::Failed;
    if (after.locked) {
        r.status = LoginStatus::Locked;
        r.message = QStringLiteral("🔒 ") + after.message;
    } else {
        log_warning(QStringLiteral("Fehlgeschlagener Login-Versuch: %1").arg(name));
        r.message = QStringLiteral("Benutzername oder Passwort falsch");
    }
    return r;
}

QString password_reuse_problem(const UserRecord &user, const QString &neu) {
    if (neu == initial_admin_password())
        return QStringLiteral("Das Start-Passwort darf nicht weiterverwendet werden. Bitte ein eigenes Passwort wählen.");
    // load_user() gives an empty hash when the account no longer exists; the comparison is then
    // skipped and no problem is reported.
    const QString stored = db_connection([&](Connection &conn) { return load_user(conn, user.id).passwort_hash; });
    if (!stored.isEmpty() && verify_password(neu, stored))
        return QStringLiteral("Das neue Passwort muss sich vom bisherigen unterscheiden.");
    return {};
}

void record_logout(const UserRecord &user) {
    db_connection([&](Connection &conn) {
        audit_log(conn, user.benutzername, QStringLiteral("LOGOUT"), {.details = QStringLiteral("Abgemeldet")});
        conn.commit();
    });
    log_info(QStringLiteral("Logout: %1").arg(user.benutzername));
}

// The checks run from cheap to costly: policy, repetition, then reuse, which may need a full hash
// run. Each refusal returns before anything is written and leaves `user` as it was.
QString forced_password_change(UserRecord &user, const QString &neu, const QString &wiederholung) {
    const PasswordCheck check = validate_password(neu);
    if (!check.accepted)
        return check.message;
    if (neu != wiederholung)
        return QStringLiteral("Passwörter stimmen nicht überein.");
    // a change that keeps a password someone else knows is none
    if (const QString reuse = password_reuse_problem(user, neu); !reuse.isEmpty())
        return reuse;
    // New hash, cleared flag and audit entry share one commit, so the flag cannot be cleared
    // without the new password. `user` is reloaded afterwards so that the caller's copy loses the
    // flag too.
    db_connection([&](Connection &conn) {
        conn.exec(QStringLiteral("UPDATE benutzer SET passwort_hash = ?, pw_change_required = 0 WHERE id = ?"),
                  {hash_password(neu), user.id});
        audit_log(conn, user.benutzername, QStringLiteral("UPDATE"),
                  {.tabelle = QStringLiteral("benutzer"),
                   .datensatz_id = user.id,
                   .feld = QStringLiteral("passwort_hash"),
                   .details = QStringLiteral("Pflicht-Passwortänderung nach erstem Login")});
        conn.commit();
        log_info(QStringLiteral("Passwort geändert (Pflicht): %1").arg(user.benutzername));
        user = load_user(conn, user.id);
    });
    return QString();
}

} // namespace velmora
