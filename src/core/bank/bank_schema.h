#pragma once

namespace velmora {
class Connection;
}

namespace velmora::bank {

/// The tables of the bank statements: bank_dateien (each imported file with
/// its hash), bank_zeilen (each statement line with its original text, its
/// status and what it was booked as) and bank_regeln (the treasurer's
/// matching rules). Made where missing; does not commit.
void bank_tabellen_anlegen(Connection &conn);

} // namespace velmora::bank
