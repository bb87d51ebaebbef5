#include "config/logging.h"

#include "util/heute.h"

#include <QDir>
#include <QFile>
#include <QMutex>
#include <atomic>
#include <QMutexLocker>

#include <cstdio>
#include <memory>

namespace velmora::logger {
namespace {

struct State {
    QMutex mutex;
    std::unique_ptr<QFile> file;
    bool toStderr = true;
};

State &state() {
    static State s;
    return s;
}

const char *level_name(LogLevel level) {
    switch (level) {
    case LogLevel::Debug: return "DEBUG";
    case LogLevel::Info: return "INFO";
    case LogLevel::Warning: return "WARNING";
    case LogLevel::Error: return "ERROR";
    case LogLevel::Critical: return "CRITICAL";
    }
    return "INFO";
}

void write_raw(State &s, const QByteArray &bytes) {
    if (s.file && s.file->isOpen()) {
        s.file->write(bytes);
        s.file->flush();
    }
    if (s.toStderr) {
        std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stderr);
        std::fflush(stderr);
    }
}


} // namespace

QString file_name_for(const QDate &date) {
    return QStringLiteral("velmoraverein_%1.log").arg(date.toString(QStringLiteral("yyyyMM")));
}

QString format_line(const QDateTime &when, LogLevel level, const QString &message) {
    return when.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss,zzz")) + QStringLiteral(" [") +
           QLatin1String(level_name(level)) + QStringLiteral("] ") + message;
}

void configure(const QString &logDir, const QDateTime &start) {
    State &s = state();
    QMutexLocker lock(&s.mutex);
    QDir().mkpath(logDir);
    auto file = std::make_unique<QFile>(QDir(logDir).filePath(file_name_for(start.date())));
    // the log names files and users: its owner's only, also when an older
    // run left it readable for others
    constexpr auto ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    if (file->open(QIODevice::Append | QIODevice::WriteOnly, ownerOnly)) {
        if (file->permissions() != ownerOnly) file->setPermissions(ownerOnly);
        s.file = std::move(file);
    } else {
        s.file.reset();
    }
}

void reset() {
    State &s = state();
    QMutexLocker lock(&s.mutex);
    s.file.reset();
}

QString current_file() {
    State &s = state();
    QMutexLocker lock(&s.mutex);
    return s.file ? s.file->fileName() : QString();
}

void set_stderr_enabled(bool enabled) {
    State &s = state();
    QMutexLocker lock(&s.mutex);
    s.toStderr = enabled;
}

namespace {

/// One entry per line start: the lines after the first of a message (a
/// trace, say) are indented, and other control characters are shown as
/// \xNN. A typed name with a line break in it can then never pass for an
/// entry of its own ("… [INFO] Login: admin").
QByteArray entry_text(const QString &message) {
    QString out;
    out.reserve(message.size());
    for (const QChar c : message) {
        if (c == u'\n')
            out += QStringLiteral("\n    ");
        else if (c == u'\t' || (c.unicode() >= 0x20 && !(c.unicode() >= 0x7f && c.unicode() <= 0x9f)))
            out += c;
        else
            out += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
    }
    return out.toUtf8();
}

} // namespace

std::atomic<bool> g_noWait{false};

void stop_waiting() { g_noWait = true; }

void log(LogLevel level, const QString &message) {
    if (level < LogLevel::Info)
        return;
    State &s = state();
    const QByteArray line = log_zeitstempel() + " [" + level_name(level) + "] " + entry_text(message) + '\n';
    if (g_noWait) {
        if (!s.mutex.tryLock(200)) return;
        write_raw(s, line);
        s.mutex.unlock();
        return;
    }
    QMutexLocker lock(&s.mutex);
    write_raw(s, line);
}

void log_with_trace(LogLevel level, const QString &message, const QString &trace) {
    if (trace.isEmpty()) {
        log(level, message);
        return;
    }
    log(level, message + u'\n' + trace);
}

} // namespace velmora::logger
