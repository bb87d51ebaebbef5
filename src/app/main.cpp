#include "app/exit_guard.h"
#include "config/constants.h"
#include "config/logging.h"
#include "config/paths.h"
#include "db/schema.h"
#include "dialogs/crash_dialog.h"
#include "dialogs/master_password_dialog.h"
#include "files/backup.h"
#include "kit/program_icon.h"
#include "app/qt_translations.h"
#include "kit/startup_probe.h"
#include "mainwindow/main_window.h"
#include "mainwindow/startup.h"
#include "pages/page.h"

#include <QMessageBox>
#include <QTimer>

#include <cstdio>

int main(int argc, char **argv) {
    velmora::restrict_file_modes(); // before the first file or folder is made
    velmora::VelmoraApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("VelmoraVerein"));
    QApplication::setApplicationVersion(velmora::VERSION);
    velmora::ui::set_program_icon();
    // Qt's own buttons and dialogs in German, before the first dialog (the
    // master password may be asked while the configuration loads)
    const bool qtGerman = velmora::install_qt_translations() != nullptr;
    velmora::ui::install_first_dialog_probe();
    velmora::install_exit_guard();                  // every way out closes the database
    velmora::ui::install_gui_database_encryption(); // master password, repair notices
    try {
        velmora::load_config(velmora::data_dir_option(app.arguments()));
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s\n", e.what());
        velmora::ui::show_start_error(e);
        return 1;
    }
    if (!qtGerman)
        velmora::log_warning(QStringLiteral("Qt-Übersetzungen (qtbase_de) nicht gefunden – Standarddialoge "
                                            "erscheinen englisch (Paket qt6-translations-l10n)."));
    velmora::init_crash_handler(velmora::paths().baseDir, velmora::VERSION, velmora::paths().logDir);
    // a crash by a signal left only its record: the report is made now and
    // offered; then this run's record is armed
    const std::optional<velmora::LastCrash> lastCrash = velmora::take_crash_record(velmora::crash_settings());
    velmora::arm_crash_record(velmora::paths().logDir);
    if (lastCrash) velmora::offer_last_crash_report(*lastCrash);
    velmora::check_dependencies();
    velmora::register_all_pages();

    velmora::VereinsBuchhaltung window;
    window.setBackupFunction([](const QString &user) { return velmora::create_backup(user); });
    QObject::connect(&window, &velmora::VereinsBuchhaltung::startupFinished, &app, [](bool completed) {
        if (!completed) QCoreApplication::quit();
    });
    // The start-up dialogs need a running event loop; a zero timer fires as
    // soon as it runs, without making every start wait a tenth of a second.
    QTimer::singleShot(0, &window, [&window] { window._do_startup(); });
    const int rc = app.exec();
    velmora::shutdown_db();
    return rc;
}
