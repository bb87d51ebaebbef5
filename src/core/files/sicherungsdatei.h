#pragma once

#include "util/errors.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>

namespace velmora {

// An encrypted backup ("velmoraverein_backup_{YYYYMMDD_HHMMSS}.vvbak") is one
// file:
//
//     "VVBAK1\n"                       7 bytes
//     length of the head (4 bytes, big-endian) ‖ head (UTF-8 JSON)
//     length of the token (8 bytes, big-endian) ‖ one Fernet token
//
// The head is readable without a key and holds nothing secret: the format
// version, when the backup was made, the identifier of the key it is
// encrypted with (the chain key's identifier, which tells nothing about the
// key), the random identifier of the books, and the database key wrapped
// under the recovery key (and, in password mode, the salt that derives it
// from the master password). The token, under the database key, holds the
// head once more (so that a changed head shows), the database and every
// receipt file:
//
//     "VVINHALT1" ‖ head length (4) ‖ head ‖ count (4)
//     then per member: name length (2) ‖ name (UTF-8) ‖ size (8) ‖ bytes
//
// The first member is "velmoraverein.db", the receipts follow as
// "belege/{name}".

inline const QString BACKUP_SUFFIX = QStringLiteral(".vvbak");
inline const QString BACKUP_DB_MEMBER = QStringLiteral("velmoraverein.db");
inline const QString BACKUP_BELEG_PREFIX = QStringLiteral("belege/");

/// What a file is, by its first bytes.
enum class SicherungsArt { Leer, Verschluesselt, Unverschluesselt, Unbekannt, Fehlt };
SicherungsArt sicherungsart(const QString &path);

/// The readable head of an encrypted backup.
struct SicherungsKopf {
    int version = 1;
    QString erstellt;       // "YYYY-MM-DD HH:MM:SS"
    QString schluessel_id;  // chain_key_id of the key's chain key
    QString verein_kennung; // random identifier of the books
    QJsonObject wiederherstellung; // {"salt", "iterations", "token"}: the key under the recovery key
    QJsonObject passwort;          // {"salt", "iterations"}: in password mode
    QByteArray json() const;
    static SicherungsKopf from_json(const QByteArray &json); // throws SicherungsFehler
};

struct SicherungsInhalt {
    SicherungsKopf kopf;
    QByteArray datenbank;
    QList<QPair<QString, QByteArray>> belege; // file name in belege/, content
};

/// Why a file cannot be used as a backup. The message is the German text for
/// the user; nothing has been changed when it is thrown.
class SicherungsFehler : public InputError {
  public:
    enum class Art {
        Fehlt,
        Leer,
        KeineSicherung,
        Unvollstaendig,
        Beschaedigt,
        FremdeDatenbank,
        FremderVerein,
        AndererSchluessel,
        FalscherSchluessel,
    };
    SicherungsFehler(Art art, const QString &message) : InputError(message), m_art(art) {}
    Art art() const { return m_art; }

  private:
    Art m_art;
};

/// The German refusal of each kind: "Die gewählte Sicherung kann nicht
/// verwendet werden: {reason}\n\nEs wurde nichts verändert."
QString sicherungsfehler_text(SicherungsFehler::Art art);

/// A consistent image of the database file (what sits in its write-ahead
/// log included), in memory, in the rollback-journal form.
QByteArray datenbank_abbild(const QString &dbPath);

/// Runs the full integrity check over a database image in memory; throws
/// SicherungsFehler(Beschaedigt) when it does not pass.
void pruefe_datenbank_abbild(const QByteArray &image, const QString &file);

/// Writes the backup to a hidden ".{name}.tmp" beside `path` (owner-only),
/// syncs it, reads it back and checks it (signature, head, integrity of the
/// database) and only then moves it over `path`. Throws VereinError;
/// nothing is left behind then.
void schreibe_sicherung(const QString &path, const SicherungsInhalt &inhalt, const QByteArray &key);

/// The head of an encrypted backup (no key needed). Throws SicherungsFehler.
SicherungsKopf lies_sicherungskopf(const QString &path);

/// Decrypts and unpacks a backup in memory and checks it (signature, the
/// head inside against the one outside, the members). Throws
/// SicherungsFehler; the caller has matched the head's key identifier with
/// `key`, so a token that does not open is Beschaedigt.
SicherungsInhalt lies_sicherung(const QString &path, const QByteArray &key);

} // namespace velmora
