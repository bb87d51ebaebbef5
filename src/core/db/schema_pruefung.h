#pragma once

#include <QString>
#include <QStringList>

namespace velmora {

class Connection;

/// The schema of the books against the one this build creates (an empty
/// database made by init_db, the migrations and the PRAE tables), as SQLite
/// keeps it in sqlite_schema.
///
/// Triggers, views and indexes must be the program's own, name and
/// definition. A table of the program may lack a clause an earlier version
/// did not have yet, but carries none that the program's own definition
/// (or the definition an upgrade adds a column with) does not: no other
/// default, no CHECK, UNIQUE or conflict clause, no collation or generated
/// column of its own.

/// Makes on an empty database what this build makes of the books: init_db,
/// the migrations, the PRAE tables. Commits.
void build_program_schema(Connection &conn);

/// German descriptions of the tables whose definitions differ ("Tabelle
/// buchungen: Spalte storniert mit „default 1“"); empty when none does.
QStringList schema_tabellen_abweichungen(Connection &conn);

/// At every opening: triggers, views and indexes the program did not create,
/// or that differ from its own, are removed and the program's own laid anew;
/// that, and any table definition that differs, is recorded as a break of
/// the hash chain, which every later check reports. Returns the German
/// notices (empty when the schema is the program's). Commits.
QStringList schema_bereinigen(Connection &conn);

} // namespace velmora
