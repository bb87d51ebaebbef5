/*
 * Carries the user's file actions from the choice of a file to the result box: opening files and
 * addresses, handling backups and making the recovery sheet. restore_backup, verify_backup and
 * make_recovery_key share one shape: check the right, ask for a path, do the work in a try block
 * and turn exceptions into boxes, an InputError with its own title and text. A cancelled file
 * dialog ends them silently. Restoring and checking both go through check_backup, which may ask
 * for a recovery key and hands back the backup's own key. The two offer functions put questions
 * first and act only on a yes.
 */
#include "files/file_actions.h"

#include "config/logging.h"
#include "config/paths.h"
#include "files/backup.h"
#include "crypto/fernet.h"
#include "crypto/recovery_key.h"
#include "db/connection.h"
#include "db/formats.h"
#include "db/settings.h"
#include "notfallblatt_pdf.h"
#include "util/heute.h"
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

namespace {

/// The check of a backup; one made on another computer is opened with its
/// recovery key, asked in a dialog (three tries). Nothing when the user
/// gave up; the backup's key in `dataKey` when it was needed.
std::optional<BackupReport> check_backup(QWidget *parent, const QString &file, QByteArray *dataKey) {
    try {
        return verify_backup_file(file);
    } catch (const SicherungsFehler &e) {
        // Only a foreign key leads on to the dialog below. The bare throw passes the same
        // exception object on, so the caller's handlers still see its real type.
        if (e.art() != SicherungsFehler::Art::AndererSchluessel) throw;
    }
    // The lambda is the asking half of the loop: it returns the typed text, or nullopt to stop.
    // The attempt number is ignored, since the error text is enough for the label.
    const std::optional<QByteArray> key =
        backup_key_from_recovery(file, [parent](int, const QString &error) -> std::optional<QString> {
            bool ok = false;
            // A non-empty error stands above the request, set off by a blank line; with an empty
            // one the label is the request alone.
            const QString label =
                (error.isEmpty() ? QString() : error + QStringLiteral("\n\n")) +
                QStringLiteral("Diese Sicherung wurde auf einem anderen Computer geschrieben.\nBitte den "
                               "Wiederherstellungsschlüssel vom Notfallblatt eingeben:");
            const QString typed = desktop().askText(parent, QStringLiteral("Wiederherstellungsschlüssel"), label, &ok);
            // Blank input counts as giving up, just like Cancel. The text is trimmed for this test
            // only and handed on as typed.
            if (!ok || typed.trimmed().isEmpty()) return std::nullopt;
            return typed;
        });
    // On giving up, dataKey stays as the caller passed it. It is filled only on the path with a
    // recovery key, so an empty array later means that none was needed.
    if (!key) return std::nullopt;
    *dataKey = *key;
    // Checks the file again from the start, now with the key. A failure here goes to the caller,
    // with no further question.
    return verify_backup_file(file, *key);
}

const QString kBackupFilter =
    QStringLiteral("Sicherung (*.vvbak *.db);;Verschlüsselte Sicherung (*.vvbak);;Ältere Sicherung (*.db);;Alle Dateien (*.*)");
} // namespace

void open_file_external(const QString &path, QWidget *parent) {
    QString error;
#ifdef Q_OS_WIN
    // openUrl returns only a bool, so a fixed text stands in for the reason. fromLocalFile keeps
    // characters such as # as part of the file name, where parsing the path as a URL would cut it
    // there.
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
    // Strict mode makes a malformed address invalid, where the tolerant default would try to
    // repair it.
    const QUrl u(url, QUrl::StrictMode);
    const QString scheme = u.scheme().toLower();
    bool ok = false;
    // Other schemes never reach the desktop: a file: address, or one without a scheme, leaves ok
    // false and ends in the error box.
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
    // An empty path is the sign of failure and brings no reason with it, so the box stays general.
    if (path.isEmpty())
        desktop().message(parent, MsgKind::Error, QStringLiteral("Fehler"), QStringLiteral("Backup fehlgeschlagen"));
    else
        desktop().message(parent, MsgKind::Info, QStringLiteral("Backup"),
                          QStringLiteral("Sicherung erstellt:\n%1").arg(path));
}

// Goes through fixed stages: right, file, check, questions, replacement, restart. The database is
// replaced only in restore_backup_file, so a return before that call leaves the current books in
// use.
void restore_backup(QWidget *parent, const UserRecord &user) {
    try {
        require_recht(user, Recht::Wiederherstellen); // before the user picks anything
    } catch (const RechtError &e) {
        desktop().message(parent, MsgKind::Error, e.title(), e.message());
        return;
    }
    // value(0) turns the empty list of a cancelled dialog into an empty string, which the next
    // test catches.
    const QString file = desktop()
                             .openFiles(parent, QStringLiteral("Backup-Datei auswählen"), paths().backupDir,
                                        kBackupFilter, false)
                             .value(0);
    if (file.isEmpty()) return;
    // Declared outside the try block because the report ends with it, while the chain result is
    // still needed for the question and for restore_backup_file.
    KettenPruefung kette;
    QByteArray dataKey; // the backup's own key when it came from another computer
    try {
        // an unfit file is refused before anything is asked or written
        const std::optional<BackupReport> gelesen = check_backup(parent, file, &dataKey);
        // The user gave up on the recovery key; that is a cancel, so no box follows.
        if (!gelesen) return;
        const BackupReport &bericht = *gelesen;
        kette = bericht.kette;
        if (!bericht.verschluesselt)
            desktop().message(parent, MsgKind::Warning, QStringLiteral("Hinweis"), PLAIN_BACKUP_NOTE);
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
    // With a chain that passes, broken is false and the question is skipped. Otherwise the title
    // tells a proven break (Gebrochen) from a chain that could not be checked, and a no ends the
    // restore.
    if (broken && !desktop().message(parent, MsgKind::Question,
                                     kette.status == KettenPruefung::Status::Gebrochen
                                         ? QStringLiteral("Hash-Kette unterbrochen")
                                         : QStringLiteral("Hash-Kette nicht prüfbar"),
                                     chain_break_question(kette)))
        return;
    // Asked in every case, so a backup with a broken chain needs two yes answers.
    const bool yes = desktop().message(
        parent, MsgKind::Question, QStringLiteral("Backup wiederherstellen"),
        QStringLiteral("Achtung: Die aktuelle Datenbank wird durch das Backup ersetzt!\n\nBackup: %1\n\n"
                       "Vorher wird automatisch eine Sicherung des aktuellen Stands erstellt.\n\nFortfahren?")
            .arg(QFileInfo(file).fileName()));
    if (!yes) return;
    try {
        // The inner try deals only with OhneSicherungError. The retry stands inside its catch
        // block, so whatever the second call throws goes to the outer handlers and cannot bring
        // the same question up again.
        try {
            // The false refuses to go on without a backup of the current state; the retry differs
            // only in passing true there, after the user's yes. broken tells the call that the
            // user accepted a chain that did not pass.
            restore_backup_file(file, user, broken, false, dataKey);
        } catch (const OhneSicherungError &e) {
            // the current books may be the damaged ones: going on is the user's choice
            if (!desktop().message(parent, MsgKind::Question, e.title(),
                                   e.message() + QStringLiteral("\n\nOhne Sicherung wiederherstellen? Der aktuelle "
                                                                "Stand geht dabei verloren.")))
                return;
            restore_backup_file(file, user, broken, true, dataKey);
        }
    } catch (const InputError &e) {
        desktop().message(parent, MsgKind::Error, e.title(), e.message());
        return;
    } catch (const std::exception &e) {
        // Unlike an InputError, which is only shown, an unexpected failure is logged too.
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
    // Hides the whole top-level window, so that nobody goes on working in it during the restart.
    if (parent) parent->window()->hide();
    const QString why = restart_program(); // returns only when the new start failed
    // The database is closed already: running on would start an empty one.
    log_error(QStringLiteral("Backup-Wiederherstellung fehlgeschlagen: %1").arg(why));
    // The box gets no parent because the window was hidden just above.
    desktop().message(
        nullptr, MsgKind::Error, QStringLiteral("Fehler"),
        QStringLiteral("Wiederherstellung fehlgeschlagen:\n%1\n\nDas Backup ist eingespielt; bitte "
                       "starten Sie das Programm von Hand neu.")
            .arg(why));
    // Only asks the event loop to end, with code 1; control still returns to the caller first.
    QApplication::exit(1);
}

void verify_backup(QWidget *parent, const UserRecord &user) {
    if (!has_recht(user, Recht::Pruefen)) {
        desktop().message(parent, MsgKind::Error, QStringLiteral("Fehler"), RechtError().message());
        return;
    }
    const QString file = desktop()
                             .openFiles(parent, QStringLiteral("Sicherung prüfen"), paths().backupDir, kBackupFilter, false)
                             .value(0);
    if (file.isEmpty()) return;
    try {
        // check_backup needs a place for the key; here it is dropped afterwards, since nothing is
        // restored.
        QByteArray dataKey;
        const std::optional<BackupReport> gelesen = check_backup(parent, file, &dataKey);
        if (!gelesen) return;
        const BackupReport &r = *gelesen;
        // Both conditions must hold for the plain information box. An intact but unencrypted
        // backup, such as an older .db file, therefore appears as a warning, with the same report
        // lines.
        const bool gut = r.kette.intakt() && r.verschluesselt;
        desktop().message(parent, gut ? MsgKind::Info : MsgKind::Warning, QStringLiteral("Sicherung prüfen"),
                          QStringLiteral("%1\n\n%2").arg(QFileInfo(file).fileName(), r.zeilen().join(u'\n')));
    } catch (const InputError &e) {
        desktop().message(parent, MsgKind::Error, e.title(), e.message());
    } catch (const std::exception &e) {
        desktop().message(parent, MsgKind::Error, QStringLiteral("Fehler"),
                          QStringLiteral("Die Sicherung konnte nicht geprüft werden:\n%1").arg(error_text(e)));
    }
}

// Leads through two questions, encrypt or else delete; a no to both leaves the files where they
// are. Users without the right to restore see nothing at all.
void offer_plain_backups(QWidget *parent, const UserRecord &user) {
    if (!has_recht(user, Recht::Wiederherstellen)) return;
    // Counted once for the questions. The result boxes use the number the convert or delete call
    // returns instead.
    const qsizetype n = plain_backups().size();
    if (n == 0) return;
    const QString notice = plain_backups_notice(static_cast<int>(n));
    try {
        if (desktop().message(parent, MsgKind::Question, QStringLiteral("Unverschlüsselte Sicherungen"),
                              notice + QStringLiteral("\n\nJetzt in verschlüsselte Sicherungen umwandeln?"))) {
            const int done = convert_plain_backups(user.benutzername);
            desktop().message(parent, MsgKind::Info, QStringLiteral("Sicherungen verschlüsselt"),
                              QStringLiteral("%1 Sicherung(en) wurden verschlüsselt; die unverschlüsselten Dateien "
                                             "sind gelöscht.")
                                  .arg(done));
            // Leaves here so that a finished conversion is not followed by the offer to delete.
            return;
        }
        if (desktop().message(parent, MsgKind::Question, QStringLiteral("Unverschlüsselte Sicherungen"),
                              QStringLiteral("Stattdessen alle %1 unverschlüsselten Sicherungen endgültig löschen?\n\n"
                                             "Bei „Nein“ bleiben sie liegen, und die Frage kommt beim nächsten Start "
                                             "wieder.")
                                  .arg(n))) {
            const int done = delete_plain_backups(user.benutzername);
            desktop().message(parent, MsgKind::Info, QStringLiteral("Sicherungen gelöscht"),
                              QStringLiteral("%1 unverschlüsselte Sicherung(en) wurden gelöscht.").arg(done));
        }
    } catch (const std::exception &e) {
        log_error(QStringLiteral("Unverschlüsselte Sicherungen: %1").arg(error_text(e)));
        desktop().message(parent, MsgKind::Error, QStringLiteral("Fehler"),
                          QStringLiteral("Die unverschlüsselten Sicherungen konnten nicht umgewandelt werden:\n%1\n\n"
                                         "Es wurde keine unverschlüsselte Sicherung gelöscht, die nicht vorher "
                                         "verschlüsselt gespeichert war.")
                              .arg(error_text(e)));
    }
}

// The sheet is written and confirmed before the key is stored, so a key in force is one the user
// said was printed or put away. Declining removes the sheet again.
void make_recovery_key(QWidget *parent, const UserRecord &user) {
    if (!has_recht(user, Recht::Notfallschluessel)) {
        desktop().message(parent, MsgKind::Error, QStringLiteral("Fehler"), RechtError().message());
        return;
    }
    const QString path = desktop().saveFile(parent, QStringLiteral("Notfallblatt.pdf"), QStringLiteral("PDF (*.pdf)"),
                                            QStringLiteral(".pdf"));
    if (path.isEmpty()) return;
    try {
        // Checked before a key is made, so a refused path costs nothing and ends in the InputError
        // box.
        check_notfallblatt_path(path);
        const QString vereinsname = db_connection([](Connection &c) { return setting::VEREINSNAME.get(c); });
        // Has to be read before create_recovery_key: once the new key is stored, a first key could
        // no longer be told from a replaced one in the closing text.
        const bool ersetzt = has_recovery_key();
        // create_recovery_key passes the new key to this lambda, and the answer it returns decides
        // whether the key is kept.
        const bool stored = create_recovery_key(user, [&](const QString &key) {
            export_notfallblatt_pdf(path, vereinsname, format_datum(heute().toString(Qt::ISODate)), key);
            // Opened before the question, so the user has the sheet at hand to print while the box
            // waits.
            desktop().openFile(path, parent);
            return desktop().message(
                parent, MsgKind::Question, QStringLiteral("Notfallblatt"),
                QStringLiteral("Das Notfallblatt wurde geschrieben und geöffnet:\n%1\n\nBitte drucken Sie es jetzt aus "
                               "und bewahren Sie es getrennt vom Computer und von den Sicherungen auf. Der Schlüssel "
                               "wird nicht noch einmal angezeigt.\n\nIst das Notfallblatt ausgedruckt oder sicher "
                               "abgelegt?")
                    .arg(QDir::toNativeSeparators(path)));
        });
        if (!stored) {
            secure_delete(path); // its key opens nothing: it was never stored
            desktop().message(parent, MsgKind::Warning, QStringLiteral("Hinweis"),
                              QStringLiteral("Es wurde kein neuer Wiederherstellungsschlüssel gespeichert; das "
                                             "Notfallblatt wurde wieder gelöscht."));
            return;
        }
        desktop().message(parent, MsgKind::Info, QStringLiteral("Notfallblatt"),
                          ersetzt ? QStringLiteral("Der neue Wiederherstellungsschlüssel gilt ab der nächsten Sicherung. "
                                                   "Der bisherige öffnet nur noch ältere Sicherungen.")
                                  : QStringLiteral("Der Wiederherstellungsschlüssel gilt ab der nächsten Sicherung."));
    } catch (const InputError &e) {
        desktop().message(parent, MsgKind::Error, e.title(), e.message());
    } catch (const std::exception &e) {
        log_error(QStringLiteral("Notfallblatt fehlgeschlagen: %1").arg(error_text(e)));
        desktop().message(parent, MsgKind::Error, QStringLiteral("Fehler"),
                          QStringLiteral("Das Notfallblatt konnte nicht erstellt werden:\n%1").arg(error_text(e)));
    }
}

// Does nothing while backup_key() is empty or once a recovery key exists. Otherwise the warning
// goes to the log before any question, whatever the answer will be.
void offer_recovery_key(QWidget *parent, const UserRecord &user) {
    if (backup_key().isEmpty() || has_recovery_key()) return;
    log_warning(no_recovery_key_notice());
    // Someone who may not create the key gets the notice only, since an offer would end in a
    // refusal.
    if (!has_recht(user, Recht::Notfallschluessel)) {
        desktop().message(parent, MsgKind::Warning, QStringLiteral("Hinweis"), no_recovery_key_notice());
        return;
    }
    // A no is not remembered here, so the question returns on the next call. A yes runs the full
    // make_recovery_key, with its own check of the right.
    if (desktop().message(parent, MsgKind::Question, QStringLiteral("Wiederherstellungsschlüssel"),
                          QStringLiteral("Die Sicherungen sind verschlüsselt. Damit sie sich auch auf einem anderen "
                                         "Computer wiederherstellen lassen – nach einem Festplattenschaden, einem "
                                         "Diebstahl oder beim Umzug –, braucht es einen Wiederherstellungsschlüssel. "
                                         "Er wird einmal auf einem Notfallblatt gezeigt, das Sie ausdrucken und "
                                         "sicher aufbewahren.\n\nJetzt das Notfallblatt erstellen?")))
        make_recovery_key(parent, user);
}

} // namespace velmora::ui
