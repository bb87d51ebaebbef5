#pragma once

#include <QString>
#include <QVariant>

namespace velmora {

class Connection;

/// The stored text of a settings key, or `fallback` when the key has no row.
QString get_config(Connection &conn, const QString &key, const QString &fallback = QString());
/// Inserts or replaces a settings row (the value as text). Does not commit.
void set_config(Connection &conn, const QString &key, const QVariant &value);
/// Inserts the row only when the key has none. Does not commit.
void set_config_default(Connection &conn, const QString &key, const QString &value);
/// A settings value read as a whole number; `fallback` when absent or not a number.
int get_config_int(Connection &conn, const QString &key, int fallback);

} // namespace velmora
