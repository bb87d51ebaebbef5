#pragma once

namespace velmora {

/// Every way out of the process closes the database first: SIGTERM, SIGINT
/// and SIGHUP, and the process-exit hook, call shutdown_db (which encrypts
/// only once, however often it runs). With a GUI application the shutdown
/// runs on the GUI thread and the event loop is ended; otherwise it runs at
/// once and the process ends with 128 + signal number. Call it once the
/// application object exists.
void install_exit_guard();

} // namespace velmora
