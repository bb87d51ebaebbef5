// The check of the hash chain at start, on a thread of its own so that the
// window opens at once; shutdown_db stops it before the working file goes.

#include "db/hash_kette.h"

#include "config/paths.h"
#include "db/audit.h"
#include "db/connection.h"
#include "db/kette_kodierung.h"
#include "db/monatssummen.h"
#include "util/errors.h"

#include <sqlite3.h>

#ifndef Q_OS_WIN
#include <pthread.h>
#include <csignal>
#endif

#include <QScopeGuard>

#include <mutex>
#include <thread>

namespace velmora {
namespace {

struct Background {
    std::mutex mutex;
    std::thread thread;
    bool running = false;
    bool cancelled = false;
    sqlite3 *db = nullptr; // the running check's connection, to interrupt it
    std::optional<KettenPruefung> result;
};

Background &background() {
    static Background *b = new Background; // outlives the exit hooks
    return *b;
}

} // namespace

void start_background_chain_check(std::function<void(const KettenPruefung &)> done) {
    Background &b = background();
    std::lock_guard lock(b.mutex);
    if (b.running)
        return;
    if (b.thread.joinable())
        b.thread.join(); // the last check has ended
    b.running = true;
    b.cancelled = false;
    const QByteArray key = chain_key();
    const QString path = paths().dbPath;
    b.thread = std::thread([key, path, done = std::move(done)] {
#ifndef Q_OS_WIN
        // A signal sent to the program (SIGTERM, or a crash reported by
        // another process) goes to another thread: the one that closes the
        // books waits for this thread to end, which it could not do from
        // inside the signal handler.
        sigset_t signale;
        sigemptyset(&signale);
        for (const int sig : {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGABRT, SIGSEGV, SIGBUS})
            sigaddset(&signale, sig);
        pthread_sigmask(SIG_BLOCK, &signale, nullptr);
#endif
        Background &b = background();
        std::optional<KettenPruefung> r;
        try {
            Connection conn(path);
            bool los = false;
            {
                std::lock_guard lock(b.mutex);
                los = !b.cancelled;
                if (los)
                    b.db = kette::handle(conn);
            }
            // the handle is let go before the connection closes
            const auto lassen = qScopeGuard([&b] {
                std::lock_guard lock(b.mutex);
                b.db = nullptr;
            });
            if (los) {
                r = verify_chain(conn, key);
                // the dashboard's monthly totals against the bookings:
                // rebuilt on a difference, with an entry that says so
                if (monatssummen_vorhanden(conn) && monatssummen_pruefen_und_reparieren(conn)) {
                    audit_log(conn, QStringLiteral("System"), QStringLiteral("UPDATE"),
                              MONATSSUMMEN_TABELLE, QVariant(), QString::fromUtf8(MONATSSUMMEN_NEU_TEXT));
                    conn.commit();
                }
            }
        } catch (const std::exception &e) {
            KettenPruefung f;
            f.status = KettenPruefung::Status::Gebrochen;
            f.bruch = KettenBruch{KettenBruch::Art::EintragUmgestellt, 0, 0,
                                  QStringLiteral("Prüfung fehlgeschlagen: %1").arg(error_text(e))};
            r = f;
        }
        {
            std::lock_guard lock(b.mutex);
            b.running = false;
            // a cancelled check says nothing: its error is the interruption
            if (b.cancelled || !r)
                return;
            b.result = r;
        }
        if (done)
            done(*r);
    });
}

void stop_background_chain_check() {
    Background &b = background();
    std::thread t;
    {
        std::lock_guard lock(b.mutex);
        b.cancelled = true;
        if (b.db)
            sqlite3_interrupt(b.db); // the check's next step ends with an error
        t = std::move(b.thread);
    }
    if (t.joinable())
        t.join();
}

std::optional<KettenPruefung> background_chain_result() {
    Background &b = background();
    std::lock_guard lock(b.mutex);
    return b.result;
}

} // namespace velmora
