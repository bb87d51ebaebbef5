#pragma once

#include <QMap>
#include <QString>

namespace velmora {

extern const QString VERSION;
extern const QString CLAIM;
extern const QString IMPRESSUM;
extern const QString SUPPORT_EMAIL;
extern const QString WEBSITE;

inline const QString LOGO_FILENAME = QStringLiteral("velmora_logo.png");
inline const QString LOGO_FALLBACK = QStringLiteral("velmora_logo_original.png");
inline constexpr double _LOGO_RATIO = 1.59882005899705;

inline const QString DB_FILENAME = QStringLiteral("velmoraverein.db");

// UI sizes in pixels.
inline constexpr int SIDEBAR_WIDTH = 250;
inline constexpr int CARD_RADIUS = 14;
inline constexpr int PAGE_PAD = 24;
inline constexpr int FORM_HEIGHT = 38;
inline constexpr int BTN_HEIGHT_NAV = 34;
inline constexpr int BTN_HEIGHT_ACTION = 42;
inline constexpr int BTN_HEIGHT_SMALL = 30;

/// The colour palette: role name → colour (as "#rrggbb" or a colour name).
const QMap<QString, QString> &palette();
/// Colour of one palette role; an unknown role yields the text colour.
QString C(const QString &role);

/// Height of the logo for a given width when no height is asked for.
int logo_height_for_width(int width);

} // namespace velmora
