/*
 * Downloads a small JSON version file and reports a newer version, either from a background thread
 * or while the caller waits. Both ways share one size- and time-limited download that turns Qt's
 * signals into a blocking call through a nested event loop. The background way then parses the
 * body, compares versions and runs a callback in its own thread. Its threads stand in a
 * mutex-guarded list, so that they can be interrupted at exit. A separate step deletes leftover
 * update files.
 */
#include "update/update_check.h"

#include "build_settings.h"
#include "config/constants.h"
#include "config/logging.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QJsonDocument>
#include <QList>
#include <QMutex>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <QVersionNumber>

namespace velmora {

namespace {

QString version_file_url(const UpdateCheckOptions &o) {
    return o.url.isEmpty() ? QString::fromUtf8(build::kUpdateUrl) : o.url;
}

/// The checks still running, interrupted when the application object goes.
struct RunningChecks {
    QMutex mutex;
    QList<QThread *> threads;
};
RunningChecks &running() {
    static RunningChecks r;
    return r;
}

void interrupt_running_checks() {
    QList<QThread *> threads;
    {
        // The list is copied and the lock released before waiting: a finishing thread takes the
        // same mutex to remove itself, so waiting with the lock held would block the very threads
        // being waited for.
        QMutexLocker lock(&running().mutex);
        threads = running().threads;
    }
    // All threads are asked to stop before the first wait, so they wind down side by side.
    for (QThread *t : threads) t->requestInterruption();
    for (QThread *t : threads) t->wait(2000);
}

} // namespace

// `body` is written only on success and `error` only on failure. The wait runs an event loop, so
// other events of the calling thread are still delivered meanwhile.
bool fetch_update_answer(const QString &url, const QString &userAgent, int timeoutMs, QByteArray *body,
                         QString *error) {
    const QUrl u(url);
    if (!u.isValid() || (u.scheme() != QLatin1String("https") && u.scheme() != QLatin1String("http"))) {
        *error = QStringLiteral("Ungültige Adresse: %1").arg(url);
        return false;
    }
    QNetworkAccessManager nam;
    QNetworkRequest req(u);
    req.setHeader(QNetworkRequest::UserAgentHeader, userAgent);
    req.setTransferTimeout(timeoutMs);
    QNetworkReply *reply = nam.get(req);
    // Qt buffers no more than this much of the body before it is read here
    reply->setReadBufferSize(UPDATE_ANSWER_MAX + 1);
    QByteArray received;
    QString stopped;
    // Keeps the first reason, as later signals may call this again. The reason is stored before
    // abort(), which makes the reply emit finished and so ends the loop.
    const auto stop = [&](const QString &why) {
        if (!stopped.isEmpty()) return;
        stopped = why;
        reply->abort();
    };
    const QString tooLarge =
        QStringLiteral("Antwort des Update-Servers zu groß (mehr als %1 Bytes)").arg(UPDATE_ANSWER_MAX);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // A declared length above the limit ends the request early. Without a usable header `ok` is
    // false, and the count of received bytes decides.
    QObject::connect(reply, &QNetworkReply::metaDataChanged, &loop, [&] {
        bool ok = false;
        const qint64 length = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&ok);
        if (ok && length > UPDATE_ANSWER_MAX) stop(tooLarge);
    });
    QObject::connect(reply, &QNetworkReply::readyRead, &loop, [&] {
        // Reads at most one byte past the limit, enough to tell the cases apart: 16384 bytes in
        // total pass, the 16385th stops the request.
        received += reply->read(UPDATE_ANSWER_MAX + 1 - received.size());
        if (received.size() > UPDATE_ANSWER_MAX) stop(tooLarge);
    });
    // The transfer time-out starts again with every byte: a server that
    // drips one byte a second would keep the check alive for ever. The
    // whole request has this one deadline.
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &loop, [&] {
        stop(QStringLiteral("keine vollständige Antwort innerhalb von %1 ms").arg(timeoutMs));
    });
    deadline.start(timeoutMs);
    // Interruption at program exit ends the request at once.
    QTimer poll;
    // An interruption request only sets a flag and does not wake the event loop, hence the
    // polling.
    poll.setInterval(50);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (QThread::currentThread()->isInterruptionRequested()) stop(QStringLiteral("abgebrochen"));
    });
    poll.start();
    if (!reply->isFinished()) loop.exec();
    poll.stop();
    deadline.stop();
    bool ok = stopped.isEmpty() && reply->error() == QNetworkReply::NoError;
    if (ok) {
        // Collects what was still buffered when the loop ended, under the same limit.
        received += reply->read(UPDATE_ANSWER_MAX + 1 - received.size());
        if (received.size() > UPDATE_ANSWER_MAX) {
            stopped = tooLarge;
            ok = false;
        }
    }
    if (ok) *body = received;
    else *error = stopped.isEmpty() ? reply->errorString() : stopped;
    delete reply;
    return ok;
}

int compare_versions(const QString &a, const QString &b) {
    qsizetype ia = 0, ib = 0;
    const QVersionNumber va = QVersionNumber::fromString(a, &ia);
    const QVersionNumber vb = QVersionNumber::fromString(b, &ib);
    // Parsing stops at the first character that fits no version number, so the end positions show
    // whether the whole text was read. "6.10.0-beta" stops at 6 of 11 characters and falls through
    // to the text comparison.
    if (!va.isNull() && !vb.isNull() && ia == a.size() && ib == b.size()) {
        const int c = QVersionNumber::compare(va, vb);
        return c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
    const int c = a.compare(b);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

std::optional<UpdateInfo> parse_version_file(const QByteArray &body, QString *error) {
    QJsonParseError pe;
    const QJsonDocument doc = QJsonDocument::fromJson(body, &pe);
    if (pe.error != QJsonParseError::NoError || !doc.isObject()) {
        *error = pe.error != QJsonParseError::NoError ? pe.errorString() : QStringLiteral("kein JSON-Objekt");
        return std::nullopt;
    }
    const QJsonObject o = doc.object();
    const QJsonValue v = o.value(QStringLiteral("version"));
    if (!v.isString() || v.toString().trimmed().isEmpty()) {
        *error = QStringLiteral("keine Versionsangabe");
        return std::nullopt;
    }
    UpdateInfo info;
    info.version = v.toString().trimmed();
    // A missing or non-string field reads as empty. Only the download address then gets a default;
    // an empty `exeUrl` stays empty.
    info.downloadUrl = o.value(QStringLiteral("download_url")).toString();
    if (info.downloadUrl.isEmpty()) info.downloadUrl = QString::fromUtf8(build::kDownloadUrl);
    info.changelog = o.value(QStringLiteral("changelog")).toString();
    info.exeUrl = o.value(QStringLiteral("exe_url")).toString();
    return info;
}

QString changelog_excerpt(const QString &changelog) {
    if (changelog.size() <= UPDATE_CHANGELOG_MAX) return changelog;
    return changelog.left(UPDATE_CHANGELOG_MAX) + QStringLiteral("...");
}

QThread *check_for_update(const QString &current, std::function<void(const UpdateInfo &)> callback,
                          const UpdateCheckOptions &options) {
    static const bool exitHook = [] {
        qAddPostRoutine(interrupt_running_checks);
        return true;
    }();
    (void)exitHook;
    const QString url = version_file_url(options);
    const int timeout = options.timeoutMs;
    // The thread captures copies, because `options` and `current` are references that may be gone
    // before it runs.
    QThread *t = QThread::create([current, callback, url, timeout] {
        QByteArray body;
        QString error;
        if (!fetch_update_answer(url, QStringLiteral("VelmoraVerein/") + current, timeout, &body, &error)) {
            log_debug(QStringLiteral("Update-Check fehlgeschlagen: %1").arg(error));
            return;
        }
        const std::optional<UpdateInfo> info = parse_version_file(body, &error);
        if (!info) {
            log_debug(QStringLiteral("Update-Check fehlgeschlagen: %1").arg(error));
            return;
        }
        if (compare_versions(info->version, current) <= 0) return;
        log_info(QStringLiteral("Update verfügbar: %1 → %2").arg(current, info->version));
        try {
            callback(*info);
        } catch (const std::exception &e) {
            log_debug(QStringLiteral("Update-Check fehlgeschlagen: %1").arg(QString::fromUtf8(e.what())));
        }
    });
    t->setObjectName(QStringLiteral("update-check"));
    {
        // Listed before start(), so that the removal on finish cannot come before the entry.
        QMutexLocker lock(&running().mutex);
        running().threads.append(t);
    }
    // The direct connection runs the removal in the finishing thread itself, so it does not depend
    // on the caller's event loop, which no longer runs at exit.
    QObject::connect(t, &QThread::finished, t, [t] {
        QMutexLocker lock(&running().mutex);
        running().threads.removeAll(t);
    }, Qt::DirectConnection);
    QObject::connect(t, &QThread::finished, t, &QObject::deleteLater);
    t->start();
    return t;
}

// Returns the object as sent, without requiring a "version" or filling in defaults. A failed
// download and a body that is no JSON object both end in the one warning below.
QJsonObject get_version_info(const UpdateCheckOptions &options) {
    QByteArray body;
    QString error;
    if (fetch_update_answer(version_file_url(options), QStringLiteral("VelmoraVerein/manual-check"),
                            options.timeoutMs, &body, &error)) {
        QJsonParseError pe;
        const QJsonDocument doc = QJsonDocument::fromJson(body, &pe);
        if (doc.isObject()) return doc.object();
        error = pe.error != QJsonParseError::NoError ? pe.errorString() : QStringLiteral("kein JSON-Objekt");
    }
    log_warning(QStringLiteral("Versions-Info konnte nicht geladen werden: %1").arg(error));
    return {};
}

QStringList cleanup_update_artifacts(const QString &dir) {
    QStringList removed;
    const QDir d(dir);
    for (const QString &name : d.entryList(QDir::Files | QDir::Hidden)) {
        // The comparison is case-sensitive, and subdirectories are not searched. A file that
        // cannot be removed is left out of the returned list.
        if (!name.endsWith(QLatin1String(".old")) && name != QLatin1String("_update.bat")) continue;
        if (QFile::remove(d.filePath(name))) {
            log_info(QStringLiteral("Update-Artefakt gelöscht: %1").arg(name));
            removed.append(name);
        }
    }
    return removed;
}

void cleanup_old_update() {
#ifdef Q_OS_WIN
    // Only the packaged executable replaces itself.
    if (QCoreApplication::instance()) cleanup_update_artifacts(QCoreApplication::applicationDirPath());
#endif
}

} // namespace velmora
