#pragma once

#include <QColor>
#include <QPalette>
#include <QString>

namespace velmora {

enum class Theme { Light, Dark };

/// The colour of a palette role in a theme. Light is the palette itself;
/// Dark swaps the surfaces and text and keeps the accent colours.
QString theme_color(const QString &role, Theme theme);

/// Minimum contrast of text against its background, and of indicators
/// (check marks, radio dots, focus frames) against their surroundings.
inline constexpr double TEXT_CONTRAST = 4.5;
inline constexpr double INDICATOR_CONTRAST = 3.0;

/// Contrast ratio of two opaque colours (1 … 21), as WCAG defines it.
double contrast_ratio(const QColor &a, const QColor &b);
/// `fill`, darkened (behind light text) or lightened (behind dark text)
/// until `text` on it reaches `ratio`.
QColor readable_fill(const QColor &fill, const QColor &text, double ratio = TEXT_CONTRAST);
/// The rule that frames a button with its own style sheet while it has the
/// keyboard focus, as the style sheet frames every other button.
QString focus_frame_rule(Theme theme);
/// The fill of a button in a palette role: the role's colour, made dark
/// enough for white text.
QColor button_fill(const QString &role, Theme theme);

/// The program's one style sheet, built from the colour palette. Widgets opt
/// into its rules through dynamic properties (see kit/widgets.h).
QString app_style_sheet(Theme theme = Theme::Light);

/// The application palette of a theme, for everything the style sheet does
/// not colour itself.
QPalette app_palette(Theme theme);

/// Sets the palette and the style sheet on the application and remembers the theme.
void apply_theme(Theme theme);
Theme current_theme();

} // namespace velmora
