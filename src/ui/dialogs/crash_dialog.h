#pragma once

#include "app/crash_report.h"

#include <QApplication>
#include <QDialog>
#include <QMessageBox>

#include <functional>

class QPushButton;

namespace velmora {

/// The dialog after an unexpected error: message, report path, send and
/// open buttons.
class CrashDialog : public QDialog {
    Q_OBJECT
  public:
    CrashDialog(const CrashInfo &info, const QString &reportPath, QWidget *parent = nullptr);
    QPushButton *sendButton() const { return m_send; }
    QPushButton *openButton() const { return m_open; }
    QPushButton *closeButton() const { return m_close; }
    QString mailtoUrl() const { return m_mailto; }

  private:
    QPushButton *m_send;
    QPushButton *m_open;
    QPushButton *m_close;
    QString m_mailto;
};

/// Stores data directory, version and log directory and installs the
/// handler for errors that reach the top (terminate handler; the
/// application's notify() routes escaped exceptions here).
void init_crash_handler(const QString &dataDir, const QString &version, const QString &logDir);

/// Handles one error that nothing caught: logs it, writes the report, shuts
/// the database down, shows the dialog and then ends the program. Returns
/// the report path.
QString handle_crash(const CrashInfo &info);

/// At start: the report that the last run's crash left (take_crash_record)
/// is offered with "📧 Fehlerbericht senden", "📄 Bericht öffnen" and
/// "Schließen". Returns the message box (for tests; shown modally unless
/// `modal` is false).
QMessageBox *offer_last_crash_report(const LastCrash &last, bool modal = true);
CrashInfo crash_info_from(const std::exception &e);

/// What happens after the crash dialog closed (default: leave the event
/// loop with exit code 1). Tests replace it.
void set_crash_exit(std::function<void()> fn);
/// Opens URLs (mail link, report file) through the desktop seam.
bool open_url(const QUrl &url);

/// The application object: an exception escaping an event handler ends in
/// the crash reporter instead of tearing the process down. Refused input
/// (InputError) only shows its message box.
class VelmoraApplication : public QApplication {
  public:
    VelmoraApplication(int &argc, char **argv);
    bool notify(QObject *receiver, QEvent *event) override;
};

/// Routes an exception caught at the top of an event handler: refused input
/// gets its message box, anything else goes to the crash reporter.
void handle_escaped_exception(std::exception_ptr ep);

} // namespace velmora
