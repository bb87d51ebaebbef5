/*
 * Makes a random recovery key, wraps the database key under it, and gets the database key back
 * from that wrap and a typed key. Creation runs from the random bytes through the wrap to a stored
 * setting; the way back starts at the header of a backup file and ends in unwrap_data_key. Both
 * directions pass the key through normalize_recovery_key before the derivation, so the hyphenated
 * form and a loosely typed one lead to the same wrapping key. The wrap carries its own salt and
 * iteration count, so opening it needs only the typed key besides.
 */
#include "crypto/recovery_key.h"

#include "config/logging.h"
#include "crypto/database_encryption.h"
#include "crypto/fernet.h"
#include "db/audit.h"
#include "db/connection.h"
#include "db/settings.h"
#include "files/backup.h"
#include "files/sicherungsdatei.h"
#include "util/heute.h"
#include "verwaltung/rechte.h"

#include "config/paths.h"

#include <QFileInfo>
#include <QJsonDocument>

#include <openssl/crypto.h>
#include <openssl/rand.h>

namespace velmora {
namespace {

// Exactly 32 symbols, so five random bits pick one evenly, without a remainder. Taking a symbol
// out would make normalize_recovery_key refuse keys already handed out that contain it.
const QString kAlphabet = QStringLiteral("0123456789ABCDEFGHJKMNPQRSTVWXYZ");
constexpr int kChars = 32; // 160 bits
// The recovery key is random throughout: the derivation only turns it into
// a Fernet key, it does not need to slow down a guess.
constexpr int kIterations = 10000;

} // namespace

// Cuts 20 random bytes into five-bit pieces: 160 bits give 32 symbols with no bits left over,
// which is the length normalize_recovery_key demands.
QString generate_recovery_key() {
    unsigned char raw[20];
    if (RAND_bytes(raw, sizeof raw) != 1) throw VereinError(QStringLiteral("Zufallszahlen nicht verfügbar"));
    QString out;
    quint64 acc = 0;
    int bits = 0;
    for (unsigned char b : raw) {
        acc = (acc << 8) | b;
        bits += 8;
        // A first byte of 0xFF gives 8 bits: one symbol (31, "Z") is written and 3 bits wait. The
        // next byte makes 11, enough for two symbols, with 1 bit left.
        while (bits >= 5) {
            bits -= 5;
            // The length counts the hyphens already written, so this holds at 4, 9, 14 and so on
            // up to 34: seven hyphens, 39 characters, none at the end.
            if (out.size() % 5 == 4) out += u'-';
            // Bits already written stay in acc above the waiting ones; the mask cuts them off, and
            // what the shift pushes out of the 64 bits was used long before.
            out += kAlphabet[static_cast<int>((acc >> bits) & 31)];
        }
    }
    OPENSSL_cleanse(raw, sizeof raw);
    acc = 0;
    return out;
}

// Works character by character: "7k3m-oil" becomes "7K3M011" and is then refused, being 7
// characters long instead of 32.
std::optional<QString> normalize_recovery_key(const QString &typed) {
    QString out;
    for (QChar c : typed) {
        if (c.isSpace() || c == u'-') continue;
        c = c.toUpper();
        if (c == u'O') c = u'0';
        if (c == u'I' || c == u'L') c = u'1';
        // A character outside the alphabet, such as U, refuses the whole text instead of being
        // skipped.
        if (!kAlphabet.contains(c)) return std::nullopt;
        out += c;
    }
    if (out.size() != kChars) return std::nullopt;
    return out;
}

QString recovery_key_format_message() {
    return QStringLiteral("Ein Wiederherstellungsschlüssel besteht aus 32 Zeichen (Ziffern und Buchstaben ohne I, L, "
                          "O und U) in acht Gruppen zu vier, wie er auf dem Notfallblatt steht.");
}

QJsonObject wrap_data_key(const QByteArray &dataKey, const QString &recoveryKey) {
    const std::optional<QString> norm = normalize_recovery_key(recoveryKey);
    if (!norm) throw InputError(recovery_key_format_message());
    unsigned char salt[16];
    if (RAND_bytes(salt, sizeof salt) != 1) throw VereinError(QStringLiteral("Zufallszahlen nicht verfügbar"));
    // A fresh salt for each wrap, so wrapping twice under one recovery key derives different
    // wrapping keys.
    const QByteArray s(reinterpret_cast<const char *>(salt), sizeof salt);
    QByteArray wrapKey = derive_password_key(*norm, s, kIterations);
    const QByteArray token = fernet_encrypt(wrapKey, dataKey);
    OPENSSL_cleanse(wrapKey.data(), static_cast<size_t>(wrapKey.size()));
    // unwrap_data_key reads salt, iterations, token and schluessel_id by these names. As the
    // iteration count travels along, a changed kIterations leaves earlier wraps readable.
    return {{QStringLiteral("salt"), QString::fromLatin1(s.toBase64())},
            {QStringLiteral("iterations"), kIterations},
            {QStringLiteral("token"), QString::fromLatin1(token)},
            {QStringLiteral("schluessel_id"), backup_key_id(dataKey)},
            {QStringLiteral("erstellt"), jetzt_text()}};
}

QByteArray unwrap_data_key(const QJsonObject &wrap, const QString &typedRecoveryKey) {
    const std::optional<QString> norm = normalize_recovery_key(typedRecoveryKey);
    if (!norm) throw InputError(recovery_key_format_message());
    // An empty or damaged wrap ends in the same error as a wrong key, so a caller has one case to
    // handle.
    const auto wrong = [] {
        return SicherungsFehler(SicherungsFehler::Art::FalscherSchluessel,
                                sicherungsfehler_text(SicherungsFehler::Art::FalscherSchluessel));
    };
    if (wrap.isEmpty()) throw wrong();
    const QByteArray salt = QByteArray::fromBase64(wrap.value(QStringLiteral("salt")).toString().toLatin1());
    const int iterations = wrap.value(QStringLiteral("iterations")).toInt();
    // Missing or mistyped fields arrive here as an empty salt or 0 iterations. The upper bound
    // keeps a damaged count from running the derivation almost without end.
    if (salt.size() < 8 || iterations < 1 || iterations > 10000000) throw wrong();
    QByteArray wrapKey = derive_password_key(*norm, salt, iterations);
    QByteArray key;
    try {
        key = fernet_decrypt(wrapKey, wrap.value(QStringLiteral("token")).toString().toLatin1());
    } catch (const FernetError &) {
        OPENSSL_cleanse(wrapKey.data(), static_cast<size_t>(wrapKey.size()));
        throw wrong();
    }
    OPENSSL_cleanse(wrapKey.data(), static_cast<size_t>(wrapKey.size()));
    // A token that decrypts is not enough: its content must have the form of a Fernet key and
    // match the id noted when it was wrapped.
    if (!is_valid_fernet_key(key) || backup_key_id(key) != wrap.value(QStringLiteral("schluessel_id")).toString())
        throw wrong();
    return key;
}

// Reads the header before the first prompt, so a backup without a wrap is refused before anyone
// has to type a key.
std::optional<QByteArray> backup_key_from_recovery(const QString &file, const RecoveryKeyPrompt &prompt) {
    const SicherungsKopf kopf = lies_sicherungskopf(file);
    if (kopf.wiederherstellung.isEmpty())
        throw SicherungsFehler(
            SicherungsFehler::Art::AndererSchluessel,
            QStringLiteral("Die gewählte Sicherung kann nicht verwendet werden: Sie wurde auf einem anderen Computer "
                           "geschrieben, bevor es dort einen Wiederherstellungsschlüssel gab, und lässt sich nur dort "
                           "öffnen.\n\nEs wurde nichts verändert."));
    QString error;
    for (int attempt = 1; attempt <= 3; ++attempt) {
        const std::optional<QString> typed = prompt(attempt, error);
        // Cancelling gives an empty optional and not an exception, on whichever try it happens.
        if (!typed) return std::nullopt;
        try {
            return unwrap_data_key(kopf.wiederherstellung, *typed);
        } catch (const SicherungsFehler &) {
            error = QStringLiteral("Der Wiederherstellungsschlüssel passt nicht zu dieser Sicherung (Versuch %1 von 3).")
                        .arg(attempt);
        } catch (const InputError &e) {
            // A text of the wrong form uses up a try just as a wrong key does; only the message
            // handed to the next prompt differs.
            error = QStringLiteral("%1 (Versuch %2 von 3)").arg(e.message()).arg(attempt);
        }
    }
    throw SicherungsFehler(SicherungsFehler::Art::FalscherSchluessel,
                           QStringLiteral("Der Wiederherstellungsschlüssel wurde dreimal falsch eingegeben. Die "
                                          "Wiederherstellung wurde abgebrochen.\n\nEs wurde nichts verändert."));
}

void check_notfallblatt_path(const QString &path) {
    const QString data = QFileInfo(paths().baseDir).absoluteFilePath();
    // The added slash limits the match to the directory itself: with "/a/data" as base,
    // "/a/data/x.pdf" is refused and "/a/data2/x.pdf" passes.
    if (QFileInfo(path).absoluteFilePath().startsWith(data + u'/'))
        throw InputError(QStringLiteral("Das Notfallblatt gehört nicht in das Datenverzeichnis, wo auch die Sicherungen "
                                        "liegen. Bitte einen anderen Ort wählen (es wird ohnehin ausgedruckt)."));
}

// Without a database key the books are not opened at all. Books that cannot be read count as
// having no recovery key, so the caller sees no exception.
bool has_recovery_key() {
    const QByteArray key = backup_key();
    if (key.isEmpty()) return false;
    try {
        return db_connection([&](Connection &c) { return !recovery_wrap_for(c, key).isEmpty(); });
    } catch (const std::exception &) {
        return false;
    }
}

QString no_recovery_key_notice() {
    return QStringLiteral("Hinweis: Es gibt noch keinen Wiederherstellungsschlüssel. Die Sicherungen sind "
                          "verschlüsselt, lassen sich aber noch nicht auf einem anderen Computer wiederherstellen. Ein "
                          "Admin erstellt ihn unter Einstellungen → Datensicherung oder mit „velmoraverein-cli "
                          "recovery-key new --pdf DATEI“.");
}

// The right is checked before any key exists, and `show` runs before the books are opened, so no
// transaction stays open while the key is being shown.
bool create_recovery_key(const UserRecord &user, const std::function<bool(const QString &key)> &show) {
    require_recht(user, Recht::Notfallschluessel);
    const QByteArray dataKey = backup_key();
    if (dataKey.isEmpty())
        throw VereinError(QStringLiteral("Kein Datenbankschlüssel in diesem Lauf – ohne ihn gibt es keinen "
                                         "Wiederherstellungsschlüssel"));
    QString key = generate_recovery_key();
    // Must come before the key is overwritten below; from then on only the wrap is needed.
    const QJsonObject wrap = wrap_data_key(dataKey, key);
    const bool shown = show(key);
    key.fill(u'0');
    if (!shown) return false;
    db_connection([&](Connection &c) {
        // Has to be read before the new wrap is set, or a first key would be recorded as a
        // replacement.
        const bool ersetzt = !setting::WIEDERHERSTELLUNG.get(c).isEmpty();
        setting::WIEDERHERSTELLUNG.set(c, QString::fromUtf8(QJsonDocument(wrap).toJson(QJsonDocument::Compact)));
        AuditEntry e;
        e.tabelle = QStringLiteral("config");
        e.feld = setting::WIEDERHERSTELLUNG.key;
        // the entry says what happened; neither the key nor its wrap goes into it
        e.details = ersetzt ? QStringLiteral("Neuer Wiederherstellungsschlüssel erstellt – der bisherige gilt für neue "
                                             "Sicherungen nicht mehr")
                            : QStringLiteral("Wiederherstellungsschlüssel erstellt");
        // Follows the set call because audit_log seals the settings for entries on "config", and
        // the seal must cover the new wrap.
        audit_log(c, user.benutzername, QStringLiteral("UPDATE"), e);
        // audit_log leaves the commit to its caller; setting and entry become permanent together
        // here.
        c.commit();
    });
    log_info(QStringLiteral("Wiederherstellungsschlüssel erstellt (von %1)").arg(user.benutzername));
    return true;
}

} // namespace velmora
