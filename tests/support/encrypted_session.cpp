/*
 * Puts the encryption around one loaded data directory and takes it away again, and lists or
 * fingerprints directories so that tests can compare files. The encryption is installed before
 * load_config and uninstalled after shutdown_db, so it is in place for as long as the database is
 * in use.
 */
#include "encrypted_session.h"

#include "config/logging.h"
#include "config/paths.h"
#include "db/schema.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>

namespace velmora::test {

EncryptedSession::EncryptedSession(const QString &dataDir, MasterPasswordPrompt prompt) {
    install_database_encryption(std::move(prompt), [this](const QString &n) { m_notices << n; });
    try {
        load_config(dataDir);
    } catch (...) {
        // A constructor that throws gets no destructor call, so the installed callback, which
        // holds this, has to be taken back here.
        uninstall_database_encryption();
        logger::reset();
        throw;
    }
}

void EncryptedSession::close() {
    if (m_closed) return;
    m_closed = true;
    shutdown_db();
    uninstall_database_encryption();
    logger::reset();
    set_paths_for_tests({});
}

EncryptedSession::~EncryptedSession() {
    close();
}

QStringList file_names(const QString &dir) {
    return QDir(dir).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

QStringList tree_fingerprint(const QString &dir) {
    QStringList out;
    QDirIterator it(dir, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (path.contains(QStringLiteral("/logs/"))) continue;
        QFile f(path);
        f.open(QIODevice::ReadOnly);
        out << QDir(dir).relativeFilePath(path) + u' ' + QString::number(f.size()) + u' ' +
                   QString::fromLatin1(
                       QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256).toHex());
    }
    out.sort();
    return out;
}

} // namespace velmora::test
