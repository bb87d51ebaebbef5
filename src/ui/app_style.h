#pragma once

#include <QString>

namespace velmora {

enum class Theme { Light, Dark };

/// The colour of a palette role in a theme. Light is the palette itself;
/// Dark swaps the surfaces and text and keeps the accent colours.
QString theme_color(const QString &role, Theme theme);

/// The program's one style sheet, built from the colour palette. Widgets opt
/// into its rules through dynamic properties (see kit/widgets.h).
QString app_style_sheet(Theme theme = Theme::Light);

/// Sets the style sheet on the application and remembers the theme.
void apply_theme(Theme theme);
Theme current_theme();

} // namespace velmora
