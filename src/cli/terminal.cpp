/*
 * Makes text fit for the terminal and reads a line without showing it. read_hidden turns the echo
 * off around one getline; outside Windows the old settings are shared with restore_echo through
 * g_saved and g_echoOff, so that a forced exit can put them back as well.
 */
#include "terminal.h"

#include "app/exit_guard.h"

#include <atomic>
#include <mutex>

#include <cstdio>
#include <iostream>
#include <string>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <termios.h>
#include <unistd.h>
#endif

namespace velmora::cli {

#ifndef Q_OS_WIN
namespace {
// The echo must come back even when a signal ends the program mid-prompt.
std::atomic<bool> g_echoOff{false};
termios g_saved{};

// The exchange lets one caller through: whether the normal path or the forced exit comes first,
// the settings are restored once, and without a hidden prompt nothing is done.
void restore_echo() {
    if (g_echoOff.exchange(false)) tcsetattr(STDIN_FILENO, TCSAFLUSH, &g_saved);
}
} // namespace
#endif

QString terminal_safe(const QString &text, Keep keep) {
    QString r;
    r.reserve(text.size());
    for (const QChar ch : text) {
        const char16_t c = ch.unicode();
        if (c == u'\n' && keep != Keep::Nothing)
            r += ch;
        else if (c == u'\t' && keep == Keep::LineBreaksAndTabs)
            r += ch;
        else if (c == u'\t')
            r += QLatin1String("\\t");
        else if (c == u'\r')
            r += QLatin1String("\\r");
        else if (c == u'\n')
            r += QLatin1String("\\n");
        else if (c < 0x20 || (c >= 0x7f && c <= 0x9f))
            r += QStringLiteral("\\x%1").arg(static_cast<int>(c), 2, 16, QLatin1Char('0'));
        else if (c == 0x2028 || c == 0x2029 || (c >= 0x202a && c <= 0x202e) || (c >= 0x2066 && c <= 0x2069))
            r += QStringLiteral("\\u%1").arg(static_cast<int>(c), 4, 16, QLatin1Char('0'));
        else
            r += ch;
    }
    return r;
}

QString read_hidden(const QString &prompt) {
    std::fputs(terminal_safe(prompt, Keep::LineBreaks).toUtf8().constData(), stderr);
    std::fflush(stderr);
    std::string line;
#ifndef Q_OS_WIN
    termios old{};
    const bool tty = isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &old) == 0;
    if (tty) {
        static std::once_flag once;
        std::call_once(once, [] { on_forced_exit(restore_echo); });
        // g_saved is filled before g_echoOff is set, as restore_echo reads it once the flag is
        // true.
        g_saved = old;
        termios quiet = old;
        quiet.c_lflag &= static_cast<tcflag_t>(~ECHO);
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
        g_echoOff = true;
    }
    std::getline(std::cin, line);
    if (tty) {
        restore_echo();
        std::fputs("\n", stderr);
    }
#else
    HANDLE h = GetStdHandle(STD_INPUT_HANDLE);
    DWORD mode = 0;
    const bool console = GetConsoleMode(h, &mode);
    if (console) SetConsoleMode(h, mode & ~ENABLE_ECHO_INPUT);
    std::getline(std::cin, line);
    if (console) {
        SetConsoleMode(h, mode);
        std::fputs("\n", stderr);
    }
#endif
    // getline drops only the LF, so a CR from CRLF input is cut here.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return QString::fromStdString(line);
}

} // namespace velmora::cli
