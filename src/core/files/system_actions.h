#pragma once

#include <QString>

namespace velmora {

/// Opens a file or folder with the program the system associates with it
/// (`open` on macOS, `xdg-open` elsewhere; the path is one argument, no
/// shell). Returns when the command has returned; its exit status is not
/// judged. False with `error` when the command could not be started.
/// On Windows the shell's "open" action is used by the GUI (QtGui).
bool run_open_command(const QString &path, QString *error);

/// Replaces the running process by a new start of the same program with the
/// same command line. Closes the database first. Returns only on failure
/// (with the reason).
QString restart_program();

} // namespace velmora
