#pragma once

#include <QByteArray>
#include <QString>

#include <memory>

namespace velmora {

/// Where a secret (the database key) is kept outside the data directory.
class SecretStore {
  public:
    enum class Status { Ok, NotFound, Unavailable };
    struct Result {
        Status status = Status::Unavailable;
        QByteArray data;
        QString error;
    };

    virtual ~SecretStore() = default;
    /// For log lines: "Schlüsselbund des Systems" or the key file's path.
    virtual QString describe() const = 0;
    virtual Result read() = 0;
    /// Status Ok when stored, Unavailable otherwise.
    virtual Result write(const QByteArray &secret) = 0;
    virtual Result remove() = 0;
};

/// The user's secret store of the operating system (Secret Service on Linux,
/// the Keychain on macOS) through QtKeychain. Needs a QCoreApplication; the
/// calls block on a local event loop.
std::unique_ptr<SecretStore> make_system_secret_store(const QString &service, const QString &account);

/// A file readable by its owner only, written atomically. The fallback where
/// no system store answers.
std::unique_ptr<SecretStore> make_key_file_store(const QString &path);

} // namespace velmora
