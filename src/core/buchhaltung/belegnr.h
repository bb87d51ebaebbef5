#pragma once

#include <QDate>
#include <QString>
#include <QStringList>

namespace velmora {

class Connection;

/// The proposed next receipt number for the prefix ("" plain, "UM", "RE"):
/// the last entered matching number of the current calendar year plus one.
/// `today` is the local date unless a test gives another.
QString naechste_belegnr(Connection &conn, const QString &prefix = QString(), const QDate &today = QDate());

/// True when no booking other than `ignore_id` carries exactly this number.
bool check_belegnr_unique(Connection &conn, const QString &belegnr, qint64 ignore_id = 0);

/// The missing plain numbers of a year ("2026"), in order.
QStringList check_belegnr_luecken(Connection &conn, const QString &jahr);

/// The whole number after the last "-", or -1 when it is none.
qint64 belegnr_laufnummer(const QString &belegnr);

} // namespace velmora
