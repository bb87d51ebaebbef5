/*
 * Keeps exports from overwriting the program's own data. A target path is first resolved to the
 * place the bytes would really land, then compared with the database and the program's folders;
 * only after that is the QSaveFile opened. exportdatei_schreiben handles a complete byte array,
 * while callers of exportdatei_oeffnen write and commit themselves.
 */
#include "files/exportziel.h"

#include "config/paths.h"
#include "crypto/database_encryption.h"
#include "util/errors.h"
#include "util/file_util.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

namespace velmora {
namespace {

#if defined(Q_OS_WIN) || defined(Q_OS_MACOS)
// On these systems names differing only in case usually mean the same file, so the comparisons
// must treat them as equal.
constexpr Qt::CaseSensitivity kNamen = Qt::CaseInsensitive;
#else
constexpr Qt::CaseSensitivity kNamen = Qt::CaseSensitive;
#endif

// The path the bytes would land at: links are followed as writing follows
// them, also to a target that does not exist yet; then the folder is
// resolved.
QString aufgeloest(const QString &path) {
    // The limit of 40 ends the loop for links that point at each other.
    QFileInfo info(path);
    for (int i = 0; i < 40 && info.isSymLink(); ++i)
        info = QFileInfo(info.symLinkTarget());
    if (info.exists()) {
        const QString c = info.canonicalFilePath();
        if (!c.isEmpty()) return c;
    }
    // A file that does not exist yet has no canonical path, so only its folder is resolved and the
    // name appended. If the folder is missing too, the plain absolute path is used.
    const QString dir = QFileInfo(info.absolutePath()).canonicalFilePath();
    return dir.isEmpty() ? info.absoluteFilePath() : QDir(dir).filePath(info.fileName());
}

// `datei` must already be resolved by aufgeloest. The added slash keeps /d/backups2/x from
// counting as inside /d/backups. An empty or missing folder contains nothing.
bool liegt_in(const QString &datei, const QString &ordner) {
    if (ordner.isEmpty()) return false;
    const QString o = QFileInfo(ordner).canonicalFilePath();
    return !o.isEmpty() && datei.startsWith(o + u'/', kNamen);
}

} // namespace

bool ist_programmdatei(const QString &path) {
    const Paths &p = paths();
    const QString ziel = aufgeloest(path);
    if (!p.dbPath.isEmpty()) {
        const QString db = aufgeloest(p.dbPath);
        // Compares by prefix within the database's folder, so for verein.db the companions
        // verein.db-wal and verein.db-shm are covered as well.
        if (QFileInfo(ziel).absolutePath().compare(QFileInfo(db).absolutePath(), kNamen) == 0 &&
            QFileInfo(ziel).fileName().startsWith(QFileInfo(db).fileName(), kNamen))
            return true;
    }
    QStringList ordner{p.backupDir, p.belegDir, p.logDir};
    if (const DatabaseEncryption *enc = db_encryption()) ordner << enc->keyDir();
    for (const QString &o : std::as_const(ordner))
        if (liegt_in(ziel, o)) return true;
    return false;
}

void exportdatei_oeffnen(QSaveFile &file) {
    const QString path = file.fileName();
    if (ist_programmdatei(path))
        throw VereinError(QStringLiteral("Die Datei %1 gehört zu den Daten von VelmoraVerein und wird nicht "
                                         "überschrieben. Bitte einen anderen Speicherort oder Namen wählen.")
                              .arg(QDir::toNativeSeparators(path)));
    if (!file.open(QIODevice::WriteOnly)) throw VereinError(schreibfehler(path, file));
    // a replaced file would hand down its permissions to the new one
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

void exportdatei_schreiben(const QString &path, const QByteArray &bytes) {
    QSaveFile f(path);
    exportdatei_oeffnen(f);
    // A short write skips commit, and the QSaveFile then discards its temporary file, leaving an
    // existing target as it was.
    if (f.write(bytes) != bytes.size() || !f.commit()) throw VereinError(schreibfehler(path, f));
}

} // namespace velmora
