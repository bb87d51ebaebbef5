#pragma once

#include <QList>
#include <QString>

namespace velmora {

/// A library the program is built on, as the "Über VelmoraVerein" dialog
/// lists it: name, the version in use (empty where the library does not
/// tell it at run time) and its licence.
struct Bibliothek {
    QString name;
    QString version;
    QString lizenz;
};

/// The libraries the program ships with or loads, in a fixed order.
QList<Bibliothek> bibliotheken();

} // namespace velmora
