#include "verwaltung/benutzer.h"

#include "app/navigation.h"
#include "db/audit.h"
#include "db/connection.h"
#include "db/write_lock.h"
#include "security/passwords.h"
#include "util/errors.h"
#include "verwaltung/rechte.h"

namespace velmora {

QStringList BenutzerZeile::cells() const {
    return {QString::number(id), benutzername, anzeigename, rolle, aktiv ? QStringLiteral("✓") : QStringLiteral("✗")};
}

QList<BenutzerZeile> list_benutzer(Connection &conn) {
    QList<BenutzerZeile> rows;
    Query q = conn.query(QStringLiteral("SELECT id, benutzername, anzeigename, rolle, aktiv FROM benutzer ORDER BY id"));
    while (q.next())
        rows << BenutzerZeile{q.integer(0), q.text(1), q.text(2), q.text(3), q.integer(4) == 1};
    return rows;
}

QString create_benutzer(const UserRecord &admin, const QString &nameIn, const QString &anzeigeIn, const QString &passwort,
                        const QString &rolle) {
    require_recht(admin, Recht::Benutzerverwaltung);
    const QString name = nameIn.trimmed(), anzeige = anzeigeIn.trimmed();
    if (name.isEmpty() || anzeige.isEmpty() || passwort.isEmpty())
        throw InputError(QStringLiteral("Alle Felder ausfüllen"));
    if (passwort.size() < MIN_ADMIN_PASSWORD_LENGTH)
        throw InputError(QStringLiteral("Passwort muss mindestens 6 Zeichen lang sein"));
    if (!ALL_ROLES().contains(rolle))
        throw InputError(QStringLiteral("Ungültige Rolle: %1").arg(rolle));
    {
        Connection c;
        if (c.exists(QStringLiteral("SELECT 1 FROM benutzer WHERE benutzername = ?"), {name}))
            throw InputError(QStringLiteral("Benutzer '%1' existiert bereits").arg(name));
    }
    // hashing takes a while; it runs before the write transaction opens
    const QString hash = hash_password(passwort);
    db_connection([&](Connection &c) {
        begin_write(c);
        if (c.exists(QStringLiteral("SELECT 1 FROM benutzer WHERE benutzername = ?"), {name}))
            throw InputError(QStringLiteral("Benutzer '%1' existiert bereits").arg(name));
        c.exec(QStringLiteral("INSERT INTO benutzer (benutzername, passwort_hash, anzeigename, rolle, erstellt_am) "
                              "VALUES (?, ?, ?, ?, datetime('now','localtime'))"),
               {name, hash, anzeige, rolle});
        audit_log(c, admin.benutzername, QStringLiteral("INSERT"), QStringLiteral("benutzer"), QVariant(),
                  QStringLiteral("Benutzer '%1' angelegt, Rolle: %2").arg(name, rolle));
        c.commit();
    });
    return QStringLiteral("Benutzer '%1' angelegt").arg(name);
}

QString reset_passwort(const UserRecord &admin, const QString &nameIn, const QString &passwort) {
    require_recht(admin, Recht::Benutzerverwaltung);
    const QString name = nameIn.trimmed();
    if (name.isEmpty() || passwort.isEmpty())
        return {};
    if (passwort.size() < MIN_ADMIN_PASSWORD_LENGTH)
        throw InputError(QStringLiteral("Passwort muss mindestens 6 Zeichen lang sein"));
    {
        Connection c;
        if (!c.exists(QStringLiteral("SELECT 1 FROM benutzer WHERE benutzername = ?"), {name}))
            throw InputError(QStringLiteral("Benutzer '%1' existiert nicht").arg(name));
    }
    const QString hash = hash_password(passwort);
    db_connection([&](Connection &c) {
        if (c.exec(QStringLiteral("UPDATE benutzer SET passwort_hash = ? WHERE benutzername = ?"), {hash, name}) == 0)
            throw InputError(QStringLiteral("Benutzer '%1' existiert nicht").arg(name));
        AuditEntry e;
        e.tabelle = QStringLiteral("benutzer");
        e.feld = QStringLiteral("passwort");
        e.details = QStringLiteral("Passwort für '%1' zurückgesetzt").arg(name);
        audit_log(c, admin.benutzername, QStringLiteral("UPDATE"), e);
        c.commit();
    });
    return QStringLiteral("Passwort für '%1' zurückgesetzt").arg(name);
}

} // namespace velmora
