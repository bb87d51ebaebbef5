/*
 * Runs the command line's storage commands: making, checking and restoring backups, managing the
 * recovery key, the second backup place and unencrypted backups, and checking the hash chain.
 * register_storage_commands ties each command to its roles, an option check and a cmd_ function;
 * the check runs before the login, and the cmd_ functions rely on it when they take the first
 * positional argument. Results go to standard output, while notices, questions and refusals go to
 * standard error, and the returned int is the exit code. Verifying and restoring share
 * check_backup, which falls back to the recovery key.
 */
#include "cli_storage.h"

#include "app/exit_guard.h"
#include "cli_app.h"
#include "crypto/encryption_startup.h"
#include "crypto/recovery_key.h"
#include "config/paths.h"
#include "db/connection.h"
#include "db/settings.h"
#include "notfallblatt_pdf.h"
#include "util/heute.h"
#include "db/formats.h"
#include "verwaltung/audit_view.h"
#include "files/backup.h"
#include "terminal.h"
#include "verwaltung/rechte.h"

#include <QDir>
#include <QFileInfo>

#include <iostream>
#include <string>

namespace velmora::cli {
namespace {

constexpr const char *kMasterPasswordEnv = "VELMORA_MASTER_PASSWORD";

// Answers one request for the master password; nullopt means giving up. Attempts count from 1: a
// set variable answers attempt 1, even when its value is empty, and attempt 2 ends with nullopt.
// The error text is printed only on the way to the hidden prompt.
std::optional<QString> master_password(int attempt, const QString &error) {
    if (qEnvironmentVariableIsSet(kMasterPasswordEnv)) {
        // the variable gives one answer; asking again would repeat it
        if (attempt > 1) return std::nullopt;
        return qEnvironmentVariable(kMasterPasswordEnv);
    }
    if (!error.isEmpty()) err(error);
    const QString pw = read_hidden(QStringLiteral("Master-Passwort: "));
    // An empty entry gives up instead of being tried as a password. The entry is not trimmed,
    // since spaces can be part of a password.
    if (pw.isEmpty()) return std::nullopt;
    return pw;
}

/// What a start must say about the backups as they lie.
void backup_notices() {
    // The three notices are independent, so one call can print none or several. They go to
    // standard error, which leaves the path printed by cmd_backup alone on standard output for
    // scripts.
    if (!has_recovery_key()) err(no_recovery_key_notice());
    const QString zweiterOrt = db_connection([](Connection &c) { return second_place_warning(c); });
    if (!zweiterOrt.isEmpty()) err(QStringLiteral("Warnung: %1").arg(zweiterOrt));
    const qsizetype plain = plain_backups().size();
    if (plain > 0) {
        err(plain_backups_notice(static_cast<int>(plain)));
        err(QStringLiteral("Mit „backup convert-plain“ werden sie verschlüsselt, mit „backup delete-plain --yes“ "
                           "gelöscht."));
    }
}

constexpr const char *kRecoveryKeyEnv = "VELMORA_RECOVERY_KEY";

// Unlike master_password, this prints the error before it looks at the variable, so a rejected
// VELMORA_RECOVERY_KEY still shows its reason on attempt 2 before nullopt ends the asking. It
// serves both check_backup and the missing-key case in install_cli_encryption.
std::optional<QString> recovery_key_prompt(int attempt, const QString &error) {
    if (!error.isEmpty()) err(error);
    if (qEnvironmentVariableIsSet(kRecoveryKeyEnv)) {
        // the variable gives one answer; asking again would repeat it
        if (attempt > 1) return std::nullopt;
        return qEnvironmentVariable(kRecoveryKeyEnv);
    }
    const QString key = read_hidden(QStringLiteral("Wiederherstellungsschlüssel: "));
    // Trimming serves this test only: an entry of nothing but spaces gives up, while any other key
    // is returned as typed.
    if (key.trimmed().isEmpty()) return std::nullopt;
    return key;
}

/// The check of a backup; one made on another computer is opened with its
/// recovery key (asked without echo, or VELMORA_RECOVERY_KEY). Nothing when
/// the user gave up; the backup's key in `dataKey` when it was needed.
std::optional<BackupReport> check_backup(const QString &file, QByteArray *dataKey) {
    // The first check runs without asking for a key. Only AndererSchluessel leads on to the
    // recovery key; every other error is rethrown unchanged, so the user is not asked for a key
    // that would not help.
    try {
        return verify_backup_file(file);
    } catch (const SicherungsFehler &e) {
        if (e.art() != SicherungsFehler::Art::AndererSchluessel) throw;
    }
    err(QStringLiteral("Die Sicherung wurde auf einem anderen Computer geschrieben. Bitte den "
                       "Wiederherstellungsschlüssel vom Notfallblatt eingeben."));
    const std::optional<QByteArray> key = backup_key_from_recovery(file, recovery_key_prompt);
    // On giving up, dataKey stays as the caller passed it.
    if (!key) {
        err(QStringLiteral("Abgebrochen – es wurde nichts verändert."));
        return std::nullopt;
    }
    *dataKey = *key;
    // This check stands outside the try block, so whatever it throws goes to the caller and there
    // is no second round of asking.
    return verify_backup_file(file, *key);
}

int cmd_backup(Context &ctx) {
    const QString path = create_backup(ctx.user.benutzername);
    // An empty path is the sign of failure; it ends with exit code 4 before any notice is printed.
    if (path.isEmpty()) {
        err(QStringLiteral("Backup fehlgeschlagen"));
        return kOther;
    }
    out(path);
    backup_notices();
    return kDone;
}

int cmd_backup_verify(Context &ctx) {
    // first() needs an element, which the registered check guarantees by refusing any count but
    // one.
    const QString file = QFileInfo(ctx.opts.positional().first()).absoluteFilePath();
    QByteArray dataKey;
    const std::optional<BackupReport> bericht = check_backup(file, &dataKey); // an unfit file: its message, exit code 1
    if (!bericht) return kRefused;
    const BackupReport &r = *bericht;
    for (const QString &line : r.zeilen())
        out(line);
    // Broken must be tested before the wider nicht_bestanden(): a broken chain gives 1, a chain
    // that did not pass for another reason gives 4, and the rest gives 0. The report has been
    // printed in full by then, whatever the code.
    if (r.kette.status == KettenPruefung::Status::Gebrochen) return kRefused;
    if (r.kette.nicht_bestanden()) return kOther;
    return kDone;
}

int cmd_recovery_key_new(Context &ctx) {
    const QString pdf = QFileInfo(ctx.opts.required(QStringLiteral("pdf"))).absoluteFilePath();
    check_notfallblatt_path(pdf); // the sheet opens every backup: never beside them
    // Read before create_recovery_key, because afterwards a key exists either way and a first key
    // could not be told from a replacement.
    const bool ersetzt = has_recovery_key();
    const QString vereinsname = db_connection([](Connection &c) { return setting::VEREINSNAME.get(c); });
    // The new key is seen only inside this lambda, which writes it straight to the PDF. The lambda
    // returns true only after the export has returned; an exception from the export leaves it
    // before that.
    create_recovery_key(ctx.user, [&](const QString &key) {
        export_notfallblatt_pdf(pdf, vereinsname, format_datum(heute().toString(Qt::ISODate)), key);
        return true;
    });
    out(QStringLiteral("Notfallblatt geschrieben: %1").arg(QDir::toNativeSeparators(pdf)));
    err(QStringLiteral("Drucken Sie es aus, bewahren Sie es getrennt vom Computer und den Sicherungen auf und löschen "
                       "Sie danach die Datei. Der Schlüssel wird nicht noch einmal angezeigt."));
    if (ersetzt)
        err(QStringLiteral("Der bisherige Wiederherstellungsschlüssel gilt für neue Sicherungen nicht mehr; ältere "
                           "Sicherungen öffnet er weiterhin."));
    return kDone;
}

int cmd_backup_second_place(Context &ctx) {
    const bool aus = ctx.opts.has(QStringLiteral("aus"));
    // With --aus an empty string is passed on to remove the place. first() is read only without
    // --aus, and the registered check has then made sure that there is exactly one folder.
    set_second_place(ctx.user, aus ? QString() : ctx.opts.positional().first());
    if (aus)
        out(QStringLiteral("Zweiter Sicherungsort entfernt."));
    else
        out(QStringLiteral("Zweiter Sicherungsort: %1")
                .arg(QDir::toNativeSeparators(QFileInfo(ctx.opts.positional().first()).absoluteFilePath())));
    return kDone;
}

int cmd_backup_convert_plain(Context &ctx) {
    // Zero converted backups is no failure: the line reports 0 and the exit code stays 0.
    const int n = convert_plain_backups(ctx.user.benutzername);
    out(QStringLiteral("%1 unverschlüsselte Sicherung(en) verschlüsselt.").arg(n));
    return kDone;
}

int cmd_backup_delete_plain(Context &ctx) {
    // Counted first, so that with nothing to delete the command ends with exit code 0 and asks no
    // question.
    const qsizetype n = plain_backups().size();
    if (n == 0) {
        out(QStringLiteral("Keine unverschlüsselten Sicherungen vorhanden."));
        return kDone;
    }
    // The cli:: prefix picks the two-parameter confirmed, which takes --yes into account, and not
    // the one below that restore uses.
    if (!cli::confirmed(ctx.opts, QStringLiteral("%1 unverschlüsselte Sicherung(en) endgültig löschen?").arg(n))) {
        err(QStringLiteral("Abgebrochen – nichts wurde gelöscht."));
        return kRefused;
    }
    // The number printed comes from the deletion itself, not from n, so it can differ from the
    // question if the backups changed while it was open.
    out(QStringLiteral("%1 unverschlüsselte Sicherung(en) gelöscht.").arg(delete_plain_backups(ctx.user.benutzername)));
    return kDone;
}

// Asks whether the current database may be replaced. It knows nothing of --yes, so the caller must
// test that flag first. Warning and question go to standard error and stay visible when standard
// output is redirected.
bool confirmed(const QString &file) {
    err(QStringLiteral("Achtung: Die aktuelle Datenbank wird durch das Backup ersetzt!\n\nBackup: %1\n\n"
                       "Vorher wird automatisch eine Sicherung des aktuellen Stands erstellt.\n")
            .arg(QFileInfo(file).fileName()));
    std::fputs("Fortfahren? [j/N] ", stderr);
    std::fflush(stderr);
    std::string line;
    // End of input counts as no, so a run without a terminal or piped answer replaces nothing.
    if (!std::getline(std::cin, line)) return false;
    // Spaces and case do not matter: " JA " becomes "ja" and is accepted, while an empty line or
    // "yes" is a no.
    const QString answer = QString::fromStdString(line).trimmed().toLower();
    return answer == QStringLiteral("j") || answer == QStringLiteral("ja");
}

// Passes several gates before anything is replaced: the file must be readable, a chain that did
// not pass needs --trotz-kettenbruch, and the user must agree or have given --yes. Each refusal
// returns exit code 1 ahead of restore_backup_file.
int cmd_restore(Context &ctx) {
    const Options &opts = ctx.opts;
    const QString file = QFileInfo(opts.positional().first()).absoluteFilePath();
    QByteArray dataKey; // the backup's own key when it came from another computer
    const std::optional<BackupReport> gelesen = check_backup(file, &dataKey); // refuse an unfit file before asking
    if (!gelesen) return kRefused;
    const BackupReport &bericht = *gelesen;
    const KettenPruefung &kette = bericht.kette;
    // An unencrypted backup only brings a note; it does not stop the restore.
    if (!bericht.verschluesselt) err(PLAIN_BACKUP_NOTE);
    // True for a broken chain and also for one that could not be checked. Both need the same flag,
    // but the refusal below words them differently, because the consequences for the books differ.
    const bool broken = kette.nicht_bestanden();
    if (broken) {
        // books that cannot be shown unchanged need their own flag: --yes
        // alone does not take them
        err(kette.text());
        if (!opts.has(QStringLiteral("trotz-kettenbruch"))) {
            err(kette.status == KettenPruefung::Status::Gebrochen
                    ? QStringLiteral("Wiederherstellung abgebrochen – nichts wurde verändert. Mit --trotz-kettenbruch "
                                     "wird das Backup dennoch eingespielt; die Bücher vermerken dann, dass sie die "
                                     "Prüfung nicht bestanden haben.")
                    : QStringLiteral("Wiederherstellung abgebrochen – nichts wurde verändert. Mit --trotz-kettenbruch "
                                     "wird das Backup dennoch eingespielt und seine Hash-Kette mit dem Schlüssel dieser "
                                     "Installation neu angelegt; die Bücher vermerken dann, dass es nicht geprüft "
                                     "werden konnte."));
            return kRefused;
        }
    }
    // --trotz-kettenbruch does not answer this question: a backup with a broken chain needs both
    // flags to be restored without asking.
    if (!opts.has(QStringLiteral("yes")) && !confirmed(file)) {
        err(QStringLiteral("Wiederherstellung abgebrochen – nichts wurde verändert."));
        return kRefused;
    }
    try {
        // dataKey is empty unless check_backup needed the recovery key. broken is passed on so
        // that the restore knows the chain did not pass; it can be true here only when the user
        // gave --trotz-kettenbruch.
        restore_backup_file(file, ctx.user, broken, opts.has(QStringLiteral("ohne-sicherung")), dataKey);
    } catch (const OhneSicherungError &e) {
        err(e.message());
        err(QStringLiteral("Mit --ohne-sicherung wird das Backup dennoch eingespielt; der aktuelle Stand geht dabei "
                           "verloren."));
        return kRefused;
    }
    out(QStringLiteral("Das Backup wurde erfolgreich wiederhergestellt."));
    // A filled dataKey means that the backup was opened with its recovery key, which is the one
    // case where this installation's key changes.
    if (!dataKey.isEmpty())
        err(QStringLiteral("Der Schlüssel der Sicherung gilt jetzt für diese Installation; das Notfallblatt bleibt "
                           "gültig."));
    return kDone;
}

// Gives three outcomes: 0 for an intact chain, 1 for a broken one and 4 when it cannot be checked,
// so a script can tell a break from a missing key. The text goes to standard output only when the
// chain is intact.
int cmd_verify(Context &ctx) {
    const KettenPruefung r = pruefe_hash_kette(ctx.user); // logs a break
    if (r.intakt()) {
        out(r.text());
        return kDone;
    }
    err(r.text());
    if (r.status == KettenPruefung::Status::Gebrochen) {
        return kRefused; // exit code 1: the chain is broken
    }
    return kOther; // not checkable: no key, or no chain yet
}

} // namespace

void install_cli_encryption() {
    install_exit_guard();
    install_database_encryption(
        master_password, [](const QString &notice) { err(notice); },
        [](int attempt, const QString &error) {
            // The explanation appears once, on the first attempt; later attempts show only the
            // error that recovery_key_prompt prints.
            if (attempt == 1)
                err(QStringLiteral("Zu diesen Daten fehlt auf diesem Computer der Schlüssel (wurde der Datenordner "
                                   "kopiert?). Bitte den Wiederherstellungsschlüssel vom Notfallblatt eingeben."));
            return recovery_key_prompt(attempt, error);
        });
}

// The initialisers must keep the order of Command's fields, as C++ requires for designated
// initialisers. needs_login is left out throughout and so keeps its default, true. Each check
// throws UsageError, exit code 2.
void register_storage_commands() {
    register_command(
        {.name = QStringLiteral("backup"),
         .usage = QStringLiteral("backup                    Datenbank sichern (gibt den Pfad der Sicherung aus; Admin, Kassier)"),
         // a copy of all books and personal data, made on request: who may change the settings
         .roles = roles_with(Recht::EinstellungenAendern),
         .check = [](const Options &o) {
             // Refuses extra words instead of ignoring them, so a stray argument does not silently
             // start a backup.
             if (!o.positional().isEmpty()) throw UsageError{QStringLiteral("backup erwartet keine Argumente.")};
         },
         .run = cmd_backup});
    register_command(
        {.name = QStringLiteral("backup verify"),
         .usage = QStringLiteral("backup verify DATEI        Sicherung prüfen, ohne die Bücher zu berühren (Rückgabewert "
                                 "0 intakt, 1 unbrauchbar oder Kette unterbrochen)"),
         // what the auditors check: the books' state as the backup holds it
         .roles = roles_with(Recht::Pruefen),
         .check = [](const Options &o) {
             if (o.positional().size() != 1)
                 throw UsageError{QStringLiteral("backup verify erwartet genau eine Sicherungsdatei.")};
         },
         .run = cmd_backup_verify});
    register_command(
        {.name = QStringLiteral("recovery-key new"),
         .usage = QStringLiteral("recovery-key new --pdf DATEI  Neuen Wiederherstellungsschlüssel erstellen und als "
                                 "Notfallblatt (PDF) schreiben; der bisherige gilt für neue Sicherungen nicht mehr"),
         .roles = roles_with(Recht::Notfallschluessel),
         .valued = {QStringLiteral("pdf")},
         .check = [](const Options &o) {
             if (!o.positional().isEmpty())
                 throw UsageError{QStringLiteral("recovery-key new erwartet keine Argumente außer --pdf DATEI.")};
             // Called only for its exception when --pdf is missing; cmd_recovery_key_new reads the
             // value again.
             o.required(QStringLiteral("pdf"));
         },
         .run = cmd_recovery_key_new});
    register_command(
        {.name = QStringLiteral("backup second-place"),
         .usage = QStringLiteral("backup second-place ORDNER | --aus  Zweiten Sicherungsort setzen (erhält eine geprüfte "
                                 "Kopie jeder Sicherung) oder entfernen"),
         .roles = roles_with(Recht::Wiederherstellen),
         .flags = {QStringLiteral("aus")},
         .check = [](const Options &o) {
             // The comparison refuses both "neither" and "both": no flag and no folder is false ==
             // false, --aus with one folder is true == true. The size test is still needed for
             // --aus with two folders, where true == false would let them through.
             if (o.has(QStringLiteral("aus")) == (o.positional().size() == 1) || o.positional().size() > 1)
                 throw UsageError{QStringLiteral("backup second-place erwartet genau einen Ordner oder --aus.")};
         },
         .run = cmd_backup_second_place});
    register_command(
        {.name = QStringLiteral("backup convert-plain"),
         .usage = QStringLiteral("backup convert-plain      Unverschlüsselte Sicherungen der älteren Form verschlüsseln"),
         .roles = roles_with(Recht::Wiederherstellen),
         .check = [](const Options &o) {
             if (!o.positional().isEmpty())
                 throw UsageError{QStringLiteral("backup convert-plain erwartet keine Argumente.")};
         },
         .run = cmd_backup_convert_plain});
    register_command(
        {.name = QStringLiteral("backup delete-plain"),
         .usage = QStringLiteral("backup delete-plain [--yes]  Unverschlüsselte Sicherungen der älteren Form löschen"),
         .roles = roles_with(Recht::Wiederherstellen),
         .flags = {QStringLiteral("yes")},
         .check = [](const Options &o) {
             if (!o.positional().isEmpty())
                 throw UsageError{QStringLiteral("backup delete-plain erwartet keine Argumente.")};
         },
         .run = cmd_backup_delete_plain});
    // The roles come from the rights of the "audit" page, so the command and that page are open to
    // the same roles.
    register_command(
        {.name = QStringLiteral("verify"),
         .usage = QStringLiteral("verify                    Hash-Kette von Änderungsprotokoll und Buchungen prüfen "
                                 "(Rückgabewert 0 intakt, 1 unterbrochen)"),
         .roles = roles_for_page(QStringLiteral("audit")),
         .check = [](const Options &o) {
             if (!o.positional().isEmpty()) throw UsageError{QStringLiteral("verify erwartet keine Argumente.")};
         },
         .run = cmd_verify});
    register_command(
        {.name = QStringLiteral("restore"),
         .usage = QStringLiteral("restore DATEI [--yes] [--trotz-kettenbruch] [--ohne-sicherung]  Backup wiederherstellen "
                                 "(fragt nach, außer mit --yes; ein Backup mit unterbrochener Hash-Kette nur mit "
                                 "--trotz-kettenbruch; ohne gelungene Sicherung des aktuellen Stands nur mit "
                                 "--ohne-sicherung)"),
         // replaces the books: only who may change them
         .roles = roles_with(Recht::Wiederherstellen),
         .flags = {QStringLiteral("yes"), QStringLiteral("trotz-kettenbruch"), QStringLiteral("ohne-sicherung")},
         .check = [](const Options &o) {
             // cmd_restore takes first() without a test of its own, so this count must stay
             // exactly one.
             if (o.positional().size() != 1)
                 throw UsageError{QStringLiteral("restore erwartet genau eine Backup-Datei.")};
         },
         .run = cmd_restore});
}

} // namespace velmora::cli
