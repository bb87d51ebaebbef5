#pragma once

#include <QString>

namespace velmora {

class Connection;

/// The monthly totals of the non-cancelled bookings, one row per month
/// ("YYYY-MM"), booking type, account, counter account (0: none) and
/// payment type (0: none): how many bookings, their amounts in whole cents,
/// how many amounts are not whole cents (those sums are then read from the
/// bookings themselves) and how many bookings have no receipt attached.
/// Triggers on `buchungen` and `belege` keep it in step with every insert,
/// change, cancellation and deletion, in the same transaction.
inline const QString MONATSSUMMEN_TABELLE = QStringLiteral("buchungs_monatssummen");

/// Whether the books carry the table (books of older versions do not).
bool monatssummen_vorhanden(Connection &conn);

/// Creates the table and its triggers where missing; a table created here is
/// filled from the bookings at once. Does not commit.
void monatssummen_anlegen(Connection &conn);

/// Empties the table and fills it anew from the bookings. Does not commit.
void monatssummen_neu_aufbauen(Connection &conn);

/// The number of rows in which the table differs from the bookings (0: it
/// agrees). Reads every booking once.
int monatssummen_abweichungen(Connection &conn);

/// Creates what is missing, compares with the bookings and rebuilds on any
/// difference (with a warning in the log). Returns true when it had to
/// rebuild. Does not commit.
bool monatssummen_pruefen_und_reparieren(Connection &conn);

/// The entry of the check at start when it had to rebuild the totals.
inline constexpr const char MONATSSUMMEN_NEU_TEXT[] =
    "Monatssummen wichen von den Buchungen ab und wurden aus den Buchungen neu aufgebaut";

} // namespace velmora
