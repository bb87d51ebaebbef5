#pragma once

#include <QByteArray>
#include <QString>

class QFile;
class QFileDevice;

namespace velmora {

/// Flushes Qt's buffer and the system's cache of an open file to the disk.
bool sync_file(QFile &file);
/// Asks the system to start writing what was written to an open file so far
/// to the disk, without waiting (Linux; a no-op elsewhere). For long writes
/// that end in sync_file: the disk then works while the program still
/// computes, instead of all at once in the final sync. Guarantees nothing by
/// itself; sync_file still decides durability.
void start_writeback(QFile &file);
/// Makes a rename in `dir` durable (POSIX; a no-op elsewhere).
void sync_dir(const QString &dir);
/// Moves `from` over `to` in one step (the old `to`, if any, is replaced).
/// Both must lie on the same file system. Returns false and sets `error`.
bool replace_file(const QString &from, const QString &to, QString *error = nullptr);
/// Writes `bytes` to the hidden ".{name}.tmp" beside `path`, syncs it and
/// moves it over `path`. With ownerOnly the file is readable and writable by
/// its owner only. Throws VereinError on failure; the temporary file is
/// removed then.
void write_file_atomic(const QString &path, const QByteArray &bytes, bool ownerOnly);
/// True when `name` can name a file inside a folder and nothing else: not
/// empty, no folder separator or drive, no control character, not hidden
/// (".", ".." and names the program uses for its temporary files). Names
/// taken from the books (an invoice number) pass through here before they
/// become a path: books from elsewhere may hold anything.
bool einfacher_dateiname(const QString &name);
/// Restricts a file (0600) or directory (0700) to its owner.
bool set_owner_only(const QString &path, bool isDir = false);
/// Opens a new file for writing, created with owner-only permissions where the
/// system supports it (an existing file is replaced).
bool open_new_owner_only(QFile &file);
/// "Datei kann nicht geschrieben werden: {path} ({why})", the reason in
/// German: the system's own text is English on many machines, and it says
/// nothing a treasurer can act on ("No such file or directory").
QString schreibfehler(const QString &path, const QFileDevice &file);

} // namespace velmora
