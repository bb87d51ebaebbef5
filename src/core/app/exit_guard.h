#pragma once

#include <functional>

namespace velmora {

/// Every way out of the process closes the database first: SIGTERM, SIGINT,
/// SIGHUP and SIGQUIT, and the process-exit hook, call shutdown_db (which
/// encrypts only once, however often it runs). With a GUI application the
/// shutdown runs on the GUI thread and the event loop is ended; otherwise it
/// runs at once and the process ends with 128 + signal number. SIGPIPE is
/// ignored, so that a closed output ends in the normal shutdown. A crash
/// (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT — qFatal and abort() included)
/// and std::terminate close the database before the process dies. Call it
/// once the application object exists.
void install_exit_guard();
/// A crash writes no core file: its memory holds the database key, the
/// password typed at the login and the decrypted books. Part of
/// install_exit_guard.
void deny_core_dumps();

/// True once a signal, a crash or std::terminate is ending the process:
/// nothing may wait for the user any more.
bool exit_forced();

/// For a thread other than the guard's once exit_forced() is true: waits
/// until the guard has closed the books and ended the process (with the
/// signal's code), so that this thread neither reports a failure that is
/// only the end of the process nor races the guard to its own exit.
[[noreturn]] void await_forced_exit();

/// A file opened beforehand (its descriptor) into which a crash writes its
/// record from the signal handler itself, before anything else happens:
/// "VELMORA-ABSTURZ", the signal's number and the call trace, with nothing
/// but write(2) and the C library's backtrace. -1 writes none.
void set_crash_record_fd(int fd);

/// Files and folders the process creates are its owner's only (umask 077).
/// The first thing every program of this package does.
void restrict_file_modes();

/// Runs `fn` (from the guard's own thread) before a signal ends the process,
/// after the database was closed: for state outside the program, such as a
/// terminal whose echo was switched off.
void on_forced_exit(std::function<void()> fn);

} // namespace velmora
