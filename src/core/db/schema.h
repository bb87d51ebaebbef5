#pragma once

#include <QString>
#include <QStringList>

namespace velmora {

class Connection;

/// Creates every missing table, upgrade column and index, and seeds the
/// defaults (settings, payment types, standard accounts, initial
/// administrator). Idempotent; one transaction.
void init_db();
/// The same on an open connection (commits at the end). Without
/// `ersterAdmin` a new database gets no initial administrator (the empty
/// database the schema check compares with: no password hash to compute).
void init_db(Connection &conn, bool ersterAdmin = true);

/// The names of the indexes init_db creates.
const QStringList &core_index_names();

/// Adds a column unless it exists. Returns true when it was added. Any
/// error other than an existing column is passed on.
bool add_column_if_missing(Connection &conn, const QString &table, const QString &column, const QString &definition);

/// A column as an upgrade adds it to books of an earlier version.
struct UpgradeDefinition {
    QString table, column, definition;
};
/// Every column definition add_column_if_missing was asked for in this run
/// (the schema check makes an empty database first, which asks for all).
QList<UpgradeDefinition> upgrade_definitions();

/// The initial administrator's password: the environment variable
/// VELMORA_INITIAL_ADMIN_PASSWORD when set, else the build setting.
QString initial_admin_password();

/// What the start-up remembers of a stored password hash it has checked
/// against the former default password: a digest that changes with the hash.
QString default_password_check_digest(const QString &storedHash);

/// Closes the database for the end of the program: the encryption layer
/// writes it back and destroys the working file. Never throws.
void shutdown_db();

} // namespace velmora
