/*
 * Brings data to the disk so that the target file changes in one step, and words the reason when
 * writing fails. write_file_atomic ties the helpers together: it fills a temporary file beside the
 * target, syncs it, and has replace_file rename it over the target, which on POSIX also syncs the
 * folder. The order matters, because the content has to be on the disk before the rename makes it
 * visible under the real name. Platform differences stay inside the small helpers.
 */
#include "util/file_util.h"

#include "util/errors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>

#ifdef Q_OS_WIN
#include <io.h>
#include <windows.h>
#else
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <cstring>

namespace velmora {

bool sync_file(QFile &file) {
    // Qt's own buffer goes to the system first, since the sync below covers only what the system
    // already holds.
    if (!file.flush()) return false;
#ifdef Q_OS_WIN
    return _commit(file.handle()) == 0;
#else
    return ::fsync(file.handle()) == 0;
#endif
}

void start_writeback(QFile &file) {
#ifdef Q_OS_LINUX
    if (!file.flush()) return;
    // offset 0, length 0: the whole file; pages already under way are skipped
    ::sync_file_range(file.handle(), 0, 0, SYNC_FILE_RANGE_WRITE);
#else
    Q_UNUSED(file);
#endif
}

void sync_dir(const QString &dir) {
#ifndef Q_OS_WIN
    // A rename changes the folder, not the file, so the folder itself is opened and synced. A
    // folder that cannot be opened is passed over, as the caller gets no result here.
    const int fd = ::open(QFile::encodeName(dir).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
#else
    Q_UNUSED(dir);
#endif
}

bool replace_file(const QString &from, const QString &to, QString *error) {
#ifdef Q_OS_WIN
    const bool ok = MoveFileExW(reinterpret_cast<LPCWSTR>(QDir::toNativeSeparators(from).utf16()),
                                reinterpret_cast<LPCWSTR>(QDir::toNativeSeparators(to).utf16()),
                                MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
    // The code is padded to eight hex digits: error 183 reads 0x000000B7. toUpper works on the
    // digits alone, so the x stays small.
    if (!ok && error)
        *error = QStringLiteral("Umbenennen fehlgeschlagen (0x%1)")
                     .arg(QStringLiteral("%1").arg(GetLastError(), 8, 16, QLatin1Char('0')).toUpper());
    return ok;
#else
    if (std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0) {
        if (error)
            *error = QStringLiteral("%1 kann nicht nach %2 verschoben werden: %3")
                         .arg(from, to, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    // The move has already happened at this point, so the result is true whatever the folder sync
    // does.
    sync_dir(QFileInfo(to).absolutePath());
    return true;
#endif
}

bool set_owner_only(const QString &path, bool isDir) {
#ifdef Q_OS_WIN
    Q_UNUSED(isDir);
    return QFile(path).setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
#else
    // A folder needs the execute bit as well, or its owner could not enter it.
    return ::chmod(QFile::encodeName(path).constData(), isDir ? 0700 : 0600) == 0;
#endif
}

bool open_new_owner_only(QFile &file) {
    // The permissions given to open apply only to a file it creates, so an existing one has to go
    // first.
    QFile::remove(file.fileName());
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate,
                     QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

QString schreibfehler(const QString &path, const QFileDevice &file) {
    const QFileInfo info(path);
    const QFileInfo dir(info.absolutePath());
    QString why;
    // The first match wins, so the order decides the text: a missing folder also counts as not
    // writable and has to be tested before that. The length test counts UTF-8 bytes: 130 times "ä"
    // makes 260 and is too long. Less than 1 MiB of free space counts as full.
    if (info.isDir())
        why = QStringLiteral("unter diesem Namen gibt es schon einen Ordner");
    else if (!dir.exists())
        why = QStringLiteral("der Ordner %1 existiert nicht").arg(QDir::toNativeSeparators(dir.filePath()));
    else if (!dir.isDir())
        why = QStringLiteral("%1 ist kein Ordner").arg(QDir::toNativeSeparators(dir.filePath()));
    else if (!dir.isWritable())
        why = QStringLiteral("keine Schreibberechtigung im Ordner %1").arg(QDir::toNativeSeparators(dir.filePath()));
    else if (info.exists() && !info.isWritable())
        why = QStringLiteral("die Datei ist schreibgeschützt");
    else if (QStorageInfo(dir.absoluteFilePath()).isReadOnly())
        why = QStringLiteral("der Datenträger ist schreibgeschützt");
    else if (info.fileName().toUtf8().size() > 255)
        why = QStringLiteral("der Dateiname ist zu lang");
    else if (const qint64 frei = QStorageInfo(dir.absoluteFilePath()).bytesAvailable(); frei >= 0 && frei < (1 << 20))
        // a full disk shows only at the end, when the buffered data is
        // written, and Qt then often has no reason to give
        why = QStringLiteral("der Datenträger ist voll – frei sind noch %1 KB").arg(frei / 1024);
    else if (file.error() == QFileDevice::WriteError || file.error() == QFileDevice::ResizeError)
        why = QStringLiteral("Schreiben abgebrochen – ist der Datenträger voll?");
    else
        why = QStringLiteral("Meldung des Systems: %1").arg(file.errorString());
    // One arg call fills both places, so a "%2" inside the path is not taken for a placeholder.
    return QStringLiteral("Datei kann nicht geschrieben werden: %1 (%2)").arg(QDir::toNativeSeparators(path), why);
}

bool einfacher_dateiname(const QString &name) {
    if (name.isEmpty() || name.size() > 200 || name.startsWith(u'.')) return false;
    for (const QChar c : name)
        if (c.unicode() < 0x20 || c == u'/' || c == u'\\' || c == u':' || c.unicode() == 0x7f) return false;
    return true;
}

void write_file_atomic(const QString &path, const QByteArray &bytes, bool ownerOnly) {
    // hidden beside the target: a leftover of a crash is never taken for a
    // document (in the receipt folder the next start wipes it)
    const QFileInfo target(path);
    // Statuten.pdf becomes .Statuten.pdf.tmp in the same folder, so the rename stays within one
    // folder.
    const QString tmp = target.dir().filePath(QStringLiteral(".") + target.fileName() + QStringLiteral(".tmp"));
    QFile f(tmp);
    const bool opened =
        ownerOnly ? open_new_owner_only(f) : f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    if (!opened)
        throw VereinError(schreibfehler(path, f));
    if (f.write(bytes) != bytes.size() || !sync_file(f)) {
        // Worked out before the cleanup: removing the temporary file would free space and hide a
        // full disk from the check.
        const QString why = schreibfehler(path, f);
        f.close();
        QFile::remove(tmp);
        throw VereinError(why);
    }
    // Closed before the move, because Windows commonly refuses to rename a file that is still
    // open.
    f.close();
    if (ownerOnly) set_owner_only(tmp);
    QString error;
    if (!replace_file(tmp, path, &error)) {
        QFile::remove(tmp);
        throw VereinError(error);
    }
}

} // namespace velmora
