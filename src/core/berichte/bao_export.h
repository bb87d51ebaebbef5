#pragma once

#include "security/login.h"

#include <QPair>
#include <QString>

namespace velmora {

class Connection;

/// The audit-trail file beside the bookings file: "x.csv" → "x_auditlog.csv",
/// any other name gets "_auditlog.csv" appended.
QString bao_auditlog_path(const QString &buchungenPath);

/// Writes the BAO data export of a period (§§ 131, 132 BAO): every booking
/// dated in it (cancelled included) and the audit entries of the period,
/// as two CSV files (BOM, ";", every field quoted, CR LF). Then appends the
/// EXPORT audit entry and commits. A file that cannot be written throws
/// before the entry is written. Returns (bookings file, audit-trail file).
QPair<QString, QString> export_bao_csv(Connection &conn, const QString &von, const QString &bis,
                                       const QString &filepath, const QString &benutzer = QStringLiteral("System"));
/// The same for who may read the reports, in the user's name (RechtError for
/// anyone else, before anything is written).
QPair<QString, QString> export_bao_csv(const UserRecord &user, Connection &conn, const QString &von,
                                       const QString &bis, const QString &filepath);

} // namespace velmora
