#pragma once

#include "config/paths.h"
#include "util/errors.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>

class QLockFile;

namespace velmora {

class SecretStore;

/// The key cannot be unlocked (wrong master password, missing or foreign
/// key-meta file). Nothing has been changed on disk.
class KeyUnlockError : public VereinError {
  public:
    enum class Kind { Other, WrongPassword, PasswordRequired, Cancelled, MetaDamaged };
    explicit KeyUnlockError(const QString &message, Kind kind = Kind::Other)
        : VereinError(message), m_kind(kind) {}
    Kind kind() const { return m_kind; }

  private:
    Kind m_kind;
};

/// The key-meta file is in password mode and no password was given.
class PasswordRequired : public KeyUnlockError {
  public:
    PasswordRequired()
        : KeyUnlockError(QStringLiteral("Master-Passwort erforderlich für Modus 'password'"),
                         Kind::PasswordRequired) {}
};

/// The key-meta file exists but cannot be read, is no JSON object, or holds
/// values this program never writes (an iteration count out of range): it
/// is named as damaged, not as missing, and nothing is opened.
class KeyMetaDamaged : public KeyUnlockError {
  public:
    KeyMetaDamaged(const QString &path, const QString &why);
};

/// Environment variable naming the key directory (tests, portable use).
inline constexpr const char *KEY_DIR_ENV = "VELMORA_KEY_DIR";
/// Environment variable choosing the key's store when there is no key-meta
/// file: "datei" keeps it in the owner-only key file and never asks the
/// system's secret store (machines without a keyring, tests).
inline constexpr const char *SECRET_STORE_ENV = "VELMORA_SECRET_STORE";

/// The per-user key directory of a system (outside the data directory).
QString default_key_dir(OsKind os, const QString &localAppData, const QString &home);
/// VELMORA_KEY_DIR if set, else the system's default.
QString key_directory();

/// The encryption at rest of one data directory: the working database exists
/// in plain only while the program runs; between runs only the Fernet token in
/// "{name}.db.enc" remains.
class DatabaseEncryption {
  public:
    static constexpr int KDF_ITERATIONS = 600000;
    /// The iteration counts a key-meta file may name; any other is refused.
    static constexpr int KDF_ITERATIONS_MIN = 100000;
    static constexpr int KDF_ITERATIONS_MAX = 10000000;
    static const QByteArray VERIFY_MARKER; // 17 ASCII bytes

    DatabaseEncryption(const QString &dataDir, const QString &dbFileName,
                       const QString &keyDir = key_directory());
    ~DatabaseEncryption();

    /// Unlocks the key and opens the encrypted state into the working file.
    /// Returns the working path. Throws KeyUnlockError / PasswordRequired or
    /// VereinError("Datenbank konnte nicht entschlüsselt werden.\n…").
    QString open(const QString &password = {});
    /// Writes the working file back to the encrypted file and destroys it.
    /// Only the first call does anything. True when it encrypted.
    bool close();
    /// After close(): the German warning when the books were left in the
    /// clear (no key, or the encryption failed); empty otherwise.
    const QString &plainAtEnd() const {
        return m_plainAtEnd;
    }
    /// Whether closing should have encrypted the books and did not (the
    /// encryption failed, or the working file no longer held the books).
    bool closeFailed() const {
        return m_closeFailed;
    }
    /// Writes the encrypted file from the working file, which stays.
    bool save_snapshot();

    QByteArray unlock_key(const QString &password = {}) const;
    QByteArray setup_password_protection(const QString &password);
    bool change_to_password_mode(const QString &newPassword);
    bool change_password(const QString &oldPassword, const QString &newPassword);
    /// Makes `key` this installation's database key: a restore of a backup
    /// made on another computer, opened with its recovery key, so that the
    /// restored books and their chain stay under the key they were made
    /// with. With `passwordSalt` (the backup's key came from a master
    /// password) the key-meta file is written for password mode, and the
    /// old master password opens the books; otherwise the key is stored as
    /// the current mode stores keys. Throws VereinError (the old key stays).
    void adopt_key(const QByteArray &key, const QByteArray &passwordSalt = {});
    /// Moves a key file of the earlier version under DPAPI (Windows only).
    bool migrate_legacy_if_possible();
#ifdef Q_OS_WIN
    QByteArray setup_dpapi_protection(const QByteArray &key = {});
#endif

    const QString &mode() const {
        return m_mode;
    }
    /// The database key of this run (backups are encrypted with it); empty
    /// before open().
    const QByteArray &key() const {
        return m_key;
    }
    bool active() const {
        return m_active;
    }
    bool isOpen() const {
        return m_open;
    }
    const QString &workingPath() const {
        return m_working;
    }
    const QString &encryptedPath() const {
        return m_encrypted;
    }
    const QString &keyDir() const {
        return m_keyDir;
    }
    QString metaPath() const;
    QString legacyKeyPath() const;
    QString fallbackKeyPath() const;
    /// What opening had to repair (an unclean end of the last run), in German.
    const QStringList &notices() const {
        return m_notices;
    }

  private:
    QByteArray fallback_key(bool encryptedExists);
    /// The system's secret store for this key directory's key, or none when
    /// it is switched off (VELMORA_SECRET_STORE=datei).
    std::unique_ptr<SecretStore> system_secret_store() const;
    void reconcile_and_decrypt();
    void finish_pending_rekey();
    void remove_leftovers();
    void rechain_after_rekey(const QByteArray &oldKey);
    bool write_encrypted(bool destroyWorking);
    /// Room is short: removes the older encrypted states ("….alt-{time}")
    /// that a newer state which verifies with the key makes unnecessary.
    /// Returns the names removed and adds their size to `freed`.
    QStringList drop_superseded_states(qint64 *freed);
    /// What else in the data directory could go when room is short, and the
    /// room left, as sentences for a message.
    QString room_hint() const;
    void write_password_meta(const QByteArray &salt, const QByteArray &key);
    void ensure_key_dir() const;
    void lock_data_dir();
    QString decrypt_failed_message() const;

    QString m_dataDir;
    QString m_dbName;
    QString m_working;
    QString m_encrypted;
    QString m_keyDir;
    QByteArray m_key;
    QString m_mode = QStringLiteral("none");
    bool m_open = false;
    bool m_active = false;
    bool m_closed = false;
    QStringList m_notices;
    QString m_plainAtEnd;
    /// Set when the working file turned out not to hold the books at the end.
    bool m_arbeitsdateiFremd = false;
    bool m_arbeitsdateiLeer = false; // an empty database, made after the books were deleted
    bool m_closeFailed = false;
    std::unique_ptr<QLockFile> m_lock;
};

/// Creates the run's instance and opens it; returns the working path.
QString init_db_encryption(const QString &dataDir, const QString &dbFileName, const QString &password = {});
/// Closes the run's instance, if any (the second call does nothing). True
/// when this call encrypted the working file and destroyed it.
bool close_db_encryption();
bool is_db_encrypted();
bool save_db_snapshot();
QString get_encryption_mode();
bool change_to_password_mode(const QString &newPassword);
bool change_password(const QString &oldPassword, const QString &newPassword);
/// The run's instance, or nullptr.
DatabaseEncryption *db_encryption();
/// Drops the run's instance without closing it (tests).
void reset_db_encryption();

/// PBKDF2-HMAC-SHA256 of the password → Fernet key text.
QByteArray derive_password_key(const QString &password, const QByteArray &salt, int iterations);

} // namespace velmora
