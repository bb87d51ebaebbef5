/*
 * Manages the user accounts: listing, creating, resetting a password, editing, switching on and
 * off, and a user's change of their own password. The administrative functions that take a
 * UserRecord require the right Benutzerverwaltung before anything else. Each change writes its
 * audit entry on the same connection before the one commit, so that the change and its record
 * belong together. Passwords are hashed before the writing starts. Administrative refusals are
 * thrown as InputError and success is returned as a message, whereas change_own_password returns
 * refusals as text and an empty text on success.
 */
#include "verwaltung/benutzer.h"

#include "app/navigation.h"
#include "config/logging.h"
#include "db/audit.h"
#include "db/connection.h"
#include "db/write_lock.h"
#include "security/passwords.h"
#include "util/errors.h"
#include "verwaltung/rechte.h"

namespace velmora {

QStringList BenutzerZeile::cells() const {
    return {QString::number(id), benutzername, anzeigename, rolle_anzeige(rolle), aktiv ? QStringLiteral("✓") : QStringLiteral("✗")};
}

// This overload checks no right; the one taking a UserRecord does and then calls it.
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
    // Counts code points, not UTF-16 units: an emoji outside the basic plane counts as one
    // character, where size() of the QString would give two.
    if (passwort.toUcs4().size() < MIN_ADMIN_PASSWORD_LENGTH)
        throw InputError(QStringLiteral("Passwort muss mindestens 6 Zeichen lang sein"));
    if (const QString zuLang = password_length_problem(passwort); !zuLang.isEmpty())
        throw InputError(zuLang);
    if (!ALL_ROLES().contains(rolle))
        throw InputError(QStringLiteral("Ungültige Rolle: %1").arg(rolle));
    {
        // An early look that spares the slow hashing for a name already taken. The block closes
        // this connection before the hashing starts.
        Connection c;
        if (c.exists(QStringLiteral("SELECT 1 FROM benutzer WHERE benutzername = ?"), {name}))
            throw InputError(QStringLiteral("Benutzer '%1' existiert bereits").arg(name));
    }
    // hashing takes a while; it runs before the write transaction opens
    const QString hash = hash_password(passwort);
    db_connection([&](Connection &c) {
        begin_write(c);
        // The name may have been taken while the hash was computed, so only this second look,
        // inside the write transaction, decides.
        if (c.exists(QStringLiteral("SELECT 1 FROM benutzer WHERE benutzername = ?"), {name}))
            throw InputError(QStringLiteral("Benutzer '%1' existiert bereits").arg(name));
        // the Admin knows this password: the user replaces it at the first login
        c.exec(QStringLiteral("INSERT INTO benutzer (benutzername, passwort_hash, anzeigename, rolle, erstellt_am, "
                              "pw_change_required) VALUES (?, ?, ?, ?, jetzt(), 1)"),
               {name, hash, anzeige, rolle});
        // No record id is passed; the entry identifies the new account by its name in the details.
        audit_log(c, admin.benutzername, QStringLiteral("INSERT"), QStringLiteral("benutzer"), QVariant(),
                  QStringLiteral("Benutzer '%1' angelegt, Rolle: %2").arg(name, rolle));
        c.commit();
    });
    return QStringLiteral("Benutzer '%1' angelegt").arg(name);
}

QString reset_passwort(const UserRecord &admin, const QString &nameIn, const QString &passwort) {
    require_recht(admin, Recht::Benutzerverwaltung);
    const QString name = nameIn.trimmed();
    // An empty name or password is no error here: nothing is changed and the empty return value
    // tells the caller so. Success returns a message.
    if (name.isEmpty() || passwort.isEmpty())
        return {};
    if (passwort.toUcs4().size() < MIN_ADMIN_PASSWORD_LENGTH)
        throw InputError(QStringLiteral("Passwort muss mindestens 6 Zeichen lang sein"));
    if (const QString zuLang = password_length_problem(passwort); !zuLang.isEmpty())
        throw InputError(zuLang);
    {
        // As in create_benutzer, this look only avoids hashing in vain; the row count of the
        // UPDATE below is what decides.
        Connection c;
        if (!c.exists(QStringLiteral("SELECT 1 FROM benutzer WHERE benutzername = ?"), {name}))
            throw InputError(QStringLiteral("Benutzer '%1' existiert nicht").arg(name));
    }
    const QString hash = hash_password(passwort);
    db_connection([&](Connection &c) {
        // as for a new account: the password the Admin set is changed at the next login
        if (c.exec(QStringLiteral("UPDATE benutzer SET passwort_hash = ?, pw_change_required = 1 WHERE benutzername = ?"),
                   {hash, name}) == 0)
            throw InputError(QStringLiteral("Benutzer '%1' existiert nicht").arg(name));
        // The entry names the field but carries no value, so neither the password nor its hash
        // reaches the change log.
        AuditEntry e;
        e.tabelle = QStringLiteral("benutzer");
        e.feld = QStringLiteral("passwort");
        e.details = QStringLiteral("Passwort für '%1' zurückgesetzt").arg(name);
        audit_log(c, admin.benutzername, QStringLiteral("UPDATE"), e);
        c.commit();
    });
    return QStringLiteral("Passwort für '%1' zurückgesetzt").arg(name);
}

namespace {

// The state of an account as read inside the running transaction, on which the checks for the last
// Admin rest.
struct Konto {
    qint64 id = 0;
    QString anzeigename;
    QString rolle;
    bool aktiv = false;
};

// Throws when the name is unknown, so callers can use the result without testing it. The name must
// already be trimmed.
Konto find_konto(Connection &c, const QString &name) {
    Query q = c.query(QStringLiteral("SELECT id, anzeigename, rolle, aktiv FROM benutzer WHERE benutzername = ?"), {name});
    if (!q.next())
        throw InputError(QStringLiteral("Benutzer '%1' existiert nicht").arg(name));
    return {q.integer(0), q.text(1), q.text(2), q.integer(3) == 1};
}

/// Whether another active Admin than this account exists.
bool other_active_admin(Connection &c, qint64 id) {
    // Deactivated Admins do not count, as they could not manage accounts. Leaving out the account
    // itself answers whether one would remain after it is demoted or deactivated.
    return c.exists(QStringLiteral("SELECT 1 FROM benutzer WHERE rolle = 'Admin' AND aktiv = 1 AND id <> ?"), {id});
}

} // namespace

// An empty display name or role means "keep the present one", so a caller can change one without
// knowing the other.
QString edit_benutzer(const UserRecord &admin, const QString &nameIn, const QString &anzeigeIn, const QString &rolleIn) {
    require_recht(admin, Recht::Benutzerverwaltung);
    const QString name = nameIn.trimmed(), anzeigeNeu = anzeigeIn.trimmed(), rolleNeu = rolleIn.trimmed();
    if (!rolleNeu.isEmpty() && !ALL_ROLES().contains(rolleNeu))
        throw InputError(QStringLiteral("Ungültige Rolle: %1").arg(rolleNeu));
    return db_connection([&](Connection &c) {
        // The write transaction begins before the account is read, so that the check for the last
        // Admin and the UPDATE work on the same state.
        begin_write(c);
        const Konto k = find_konto(c, name);
        const QString anzeige = anzeigeNeu.isEmpty() ? k.anzeigename : anzeigeNeu;
        const QString rolle = rolleNeu.isEmpty() ? k.rolle : rolleNeu;
        // Applies only when an active Admin would lose the role. A deactivated Admin can be
        // demoted freely, because that does not lower the number of active ones.
        if (k.rolle == QStringLiteral("Admin") && rolle != k.rolle && k.aktiv && !other_active_admin(c, k.id))
            throw InputError(QStringLiteral("Benutzer '%1' ist der letzte aktive Admin und muss Admin bleiben.").arg(name));
        QStringList changes;
        if (anzeige != k.anzeigename)
            changes << QStringLiteral("Anzeigename: %1 → %2").arg(k.anzeigename, anzeige);
        if (rolle != k.rolle)
            changes << QStringLiteral("Rolle: %1 → %2").arg(k.rolle, rolle);
        // Leaves before the UPDATE, so saving a form without changes adds no entry to the change
        // log.
        if (changes.isEmpty())
            return QStringLiteral("Benutzer '%1' unverändert").arg(name);
        // Both columns are written each time; an unchanged one simply receives the value read
        // above.
        c.exec(QStringLiteral("UPDATE benutzer SET anzeigename = ?, rolle = ? WHERE id = ?"), {anzeige, rolle, k.id});
        audit_log(c, admin.benutzername, QStringLiteral("UPDATE"), QStringLiteral("benutzer"), k.id,
                  QStringLiteral("Benutzer '%1': %2").arg(name, changes.join(QStringLiteral("; "))));
        c.commit();
        return QStringLiteral("Benutzer '%1' geändert").arg(name);
    });
}

QString set_benutzer_aktiv(const UserRecord &admin, const QString &nameIn, bool aktiv) {
    require_recht(admin, Recht::Benutzerverwaltung);
    const QString name = nameIn.trimmed();
    return db_connection([&](Connection &c) {
        begin_write(c);
        const Konto k = find_konto(c, name);
        // Nothing to do is reported as a normal message, without a write or an audit entry. It
        // also settles the old value for the entry below: past this point it is the opposite of
        // the new one.
        if (k.aktiv == aktiv)
            return QStringLiteral("Benutzer '%1' ist bereits %2")
                .arg(name, aktiv ? QStringLiteral("aktiv") : QStringLiteral("deaktiviert"));
        // Holds even when other active Admins exist, so that nobody shuts themselves out. It
        // compares ids, not names.
        if (!aktiv && k.id == admin.id)
            throw InputError(QStringLiteral("Das eigene Konto kann nicht deaktiviert werden."));
        if (!aktiv && k.rolle == QStringLiteral("Admin") && !other_active_admin(c, k.id))
            throw InputError(QStringLiteral("Benutzer '%1' ist der letzte aktive Admin und kann nicht deaktiviert werden.").arg(name));
        c.exec(QStringLiteral("UPDATE benutzer SET aktiv = ? WHERE id = ?"), {aktiv ? 1 : 0, k.id});
        AuditEntry e;
        e.tabelle = QStringLiteral("benutzer");
        e.datensatz_id = k.id;
        e.feld = QStringLiteral("aktiv");
        // Stored as the column holds it: switching an account off records "1" as old and "0" as
        // new value.
        e.alter_wert = aktiv ? QStringLiteral("0") : QStringLiteral("1");
        e.neuer_wert = aktiv ? QStringLiteral("1") : QStringLiteral("0");
        e.details = QStringLiteral("Benutzer '%1' %2").arg(name, aktiv ? QStringLiteral("aktiviert") : QStringLiteral("deaktiviert"));
        audit_log(c, admin.benutzername, QStringLiteral("UPDATE"), e);
        c.commit();
        return e.details;
    });
}

QString change_own_password(UserRecord &user, const QString &aktuell, const QString &neu, const QString &wiederholung) {
    // The hash is read afresh from the database instead of taken from the caller's record, which
    // may be older than the last reset. An account without a stored hash is refused like a wrong
    // password.
    const QString stored = db_connection([&](Connection &c) { return load_user(c, user.id).passwort_hash; });
    if (stored.isEmpty() || !verify_password(aktuell, stored))
        return QStringLiteral("Das aktuelle Passwort ist falsch.");
    return change_own_password(user, neu, wiederholung);
}

// Does not ask for the current password; a caller that needs this proof uses the overload above.
// The checks run from the rules for the new password through the repetition to reuse, and the
// first problem found is returned.
QString change_own_password(UserRecord &user, const QString &neu, const QString &wiederholung) {
    const PasswordCheck check = validate_password(neu);
    if (!check.accepted)
        return check.message;
    if (neu != wiederholung)
        return QStringLiteral("Passwörter stimmen nicht überein.");
    if (const QString reuse = password_reuse_problem(user, neu); !reuse.isEmpty())
        return reuse;
    const QString hash = hash_password(neu); // before the write transaction opens
    db_connection([&](Connection &c) {
        // Matches no row when the account was deactivated or removed during the session. That case
        // is thrown, unlike the refusals above, and the caller must be ready for it.
        if (c.exec(QStringLiteral("UPDATE benutzer SET passwort_hash = ? WHERE id = ? AND aktiv = 1"), {hash, user.id}) != 1)
            throw InputError(QStringLiteral("Benutzer '%1' ist nicht aktiv").arg(user.benutzername));
        audit_log(c, user.benutzername, QStringLiteral("UPDATE"),
                  {.tabelle = QStringLiteral("benutzer"),
                   .datensatz_id = user.id,
                   .feld = QStringLiteral("passwort_hash"),
                   .details = QStringLiteral("Passwort vom Benutzer selbst geändert")});
        c.commit();
        log_info(QStringLiteral("Passwort geändert: %1").arg(user.benutzername));
        // Replaces the caller's record after the commit, so that the running session continues
        // with the new hash.
        user = load_user(c, user.id);
    });
    return QString();
}

QList<BenutzerZeile> list_benutzer(const UserRecord &user, Connection &conn) {
    // The right is tested before the table is read, so a refused user causes no query here.
    require_recht(user, Recht::Benutzerverwaltung);
    return list_benutzer(conn);
}

} // namespace velmora
