#pragma once

// Realistic books of an association for benchmarks and load tests: member
// fees, donations, events, running costs, cash and bank, transfers,
// cancellations, receipt attachments, projects and opening balances.

#include <QString>

namespace velmora {

class Connection;

struct GeneratorOptions {
    int buchungen = 100000;   // bookings in total, spread evenly over the years
    int ab_jahr = 2016;       // first calendar year
    int jahre = 10;           // number of years
    unsigned seed = 42;       // the same seed gives the same books
    double storno = 0.01;     // share of cancelled bookings
    double umbuchung = 0.03;  // share of transfers between cash and bank
    double beleg = 0.6;       // share of bookings with a receipt attached
    int stichproben = 0;      // samples drawn per year
};

/// Writes the books into the connection's database (one transaction,
/// committed). The database must be initialised (standard chart, payment
/// types, administrator).
void generate_bookings(Connection &conn, const GeneratorOptions &options = {});

} // namespace velmora
