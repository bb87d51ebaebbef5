#pragma once

#include "db/connection.h"

#include <SQLiteCpp/Database.h>

namespace velmora {

/// Opens the write transaction at once (BEGIN IMMEDIATE), so that a check
/// and the write that depends on it see the same state.
inline void begin_write(Connection &conn) {
    if (!conn.inTransaction())
        conn.raw().exec("BEGIN IMMEDIATE");
}

} // namespace velmora
