#pragma once

#include <QString>

struct sqlite3;

namespace velmora {

/// True when `path` is an intact SQLite database of this program (the
/// integrity check passes and the program's core tables exist). Opens the
/// file read-write so that a write-ahead log left beside it is recovered.
bool check_program_database(const QString &path, QString *why = nullptr);

/// Writes a consistent copy of the open database `source` to `destination`
/// through SQLite's backup interface (committed data, including what still
/// sits in the write-ahead log). Throws VereinError.
void sqlite_backup(sqlite3 *source, const QString &destination);
/// The same for a database file.
void sqlite_backup_file(const QString &source, const QString &destination);

/// Runs PRAGMA wal_checkpoint(TRUNCATE) on the file. True when the log is
/// empty afterwards (or absent).
bool checkpoint_truncate(const QString &path);

} // namespace velmora
