#include "app/exit_guard.h"
#include "app_style.h"
#include "config/constants.h"
#include "config/logging.h"
#include "config/paths.h"
#include "db/connection.h"
#include "db/migrations.h"
#include "db/schema.h"
#include "dialogs/master_password_dialog.h"
#include "prae/prae_schema.h"
#include "util/errors.h"

#include <QApplication>
#include <QMainWindow>
#include <QMessageBox>
#include <QTimer>

#include <cstdio>

namespace {

QString data_dir_option(const QStringList &args) {
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == QStringLiteral("--data-dir") && i + 1 < args.size())
            return args[i + 1];
        if (args[i].startsWith(QStringLiteral("--data-dir=")))
            return args[i].mid(11);
    }
    return {};
}

} // namespace

int main(int argc, char **argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("VelmoraVerein"));
    QApplication::setApplicationVersion(velmora::VERSION);
    velmora::install_exit_guard();                  // encryption at rest: every way out closes the database
    velmora::ui::install_gui_database_encryption(); // encryption at rest: master password, repair notices
    try {
        velmora::load_config(data_dir_option(app.arguments()));
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s\n", e.what());
        velmora::ui::show_start_error(e); // encryption at rest: the reason in a box
        return 1;
    }

    QMainWindow window;
    window.setWindowTitle(QStringLiteral("VelmoraVerein – Wird geladen..."));
    window.setGeometry(0, 0, 1, 1);
    window.setWindowOpacity(0.0);
    app.setStyleSheet(velmora::app_style_sheet());

    QTimer::singleShot(100, &window, [&] {
        try {
            velmora::log_info(QStringLiteral("_do_startup gestartet (mainloop aktiv)"));
            velmora::init_db();
            velmora::db_connection([](velmora::Connection &c) { velmora::run_migrations(c); });
            try {
                velmora::db_connection([](velmora::Connection &c) { velmora::init_prae_tables(c); });
            } catch (...) {
            }
            window.setWindowTitle(QStringLiteral("VelmoraVerein v%1 – %2").arg(velmora::VERSION, velmora::CLAIM));
            window.setMinimumSize(1200, 750);
            window.setWindowOpacity(1.0);
            window.resize(1280, 800);
            window.showMaximized();
        } catch (const std::exception &e) {
            velmora::log_critical(QStringLiteral("Unbehandelte Ausnahme:\n%1").arg(velmora::error_text(e)));
            QMessageBox::critical(nullptr, QStringLiteral("VelmoraVerein – Fehler"),
                                  QStringLiteral("Unerwarteter Fehler:\n%1\n\nBitte senden Sie die Logdatei an:\n%2\n\n"
                                                 "Datenverzeichnis: %3")
                                      .arg(velmora::error_text(e), velmora::SUPPORT_EMAIL, velmora::paths().baseDir));
            app.exit(1);
        }
    });
    window.show();
    const int rc = app.exec();
    velmora::shutdown_db();
    return rc;
}
