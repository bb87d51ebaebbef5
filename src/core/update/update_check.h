#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QThread;

namespace velmora {

/// Time-out of the version request.
inline constexpr int UPDATE_TIMEOUT_MS = 5000;
/// The largest answer the version request takes: the version file is a few
/// hundred bytes; a larger answer is broken off and the check fails.
inline constexpr qint64 UPDATE_ANSWER_MAX = 16 * 1024;
/// The longest changelog the update dialog shows before "...".
inline constexpr int UPDATE_CHANGELOG_MAX = 300;

/// What the version file offers.
struct UpdateInfo {
    QString version;
    QString downloadUrl; // the maker's download page when the file names none
    QString changelog;
    QString exeUrl;      // empty: no self-update offered
};

/// Where and how long the check asks (the build's server and 5 s unless a
/// test says otherwise).
struct UpdateCheckOptions {
    QString url;         // empty: the build setting
    int timeoutMs = UPDATE_TIMEOUT_MS;
};

/// −1, 0 or 1. Both read as version numbers and compared part by part
/// (6.10.0 is newer than 6.9.0); if either is not a plain version number,
/// the texts are compared character by character.
int compare_versions(const QString &a, const QString &b);

/// One GET of the version file with the user-agent header. The whole request
/// (connecting, headers, body) must end within `timeoutMs`, however slowly
/// the server drips, and the body may hold at most UPDATE_ANSWER_MAX bytes
/// (a larger length given or sent breaks it off): true with the body, else
/// false with the reason in `error`. Ends at once when the thread is asked
/// to stop.
bool fetch_update_answer(const QString &url, const QString &userAgent, int timeoutMs, QByteArray *body,
                         QString *error);

/// Reads the version file: a JSON object with at least "version". Empty with
/// `error` otherwise.
std::optional<UpdateInfo> parse_version_file(const QByteArray &body, QString *error);

/// The changelog as the dialog shows it: its first 300 characters and "..."
/// when it is longer.
QString changelog_excerpt(const QString &changelog);

/// Starts the background check and returns at once. When the offered
/// version is newer than `current`, `callback` is called in the background
/// thread with what the file offers; every failure is logged at debug level
/// and nothing else happens. The thread never keeps the program alive: at
/// exit it is interrupted. The returned thread deletes itself when done.
QThread *check_for_update(const QString &current, std::function<void(const UpdateInfo &)> callback,
                          const UpdateCheckOptions &options = {});

/// The version file fetched synchronously, or an empty object after logging
/// "Versions-Info konnte nicht geladen werden: {error}".
QJsonObject get_version_info(const UpdateCheckOptions &options = {});

/// Removes left-over files of an earlier self-update beside the packaged
/// Windows executable. Elsewhere there is no self-update and nothing to do.
void cleanup_old_update();
/// Deletes the files in `dir` whose name ends in ".old" or is "_update.bat",
/// logging each; returns their names. Errors are ignored.
QStringList cleanup_update_artifacts(const QString &dir);

} // namespace velmora
