#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>

namespace velmora {

class Connection;

/// The actions the audit trail admits, in the order of the schema's CHECK.
const QStringList &audit_actions();

/// Optional columns of one audit entry. Absent values are stored as NULL.
struct AuditEntry {
    QVariant tabelle;
    QVariant datensatz_id;
    QVariant feld;
    QVariant alter_wert;
    QVariant neuer_wert;
    QString details;
};

/// Appends one entry on the caller's connection, inside the caller's
/// transaction. Never commits: the caller commits its change and the entry
/// together, or rolls both back. Extends the hash chain (hash_kette.h) by
/// the new entry, and seals the booking when the entry records its insert.
void audit_log(Connection &conn, const QString &benutzer, const QString &aktion, const AuditEntry &entry = {});

/// Short form for the common case of a table, a record and details.
void audit_log(Connection &conn, const QString &benutzer, const QString &aktion, const QString &tabelle,
               const QVariant &datensatz_id, const QString &details);

} // namespace velmora
