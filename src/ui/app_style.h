#pragma once

#include <QString>

namespace velmora {

/// The program's one style sheet, built from the colour palette.
QString app_style_sheet();

} // namespace velmora
