#pragma once

#include "crypto/encryption_startup.h"

#include <QString>
#include <QStringList>

namespace velmora::test {

/// Loads a data directory the way the program does, with the encryption at
/// rest joined in (key directory from VELMORA_KEY_DIR), and closes it again
/// (shutdown_db) when it goes out of scope. Use it to look into a data
/// directory that a program run left encrypted.
class EncryptedSession {
  public:
    explicit EncryptedSession(const QString &dataDir, MasterPasswordPrompt prompt = {});
    ~EncryptedSession();
    EncryptedSession(const EncryptedSession &) = delete;
    EncryptedSession &operator=(const EncryptedSession &) = delete;
    /// Closes early (shutdown_db); the destructor then does nothing more.
    void close();
    const QStringList &notices() const { return m_notices; }

  private:
    QStringList m_notices;
    bool m_closed = false;
};

/// The file names in a directory (no sub-directories), sorted.
QStringList file_names(const QString &dir);
/// A fingerprint of every file in a directory tree: name, size, SHA-256.
QStringList tree_fingerprint(const QString &dir);

} // namespace velmora::test
