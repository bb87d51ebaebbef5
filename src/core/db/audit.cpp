#include "db/audit.h"

#include "db/connection.h"
#include "db/hash_kette.h"

namespace velmora {
namespace {
QVariant as_text_or_null(const QVariant &v) {
    if (!v.isValid() || v.isNull())
        return QVariant();
    return v.toString();
}
QVariant or_null(const QVariant &v) {
    if (!v.isValid() || v.isNull())
        return QVariant();
    return v;
}
} // namespace

const QStringList &audit_actions() {
    static const QStringList a{QStringLiteral("INSERT"), QStringLiteral("UPDATE"), QStringLiteral("DELETE"),
                               QStringLiteral("STORNO"), QStringLiteral("LOGIN"),  QStringLiteral("LOGOUT"),
                               QStringLiteral("BACKUP"), QStringLiteral("EXPORT"), QStringLiteral("LOGIN_FAIL")};
    return a;
}

void audit_log(Connection &conn, const QString &benutzer, const QString &aktion, const AuditEntry &eingang) {
    AuditEntry e = eingang;
    // a cancellation records the time the booking took with it, which the
    // BAO export prints: the chain covers it with the entry
    if (aktion == QLatin1String("STORNO") && e.tabelle.toString() == QLatin1String("buchungen") &&
        (!e.feld.isValid() || e.feld.isNull()) && e.datensatz_id.isValid() && !e.datensatz_id.isNull()) {
        e.feld = QStringLiteral("geaendert_am");
        e.neuer_wert = conn.scalar(QStringLiteral("SELECT geaendert_am FROM buchungen WHERE id = ?"), {e.datensatz_id});
    }
    conn.exec(QStringLiteral("INSERT INTO audit_log (zeitpunkt, benutzer, aktion, tabelle, datensatz_id, feld, "
                             "alter_wert, neuer_wert, details) "
                             "VALUES (jetzt(), ?, ?, ?, ?, ?, ?, ?, ?)"),
              {benutzer, aktion, or_null(e.tabelle), or_null(e.datensatz_id), or_null(e.feld),
               as_text_or_null(e.alter_wert), as_text_or_null(e.neuer_wert), e.details});
    // the chain grows in the same transaction as the change it records
    extend_chain(conn, conn.lastInsertId());
    // an entry on the accounts, payment types or settings follows their
    // change: the seal takes the new state (a new seal entry only when the
    // sealed rows and settings differ)
    const QString tabelle = e.tabelle.toString();
    if (tabelle == QLatin1String("konten") || tabelle == QLatin1String("zahlungsarten") ||
        tabelle == QLatin1String("config") || tabelle == QLatin1String("projekte") ||
        tabelle == QLatin1String("benutzer"))
        seal_master_data(conn);
}

void audit_log(Connection &conn, const QString &benutzer, const QString &aktion, const QString &tabelle,
               const QVariant &datensatz_id, const QString &details) {
    AuditEntry e;
    e.tabelle = tabelle.isEmpty() ? QVariant() : QVariant(tabelle);
    e.datensatz_id = datensatz_id;
    e.details = details;
    audit_log(conn, benutzer, aktion, e);
}

} // namespace velmora
