#pragma once

#include <QString>

namespace velmora {

/// Where the program keeps its data. Filled once by load_config().
struct Paths {
    QString baseDir;   // BASE_DIR
    QString dbPath;    // DB_PATH, the working database file
    QString belegDir;  // BELEG_DIR, receipt files
    QString backupDir; // BACKUP_DIR
    QString logDir;    // LOG_DIR, monthly logs and error reports
};

enum class OsKind { Windows, MacOS, Other };

/// Environment variable that names the data directory (tests, portable use).
inline constexpr const char *DATA_DIR_ENV = "VELMORA_DATA_DIR";

OsKind current_os();

/// The per-user data directory of the given system, from APPDATA (Windows)
/// and the home directory.
QString default_data_dir(OsKind os, const QString &appdata, const QString &home);

/// The data directory to use: an explicit override (the --data-dir option)
/// wins over the environment variable VELMORA_DATA_DIR, which wins over the
/// system's default.
QString resolve_data_dir(const QString &overrideDir = {});

/// Loads the configuration: fixes the data directory, creates its folders,
/// opens the database working file and configures logging. Throws
/// std::runtime_error when a folder cannot be created.
void load_config(const QString &overrideDir = {});

/// The paths fixed by load_config(). Before it, every member is empty.
const Paths &paths();

/// Sets the paths without touching the disk or the logger (tests).
void set_paths_for_tests(const Paths &p);
/// Paths for a data directory, as load_config() would fix them.
Paths paths_for_data_dir(const QString &dataDir);

/// Full path of a file shipped with the program (it need not exist).
QString get_resource_path(const QString &fileName);

} // namespace velmora
