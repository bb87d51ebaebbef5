/*
 * Attaches receipt files to bookings and looks up attachments and the bookings they belong to.
 * attach_belege takes each chosen file through a hidden copy and a database row with its audit
 * entry, then renames all copies to their generated names and commits once, removing the copies
 * when a rename or the commit fails. Stored name and file type both derive from the chosen name
 * through raw_extension. The table keeps a bare file name, which BelegRow::path joins with the
 * configured receipts folder.
 */
#include "buchhaltung/belege.h"
#include "util/file_util.h"

#include "config/logging.h"
#include "config/paths.h"
#include "db/audit.h"
#include "db/connection.h"
#include "db/write_lock.h"
#include "util/errors.h"
#include "verwaltung/rechte.h"
#include "util/heute.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>


namespace velmora {
namespace {

/// The extension as the name carries it ("Rechnung.PDF" → ".PDF"); a name
/// that only starts with a point has none.
QString raw_extension(const QString &name) {
    const QString base = QFileInfo(name).fileName();
    const qsizetype dot = base.lastIndexOf(u'.');
    qsizetype first = 0;
    while (first < base.size() && base[first] == u'.')
        ++first;
    // Covers two cases at once: no point at all (dot is -1) and a last point among the leading
    // ones. ".profile" gives dot 0 and first 1, so nothing; "..a.txt" gives dot 3 and first 2, so
    // ".txt".
    if (dot < first)
        return {};
    return base.mid(dot);
}


// Throws when the source is refused or the copy fails. QFile::copy does not overwrite, so `to`
// must not exist when this is called.
void copy_with_times(const QString &from, const QString &to) {
    QFile src(from);
    const QString refusal = beleg_quelle_fehler(from);
    if (!refusal.isEmpty())
        throw VereinError(refusal);
    if (!src.copy(to))
        throw VereinError(src.errorString());
    set_owner_only(to); // the copy keeps the source's mode otherwise
    QFile dst(to);
    const QFileInfo info(from);
    // setFileTime works on an open file, hence the second open. If that fails, the copy is kept
    // with the times it has and no error is raised.
    if (dst.open(QIODevice::ReadWrite)) {
        dst.setFileTime(info.lastModified(), QFileDevice::FileModificationTime);
        dst.setFileTime(info.lastRead(), QFileDevice::FileAccessTime);
    }
}

} // namespace

// Takes the last component of the stored name alone: a row holding "alt/a.pdf" still resolves to
// a.pdf directly in the receipts folder.
QString BelegRow::path() const { return QDir(paths().belegDir).filePath(QFileInfo(dateiname).fileName()); }

// Keeps an extension that beleg_dateiname drops: for "scan.a b" the type is ".a b" while the
// stored name ends without one.
QString beleg_dateityp(const QString &originalName) { return raw_extension(originalName).toLower(); }

// Booking 42, "Rechnung.PDF", 5 March 2026 14:07:09 and micros 57001 give
// "B42_20260305_140709_057001.PDF"; the padding to six digits keeps the names equally long for one
// booking and extension.
QString beleg_dateiname(qint64 buchungId, const QString &originalName, const QDateTime &when, int micros) {
    QString ext = raw_extension(originalName);
    static const QRegularExpression safe(QStringLiteral("^\\.[\\p{L}\\p{N}_-]{1,32}$"));
    if (!safe.match(ext).hasMatch())
        ext.clear();
    return QStringLiteral("B%1_%2_%3%4")
        .arg(buchungId)
        .arg(when.toString(QStringLiteral("yyyyMMdd_HHmmss")))
        .arg(micros, 6, 10, QLatin1Char('0'))
        .arg(ext);
}

// QFileInfo follows symbolic links, so a link is judged by its target and a dangling one counts as
// missing.
QString beleg_quelle_fehler(const QString &file) {
    const QFileInfo info(file);
    if (!info.exists())
        return QStringLiteral("Datei nicht gefunden: %1").arg(file);
    if (info.isDir())
        return QStringLiteral("%1 ist ein Ordner, keine Datei.").arg(file);
    // a pipe or a device would be read without end or not at all
    if (!info.isFile())
        return QStringLiteral("%1 ist keine gewöhnliche Datei (Gerät oder Pipe).").arg(file);
    return {};
}

int attach_belege(const UserRecord &user, qint64 buchungId, const QStringList &files, const BelegFehler &onError) {
    require_page(user, QStringLiteral("journal"));
    if (files.isEmpty())
        return 0;
    return db_connection([&](Connection &c) {
        if (!c.exists(QStringLiteral("SELECT 1 FROM buchungen WHERE id = ?"), {buchungId}))
            throw InputError(QStringLiteral("Keine Buchung mit der ID %1").arg(buchungId));
        const QDir dir(paths().belegDir);
        QDir().mkpath(dir.path());
        begin_write(c);
        // Each copy is made under a hidden name (a crash leaves only that,
        // which the next start wipes) and gets its own name just before the
        // rows are committed; a failed commit takes the copies away again.
        struct Kopie {
            QString versteckt, ziel;
        };
        QList<Kopie> kopien;
        int count = 0;
        for (const QString &file : files) {
            const QString original = QFileInfo(file).fileName();
            QString versteckt;
            try {
                // generated name; the sub-second part keeps names of one batch apart
                QString stored;
                // The attempt number fills the last three digits of the micros: at millisecond 57
                // the tries run from 057000 to 057999, so a second file in the same millisecond
                // moves on to 057001. 1000 tries is the limit because one more would run into the
                // next millisecond's range.
                for (int attempt = 0; attempt < 1000; ++attempt) {
                    const QDateTime now = jetzt();
                    stored = beleg_dateiname(buchungId, original, now, now.time().msec() * 1000 + attempt);
                    bool vergeben = QFile::exists(dir.filePath(stored));
                    // Earlier files of this batch still lie under their hidden names, so the
                    // exists test on the folder cannot see the names they have claimed.
                    for (const Kopie &k : std::as_const(kopien))
                        vergeben = vergeben || k.ziel == dir.filePath(stored);
                    if (!vergeben)
                        break;
                }
                const QString target = dir.filePath(stored);
                // the copy must land directly in the receipts folder
                if (QFileInfo(target).absolutePath() != QFileInfo(dir.path()).absoluteFilePath())
                    throw VereinError(QStringLiteral("Ungültiger Zielpfad"));
                versteckt = dir.filePath(QStringLiteral(".") + stored + QStringLiteral(".tmp"));
                // A leftover of the same name would make QFile::copy fail.
                QFile::remove(versteckt);
                copy_with_times(file, versteckt);
                // The savepoint limits a failure to this file: its row and audit entry go
                // together, while those of earlier files stay in the transaction.
                c.exec(QStringLiteral("SAVEPOINT beleg"));
                try {
                    c.exec(QStringLiteral("INSERT INTO belege (buchung_id, dateiname, original_name, dateityp, hochgeladen_am) "
                                          "VALUES (?, ?, ?, ?, jetzt())"),
                           {buchungId, stored, original, beleg_dateityp(original)});
                    audit_log(c, user.benutzername, QStringLiteral("INSERT"), QStringLiteral("belege"), buchungId,
                              QStringLiteral("Beleg: %1").arg(original));
                    c.exec(QStringLiteral("RELEASE beleg"));
                } catch (...) {
                    c.exec(QStringLiteral("ROLLBACK TO beleg"));
                    // ROLLBACK TO undoes the changes but keeps the savepoint open, so it must also
                    // be released before the next file sets its own.
                    c.exec(QStringLiteral("RELEASE beleg"));
                    throw;
                }
                // Reached only after row and audit entry are written, so kopien lists exactly the
                // files the transaction records. The rename and cleanup steps below rely on that.
                kopien.append({versteckt, target});
                ++count;
            } catch (const std::exception &e) {
                // Still empty when the failure came before a hidden name was chosen; then there is
                // nothing to remove.
                if (!versteckt.isEmpty())
                    QFile::remove(versteckt);
                const QString msg = error_text(e);
                log_error(QStringLiteral("Beleg-Upload fehlgeschlagen: %1 – %2").arg(original, msg));
                if (onError)
                    onError(original, msg);
            }
        }
        for (qsizetype i = 0; i < kopien.size(); ++i) {
            if (!QFile::rename(kopien[i].versteckt, kopien[i].ziel)) {
                // Files before i already carry their final names, those from i on are still
                // hidden. With three files and a failure at i = 1, this removes the target of file
                // 0 and the hidden copies of 1 and 2. The throw then skips the commit.
                for (qsizetype j = 0; j < i; ++j)
                    QFile::remove(kopien[j].ziel);
                for (qsizetype j = i; j < kopien.size(); ++j)
                    QFile::remove(kopien[j].versteckt);
                throw VereinError(QStringLiteral("Beleg kann nicht im Belegordner abgelegt werden: %1")
                                      .arg(QDir::toNativeSeparators(kopien[i].ziel)));
            }
        }
        try {
            c.commit();
        } catch (...) {
            for (const Kopie &k : std::as_const(kopien))
                QFile::remove(k.ziel);
            throw;
        }
        return count;
    });
}

QList<BelegRow> belege_for_buchung(Connection &conn, qint64 buchungId) {
    QList<BelegRow> rows;
    Query q = conn.query(QStringLiteral("SELECT id, buchung_id, dateiname, original_name, dateityp, hochgeladen_am "
                                        "FROM belege WHERE buchung_id = ? ORDER BY id"),
                         {buchungId});
    // The values fill BelegRow by position, so the column order of the SELECT and the field order
    // of the struct must change together.
    while (q.next())
        rows << BelegRow{q.integer(0), q.integer(1), q.text(2), q.text(3), q.text(4), q.text(5)};
    return rows;
}

BuchungKopf buchung_kopf(Connection &conn, qint64 buchungId) {
    Query q = conn.query(QStringLiteral("SELECT belegnr, beschreibung FROM buchungen WHERE id = ?"), {buchungId});
    if (q.next())
        return {true, q.text(0), q.text(1)};
    return {};
}

// If booking 5 is cancelled and booking 9 is active under the same number, the result is 9: the
// sort key is 1 for the cancelled row and 0 for the active one, and the id decides only between
// equals.
qint64 buchung_id_for_belegnr(Connection &conn, const QString &belegnr) {
    // the active booking of the number; a cancelled one only when none is active
    const QVariant v = conn.scalar(
        QStringLiteral("SELECT id FROM buchungen WHERE belegnr = ? ORDER BY storniert <> 0, id LIMIT 1"), {belegnr});
    return v.isValid() ? v.toLongLong() : 0;
}

// These only shape the file dialog; attach_belege takes regular files of any type.
QStringList beleg_filter() {
    return {QStringLiteral("Alle Dateien (*.*)"), QStringLiteral("Bilder (*.png *.jpg *.jpeg *.gif *.bmp)"),
            QStringLiteral("PDF (*.pdf)"), QStringLiteral("Dokumente (*.doc *.docx *.xls *.xlsx)")};
}

} // namespace velmora
