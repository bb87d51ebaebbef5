#pragma once

#include <QString>
#include <QStringList>

namespace velmora {

class Connection;

inline constexpr int MIN_PASSWORD_LENGTH = 8;
/// bcrypt reads no more than 72 bytes: two longer passwords that share
/// them would both open the account, so longer ones are refused.
inline constexpr int MAX_PASSWORD_BYTES = 72;
/// "Passwort darf höchstens 72 Byte lang sein …" when `password` is longer
/// in UTF-8, else empty.
QString password_length_problem(const QString &password);
inline constexpr int MAX_LOGIN_ATTEMPTS = 5;
inline constexpr int LOCKOUT_MINUTES = 15;
inline constexpr int PBKDF2_ITERATIONS = 600000;
inline constexpr int BCRYPT_COST = 12;

/// The deny-list, all in lower case.
const QStringList &BLOCKED_PASSWORDS();

/// Whether bcrypt works on this system; decided once at first use.
bool bcrypt_available();
/// Switches bcrypt off or back on (tests of the PBKDF2 fallback).
void set_bcrypt_available_for_tests(bool available);
/// How many full bcrypt computations (hashing at the stored cost or checking
/// a stored hash) this process has run; the availability probe is not
/// counted. Lets tests see the work of a start without measuring time.
long bcrypt_runs();

/// bcrypt ($2b$, cost 12) when available, else "pbkdf2$salt$key".
/// bcrypt reads at most 72 bytes of a password; longer ones are cut there,
/// as every standard bcrypt does.
QString hash_password(const QString &password);
/// Checks a typed password against a stored value of any known form.
bool verify_password(const QString &password, const QString &stored);
/// After a successful login: rewrites an old-format hash to bcrypt and commits.
void migrate_password_if_needed(Connection &conn, const QString &benutzername, const QString &password,
                                const QString &stored);

struct PasswordCheck {
    bool accepted = false;
    QString message;
};
PasswordCheck validate_password(const QString &password);

/// The forms that are read but never written (cross-checks and tests).
QString legacy_sha256_hex(const QString &text);
QString pbkdf2_hash_with_salt(const QString &password, const QByteArray &salt);

} // namespace velmora
