#include "files/backup.h"

#include "config/logging.h"
#include "config/paths.h"
#include "crypto/database_encryption.h"
#include "crypto/fernet.h"
#include "db/settings.h"
#include "files/sicherungsdatei.h"
#include "security/kettenschluessel.h"
#include "db/audit.h"
#include "db/config_store.h"
#include "db/connection.h"
#include "db/formats.h"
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
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QThread>

#include <algorithm>
#include <functional>

#include <sqlite3.h>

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

/// Keeps the newest backups of the form just written (`suffix`). Plain
/// backups of the older form are never removed by an encrypted backup: only
/// the user decides about them.
void rotate_backups(const QString &dir, const QString &suffix) {
    QStringList names =
        QDir(dir).entryList({BACKUP_PREFIX + u'*' + suffix}, QDir::Files | QDir::System);
    std::sort(names.begin(), names.end());
    while (names.size() > BACKUPS_KEPT) {
        const QString victim = QDir(dir).filePath(names.takeFirst());
        if (!QFile::remove(victim))
            log_warning(QStringLiteral("Altes Backup konnte nicht gelöscht werden: %1").arg(victim));
    }
}

} // namespace

QString backup_file_name(const QDateTime &when) {
    return BACKUP_PREFIX + when.toString(QStringLiteral("yyyyMMdd_HHmmss")) + BACKUP_SUFFIX;
}

QByteArray backup_key() {
    const DatabaseEncryption *e = db_encryption();
    return e ? e->key() : QByteArray();
}

QString backup_key_id(const QByteArray &key) {
    return key.isEmpty() ? QString() : chain_key_id(derive_chain_key(key));
}

QString ensure_verein_kennung(Connection &c, const QString &user) {
    QString kennung = setting::VEREIN_KENNUNG.get(c);
    if (!kennung.isEmpty()) return kennung;
    kennung = QString::fromLatin1(
        QByteArray::fromBase64(generate_fernet_key(), QByteArray::Base64UrlEncoding).left(16).toHex());
    setting::VEREIN_KENNUNG.set(c, kennung);
    AuditEntry e;
    e.tabelle = QStringLiteral("config");
    e.feld = setting::VEREIN_KENNUNG.key;
    e.neuer_wert = kennung;
    e.details = QStringLiteral("Kennung der Bücher für Sicherungen angelegt");
    audit_log(c, user, QStringLiteral("INSERT"), e);
    c.commit();
    return kennung;
}

namespace {

/// In password mode the key is derived from the master password: the salt
/// and count let the password open the backup elsewhere as well.
QJsonObject password_member() {
    const DatabaseEncryption *e = db_encryption();
    if (!e || e->mode() != QStringLiteral("password")) return {};
    QFile f(e->metaPath());
    if (!f.open(QIODevice::ReadOnly)) return {};
    const QJsonObject meta = QJsonDocument::fromJson(f.readAll()).object();
    return {{QStringLiteral("salt"), meta.value(QStringLiteral("kdf_salt"))},
            {QStringLiteral("iterations"), meta.value(QStringLiteral("kdf_iterations")).toInt(DatabaseEncryption::KDF_ITERATIONS)}};
}

/// Every receipt file of belege/ (regular, not hidden), by name.
QList<QPair<QString, QByteArray>> read_receipts(const QString &dir) {
    QList<QPair<QString, QByteArray>> out;
    for (const QString &name : receipt_names(dir)) {
        QFile f(QDir(dir).filePath(name));
        if (!f.open(QIODevice::ReadOnly))
            throw VereinError(QStringLiteral("Beleg kann nicht gelesen werden: %1").arg(QDir::toNativeSeparators(f.fileName())));
        out.append({name, f.readAll()});
    }
    return out;
}

} // namespace

QJsonObject recovery_wrap_for(Connection &c, const QByteArray &key) {
    const QJsonObject wrap =
        QJsonDocument::fromJson(setting::WIEDERHERSTELLUNG.get(c).toUtf8()).object();
    // a wrap of an earlier key (before a change to password mode) opens nothing
    if (wrap.isEmpty() || wrap.value(QStringLiteral("schluessel_id")).toString() != backup_key_id(key)) return {};
    return wrap;
}

namespace {

/// The backup of books that this run keeps in the clear: a plain copy of
/// the working database, the receipts copied beside it.
QString create_plain_backup(const Paths &p, const QString &user) {
    log_warning(QStringLiteral("Keine Verschlüsselung in diesem Lauf – die Sicherung wird wie die Datenbank "
                               "unverschlüsselt geschrieben"));
    const QString name = BACKUP_PREFIX + jetzt().toString(QStringLiteral("yyyyMMdd_HHmmss")) + QStringLiteral(".db");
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
    rotate_backups(p.backupDir, QStringLiteral(".db"));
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
}

} // namespace

namespace {

/// Keeps the 30 newest backups of these books in the second place; other
/// files there (another association's backups in a shared folder) stay.
void rotate_second_place(const QString &dir, const QString &kennung) {
    QStringList ours;
    for (const QString &name : QDir(dir).entryList({BACKUP_PREFIX + u'*' + BACKUP_SUFFIX}, QDir::Files, QDir::Name)) {
        try {
            if (lies_sicherungskopf(QDir(dir).filePath(name)).verein_kennung == kennung) ours << name;
        } catch (const std::exception &) {
        }
    }
    while (ours.size() > BACKUPS_KEPT) {
        const QString victim = QDir(dir).filePath(ours.takeFirst());
        if (!QFile::remove(victim))
            log_warning(QStringLiteral("Altes Backup konnte nicht gelöscht werden: %1").arg(victim));
    }
}

void note_second_place(const QString &user, const QString &seit, const QString &details) {
    db_connection([&](Connection &c) {
        setting::ZWEITER_ORT_FEHLT_SEIT.set(c, seit);
        AuditEntry e;
        e.tabelle = QStringLiteral("config");
        e.feld = setting::ZWEITER_ORT_FEHLT_SEIT.key;
        e.neuer_wert = seit;
        e.details = details;
        audit_log(c, user, QStringLiteral("BACKUP"), e);
        c.commit();
    });
}

/// Copies the backup just made to the second place, if one is set up.
void copy_to_second_place(const QString &path, const QString &user, const QString &kennung) {
    QString folder, fehltSeit;
    db_connection([&](Connection &c) {
        folder = setting::ZWEITER_SICHERUNGSORT.get(c);
        fehltSeit = setting::ZWEITER_ORT_FEHLT_SEIT.get(c);
    });
    if (folder.isEmpty()) return;
    const QString name = QFileInfo(path).fileName();
    const QString target = QDir(folder).filePath(name);
    const QString tmp = QDir(folder).filePath(QStringLiteral(".") + name + QStringLiteral(".tmp"));
    try {
        if (!QFileInfo(folder).isDir())
            throw VereinError(QStringLiteral("Ordner nicht gefunden: %1").arg(QDir::toNativeSeparators(folder)));
        QFile in(path);
        if (!in.open(QIODevice::ReadOnly)) throw VereinError(QStringLiteral("Sicherung nicht lesbar: %1").arg(path));
        const QByteArray bytes = in.readAll();
        QFile::remove(tmp);
        QFile out(tmp);
        if (!open_new_owner_only(out)) throw VereinError(schreibfehler(tmp, out));
        if (out.write(bytes) != bytes.size() || !sync_file(out)) {
            const QString why = schreibfehler(tmp, out);
            out.close();
            throw VereinError(why);
        }
        out.close();
        // checked after copying: what arrived is what was verified here
        QFile back(tmp);
        if (!back.open(QIODevice::ReadOnly) || back.readAll() != bytes)
            throw VereinError(QStringLiteral("Die Kopie im zweiten Sicherungsort weicht vom Original ab"));
        back.close();
        QString error;
        if (!replace_file(tmp, target, &error)) throw VereinError(error);
        sync_dir(folder);
        rotate_second_place(folder, kennung);
        log_info(QStringLiteral("Backup in den zweiten Sicherungsort kopiert: %1").arg(QDir::toNativeSeparators(target)));
        if (!fehltSeit.isEmpty())
            note_second_place(user, {}, QStringLiteral("Zweiter Sicherungsort wieder erreichbar: %1")
                                            .arg(QDir::toNativeSeparators(folder)));
    } catch (const std::exception &e) {
        QFile::remove(tmp);
        log_warning(QStringLiteral("Zweiter Sicherungsort nicht erreichbar: %1 – %2")
                        .arg(QDir::toNativeSeparators(folder), error_text(e)));
        if (fehltSeit.isEmpty()) {
            try {
                note_second_place(user, jetzt_text(),
                                  QStringLiteral("Zweiter Sicherungsort nicht erreichbar: %1 – %2")
                                      .arg(QDir::toNativeSeparators(folder), error_text(e)));
            } catch (const std::exception &) {
                // the log has it; the backup itself is made
            }
        }
    }
}

} // namespace

QString second_place_warning(Connection &c) {
    if (setting::ZWEITER_SICHERUNGSORT.get(c).isEmpty()) return {};
    const QString seit = setting::ZWEITER_ORT_FEHLT_SEIT.get(c);
    if (seit.isEmpty()) return {};
    return QStringLiteral("Zweiter Sicherungsort nicht erreichbar seit %1")
        .arg(format_datum(seit.left(10)) + seit.mid(10, 6));
}

void set_second_place(const UserRecord &user, const QString &folderIn) {
    require_recht(user, Recht::Wiederherstellen);
    const QString folder = folderIn.trimmed().isEmpty() ? QString() : QFileInfo(folderIn.trimmed()).absoluteFilePath();
    if (!folder.isEmpty()) {
        if (!QFileInfo(folder).isDir())
            throw InputError(QStringLiteral("Der Ordner wurde nicht gefunden:\n%1").arg(QDir::toNativeSeparators(folder)));
        const QString data = QFileInfo(paths().baseDir).absoluteFilePath();
        if (folder == data || folder.startsWith(data + u'/'))
            throw InputError(QStringLiteral("Der zweite Sicherungsort muss außerhalb des Datenverzeichnisses liegen – am "
                                            "besten auf einem anderen Datenträger (USB-Stick, Netzlaufwerk, "
                                            "synchronisierter Cloud-Ordner)."));
        QFile probe(QDir(folder).filePath(QStringLiteral(".velmoraverein_probe.tmp")));
        if (!open_new_owner_only(probe))
            throw InputError(QStringLiteral("In den Ordner kann nicht geschrieben werden:\n%1")
                                 .arg(QDir::toNativeSeparators(folder)));
        probe.close();
        probe.remove();
    }
    db_connection([&](Connection &c) {
        const QString alt = setting::ZWEITER_SICHERUNGSORT.get(c);
        if (alt == folder) return;
        setting::ZWEITER_SICHERUNGSORT.set(c, folder);
        setting::ZWEITER_ORT_FEHLT_SEIT.set(c, QString());
        AuditEntry e;
        e.tabelle = QStringLiteral("config");
        e.feld = setting::ZWEITER_SICHERUNGSORT.key;
        e.alter_wert = alt;
        e.neuer_wert = folder;
        e.details = QStringLiteral("zweiter_sicherungsort: '%1' → '%2'").arg(alt, folder);
        audit_log(c, user.benutzername, QStringLiteral("UPDATE"), e);
        c.commit();
    });
}

QString create_backup(const QString &user) {
    try {
        const Paths &p = paths();
        if (p.dbPath.isEmpty() || !QFile::exists(p.dbPath))
            throw VereinError(QStringLiteral("Datenbankdatei nicht gefunden: %1").arg(p.dbPath));
        if (!QDir().mkpath(p.backupDir))
            throw VereinError(
                QStringLiteral("Backup-Ordner kann nicht angelegt werden: %1").arg(p.backupDir));
        const QByteArray key = backup_key();
        // books kept in the clear for this run (no encryption at rest) are
        // backed up as they are kept
        if (key.isEmpty()) return create_plain_backup(p, user);
        SicherungsInhalt inhalt;
        inhalt.kopf.erstellt = jetzt_text();
        inhalt.kopf.schluessel_id = backup_key_id(key);
        inhalt.kopf.passwort = password_member();
        db_connection([&](Connection &c) {
            inhalt.kopf.verein_kennung = ensure_verein_kennung(c, user);
            inhalt.kopf.wiederherstellung = recovery_wrap_for(c, key);
        });
        const QString name = backup_file_name(jetzt());
        const QString path = QDir::toNativeSeparators(QDir(p.backupDir).filePath(name));
        // through SQLite, so that what still sits in the write-ahead log is
        // part of the image and no half-written page is read; in memory only
        inhalt.datenbank = datenbank_abbild(p.dbPath);
        inhalt.belege = read_receipts(p.belegDir);
        schreibe_sicherung(path, inhalt, key);
        db_connection([&](Connection &c) {
            AuditEntry e;
            e.details = QStringLiteral("Backup erstellt: %1").arg(path);
            audit_log(c, user, QStringLiteral("BACKUP"), e);
            c.commit();
        });
        rotate_backups(p.backupDir, BACKUP_SUFFIX);
        log_info(QStringLiteral("Backup erstellt: %1").arg(path));
        copy_to_second_place(path, user, inhalt.kopf.verein_kennung);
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

/// What staging found out about a backup.
struct Staged {
    bool ohneKette = false;
    bool verschluesselt = false;
    QByteArray key; // the database key the backup was made with (encrypted backups)
    SicherungsKopf kopf;
    QList<QPair<QString, QByteArray>> belege; // the receipts inside an encrypted backup
    BackupFacts facts;
};

/// The facts of a staged copy, read (read-only) before the upgrade changes
/// anything. A file that is not this program's books gives none; the checks
/// that follow say why.
BackupFacts read_facts(const QString &staged) {
    BackupFacts f;
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(staged).constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close_v2(db);
        return f;
    }
    const auto row = [db](const char *sql, const std::function<void(sqlite3_stmt *)> &take) {
        sqlite3_stmt *st = nullptr;
        if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW) take(st);
        sqlite3_finalize(st);
    };
    const auto text = [](sqlite3_stmt *st, int i) {
        const auto *t = sqlite3_column_text(st, i);
        return t ? QString::fromUtf8(reinterpret_cast<const char *>(t)) : QString();
    };
    row("SELECT COUNT(*), MIN(datum), MAX(datum) FROM buchungen", [&](sqlite3_stmt *st) {
        f.buchungen = sqlite3_column_int64(st, 0);
        f.von = text(st, 1);
        f.bis = text(st, 2);
    });
    row("SELECT zeitpunkt, aktion, benutzer FROM audit_log ORDER BY id DESC LIMIT 1", [&](sqlite3_stmt *st) {
        f.neuester = QStringLiteral("%1 – %2 (%3)").arg(text(st, 0), text(st, 1), text(st, 2));
    });
    row("SELECT kette FROM audit_log ORDER BY id DESC LIMIT 1", [&](sqlite3_stmt *st) {
        if (sqlite3_column_type(st, 0) != SQLITE_NULL) f.fingerabdruck = chain_fingerprint(text(st, 0));
    });
    sqlite3_close_v2(db);
    return f;
}

/// The current books' identifier and whether they hold any booking.
std::pair<QString, bool> current_books() {
    const QString db = paths().dbPath;
    if (db.isEmpty() || !QFile::exists(db)) return {{}, false};
    try {
        return db_connection([](Connection &c) {
            return std::pair<QString, bool>{setting::VEREIN_KENNUNG.get(c),
                                            c.exists(QStringLiteral("SELECT 1 FROM buchungen"))};
        });
    } catch (const std::exception &) {
        return {{}, false};
    }
}

/// The key that opens an encrypted backup: the one given (taken from the
/// recovery key), else this run's. Another association's backup is refused
/// first, whatever key is at hand.
QByteArray key_for(const SicherungsKopf &kopf, const QByteArray &given) {
    // Two data folders on one computer share its key: books under this key
    // that name other books are another association's. (A backup under
    // another key comes from another computer and opens only with its
    // recovery key, which is proof enough.)
    const auto [kennung, mitBuchungen] = current_books();
    if (mitBuchungen && !kennung.isEmpty() && !kopf.verein_kennung.isEmpty() && kennung != kopf.verein_kennung &&
        kopf.schluessel_id == backup_key_id(backup_key()))
        throw SicherungsFehler(SicherungsFehler::Art::FremderVerein,
                               sicherungsfehler_text(SicherungsFehler::Art::FremderVerein));
    const QByteArray key = given.isEmpty() ? backup_key() : given;
    if (key.isEmpty() || backup_key_id(key) != kopf.schluessel_id) {
        const auto art = given.isEmpty() ? SicherungsFehler::Art::AndererSchluessel : SicherungsFehler::Art::FalscherSchluessel;
        throw SicherungsFehler(art, sicherungsfehler_text(art));
    }
    return key;
}

/// Brings the chosen backup to `target` — an encrypted one decrypted in
/// memory and written only there, beside the working database and like it
/// owner-only; a plain one of the older form copied — and checks the copy
/// completely, so that the chosen file itself is never written to and
/// nothing is replaced by a file the program cannot work with.
Staged stage_backup(const QString &file, const QString &target, const QByteArray &givenKey = {}) {
    Staged st;
    const SicherungsArt art = sicherungsart(file);
    if (art == SicherungsArt::Fehlt)
        throw InputError(
            QStringLiteral("Die Datei wurde nicht gefunden:\n%1").arg(QDir::toNativeSeparators(file)));
    // an empty file or one of unknown content goes the way of a plain
    // backup, whose checks say what it is not
    remove_db_files(target);
    QFile::remove(target + QStringLiteral("-journal"));
    if (art == SicherungsArt::Verschluesselt) {
        st.verschluesselt = true;
        st.kopf = lies_sicherungskopf(file);
        st.key = key_for(st.kopf, givenKey);
        SicherungsInhalt inhalt = lies_sicherung(file, st.key);
        pruefe_datenbank_abbild(inhalt.datenbank, file);
        st.belege = std::move(inhalt.belege);
        try {
            write_file_atomic(target, inhalt.datenbank, true);
        } catch (const std::exception &e) {
            remove_db_files(target);
            throw VereinError(QStringLiteral("Backup konnte nicht ins Datenverzeichnis geschrieben werden: %1 "
                                             "– ist der Datenträger voll?")
                                  .arg(error_text(e)));
        }
    } else {
        precheck_database_file(file, QFileInfo(target).absolutePath()); // before a byte is copied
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
    }
    // what the file holds of its chain is read before the upgrade, which
    // lays a missing chain over whatever the file holds
    st.ohneKette = chain_incomplete_file(target);
    st.facts = read_facts(target);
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
    return st;
}

/// The check of a staged backup: a file that came without a whole chain
/// cannot pass, whatever its chain says after the upgrade laid it.
KettenPruefung check_staged(const QString &staged, const Staged &st) {
    // an encrypted backup is checked under the key it was made with
    const QByteArray chainKey = st.key.isEmpty() ? chain_key() : derive_chain_key(st.key);
    KettenPruefung r = verify_chain_file(staged, chainKey);
    const bool ohneKette = st.ohneKette;
    // (without a key this run checks nothing at all, and says so)
    if (ohneKette && !chainKey.isEmpty() && !r.nicht_bestanden()) {
        r.status = KettenPruefung::Status::OhneKette;
        r.bruch.reset();
    }
    return r;
}

} // namespace

BackupReport verify_backup_file(const QString &file, const QByteArray &dataKey) {
    const QString target = paths().dbPath + QStringLiteral(".pruefung");
    BackupReport r;
    try {
        const Staged st = stage_backup(file, target, dataKey);
        r.verschluesselt = st.verschluesselt;
        r.erstellt = st.kopf.erstellt;
        r.belege = st.belege.size();
        r.facts = st.facts;
        r.kette = check_staged(target, st);
        r.wiederherstellbar = !st.kopf.wiederherstellung.isEmpty();
    } catch (...) {
        remove_db_files(target);
        throw;
    }
    remove_db_files(target);
    return r;
}

KettenPruefung check_backup_file(const QString &file, const QByteArray &dataKey) {
    return verify_backup_file(file, dataKey).kette;
}

namespace {
QString zeitpunkt_text(const QString &ts) {
    return format_datum(ts.left(10)) + ts.mid(10, 6);
}
} // namespace

QStringList BackupReport::zeilen() const {
    QStringList z;
    if (!verschluesselt) z << PLAIN_BACKUP_NOTE;
    else if (!erstellt.isEmpty()) z << QStringLiteral("Sicherung vom: %1").arg(zeitpunkt_text(erstellt));
    z << QStringLiteral("Buchungen: %1").arg(facts.buchungen);
    if (facts.buchungen > 0)
        z << QStringLiteral("Zeitraum: %1 bis %2").arg(format_datum(facts.von), format_datum(facts.bis));
    if (verschluesselt) z << QStringLiteral("Belegdateien: %1").arg(belege);
    if (!facts.neuester.isEmpty()) z << QStringLiteral("Neuester Eintrag: %1").arg(facts.neuester);
    if (!facts.fingerabdruck.isEmpty()) z << QStringLiteral("Fingerabdruck: %1").arg(facts.fingerabdruck);
    z << QStringLiteral("Hash-Kette: %1").arg(kette.text());
    if (verschluesselt && !wiederherstellbar)
        z << QStringLiteral("Diese Sicherung enthält keinen Wiederherstellungsschlüssel und lässt sich nur auf "
                            "diesem Computer wiederherstellen.");
    return z;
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

namespace {

/// Encrypts the backups of backups/ that lie under `oldKey` anew under
/// `newKey`, each checked before it replaces the old file. A backup that
/// cannot be re-encrypted stays as it was, with an error in the log.
void rekey_backups(const QByteArray &oldKey, const QByteArray &newKey) {
    if (oldKey.isEmpty()) return;
    const QDir dir(paths().backupDir);
    QJsonObject wrap;
    QString kennung;
    try {
        db_connection([&](Connection &c) {
            wrap = recovery_wrap_for(c, newKey);
            kennung = setting::VEREIN_KENNUNG.get(c);
        });
    } catch (const std::exception &) {
    }
    int n = 0;
    for (const QString &name : dir.entryList({BACKUP_PREFIX + u'*' + BACKUP_SUFFIX}, QDir::Files, QDir::Name)) {
        const QString path = dir.filePath(name);
        try {
            if (lies_sicherungskopf(path).schluessel_id != backup_key_id(oldKey)) continue;
            SicherungsInhalt inhalt = lies_sicherung(path, oldKey);
            inhalt.kopf.schluessel_id = backup_key_id(newKey);
            // earlier states of this installation: restorable to these books
            if (!kennung.isEmpty()) inhalt.kopf.verein_kennung = kennung;
            inhalt.kopf.wiederherstellung = wrap;
            inhalt.kopf.passwort = password_member();
            schreibe_sicherung(path, inhalt, newKey);
            ++n;
        } catch (const std::exception &e) {
            log_error(QStringLiteral("Sicherung %1 konnte nicht unter dem übernommenen Schlüssel neu verschlüsselt "
                                     "werden und lässt sich nur mit dem früheren Schlüssel öffnen: %2")
                          .arg(name, error_text(e)));
        }
    }
    if (n > 0) log_info(QStringLiteral("%1 Sicherung(en) unter dem übernommenen Schlüssel neu verschlüsselt").arg(n));
}

} // namespace

void restore_backup_file(const QString &file, const UserRecord &benutzer, bool chainBreakAccepted,
                         bool withoutSafetyCopy, const QByteArray &dataKey) {
    require_recht(benutzer, Recht::Wiederherstellen);
    const QString &user = benutzer.benutzername;
    const Paths &p = paths();
    const QString incoming = p.dbPath + QStringLiteral(".restore");
    const Staged st = stage_backup(file, incoming, dataKey);
    // a backup of another computer, opened with the recovery key: its key
    // becomes this installation's, so that its chain stays what it was
    const bool fremderSchluessel = st.verschluesselt && backup_key_id(st.key) != backup_key_id(backup_key());
    QString details;
    QSet<QString> genannt; // the receipt files the restored books name
    try {
        if (fremderSchluessel && !db_encryption())
            throw VereinError(QStringLiteral("Ohne Verschlüsselung in diesem Lauf kann der Schlüssel der Sicherung "
                                             "nicht übernommen werden"));
        // a key that cannot become this installation's is refused before
        // anything is replaced
        if (fremderSchluessel && db_encryption()->mode() == QStringLiteral("password") &&
            st.kopf.passwort.value(QStringLiteral("iterations")).toInt() != DatabaseEncryption::KDF_ITERATIONS)
            throw InputError(QStringLiteral("Diese Installation ist mit einem Master-Passwort geschützt, die Sicherung "
                                            "stammt von einer Installation ohne. Bitte die Sicherung auf einer "
                                            "Installation ohne Master-Passwort wiederherstellen.\n\nEs wurde nichts "
                                            "verändert."));
        // the chain is checked on the staged copy, before anything is replaced
        const KettenPruefung kette = check_staged(incoming, st);
        if (kette.nicht_bestanden() && !chainBreakAccepted)
            throw InputError(QStringLiteral("Das Backup wurde nicht wiederhergestellt: %1").arg(kette.text()));
        // a safety copy of the current state; without it the restore goes on
        // only when asked to (the current books may be the damaged ones). A
        // backup of this very second has the name it would get: the chosen
        // file (made a moment ago) must not be replaced by it.
        const QDateTime nun = jetzt();
        const QString chosen = QFileInfo(file).absoluteFilePath();
        const QString thisSecond = QDir(p.backupDir).absoluteFilePath(backup_file_name(nun));
        if (chosen == thisSecond || chosen == thisSecond.chopped(BACKUP_SUFFIX.size()) + QStringLiteral(".db"))
            QThread::msleep(static_cast<unsigned long>(1001 - nun.time().msec()));
        const QString safety = create_backup(user);
        if (safety.isEmpty() && !withoutSafetyCopy)
            throw OhneSicherungError(QStringLiteral("Die Sicherung des aktuellen Stands ist fehlgeschlagen (Einzelheiten "
                                                    "im Protokoll). Das Backup wurde nicht wiederhergestellt; der "
                                                    "aktuelle Stand ist unverändert."),
                                     QStringLiteral("Sicherung fehlgeschlagen"));
        // The restored books record their own restore; the entry is in the
        // file before it replaces the working database, so both go together.
        // It extends their chain under the key they were made with.
        if (fremderSchluessel) set_chain_key(derive_chain_key(st.key));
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
                if (fremderSchluessel)
                    vermerk(QStringLiteral("Sicherung eines anderen Computers mit dem Wiederherstellungsschlüssel "
                                           "geöffnet; ihr Datenbankschlüssel gilt jetzt für diese Installation – "
                                           "Hash-Kette geprüft: %1")
                                .arg(kette.text()));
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
        if (fremderSchluessel) set_chain_key_from_database_key(backup_key());
        throw;
    }
    if (fremderSchluessel) {
        // only now: had the key been taken before the books were replaced, the
        // next start could not open the books of before
        QByteArray salt;
        if (st.kopf.passwort.value(QStringLiteral("iterations")).toInt() == DatabaseEncryption::KDF_ITERATIONS)
            salt = QByteArray::fromBase64(st.kopf.passwort.value(QStringLiteral("salt")).toString().toLatin1());
        const QByteArray oldKey = backup_key();
        try {
            db_encryption()->adopt_key(st.key, salt);
            // the backups of this installation made so far (the safety copy
            // of a moment ago among them) would open with nothing any more
            rekey_backups(oldKey, st.key);
        } catch (const std::exception &e) {
            set_chain_key_from_database_key(backup_key());
            shutdown_db();
            throw VereinError(QStringLiteral("Die Sicherung ist eingespielt, aber ihr Schlüssel konnte nicht übernommen "
                                             "werden: %1\nDie Hash-Kette lässt sich deshalb hier nicht prüfen.")
                                  .arg(error_text(e)));
        }
    }
    log_info(QStringLiteral("Backup wiederhergestellt: %1").arg(QDir::toNativeSeparators(file)));
    log_info(details);
    // Receipts the restored books name but this data directory lacks (a
    // restore on a new computer). Only those: a copy of an invoice deleted
    // with its member stays gone. An encrypted backup carries them inside;
    // for a plain one of the older form they lie in the folder beside the
    // chosen backup or in this directory's own backup folder.
    if (st.verschluesselt) {
        int n = 0;
        for (const auto &[name, bytes] : st.belege) {
            const QString to = QDir(p.belegDir).filePath(name);
            if (!genannt.contains(name) || QFile::exists(to)) continue;
            try {
                QDir().mkpath(p.belegDir);
                write_file_atomic(to, bytes, true);
                ++n;
            } catch (const std::exception &e) {
                log_error(QStringLiteral("Beleg konnte nicht zurückgeholt werden: %1").arg(error_text(e)));
            }
        }
        if (n > 0) log_info(QStringLiteral("%1 Beleg(e) aus der Sicherung zurückgeholt").arg(n));
    } else {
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
    }
    // the next start must open the restored state, not the encrypted one of before
    shutdown_db();
}

} // namespace velmora

namespace velmora {

QStringList plain_backups() {
    const QDir dir(paths().backupDir);
    QStringList out;
    for (const QString &name : dir.entryList({BACKUP_PREFIX + QStringLiteral("*.db")}, QDir::Files, QDir::Name))
        if (sicherungsart(dir.filePath(name)) == SicherungsArt::Unverschluesselt) out << dir.filePath(name);
    return out;
}

QString plain_backups_notice(int n) {
    return QStringLiteral("Im Backup-Ordner liegen %1 Sicherung(en) der älteren, unverschlüsselten Form. Sie enthalten "
                          "alle Daten im Klartext – auch die von Mitgliedern, die inzwischen gelöscht oder "
                          "anonymisiert wurden.\n\nSie können in verschlüsselte Sicherungen umgewandelt oder gelöscht "
                          "werden; ohne Ihre Entscheidung wird keine gelöscht.")
        .arg(n);
}

namespace {

/// The receipt files that the plain backup's books name, from the plain
/// copies in backups/belege/.
QList<QPair<QString, QByteArray>> plain_backup_receipts(const QString &plain) {
    QList<QPair<QString, QByteArray>> out;
    QSet<QString> names;
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(plain).constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt *st = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT dateiname FROM belege", -1, &st, nullptr) == SQLITE_OK)
            while (sqlite3_step(st) == SQLITE_ROW)
                if (const auto *t = sqlite3_column_text(st, 0)) names.insert(QString::fromUtf8(reinterpret_cast<const char *>(t)));
        sqlite3_finalize(st);
    }
    sqlite3_close_v2(db);
    const QDir dir(backup_receipt_dir());
    for (const QString &name : receipt_names(dir.path())) {
        if (!names.contains(name)) continue;
        QFile f(dir.filePath(name));
        if (f.open(QIODevice::ReadOnly)) out.append({name, f.readAll()});
    }
    return out;
}

void remove_plain_receipts() {
    const QString dir = backup_receipt_dir();
    if (!QFileInfo(dir).isDir()) return;
    for (const QString &name : QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot))
        secure_delete(QDir(dir).filePath(name));
    QDir().rmdir(dir);
}

void note_plain_backups(const QString &user, const QString &details) {
    db_connection([&](Connection &c) {
        AuditEntry e;
        e.details = details;
        audit_log(c, user, QStringLiteral("BACKUP"), e);
        c.commit();
    });
    log_info(details);
}

} // namespace

int convert_plain_backups(const QString &user) {
    const QByteArray key = backup_key();
    if (key.isEmpty())
        throw VereinError(QStringLiteral("Kein Datenbankschlüssel in diesem Lauf – die Sicherungen können nicht "
                                         "verschlüsselt werden"));
    const QStringList plain = plain_backups();
    if (plain.isEmpty()) return 0;
    QString kennung;
    db_connection([&](Connection &c) { kennung = ensure_verein_kennung(c, user); });
    QJsonObject wrap;
    db_connection([&](Connection &c) { wrap = recovery_wrap_for(c, key); });
    int n = 0;
    try {
        for (const QString &file : plain) {
            const QString target = file.chopped(3) + BACKUP_SUFFIX;
            SicherungsInhalt inhalt;
            const QString stamp = QFileInfo(file).completeBaseName().mid(BACKUP_PREFIX.size());
            const QDateTime when = QDateTime::fromString(stamp, QStringLiteral("yyyyMMdd_HHmmss"));
            inhalt.kopf.erstellt = when.isValid() ? when.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) : jetzt_text();
            inhalt.kopf.schluessel_id = backup_key_id(key);
            inhalt.kopf.verein_kennung = kennung;
            inhalt.kopf.wiederherstellung = wrap;
            inhalt.kopf.passwort = password_member();
            inhalt.datenbank = datenbank_abbild(file);
            pruefe_datenbank_abbild(inhalt.datenbank, file);
            inhalt.belege = plain_backup_receipts(file);
            schreibe_sicherung(target, inhalt, key);
            remove_db_files(file);
            ++n;
        }
    } catch (...) {
        if (n > 0)
            note_plain_backups(user, QStringLiteral("%1 unverschlüsselte Sicherung(en) der älteren Form verschlüsselt").arg(n));
        throw;
    }
    remove_plain_receipts();
    note_plain_backups(user, QStringLiteral("%1 unverschlüsselte Sicherung(en) der älteren Form verschlüsselt").arg(n));
    return n;
}

int delete_plain_backups(const QString &user) {
    const QStringList plain = plain_backups();
    for (const QString &file : plain)
        remove_db_files(file);
    remove_plain_receipts();
    if (!plain.isEmpty())
        note_plain_backups(user, QStringLiteral("%1 unverschlüsselte Sicherung(en) der älteren Form gelöscht").arg(plain.size()));
    return static_cast<int>(plain.size());
}

} // namespace velmora
