/*
 * Keeps the SQLite books encrypted at rest and hands the program a plain working file for the
 * length of a session. Opening takes a lock on the data, obtains a Fernet key from whichever
 * protection is set up (DPAPI, master password, system key store or key file), settles what an
 * interrupted run left behind and decrypts. Closing encrypts the working file back and wipes it,
 * and a process-exit hook does the same if nobody closed. The key stays in the instance's memory,
 * and the hash chain's key is derived from it, so both change together. The free functions at the
 * end guard one shared instance with a mutex; the instance methods that write the files take a
 * second mutex inside it.
 */
#include "crypto/database_encryption.h"

#include "config/logging.h"
#include "crypto/fernet.h"
#include "crypto/secret_store.h"
#include "db/connection.h"
#include "db/hash_kette.h"
#include "security/kettenschluessel.h"
#include "files/db_file.h"
#include "files/leftovers.h"
#include "util/file_util.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLockFile>
#include <QStorageInfo>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <mutex>

#ifdef Q_OS_WIN
#include "crypto/dpapi_win.h"
#include "util/heute.h"
#include <windows.h>
#endif

namespace velmora {

// This text is encrypted into the key-meta file as verify_token and compared after decryption in
// unlock_key(). Changing it would make existing password installations fail with
// "Verifikations-Token passt nicht" even though the password is right.
const QByteArray DatabaseEncryption::VERIFY_MARKER = QByteArrayLiteral("VELMORA-VERIFY-V2");

// The separate kind lets a caller tell a damaged file, which needs a backup of the key folder,
// from a wrong password, which needs another try. As a KeyUnlockError it also passes unchanged
// through the rethrow in unlock_key().
KeyMetaDamaged::KeyMetaDamaged(const QString &path, const QString &why)
    : KeyUnlockError(QStringLiteral("Die Schlüssel-Metadatei ist beschädigt oder nicht lesbar: %1 (%2). Die "
                                    "Datenbank wurde nicht geöffnet und nichts verändert; die Datei muss aus einer "
                                    "Sicherung des Schlüssel-Verzeichnisses zurückgeholt werden.")
                         .arg(QDir::toNativeSeparators(path), why),
                     Kind::MetaDamaged) {}

namespace {

// These names are looked up in the key folder of existing installations. With another name for the
// key-meta file, open() would not find the old one and would treat the installation as one that
// has none.
const QString kMetaName = QStringLiteral("velmora.keymeta");
const QString kLegacyName = QStringLiteral("velmora.key");
const QString kFallbackName = QStringLiteral("velmora.fallback.key");
// Together with the account name built in system_secret_store() this identifies the entry in the
// system's key store; a changed value would no longer find a key stored earlier.
const QString kKeychainService = QStringLiteral("VelmoraVerein");

// The fixed-width form sorts as text in the order of time, for example 20260305_140211 before
// 20260305_140212. drop_superseded_states() relies on this to find the newest file by name alone.
QString timestamp() {
    return jetzt().toString(QStringLiteral("yyyyMMdd_HHmmss"));
}

/// A working file beside the encrypted one is what a crash leaves, and also
/// what an end whose encryption failed (a full disk) leaves on purpose.
QString leftover_lead() {
    // Ends with a full stop and no space, so the texts appended to it begin with a space of their
    // own.
    return QStringLiteral("Die Arbeitsdatei der letzten Sitzung ist unverschlüsselt zurückgeblieben (das Programm "
                          "wurde nicht ordnungsgemäß beendet, oder die Verschlüsselung beim Beenden ist "
                          "fehlgeschlagen).");
}

// The buffer starts uninitialised, so a failing generator must end in an exception: returning the
// bytes anyway would hand out a salt that is not random.
QByteArray random_bytes(int n) {
    QByteArray b(n, Qt::Uninitialized);
    if (RAND_bytes(reinterpret_cast<unsigned char *>(b.data()), n) != 1)
        throw VereinError(QStringLiteral("Keine Zufallszahlen verfügbar"));
    return b;
}

/// The key-meta file is a few hundred bytes; anything much larger is not one.
constexpr qint64 kMetaMaxBytes = 64 * 1024;

/// Reads the key-meta file. False when it is missing, and also when it
/// cannot be read or is no JSON object: then `damage` (if given) names why,
/// and the file counts as damaged, not as absent.
bool read_meta(const QString &path, QJsonObject *out, QString *damage = nullptr) {
    QFile f(path);
    // A missing file returns before `damage` is touched. unlock_key() relies on that: false with
    // an empty `damage` means absent, false with a text means damaged.
    if (!f.exists()) return false;
    const auto damaged = [&](const QString &why) {
        log_error(QStringLiteral("Metadatei konnte nicht gelesen werden: %1").arg(why));
        if (damage) *damage = why;
        return false;
    };
    if (!f.open(QIODevice::ReadOnly)) return damaged(f.errorString());
    // Reading one byte past the limit shows that a file is too big without loading it whole: 65536
    // bytes still pass, while 65537 or more give a result of 65537 and are refused.
    const QByteArray bytes = f.read(kMetaMaxBytes + 1);
    if (bytes.size() > kMetaMaxBytes) return damaged(QStringLiteral("größer als %1 Bytes").arg(kMetaMaxBytes));
    // A failed read can also return fewer bytes than the file has, so the error state is checked
    // before the text is parsed; otherwise a disk error would be reported as broken JSON.
    if (f.error() != QFileDevice::NoError) return damaged(f.errorString());
    QJsonParseError err;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &err);
    if (err.error != QJsonParseError::NoError || !doc.isObject())
        return damaged(err.error != QJsonParseError::NoError ? err.errorString() : QStringLiteral("kein Objekt"));
    *out = doc.object();
    return true;
}

/// JSON with two spaces of indentation, members in the given order.
QByteArray meta_json(const QList<QPair<QString, QJsonValue>> &members) {
    // The object is put together by hand because QJsonObject sorts its members by name and would
    // lose the given order. Member names are inserted without escaping, so they must be plain
    // names without quotes or backslashes.
    QByteArray out = "{\n";
    for (int i = 0; i < members.size(); ++i) {
        // QJsonDocument holds only an array or an object at its top. The value is therefore
        // wrapped in an array and the brackets are cut off again: 2 becomes [2] and then 2, and a
        // string keeps its quotes and escapes.
        QByteArray value = QJsonDocument(QJsonArray{members[i].second}).toJson(QJsonDocument::Compact);
        value = value.mid(1, value.size() - 2);
        out += "  \"" + members[i].first.toUtf8() + "\": " + value + (i + 1 < members.size() ? ",\n" : "\n");
    }
    out += "}\n";
    return out;
}

void write_meta(const QString &path, const QList<QPair<QString, QJsonValue>> &members) {
    write_file_atomic(path, meta_json(members), true);
}

/// A side file of SQLite beside a database file.
QString side(const QString &db, const char *suffix) {
    // An empty suffix gives the database file itself, which lets the loops over "-wal", "-shm" and
    // "" handle all three files alike.
    return db + QLatin1String(suffix);
}

/// Moves a database and its log files aside under a new name. True when the
/// database itself moved.
bool move_db_aside(const QString &db, const QString &target, QString *error) {
    // The log files take the target's name plus their suffix, so SQLite still finds them beside
    // the moved database. Their failures are not reported; `error` and the result speak of the
    // database file only.
    for (const char *s : {"-wal", "-shm"}) {
        if (QFile::exists(side(db, s))) replace_file(side(db, s), side(target, s), nullptr);
    }
    return replace_file(db, target, error);
}

/// What the open working file holds. It can be deleted or replaced while the
/// program runs (by hand, or by an export saved under its name), and SQLite
/// then opens an empty or foreign file without complaint. Such a file must
/// never be encrypted over the books. Only a file that answers is judged: a
/// busy or failing file counts as the books (and its encryption may fail as
/// before, keeping it for the next start).
enum class Arbeitsdatei { Buecher, Leer, Fremd };

// Judges by content: one query counts the entries of the schema and how many of the five tables
// named in it exist. Other tables may be present as well without changing the answer.
Arbeitsdatei arbeitsdatei_pruefen(sqlite3 *db) {
    sqlite3_stmt *st = nullptr;
    const int rc = sqlite3_prepare_v2(db,
                                      "SELECT COUNT(*), SUM(type = 'table' AND name IN ('config', 'benutzer', "
                                      "'buchungen', 'konten', 'audit_log')) FROM sqlite_master",
                                      -1, &st, nullptr);
    // SQLite may return extended codes whose low byte is the basic one, hence the mask. Only "not
    // a database" marks the file as foreign; a busy or unreadable file still counts as the books.
    if (rc != SQLITE_OK) return (rc & 0xff) == SQLITE_NOTADB ? Arbeitsdatei::Fremd : Arbeitsdatei::Buecher;
    Arbeitsdatei a = Arbeitsdatei::Buecher;
    const int step = sqlite3_step(st);
    if (step == SQLITE_ROW) {
        // The count must be tested first, because SUM over no rows is NULL and reads as 0. No
        // entries mean empty; a file with only a "config" table gives 1 and not 5, so it is
        // foreign; the program's books give 5.
        if (sqlite3_column_int(st, 0) == 0) a = Arbeitsdatei::Leer;
        else if (sqlite3_column_int(st, 1) != 5) a = Arbeitsdatei::Fremd;
    } else if ((step & 0xff) == SQLITE_NOTADB) {
        a = Arbeitsdatei::Fremd;
    }
    sqlite3_finalize(st);
    return a;
}

// Shared by close(), save_snapshot(), change_to_password_mode() and adopt_key(), so that a
// snapshot or the end of the program cannot run into the middle of a key change. The wrappers
// below take the module's mutex first and this one second; new code must keep that order to avoid
// a deadlock.
std::recursive_mutex &close_mutex() {
    static std::recursive_mutex m;
    return m;
}

// The instance belongs to this structure. Pointers handed out by db_encryption() become invalid as
// soon as it is replaced or reset.
struct Module {
    std::recursive_mutex mutex;
    std::unique_ptr<DatabaseEncryption> instance;
};

Module &module() {
    // never destroyed: the process-exit hook may run during static destruction
    static Module *m = new Module;
    return *m;
}

// After a regular end this does nothing more, since close() returns at once when the instance is
// already closed.
void exit_hook() {
    close_db_encryption();
}

void register_exit_hook() {
    static std::once_flag once;
    std::call_once(once, [] {
        // The first call creates the static mutex. Statics and exit handlers are undone in reverse
        // order, so a mutex created before the hook is registered still exists when the hook runs
        // and close() locks it.
        close_mutex();
        logger::current_file(); // the logger must outlive the hook
        std::atexit(exit_hook);
    });
}

} // namespace

// The per-user folder for keys, apart from the data directory. On Windows an empty LOCALAPPDATA
// falls back to the home directory. The path is cleaned because system_secret_store() compares it
// with the folder in use as plain text.
QString default_key_dir(OsKind os, const QString &localAppData, const QString &home) {
    switch (os) {
    case OsKind::Windows:
        return QDir::cleanPath((localAppData.isEmpty() ? home : localAppData) +
                               QStringLiteral("/Velmora/.keys"));
    case OsKind::MacOS:
        return QDir::cleanPath(home + QStringLiteral("/Library/Application Support/Velmora/.keys"));
    case OsKind::Other:
        break;
    }
    return QDir::cleanPath(home + QStringLiteral("/.velmora/.keys"));
}

// The environment variable wins over the system's default. A value of blanks only counts as unset,
// and a relative path is resolved against the current directory, so the result then depends on
// where the program was started.
QString key_directory() {
    const QString env = qEnvironmentVariable(KEY_DIR_ENV).trimmed();
    if (!env.isEmpty()) return QDir::cleanPath(QDir().absoluteFilePath(env));
    return default_key_dir(current_os(), qEnvironmentVariable("LOCALAPPDATA"), QDir::homePath());
}

// PBKDF2 with HMAC-SHA256 over the password in UTF-8, giving the 32 bytes a Fernet key consists
// of. The same password, salt and count give the same key, which is why password mode needs to
// store only the salt and the count.
QByteArray derive_password_key(const QString &password, const QByteArray &salt, int iterations) {
    if (iterations < 1) throw VereinError(QStringLiteral("Ungültige Iterationszahl"));
    const QByteArray pw = password.toUtf8();
    QByteArray raw(32, Qt::Uninitialized);
    if (PKCS5_PBKDF2_HMAC(pw.constData(), static_cast<int>(pw.size()),
                          reinterpret_cast<const unsigned char *>(salt.constData()),
                          static_cast<int>(salt.size()), iterations, EVP_sha256(), 32,
                          reinterpret_cast<unsigned char *>(raw.data())) != 1)
        throw VereinError(QStringLiteral("PBKDF2 fehlgeschlagen"));
    QByteArray key = fernet_key_from_bytes(raw);
    // OPENSSL_cleanse() is used since the compiler may drop a plain overwrite of a buffer that is
    // not read again.
    OPENSSL_cleanse(raw.data(), 32);
    return key;
}

// Only builds the paths and touches no disk. The file name "buch" gives the working file "buch"
// and the encrypted file "buch.db.enc"; lock, snapshot and set-aside files add their suffix to one
// of these two.
DatabaseEncryption::DatabaseEncryption(const QString &dataDir, const QString &dbFileName,
                                       const QString &keyDir)
    : m_dataDir(dataDir), m_dbName(dbFileName), m_keyDir(keyDir) {
    m_working = QDir(dataDir).filePath(dbFileName);
    m_encrypted = m_working + QStringLiteral(".db.enc");
}

// Encrypts nothing: the way back into the encrypted file leads through close(). Destroying the
// instance does release the data lock it still holds.
DatabaseEncryption::~DatabaseEncryption() = default;

void DatabaseEncryption::lock_data_dir() {
    // A second run on the same data would take the first one's working file
    // for the remains of a crash, and each close would destroy what the other
    // still writes. A lock whose process is gone counts as stale.
    QDir().mkpath(m_dataDir);
    m_lock = std::make_unique<QLockFile>(m_working + QStringLiteral(".lock"));
    // Zero switches off staleness by age. With a time limit, a session running longer than the
    // limit could be taken for dead although its process still lives.
    m_lock->setStaleLockTime(0);
    if (!m_lock->tryLock(0)) {
        // The reason has to be read before the lock object is released. LockFailedError means that
        // another holder has the lock; other errors mean that the lock file could not be made, and
        // the user gets a message about the folder instead.
        const bool belegt = m_lock->error() == QLockFile::LockFailedError;
        m_lock.reset();
        if (belegt)
            throw VereinError(
                QStringLiteral("VelmoraVerein ist mit diesen Daten bereits geöffnet. Dieselben Daten "
                               "dürfen nicht zweimal gleichzeitig geöffnet werden."));
        throw VereinError(QStringLiteral("Im Datenverzeichnis %1 kann nicht geschrieben werden (keine "
                                         "Schreibberechtigung, schreibgeschützt oder Datenträger voll).")
                              .arg(QDir::toNativeSeparators(m_dataDir)));
    }
}

QString DatabaseEncryption::metaPath() const {
    return QDir(m_keyDir).filePath(kMetaName);
}
QString DatabaseEncryption::legacyKeyPath() const {
    return QDir(m_keyDir).filePath(kLegacyName);
}
QString DatabaseEncryption::fallbackKeyPath() const {
    return QDir(m_keyDir).filePath(kFallbackName);
}

QString DatabaseEncryption::decrypt_failed_message() const {
    return QStringLiteral("Datenbank konnte nicht entschlüsselt werden.\nSchlüssel-Verzeichnis: %1")
        .arg(QDir::toNativeSeparators(m_keyDir));
}

// Runs before a key is read or written, so that the folder exists and its rights are narrowed
// first. A folder that cannot be created ends in an exception, while rights that cannot be
// narrowed are only logged and the start goes on.
void DatabaseEncryption::ensure_key_dir() const {
    if (QFileInfo(m_keyDir).isDir()) {
#ifndef Q_OS_WIN
        // the key's folder is its owner's only, also when an older version
        // (or the user) made it readable for others
        constexpr auto ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
        // Qt reports the rights of the current user in separate bits beside those of the owner.
        // Without masking them out, a correct 0700 folder would differ from the expected value and
        // be reported at every start.
        const QFileDevice::Permissions now = QFileInfo(m_keyDir).permissions() &
                                             ~(QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser);
        if (now != ownerOnly) {
            if (set_owner_only(m_keyDir, true))
                log_warning(QStringLiteral("Schlüssel-Verzeichnis war für andere Benutzer zugänglich; Rechte auf "
                                           "0700 (nur Eigentümer) gesetzt: %1")
                                .arg(QDir::toNativeSeparators(m_keyDir)));
            else
                log_error(QStringLiteral("Rechte des Schlüssel-Verzeichnisses konnten nicht eingeschränkt werden: %1")
                              .arg(QDir::toNativeSeparators(m_keyDir)));
        }
#endif
        return;
    }
    if (!QDir().mkpath(m_keyDir))
        throw VereinError(QStringLiteral("Schlüssel-Verzeichnis konnte nicht angelegt werden: %1")
                              .arg(QDir::toNativeSeparators(m_keyDir)));
    set_owner_only(m_keyDir, true);
#ifdef Q_OS_WIN
    // Set only when the folder has just been created, and the result is ignored: being hidden is a
    // convenience, and the start must not fail over it.
    SetFileAttributesW(reinterpret_cast<LPCWSTR>(QDir::toNativeSeparators(m_keyDir).utf16()),
                       FILE_ATTRIBUTE_HIDDEN);
#endif
}

// Returns the path of the plain file that the database layer is to use. The mode and key are
// settled first, then the leftovers, then the decryption. An exception on the way leaves m_open
// unset, and init_db_encryption() then drops the instance and with it the lock.
QString DatabaseEncryption::open(const QString &password) {
    m_notices.clear();
    if (!fernet_available()) {
        // Without a cipher there is no key, so the chain key is emptied as well. This path takes
        // no lock and registers no exit hook, and m_active stays false, so close() will not try to
        // encrypt.
        set_chain_key({});
        m_mode = QStringLiteral("none");
        m_active = false;
        log_warning(
            QStringLiteral("Keine Verschlüsselung verfügbar – die Datenbank wird unverschlüsselt geöffnet"));
        m_open = true;
        return m_working;
    }
    // The lock comes before any key is read or made: two starts at the same
    // moment on a fresh installation would each make a key, and the one
    // holding the books could end up with a key stored nowhere.
    lock_data_dir();
#ifdef Q_OS_WIN
    // Must come before the check for the key-meta file: a successful migration writes that file,
    // and the normal unlocking path below then finds it.
    if (QFile::exists(legacyKeyPath())) migrate_legacy_if_possible();
#endif
    QByteArray key;
    QString mode;
    if (!QFile::exists(metaPath())) {
        ensure_key_dir();
#ifdef Q_OS_WIN
        if (QFile::exists(m_encrypted))
            throw VereinError(decrypt_failed_message()); // a new key could never open it
        key = setup_dpapi_protection();
        mode = QStringLiteral("dpapi");
#else
        // The argument decides whether a new key may be made. With an encrypted file present and
        // no key found, the result is empty, and reconcile_and_decrypt() decides whether a
        // leftover working file can still be used.
        key = fallback_key(QFile::exists(m_encrypted));
        mode = QStringLiteral("legacy_fallback");
#endif
    } else {
        ensure_key_dir();
        key = unlock_key(password);
        QJsonObject meta;
        // unlock_key() hands back only the key, so the file is read once more for its mode.
        read_meta(metaPath(), &meta);
        mode = meta.value(QStringLiteral("mode")).toString();
    }
    m_key = key;
    m_mode = mode;
    // the chain key lives where the database key lives: in memory only
    set_chain_key_from_database_key(m_key);
    remove_leftovers();
    // Has to run before the reconciliation. If the last run ended after the new key was recorded
    // but before the files were exchanged, the encrypted file still has the old key and would look
    // damaged under the new one.
    finish_pending_rekey();
    reconcile_and_decrypt();
    prune_old_states(m_encrypted);
    // Reached only when the working file is ready; a start that failed earlier leaves nothing for
    // the hook to encrypt.
    register_exit_hook();
    m_open = true;
    m_closed = false;
    return m_working;
}

void DatabaseEncryption::remove_leftovers() {
    // a crash while the encrypted file was written leaves its ".tmp" beside
    // the intact older file; a crash while re-keying, restoring, backing up
    // or encrypting leaves plain copies of the books
    remove_leftover_files(m_dataDir, m_dbName);
}

// The current key tells how far a key change got. If the waiting file opens with it, the key-meta
// file already names the new key and only the exchange was missing. If not, the old key still
// holds, the old encrypted file still opens, and the waiting file is dropped.
void DatabaseEncryption::finish_pending_rekey() {
    const QString pending = m_encrypted + QStringLiteral(".neu");
    if (!QFile::exists(pending)) return;
    if (!m_key.isEmpty() && verify_file(pending, m_key)) {
        QString error;
        if (replace_file(pending, m_encrypted, &error))
            log_warning(QStringLiteral("Unterbrochener Schlüsselwechsel abgeschlossen"));
        else
            log_error(QStringLiteral("Unterbrochener Schlüsselwechsel: %1").arg(error));
    } else {
        // the new key never reached the key-meta file: the file is unreadable
        QFile::remove(pending);
        log_warning(QStringLiteral("Unvollständiger Schlüsselwechsel verworfen"));
    }
}

// Decides by which of the two files exist. No encrypted file: the working file is used as it is.
// Only the encrypted one: it is decrypted. Both: the working file is the newer one and wins if it
// is intact, otherwise the encrypted state is restored. m_active records whether close() may write
// the encrypted file.
void DatabaseEncryption::reconcile_and_decrypt() {
    const bool encExists = QFile::exists(m_encrypted);
    const bool workExists = QFile::exists(m_working);
    // Taken once, so the files set aside in this run share one time in their names.
    const QString ts = timestamp();

    // A fresh or never encrypted installation. With m_active set, close() writes the first
    // encrypted file from whatever working file exists by then.
    if (!encExists) {
        m_active = true;
        if (workExists) log_info(QStringLiteral("Migration: Bestehende DB wird verschlüsselt…"));
        return;
    }

    if (!workExists) {
        // log files without their database belong to nothing that can be opened
        for (const char *s : {"-wal", "-shm"}) {
            const QString f = side(m_working, s);
            if (!QFile::exists(f)) continue;
            // An empty log or the shared-memory index holds no data and can go. A log with content
            // may hold committed pages, so it is renamed to a ".verwaist-" file. Neither may stay,
            // because SQLite would look at it as the log of the database decrypted next.
            if (QFileInfo(f).size() == 0 || QLatin1String(s) == QLatin1String("-shm"))
                QFile::remove(f);
            else
                replace_file(f, side(m_working + QStringLiteral(".verwaist-") + ts, s), nullptr);
        }
        // An empty key means that fallback_key() found none. There is no working file to fall back
        // on here, so the start ends with a message that names the key folder.
        if (m_key.isEmpty()) throw VereinError(decrypt_failed_message());
        if (!decrypt_file(m_encrypted, m_working, m_key)) {
            // The key opened the file or it did not: only then is it a key
            // problem. A file that verifies and still could not be written
            // out is a full disk (or a limit on file sizes).
            if (!verify_file(m_encrypted, m_key)) throw VereinError(decrypt_failed_message());
            qint64 freed = 0;
            // Older states are given up only when the disk is the problem, and decryption is then
            // tried once more. The size in the message follows from Base64, where 4 characters
            // carry 3 bytes: an encrypted file of 40 MB gives 40 * 3 / 4 + 1, about 31 MB.
            const QStringList dropped = drop_superseded_states(&freed);
            if (dropped.isEmpty() || !decrypt_file(m_encrypted, m_working, m_key))
                throw VereinError(
                    QStringLiteral("Die Datenbank konnte nicht entschlüsselt werden, weil die Arbeitsdatei im "
                                   "Datenverzeichnis %1 nicht geschrieben werden konnte – ist der Datenträger voll? "
                                   "Sie braucht etwa %2 MB. Der Schlüssel und die verschlüsselte Datei sind in "
                                   "Ordnung.%3%4 Bitte Platz schaffen und erneut starten.")
                        .arg(QDir::toNativeSeparators(m_dataDir))
                        .arg(QFileInfo(m_encrypted).size() * 3 / 4 / 1048576 + 1)
                        .arg(dropped.isEmpty()
                                 ? QString()
                                 : QStringLiteral(" %1 ältere verschlüsselte Stände, die ein neuerer geprüfter Stand "
                                                  "überflüssig macht, wurden entfernt (%2 MB).")
                                       .arg(dropped.size())
                                       .arg(freed / 1048576))
                        .arg(room_hint()));
            const QString note =
                QStringLiteral("Zum Entschlüsseln der Datenbank fehlte Platz. %1 ältere verschlüsselte Stände, die ein "
                               "neuerer geprüfter Stand überflüssig macht, wurden entfernt (%2 MB).")
                    .arg(dropped.size())
                    .arg(freed / 1048576);
            log_warning(note);
            m_notices << note;
        }
        m_active = true;
        log_info(QStringLiteral("Datenbank entschlüsselt (Modus: %1)").arg(m_mode));
        return;
    }

    // A working file beside the encrypted one: the last run did not end
    // cleanly. It is newer than the encrypted state, so it must not be
    // decrypted over.
    QString why;
    if (check_program_database(m_working, &why)) {
        if (m_key.isEmpty()) {
            // Without its key the encrypted file can neither be read nor
            // replaced: it stays as it is, and the books stay in the clear
            // until the key is back. The user hears of it at every start
            // and every end.
            log_warning(QStringLiteral("Verwende unverschlüsselte DB als Fallback"));
            const QString note =
                QStringLiteral("Der Datenbankschlüssel wurde nicht gefunden (Schlüssel-Verzeichnis: %1). Die "
                               "zurückgebliebene Arbeitsdatei wird UNVERSCHLÜSSELT weiterverwendet und bleibt nach "
                               "dem Beenden unverschlüsselt: %2\nDie verschlüsselte Datei %3 bleibt unverändert.")
                    .arg(QDir::toNativeSeparators(m_keyDir), QDir::toNativeSeparators(m_working),
                         QFileInfo(m_encrypted).fileName());
            log_warning(note);
            m_notices << note;
            // This flag carries the decision to the end of the run: close() then leaves the
            // encrypted file alone and tells the user that the books are still in the clear.
            m_active = false;
            return;
        }
        if (!verify_file(m_encrypted, m_key)) {
            // The encrypted file is damaged (or was made with another key):
            // it is kept aside, and the newer working file is encrypted
            // with the current key at the end of this run.
            const QString damaged = m_encrypted + QStringLiteral(".beschaedigt-") + ts;
            QString error;
            // If the damaged file cannot be moved, encrypting at the end would overwrite it under
            // its own name. The run therefore goes on with m_active false, so that the file is
            // kept at the price of an unencrypted working file.
            if (!replace_file(m_encrypted, damaged, &error)) {
                log_warning(QStringLiteral("Verwende unverschlüsselte DB als Fallback"));
                const QString note =
                    QStringLiteral("Die verschlüsselte Datenbankdatei ist beschädigt und konnte nicht beiseitegelegt "
                                   "werden (%1). Die zurückgebliebene Arbeitsdatei wird UNVERSCHLÜSSELT "
                                   "weiterverwendet und bleibt nach dem Beenden unverschlüsselt: %2")
                        .arg(error, QDir::toNativeSeparators(m_working));
                log_warning(note);
                m_notices << note;
                m_active = false;
                return;
            }
            const QString note =
                leftover_lead() +
                QStringLiteral(" Die verschlüsselte Datenbankdatei ist beschädigt; sie wurde als %1 aufbewahrt. Die "
                               "Arbeitsdatei wird weiterverwendet und beim Beenden neu verschlüsselt.")
                    .arg(QFileInfo(damaged).fileName());
            log_warning(note);
            m_notices << note;
            m_active = true;
            return;
        }
        const QString aside = m_encrypted + QStringLiteral(".alt-") + ts;
        QString error;
        QString note;
        // Here the encrypted file is intact but older than the checked working file, so a failed
        // rename is only mentioned and close() will replace it. After a successful rename there is
        // no encrypted file until the end; should this run crash too, the next start takes the
        // working file by the first case above. The ".alt-" name is what drop_superseded_states()
        // searches for.
        if (replace_file(m_encrypted, aside, &error)) {
            note = leftover_lead() +
                   QStringLiteral(" Sie wird weiterverwendet; der ältere verschlüsselte Stand wurde als %1 "
                                  "aufbewahrt.")
                       .arg(QFileInfo(aside).fileName());
        } else {
            note = leftover_lead() + QStringLiteral(" Sie wird weiterverwendet (der ältere verschlüsselte Stand "
                                                    "konnte nicht beiseitegelegt werden: %1).")
                                         .arg(error);
        }
        log_warning(note);
        m_notices << note;
        m_active = true;
        return;
    }

    // damaged: open the encrypted state, keep the damaged file for inspection
    const QString restored = m_working + QStringLiteral(".wiederherstellung");
    if (m_key.isEmpty() || !decrypt_file(m_encrypted, restored, m_key)) {
        secure_delete(restored);
        throw VereinError(decrypt_failed_message());
    }
    const QString aside = m_working + QStringLiteral(".beschaedigt-") + ts;
    QString error;
    // The order matters: the damaged file and its logs go first, so that the restored file takes a
    // free name with no foreign log beside it. If the first step fails, the second is not tried.
    if (!move_db_aside(m_working, aside, &error) || !replace_file(restored, m_working, &error)) {
        secure_delete(restored);
        throw VereinError(
            QStringLiteral("Beschädigte Arbeitsdatei konnte nicht beiseitegelegt werden: %1").arg(error));
    }
    const QString note =
        QStringLiteral("Das Programm wurde zuletzt nicht ordnungsgemäß beendet und die "
                       "zurückgebliebene Arbeitsdatei ist beschädigt (%1). Sie wurde als %2 "
                       "aufbewahrt; geöffnet wurde der zuletzt verschlüsselt gespeicherte Stand.")
            .arg(why, QFileInfo(aside).fileName());
    log_warning(note);
    m_notices << note;
    m_active = true;
    log_info(QStringLiteral("Datenbank entschlüsselt (Modus: %1)").arg(m_mode));
}

// An empty pointer means that the system's store is switched off by the environment variable; both
// callers test for it and use the key file alone.
std::unique_ptr<SecretStore> DatabaseEncryption::system_secret_store() const {
    if (qEnvironmentVariable(SECRET_STORE_ENV).trimmed() == QStringLiteral("datei"))
        return nullptr;
    // a key directory other than the default gets its own entry, so that a
    // second installation (or a test) never touches the user's key
    QString account = QStringLiteral("datenbank-schluessel");
    // The folder becomes part of the account name, so that /tmp/k gives
    // "datenbank-schluessel:/tmp/k" while the default folder keeps the short name.
    if (m_keyDir != default_key_dir(current_os(), qEnvironmentVariable("LOCALAPPDATA"), QDir::homePath()))
        account += QStringLiteral(":") + QDir::toNativeSeparators(m_keyDir);
    return make_system_secret_store(kKeychainService, account);
}

// Collects valid keys from the system store, the key file and the old key file, in this order,
// chooses one, and then moves it to the best place that can be reached. An old copy is removed
// only after the key has been stored elsewhere. Returns an empty key when an encrypted file exists
// but no key does.
QByteArray DatabaseEncryption::fallback_key(bool encryptedExists) {
    log_warning(
        QStringLiteral("Weder DPAPI noch ein Master-Passwort schützt den Datenbankschlüssel; er liegt im "
                       "Schlüsselspeicher des Benutzers oder in einer nur für ihn lesbaren Datei"));
    std::unique_ptr<SecretStore> system = system_secret_store();
    auto file = make_key_file_store(fallbackKeyPath());

    enum class Source { System, File, Legacy, New };
    struct Candidate {
        QByteArray key;
        Source source;
    };
    QList<Candidate> candidates;
    SecretStore::Result sys;
    // This text stands when there is no system store to ask; a read replaces it. It ends up in the
    // log messages that explain why the store was not used.
    sys.error = QStringLiteral("abgeschaltet (%1=datei)").arg(QLatin1String(SECRET_STORE_ENV));
    if (system) sys = system->read();
    if (sys.status == SecretStore::Status::Ok && is_valid_fernet_key(sys.data.trimmed()))
        candidates.append({sys.data.trimmed(), Source::System});
    const SecretStore::Result fromFile = file->read();
    if (fromFile.status == SecretStore::Status::Ok && is_valid_fernet_key(fromFile.data))
        candidates.append({fromFile.data, Source::File});
    QFile legacy(legacyKeyPath());
    if (legacy.open(QIODevice::ReadOnly)) {
        const QByteArray k = legacy.readAll().trimmed();
        legacy.close();
        if (is_valid_fernet_key(k)) candidates.append({k, Source::Legacy});
    }

    Candidate chosen{{}, Source::New};
    if (candidates.isEmpty()) {
        if (encryptedExists) {
            // a new key could never open the existing file; keep everything as it is
            log_error(QStringLiteral("Kein Datenbankschlüssel gefunden (Schlüsselspeicher: %1)")
                          .arg(sys.error.isEmpty() ? QStringLiteral("kein Eintrag") : sys.error));
            return {};
        }
        chosen.key = generate_fernet_key();
    } else if (candidates.size() == 1 || !encryptedExists) {
        // With a single candidate, or no encrypted file to test against, there is nothing to
        // compare, and the order of the list decides.
        chosen = candidates.first();
    } else {
        // The encrypted file itself is the judge. If the store holds key A, the file holds key B
        // and the books were encrypted with B, A fails and B is taken. If none fits, the first
        // remains, and the caller reports that decryption failed.
        chosen = candidates.first();
        for (const Candidate &c : candidates) {
            if (verify_file(m_encrypted, c.key)) {
                chosen = c;
                break;
            }
        }
    }

    if (chosen.source == Source::System) {
        // The file is removed only when it holds the very same key. A different key there is kept,
        // since it may be the one that opens another state of the books.
        if (fromFile.status == SecretStore::Status::Ok && fromFile.data == chosen.key) file->remove();
        return chosen.key;
    }

    bool inSystem = false;
    // Written only when the store answered that it has no entry. An entry with a different key is
    // not overwritten, and a store that cannot be reached is not written to.
    if (system && sys.status == SecretStore::Status::NotFound) {
        const SecretStore::Result w = system->write(chosen.key);
        if (w.status == SecretStore::Status::Ok) {
            // The key is read back before the store is relied on, because the file copy is deleted
            // on the strength of this answer.
            const SecretStore::Result back = system->read();
            inSystem = back.status == SecretStore::Status::Ok && back.data.trimmed() == chosen.key;
        } else {
            sys.error = w.error;
        }
    }
    if (inSystem) {
        log_info(QStringLiteral("Datenbankschlüssel im Schlüsselbund des Systems gespeichert"));
        if (chosen.source == Source::File) file->remove();
    } else if (chosen.source != Source::File) {
        // A key that came from the file is already there. One that is new or from the old file has
        // to be stored before it is used; if that fails, the start stops rather than encrypting
        // books with a key that would be lost.
        const SecretStore::Result w = file->write(chosen.key);
        if (w.status != SecretStore::Status::Ok)
            throw VereinError(
                QStringLiteral("Datenbankschlüssel konnte nicht gespeichert werden: %1").arg(w.error));
    }
    if (!inSystem) {
        static QStringList warned; // once per run and key directory
        if (!warned.contains(m_keyDir)) {
            warned << m_keyDir;
            log_warning(
                QStringLiteral("Kein Schlüsselspeicher des Systems erreichbar (%1) – der Datenbankschlüssel "
                               "liegt in der Datei %2, nur für den Benutzer lesbar")
                    .arg(sys.error.isEmpty() ? QStringLiteral("kein Eintrag möglich") : sys.error,
                         QDir::toNativeSeparators(fallbackKeyPath())));
        }
    }
    // By now the key is in the system store or in the key file, since a failed write has thrown
    // above, and so the old file may go.
    if (chosen.source == Source::Legacy) {
        secure_delete(legacyKeyPath());
        if (QFile::exists(legacyKeyPath()))
            log_warning(
                QStringLiteral("Legacy-Schlüssel konnte nicht gelöscht werden: %1").arg(legacyKeyPath()));
        else
            log_info(QStringLiteral("Legacy-Schlüsseldatei entfernt"));
    }
    return chosen.key;
}

// Changes neither the instance nor the disk, so change_password() can use it to test the old
// password. The mode in the key-meta file selects the way: unwrapping the stored key with DPAPI,
// or deriving it from the password.
QByteArray DatabaseEncryption::unlock_key(const QString &password) const {
    QJsonObject meta;
    QString damage;
    if (!read_meta(metaPath(), &meta, &damage)) {
        if (!damage.isEmpty()) throw KeyMetaDamaged(metaPath(), damage);
        throw KeyUnlockError(QStringLiteral("Keine Schlüssel-Metadaten gefunden"));
    }
    const QString mode = meta.value(QStringLiteral("mode")).toString();
    if (mode == QStringLiteral("dpapi")) {
#ifdef Q_OS_WIN
        try {
            const QByteArray blob =
                QByteArray::fromBase64(meta.value(QStringLiteral("protected_key")).toString().toLatin1());
            const QByteArray key = dpapi_unprotect(blob);
            // The result of DPAPI is checked for the form of a Fernet key, so that a damaged blob
            // is reported here and not later as a database that cannot be decrypted.
            if (!is_valid_fernet_key(key)) throw VereinError(QStringLiteral("ungültiger Schlüssel"));
            return key;
        } catch (const std::exception &e) {
            throw KeyUnlockError(
                QStringLiteral("DPAPI-Entschlüsselung fehlgeschlagen: %1\nMöglicherweise wurde das "
                               "Windows-Benutzerkonto geändert.")
                    .arg(QString::fromUtf8(e.what())));
        }
#else
        throw KeyUnlockError(
            QStringLiteral("Schlüssel ist DPAPI-geschützt, aber dieses System ist nicht Windows"));
#endif
    }
    if (mode == QStringLiteral("password")) {
        // Raised outside the try block, before the slow derivation, so that it reaches the caller
        // under its own type and the password can be asked for.
        if (password.isEmpty()) throw PasswordRequired();
        try {
            const QByteArray salt =
                QByteArray::fromBase64(meta.value(QStringLiteral("kdf_salt")).toString().toLatin1());
            if (salt.isEmpty()) throw VereinError(QStringLiteral("kein Salt"));
            // a count far outside what this program writes would derive for
            // minutes (2^31-1) or protect nothing: the file is not one of ours
            int iterations = KDF_ITERATIONS;
            // A file without this member is read with the program's own count. The count used must
            // be the one the key was made with, as another one gives another key.
            if (meta.contains(QStringLiteral("kdf_iterations"))) {
                const QJsonValue v = meta.value(QStringLiteral("kdf_iterations"));
                // JSON numbers arrive as double. Text falls out as not a number, 1000.5 by the
                // comparison with its floor, and the range is checked before the cast, because
                // converting a double too big for int is undefined.
                const double d = v.toDouble(-1);
                if (!v.isDouble() || d != std::floor(d) || d < KDF_ITERATIONS_MIN || d > KDF_ITERATIONS_MAX)
                    throw KeyMetaDamaged(metaPath(),
                                         QStringLiteral("kdf_iterations %1 liegt außerhalb von %2 bis %3")
                                             .arg(QString::fromUtf8(QJsonDocument(QJsonArray{v})
                                                                        .toJson(QJsonDocument::Compact)
                                                                        .mid(1)
                                                                        .chopped(1)))
                                             .arg(KDF_ITERATIONS_MIN)
                                             .arg(KDF_ITERATIONS_MAX));
                iterations = static_cast<int>(d);
            }
            const QByteArray key = derive_password_key(password, salt, iterations);
            // A Fernet token carries an HMAC, so a key from a wrong password already fails at the
            // decryption and is reported as a wrong password. A token that opens but holds another
            // text is a different fault and keeps the general kind.
            if (meta.contains(QStringLiteral("verify_token"))) {
                QByteArray plain;
                try {
                    plain =
                        fernet_decrypt(key, meta.value(QStringLiteral("verify_token")).toString().toLatin1());
                } catch (const FernetError &) {
                    throw KeyUnlockError(QStringLiteral("Falsches Master-Passwort"),
                                         KeyUnlockError::Kind::WrongPassword);
                }
                if (plain != VERIFY_MARKER)
                    throw KeyUnlockError(QStringLiteral("Verifikations-Token passt nicht"));
            }
            return key;
        } catch (const KeyUnlockError &) {
            // Passes on the kind of the error. The handler below would otherwise turn a wrong
            // password or a damaged file into a general failure.
            throw;
        } catch (const std::exception &e) {
            throw KeyUnlockError(QStringLiteral("Passwort-Entschlüsselung fehlgeschlagen: %1")
                                     .arg(QString::fromUtf8(e.what())));
        }
    }
    throw KeyUnlockError(QStringLiteral("Unbekannter Modus: %1").arg(mode));
}

// Neither the password nor the key is written, only what is needed to derive the key again and to
// check it. The count recorded is KDF_ITERATIONS, so the key passed in must have been derived with
// exactly this count and this salt.
void DatabaseEncryption::write_password_meta(const QByteArray &salt, const QByteArray &key) {
    ensure_key_dir();
    write_meta(metaPath(),
               {{QStringLiteral("version"), 2},
                {QStringLiteral("mode"), QStringLiteral("password")},
                {QStringLiteral("kdf_salt"), QString::fromLatin1(salt.toBase64())},
                {QStringLiteral("kdf_iterations"), KDF_ITERATIONS},
                {QStringLiteral("verify_token"), QString::fromLatin1(fernet_encrypt(key, VERIFY_MARKER))}});
}

// Writes the key-meta file and returns the key, but does not set m_key and does not encrypt the
// books anew; change_to_password_mode() does that for an open database.
QByteArray DatabaseEncryption::setup_password_protection(const QString &password) {
    if (password.size() < 8)
        throw InputError(QStringLiteral("Master-Passwort muss mindestens 8 Zeichen haben"));
    const QByteArray salt = random_bytes(16);
    const QByteArray key = derive_password_key(password, salt, KDF_ITERATIONS);
    write_password_meta(salt, key);
    log_info(QStringLiteral("Schlüssel mit Master-Passwort geschützt (PBKDF2)"));
    return key;
}

// Serves both the change from another mode and the change of a password. The new encrypted file is
// prepared under the old conditions, then the key-meta file is written, and only then do memory,
// hash chain and files follow. A password that is too short or a missing key throws; later
// failures are logged and give false.
bool DatabaseEncryption::change_to_password_mode(const QString &newPassword) {
    if (m_key.isEmpty()) throw VereinError(QStringLiteral("Kein aktiver Schlüssel – erst open() aufrufen"));
    if (newPassword.size() < 8)
        throw InputError(QStringLiteral("Master-Passwort muss mindestens 8 Zeichen haben"));
    std::lock_guard lock(close_mutex());
    const QString pending = m_encrypted + QStringLiteral(".neu");
    const QString migrate = QDir(m_dataDir).filePath(m_dbName + QStringLiteral(".migrate"));
    bool metaWritten = false;
    try {
        const QByteArray salt = random_bytes(16);
        const QByteArray newKey = derive_password_key(newPassword, salt, KDF_ITERATIONS);
        // The re-keyed file waits beside the old one until the key-meta file
        // names the new key; an interruption in between is settled at the
        // next start (finish_pending_rekey).
        if (QFile::exists(m_encrypted)) {
            // Without an encrypted file, as in a first session, this step is skipped and close()
            // writes the first one with the new key.
            if (!decrypt_file(m_encrypted, migrate, m_key))
                throw VereinError(QStringLiteral("DB konnte nicht entschlüsselt werden"));
            const bool ok = encrypt_file(migrate, pending, newKey);
            // The plain copy is wiped before the result is looked at, so that it does not stay
            // behind on either path.
            secure_delete(migrate);
            if (!ok) throw VereinError(QStringLiteral("DB konnte nicht neu verschlüsselt werden"));
        }
        // the books learn of the new key first: should the run end before
        // their chain is laid under it, the next start lays it
        if (QFile::exists(m_working))
            db_connection([&](Connection &c) { mark_rechain(c, derive_chain_key(m_key), derive_chain_key(newKey)); },
                          m_working);
        // The turning point of the change. Until this file is written the old key is valid at the
        // next start, afterwards the new one; what is done before must suit the first case and
        // what follows the second.
        write_password_meta(salt, newKey);
        metaWritten = true;
        const QByteArray oldKey = m_key;
        m_key = newKey;
        rechain_after_rekey(oldKey);
        m_mode = QStringLiteral("password");
        if (QFile::exists(pending)) {
            QString error;
            // A failed exchange does not undo the change: the waiting file already has the new
            // key, and finish_pending_rekey() puts it in place at the next start.
            if (!replace_file(pending, m_encrypted, &error))
                log_error(QStringLiteral("Neu verschlüsselte Datei wird beim nächsten Start übernommen: %1")
                              .arg(error));
        }
        log_info(QStringLiteral("Erfolgreich auf Master-Passwort-Modus gewechselt"));
        return true;
    } catch (const std::exception &e) {
        log_error(QStringLiteral("Modus-Wechsel fehlgeschlagen: %1").arg(QString::fromUtf8(e.what())));
        secure_delete(migrate);
        // Before the turning point the waiting file belongs to a key recorded nowhere and is
        // removed. After it, it is the encrypted file that fits the recorded key and has to stay.
        if (!metaWritten) QFile::remove(pending);
        return false;
    }
}

void DatabaseEncryption::rechain_after_rekey(const QByteArray &oldKey) {
    // The chain key follows the database key: the book is chained anew under
    // the new key, and the entry keeps what the check under the old key said.
    const QByteArray oldChain = derive_chain_key(oldKey);
    const QByteArray newChain = derive_chain_key(m_key);
    // The new chain key is set even when there is no working file to chain anew, so that later
    // entries are made under the key now in force.
    set_chain_key(newChain);
    if (!QFile::exists(m_working)) return;
    try {
        db_connection(
            [&](Connection &c) { rechain_books(c, oldChain, newChain, QStringLiteral("System")); }, m_working);
    } catch (const std::exception &e) {
        // Only logged, because the key-meta file already names the new key and the change can no
        // longer be taken back. The mark left by mark_rechain() before the change lets the next
        // start catch up.
        log_error(QStringLiteral("Hash-Kette konnte nach dem Schlüsselwechsel nicht neu berechnet werden (sie wird "
                                 "beim nächsten Start angelegt): %1")
                      .arg(QString::fromUtf8(e.what())));
    }
}

// A wrong old password gives false, and so does a key-meta file that cannot be unlocked for
// another reason. Calling it in a mode other than password mode is an error of the caller and
// throws.
bool DatabaseEncryption::change_password(const QString &oldPassword, const QString &newPassword) {
    if (m_mode != QStringLiteral("password"))
        throw VereinError(QStringLiteral("Password-Änderung nur im Password-Modus möglich"));
    QByteArray key;
    try {
        key = unlock_key(oldPassword);
    } catch (const std::exception &) {
        return false;
    }
    // Being able to open the key-meta file is not enough: the derived key must also be the one in
    // use, in case the file was exchanged during the session.
    if (key != m_key) return false;
    return change_to_password_mode(newPassword);
}

// Takes over the key that came with a restored backup and stores it in the way this installation
// protects its keys. A salt means that the key was derived from a password. The key in memory
// changes last, so a failure to store it leaves the session on its old key.
void DatabaseEncryption::adopt_key(const QByteArray &key, const QByteArray &passwordSalt) {
    if (!is_valid_fernet_key(key)) throw VereinError(QStringLiteral("Ungültiger Datenbankschlüssel"));
    // Nothing is written for a key already in use, not even when a salt is given.
    if (key == m_key) return;
    std::lock_guard lock(close_mutex());
    ensure_key_dir();
    if (!passwordSalt.isEmpty()) {
        write_password_meta(passwordSalt, key);
        m_mode = QStringLiteral("password");
        // a key of the old mode left in a store would open nothing any more
        QFile::remove(fallbackKeyPath());
    } else if (m_mode == QStringLiteral("password")) {
        // Refused before a store or the key-meta file is written: a key made without a password
        // cannot be derived from one, and password mode stores no key.
        throw VereinError(QStringLiteral("Diese Installation ist mit einem Master-Passwort geschützt, die Sicherung "
                                         "nicht. Bitte die Sicherung auf einer Installation ohne Master-Passwort "
                                         "wiederherstellen."));
    }
#ifdef Q_OS_WIN
    else {
        setup_dpapi_protection(key);
        m_mode = QStringLiteral("dpapi");
    }
#else
    else {
        std::unique_ptr<SecretStore> system = system_secret_store();
        auto file = make_key_file_store(fallbackKeyPath());
        bool inSystem = false;
        // As in fallback_key(), a write counts only once the same key has been read back; the key
        // file is removed on that condition alone.
        if (system && system->write(key).status == SecretStore::Status::Ok) {
            const SecretStore::Result back = system->read();
            inSystem = back.status == SecretStore::Status::Ok && back.data.trimmed() == key;
        }
        if (inSystem) {
            file->remove();
        } else {
            const SecretStore::Result w = file->write(key);
            if (w.status != SecretStore::Status::Ok)
                throw VereinError(QStringLiteral("Datenbankschlüssel konnte nicht gespeichert werden: %1").arg(w.error));
            if (system) system->remove(); // the old key there would be taken first
        }
        m_mode = QStringLiteral("legacy_fallback");
    }
#endif
    // From here on write_encrypted() uses the new key. The chain key is derived from it and has to
    // follow in the same step.
    m_key = key;
    set_chain_key_from_database_key(m_key);
    log_info(QStringLiteral("Datenbankschlüssel der wiederhergestellten Sicherung übernommen (Modus: %1)").arg(m_mode));
}

// Wraps the key of the old plain key file with DPAPI. On success the key-meta file exists and the
// old file is wiped; on failure the reason is logged. On systems without DPAPI the old file is
// left as it is and false is returned.
bool DatabaseEncryption::migrate_legacy_if_possible() {
    if (!QFile::exists(legacyKeyPath())) return false;
#ifndef Q_OS_WIN
    log_warning(QStringLiteral(
        "Legacy-Key gefunden, aber DPAPI nicht verfügbar. Bitte manuell Master-Passwort einrichten."));
    return false;
#else
    try {
        QFile f(legacyKeyPath());
        if (!f.open(QIODevice::ReadOnly)) throw VereinError(f.errorString());
        const QByteArray key = f.readAll().trimmed();
        f.close();
        if (!is_valid_fernet_key(key))
            throw VereinError(QStringLiteral("ungültiger Schlüssel in %1").arg(legacyKeyPath()));
        // The protected copy is written before the plain file is wiped. In the other order, a
        // failure between the two steps would lose the only key to the books.
        setup_dpapi_protection(key);
        secure_delete(legacyKeyPath());
        if (QFile::exists(legacyKeyPath()))
            log_warning(
                QStringLiteral("Legacy-Schlüssel konnte nicht gelöscht werden: %1").arg(legacyKeyPath()));
        else
            log_info(QStringLiteral("Legacy-Schlüsseldatei entfernt"));
        log_info(QStringLiteral("Legacy-Schlüssel erfolgreich zu DPAPI migriert"));
        return true;
    } catch (const std::exception &e) {
        log_error(QStringLiteral("Legacy-Migration fehlgeschlagen: %1").arg(QString::fromUtf8(e.what())));
        return false;
    }
#endif
}

#ifdef Q_OS_WIN
// An empty argument asks for a new key, otherwise the given one is wrapped. DPAPI ties the result
// to the Windows user account, which is why unlock_key() mentions a changed account when
// unwrapping fails.
QByteArray DatabaseEncryption::setup_dpapi_protection(const QByteArray &given) {
    const QByteArray key = given.isEmpty() ? generate_fernet_key() : given;
    const QByteArray blob = dpapi_protect(key);
    ensure_key_dir();
    write_meta(metaPath(), {{QStringLiteral("version"), 2},
                            {QStringLiteral("mode"), QStringLiteral("dpapi")},
                            {QStringLiteral("protected_key"), QString::fromLatin1(blob.toBase64())}});
    log_info(QStringLiteral("Schlüssel mit Windows DPAPI geschützt"));
    return key;
}
#endif

// Encrypts a consistent state of the working file over the encrypted one and, if asked, wipes the
// plain files afterwards. close() passes true, save_snapshot() false. False means that the plain
// files were left where they are; m_arbeitsdateiFremd then tells whether their content was the
// reason.
bool DatabaseEncryption::write_encrypted(bool destroyWorking) {
    sqlite3 *db = nullptr;
    QString snapshot;
    bool ok = false;
    // Both flags describe this attempt only. close() may call twice and reads them after each
    // call.
    m_arbeitsdateiFremd = false;
    m_arbeitsdateiLeer = false;
    // Opened without the CREATE flag: if the working file has vanished, SQLite reports an error
    // instead of making an empty database that would then be found in its place.
    const bool offen =
        sqlite3_open_v2(QFile::encodeName(m_working).constData(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK;
    if (offen) sqlite3_busy_timeout(db, 5000);
    const Arbeitsdatei art = offen ? arbeitsdatei_pruefen(db) : Arbeitsdatei::Buecher;
    if (art != Arbeitsdatei::Buecher) {
        m_arbeitsdateiFremd = true;
        m_arbeitsdateiLeer = art == Arbeitsdatei::Leer;
        log_error(QStringLiteral("Die Arbeitsdatei %1 enthält keine Bücher dieses Programms mehr (während der "
                                 "Sitzung gelöscht oder ersetzt) – sie wird nicht verschlüsselt")
                      .arg(QDir::toNativeSeparators(m_working)));
    } else if (offen) {
        // Moves the committed pages from the log into the main file and cuts the log to zero
        // length. The result is not looked at here; the size of the log below shows whether it
        // worked.
        sqlite3_exec(db, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr);
        // Holding the write lock keeps every other connection from committing
        // (and so from checkpointing) while the file is read.
        const bool locked = sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK;
        const QFileInfo wal(side(m_working, "-wal"));
        QString source = m_working;
        // A log that still has content means that the bare file lacks recent entries. SQLite's
        // backup reads file and log together, so the copy holds them.
        if (wal.exists() && wal.size() > 0) {
            // committed pages are still in the log (a reader blocked the
            // checkpoint): encrypt a consistent copy instead of the bare file
            snapshot = m_working + QStringLiteral(".snapshot");
            try {
                sqlite_backup(db, snapshot);
                source = snapshot;
                log_warning(
                    QStringLiteral("Write-Ahead-Log nicht vollständig übernommen – verschlüsselt wird eine "
                                   "konsistente Kopie"));
            } catch (const std::exception &e) {
                log_error(QStringLiteral("Fehler beim Verschlüsseln: %1").arg(QString::fromUtf8(e.what())));
                // An empty source skips the encryption. Otherwise a failed copy would be followed
                // by encrypting the incomplete bare file over the last good state.
                source.clear();
            }
        }
        if (!source.isEmpty()) ok = encrypt_file(source, m_encrypted, m_key);
        // Nothing was written in this transaction; it served only to hold the write lock during
        // the reading.
        if (locked) sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    } else {
        log_error(QStringLiteral("Fehler beim Verschlüsseln: %1").arg(QString::fromUtf8(sqlite3_errmsg(db))));
    }
    // Needed after a failed open as well, since SQLite hands out a handle then too. It comes
    // before the wiping because Windows does not rename a database file that is still held open.
    sqlite3_close_v2(db);
    if (!snapshot.isEmpty()) secure_delete(snapshot);
    // The plain files go only after the encryption reported success, so that at each moment at
    // least one whole copy of the books exists.
    if (ok && destroyWorking) {
        // Each file is first moved aside under a name the next start wipes
        // without a word: a crash in the middle of the wipe then leaves
        // neither a half-zeroed "damaged" working file nor its rest of
        // plaintext behind. The log files first: a working file without
        // them is still whole.
        const QString weg = m_working + QStringLiteral(".loeschen");
        for (const char *s : {"-wal", "-shm", ""}) {
            const QString from = side(m_working, s), to = side(weg, s);
            if (!QFile::exists(from)) continue;
            QFile::remove(to);
            // If the rename fails, the file is wiped under its own name instead; plain text left
            // behind would be worse than a risky wipe. A remainder of an earlier run under the
            // target name is removed first, as QFile::rename() does not overwrite.
            secure_delete(QFile::rename(from, to) ? to : from);
        }
        log_info(QStringLiteral("Datenbank verschlüsselt und bereinigt"));
    }
    return ok;
}

// Frees room by deleting set-aside states older than the newest one that opens with the current
// key. Returns the deleted names and adds their bytes to `freed`. Without a key, or when no state
// opens, nothing is deleted.
QStringList DatabaseEncryption::drop_superseded_states(qint64 *freed) {
    const QFileInfo enc(m_encrypted);
    const QDir dir(enc.absolutePath());
    QStringList alt = dir.entryList({enc.fileName() + QStringLiteral(".alt-*")}, QDir::Files | QDir::Hidden, QDir::Name);
    // the names end in yyyyMMdd_HHmmss: newest first
    std::reverse(alt.begin(), alt.end());
    QStringList newestFirst;
    // The current encrypted file is newer than the states set aside and therefore leads the list,
    // if it exists.
    if (enc.exists()) newestFirst << enc.fileName();
    newestFirst += alt;
    QStringList dropped;
    if (m_key.isEmpty()) return dropped;
    qsizetype verified = -1;
    for (qsizetype i = 0; i < newestFirst.size() && verified < 0; ++i)
        if (verify_file(dir.filePath(newestFirst[i]), m_key)) verified = i;
    if (verified < 0) return dropped;
    // Only what comes after the verified state goes. If the current file fails and the first
    // ".alt-" file opens, `verified` is 1: deletion starts at index 2, and the unreadable current
    // file is kept.
    for (qsizetype i = verified + 1; i < newestFirst.size(); ++i) {
        const QString path = dir.filePath(newestFirst[i]);
        const qint64 size = QFileInfo(path).size();
        // A file that cannot be deleted is passed over and is not counted, so the message to the
        // user names only room that was really gained.
        if (!QFile::remove(path)) continue;
        if (freed) *freed += size;
        dropped << newestFirst[i];
        log_warning(QStringLiteral("Älterer verschlüsselter Stand entfernt, um Platz zu schaffen (der neuere Stand %1 "
                                   "ist geprüft): %2")
                        .arg(newestFirst[verified], newestFirst[i]));
    }
    return dropped;
}

// Deletes nothing; it tells the user what could go. The text starts with a space because it is
// appended to a sentence, and close() trims it where it starts a line.
QString DatabaseEncryption::room_hint() const {
    const QDir data(m_dataDir);
    // Rounds up, so that a small file does not appear as 0 MB: 1 byte and 1048576 bytes both give
    // 1, 1048577 bytes give 2. The free space below is rounded down instead, so that it does not
    // promise too much.
    const auto mb = [](qint64 bytes) { return QString::number((bytes + 1048575) / 1048576); };
    QStringList items;
    const QDir backups(data.filePath(QStringLiteral("backups")));
    qint64 backupBytes = 0;
    const QStringList backupNames =
        backups.entryList({QStringLiteral("velmoraverein_backup_*")}, QDir::Files, QDir::Name);
    for (const QString &n : backupNames) backupBytes += QFileInfo(backups.filePath(n)).size();
    // A single backup is not offered, since the newest one should be kept.
    if (backupNames.size() > 1)
        items << QStringLiteral("ältere Backups in %1 (%2 Dateien, zusammen %3 MB; das neueste sollte bleiben)")
                     .arg(QDir::toNativeSeparators(backups.path()))
                     .arg(backupNames.size())
                     .arg(mb(backupBytes));
    qint64 keptBytes = 0;
    QStringList kept;
    for (const QString &pattern : {QStringLiteral("*.alt-*"), QStringLiteral("*.beschaedigt-*"),
                                   QStringLiteral("*.fremd-*"), QStringLiteral("*.verwaist-*")})
        for (const QString &n : data.entryList({pattern}, QDir::Files | QDir::Hidden, QDir::Name)) {
            kept << n;
            keptBytes += QFileInfo(data.filePath(n)).size();
        }
    if (!kept.isEmpty())
        items << QStringLiteral("aufbewahrte Dateien im Datenverzeichnis: %1 (zusammen %2 MB), sobald sie nicht mehr "
                                "gebraucht werden")
                     .arg(kept.join(QStringLiteral(", ")), mb(keptBytes));
    const QStorageInfo room(m_dataDir);
    QString text;
    if (room.isValid() && room.bytesAvailable() >= 0)
        text = QStringLiteral(" Frei sind %1 MB.").arg(room.bytesAvailable() / 1048576);
    if (!items.isEmpty()) text += QStringLiteral(" Entbehrlich sind: %1.").arg(items.join(QStringLiteral("; ")));
    else text += QStringLiteral(" Im Datenverzeichnis liegt nichts Entbehrliches; Platz muss anderswo auf dem "
                                "Datenträger geschaffen werden.");
    return text;
}

// Ends the session once and returns true only if the books were encrypted and the plain files
// wiped in this call. Otherwise m_plainAtEnd holds a text for the user when something has to be
// said, and m_closeFailed marks an encryption that was due but did not happen.
bool DatabaseEncryption::close() {
    std::lock_guard lock(close_mutex());
    if (m_closed) return false;
    const bool wasOpen = m_open;
    // Set before the work begins, so that a later call, such as the one from the exit hook, does
    // not start again after a failure. The working file then waits for the next start.
    m_closed = true;
    m_open = false;
    bool done = false;
    QString dropNote;
    if (m_active && !m_key.isEmpty() && QFile::exists(m_working)) {
        try {
            done = write_encrypted(true);
            // A second attempt is worth it only if room was the likely reason. A working file with
            // foreign content would be refused again, and no older state should be given up for
            // it.
            if (!done && !m_arbeitsdateiFremd) {
                // most often a full disk: older states that a verified newer
                // one makes unnecessary go first, then once more
                qint64 freed = 0;
                const QStringList dropped = drop_superseded_states(&freed);
                if (!dropped.isEmpty()) {
                    dropNote = QStringLiteral("\n%1 ältere verschlüsselte Stände, die ein neuerer geprüfter Stand "
                                              "überflüssig macht, wurden entfernt (%2 MB).")
                                   .arg(dropped.size())
                                   .arg(freed / 1048576);
                    done = write_encrypted(true);
                }
            }
        } catch (const std::exception &e) {
            log_error(QStringLiteral("Fehler beim Verschlüsseln: %1").arg(QString::fromUtf8(e.what())));
        }
    }
    m_plainAtEnd.clear();
    m_closeFailed = wasOpen && m_active && !done;
    // Two ways lead here: the content was empty or foreign, or the working file was gone when it
    // was to be encrypted. In both the encrypted file was not written at this end.
    if (m_arbeitsdateiFremd || (m_closeFailed && !QFile::exists(m_working))) {
        // The encrypted books stay as they were at the start of the session;
        // the foreign file is kept aside, so that the next start does not
        // take it for the books left over from a crash.
        const QString aside = m_working + QStringLiteral(".fremd-") + timestamp();
        QString error;
        if (m_arbeitsdateiLeer) {
            // an empty database SQLite made under the old name holds nothing
            for (const char *s : {"-wal", "-shm", ""})
                QFile::remove(side(m_working, s));
            log_info(QStringLiteral("Leere Datenbankdatei an Stelle der Arbeitsdatei entfernt"));
        }
        // An empty file was deleted just above and fails the first test, so only a file with
        // content is moved and mentioned in the message.
        const bool moved = QFile::exists(m_working) && move_db_aside(m_working, aside, &error);
        m_plainAtEnd = QStringLiteral("Achtung: Die Arbeitsdatei der Datenbank wurde während der Sitzung gelöscht "
                                      "oder durch eine andere Datei ersetzt. Die verschlüsselte Datenbank wurde "
                                      "nicht überschrieben; sie enthält den Stand vom Beginn der Sitzung, die "
                                      "Änderungen dieser Sitzung fehlen darin.");
        if (moved)
            m_plainAtEnd += QStringLiteral("\nDie ersetzte Datei wurde als %1 aufbewahrt.")
                                .arg(QDir::toNativeSeparators(aside));
        else if (!error.isEmpty())
            log_error(QStringLiteral("Arbeitsdatei konnte nicht beiseitegelegt werden: %1").arg(error));
        log_warning(m_plainAtEnd);
    } else if (wasOpen && !done && QFile::exists(m_working)) {
        m_plainAtEnd = QStringLiteral("Achtung: Die Datenbank ist UNVERSCHLÜSSELT gespeichert geblieben: %1")
                           .arg(QDir::toNativeSeparators(m_working));
        // Separates the two reasons for books left in the clear: a run that had no usable key or
        // encrypted file from the start, and one whose encryption failed at the end, where a hint
        // on disk space helps.
        if (!m_active)
            m_plainAtEnd += QStringLiteral("\nDer Datenbankschlüssel fehlt oder die verschlüsselte Datei ist "
                                           "unlesbar (Schlüssel-Verzeichnis: %1).")
                                .arg(QDir::toNativeSeparators(m_keyDir));
        else
            m_plainAtEnd += QStringLiteral("\nDie Verschlüsselung ist fehlgeschlagen (ist der Datenträger voll?); "
                                           "Einzelheiten stehen im Protokoll.") +
                            dropNote + u'\n' + room_hint().trimmed() +
                            QStringLiteral(" Beim nächsten Start wird erneut verschlüsselt.");
        log_warning(m_plainAtEnd);
    }
    // The lock goes last. Released earlier, a new start could find the working file while it is
    // still being encrypted, wiped or moved aside.
    m_lock.reset();
    return done;
}

// Brings the encrypted file up to date while the session goes on; the working file stays in use.
// Failures come back as false and do not disturb the running program.
bool DatabaseEncryption::save_snapshot() {
    std::lock_guard lock(close_mutex());
    if (m_closed || !m_active || m_key.isEmpty() || !QFile::exists(m_working)) return false;
    try {
        return write_encrypted(false);
    } catch (const std::exception &) {
        return false;
    }
}

// ---- module operations ----

QString init_db_encryption(const QString &dataDir, const QString &dbFileName, const QString &password) {
    Module &m = module();
    std::lock_guard lock(m.mutex);
    // The old instance goes first, as its lock would otherwise make open() report the same data as
    // already open, even within one process.
    m.instance.reset();
    auto inst = std::make_unique<DatabaseEncryption>(dataDir, dbFileName);
    const QString path = inst->open(password);
    // Stored only after open() has succeeded. If it throws, the module stays without an instance,
    // and the other functions answer false or read the mode from disk.
    m.instance = std::move(inst);
    return path;
}

bool close_db_encryption() {
    Module &m = module();
    std::lock_guard lock(m.mutex);
    // The instance is kept after closing, so that its messages about the end can still be read.
    return m.instance && m.instance->close();
}

bool is_db_encrypted() {
    Module &m = module();
    std::lock_guard lock(m.mutex);
    return m.instance && m.instance->active() && fernet_available();
}

bool save_db_snapshot() {
    Module &m = module();
    std::lock_guard lock(m.mutex);
    return m.instance && m.instance->save_snapshot();
}

// While a database is open the instance answers. Otherwise the key folder is inspected: the mode
// named in the key-meta file, "legacy" for an old key file, or "none". Keys in the system store or
// the fallback file are not looked for here, so they also give "none".
QString get_encryption_mode() {
    Module &m = module();
    std::lock_guard lock(m.mutex);
    if (m.instance && m.instance->isOpen()) return m.instance->mode();
    const QString dir = key_directory();
    const QString meta = QDir(dir).filePath(kMetaName);
    if (QFile::exists(meta)) {
        QJsonObject o;
        // A damaged file leaves the object empty, and the missing member then leads to "unknown"
        // instead of an exception.
        read_meta(meta, &o);
        return o.contains(QStringLiteral("mode")) ? o.value(QStringLiteral("mode")).toString()
                                                  : QStringLiteral("unknown");
    }
    if (QFile::exists(QDir(dir).filePath(kLegacyName))) return QStringLiteral("legacy");
    return QStringLiteral("none");
}

bool change_to_password_mode(const QString &newPassword) {
    Module &m = module();
    std::lock_guard lock(m.mutex);
    return m.instance && m.instance->change_to_password_mode(newPassword);
}

bool change_password(const QString &oldPassword, const QString &newPassword) {
    Module &m = module();
    std::lock_guard lock(m.mutex);
    return m.instance && m.instance->change_password(oldPassword, newPassword);
}

// The pointer stays owned by the module and is null before a successful init_db_encryption(). It
// must not be kept across another initialisation or a reset.
DatabaseEncryption *db_encryption() {
    return module().instance.get();
}

// Drops the instance without encrypting; a working file still open stays where it is. Call
// close_db_encryption() first if the books are to be encrypted.
void reset_db_encryption() {
    Module &m = module();
    std::lock_guard lock(m.mutex);
    m.instance.reset();
    set_chain_key({}); // it was derived from the key that went with the instance
}

} // namespace velmora
