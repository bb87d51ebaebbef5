#include "config/constants.h"
#include "config/logging.h"
#include "config/paths.h"
#include "db/schema.h"
#include "dialogs/crash_dialog.h"
#include "mainwindow/main_window.h"
#include "mainwindow/startup.h"
#include "pages/page.h"

#include <QMessageBox>
#include <QTimer>

#include <cstdio>

namespace {

// Stands in for the backup module until it is joined in.
QString create_backup_stub(const QString &benutzername) {
    velmora::log_debug(QStringLiteral("Backup noch nicht verfügbar (%1)").arg(benutzername));
    return {};
}

} // namespace

int main(int argc, char **argv) {
    velmora::VelmoraApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("VelmoraVerein"));
    QApplication::setApplicationVersion(velmora::VERSION);
    // joins: install_database_encryption(...) — before load_config, so the working file comes from the
    // encrypted state joins: install_exit_guard();
    try {
        velmora::load_config(velmora::data_dir_option(app.arguments()));
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s\n", e.what());
        QMessageBox::critical(nullptr, QStringLiteral("VelmoraVerein – Fehler"), QString::fromUtf8(e.what()));
        return 1;
    }
    velmora::init_crash_handler(velmora::paths().baseDir, velmora::VERSION, velmora::paths().logDir);
    velmora::check_dependencies();
    velmora::register_all_pages();

    velmora::VereinsBuchhaltung window;
    window.setBackupFunction(create_backup_stub); // joins: create_backup
    QObject::connect(&window, &velmora::VereinsBuchhaltung::startupFinished, &app, [](bool completed) {
        if (!completed) QCoreApplication::quit();
    });
    QTimer::singleShot(100, &window, [&window] { window._do_startup(); });
    const int rc = app.exec();
    velmora::shutdown_db();
    return rc;
}
