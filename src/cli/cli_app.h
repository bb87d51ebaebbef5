#pragma once

#include "app/navigation.h"
#include "buchhaltung/wirtschaftsjahr.h"
#include "security/login.h"

#include <QCoreApplication>
#include <QMap>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

namespace velmora::cli {

/// The documented exit codes.
enum ExitCode { kDone = 0, kRefused = 1, kUsage = 2, kLoginRefused = 3, kOther = 4, kNoRight = 5, kKeyMetaDamaged = 6 };

/// A usage error (exit code 2) with its German message.
struct UsageError {
    QString message;
};

/// The options of one command: "--name value" pairs, bare "--flag"s and
/// positional arguments.
class Options {
public:
    Options() = default;
    /// `valued` names the options that take a value, `flags` the bare ones.
    Options(const QStringList &args, const QStringList &valued, const QStringList &flags = {});
    bool has(const QString &name) const { return m_values.contains(name) || m_flags.contains(name); }
    QString value(const QString &name, const QString &fallback = QString()) const {
        return m_values.value(name, fallback);
    }
    /// The value of a required option; throws UsageError when missing.
    QString required(const QString &name) const;
    const QStringList &positional() const { return m_positional; }
    /// Throws UsageError unless there are between `min` and `max` positional
    /// arguments; `usage` is the command's call form.
    void expect_positional(qsizetype min, qsizetype max, const QString &usage) const;

private:
    QMap<QString, QString> m_values;
    QStringList m_flags;
    QStringList m_positional;
};

struct Context {
    Options opts;     // the command's options, read before the login
    QStringList args; // the same arguments as given (for options that may repeat)
    UserRecord user; // the logged-in user (commands that need a login)
};

struct Command {
    QString name;  // "init", "passwd", "booking add"
    QString usage; // one line for --help
    bool needs_login = true;
    /// Roles that may run it; empty = every role.
    QStringList roles;
    /// The options that take a value and the bare ones.
    QStringList valued;
    QStringList flags;
    /// Checks the options before the login (throws UsageError or
    /// InputError), so that a typo costs no login attempt.
    std::function<void(const Options &)> check;
    std::function<int(Context &)> run;
};

/// Adds a command. Commands of several words ("booking add") are matched
/// on as many leading arguments.
void register_command(const Command &command);

/// Writes a line to standard output / standard error (UTF-8).
void out(const QString &line);
void err(const QString &line);

/// The roles that may open the page with this navigation key (the one
/// rights table in core).
using velmora::roles_for_page;

/// --wj LABEL and --year JJJJ: both at once or a year that is no four-digit
/// year is a usage error (checked before the login).
void check_period(const Options &o);
/// Asks `question` on the terminal unless --yes was given; true when the
/// answer is "j" or "ja".
bool confirmed(const Options &o, const QString &question);

/// --year JJJJ as a number (checked as check_period does), else the
/// current calendar year; for commands that work by calendar year.
int year_or_current(const Options &o);
/// The fiscal year they name, else the current one. An unknown label is
/// refused (InputError).
WjRange period(Connection &conn, const Options &o);

/// Makes the application object; commands that write PDFs need the GUI
/// layer's. Without a factory the program makes a plain core application.
using AppFactory = std::function<std::unique_ptr<QCoreApplication>(int &argc, char **argv)>;
void set_app_factory(AppFactory factory);

/// The whole program: global options, login, command.
int run(int argc, char **argv);

} // namespace velmora::cli
