#pragma once

class QTranslator;

namespace velmora {

/// Loads Qt's own German texts (qtbase_de: "Ja", "Nein", "Abbrechen", the
/// file dialog) into the application, so that the standard buttons and
/// dialogs speak German. Looks in Qt's translations folder and in a
/// "translations" folder beside the program. Call after the application
/// object exists and before the first dialog. Returns the installed
/// translator (owned by the application), or nullptr when no file was found;
/// the program then runs on with Qt's English texts.
QTranslator *install_qt_translations();

} // namespace velmora
