#include "files/file_actions.h"

#include "config/logging.h"
#include "config/paths.h"
#include "files/backup.h"
#include "files/system_actions.h"
#include "kit/desktop.h"
#include "util/errors.h"
#include "verwaltung/rechte.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QUrl>

namespace velmora::ui {

void open_file_external(const QString &path, QWidget *parent) {
    QString error;
#ifdef Q_OS_WIN
    const bool ok = QDesktopServices::openUrl(QUrl::fromLocalFile(path));
    if (!ok) error = QStringLiteral("Die Shell konnte die Datei nicht öffnen");
#else
    const bool ok = run_open_command(path, &error);
#endif
    if (!ok) {
        log_error(QStringLiteral("Datei konnte nicht geöffnet werden: %1 – %2").arg(path, error));
        QMessageBox::critical(parent, QStringLiteral("Fehler"),
                              QStringLiteral("Datei konnte nicht geöffnet werden:\n%1").arg(error));
    }
}

void open_url(const QString &url, QWidget *parent) {
    const QUrl u(url, QUrl::StrictMode);
    const QString scheme = u.scheme().toLower();
    bool ok = false;
    if (u.isValid() && (scheme == QLatin1String("https") || scheme == QLatin1String("http")))
        ok = desktop().openUrl(u);
    if (!ok) {
        log_error(QStringLiteral("Adresse konnte nicht geöffnet werden: %1").arg(url));
        desktop().message(parent, MsgKind::Error, QStringLiteral("Fehler"),
                          QStringLiteral("Die Adresse konnte nicht im Browser geöffnet werden:\n%1").arg(url));
    }
}

void manual_backup(QWidget *parent, const QString &user) {
    const QString path = create_backup(user);
    if (path.isEmpty())
        desktop().message(parent, MsgKind::Error, QStringLiteral("Fehler"), QStringLiteral("Backup fehlgeschlagen"));
    else
        desktop().message(parent, MsgKind::Info, QStringLiteral("Backup"),
                          QStringLiteral("Sicherung erstellt:\n%1").arg(path));
}

void restore_backup(QWidget *parent, const UserRecord &user) {
    try {
        require_recht(user, Recht::Wiederherstellen); // before the user picks anything
    } catch (const RechtError &e) {
        desktop().message(parent, MsgKind::Error, e.title(), e.message());
        return;
    }
    const QString file = desktop()
                             .openFiles(parent, QStringLiteral("Backup-Datei auswählen"), paths().backupDir,
                                        QStringLiteral("SQLite-Datenbank (*.db);;Alle Dateien (*.*)"), false)
                             .value(0);
    if (file.isEmpty()) return;
    KettenPruefung kette;
    try {
        kette = check_backup_file(file); // an unfit file is refused before anything is asked or written
    } catch (const InputError &e) {
        desktop().message(parent, MsgKind::Error, e.title(), e.message());
        return;
    } catch (const std::exception &e) {
        desktop().message(parent, MsgKind::Error, QStringLiteral("Fehler"), error_text(e));
        return;
    }
    // books changed behind the program's back are shown as such first; going
    // on is the user's explicit choice and stays recorded in the books
    const bool broken = kette.nicht_bestanden();
    if (broken && !desktop().message(parent, MsgKind::Question,
                                     kette.status == KettenPruefung::Status::Gebrochen
                                         ? QStringLiteral("Hash-Kette unterbrochen")
                                         : QStringLiteral("Hash-Kette nicht prüfbar"),
                                     chain_break_question(kette)))
        return;
    const bool yes = desktop().message(
        parent, MsgKind::Question, QStringLiteral("Backup wiederherstellen"),
        QStringLiteral("Achtung: Die aktuelle Datenbank wird durch das Backup ersetzt!\n\nBackup: %1\n\n"
                       "Vorher wird automatisch eine Sicherung des aktuellen Stands erstellt.\n\nFortfahren?")
            .arg(QFileInfo(file).fileName()));
    if (!yes) return;
    try {
        try {
            restore_backup_file(file, user, broken);
        } catch (const OhneSicherungError &e) {
            // the current books may be the damaged ones: going on is the user's choice
            if (!desktop().message(parent, MsgKind::Question, e.title(),
                                   e.message() + QStringLiteral("\n\nOhne Sicherung wiederherstellen? Der aktuelle "
                                                                "Stand geht dabei verloren.")))
                return;
            restore_backup_file(file, user, broken, true);
        }
    } catch (const InputError &e) {
        desktop().message(parent, MsgKind::Error, e.title(), e.message());
        return;
    } catch (const std::exception &e) {
        log_error(
            QStringLiteral("Backup-Wiederherstellung fehlgeschlagen: %1").arg(error_text(e)));
        desktop().message(
            parent, MsgKind::Error, QStringLiteral("Fehler"),
            QStringLiteral("Wiederherstellung fehlgeschlagen:\n%1").arg(error_text(e)));
        return;
    }
    desktop().message(parent, MsgKind::Info, QStringLiteral("Wiederhergestellt"),
                      QStringLiteral("Das Backup wurde erfolgreich wiederhergestellt.\n\n"
                                     "Das Programm wird jetzt neu gestartet."));
    if (parent) parent->window()->hide();
    const QString why = restart_program(); // returns only when the new start failed
    // The database is closed already: running on would start an empty one.
    log_error(QStringLiteral("Backup-Wiederherstellung fehlgeschlagen: %1").arg(why));
    desktop().message(
        nullptr, MsgKind::Error, QStringLiteral("Fehler"),
        QStringLiteral("Wiederherstellung fehlgeschlagen:\n%1\n\nDas Backup ist eingespielt; bitte "
                       "starten Sie das Programm von Hand neu.")
            .arg(why));
    QApplication::exit(1);
}

} // namespace velmora::ui
