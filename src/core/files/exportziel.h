#pragma once

#include <QString>

class QSaveFile;

namespace velmora {

/// Whether a file the user chose to write belongs to the program's own data:
/// the working database and everything beside it that carries its name (the
/// encrypted books, SQLite's logs), the backups, the receipts, the logs and
/// the key folder. Symbolic links are followed.
bool ist_programmdatei(const QString &path);

/// Opens an export or document at the place the user chose, through a
/// temporary file that commit() renames into place. Refuses the program's
/// own files, and keeps the new file owner-only whatever file it replaces.
/// Throws VereinError with a German message.
void exportdatei_oeffnen(QSaveFile &file);

/// Writes a whole export or document so: the bytes replace the file at
/// `path` at once, or nothing changes. Throws VereinError.
void exportdatei_schreiben(const QString &path, const QByteArray &bytes);

} // namespace velmora
