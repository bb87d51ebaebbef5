#pragma once

#include <QStringList>

namespace velmora {

/// Logs which optional facilities are missing ("Fehlende optionale Pakete:
/// …" and a hint); returns their names. Installs nothing.
QStringList check_dependencies();

/// The --data-dir option of the command line, or empty when not given.
/// Throws VereinError when it is given without a folder.
QString data_dir_option(const QStringList &args);

} // namespace velmora
