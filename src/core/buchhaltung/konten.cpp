/*
 * Lists, looks up, creates, edits, switches on or off and deletes the accounts in the table
 * konten. The reading functions work on a connection the caller passes in, while the changing ones
 * first check the right KontenBearbeiten and then open a connection through db_connection. Each
 * change loads or checks the current state, writes the row, adds an audit entry and commits last,
 * so the change and its entry belong to the same commit. Refusals are thrown as InputError before
 * anything is written. The number of bookings on an account limits both deleting it and changing
 * its category.
 */
#include "buchhaltung/konten.h"

#include "buchhaltung/positionen.h"

#include "db/audit.h"
#include "db/connection.h"
#include "db/write_lock.h"
#include "util/errors.h"
#include "verwaltung/rechte.h"

#include <optional>
#include <utility>

namespace velmora {
namespace {

// Columns are fetched by name, so a SELECT passed through here must deliver all six, in whatever
// order. Any non-zero aktiv counts as active.
KontoRow read_row(Query &q) {
    KontoRow r;
    r.id = q.integer("id");
    r.kontonr = q.text("kontonr");
    r.bezeichnung = q.text("bezeichnung");
    r.typ = q.text("typ");
    r.kategorie = q.text("kategorie");
    r.aktiv = q.integer("aktiv") != 0;
    return r;
}

/// The text as a LIKE pattern that matches it literally anywhere.
QString contains_pattern(const QString &text) {
    QString t = text;
    // The backslash must be doubled first: done later, it would also double the backslashes added
    // before % and _, and these would act as wildcards again. "5%" becomes "%5\%%", which finds a
    // literal "5%" anywhere. The pattern only works with ESCAPE '\' in the query.
    t.replace(u'\\', QStringLiteral("\\\\")).replace(u'%', QStringLiteral("\\%")).replace(u'_', QStringLiteral("\\_"));
    return u'%' + t + u'%';
}

QString aktiv_wort(bool aktiv) { return aktiv ? QStringLiteral("aktiv") : QStringLiteral("inaktiv"); }

} // namespace

// save_konto accepts only these four types for a new account. "Alle" is a filter value and is
// missing here, so it cannot be stored as a type.
const QStringList &konto_typen() {
    static const QStringList t{QStringLiteral("Aktiv"), QStringLiteral("Passiv"), QStringLiteral("Einnahme"),
                               QStringLiteral("Ausgabe")};
    return t;
}

QString KontoRow::statusText() const { return aktiv ? QStringLiteral("✅ Aktiv") : QStringLiteral("⛔ Inaktiv"); }

QList<KontoRow> list_konten(Connection &conn, const KontoFilter &f) {
    // The always true 1=1 lets every filter append its own " AND ...", whether or not another came
    // before it. The parameters must be added in the order of their placeholders.
    QString sql = QStringLiteral("SELECT id, kontonr, bezeichnung, typ, kategorie, aktiv FROM konten WHERE 1=1");
    QVariantList params;
    if (!f.typ.isEmpty() && f.typ != QStringLiteral("Alle")) {
        sql += QStringLiteral(" AND typ = ?");
        params << f.typ;
    }
    if (!f.inaktiveAnzeigen)
        sql += QStringLiteral(" AND aktiv = 1");
    // A search of nothing but spaces trims to empty and filters nothing.
    const QString s = f.suche.trimmed();
    if (!s.isEmpty()) {
        sql += QStringLiteral(" AND (kontonr LIKE ? ESCAPE '\\' OR bezeichnung LIKE ? ESCAPE '\\' "
                              "OR kategorie LIKE ? ESCAPE '\\')");
        // One pattern is bound three times, once for each column searched.
        const QString p = contains_pattern(s);
        params << p << p << p;
    }
    sql += QStringLiteral(" ORDER BY kontonr");
    QList<KontoRow> rows;
    Query q = conn.query(sql, params);
    while (q.next())
        rows << read_row(q);
    return rows;
}

QString konten_count_line(const QList<KontoRow> &rows) {
    int aktiv = 0;
    for (const auto &r : rows)
        aktiv += r.aktiv ? 1 : 0;
    // Three active and two inactive rows give "3 aktiv, 2 inaktiv (5 gesamt)". The figures cover
    // only the rows passed in, so a filtered list gives filtered counts.
    return QStringLiteral("%1 aktiv, %2 inaktiv (%3 gesamt)").arg(aktiv).arg(rows.size() - aktiv).arg(rows.size());
}

KontoRow load_konto(Connection &conn, qint64 id) {
    Query q = conn.query(QStringLiteral("SELECT id, kontonr, bezeichnung, typ, kategorie, aktiv FROM konten WHERE id = ?"),
                         {id});
    if (q.next())
        return read_row(q);
    // The empty row still has aktiv = true from its default, so callers must test id before they
    // use any other field.
    return {};
}

int count_konto_buchungen(Connection &conn, qint64 kontoId) {
    // A booking that names the account on both sides is one row and counts once.
    return conn
        .scalar(QStringLiteral("SELECT COUNT(*) FROM buchungen WHERE konto_id = ? OR gegenkonto_id = ?"), {kontoId, kontoId})
        .toInt();
}

qint64 konto_id_for_nr(Connection &conn, const QString &kontonr) {
    return conn.scalar(QStringLiteral("SELECT id FROM konten WHERE kontonr = ?"), {kontonr.trimmed()}).toLongLong();
}

namespace {

/// Sets the flag (or flips it when `aktiv` is empty) with its audit entry;
/// returns the account's flag afterwards and whether it changed.
std::pair<bool, bool> write_konto_aktiv(const UserRecord &user, qint64 kontoId, std::optional<bool> aktiv) {
    require_recht(user, Recht::KontenBearbeiten);
    return db_connection([&](Connection &c) -> std::pair<bool, bool> {
        // The write transaction begins before the account is read, so a flip starts from the same
        // value that the UPDATE replaces.
        begin_write(c);
        const KontoRow k = load_konto(c, kontoId);
        if (k.id == 0)
            throw InputError(QStringLiteral("Bitte ein Konto auswählen."), Severity::Hinweis);
        // Without a requested value the opposite of the stored flag is taken, so a flip always
        // differs from it and never takes the early return below.
        const bool neu = aktiv.value_or(!k.aktiv);
        if (neu == k.aktiv)
            return {neu, false};
        c.exec(QStringLiteral("UPDATE konten SET aktiv = ? WHERE id = ?"), {neu ? 1 : 0, kontoId});
        AuditEntry e;
        e.tabelle = QStringLiteral("konten");
        e.datensatz_id = kontoId;
        e.feld = QStringLiteral("aktiv");
        e.alter_wert = k.aktiv ? QStringLiteral("1") : QStringLiteral("0");
        e.neuer_wert = neu ? QStringLiteral("1") : QStringLiteral("0");
        e.details = QStringLiteral("Konto %1 %2").arg(k.kontonr, neu ? QStringLiteral("aktiviert") : QStringLiteral("deaktiviert"));
        audit_log(c, user.benutzername, QStringLiteral("UPDATE"), e);
        c.commit();
        return {neu, true};
    });
}

} // namespace

// Returns the first half of the pair, the flag after the flip.
bool toggle_konto_aktiv(const UserRecord &user, qint64 kontoId) {
    return write_konto_aktiv(user, kontoId, std::nullopt).first;
}

// Returns the second half, whether anything changed, not the flag itself.
bool set_konto_aktiv(const UserRecord &user, qint64 kontoId, bool aktiv) {
    return write_konto_aktiv(user, kontoId, aktiv).second;
}

// Decides from the count alone and reads no data. delete_konto takes an empty text as permission,
// so the wording shown and the rule enforced cannot drift apart.
QString konto_delete_refusal(const KontoRow &k, int buchungen) {
    if (buchungen <= 0)
        return {};
    return QStringLiteral("Konto %1 kann nicht gelöscht werden!\n\nEs existieren %2 Buchungen auf diesem Konto.\n\n"
                          "Tipp: Setzen Sie das Konto stattdessen auf «Inaktiv».\n"
                          "Inaktive Konten erscheinen nicht mehr in der Auswahl,\n"
                          "bestehende Buchungen bleiben erhalten.")
        .arg(k.kontonr, QString::number(buchungen));
}

// The text states that there are no bookings without checking it, so it fits only after
// konto_delete_refusal came back empty. delete_konto counts again itself.
QString konto_delete_question(const KontoRow &k) {
    return QStringLiteral("Konto %1 – %2 wirklich löschen?\n\n(Keine Buchungen vorhanden – Löschung möglich)")
        .arg(k.kontonr, k.bezeichnung);
}

void delete_konto(const UserRecord &user, qint64 kontoId) {
    require_recht(user, Recht::KontenBearbeiten);
    db_connection([&](Connection &c) {
        const KontoRow k = load_konto(c, kontoId);
        if (k.id == 0)
            throw InputError(QStringLiteral("Bitte ein Konto auswählen."), Severity::Hinweis);
        // The guard and the delete run in one transaction, so no booking can
        // slip in between.
        begin_write(c);
        const QString refusal = konto_delete_refusal(k, count_konto_buchungen(c, kontoId));
        if (!refusal.isEmpty())
            throw InputError(refusal, QStringLiteral("Nicht möglich"));
        c.exec(QStringLiteral("DELETE FROM konten WHERE id = ?"), {kontoId});
        // Number and name go into the text because the row they came from is gone after the
        // delete.
        audit_log(c, user.benutzername, QStringLiteral("DELETE"), QStringLiteral("konten"), kontoId,
                  QStringLiteral("Konto %1 %2 gelöscht").arg(k.kontonr, k.bezeichnung));
        c.commit();
    });
}

// The name is required for new and existing accounts alike. With an id the stored account is
// edited, and the number and type in the input are ignored; with id 0 both are checked and a new
// account is inserted.
qint64 save_konto(const UserRecord &user, const KontoInput &in) {
    require_recht(user, Recht::KontenBearbeiten);
    const QString name = in.bezeichnung.trimmed();
    const QString kategorie = in.kategorie.trimmed();
    if (name.isEmpty())
        throw InputError(QStringLiteral("Bezeichnung ist ein Pflichtfeld."));
    return db_connection([&](Connection &c) -> qint64 {
        if (in.id != 0) {
            begin_write(c); // the check for bookings and the change in one step
            // The stored row supplies the old values for the category rule and the audit text.
            // Only a change into or out of "Geldkonten" is limited: "Geldkonten" to "Büro" is
            // refused once one booking exists, "Büro" to "Material" passes without counting
            // bookings.
            const KontoRow k = load_konto(c, in.id);
            if (k.id == 0)
                throw InputError(QStringLiteral("Das Konto existiert nicht mehr."));
            // the category "Geldkonten" decides which transfers move the cash
            // and bank balances: changed on an account with bookings, it would
            // rewrite those balances in every report back to the first year
            if ((k.kategorie == GELDKONTEN_KATEGORIE) != (kategorie == GELDKONTEN_KATEGORIE) &&
                count_konto_buchungen(c, in.id) > 0)
                throw InputError(QStringLiteral("Konto %1 hat bereits Buchungen: die Kategorie „%2“ bestimmt den "
                                                "Kassa- und Bankstand und kann nicht mehr gesetzt oder entfernt werden.")
                                     .arg(k.kontonr, GELDKONTEN_KATEGORIE));
            // Stored values are compared with the trimmed input, so spaces typed around an
            // unchanged name are not reported as a change.
            QStringList changes;
            if (k.bezeichnung != name)
                changes << QStringLiteral("Bezeichnung: %1 → %2").arg(k.bezeichnung, name);
            if (k.kategorie != kategorie)
                changes << QStringLiteral("Kategorie: %1 → %2").arg(k.kategorie, kategorie);
            if (k.aktiv != in.aktiv)
                changes << QStringLiteral("Status: %1 → %2").arg(aktiv_wort(k.aktiv), aktiv_wort(in.aktiv));
            // Runs even when nothing differs; only the audit entry depends on the list of changes.
            c.exec(QStringLiteral("UPDATE konten SET bezeichnung = ?, kategorie = ?, aktiv = ? WHERE id = ?"),
                   {name, kategorie, in.aktiv ? 1 : 0, in.id});
            if (!changes.isEmpty())
                audit_log(c, user.benutzername, QStringLiteral("UPDATE"), QStringLiteral("konten"), in.id,
                          QStringLiteral("Konto %1: %2").arg(k.kontonr, changes.join(QStringLiteral("; "))));
            c.commit();
            return in.id;
        }
        const QString nr = in.kontonr.trimmed();
        if (nr.isEmpty())
            throw InputError(QStringLiteral("Konto-Nr. ist ein Pflichtfeld."));
        if (!konto_typen().contains(in.typ))
            throw InputError(QStringLiteral("Ungültiger Kontotyp: %1").arg(in.typ));
        // Compares the trimmed number, the same form that is stored, so " 1000 " is refused when
        // "1000" exists.
        if (c.exists(QStringLiteral("SELECT 1 FROM konten WHERE kontonr = ?"), {nr}))
            throw InputError(QStringLiteral("Konto-Nr. %1 existiert bereits.").arg(nr));
        // A new account always starts active; the flag in the input counts only when editing.
        c.exec(QStringLiteral("INSERT INTO konten (kontonr, bezeichnung, typ, kategorie, aktiv) VALUES (?, ?, ?, ?, 1)"),
               {nr, name, in.typ, kategorie});
        // Read directly after the INSERT, before audit_log can run a statement of its own on this
        // connection.
        const qint64 id = c.lastInsertId();
        audit_log(c, user.benutzername, QStringLiteral("INSERT"), QStringLiteral("konten"), QVariant(),
                  QStringLiteral("Konto %1 – %2 angelegt").arg(nr, name));
        c.commit();
        return id;
    });
}

} // namespace velmora
