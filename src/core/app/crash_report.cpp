/*
 * Turns a crash into a text report that the user can mail to support. set_crash_settings stores
 * the folders and version that later calls read. arm_crash_record opens the record file that a
 * crash is written to, and take_crash_record on a later start turns what was left in it into a
 * report through generate_error_report. As arming empties the same file, the old record must be
 * taken first. The rest supplies parts of the report: log lines, system data, stack trace and type
 * names.
 */
#include "app/crash_report.h"

#include "config/constants.h"
#include "config/logging.h"
#include "config/paths.h"
#include "app/exit_guard.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSysInfo>
#include <QUrl>
#include <QUrlQuery>

#include <openssl/opensslv.h>
#include <sqlite3.h>

#include <cxxabi.h>
#ifdef Q_OS_WIN
#include <QFileInfo>
#include <windows.h>
#else
#include <execinfo.h>
#endif

#include <csignal>
#include <cstdlib>
#include <typeinfo>

#ifndef Q_OS_WIN
#include <fcntl.h>
#include <unistd.h>
#endif

namespace velmora {
namespace {

// A local static exists from the first use on, whatever the start order of other static objects,
// and is the one copy behind set_crash_settings and crash_settings.
CrashSettings &settings_ref() {
    static CrashSettings s;
    return s;
}

const QString kRuleEq = QString(80, QLatin1Char('='));
const QString kRuleLine = QString(80, QChar(0x2500));

} // namespace

void set_crash_settings(const CrashSettings &s) {
    settings_ref() = s;
}
const CrashSettings &crash_settings() {
    return settings_ref();
}

QString recent_log_lines(const QString &logDir) {
    if (logDir.isEmpty() || !QDir(logDir).exists()) return QStringLiteral("(keine Logdateien gefunden)");
    // The names are sorted in reverse, so first() is the log whose name sorts last; the
    // modification time plays no part.
    const QStringList logs =
        QDir(logDir).entryList({QStringLiteral("*.log")}, QDir::Files, QDir::Name | QDir::Reversed);
    if (logs.isEmpty()) return QStringLiteral("(keine Logdateien gefunden)");
    QFile f(QDir(logDir).filePath(logs.first()));
    if (!f.open(QIODevice::ReadOnly))
        return QStringLiteral("(Logdatei konnte nicht gelesen werden: %1)").arg(f.errorString());
    // Undecodable bytes become replacement characters.
    QStringList lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'));
    // A final line feed leaves an empty last piece, which would take one of the 50 places. Of 120
    // lines, mid(70) keeps the last 50; with 3 lines, max keeps the start at 0.
    if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    return lines.mid(std::max<qsizetype>(0, lines.size() - 50)).join(QLatin1Char('\n'));
}

// Qt and SQLite report the version loaded at run time, while OPENSSL_VERSION_STR and __VERSION__
// are fixed when the program is built.
QString crash_system_info(const CrashSettings &s) {
    const QString pakete =
        QStringLiteral("Qt==%1, SQLite==%2, OpenSSL==%3")
            .arg(QString::fromLatin1(qVersion()), QString::fromLatin1(sqlite3_libversion()),
                 QStringLiteral(OPENSSL_VERSION_STR));
    QStringList l;
    l << QStringLiteral("Betriebssystem:  ") + QSysInfo::prettyProductName()
      << QStringLiteral("OS-Version:      ") + QSysInfo::kernelType() + QLatin1Char(' ') +
             QSysInfo::kernelVersion()
      << QStringLiteral("Architektur:     ") + QSysInfo::currentCpuArchitecture()
      << QStringLiteral("Laufzeit:        C++ (GCC %1), Qt %2")
             .arg(QStringLiteral(__VERSION__), QString::fromLatin1(qVersion()))
      << QStringLiteral("App-Version:     ") + s.version << QStringLiteral("Datenverzeichnis: ") + s.dataDir
      << QStringLiteral("Pakete:          ") + pakete << QStringLiteral("Frozen (EXE):    ja");
    return l.join(QLatin1Char('\n'));
}

// Only puts the text together and writes nothing; the time comes in as a parameter because a crash
// of the last run is reported under its own time.
QString error_report_text(const CrashInfo &info, const CrashSettings &s, const QDateTime &when) {
    QStringList l;
    l << kRuleEq << QStringLiteral("  VelmoraVerein – Fehlerbericht")
      << QStringLiteral("  Erstellt am: ") + when.toString(QStringLiteral("dd.MM.yyyy HH:mm:ss")) << kRuleEq
      << QString();
    l << QStringLiteral("FEHLERBESCHREIBUNG:") << kRuleLine << info.headline() << QString();
    l << QStringLiteral("SYSTEMINFORMATIONEN:") << kRuleLine << crash_system_info(s) << QString();
    l << QStringLiteral("STACK-TRACE:") << kRuleLine << info.trace << QString();
    l << QStringLiteral("LETZTE LOG-EINTRÄGE:") << kRuleLine << recent_log_lines(s.logDir) << QString();
    l << kRuleEq << QStringLiteral("  Bitte senden Sie diesen Bericht an: ") + SUPPORT_EMAIL
      << QStringLiteral("  Ihre Daten sind sicher – beim nächsten Start wird automatisch")
      << QStringLiteral("  ein Backup erstellt.") << kRuleEq;
    return l.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

QString generate_error_report(const CrashInfo &info, const QDateTime &when) {
    CrashSettings s = crash_settings();
    // Without an installed handler the program's own folders still apply.
    if (s.dataDir.isEmpty() && s.logDir.isEmpty()) s = {paths().baseDir, VERSION, paths().logDir};
    const QString dir = !s.logDir.isEmpty() ? s.logDir : QDir(s.dataDir).filePath(QStringLiteral("logs"));
    const QString path = QDir(dir).filePath(
        QStringLiteral("error_report_%1.txt").arg(when.toString(QStringLiteral("yyyyMMdd_HHmmss"))));
    QString problem;
    if (!QDir().mkpath(dir)) {
        problem = QStringLiteral("Ordner nicht anlegbar: %1").arg(dir);
    } else {
        // QSaveFile writes to a temporary file and replaces the target in commit(), so a failed
        // write leaves no half report under this name.
        QSaveFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(error_report_text(info, s, when).toUtf8()) < 0 ||
            !f.commit())
            problem = f.errorString();
    }
    if (!problem.isEmpty())
        log_error(QStringLiteral("Error-Report konnte nicht geschrieben werden: %1").arg(problem));
    else
        log_info(QStringLiteral("Error-Report erstellt: %1").arg(path));
    // The path comes back after a failure too; the failure shows only in the log, so callers
    // cannot take the path as proof that the file exists.
    return path;
}

QString crash_record_path(const QString &logDir) {
    return QDir(logDir).filePath(QStringLiteral(".absturz_protokoll"));
}

std::optional<LastCrash> take_crash_record(const CrashSettings &s) {
    const QString path = crash_record_path(s.logDir);
    QFile f(path);
    if (!f.exists()) return std::nullopt;
    QByteArray record;
    if (f.open(QIODevice::ReadOnly)) record = f.read(1 << 20);
    // The time is read before the file goes, as it dates the report. Removing the record keeps the
    // same crash from being reported again at the next start.
    const QDateTime written = QFileInfo(path).lastModified();
    f.close();
    QFile::remove(path);
    if (!record.startsWith("VELMORA-ABSTURZ\nsignal=")) return std::nullopt; // a run that ended without a crash
    const QList<QByteArray> lines = record.split('\n');
    // mid(7) skips "signal=", so "signal=11" gives 11. A signal outside the table keeps the plain
    // number and "Absturz" set below.
    const int sig = lines.value(1).mid(7).toInt();
    static const struct {
        int number;
        const char *name;
        const char *what;
    } names[] = {{SIGSEGV, "SIGSEGV", "Speicherzugriffsfehler"},
                 {SIGBUS, "SIGBUS", "Busfehler"},
                 {SIGABRT, "SIGABRT", "Programmabbruch (abort)"},
                 {SIGFPE, "SIGFPE", "Rechenfehler"},
                 {SIGILL, "SIGILL", "Ungültiger Maschinenbefehl"}};
    LastCrash last;
    last.info.type = QStringLiteral("Signal %1").arg(sig);
    last.info.message = QStringLiteral("Absturz");
    for (const auto &n : names)
        if (n.number == sig) {
            last.info.type = QStringLiteral("Signal %1").arg(QLatin1String(n.name));
            last.info.message = QStringLiteral("%1 (Signal %2) – das Programm ist abgestürzt").arg(QString::fromUtf8(n.what)).arg(sig);
        }
    QStringList trace;
    for (qsizetype i = 2; i < lines.size(); ++i)
        if (!lines[i].isEmpty()) trace << QString::fromUtf8(lines[i]);
    last.info.trace = trace.isEmpty() ? QStringLiteral("(keine Aufrufliste)") : trace.join(u'\n');
    last.reportPath = generate_error_report(last.info, written.isValid() ? written : jetzt());
    log_warning(QStringLiteral("Fehlerbericht eines Absturzes im letzten Lauf erstellt: %1").arg(last.reportPath));
    return last;
}

void arm_crash_record(const QString &logDir) {
#ifndef Q_OS_WIN
    if (logDir.isEmpty() || !QDir().mkpath(logDir)) return;
    // O_TRUNC clears the previous record, a new file gets mode 0600, for its owner alone, and
    // O_CLOEXEC keeps the descriptor out of programs started from here. If opening fails, the run
    // goes on without a record.
    const int fd = ::open(QFile::encodeName(crash_record_path(logDir)).constData(),
                          O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        log_warning(QStringLiteral("Absturzprotokoll konnte nicht angelegt werden: %1").arg(crash_record_path(logDir)));
        return;
    }
    set_crash_record_fd(fd); // stays open for the whole run
#else
    (void)logDir;
#endif
}

QString crash_short_message(const CrashInfo &info) {
    return info.message.left(200);
}

QString crash_mailto(const CrashInfo &info, const QString &reportPath, const QString &version) {
    const QString subject = QStringLiteral("Fehlerbericht VelmoraVerein v%1").arg(version);
    // arg() with several values fills the markers in one pass, so a %1 inside the message or path
    // stays as it is. The same holds for the link below, where the encoded texts are full of %
    // signs.
    const QString body = QStringLiteral("Fehlerbericht im Anhang:\n%1\n\nFehler: %2: %3\n\n"
                                        "--- Bitte beschreiben Sie kurz, was Sie getan haben, als der Fehler "
                                        "aufgetreten ist: ---\n\n")
                             .arg(reportPath, info.type, crash_short_message(info));
    // RFC 3986: everything but the unreserved characters is percent-encoded.
    auto enc = [](const QString &t) { return QString::fromLatin1(QUrl::toPercentEncoding(t)); };
    return QStringLiteral("mailto:%1?subject=%2&body=%3").arg(SUPPORT_EMAIL, enc(subject), enc(body));
}

#ifdef Q_OS_WIN
/// Windows has no backtrace_symbols: each frame is named by its module and
/// the offset in it ("velmoraverein.exe+0x1a2b3"), which the map file or a
/// debugger of the same build turns into a function.
QString current_stack_trace() {
    void *frames[64];
    const USHORT n = CaptureStackBackTrace(0, 64, frames, nullptr);
    QStringList out;
    for (USHORT i = 0; i < n; ++i) {
        const auto address = reinterpret_cast<quintptr>(frames[i]);
        HMODULE module = nullptr;
        wchar_t name[MAX_PATH];
        QString line = QStringLiteral("[0x%1]").arg(address, 0, 16);
        // The module handle is the load address, so the difference is the offset: 0x14001a2b3 in a
        // module at 0x140000000 gives +0x1a2b3. UNCHANGED_REFCOUNT means there is no handle to
        // free; without a module the raw address stays.
        if (GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                               reinterpret_cast<LPCWSTR>(frames[i]), &module) &&
            GetModuleFileNameW(module, name, MAX_PATH) > 0)
            line = QStringLiteral("%1+0x%2")
                       .arg(QFileInfo(QString::fromWCharArray(name)).fileName())
                       .arg(address - reinterpret_cast<quintptr>(module), 0, 16);
        out << QStringLiteral("  #%1 %2").arg(i).arg(line);
    }
    return out.join(QLatin1Char('\n'));
}
#else
QString current_stack_trace() {
    void *frames[64];
    const int n = backtrace(frames, 64);
    // backtrace_symbols returns one block, so a single free at the end covers the strings; if it
    // returns null, the frames are shown as "?".
    char **syms = backtrace_symbols(frames, n);
    QStringList out;
    for (int i = 0; i < n; ++i) {
        QString line = syms ? QString::fromLocal8Bit(syms[i]) : QStringLiteral("?");
        // "binary(mangled+0x12) [0x…]": show the function demangled.
        const int open = line.indexOf(QLatin1Char('(')), plus = line.indexOf(QLatin1Char('+'), open);
        // "app(_Z3foov+0x12)" has open 3 and plus 11, so the seven characters between become
        // "foo()". With "app(+0x12)" there is no name to demangle, and a failed demangling, as for
        // a C function, leaves the line unchanged.
        if (open >= 0 && plus > open + 1) {
            const QByteArray mangled = line.mid(open + 1, plus - open - 1).toLatin1();
            int status = 0;
            char *dem = abi::__cxa_demangle(mangled.constData(), nullptr, nullptr, &status);
            if (status == 0 && dem) line = line.left(open + 1) + QString::fromLatin1(dem) + line.mid(plus);
            std::free(dem);
        }
        out << QStringLiteral("  #%1 %2").arg(i).arg(line);
    }
    std::free(syms);
    return out.join(QLatin1Char('\n'));
}
#endif

// typeid on the reference gives the actual type of the object, not std::exception:
// St13runtime_error is shown as std::runtime_error. If demangling fails, the mangled name is used.
QString exception_type_name(const std::exception &e) {
    int status = 0;
    char *dem = abi::__cxa_demangle(typeid(e).name(), nullptr, nullptr, &status);
    const QString name =
        status == 0 && dem ? QString::fromLatin1(dem) : QString::fromLatin1(typeid(e).name());
    std::free(dem);
    return name;
}

} // namespace velmora
