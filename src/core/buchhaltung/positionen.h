#pragma once

#include <QString>

namespace velmora {

class Connection;

/// The position of a payment type ("Kassa", "Bank") at a date (ISO,
/// inclusive): every non-cancelled "EA" booking of that payment type dated
/// on or before it; accounts of type Einnahme or Aktiv add, all others
/// subtract. Transfers never count. A binary sum, as the reports show it.
double zahlungsart_stand(Connection &conn, const QString &zahlungsart, const QString &bisDatum);

/// The SQL expression of a booking's signed amount under the direction rule
/// (needs the booking as `b` and its account as `k`).
QString signed_betrag_sql();

} // namespace velmora
