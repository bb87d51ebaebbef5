#include "app_style.h"

#include "config/constants.h"

namespace velmora {

QString app_style_sheet() {
    return QStringLiteral("QWidget { color: %1; } QMainWindow, QDialog { background: %2; }")
        .arg(C(QStringLiteral("text_dark")), C(QStringLiteral("bg_light")));
}

} // namespace velmora
