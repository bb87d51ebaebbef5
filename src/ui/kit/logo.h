#pragma once

#include <QPixmap>
#include <QSize>

class QLabel;
class QWidget;

namespace velmora {

/// The program logo without its empty margins, scaled to fit into `box`
/// with its proportions kept; a null pixmap when no logo can be loaded.
QPixmap logo_pixmap(const QSize &box);

/// A label with the logo fitted into `box` (see logo_pixmap), or the text
/// "Velmora" in `fallbackPx` bold when there is no logo.
QLabel *make_logo_in(const QSize &box, int fallbackPx, QWidget *parent = nullptr);

} // namespace velmora
