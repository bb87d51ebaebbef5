#include "app/exit_guard.h"

#include "config/logging.h"
#include "db/schema.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#ifndef Q_OS_WIN
#include <csignal>
#include <fcntl.h>
#include <unistd.h>
#endif

namespace velmora {
namespace {

void exit_hook() {
    shutdown_db();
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

extern "C" void on_signal(int sig) {
    const int saved = errno;
    const unsigned char b = static_cast<unsigned char>(sig);
    [[maybe_unused]] const ssize_t n = ::write(g_pipe[1], &b, 1);
    errno = saved;
}

void handle_signal(int sig) {
    log_warning(QStringLiteral("Signal %1 empfangen – die Datenbank wird gesichert und das Programm beendet")
                    .arg(sig));
    QCoreApplication *app = QCoreApplication::instance();
    if (app && app->inherits("QGuiApplication")) {
        // the GUI thread owns all database work: close there, then end its loops
        auto done = std::make_shared<std::atomic<bool>>(false);
        QMetaObject::invokeMethod(
            app,
            [sig, done] {
                shutdown_db();
                done->store(true);
                // A modal dialog's own loop would swallow exit(); the
                // database is closed, so end here with the signal's code.
                std::_Exit(128 + sig);
            },
            Qt::QueuedConnection);
        // A GUI thread that never comes back to its loop must not keep the
        // process alive with the database open.
        for (int i = 0; i < 100 && !done->load(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (!done->load()) shutdown_db();
        std::this_thread::sleep_for(std::chrono::seconds(10));
        forced_exit(128 + sig);
    }
    shutdown_db();
    forced_exit(128 + sig);
}
#endif

} // namespace

void on_forced_exit(std::function<void()> fn) {
    std::lock_guard lock(cleanup_mutex());
    cleanups().push_back(std::move(fn));
}

void install_exit_guard() {
    static std::once_flag once;
    std::call_once(once, [] {
        logger::current_file(); // the logger must outlive the exit hook
        std::atexit(exit_hook);
#ifndef Q_OS_WIN
        if (::pipe(g_pipe) != 0) return;
        ::fcntl(g_pipe[0], F_SETFD, FD_CLOEXEC);
        ::fcntl(g_pipe[1], F_SETFD, FD_CLOEXEC);
        std::thread([] {
            unsigned char b = 0;
            for (;;) {
                const ssize_t n = ::read(g_pipe[0], &b, 1);
                if (n == 1) {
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
        for (int sig : {SIGTERM, SIGINT, SIGHUP})
            ::sigaction(sig, &sa, nullptr);
#endif
    });
}

} // namespace velmora
