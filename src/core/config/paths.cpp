/*
 * Settles where the program keeps its data and holds the resulting paths in one global, which
 * paths() hands out by reference. load_config() drives the sequence: it picks the data directory,
 * creates the folders, configures the logger and then lets the encryption hook, if one is set,
 * replace the database path. That call has to come before paths() is useful, and the global is
 * written without a lock.
 */
#include "config/paths.h"

#include "config/constants.h"
#include "config/logging.h"
#include "db/encryption_hook.h"
#include "util/file_util.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <stdexcept>

namespace velmora {
namespace {
Paths g_paths;

/// Creates a folder of the data directory for its owner only (0700),
/// whatever the process's umask.
void make_dir(const QString &dir) {
    // Asked before mkpath(), which also reports success for a folder that was there already. An
    // existing folder keeps the rights it has.
    const bool existed = QFileInfo(dir).isDir();
    if (!QDir().mkpath(dir))
        throw std::runtime_error(
            QStringLiteral("Verzeichnis konnte nicht angelegt werden: %1").arg(dir).toStdString());
    if (!existed) set_owner_only(dir, true);
}
} // namespace

OsKind current_os() {
#if defined(Q_OS_WIN)
    return OsKind::Windows;
#elif defined(Q_OS_MACOS)
    return OsKind::MacOS;
#else
    return OsKind::Other;
#endif
}

QString default_data_dir(OsKind os, const QString &appdata, const QString &home) {
    switch (os) {
    case OsKind::Windows: {
        // An empty APPDATA falls back to the home directory: home C:/Users/a then gives
        // C:/Users/a/Velmora/VelmoraVerein.
        const QString root = appdata.isEmpty() ? home : appdata;
        return QDir::cleanPath(root + QStringLiteral("/Velmora/VelmoraVerein"));
    }
    case OsKind::MacOS:
        return QDir::cleanPath(home + QStringLiteral("/Library/Application Support/VelmoraVerein"));
    case OsKind::Other:
        break;
    }
    return QDir::cleanPath(home + QStringLiteral("/.velmoraverein"));
}

QString resolve_data_dir(const QString &overrideDir) {
    // A blank override counts as none. A relative one is resolved against the current directory.
    if (!overrideDir.trimmed().isEmpty())
        return QDir::cleanPath(QDir().absoluteFilePath(overrideDir.trimmed()));
    const QString env = qEnvironmentVariable(DATA_DIR_ENV).trimmed();
    if (!env.isEmpty())
        return QDir::cleanPath(QDir().absoluteFilePath(env));
    return default_data_dir(current_os(), qEnvironmentVariable("APPDATA"), QDir::homePath());
}

Paths paths_for_data_dir(const QString &dataDir) {
    Paths p;
    p.baseDir = dataDir;
    p.dbPath = QDir(dataDir).filePath(DB_FILENAME);
    p.belegDir = QDir(dataDir).filePath(QStringLiteral("belege"));
    p.backupDir = QDir(dataDir).filePath(QStringLiteral("backups"));
    p.logDir = QDir(dataDir).filePath(QStringLiteral("logs"));
    return p;
}

void load_config(const QString &overrideDir) {
    // 1. data directory
    const QString dataDir = resolve_data_dir(overrideDir);
    make_dir(dataDir);
    // 2. paths, receipt and backup folders
    Paths p = paths_for_data_dir(dataDir);
    make_dir(p.belegDir);
    make_dir(p.backupDir);
    // Stored before the logger and the hook run, so code they call can already read paths().
    g_paths = p;
    // 4 (before 3, so that the encryption layer can log). The order of the
    // visible effects stays: nothing is written to the log before the
    // folders exist.
    make_dir(p.logDir);
    logger::configure(p.logDir);
    // 3. open the database through the at-rest encryption layer
    if (const auto &init = encryption_hook().init)
        g_paths.dbPath = init(dataDir, DB_FILENAME);
    // 5.
    log_info(QStringLiteral("Datenverzeichnis: %1").arg(QDir::toNativeSeparators(dataDir)));
}

const Paths &paths() { return g_paths; }

void set_paths_for_tests(const Paths &p) { g_paths = p; }

QString get_resource_path(const QString &fileName) {
    // applicationDirPath() needs an application object; without one the current directory stands
    // in.
    QString dir = QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QDir::currentPath();
    const QString res = QDir(dir).filePath(QStringLiteral("resources"));
    // A resources folder beside the program wins over the program's own folder.
    if (QFileInfo(res).isDir())
        dir = res;
    return QDir(dir).filePath(fileName);
}

} // namespace velmora
