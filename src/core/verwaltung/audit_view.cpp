/*
 * Reads the audit_log table for the change-log page and runs the check of the hash chain. Each
 * database row becomes an AuditZeile of display text, and cells() lays it out in column order. The
 * overloads taking a UserRecord test the right first and then delegate; the plain audit_rows tests
 * nothing, so its caller must have done so.
 */
#include "verwaltung/audit_view.h"

#include "config/logging.h"
#include "db/connection.h"
#include "db/formats.h"
#include "security/login.h"
#include "verwaltung/rechte.h"

namespace velmora {

QStringList AuditZeile::cells() const {
    return {QString::number(id), format_zeitpunkt(zeitpunkt), benutzer, aktion, tabelle, datensatz, details};
}

const QStringList &audit_filter_aktionen() {
    // "Alle" is no stored action: audit_rows treats it, like an empty text, as no filter.
    static const QStringList a{"Alle", "INSERT", "UPDATE", "DELETE", "STORNO", "LOGIN", "BACKUP", "EXPORT"};
    return a;
}

QList<AuditZeile> audit_rows(Connection &conn, const QString &aktion, const QString &suche) {
    // The constant condition lets each filter below append its own " AND …" whether or not another
    // one is set.
    QString sql = QStringLiteral("SELECT id, zeitpunkt, benutzer, aktion, tabelle, datensatz_id, feld, alter_wert, "
                                 "neuer_wert, details FROM audit_log WHERE 1=1");
    QVariantList params;
    if (!aktion.isEmpty() && aktion != QStringLiteral("Alle")) {
        sql += QStringLiteral(" AND aktion = ?");
        params << aktion;
    }
    const QString s = suche.trimmed();
    if (!s.isEmpty()) {
        sql += QStringLiteral(" AND (benutzer LIKE ? OR details LIKE ? OR tabelle LIKE ?)");
        // One pattern fills all three placeholders, so a search for "kas" binds "%kas%" three
        // times. The order of params must follow the order of the question marks.
        const QString p = u'%' + s + u'%';
        params << p << p << p;
    }
    sql += QStringLiteral(" ORDER BY id DESC LIMIT %1").arg(AUDIT_MAX);
    QList<AuditZeile> rows;
    Query q = conn.query(sql, params);
    while (q.next()) {
        AuditZeile z;
        z.id = q.integer(0);
        z.zeitpunkt = q.text(1);
        z.benutzer = q.text(2);
        z.aktion = q.text(3);
        z.tabelle = q.text(4);
        z.datensatz = q.isNull(5) ? QString() : q.text(5);
        // A change to a single field is shown as old and new value, e.g. "aktiv: 0 → 1"; the
        // entry's own details text is used only without a field.
        if (!q.isNull(6) && !q.text(6).isEmpty())
            z.details = QStringLiteral("%1: %2 → %3").arg(q.text(6), q.text(7), q.text(8));
        else
            z.details = q.text(9);
        rows << z;
    }
    return rows;
}

QString audit_count_line(int n) {
    QString s = QStringLiteral("%1 Einträge").arg(n);
    // The 500 in the text is written out and has to follow AUDIT_MAX.
    if (n == AUDIT_MAX)
        s += QStringLiteral(" (max. 500)");
    return s;
}

QString hash_kette_grenze_text() {
    return QStringLiteral("Die Hash-Kette zeigt jede Änderung, die außerhalb des Programms an den Büchern gemacht wurde, "
                          "auch gelöschte jüngste Einträge. Was bleibt: Wer das Programm als der Benutzer starten kann, "
                          "hat auch den Schlüssel der Kette und kann die Bücher samt Kette neu schreiben. Dagegen schützen "
                          "nur früher gedruckte Fingerabdrücke (die des Prüfberichts): Stimmt der Fingerabdruck eines "
                          "Stichtags später nicht mehr mit dem gedruckten überein, wurde seither etwas verändert.");
}

KettenPruefung pruefe_hash_kette(const UserRecord &user) {
    require_recht(user, Recht::Aenderungsprotokoll);
    // A broken chain is a result, not an exception: it is logged as an error and still returned
    // for the caller to show.
    const KettenPruefung r = db_connection([](Connection &c) { return verify_chain(c); });
    if (r.nicht_bestanden())
        log_error(r.text());
    else
        log_info(r.text());
    return r;
}

QList<AuditZeile> audit_rows(const UserRecord &user, Connection &conn, const QString &aktion, const QString &suche) {
    require_recht(user, Recht::Aenderungsprotokoll);
    return audit_rows(conn, aktion, suche);
}

} // namespace velmora
