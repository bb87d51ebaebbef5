#pragma once

#include <QString>

#include <functional>
#include <vector>

namespace velmora {

class Connection;

/// The schema version this build expects.
inline constexpr int DB_VERSION = 12;

struct Migration {
    std::function<void(Connection &)> apply;
    QString beschreibung;
};

/// The ordered migrations; entry n brings version n-1 to n.
const std::vector<Migration> &MIGRATIONS();

int get_db_version(Connection &conn);
void set_db_version(Connection &conn, int version);

/// Applies every pending migration, each committed with its version step
/// and audit entry, then lays a hash chain that had to wait for its key.
/// Throws VereinError when a migration fails.
void run_migrations(Connection &conn, const QString &benutzer = QStringLiteral("System"));

/// Checks that DB_VERSION and the number of migrations agree; throws otherwise.
void check_migration_table(int target, size_t count);

} // namespace velmora
