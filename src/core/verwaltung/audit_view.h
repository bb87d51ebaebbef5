#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include "db/hash_kette.h"

namespace velmora {

class Connection;
struct UserRecord;

struct AuditZeile {
    qint64 id = 0;
    QString zeitpunkt;
    QString benutzer;
    QString aktion;
    QString tabelle;
    QString datensatz;
    QString details; // "{feld}: {alt} → {neu}" when a field is set
    /// ID, Zeitpunkt, Benutzer, Aktion, Tabelle, DS-ID, Details
    QStringList cells() const;
};

inline constexpr int AUDIT_MAX = 500;

/// The filter entries: "Alle", "INSERT", … "EXPORT".
const QStringList &audit_filter_aktionen();

/// The newest entries (at most 500), restricted to an action unless "Alle",
/// and to entries whose user, details or table contain the search text (a
/// LIKE pattern: "%" and "_" are wildcards).
QList<AuditZeile> audit_rows(Connection &conn, const QString &aktion = QStringLiteral("Alle"),
                             const QString &suche = QString());
/// The same for who may read the change log (RechtError for anyone else).
QList<AuditZeile> audit_rows(const UserRecord &user, Connection &conn, const QString &aktion = QStringLiteral("Alle"),
                             const QString &suche = QString());
/// Checks the hash chain of the books for who may read the change log;
/// logs a break as an error. Throws for other roles.
KettenPruefung pruefe_hash_kette(const UserRecord &user);

/// What the hash chain cannot show, as the change-log page states it.
QString hash_kette_grenze_text();

/// "{n} Einträge", with " (max. 500)" at the cap.
QString audit_count_line(int n);

} // namespace velmora
