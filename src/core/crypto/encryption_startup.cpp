#include "crypto/encryption_startup.h"

#include "config/logging.h"
#include "crypto/database_encryption.h"
#include "crypto/fernet.h"
#include "db/encryption_hook.h"
#include "files/sicherungsdatei.h"

#include <QDir>
#include <QFile>

namespace velmora {

namespace {
constexpr int kAttempts = 3;

/// The newest backup in the folder's backups/ that carries the key under a
/// recovery key; empty when there is none.
QString backup_with_recovery(const QString &dataDir) {
    const QDir dir(QDir(dataDir).filePath(QStringLiteral("backups")));
    QStringList names = dir.entryList({QStringLiteral("velmoraverein_backup_*") + BACKUP_SUFFIX}, QDir::Files, QDir::Name);
    for (auto it = names.crbegin(); it != names.crend(); ++it) {
        try {
            if (!lies_sicherungskopf(dir.filePath(*it)).wiederherstellung.isEmpty()) return dir.filePath(*it);
        } catch (const std::exception &) {
        }
    }
    return {};
}

QString way_out(const QString &keyDir) {
    return QStringLiteral("\n\nAuf diesem Computer fehlt der Schlüssel zu diesen Daten (er liegt nicht im "
                          "Datenverzeichnis, sondern im Schlüsselbund bzw. in %1 des Computers, auf dem sie entstanden "
                          "sind). Wurde der Datenordner von einem anderen Computer kopiert: mit einem leeren "
                          "Datenordner starten und die letzte Sicherung (.vvbak im Ordner backups) mit dem "
                          "Wiederherstellungsschlüssel vom Notfallblatt wiederherstellen.")
        .arg(QDir::toNativeSeparators(keyDir));
}

/// Books this computer has no key for, opened with the recovery key. The
/// key found is kept only when no other key is stored here (one that would
/// be another data folder's) and it opens the encrypted books.
QString open_with_recovery(const QString &dataDir, const QString &dbName, const VereinError &why,
                           const RecoveryKeyPrompt &recovery, const EncryptionNotice &notice) {
    DatabaseEncryption probe(dataDir, dbName);
    const QString keyDir = probe.keyDir();
    const QString encrypted = probe.encryptedPath();
    // a key-meta file (master password, DPAPI) says which key: not a key missing
    if (QFile::exists(probe.metaPath())) throw why;
    try {
        probe.open();
    } catch (const std::exception &) {
        // the same failure; what matters is whether a key was found
    }
    // a key of this computer that does not open the file: damaged, or
    // another data folder's key; the message as it is
    if (!probe.key().isEmpty()) throw why;
    const QString backup = backup_with_recovery(dataDir);
    if (!recovery || backup.isEmpty()) throw VereinError(why.message() + way_out(keyDir));
    log_warning(QStringLiteral("Kein Schlüssel zu diesen Daten auf diesem Computer – Wiederherstellungsschlüssel "
                               "wird erfragt (aus %1)")
                    .arg(QDir::toNativeSeparators(backup)));
    const std::optional<QByteArray> key = backup_key_from_recovery(backup, recovery);
    if (!key) throw VereinError(why.message() + way_out(keyDir));
    if (!verify_file(encrypted, *key))
        throw VereinError(QStringLiteral("Der Wiederherstellungsschlüssel passt zur Sicherung, aber nicht zu den "
                                         "Daten in diesem Ordner (sie wurden später mit einem anderen Schlüssel "
                                         "verschlüsselt). Bitte die Sicherung wiederherstellen.") +
                          way_out(keyDir));
    probe.adopt_key(*key);
    if (notice)
        notice(QStringLiteral("Der Schlüssel zu diesen Daten wurde mit dem Wiederherstellungsschlüssel "
                              "wiederhergestellt und gilt jetzt für diesen Computer."));
    return {};
}

} // namespace

void install_database_encryption(MasterPasswordPrompt prompt, EncryptionNotice notice, RecoveryKeyPrompt recovery) {
    encryption_hook().init = [prompt, notice, recovery](const QString &dataDir, const QString &dbName) {
        QString path;
        try {
            try {
                path = init_db_encryption(dataDir, dbName);
            } catch (const KeyUnlockError &) {
                throw;
            } catch (const VereinError &e) {
                if (!e.message().startsWith(QStringLiteral("Datenbank konnte nicht entschlüsselt werden."))) throw;
                open_with_recovery(dataDir, dbName, e, recovery, notice);
                path = init_db_encryption(dataDir, dbName);
            }
        } catch (const KeyUnlockError &e) {
            if (e.kind() != KeyUnlockError::Kind::PasswordRequired) throw;
            QString error;
            bool opened = false;
            for (int attempt = 1; attempt <= kAttempts && !opened; ++attempt) {
                const std::optional<QString> password = prompt ? prompt(attempt, error) : std::nullopt;
                if (!password) {
                    if (!error.isEmpty()) throw KeyUnlockError(error, KeyUnlockError::Kind::WrongPassword);
                    throw KeyUnlockError(QStringLiteral("Master-Passwort-Eingabe abgebrochen"),
                                         KeyUnlockError::Kind::Cancelled);
                }
                try {
                    path = init_db_encryption(dataDir, dbName, *password);
                    opened = true;
                } catch (const KeyUnlockError &wrong) {
                    if (wrong.kind() != KeyUnlockError::Kind::WrongPassword &&
                        wrong.kind() != KeyUnlockError::Kind::PasswordRequired)
                        throw;
                    error = wrong.message();
                }
            }
            if (!opened)
                throw KeyUnlockError(QStringLiteral("Falsches Master-Passwort"),
                                     KeyUnlockError::Kind::WrongPassword);
        }
        if (notice && db_encryption()) {
            for (const QString &n : db_encryption()->notices())
                notice(n);
        }
        return path;
    };
    encryption_hook().close = [notice] {
        DatabaseEncryption *inst = db_encryption();
        const bool wasOpen = inst && inst->isOpen();
        const bool encrypted = close_db_encryption();
        // every run that ends with the books in the clear says so
        if (wasOpen && notice && !inst->plainAtEnd().isEmpty()) notice(inst->plainAtEnd());
        return encrypted;
    };
}

void uninstall_database_encryption() {
    encryption_hook().init = nullptr;
    encryption_hook().close = nullptr;
    reset_db_encryption();
}

} // namespace velmora
