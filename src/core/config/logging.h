#pragma once

#include <QDateTime>
#include <QString>

#include "util/heute.h"

namespace velmora {

enum class LogLevel { Debug = 10, Info = 20, Warning = 30, Error = 40, Critical = 50 };

/// The program's one shared logger. Lines look like
/// "2026-03-05 14:02:11,123 [INFO] Nachricht" and go to the month's log file
/// and to standard error. DEBUG lines are dropped.
namespace logger {

/// Opens "velmoraverein_{YYYYMM}.log" in logDir for the month of `start`.
/// The run keeps writing to that file even past a month boundary.
void configure(const QString &logDir, const QDateTime &start = jetzt());
/// Closes the file; lines go to standard error only afterwards.
void reset();
/// The file currently written, or empty.
QString current_file();
/// Keep lines from standard error (tests that check output by themselves).
void set_stderr_enabled(bool enabled);

/// After a crash the crashed thread may hold the logger for ever: from then
/// on a line waits at most 200 ms for it and is dropped otherwise, so that
/// closing the books is never held up by the log.
void stop_waiting();

void log(LogLevel level, const QString &message);
/// Logs the message, followed by the trace lines when there are any.
void log_with_trace(LogLevel level, const QString &message, const QString &trace);

/// The exact text of one line, without the line break.
QString format_line(const QDateTime &when, LogLevel level, const QString &message);
/// "velmoraverein_{YYYYMM}.log" for the given moment.
QString file_name_for(const QDate &date);

} // namespace logger

inline void log_debug(const QString &m) { logger::log(LogLevel::Debug, m); }
inline void log_info(const QString &m) { logger::log(LogLevel::Info, m); }
inline void log_warning(const QString &m) { logger::log(LogLevel::Warning, m); }
inline void log_error(const QString &m) { logger::log(LogLevel::Error, m); }
inline void log_critical(const QString &m) { logger::log(LogLevel::Critical, m); }

} // namespace velmora
