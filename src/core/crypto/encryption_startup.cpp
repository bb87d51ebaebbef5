/*
 * Fills the two hooks that open the database at load and write it back at shutdown. Opening is
 * first tried without a password; only a PasswordRequired error leads to the prompt loop, other
 * errors pass straight on. Afterwards both hooks hand waiting messages to the notice callback, if
 * there is one.
 */
#include "crypto/encryption_startup.h"

#include "crypto/database_encryption.h"
#include "db/encryption_hook.h"

namespace velmora {

namespace {
constexpr int kAttempts = 3;
}

void install_database_encryption(MasterPasswordPrompt prompt, EncryptionNotice notice) {
    encryption_hook().init = [prompt, notice](const QString &dataDir, const QString &dbName) {
        QString path;
        try {
            path = init_db_encryption(dataDir, dbName);
        } catch (const KeyUnlockError &e) {
            if (e.kind() != KeyUnlockError::Kind::PasswordRequired) throw;
            QString error;
            bool opened = false;
            for (int attempt = 1; attempt <= kAttempts && !opened; ++attempt) {
                // Without a prompt function this counts as a cancel.
                const std::optional<QString> password = prompt ? prompt(attempt, error) : std::nullopt;
                if (!password) {
                    // A cancel after a failed attempt is reported as that failure: wrong on
                    // attempt 1, cancelled on attempt 2 throws the message of attempt 1, not
                    // Kind::Cancelled.
                    if (!error.isEmpty()) throw KeyUnlockError(error, KeyUnlockError::Kind::WrongPassword);
                    throw KeyUnlockError(QStringLiteral("Master-Passwort-Eingabe abgebrochen"),
                                         KeyUnlockError::Kind::Cancelled);
                }
                try {
                    path = init_db_encryption(dataDir, dbName, *password);
                    opened = true;
                } catch (const KeyUnlockError &wrong) {
                    // PasswordRequired uses up an attempt just like a wrong password.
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
        // The pointer is read again after closing, so close_db_encryption() must leave the
        // instance alive.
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
