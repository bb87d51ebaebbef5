#pragma once

#include <QString>
#include <QStringList>

namespace velmora {

/// How many older encrypted states ("….db.enc.alt-{time}") an unclean end
/// may leave; older ones are removed at the next start.
inline constexpr int OLD_STATES_KEPT = 3;

/// Removes the temporary files that an interrupted run of the program left
/// in the data directory: the staged copies of a restore
/// ("{db}.restore", "{db}.pruefung"), the consistent copy made for
/// encryption ("{db}.snapshot"), the repair and re-key copies, decrypted
/// ".tmp" files with their SQLite side files, an unfinished encrypted
/// ".tmp", and half-written backups and receipt copies in backups/. Files
/// that may hold plaintext are overwritten before they go. The working
/// database itself, the encrypted file, kept states and damaged files stay.
/// Only call it while holding the data directory's lock. Returns the names
/// removed.
QStringList remove_leftover_files(const QString &dataDir, const QString &dbFileName);

/// Keeps the newest `keep` older encrypted states beside `encryptedPath`
/// and removes the rest, with a log line for each. Returns the names removed.
QStringList prune_old_states(const QString &encryptedPath, int keep = OLD_STATES_KEPT);

} // namespace velmora
