#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

#include "util/heute.h"

namespace velmora {

/// What is known about an error that reached the top of the program.
struct CrashInfo {
    QString type; // e.g. "std::runtime_error"
    QString message;
    QString trace; // the call trace as far as it could be taken
    QString headline() const { return type + QStringLiteral(": ") + message; }
};

/// Values fixed when the handler is installed.
struct CrashSettings {
    QString dataDir;
    QString version;
    QString logDir;
};

void set_crash_settings(const CrashSettings &s);
const CrashSettings &crash_settings();

/// The last 50 lines of the newest ".log" file of `logDir`, or the notes
/// "(keine Logdateien gefunden)" / "(Logdatei konnte nicht gelesen werden: …)".
QString recent_log_lines(const QString &logDir);

/// The system information block (labels padded to column 18).
QString crash_system_info(const CrashSettings &s);

/// The full text of an error report.
QString error_report_text(const CrashInfo &info, const CrashSettings &s, const QDateTime &when);

/// Writes "error_report_{YYYYMMDD_HHMMSS}.txt" into the log folder (or
/// "logs" in the data directory) and returns its path — also when writing
/// failed (then it is logged).
QString generate_error_report(const CrashInfo &info, const QDateTime &when = jetzt());

/// The "mailto:" link of "📧 Fehlerbericht senden".
QString crash_mailto(const CrashInfo &info, const QString &reportPath, const QString &version);

/// The message cut to its first 200 characters.
QString crash_short_message(const CrashInfo &info);

/// The call trace of the current thread (for the report).
QString current_stack_trace();

/// A crash of an earlier run that only left its record (a fatal signal).
struct LastCrash {
    CrashInfo info;
    QString reportPath;
};

/// The record file a crash writes from its signal handler.
QString crash_record_path(const QString &logDir);

/// Turns the record an earlier run's crash left into an error report (named
/// after the time the record was written) and removes the record. Empty when
/// the last run ended without a crash.
std::optional<LastCrash> take_crash_record(const CrashSettings &s);

/// Opens the record file for this run, empty, and hands it to the exit
/// guard, so that a fatal signal can write into it without opening anything.
void arm_crash_record(const QString &logDir);

/// Type name of an exception object (demangled).
QString exception_type_name(const std::exception &e);

} // namespace velmora
