/*
 * Writes and reads the encrypted backup file and makes and tests the database image inside it. The
 * file holds a magic, a 32-bit head length, the JSON head, a 64-bit token length and a Fernet
 * token, with big-endian numbers. Decrypted, the token holds a second magic, the same head again
 * and a counted list of named members, the database first. lies_sicherungskopf needs no key, so a
 * caller can compare key ids before lies_sicherung decrypts. schreibe_sicherung reads its own
 * temporary file back before it replaces the target.
 */
#include "files/sicherungsdatei.h"

#include "files/db_file.h"

#include "crypto/fernet.h"
#include "util/file_util.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSet>
#include <QtEndian>

#include <sqlite3.h>

#include <cstring>
#include <memory>

namespace velmora {
namespace {

const QByteArray kMagic = QByteArrayLiteral("VVBAK1\n");
const QByteArray kInhaltMagic = QByteArrayLiteral("VVINHALT1");
// Without the zero byte that follows in a real header; both uses compare with startsWith.
const QByteArray kSqliteMagic = QByteArrayLiteral("SQLite format 3");
// Upper limit for the head, 1048576 bytes. The length field comes from the file, so it is checked
// against this before that many bytes are read.
constexpr qint64 kMaxKopf = 1 << 20;

QString name_of(const QString &path) {
    return QDir::toNativeSeparators(path);
}

// [[noreturn]] lets the cases in lies_sicherungskopf end without break and its catch block without
// a return value.
[[noreturn]] void fail(SicherungsFehler::Art art, const QString &path) {
    Q_UNUSED(path);
    throw SicherungsFehler(art, sicherungsfehler_text(art));
}

// Big-endian, as Leser::get expects: 258 is written as 00 00 01 02.
void put32(QByteArray &out, quint32 v) {
    char b[4];
    qToBigEndian(v, b);
    out.append(b, 4);
}
void put64(QByteArray &out, quint64 v) {
    char b[8];
    qToBigEndian(v, b);
    out.append(b, 8);
}

/// Reads fixed-size fields from a byte array; false once it runs out.
struct Leser {
    // Held by reference: the array must outlive the reader.
    const QByteArray &data;
    qint64 pos = 0;
    // Stays false after the first short read. Later calls then return 0 or an empty array and
    // leave `pos` alone, so a caller can read several fields and test once.
    bool ok = true;
    // `n` may be at most 8, the width of the result. The bytes 01 02 give 1, then (1 << 8) | 2 =
    // 258. The cast keeps a byte such as FF from being widened as a negative number.
    quint64 get(int n) {
        if (!ok || pos + n > data.size()) {
            ok = false;
            return 0;
        }
        quint64 v = 0;
        for (int i = 0; i < n; ++i) v = (v << 8) | static_cast<unsigned char>(data[pos + i]);
        pos += n;
        return v;
    }
    QByteArray bytes(quint64 n) {
        // Compared with what is left, not as pos + n, because a 64-bit length from a damaged file
        // could overflow that sum.
        if (!ok || n > static_cast<quint64>(data.size() - pos)) {
            ok = false;
            return {};
        }
        QByteArray b = data.mid(pos, static_cast<qsizetype>(n));
        pos += static_cast<qint64>(n);
        return b;
    }
};

// Closes the connection when the scope ends, also on a throw, so the functions below do not close
// by hand.
struct Sqlite {
    sqlite3 *db = nullptr;
    ~Sqlite() {
        if (db) sqlite3_close_v2(db);
    }
};

// Builds the plaintext that is encrypted. `kopf` must be the very bytes that also stand outside
// the token, because lies_sicherung compares the two byte by byte.
QByteArray inhalt_bytes(const SicherungsInhalt &inhalt, const QByteArray &kopf) {
    // Only an estimate for reserve(); the array still grows if it is too small. A UTF-16 unit
    // takes at most three bytes in UTF-8, and the 10 covers the two length fields of a member, 2 +
    // 8.
    qsizetype size = kInhaltMagic.size() + 8 + kopf.size() + inhalt.datenbank.size() + 32;
    for (const auto &b : inhalt.belege) size += b.second.size() + b.first.size() * 3 + 10;
    QByteArray out;
    out.reserve(size);
    out.append(kInhaltMagic);
    put32(out, static_cast<quint32>(kopf.size()));
    out.append(kopf);
    // The 1 is the database, which is a member like the receipts.
    put32(out, static_cast<quint32>(1 + inhalt.belege.size()));
    const auto member = [&](const QString &name, const QByteArray &bytes) {
        const QByteArray n = name.toUtf8();
        char b[2];
        // Counts UTF-8 bytes, not characters: "ä" counts as 2. The 16-bit field reaches up to
        // 65535.
        qToBigEndian(static_cast<quint16>(n.size()), b);
        out.append(b, 2);
        out.append(n);
        put64(out, static_cast<quint64>(bytes.size()));
        out.append(bytes);
    };
    // The database must come first; lies_sicherung accepts it at index 0 and nowhere else.
    member(BACKUP_DB_MEMBER, inhalt.datenbank);
    for (const auto &b : inhalt.belege) member(BACKUP_BELEG_PREFIX + b.first, b.second);
    return out;
}

} // namespace

QString sicherungsfehler_text(SicherungsFehler::Art art) {
    QString why;
    // There is no default, so a compiler can warn when a new Art has no text here.
    switch (art) {
    case SicherungsFehler::Art::Fehlt: why = QStringLiteral("Die Datei wurde nicht gefunden."); break;
    case SicherungsFehler::Art::Leer: why = QStringLiteral("Die Datei ist leer."); break;
    case SicherungsFehler::Art::KeineSicherung:
        why = QStringLiteral("Die Datei ist keine Sicherung von VelmoraVerein.");
        break;
    case SicherungsFehler::Art::Unvollstaendig:
        why = QStringLiteral("Die Sicherung ist unvollständig – die Datei ist kürzer, als sie sein müsste "
                             "(abgebrochenes Kopieren oder voller Datenträger).");
        break;
    case SicherungsFehler::Art::Beschaedigt:
        why = QStringLiteral("Die Sicherung ist beschädigt oder wurde nachträglich verändert: Ihre Prüfsumme stimmt "
                             "nicht.");
        break;
    case SicherungsFehler::Art::FremdeDatenbank:
        why = QStringLiteral("Die Datei ist eine unverschlüsselte Datenbank, keine verschlüsselte Sicherung.");
        break;
    case SicherungsFehler::Art::FremderVerein:
        why = QStringLiteral("Die Sicherung stammt aus den Büchern eines anderen Vereins.");
        break;
    case SicherungsFehler::Art::AndererSchluessel:
        why = QStringLiteral("Die Sicherung wurde auf einem anderen Computer oder mit einem früheren Schlüssel "
                             "verschlüsselt; sie lässt sich nur mit dem Wiederherstellungsschlüssel öffnen.");
        break;
    case SicherungsFehler::Art::FalscherSchluessel:
        why = QStringLiteral("Der Wiederherstellungsschlüssel passt nicht zu dieser Sicherung.");
        break;
    }
    return QStringLiteral("Die gewählte Sicherung kann nicht verwendet werden: %1\n\nEs wurde nichts verändert.")
        .arg(why);
}

// Judges by the first 16 bytes alone, so Verschluesselt does not yet mean that the file is
// complete. A file that exists but cannot be opened counts as Fehlt.
SicherungsArt sicherungsart(const QString &path) {
    QFile f(path);
    if (!QFileInfo(path).isFile() || !f.open(QIODevice::ReadOnly)) return SicherungsArt::Fehlt;
    const QByteArray start = f.read(16);
    if (start.isEmpty()) return SicherungsArt::Leer;
    if (start.startsWith(kMagic)) return SicherungsArt::Verschluesselt;
    if (start.startsWith(kSqliteMagic)) return SicherungsArt::Unverschluesselt;
    return SicherungsArt::Unbekannt;
}

QByteArray SicherungsKopf::json() const {
    QJsonObject o{{QStringLiteral("format"), QStringLiteral("velmoraverein-sicherung")},
                  {QStringLiteral("version"), version},
                  {QStringLiteral("erstellt"), erstellt},
                  {QStringLiteral("schluessel_id"), schluessel_id},
                  {QStringLiteral("verein_kennung"), verein_kennung}};
    // The two optional objects are left out when empty; from_json turns a missing one back into an
    // empty object, so both forms read the same.
    if (!wiederherstellung.isEmpty()) o.insert(QStringLiteral("wiederherstellung"), wiederherstellung);
    if (!passwort.isEmpty()) o.insert(QStringLiteral("passwort"), passwort);
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

// Only the format marker is required. Other missing fields become 0, an empty string or an empty
// object. The exception carries no text; lies_sicherungskopf replaces it with one that does.
SicherungsKopf SicherungsKopf::from_json(const QByteArray &json) {
    QJsonParseError pe{};
    const QJsonDocument d = QJsonDocument::fromJson(json, &pe);
    const QJsonObject o = d.object();
    if (pe.error != QJsonParseError::NoError || !d.isObject() ||
        o.value(QStringLiteral("format")).toString() != QStringLiteral("velmoraverein-sicherung"))
        throw SicherungsFehler(SicherungsFehler::Art::Beschaedigt, {});
    SicherungsKopf k;
    k.version = o.value(QStringLiteral("version")).toInt();
    k.erstellt = o.value(QStringLiteral("erstellt")).toString();
    k.schluessel_id = o.value(QStringLiteral("schluessel_id")).toString();
    k.verein_kennung = o.value(QStringLiteral("verein_kennung")).toString();
    k.wiederherstellung = o.value(QStringLiteral("wiederherstellung")).toObject();
    k.passwort = o.value(QStringLiteral("passwort")).toObject();
    return k;
}

// Copies into a memory database and serialises that, so no plaintext copy is written to disk. The
// backup interface also takes in commits that still sit in the write-ahead log, which reading the
// file's bytes would miss.
QByteArray datenbank_abbild(const QString &dbPath) {
    Sqlite src, mem;
    if (sqlite3_open_v2(QFile::encodeName(dbPath).constData(), &src.db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
        throw VereinError(QStringLiteral("Datenbank kann nicht geöffnet werden: %1 (%2)")
                              .arg(name_of(dbPath), QString::fromUtf8(sqlite3_errmsg(src.db))));
    sqlite3_busy_timeout(src.db, 5000);
    if (sqlite3_open(":memory:", &mem.db) != SQLITE_OK) throw VereinError(QStringLiteral("Kein Speicher für die Sicherung"));
    const int rc = sqlite_backup_step_all(mem.db, src.db);
    if (rc == SQLITE_ERROR)
        throw VereinError(QString::fromUtf8(sqlite3_errmsg(mem.db)));
    if (rc != SQLITE_DONE)
        throw VereinError(QStringLiteral("%1: %2").arg(name_of(dbPath), QString::fromUtf8(sqlite3_errstr(rc))));
    sqlite3_int64 size = 0;
    unsigned char *raw = sqlite3_serialize(mem.db, "main", &size, 0);
    // At least the 100 header bytes must be there, which also makes offsets 18 and 19 below valid.
    // Freeing null does nothing.
    if (!raw || size < 100) {
        sqlite3_free(raw);
        throw VereinError(QStringLiteral("Datenbank konnte nicht gelesen werden: %1").arg(name_of(dbPath)));
    }
    // Makes its own copy, since the buffer from sqlite3_serialize belongs to the caller and is
    // freed next.
    QByteArray image(reinterpret_cast<const char *>(raw), static_cast<qsizetype>(size));
    sqlite3_free(raw);
    // a single self-contained file: the rollback-journal form, no log beside it
    if (image[18] == 2) image[18] = 1;
    // Offsets 18 and 19 hold the write and read version: 2 means write-ahead log, 1 rollback
    // journal. Both have to change, as SQLite cannot use a memory image still marked for the log
    // and pruefe_datenbank_abbild would refuse it.
    if (image[19] == 2) image[19] = 1;
    return image;
}

void pruefe_datenbank_abbild(const QByteArray &image, const QString &file) {
    if (!image.startsWith(kSqliteMagic)) fail(SicherungsFehler::Art::Beschaedigt, file);
    Sqlite mem;
    if (sqlite3_open(":memory:", &mem.db) != SQLITE_OK) throw VereinError(QStringLiteral("Kein Speicher für die Prüfung"));
    // The buffer must come from SQLite's allocator: with FREEONCLOSE SQLite takes it over and
    // frees it, also when sqlite3_deserialize fails, so this function must not free it.
    auto *buf = static_cast<unsigned char *>(sqlite3_malloc64(static_cast<sqlite3_uint64>(image.size())));
    if (!buf) throw VereinError(QStringLiteral("Kein Speicher für die Prüfung"));
    std::memcpy(buf, image.constData(), static_cast<size_t>(image.size()));
    if (sqlite3_deserialize(mem.db, "main", buf, image.size(), image.size(),
                            SQLITE_DESERIALIZE_FREEONCLOSE | SQLITE_DESERIALIZE_RESIZEABLE) != SQLITE_OK)
        fail(SicherungsFehler::Art::Beschaedigt, file);
    sqlite3_stmt *st = nullptr;
    bool ok = false;
    // A sound database gives a single row "ok". A failed prepare or step leaves `ok` false and
    // counts as damage too.
    if (sqlite3_prepare_v2(mem.db, "PRAGMA integrity_check", -1, &st, nullptr) == SQLITE_OK &&
        sqlite3_step(st) == SQLITE_ROW)
        ok = QByteArray(reinterpret_cast<const char *>(sqlite3_column_text(st, 0))) == "ok";
    sqlite3_finalize(st);
    if (!ok) fail(SicherungsFehler::Art::Beschaedigt, file);
}

// The head returned here is unconfirmed until lies_sicherung has compared it with the copy inside
// the token.
SicherungsKopf lies_sicherungskopf(const QString &path) {
    switch (sicherungsart(path)) {
    case SicherungsArt::Fehlt: fail(SicherungsFehler::Art::Fehlt, path);
    case SicherungsArt::Leer: fail(SicherungsFehler::Art::Leer, path);
    case SicherungsArt::Unverschluesselt: fail(SicherungsFehler::Art::FremdeDatenbank, path);
    case SicherungsArt::Unbekannt: fail(SicherungsFehler::Art::KeineSicherung, path);
    case SicherungsArt::Verschluesselt: break;
    }
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) fail(SicherungsFehler::Art::Fehlt, path);
    f.seek(kMagic.size());
    const QByteArray len = f.read(4);
    // Too few bytes means a file cut short; a length that cannot be right, as tested next, means
    // damage.
    if (len.size() < 4) fail(SicherungsFehler::Art::Unvollstaendig, path);
    const qint64 n = qFromBigEndian<quint32>(len.constData());
    if (n <= 0 || n > kMaxKopf) fail(SicherungsFehler::Art::Beschaedigt, path);
    const QByteArray json = f.read(n);
    if (json.size() < n) fail(SicherungsFehler::Art::Unvollstaendig, path);
    try {
        return SicherungsKopf::from_json(json);
    } catch (const SicherungsFehler &) {
        fail(SicherungsFehler::Art::Beschaedigt, path);
    }
}

// `key` must be the one this backup was encrypted with, since a wrong key is reported as damage.
SicherungsInhalt lies_sicherung(const QString &path, const QByteArray &key) {
    const SicherungsKopf kopf = lies_sicherungskopf(path);
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) fail(SicherungsFehler::Art::Fehlt, path);
    // Must stay unchanged until decryption is done, because `token` points into these bytes.
    const QByteArray all = f.readAll();
    Leser r{all};
    r.pos = kMagic.size();
    const quint64 kopfLen = r.get(4);
    const QByteArray kopfJson = r.bytes(kopfLen);
    const quint64 tokenLen = r.get(8);
    if (!r.ok) fail(SicherungsFehler::Art::Unvollstaendig, path);
    // The token must fill the rest of the file exactly. With a stated length of 1000, 900 bytes
    // left mean a file cut short, 1100 mean bytes that do not belong there.
    if (tokenLen > static_cast<quint64>(all.size() - r.pos)) fail(SicherungsFehler::Art::Unvollstaendig, path);
    if (tokenLen < static_cast<quint64>(all.size() - r.pos)) fail(SicherungsFehler::Art::Beschaedigt, path);
    // the token as it lies in the file's bytes, not a second copy of it
    const QByteArray token = QByteArray::fromRawData(all.constData() + r.pos, static_cast<qsizetype>(tokenLen));
    QByteArray plain;
    try {
        plain = fernet_decrypt(key, token);
    } catch (const FernetError &) {
        // the caller has compared the head's key with its own: a token that
        // does not open is damaged or changed
        fail(SicherungsFehler::Art::Beschaedigt, path);
    }
    Leser p{plain};
    if (p.bytes(static_cast<quint64>(kInhaltMagic.size())) != kInhaltMagic) fail(SicherungsFehler::Art::Beschaedigt, path);
    const QByteArray innen = p.bytes(p.get(4));
    // the head outside is not signed by itself: it must be the one inside
    if (!p.ok || innen != kopfJson) fail(SicherungsFehler::Art::Beschaedigt, path);
    const quint64 count = p.get(4);
    SicherungsInhalt inhalt;
    inhalt.kopf = kopf;
    QSet<QString> seen;
    // `count` is not relied on for memory: if it is too high, the first member that cannot be read
    // ends the loop with an error.
    for (quint64 i = 0; p.ok && i < count; ++i) {
        const QString name = QString::fromUtf8(p.bytes(p.get(2)));
        QByteArray bytes = p.bytes(p.get(8));
        // A repeated name is refused, so that no receipt can stand for another of the same name.
        if (!p.ok || seen.contains(name)) fail(SicherungsFehler::Art::Beschaedigt, path);
        seen.insert(name);
        if (i == 0) {
            if (name != BACKUP_DB_MEMBER) fail(SicherungsFehler::Art::Beschaedigt, path);
            inhalt.datenbank = std::move(bytes);
        } else {
            const QString beleg = name.mid(BACKUP_BELEG_PREFIX.size());
            // a name from the file becomes a path only when it names a file
            // inside belege/ and nothing else
            if (!name.startsWith(BACKUP_BELEG_PREFIX) || !einfacher_dateiname(beleg))
                fail(SicherungsFehler::Art::Beschaedigt, path);
            inhalt.belege.append({beleg, std::move(bytes)});
        }
    }
    // Bytes after the last member count as damage. A count of 0 skips the loop and fails here
    // through the empty database.
    if (!p.ok || p.pos != plain.size() || inhalt.datenbank.isEmpty()) fail(SicherungsFehler::Art::Beschaedigt, path);
    return inhalt;
}

void schreibe_sicherung(const QString &path, const SicherungsInhalt &inhalt, const QByteArray &key) {
    // Serialised once and used both inside and outside the token, which keeps the two heads
    // identical.
    const QByteArray kopf = inhalt.kopf.json();
    QByteArray token = fernet_encrypt(key, inhalt_bytes(inhalt, kopf));
    QByteArray file;
    // The 12 is the two length fields, 4 + 8 bytes.
    file.reserve(kMagic.size() + 12 + kopf.size() + token.size());
    file.append(kMagic);
    put32(file, static_cast<quint32>(kopf.size()));
    file.append(kopf);
    put64(file, static_cast<quint64>(token.size()));
    file.append(token);
    token.clear();

    const QFileInfo target(path);
    // In the target's own folder, and so on the same file system as the file it replaces. For a
    // target a.bak the name is .a.bak.tmp.
    const QString tmp = target.absoluteDir().filePath(QStringLiteral(".") + target.fileName() + QStringLiteral(".tmp"));
    // Clears away what an interrupted run may have left under this name.
    QFile::remove(tmp);
    try {
        QFile out(tmp);
        if (!open_new_owner_only(out)) throw VereinError(schreibfehler(tmp, out));
        // A short write and a failed sync are treated alike. The reason is fetched before close().
        if (out.write(file) != file.size() || !sync_file(out)) {
            const QString why = schreibfehler(tmp, out);
            out.close();
            throw VereinError(why);
        }
        out.close();
        // Frees the encrypted copy before reading back, which loads the whole file into memory
        // again.
        file.clear();
        // read back from the disk: only a file that opens counts as made
        const SicherungsInhalt zurueck = lies_sicherung(tmp, key);
        // The database is compared byte for byte, the receipts by number; their contents are
        // covered by the signature that Fernet checks when decrypting.
        if (zurueck.datenbank != inhalt.datenbank || zurueck.belege.size() != inhalt.belege.size())
            throw VereinError(QStringLiteral("Die geschriebene Sicherung stimmt nicht mit den Daten überein"));
        pruefe_datenbank_abbild(zurueck.datenbank, tmp);
        QString error;
        // Up to here an existing file at `path` is untouched, so a failure above leaves the
        // earlier backup as it was.
        if (!replace_file(tmp, path, &error)) throw VereinError(error);
        sync_dir(target.absolutePath());
    } catch (const SicherungsFehler &e) {
        // The message of a SicherungsFehler speaks of a backup the user chose, so it is wrapped in
        // one about writing. This handler must stand before the general one.
        QFile::remove(tmp);
        throw VereinError(QStringLiteral("Die geschriebene Sicherung ließ sich nicht zurücklesen: %1").arg(e.message()));
    } catch (...) {
        QFile::remove(tmp);
        throw;
    }
}

} // namespace velmora
