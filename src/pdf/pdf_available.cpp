#include "pdf_available.h"

#include <QGuiApplication>

namespace velmora {

bool _pdf_available() {
    // QPdfWriter lays out text with the fonts of the GUI layer; without a
    // GUI application object it cannot work.
    return qobject_cast<QGuiApplication *>(QCoreApplication::instance()) != nullptr;
}

} // namespace velmora
