#pragma once

#include <functional>

namespace velmora {

/// Every way out of the process closes the database first: SIGTERM, SIGINT
/// and SIGHUP, and the process-exit hook, call shutdown_db (which encrypts
/// only once, however often it runs). With a GUI application the shutdown
/// runs on the GUI thread and the event loop is ended; otherwise it runs at
/// once and the process ends with 128 + signal number. Call it once the
/// application object exists.
void install_exit_guard();

/// Runs `fn` (from the guard's own thread) before a signal ends the process,
/// after the database was closed: for state outside the program, such as a
/// terminal whose echo was switched off.
void on_forced_exit(std::function<void()> fn);

} // namespace velmora
