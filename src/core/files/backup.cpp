#include "files/backup.h"

#include "config/logging.h"
#include "config/paths.h"
#include "crypto/fernet.h"
#include "db/audit.h"
#include "db/config_store.h"
#include "db/connection.h"
#include "db/monatssummen.h"
#include "db/suchindex.h"
#include "db/schema.h"
#include "files/db_file.h"
#include "util/errors.h"
#include "verwaltung/rechte.h"
#include "util/file_util.h"
#include "util/heute.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QThread>

#include <algorithm>

namespace velmora {
namespace {

void copy_file_times(const QString &from, const QString &to) {
    const QFileInfo src(from);
    QFile f(to);
    if (!f.open(QIODevice::ReadWrite)) return;
    f.setFileTime(src.lastModified(), QFileDevice::FileModificationTime);
    f.setFileTime(src.lastRead(), QFileDevice::FileAccessTime);
}

void remove_db_files(const QString &db) {
    for (const QString &f : {db + QStringLiteral("-wal"), db + QStringLiteral("-shm"), db})
        secure_delete(f);
}

/// Copies `from` to `to` through a hidden ".tmp" beside it, owner-only and
/// with the source's times; an existing `to` is left alone.
void copy_new_file(const QString &from, const QString &to) {
    const QFileInfo target(to);
    const QString tmp = target.absoluteDir().filePath(QStringLiteral(".") + target.fileName() + QStringLiteral(".tmp"));
    QFile::remove(tmp);
    if (!QFile::copy(from, tmp)) {
        QFile::remove(tmp);
        throw VereinError(QStringLiteral("%1 kann nicht nach %2 kopiert werden")
                              .arg(QDir::toNativeSeparators(from), QDir::toNativeSeparators(to)));
    }
    set_owner_only(tmp);
    copy_file_times(from, tmp);
    QString error;
    if (!replace_file(tmp, to, &error)) {
        QFile::remove(tmp);
        throw VereinError(error);
    }
}

/// The receipt files (regular, not hidden) of a folder.
QStringList receipt_names(const QString &dir) {
    return QDir(dir).entryList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
}

/// The files of the receipt folder the program writes again: the copies of
/// the invoices (one per PDF made of them) and the statutes.
QSet<QString> document_copies(Connection &c) {
    QSet<QString> names;
    if (c.hasColumn(QStringLiteral("rechnungen"), QStringLiteral("rechnungsnr")))
        for (Query q = c.query(QStringLiteral("SELECT rechnungsnr || '.pdf' FROM rechnungen")); q.next();)
            if (einfacher_dateiname(q.text(0))) names.insert(q.text(0));
    const QString statuten = get_config(c, QStringLiteral("statuten_pfad"), {});
    if (!statuten.isEmpty())
        names.insert(QFileInfo(statuten).fileName());
    return names;
}

/// Copies the receipts the folder `to` lacks. Attached receipts never
/// change; a file in `refresh` (written again by the program) whose size or
/// time differs from its copy (which keeps the file times) replaces that
/// copy. With `only`, just those names are copied. Returns how many were
/// copied.
int copy_missing_receipts(const QString &from, const QString &to, const QSet<QString> *refresh = nullptr,
                          const QSet<QString> *only = nullptr) {
    if (!QFileInfo(from).isDir()) return 0;
    const QStringList haveList = receipt_names(to);
    const QSet<QString> have(haveList.begin(), haveList.end());
    int copied = 0;
    for (const QString &name : receipt_names(from)) {
        if (only && !only->contains(name)) continue;
        if (have.contains(name)) {
            if (!refresh || !refresh->contains(name)) continue;
            const QFileInfo a(QDir(from).filePath(name)), b(QDir(to).filePath(name));
            if (a.size() == b.size() && a.lastModified() == b.lastModified()) continue;
        }
        if (!QDir().mkpath(to))
            throw VereinError(QStringLiteral("Ordner kann nicht angelegt werden: %1").arg(QDir::toNativeSeparators(to)));
        copy_new_file(QDir(from).filePath(name), QDir(to).filePath(name));
        ++copied;
    }
    return copied;
}

void rotate_backups(const QString &dir) {
    QStringList names =
        QDir(dir).entryList({BACKUP_PREFIX + u'*'}, QDir::Files | QDir::Hidden | QDir::System);
    std::sort(names.begin(), names.end());
    while (names.size() > BACKUPS_KEPT) {
        const QString victim = QDir(dir).filePath(names.takeFirst());
        if (!QFile::remove(victim))
            log_warning(QStringLiteral("Altes Backup konnte nicht gelöscht werden: %1").arg(victim));
    }
}

} // namespace

QString backup_file_name(const QDateTime &when) {
    return BACKUP_PREFIX + when.toString(QStringLiteral("yyyyMMdd_HHmmss")) + QStringLiteral(".db");
}

QString create_backup(const QString &user) {
    try {
        const Paths &p = paths();
        if (p.dbPath.isEmpty() || !QFile::exists(p.dbPath))
            throw VereinError(QStringLiteral("Datenbankdatei nicht gefunden: %1").arg(p.dbPath));
        if (!QDir().mkpath(p.backupDir))
            throw VereinError(
                QStringLiteral("Backup-Ordner kann nicht angelegt werden: %1").arg(p.backupDir));
        const QString name = backup_file_name(jetzt());
        const QString path = QDir::toNativeSeparators(QDir(p.backupDir).filePath(name));
        const QString tmp = QDir(p.backupDir).filePath(QStringLiteral(".") + name + QStringLiteral(".tmp"));
        try {
            // through SQLite, so that what still sits in the write-ahead log is
            // part of the copy and no half-written page is read
            sqlite_backup_file(p.dbPath, tmp);
            set_owner_only(tmp);
            copy_file_times(p.dbPath, tmp);
            QString error;
            if (!replace_file(tmp, path, &error)) throw VereinError(error);
        } catch (const std::exception &) {
            remove_db_files(tmp); // a plain copy of the books
            throw;
        }
        QSet<QString> neuGeschrieben;
        db_connection([&](Connection &c) {
            AuditEntry e;
            e.details = QStringLiteral("Backup erstellt: %1").arg(path);
            audit_log(c, user, QStringLiteral("BACKUP"), e);
            c.commit();
            neuGeschrieben = document_copies(c);
        });
        rotate_backups(p.backupDir);
        log_info(QStringLiteral("Backup erstellt: %1").arg(path));
        // the receipts belong to the books: a backup without them shows
        // attachments whose files are gone
        try {
            const int n = copy_missing_receipts(p.belegDir, backup_receipt_dir(), &neuGeschrieben);
            if (n > 0) log_info(QStringLiteral("%1 Beleg(e) in die Sicherung kopiert").arg(n));
        } catch (const std::exception &e) {
            log_error(QStringLiteral("Belege konnten nicht gesichert werden: %1").arg(error_text(e)));
        }
        return path;
    } catch (const std::exception &e) {
        logger::log_with_trace(LogLevel::Error,
                               QStringLiteral("Backup fehlgeschlagen: %1").arg(error_text(e)), {});
        return {};
    }
}

QString backup_receipt_dir() {
    return QDir(paths().backupDir).filePath(QStringLiteral("belege"));
}

namespace {

/// Copies the chosen file (and a log beside it) to `target` and checks the
/// copy completely, so that the chosen file itself is never written to and
/// nothing is replaced by a file the program cannot work with.
bool stage_backup(const QString &file, const QString &target) {
    const QFileInfo fi(file);
    if (!fi.isFile())
        throw InputError(
            QStringLiteral("Die Datei wurde nicht gefunden:\n%1").arg(QDir::toNativeSeparators(file)));
    remove_db_files(target);
    QFile::remove(target + QStringLiteral("-journal"));
    QFile quelle(file);
    if (!quelle.copy(target)) {
        // unreadable, or no room for the copy in the data folder
        const QString grund = quelle.errorString();
        remove_db_files(target);
        throw VereinError(QStringLiteral("Backup konnte nicht gelesen oder ins Datenverzeichnis kopiert werden: %1 "
                                         "(%2) – ist der Datenträger voll?")
                              .arg(QDir::toNativeSeparators(file), grund));
    }
    set_owner_only(target);
    if (QFile::exists(file + QStringLiteral("-wal"))) {
        QFile::copy(file + QStringLiteral("-wal"), target + QStringLiteral("-wal"));
        set_owner_only(target + QStringLiteral("-wal"));
    }
    // what the file holds of its chain is read before the upgrade, which
    // lays a missing chain over whatever the file holds
    const bool ohneKette = chain_incomplete_file(target);
    try {
        validate_program_database(target);
    } catch (const InputError &e) {
        remove_db_files(target);
        log_warning(QStringLiteral("Wiederherstellung abgelehnt: %1 – %2").arg(file, e.message()));
        throw;
    }
    // the check closed the copy; fold what is left of its log into it
    if (!checkpoint_truncate(target)) {
        remove_db_files(target);
        throw VereinError(QStringLiteral("Backup konnte nicht vorbereitet werden: %1").arg(file));
    }
    secure_delete(target + QStringLiteral("-wal"));
    secure_delete(target + QStringLiteral("-shm"));
    return ohneKette;
}

/// The check of a staged backup: a file that came without a whole chain
/// cannot pass, whatever its chain says after the upgrade laid it.
KettenPruefung check_staged(const QString &staged, bool ohneKette) {
    KettenPruefung r = verify_chain_file(staged);
    // (without a key this run checks nothing at all, and says so)
    if (ohneKette && !chain_key().isEmpty() && !r.nicht_bestanden()) {
        r.status = KettenPruefung::Status::OhneKette;
        r.bruch.reset();
    }
    return r;
}

} // namespace

KettenPruefung check_backup_file(const QString &file) {
    const QString target = paths().dbPath + QStringLiteral(".pruefung");
    const bool ohneKette = stage_backup(file, target);
    KettenPruefung r;
    try {
        r = check_staged(target, ohneKette);
    } catch (...) {
        remove_db_files(target);
        throw;
    }
    remove_db_files(target);
    return r;
}

QString chain_break_question(const KettenPruefung &r) {
    if (r.status == KettenPruefung::Status::OhneKette)
        return QStringLiteral("Dieses Backup trägt keine vollständige Hash-Kette: Es stammt von einer älteren "
                              "Programmversion, oder die Kette wurde entfernt. Ob es nach dem Schreiben verändert "
                              "wurde, lässt sich nicht prüfen.\n\nWenn Sie fortfahren, wird die Kette neu angelegt, "
                              "und die wiederhergestellten Bücher vermerken, dass das Backup nicht geprüft werden "
                              "konnte.\n\nTrotzdem wiederherstellen?");
    if (r.status == KettenPruefung::Status::FremderSchluessel)
        return QStringLiteral("Die Hash-Kette dieses Backups wurde mit einem anderen Schlüssel angelegt: Es stammt von "
                              "einer anderen Installation oder von vor einem Schlüsselwechsel. Ob es nach dem "
                              "Schreiben verändert wurde, lässt sich hier nicht prüfen.\n\nWenn Sie fortfahren, wird "
                              "die Kette mit dem Schlüssel dieser Installation neu angelegt, und die "
                              "wiederhergestellten Bücher vermerken, dass das Backup nicht geprüft werden konnte."
                              "\n\nTrotzdem wiederherstellen?");
    return QStringLiteral("Die Prüfung der Hash-Kette hat ergeben, dass dieses Backup nach dem Schreiben verändert "
                          "wurde:\n\n%1\n\nWenn Sie trotzdem fortfahren, wird in den wiederhergestellten Büchern "
                          "vermerkt, dass sie die Prüfung nicht bestanden haben.\n\nTrotzdem wiederherstellen?")
        .arg(r.text());
}

void restore_backup_file(const QString &file, const UserRecord &benutzer, bool chainBreakAccepted,
                         bool withoutSafetyCopy) {
    require_recht(benutzer, Recht::Wiederherstellen);
    const QString &user = benutzer.benutzername;
    const Paths &p = paths();
    const QString incoming = p.dbPath + QStringLiteral(".restore");
    const bool ohneKette = stage_backup(file, incoming);
    QString details;
    QSet<QString> genannt; // the receipt files the restored books name
    try {
        // the chain is checked on the staged copy, before anything is replaced
        const KettenPruefung kette = check_staged(incoming, ohneKette);
        if (kette.nicht_bestanden() && !chainBreakAccepted)
            throw InputError(QStringLiteral("Das Backup wurde nicht wiederhergestellt: %1").arg(kette.text()));
        // a safety copy of the current state; without it the restore goes on
        // only when asked to (the current books may be the damaged ones). A
        // backup of this very second has the name it would get: the chosen
        // file (made a moment ago) must not be replaced by it.
        const QDateTime nun = jetzt();
        if (QFileInfo(file).absoluteFilePath() == QDir(p.backupDir).absoluteFilePath(backup_file_name(nun)))
            QThread::msleep(static_cast<unsigned long>(1001 - nun.time().msec()));
        const QString safety = create_backup(user);
        if (safety.isEmpty() && !withoutSafetyCopy)
            throw OhneSicherungError(QStringLiteral("Die Sicherung des aktuellen Stands ist fehlgeschlagen (Einzelheiten "
                                                    "im Protokoll). Das Backup wurde nicht wiederhergestellt; der "
                                                    "aktuelle Stand ist unverändert."),
                                     QStringLiteral("Sicherung fehlgeschlagen"));
        // The restored books record their own restore; the entry is in the
        // file before it replaces the working database, so both go together.
        details = QStringLiteral("Backup wiederhergestellt: %1 – Sicherung des vorherigen Stands: %2 – Benutzer: %3")
                      .arg(QDir::toNativeSeparators(file),
                           safety.isEmpty() ? QStringLiteral("keine (Sicherung fehlgeschlagen)") : safety, user);
        db_connection(
            [&](Connection &c) {
                // Totals that do not match the restored bookings are rebuilt
                // before anything reads them; books without them get them at
                // the next start.
                if (monatssummen_vorhanden(c)) monatssummen_pruefen_und_reparieren(c);
                // The search takes its candidates from the index: it is laid
                // anew from the restored bookings, with any trigger a tool
                // removed from the file, so no booking can be missed.
                if (suchindex_vorhanden(c)) {
                    suchindex_anlegen(c);
                    suchindex_neu_aufbauen(c);
                }
                if (c.hasColumn(QStringLiteral("belege"), QStringLiteral("dateiname")))
                    for (Query q = c.query(QStringLiteral("SELECT dateiname FROM belege")); q.next();)
                        genannt.insert(q.text(0));
                genannt.unite(document_copies(c));
                const auto vermerk = [&](const QString &text) {
                    AuditEntry e;
                    e.details = text;
                    audit_log(c, user, QStringLiteral("BACKUP"), e);
                };
                vermerk(details);
                if (kette.status == KettenPruefung::Status::FremderSchluessel) {
                    // books of another installation: their chain cannot be
                    // checked here, so it is laid anew under this one's key
                    // and says so, instead of failing every later check
                    lay_chain(c, chain_key());
                    vermerk(QStringLiteral("Hash-Kette des wiederhergestellten Backups war mit einem anderen "
                                           "Schlüssel angelegt und konnte nicht geprüft werden; mit dem "
                                           "Schlüssel dieser Installation neu angelegt – fortgesetzt von %1")
                                .arg(user));
                }
                if (kette.status == KettenPruefung::Status::OhneKette)
                    vermerk(QStringLiteral("Wiederhergestelltes Backup trug keine vollständige Hash-Kette; ob es "
                                           "verändert wurde, ließ sich nicht prüfen – Kette neu angelegt, "
                                           "fortgesetzt von %1")
                                .arg(user));
                if (kette.status == KettenPruefung::Status::Gebrochen)
                    vermerk(QStringLiteral("Wiederhergestellte Bücher haben die Prüfung der Hash-Kette nicht "
                                           "bestanden: %1 – fortgesetzt von %2")
                                .arg(kette.text(), user));
                c.commit();
            },
            incoming);
        if (!checkpoint_truncate(incoming)) throw VereinError(QStringLiteral("Backup konnte nicht vorbereitet werden"));
        secure_delete(incoming + QStringLiteral("-wal"));
        secure_delete(incoming + QStringLiteral("-shm"));
        // Fold the log into the working file first: a log of the old state
        // must never meet the restored file.
        if (QFile::exists(p.dbPath) && !checkpoint_truncate(p.dbPath))
            throw VereinError(QStringLiteral("Die Datenbank ist noch in Benutzung"));
        secure_delete(p.dbPath + QStringLiteral("-wal"));
        secure_delete(p.dbPath + QStringLiteral("-shm"));
        QString error;
        if (!replace_file(incoming, p.dbPath, &error)) throw VereinError(error);
    } catch (const std::exception &) {
        remove_db_files(incoming);
        throw;
    }
    log_info(QStringLiteral("Backup wiederhergestellt: %1").arg(QDir::toNativeSeparators(file)));
    log_info(details);
    // Receipts the restored books name but this data directory lacks (a
    // restore on a new computer): from the folder beside the chosen backup,
    // then from this directory's own backup folder. Only those: a copy of an
    // invoice deleted with its member stays gone.
    for (const QString &from : {QFileInfo(file).absoluteDir().filePath(QStringLiteral("belege")), backup_receipt_dir()}) {
        if (QDir::cleanPath(from) == QDir::cleanPath(p.belegDir)) continue;
        try {
            const int n = copy_missing_receipts(from, p.belegDir, nullptr, &genannt);
            if (n > 0)
                log_info(QStringLiteral("%1 Beleg(e) aus %2 zurückgeholt").arg(n).arg(QDir::toNativeSeparators(from)));
        } catch (const std::exception &e) {
            log_error(QStringLiteral("Belege konnten nicht zurückgeholt werden: %1").arg(error_text(e)));
        }
    }
    // the next start must open the restored state, not the encrypted one of before
    shutdown_db();
}

} // namespace velmora
