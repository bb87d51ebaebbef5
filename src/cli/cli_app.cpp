#include "cli_app.h"

#include "app/qt_translations.h"

#include "cli_storage.h"
#include "admin_commands.h"
#include "app/exit_guard.h"
#include "books_commands.h"

#include "config/constants.h"
#include "crypto/database_encryption.h"
#include "config/logging.h"
#include "config/paths.h"
#include "db/connection.h"
#include "db/open_books.h"
#include "db/schema.h"
#include "app/navigation.h"
#include "terminal.h"
#include "util/errors.h"
#include "util/heute.h"
#include "verwaltung/benutzer.h"

#include <QCoreApplication>
#include <QDir>
#include <QTextStream>

#include <atomic>
#include <cstdio>

namespace velmora::cli {
namespace {

// A function-local static is built at its first use, so a factory can be set from any start-up
// code, whatever the order in which globals are initialised. Until then the function is empty and
// tests false.
AppFactory &app_factory() {
    static AppFactory f;
    return f;
}

// The command registry. run holds a pointer into this vector while a command executes, and
// push_back may move the elements, so nothing may be registered after the lookup.
std::vector<Command> &commands() {
    static std::vector<Command> list;
    return list;
}

// Set when standard output was closed under the command (a pipe into
// `head`): the command ends normally, but its output did not arrive.
bool g_outputLost = false;

void write(FILE *f, const QString &line) {
    // the tables have made their cells safe already; this catches every
    // other text, messages that echo an argument included
    const QByteArray b = (terminal_safe(line, Keep::LineBreaksAndTabs) + u'\n').toUtf8();
    const size_t n = std::fwrite(b.constData(), 1, static_cast<size_t>(b.size()), f);
    if ((std::fflush(f) != 0 || n != static_cast<size_t>(b.size())) && f == stdout) g_outputLost = true;
}

/// A signal is ending the process and the guard's thread is closing the
/// books: a failure the command meets now is that end, not a fault of the
/// books (the working file is being wiped under it). Says so instead, once,
/// and waits for the guard to end the process with the signal's code.
/// The words for a run that a signal ends, once, from whichever thread gets
/// there first (the guard's says it before it ends the process).
void say_signal_end() {
    static std::atomic<bool> said{false};
    if (said.exchange(true)) return;
    write(stderr, QStringLiteral("Abgebrochen: Das Programm wird auf ein Signal hin beendet, die Datenbank wird "
                                 "verschlüsselt gesichert. Was dieser Befehl nicht als erledigt gemeldet hat, ist "
                                 "nicht gespeichert."));
}

[[noreturn]] void stop_for_exit() {
    say_signal_end();
    await_forced_exit();
}

QString help_text() {
    QStringList lines{
        QStringLiteral("VelmoraVerein %1 – Befehlszeile").arg(VERSION),
        QString(),
        QStringLiteral("Aufruf: velmoraverein-cli [--data-dir VERZ] [--user NAME] BEFEHL [OPTIONEN]"),
        QString(),
        QStringLiteral("Globale Optionen:"),
        QStringLiteral("  --data-dir VERZ   Datenverzeichnis (sonst VELMORA_DATA_DIR oder der Standardort)"),
        QStringLiteral("  --user NAME       Benutzername für die Anmeldung (Standard: admin)"),
        QStringLiteral("  --help            diese Hilfe"),
        QStringLiteral("  --version         Programmversion"),
        QString(),
        QStringLiteral("Das Passwort wird verdeckt abgefragt oder aus VELMORA_PASSWORD gelesen."),
        QString(),
        QStringLiteral("Befehle:"),
    };
    for (const auto &c : commands())
        lines << QStringLiteral("  ") + c.usage;
    lines << QString()
          << QStringLiteral("Rückgabewerte: 0 erledigt, 1 Eingabe abgelehnt, 2 Aufruffehler, "
                            "3 Anmeldung abgelehnt oder gesperrt, 4 sonstiger Fehler, 5 keine Berechtigung, "
                            "6 Schlüssel-Metadatei beschädigt oder nicht lesbar.");
    return lines.join(u'\n');
}

int cmd_init(Context &) {
    out(QStringLiteral("Datenverzeichnis und Datenbank sind bereit: %1").arg(QDir::toNativeSeparators(paths().baseDir)));
    return kDone;
}

int cmd_passwd(Context &ctx) {
    // With the variable set there is no prompt, and the repetition is a copy, so the two cannot
    // differ. A variable set to nothing still counts as set: the empty text goes on to the
    // password change instead of a prompt that would hold up a script.
    QString neu = qEnvironmentVariable("VELMORA_NEW_PASSWORD");
    QString wiederholung = neu;
    if (!qEnvironmentVariableIsSet("VELMORA_NEW_PASSWORD")) {
        neu = read_hidden(QStringLiteral("Neues Passwort: "));
        wiederholung = read_hidden(QStringLiteral("Passwort wiederholen: "));
    }
    // the change after the first login is the forced one; any later one is
    // the user's own wish and is recorded as such
    const QString message = ctx.user.pw_change_required == 1 ? forced_password_change(ctx.user, neu, wiederholung)
                                                             : change_own_password(ctx.user, neu, wiederholung);
    // An empty message means success; any other text is the reason for the refusal.
    if (!message.isEmpty()) {
        err(message);
        return kRefused;
    }
    out(QStringLiteral("Passwort geändert."));
    return kDone;
}

void no_arguments(const Options &o) { o.expect_positional(0, 0, QString()); }

void register_builtin() {
    // Keeps a second call of run in the same process from entering every command twice.
    static bool done = false;
    if (done)
        return;
    done = true;
    // Without a login, run asks for no password and tests no role, so cmd_init must not rely on
    // ctx.user.
    register_command({.name = QStringLiteral("init"),
                      .usage = QStringLiteral("init                      Datenverzeichnis und Datenbank vorbereiten"),
                      .needs_login = false,
                      .check = no_arguments,
                      .run = cmd_init});
    register_command({.name = QStringLiteral("passwd"),
                      .usage = QStringLiteral("passwd                    eigenes Passwort ändern (VELMORA_NEW_PASSWORD)"),
                      .check = no_arguments,
                      .run = cmd_passwd});
    register_storage_commands();
    register_books_commands();
    register_admin_commands();
}

/// Opens the books exactly as the program does before its login.
void prepare_storage(const QString &dataDir) {
    for (const QString &warning : open_books(dataDir).warnings)
        err(QStringLiteral("Hinweis: %1").arg(warning));
}

} // namespace

// Sorts the arguments from left to right into values, flags and positionals. For a command with
// the value option kind and the flag yes, "--kind=ausgabe --yes 17" gives kind the value ausgabe,
// sets yes and leaves 17 as positional. A repeated value option keeps its last value;
// Context::args still holds all of them.
Options::Options(const QStringList &args, const QStringList &valued, const QStringList &flags) {
    for (int i = 0; i < args.size(); ++i) {
        const QString &a = args[i];
        // A lone "--" or a word with a single dash, such as -5, is not an option and ends up among
        // the positionals.
        if (a.startsWith(QStringLiteral("--")) && a.size() > 2) {
            QString name = a.mid(2);
            QString inlineValue;
            // Only the first = separates, so --text=a=b gives the name text and the value a=b.
            const qsizetype eq = name.indexOf(u'=');
            if (eq >= 0) {
                inlineValue = name.mid(eq + 1);
                name = name.left(eq);
            }
            if (valued.contains(name)) {
                if (eq >= 0) {
                    m_values[name] = inlineValue;
                } else {
                    if (i + 1 >= args.size())
                        throw UsageError{QStringLiteral("Option --%1 braucht einen Wert.").arg(name)};
                    // The next word is taken whatever it looks like, so a value may begin with
                    // dashes. ++i keeps it from being read again as an argument.
                    m_values[name] = args[++i];
                }
            } else if (flags.contains(name) && eq < 0) {
                // A flag with a value, such as --yes=1, does not get here; it is refused below as
                // unknown.
                m_flags << name;
            } else {
                throw UsageError{QStringLiteral("Unbekannte Option: %1").arg(a)};
            }
        } else {
            m_positional << a;
        }
    }
}

void Options::expect_positional(qsizetype min, qsizetype max, const QString &usage) const {
    if (m_positional.size() >= min && m_positional.size() <= max)
        return;
    // With a maximum of 0 the stray word itself is named, which is why callers without positionals
    // can pass an empty usage text.
    if (m_positional.size() > max && max == 0)
        throw UsageError{QStringLiteral("Unerwartetes Argument: %1").arg(m_positional.first())};
    throw UsageError{QStringLiteral("Aufruf: %1").arg(usage)};
}

QString Options::required(const QString &name) const {
    // Looks only among the options with values, so a bare flag does not count. An empty value
    // (--amount=) is present and passes; its content is for the caller to judge.
    if (!m_values.contains(name))
        throw UsageError{QStringLiteral("Option --%1 fehlt.").arg(name)};
    return m_values.value(name);
}

void register_command(const Command &command) { commands().push_back(command); }

void set_app_factory(AppFactory factory) { app_factory() = std::move(factory); }

void out(const QString &line) { write(stdout, line); }
void err(const QString &line) {
    if (connections_stopped()) stop_for_exit();
    write(stderr, line);
}

void check_period(const Options &o) {
    if (o.has(QStringLiteral("wj")) && o.has(QStringLiteral("year")))
        throw UsageError{QStringLiteral("Bitte nur eine der Optionen --wj und --year angeben.")};
    if (o.has(QStringLiteral("year")) && !wj_jahr(o.value(QStringLiteral("year"))))
        throw UsageError{QStringLiteral("Ungültiges Jahr: %1 (vierstellig, %2 bis %3, z.B. 2025)")
                             .arg(o.value(QStringLiteral("year")).trimmed())
                             .arg(WJ_JAHR_MIN)
                             .arg(WJ_JAHR_MAX)};
}

bool confirmed(const Options &o, const QString &question) {
    if (o.has(QStringLiteral("yes")))
        return true;
    // The question goes to standard error, so redirected output stays free of it. At the end of
    // input the answer is empty and counts as no.
    err(question);
    err(QStringLiteral("[j/N] "));
    QTextStream in(stdin);
    const QString answer = in.readLine().trimmed().toLower();
    return answer == QStringLiteral("j") || answer == QStringLiteral("ja");
}

int year_or_current(const Options &o) {
    check_period(o);
    if (!o.has(QStringLiteral("year")))
        return heute().year();
    // The optional holds a value here, because check_period has thrown for any year that wj_jahr
    // cannot read.
    return *wj_jahr(o.value(QStringLiteral("year")));
}

WjRange period(Connection &conn, const Options &o) {
    check_period(o);
    // check_period has excluded --year together with --wj, so the order of these two branches does
    // not matter. It has also refused unreadable years, which the dereference relies on.
    if (o.has(QStringLiteral("year")))
        return *wj_range_for_jahr_text(conn, o.value(QStringLiteral("year")));
    if (o.has(QStringLiteral("wj"))) {
        const QString label = o.value(QStringLiteral("wj")).trimmed();
        if (const std::optional<WjRange> r = wj_range_for_label(conn, label))
            return *r;
        throw InputError(QStringLiteral("Unbekanntes Wirtschaftsjahr: %1").arg(label));
    }
    return get_wj_range(conn, 0);
}

int run(int argc, char **argv) {
    restrict_file_modes(); // before the first file or folder is made
    std::unique_ptr<QCoreApplication> appObject =
        app_factory() ? app_factory()(argc, argv) : std::make_unique<QCoreApplication>(argc, argv);
    QCoreApplication &app = *appObject;
    // Qt's own texts in messages (a file that cannot be opened) in German;
    // without the file they stay English and the command works on
    install_qt_translations();
    register_builtin();
    install_cli_encryption(); // before the configuration is loaded
    on_forced_exit(say_signal_end);
    // The log file gets every line; standard error carries only the
    // command's own messages, so that scripts can read them.
    logger::set_stderr_enabled(qEnvironmentVariableIntValue("VELMORA_LOG_STDERR") == 1);

    QStringList args = app.arguments().mid(1);
    QString dataDir;
    QString userName = QStringLiteral("admin");
    // global options stand before the command
    while (!args.isEmpty() && args.first().startsWith(QStringLiteral("--"))) {
        const QString a = args.takeFirst();
        if (a == QStringLiteral("--version") || a == QStringLiteral("--help")) {
            out(a == QStringLiteral("--version") ? QStringLiteral("VelmoraVerein %1").arg(VERSION) : help_text());
            return g_outputLost ? kOther : kDone;
        }
        const bool dirOption = a == QStringLiteral("--data-dir") || a.startsWith(QStringLiteral("--data-dir="));
        const bool userOption = a == QStringLiteral("--user") || a.startsWith(QStringLiteral("--user="));
        if (dirOption || userOption) {
            QString value;
            if (a.contains(u'=')) {
                value = a.mid(a.indexOf(u'=') + 1);
            } else if (args.isEmpty()) {
                err(QStringLiteral("Option %1 braucht einen Wert.").arg(a));
                return kUsage;
            } else {
                value = args.takeFirst();
            }
            // an empty directory (an unset variable in a script) must not
            // fall back to the association's own books
            if (dirOption && value.trimmed().isEmpty()) {
                err(QStringLiteral("Option --data-dir braucht ein Verzeichnis."));
                return kUsage;
            }
            (dirOption ? dataDir : userName) = value;
            continue;
        }
        err(QStringLiteral("Unbekannte Option: %1").arg(a));
        err(QStringLiteral("Hilfe: velmoraverein-cli --help"));
        return kUsage;
    }
    if (args.isEmpty()) {
        err(help_text());
        return kUsage;
    }

    // the longest matching command name
    const Command *cmd = nullptr;
    int words = 0;
    for (const auto &c : commands()) {
        const QStringList parts = c.name.split(u' ');
        if (parts.size() <= args.size() && args.mid(0, parts.size()) == parts && parts.size() > words) {
            cmd = &c;
            words = static_cast<int>(parts.size());
        }
    }
    const bool hilfe = args.contains(QStringLiteral("--help"));
    if (!cmd) {
        // a group of commands ("report", "prae recipient") names what it
        // offers: the longest run of typed words that starts command names
        QStringList worte;
        for (const QString &a : std::as_const(args)) {
            if (a.startsWith(u'-') || worte.size() == 3) break;
            worte << a;
        }
        QStringList gruppe;
        qsizetype tiefe = worte.size();
        for (; tiefe > 0 && gruppe.isEmpty(); --tiefe) {
            const QString praefix = worte.mid(0, tiefe).join(u' ') + u' ';
            for (const auto &c : commands())
                if (c.name.startsWith(praefix)) gruppe << QStringLiteral("  ") + c.usage;
        }
        ++tiefe; // the loop counted one past the group it found
        if (gruppe.isEmpty()) {
            err(QStringLiteral("Unbekannter Befehl: %1").arg(args.first()));
        } else if (hilfe && tiefe == worte.size()) {
            out(QStringLiteral("Befehle zu %1:\n").arg(worte.join(u' ')) + gruppe.join(u'\n'));
            return 0;
        } else {
            err((tiefe == worte.size() ? QStringLiteral("Befehl %1 braucht einen Unterbefehl:")
                                       : QStringLiteral("Unbekannter Befehl: %1. Möglich sind:"))
                    .arg(worte.join(u' ')));
            err(gruppe.join(u'\n'));
            return kUsage;
        }
        err(QStringLiteral("Hilfe: velmoraverein-cli --help"));
        return kUsage;
    }
    if (hilfe) {
        out(QStringLiteral("Aufruf: velmoraverein-cli ") + cmd->usage);
        return 0;
    }

    Context ctx;
    try {
        // options first: a typo costs no login attempt and opens nothing
        ctx.opts = Options(args.mid(words), cmd->valued, cmd->flags);
        ctx.args = args.mid(words);
        if (cmd->check)
            cmd->check(ctx.opts);
    } catch (const UsageError &e) {
        err(e.message);
        return kUsage;
    } catch (const InputError &e) {
        err(e.message());
        return kRefused;
    }

    int code = kOther;
    try {
        prepare_storage(dataDir);
        if (cmd->needs_login) {
            const QString password = qEnvironmentVariableIsSet("VELMORA_PASSWORD")
                                         ? qEnvironmentVariable("VELMORA_PASSWORD")
                                         : read_hidden(QStringLiteral("Passwort für %1: ").arg(userName));
            LoginResult login = attempt_login(userName, password);
            if (login.status != LoginStatus::Ok) {
                err(login.message);
                shutdown_db();
                return kLoginRefused;
            }
            ctx.user = login.user;
            if (ctx.user.pw_change_required == 1 && cmd->name != QStringLiteral("passwd")) {
                err(QStringLiteral("Das Passwort muss vor jeder anderen Aktion geändert werden "
                                   "(velmoraverein-cli passwd)."));
                shutdown_db();
                return kLoginRefused;
            }
            if (!cmd->roles.isEmpty() && !cmd->roles.contains(ctx.user.rolle)) {
                err(QStringLiteral("Keine Berechtigung: Die Rolle %1 darf diesen Befehl nicht ausführen.")
                        .arg(ctx.user.rolle));
                shutdown_db();
                return kNoRight;
            }
        }
        code = cmd->run(ctx);
    } catch (const UsageError &e) {
        err(e.message);
        code = kUsage;
    } catch (const RechtError &e) {
        err(e.message());
        code = kNoRight;
    } catch (const InputError &e) {
        err(e.message());
        code = kRefused;
    } catch (const KeyMetaDamaged &e) {
        err(e.message());
        code = kKeyMetaDamaged;
    } catch (const KeyUnlockError &e) {
        err(e.message());
        code = kLoginRefused;
    } catch (const std::exception &e) {
        err(QStringLiteral("Fehler: %1").arg(error_text(e)));
        code = kOther;
    }
    // the command ended while a signal closes the books: its end is the
    // signal's (err() has stopped every failure before this point)
    if (connections_stopped()) stop_for_exit();
    shutdown_db();
    // books left in the clear, or not written back, are no success for a script
    if (code == kDone && db_encryption() && db_encryption()->closeFailed()) code = kOther;
    // SIGPIPE is ignored (see install_exit_guard): a closed output ends here,
    // quietly, with the books closed; it is not reported as success
    if (g_outputLost && code == kDone) code = kOther;
    return code;
}

} // namespace velmora::cli
