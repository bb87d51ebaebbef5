/*
 * Turns an error that nothing caught into a log entry, a saved report and a dialog, then runs the
 * exit step. Errors arrive by two routes: VelmoraApplication::notify() passes what escapes an
 * event handler to handle_escaped_exception(), and terminate_handler() takes what ends in
 * std::terminate. Both lead to handle_crash(), except that an InputError from an event handler
 * just gets a message box. The exit step and the flag for a crash in progress are shared by the
 * whole process. offer_last_crash_report() stands apart and presents the report of an earlier run.
 */
#include "dialogs/crash_dialog.h"

#include "config/constants.h"
#include "config/logging.h"
#include "db/schema.h"
#include "kit/desktop.h"
#include "kit/widgets.h"
#include "util/errors.h"

#include <QFontDatabase>
#include <QDir>
#include <QFrame>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

#include <cstdio>
#include <exception>

namespace velmora {
namespace {

// Built at the first call, so it can be used at any point of the start-up. Returning a reference
// lets set_crash_exit() replace the stored step. The default asks the event loop to leave and then
// returns, so the code after the call still runs.
std::function<void()> &exit_fn() {
    static std::function<void()> f = [] { QCoreApplication::exit(1); };
    return f;
}

// True while handle_crash() shows its dialog. That dialog runs an event loop, so another handler
// can fail meanwhile and enter handle_crash() again; the flag keeps the second call from opening
// another dialog or running the exit step.
bool g_in_crash = false;

QFont mono(int px) {
    QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    f.setPixelSize(px);
    return f;
}

// A terminate handler must not return, hence the _Exit at the end. The preset texts stay when
// terminate was called without an active exception. For an exception not derived from
// std::exception the message is replaced and the type stays "std::terminate".
void terminate_handler() {
    CrashInfo info;
    info.type = QStringLiteral("std::terminate");
    info.message = QStringLiteral("Programm wurde unerwartet beendet");
    if (auto ep = std::current_exception()) {
        try {
            std::rethrow_exception(ep);
        } catch (const std::exception &e) {
            info = crash_info_from(e);
        } catch (...) {
            info.message = QStringLiteral("unbekannte Ausnahme");
        }
    }
    if (info.trace.isEmpty()) info.trace = current_stack_trace();
    // Must come before handle_crash(), which runs the exit step. The process ends through _Exit
    // here, without static destructors or atexit handlers, so there is no event loop left to be
    // asked to leave.
    set_crash_exit([] {});
    handle_crash(info);
    std::_Exit(1);
}

} // namespace

void set_crash_exit(std::function<void()> fn) {
    exit_fn() = std::move(fn);
}
bool open_url(const QUrl &url) {
    return desktop().openUrl(url);
}

CrashDialog::CrashDialog(const CrashInfo &info, const QString &reportPath, QWidget *parent)
    : QDialog(parent) {
    setWindowTitle(QStringLiteral("VelmoraVerein – Unerwarteter Fehler"));
    setFixedSize(560, 420);
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 10);
    v->setSpacing(6);
    v->addWidget(
        make_header_bar(QStringLiteral("⚠  Unerwarteter Fehler"), 50, 16, QStringLiteral("#c0392b")));
    auto *body = new QVBoxLayout;
    body->setContentsMargins(20, 6, 20, 0);
    body->setSpacing(6);
    body->addWidget(make_label(QStringLiteral("Es ist ein unerwarteter Fehler aufgetreten.\n"
                                              "Ihre Daten sind sicher – beim nächsten Start wird\n"
                                              "automatisch ein Backup erstellt."),
                               13));
    auto *box = new QFrame;
    // QLabel derives from QFrame, so the first rule matches the labels in the box too; the second
    // keeps them from painting a background of their own.
    box->setStyleSheet(QStringLiteral(
        "QFrame { background: #f8f8f8; border-radius: 8px; } QLabel { background: transparent; }"));
    auto *bl = new QVBoxLayout(box);
    bl->setContentsMargins(12, 8, 12, 8);
    bl->addWidget(make_label(QStringLiteral("Fehlermeldung:"), 11, true));
    auto *msg = new QLabel(info.type + QStringLiteral(": ") + crash_short_message(info));
    msg->setFont(mono(10));
    msg->setStyleSheet(QStringLiteral("color: #c0392b;"));
    msg->setWordWrap(true);
    msg->setMaximumWidth(500);
    msg->setObjectName(QStringLiteral("crashMessage"));
    msg->setTextInteractionFlags(Qt::TextSelectableByMouse);
    bl->addWidget(msg);
    body->addWidget(box);
    body->addWidget(make_label(QStringLiteral("Fehlerbericht gespeichert unter:"), 11));
    auto *path = new QLabel(reportPath);
    path->setFont(mono(9));
    path->setStyleSheet(QStringLiteral("color: #666;"));
    path->setWordWrap(true);
    path->setObjectName(QStringLiteral("reportPath"));
    path->setTextInteractionFlags(Qt::TextSelectableByMouse);
    body->addWidget(path);
    body->addStretch();

    // The version falls back to VERSION when the settings hold none, as before
    // init_crash_handler() has run.
    m_mailto = crash_mailto(info, reportPath,
                            crash_settings().version.isEmpty() ? VERSION : crash_settings().version);
    auto *row = new QHBoxLayout;
    m_send = make_button(QStringLiteral("📧 Fehlerbericht senden"), QStringLiteral("primary"), 13, true, 40,
                         [this] { open_url(QUrl(m_mailto, QUrl::StrictMode)); });
    // The path is copied into the lambda because the parameter is a reference that need not live
    // until the click.
    m_open = make_button(QStringLiteral("📄 Bericht öffnen"), QStringLiteral("outline"), 12, false, 40,
                         [reportPath] { open_url(QUrl::fromLocalFile(reportPath)); });
    m_close = make_button(QStringLiteral("Schließen"), QStringLiteral("text_muted"), 12, false, 40,
                          [this] { accept(); });
    // QDialog makes its push buttons auto-default, so Enter could otherwise press one of them by
    // accident.
    for (QPushButton *b : {m_send, m_open, m_close})
        b->setAutoDefault(false);
    row->addWidget(m_send);
    row->addWidget(m_open);
    row->addStretch();
    row->addWidget(m_close);
    body->addLayout(row);
    auto *foot = make_label(QStringLiteral("📧  ") + SUPPORT_EMAIL + QStringLiteral("  |  ") + WEBSITE, 10);
    foot->setStyleSheet(QStringLiteral("color: #999;"));
    body->addWidget(foot);
    v->addLayout(body);
}

// Leaves the trace unset; handle_crash() fills it in. An InputError normally gets a message box
// instead, but through terminate_handler() it can arrive here as well, and then its own message()
// replaces the general error text.
CrashInfo crash_info_from(const std::exception &e) {
    CrashInfo info;
    info.type = exception_type_name(e);
    info.message = error_text(e);
    if (auto *ie = dynamic_cast<const InputError *>(&e)) info.message = ie->message();
    return info;
}

void init_crash_handler(const QString &dataDir, const QString &version, const QString &logDir) {
    try {
        // The settings go in before the handler, so a terminate right after the installation
        // already finds them.
        set_crash_settings({dataDir, version, logDir});
        std::set_terminate(terminate_handler);
    } catch (const std::exception &e) {
        // Without the handler the program still runs.
        log_warning(QStringLiteral("Fehlerbericht-Handler nicht eingerichtet: %1").arg(error_text(e)));
    }
}

// The order matters: log and report are written and the database is shut down before any window
// opens, so nothing is lost if the dialog fails. A nested call does the same work and returns
// early, so shutdown_db() can run more than once; the outer call still runs the exit step.
QString handle_crash(const CrashInfo &infoIn) {
    CrashInfo info = infoIn;
    if (info.trace.isEmpty()) info.trace = current_stack_trace();
    log_critical(QStringLiteral("Unbehandelte Ausnahme:\n%1\n%2").arg(info.headline(), info.trace));
    const QString report = generate_error_report(info);
    shutdown_db(); // never throws
    if (g_in_crash) {
        // A second error while the first dialog is open: the report is written.
        return report;
    }
    g_in_crash = true;
    bool shown = false;
    // Widgets need a QApplication. With no application object, or a plain QCoreApplication, the
    // cast gives null and the message goes to stderr. With one, the crash dialog comes first, a
    // plain message box if that throws, and stderr last.
    if (qobject_cast<QApplication *>(QCoreApplication::instance())) {
        try {
            CrashDialog d(info, report);
            d.exec();
            shown = true;
        } catch (const std::exception &e) {
            log_error(QStringLiteral("Fehlerdialog konnte nicht gezeigt werden: %1").arg(error_text(e)));
        }
        if (!shown) {
            try {
                QMessageBox::critical(
                    nullptr, QStringLiteral("VelmoraVerein – Fehler"),
                    QStringLiteral("Unerwarteter Fehler: %1\n\nFehlerbericht: %2\n\nBitte senden an: %3")
                        .arg(info.headline(), report, SUPPORT_EMAIL));
                shown = true;
            } catch (const std::exception &e) {
                log_error(QStringLiteral("Fehlermeldung konnte nicht gezeigt werden: %1").arg(error_text(e)));
            }
        }
    }
    if (!shown) {
        const QByteArray rule(60, '=');
        std::fprintf(stderr, "\n%s\n  KRITISCHER FEHLER: %s\n  Error-Report: %s\n%s\n\n", rule.constData(),
                     info.headline().toUtf8().constData(), report.toUtf8().constData(), rule.constData());
    }
    // Cleared before the exit step, because that step may return and a later error must then get
    // its own dialog.
    g_in_crash = false;
    exit_fn()();
    return report;
}

// In modal form the box deletes itself once closed, so null is returned. Otherwise it stays alive
// after closing and belongs to the caller.
QMessageBox *offer_last_crash_report(const LastCrash &last, bool modal) {
    // One arg() call with three values fills the places in a single pass, so a "%2" inside the
    // crash message stays as it is.
    auto *box = new QMessageBox(QMessageBox::Warning, QStringLiteral("VelmoraVerein – Absturz beim letzten Lauf"),
                                QStringLiteral("Der letzte Lauf endete unerwartet: %1.\n\nEin "
                                               "Fehlerbericht wurde gespeichert unter:\n%2\n\nBitte senden Sie ihn an %3.")
                                    .arg(last.info.message, QDir::toNativeSeparators(last.reportPath), SUPPORT_EMAIL));
    box->setObjectName(QStringLiteral("lastCrashBox"));
    box->setAttribute(Qt::WA_DeleteOnClose, modal);
    QPushButton *send = box->addButton(QStringLiteral("📧 Fehlerbericht senden"), QMessageBox::ActionRole);
    QPushButton *open = box->addButton(QStringLiteral("📄 Bericht öffnen"), QMessageBox::ActionRole);
    box->addButton(QStringLiteral("Schließen"), QMessageBox::RejectRole);
    const QString mailto = crash_mailto(last.info, last.reportPath,
                                        crash_settings().version.isEmpty() ? VERSION : crash_settings().version);
    // Path and mail link are captured as copies: a box shown with show() outlives this call, while
    // `last` is the caller's object.
    const QString report = last.reportPath;
    QObject::connect(box, &QMessageBox::buttonClicked, box, [send, open, mailto, report](QAbstractButton *b) {
        if (b == send) open_url(QUrl(mailto, QUrl::StrictMode));
        if (b == open) open_url(QUrl::fromLocalFile(report));
    });
    log_info(QStringLiteral("Fehlerbericht des letzten Absturzes angeboten: %1").arg(report));
    if (modal) {
        box->exec();
        return nullptr;
    }
    box->show();
    return box;
}

// `ep` must hold an exception, as rethrowing a null pointer is undefined. InputError is caught
// ahead of std::exception, or refused input would end the program like a crash.
void handle_escaped_exception(std::exception_ptr ep) {
    try {
        std::rethrow_exception(ep);
    } catch (const InputError &e) {
        desktop().message(QApplication::activeWindow(), MsgKind::Error, e.title(), e.message());
    } catch (const std::exception &e) {
        handle_crash(crash_info_from(e));
    } catch (...) {
        handle_crash(CrashInfo{QStringLiteral("unbekannt"), QStringLiteral("unbekannte Ausnahme"), {}});
    }
}

// argc is passed on by reference because Qt keeps using it; it must live as long as the
// application object.
VelmoraApplication::VelmoraApplication(int &argc, char **argv) : QApplication(argc, argv) {}

bool VelmoraApplication::notify(QObject *receiver, QEvent *event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        handle_escaped_exception(std::current_exception());
        // The event counts as handled, and no exception travels on into Qt's event loop, which is
        // not built to carry one.
        return true;
    }
}

} // namespace velmora
