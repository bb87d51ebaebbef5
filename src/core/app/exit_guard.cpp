#include "app/exit_guard.h"

#include "config/logging.h"
#include "db/connection.h"
#include "db/schema.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <chrono>
#include <cstdlib>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#ifndef Q_OS_WIN
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#endif
#ifdef Q_OS_LINUX
#include <sys/prctl.h>
#endif
#if defined(__GLIBC__)
#include <execinfo.h>
#endif
#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace velmora {
namespace {

std::atomic<bool> g_forcedExit{false};

void exit_hook() {
    shutdown_db();
}

/// std::terminate: an exception nobody caught, or a broken noexcept. The
/// books are closed before the process aborts.
[[noreturn]] void on_terminate() {
    static std::atomic<bool> once{false};
    if (!once.exchange(true)) {
        g_forcedExit = true;
        QString what = QStringLiteral("unbekannter Fehler");
        if (const std::exception_ptr ep = std::current_exception()) {
            try {
                std::rethrow_exception(ep);
            } catch (const std::exception &e) {
                what = QString::fromUtf8(e.what());
            } catch (...) {
                what = QStringLiteral("Ausnahme ohne Beschreibung");
            }
        }
        log_critical(QStringLiteral("Programmabbruch (std::terminate): %1 – die Datenbank wird gesichert").arg(what));
        stop_connections(false); // this thread may hold a commit itself
        shutdown_db();
    }
    std::abort();
}

std::mutex &cleanup_mutex() {
    static std::mutex m;
    return m;
}

std::vector<std::function<void()>> &cleanups() {
    static std::vector<std::function<void()>> list;
    return list;
}

[[noreturn]] void forced_exit(int code) {
    {
        std::lock_guard lock(cleanup_mutex());
        for (const auto &fn : cleanups())
            fn();
    }
    std::_Exit(code);
}

#ifndef Q_OS_WIN
int g_pipe[2] = {-1, -1};
// Fatal signals are marked in the pipe by this bit; the guard's thread sets
// g_fatalDone once the database is closed.
constexpr unsigned char kFatalBit = 0x80;
volatile sig_atomic_t g_fatalDone = 0;
volatile sig_atomic_t g_fatalSeen = 0;
pthread_t g_guardThread{};
volatile sig_atomic_t g_guardRunning = 0;

volatile sig_atomic_t g_crashRecordFd = -1;

/// Writes the crash record into the file opened beforehand: only calls
/// that a signal handler may make (write, fsync), and backtrace, which was
/// called once when the file was armed so that it loads nothing now.
void write_crash_record(int sig) {
    const int fd = g_crashRecordFd;
    if (fd < 0) return;
    g_crashRecordFd = -1; // once
    char line[48] = "VELMORA-ABSTURZ\nsignal=";
    size_t n = std::strlen(line);
    char digits[8];
    int d = 0;
    for (int v = sig; v > 0 && d < 7; v /= 10) digits[d++] = static_cast<char>('0' + v % 10);
    while (d > 0) line[n++] = digits[--d];
    line[n++] = '\n';
    [[maybe_unused]] ssize_t w = ::write(fd, line, n);
#if defined(__GLIBC__)
    void *frames[64];
    const int count = ::backtrace(frames, 64);
    ::backtrace_symbols_fd(frames, count, fd);
#endif
    ::fsync(fd);
}

extern "C" void on_signal(int sig) {
    const int saved = errno;
    const unsigned char b = static_cast<unsigned char>(sig);
    [[maybe_unused]] const ssize_t n = ::write(g_pipe[1], &b, 1);
    errno = saved;
}

/// A crash (or abort()): this thread cannot be trusted to do anything but
/// wait, so the guard's thread closes the database; then the signal takes
/// its default course (core dump, crash status). A second fault, or a guard
/// that does not answer within 15 s, ends the process at once.
extern "C" void on_fatal_signal(int sig) {
    // the record first: closing the books may fail in a damaged process
    write_crash_record(sig);
    // the guard's own thread cannot wait for itself
    const bool onGuard = g_guardRunning != 0 && pthread_equal(pthread_self(), g_guardThread);
    if (g_fatalSeen == 0 && g_pipe[1] >= 0 && !onGuard) {
        g_fatalSeen = 1;
        const unsigned char b = static_cast<unsigned char>(sig) | kFatalBit;
        if (::write(g_pipe[1], &b, 1) == 1) {
            for (int i = 0; i < 1500 && g_fatalDone == 0; ++i) {
                const timespec ts{0, 10 * 1000 * 1000};
                ::nanosleep(&ts, nullptr);
            }
        }
    }
    ::signal(sig, SIG_DFL);
    ::raise(sig);
}

void handle_fatal_signal(int sig) {
    g_forcedExit = true;
    logger::stop_waiting(); // the crashed thread may have been writing a line
    log_critical(QStringLiteral("Schwerer Fehler (Signal %1) – die Datenbank wird gesichert").arg(sig));
    stop_connections(false); // the crashed thread never lets go of a commit it holds
    shutdown_db();
    g_fatalDone = 1;
}

#endif

/// Ends the process from a thread other than the GUI thread (a signal, a
/// console event): the database is closed first, then the process ends
/// with the given code.
[[noreturn]] void close_and_exit(int code) {
    QCoreApplication *app = QCoreApplication::instance();
    if (app && app->inherits("QGuiApplication")) {
        // the GUI thread owns all database work: close there, then end its loops
        auto done = std::make_shared<std::atomic<bool>>(false);
        QMetaObject::invokeMethod(
            app,
            [code, done] {
                shutdown_db();
                done->store(true);
                // A modal dialog's own loop would swallow exit(); the
                // database is closed, so end here with the signal's code.
                std::_Exit(code);
            },
            Qt::QueuedConnection);
        // A GUI thread that never comes back to its loop must not keep the
        // process alive with the database open.
        for (int i = 0; i < 100 && !done->load(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (!done->load()) {
            stop_connections();
            shutdown_db();
        }
        std::this_thread::sleep_for(std::chrono::seconds(10));
        forced_exit(code);
    }
    // The main thread goes on while the books are closed here: from now on
    // it can open no connection (which would make a new, empty working
    // file) and commit nothing; it stops at its next step (await_forced_exit).
    stop_connections();
    shutdown_db();
    forced_exit(code);
}

#ifndef Q_OS_WIN
void handle_signal(int sig) {
    g_forcedExit = true;
    log_warning(QStringLiteral("Signal %1 empfangen – die Datenbank wird gesichert und das Programm beendet")
                    .arg(sig));
    close_and_exit(128 + sig);
}
#else
/// Ctrl+C, Ctrl+Break, a closed console window, logoff and shutdown: Windows
/// calls this on a thread of its own, and ends the process when it returns
/// (after 5 s for a closed window), so the database is closed here.
BOOL WINAPI on_console_event(DWORD event) {
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
        break;
    default:
        return FALSE;
    }
    g_forcedExit = true;
    log_warning(QStringLiteral("Konsolenereignis %1 empfangen – die Datenbank wird gesichert und das Programm beendet")
                    .arg(event));
    // the exit status Windows gives a process ended by Ctrl+C
    close_and_exit(static_cast<int>(STATUS_CONTROL_C_EXIT));
}

/// A crash (access violation and the like) that no handler takes: the books
/// are closed once, then Windows ends the process as it would have.
LONG WINAPI on_unhandled_exception(EXCEPTION_POINTERS *info) {
    static std::atomic<bool> once{false};
    if (!once.exchange(true)) {
        g_forcedExit = true;
        log_critical(QStringLiteral("Schwerer Fehler (Ausnahme 0x%1) – die Datenbank wird gesichert")
                         .arg(static_cast<quint32>(info->ExceptionRecord->ExceptionCode), 8, 16, QLatin1Char('0')));
        shutdown_db();
    }
    return EXCEPTION_CONTINUE_SEARCH;
}
#endif

} // namespace

void set_crash_record_fd(int fd) {
#ifndef Q_OS_WIN
#if defined(__GLIBC__)
    void *frame[1];
    ::backtrace(frame, 1); // loads what backtrace needs now, not in the handler
#endif
    g_crashRecordFd = fd;
#else
    (void)fd;
#endif
}

void on_forced_exit(std::function<void()> fn) {
    std::lock_guard lock(cleanup_mutex());
    cleanups().push_back(std::move(fn));
}

void deny_core_dumps() {
#ifndef Q_OS_WIN
    const struct rlimit keine {0, 0};
    ::setrlimit(RLIMIT_CORE, &keine);
#endif
#ifdef Q_OS_LINUX
    // also keeps the dump from a handler the system pipes it to
    ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
#endif
}

void install_exit_guard() {
    static std::once_flag once;
    std::call_once(once, [] {
        deny_core_dumps();
        logger::current_file(); // the logger must outlive the exit hook
        std::atexit(exit_hook);
#ifdef Q_OS_WIN
        SetConsoleCtrlHandler(on_console_event, TRUE);
        SetUnhandledExceptionFilter(on_unhandled_exception);
#else
        if (::pipe(g_pipe) != 0) return;
        ::fcntl(g_pipe[0], F_SETFD, FD_CLOEXEC);
        ::fcntl(g_pipe[1], F_SETFD, FD_CLOEXEC);
        std::thread([] {
            // signals sent to the process are taken by the other threads,
            // which hand them over through the pipe
            sigset_t set;
            sigemptyset(&set);
            for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL})
                sigaddset(&set, sig);
            pthread_sigmask(SIG_BLOCK, &set, nullptr);
            g_guardThread = pthread_self();
            g_guardRunning = 1;
            unsigned char b = 0;
            for (;;) {
                const ssize_t n = ::read(g_pipe[0], &b, 1);
                if (n == 1 && (b & kFatalBit)) {
                    handle_fatal_signal(b & ~kFatalBit);
                } else if (n == 1) {
                    handle_signal(b);
                } else if (n < 0 && errno == EINTR) {
                    continue;
                } else {
                    return;
                }
            }
        }).detach();
        struct sigaction sa {};
        sa.sa_handler = on_signal;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = SA_RESTART;
        for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGQUIT})
            ::sigaction(sig, &sa, nullptr);
        // A closed output (a pipe into `head`) is an error of the write, not
        // an end of the process: the program goes on to its normal shutdown.
        ::signal(SIGPIPE, SIG_IGN);
        // Likewise a limit on file sizes: a write beyond it fails and is
        // reported (like a full disk) instead of killing the process with
        // the books open.
        ::signal(SIGXFSZ, SIG_IGN);
        struct sigaction fatal {};
        fatal.sa_handler = on_fatal_signal;
        sigemptyset(&fatal.sa_mask);
        fatal.sa_flags = 0;
        for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT})
            ::sigaction(sig, &fatal, nullptr);
#endif
        std::set_terminate(on_terminate);
    });
}

bool exit_forced() {
    return g_forcedExit.load();
}

void await_forced_exit() {
    // the guard's thread ends the process once the books are closed
    for (;;)
        std::this_thread::sleep_for(std::chrono::seconds(1));
}

void restrict_file_modes() {
#ifndef Q_OS_WIN
    ::umask(077);
#endif
}

} // namespace velmora
