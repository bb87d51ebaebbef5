#include "kit/program_icon.h"

#include <QApplication>

namespace velmora::ui {

QIcon program_icon() {
    QIcon icon;
    for (int size : {16, 32, 48, 64, 128, 256})
        icon.addFile(QStringLiteral(":/velmora/icons/velmoraverein-%1.png").arg(size), QSize(size, size));
    return icon;
}

void set_program_icon() {
    QApplication::setWindowIcon(program_icon());
    // Lets the desktop match the window to its installed launcher.
    QGuiApplication::setDesktopFileName(QStringLiteral("velmoraverein"));
}

} // namespace velmora::ui
