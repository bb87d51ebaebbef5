#pragma once

#include <QString>

struct sqlite3;

namespace velmora {

/// True when `path` is an intact SQLite database of this program (the
/// integrity check passes and the program's core tables exist). Opens the
/// file read-write so that a write-ahead log left beside it is recovered.
bool check_program_database(const QString &path, QString *why = nullptr);

/// Checks a copy of a database completely before it may replace the working
/// database: the full integrity check, the program's core tables, a
/// `db_version` not newer than this build's, and — after the copy has been
/// brought to this build's layout by init_db and the migrations, as the next
/// start would — every table and column the program uses. Triggers and
/// views in the copy are dropped first (the program lays its own anew). The copy at
/// `path` is changed by that upgrade; hand in a copy, never the user's file.
/// Throws InputError whose German message says what is wrong.
void validate_program_database(const QString &path);

/// What can be told of a chosen file before a byte of it is copied: it must
/// begin with the SQLite header, name a valid page size, and be a whole
/// number of pages long; and the folder `copyDir` must have room for a copy.
/// Throws InputError (not a database, cut off) or VereinError (no room), so
/// that a large file of another kind is refused at once, not after a copy.
void precheck_database_file(const QString &path, const QString &copyDir);

/// Writes a consistent copy of the open database `source` to `destination`
/// through SQLite's backup interface (committed data, including what still
/// sits in the write-ahead log). Throws VereinError.
void sqlite_backup(sqlite3 *source, const QString &destination);
/// Copies the main database of `source` into `dest` through SQLite's backup
/// interface, waiting while another connection writes; SQLITE_DONE or the
/// error code.
int sqlite_backup_step_all(sqlite3 *dest, sqlite3 *source);
/// The same for a database file.
void sqlite_backup_file(const QString &source, const QString &destination);

/// Runs PRAGMA wal_checkpoint(TRUNCATE) on the file. True when the log is
/// empty afterwards (or absent).
bool checkpoint_truncate(const QString &path);

} // namespace velmora
