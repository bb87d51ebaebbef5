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

inline constexpr int MIN_ADMIN_PASSWORD_LENGTH = 6;

/// Creates an account (Admin only). Throws InputError "Alle Felder
/// ausfüllen", "Passwort muss mindestens 6 Zeichen lang sein" or
/// "Benutzer '{name}' existiert bereits". Returns the info text.
QString create_benutzer(const UserRecord &admin, const QString &benutzername, const QString &anzeigename,
                        const QString &passwort, const QString &rolle);

/// Sets a new password (Admin only). Returns an empty text when the name or
/// the password is empty (nothing happens), else the info text. Throws
/// InputError for a short password or a name without account.
QString reset_passwort(const UserRecord &admin, const QString &benutzername, const QString &passwort);

} // namespace velmora
