#pragma once

#include "security/login.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace velmora {

class Connection;

struct BenutzerZeile {
    qint64 id = 0;
    QString benutzername;
    QString anzeigename;
    QString rolle;
    bool aktiv = true;
    /// ID, Benutzername, Anzeigename, Rolle, Aktiv ("✓"/"✗")
    QStringList cells() const;
};

QList<BenutzerZeile> list_benutzer(Connection &conn);
/// The same for who may manage users (RechtError for anyone else).
QList<BenutzerZeile> list_benutzer(const UserRecord &user, Connection &conn);

inline constexpr int MIN_ADMIN_PASSWORD_LENGTH = 6;

/// Creates an account (Admin only) that must change its password at the
/// first login (pw_change_required = 1). Throws InputError "Alle Felder
/// ausfüllen", "Passwort muss mindestens 6 Zeichen lang sein" or
/// "Benutzer '{name}' existiert bereits". Returns the info text.
QString create_benutzer(const UserRecord &admin, const QString &benutzername, const QString &anzeigename,
                        const QString &passwort, const QString &rolle);

/// Sets a new password (Admin only); the account must change it at the
/// next login (pw_change_required = 1). Returns an empty text when the name or
/// the password is empty (nothing happens), else the info text. Throws
/// InputError for a short password or a name without account.
QString reset_passwort(const UserRecord &admin, const QString &benutzername, const QString &passwort);

/// Changes display name and role of an account (Admin only) with one audit
/// entry naming the changes; an unchanged account writes nothing. Empty
/// texts keep the stored value. Throws InputError for an unknown account or
/// role, and when the last active Admin would lose the role.
QString edit_benutzer(const UserRecord &admin, const QString &benutzername, const QString &anzeigename,
                      const QString &rolle);

/// Switches an account active or inactive (Admin only) with its audit entry.
/// An inactive account cannot log in. The own account and the last active
/// Admin cannot be switched off. Returns the information text.
QString set_benutzer_aktiv(const UserRecord &admin, const QString &benutzername, bool aktiv);

/// A password change the user asks for (not the forced one after the first
/// login): the policy of validate_password, both entries equal. Returns the
/// refusal text, or an empty text when the new password was saved (then
/// `user` is read again).
QString change_own_password(UserRecord &user, const QString &neu, const QString &wiederholung);
/// The same in the window, where the session may have been left open: the
/// current password first ("Das aktuelle Passwort ist falsch.").
QString change_own_password(UserRecord &user, const QString &aktuell, const QString &neu, const QString &wiederholung);

} // namespace velmora
