#pragma once

#include <QString>

namespace velmora {

class Connection;

/// A row of `benutzer`: the logged-in user for the whole run.
struct UserRecord {
    qint64 id = 0;
    QString benutzername;
    QString passwort_hash;
    QString anzeigename;
    QString rolle;
    int aktiv = 0;
    QString erstellt_am;
    int pw_change_required = 0;
    bool valid() const { return id > 0; }
};

/// Reads a user by id; an invalid record when there is none.
UserRecord load_user(Connection &conn, qint64 id);

enum class LoginStatus { Ok, EmptyName, Locked, Failed };

struct LoginResult {
    LoginStatus status = LoginStatus::Failed;
    /// The text for the dialog's error line (empty on success).
    QString message;
    /// The user on success. When its pw_change_required is 1 the caller
    /// must complete forced_password_change() before letting the user in.
    UserRecord user;
};

/// The bcrypt hash (at the program's cost) of a random text nobody kept,
/// checked for names without an account, so that the time a failed login
/// takes does not tell whether the name exists. Fixed, so that no run spends
/// a second bcrypt on making it: a CLI call is a run of its own.
const QString &stand_in_hash();

/// One login attempt as the login dialog makes it: lockout, verification,
/// hash migration, LOGIN / LOGIN_FAIL audit entries. `name` is trimmed here;
/// the password is used as typed.
LoginResult attempt_login(const QString &name, const QString &password);

/// Why a new password that meets the policy is refused all the same: it is
/// the initial password every installation starts with, or the one the
/// account has now (the one the Admin set, for an account created or reset
/// by the Admin). Empty when it is neither. Reads the stored hash afresh.
QString password_reuse_problem(const UserRecord &user, const QString &neu);

/// Records the end of a session: audit entry LOGOUT by the user, committed,
/// and the log line "Logout: {name}".
void record_logout(const UserRecord &user);

/// The forced change after the first login. Returns the message for the
/// dialog's error line, or an empty text when the new password was saved
/// (then `user` is read again and pw_change_required is 0).
QString forced_password_change(UserRecord &user, const QString &neu, const QString &wiederholung);

} // namespace velmora
