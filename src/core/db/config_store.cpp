/*
 * Reads and writes the key/value rows of the config table, with each value kept as text. Writes
 * join the transaction of the caller's connection.
 */
#include "db/config_store.h"

#include "db/connection.h"

namespace velmora {

QString get_config(Connection &conn, const QString &key, const QString &fallback) {
    Query q = conn.query(QStringLiteral("SELECT value FROM config WHERE key = ?"), {key});
    // Only a missing row yields the fallback; a row holding an empty text or NULL does not.
    if (!q.next())
        return fallback;
    return q.text(0);
}

void set_config(Connection &conn, const QString &key, const QVariant &value) {
    QString text;
    // QVariant spells a bool "true" or "false", which get_config_int cannot read.
    if (value.typeId() == QMetaType::Bool)
        text = value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    else if (value.isValid() && !value.isNull())
        text = value.toString();
    conn.exec(QStringLiteral("INSERT OR REPLACE INTO config (key, value) VALUES (?, ?)"), {key, text});
}

void set_config_default(Connection &conn, const QString &key, const QString &value) {
    conn.exec(QStringLiteral("INSERT OR IGNORE INTO config (key, value) VALUES (?, ?)"), {key, value});
}

int get_config_int(Connection &conn, const QString &key, int fallback) {
    bool ok = false;
    // A missing key becomes an empty text, which fails to convert; " 12 " gives 12, "12a" the
    // fallback.
    const int v = get_config(conn, key, QString()).trimmed().toInt(&ok);
    return ok ? v : fallback;
}

} // namespace velmora
