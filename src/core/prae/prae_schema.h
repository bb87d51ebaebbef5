#pragma once

namespace velmora {

class Connection;

/// Creates the travel-allowance tables and indexes in their current layout
/// where they do not exist (no commit).
void create_prae_tables_current_layout(Connection &conn);

/// Creates or upgrades the travel-allowance tables (also from the earlier
/// layout), carries earlier values over and commits. Idempotent.
void init_prae_tables(Connection &conn);

} // namespace velmora
