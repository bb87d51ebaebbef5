/*
 * Reads and writes settings as key and text rows through the config store. A flag's default is
 * turned into "1" or "0" before it is handed on, and per-user settings are built on request with
 * the user id ending the key.
 */
#include "db/settings.h"

#include "db/config_store.h"

namespace velmora {

QString TextSetting::get(Connection &conn) const { return get_config(conn, key, fallback); }

void TextSetting::set(Connection &conn, const QString &value) const { set_config(conn, key, value); }

void TextSetting::seed(Connection &conn) const { set_config_default(conn, key, fallback); }

QString FlagSetting::text(Connection &conn) const { return get_config(conn, key, text_of(fallback)); }

// Exactly "1" counts as yes; any other stored text, an empty one included, reads as false.
bool FlagSetting::get(Connection &conn) const { return text(conn) == QLatin1String("1"); }

void FlagSetting::set(Connection &conn, bool value) const { set_config(conn, key, text_of(value)); }

void FlagSetting::seed(Connection &conn) const { set_config_default(conn, key, text_of(fallback)); }

namespace setting {

TextSetting menu_visible(qint64 userId) { return {QStringLiteral("menu_visible_%1").arg(userId), QString()}; }

TextSetting default_password_checked(qint64 userId) {
    return {QStringLiteral("default_pw_geprueft_%1").arg(userId), QString()};
}

TextSetting dashboard_tiles(qint64 userId) { return {QStringLiteral("dashboard_tiles_%1").arg(userId), QString()}; }

} // namespace setting
} // namespace velmora
