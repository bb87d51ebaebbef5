#pragma once

// Realistic books of an association for benchmarks and load tests: member
// fees, donations, events, running costs, cash and bank, transfers,
// cancellations, receipt attachments, projects, opening balances, members
// and the audit trail that goes with them.

#include "security/login.h"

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
    int mitglieder = -1;      // members; -1: one per 50 bookings, 20 to 20,000
    bool audit = true;        // an audit entry per booking, logins and exports
};

/// Points the program at the data folder `dataDir` (made with its receipt,
/// backup and log folders), logs there and not to stderr. Returns whether
/// the folder already held a database.
bool use_bench_data_dir(const QString &dataDir);

/// The user a benchmark acts as: id 1, name "bench", active, with `rolle`.
UserRecord bench_user(const QString &rolle);

/// Writes the books into the connection's database (one transaction,
/// committed). The database must be initialised (standard chart, payment
/// types, administrator).
void generate_bookings(Connection &conn, const GeneratorOptions &options = {});

/// Writes a compact single-file copy of the database `from` (VACUUM INTO;
/// no write-ahead log beside it). False, with the reason on stderr, on error.
bool compact_copy(const QString &from, const QString &to);

} // namespace velmora
