/*
 * Hashes, checks and judges passwords. New hashes are bcrypt, with PBKDF2 as the fallback, while
 * verify_password() picks the method from the prefix of the stored text and also reads two older
 * SHA-256 forms. bcrypt_available() probes once and keeps its answer in an atomic that steers
 * hashing, checking and migration alike. After a successful check, migrate_password_if_needed()
 * can replace an older form, because only then is the clear text known to be right.
 */
#include "security/passwords.h"

#include "config/logging.h"
#include "db/connection.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <crypt.h>

#include <atomic>
#include <cstring>
#include <memory>

namespace velmora {
namespace {

std::atomic<int> g_bcrypt{-1}; // -1 unknown, 0 no, 1 yes
std::atomic<long> g_bcrypt_runs{0};

// Returns an empty text on any failure, which hash_password() takes as the sign to use PBKDF2.
QString bcrypt_hash(const QByteArray &pw, int cost = BCRYPT_COST) {
    // The salt's random bytes come from OpenSSL: libxcrypt's own source is
    // /dev/urandom or getrandom(), which Windows does not have.
    unsigned char rbytes[16];
    if (RAND_bytes(rbytes, sizeof rbytes) != 1)
        return QString();
    // Receives the setting that crypt_r reads: prefix, cost and encoded salt. For cost 12 that is
    // "$2b$12$" plus 22 characters for the 16 random bytes, 29 in all; the finished hash has 60.
    char salt[CRYPT_GENSALT_OUTPUT_SIZE];
    if (!crypt_gensalt_rn("$2b$", cost, reinterpret_cast<const char *>(rbytes), sizeof rbytes, salt, sizeof salt))
        return QString();
    if (cost == BCRYPT_COST)
        ++g_bcrypt_runs;
    // crypt_data is a large struct, so it is kept off the stack; it is zeroed because crypt_r
    // expects a cleared one on first use.
    auto data = std::make_unique<crypt_data>();
    std::memset(data.get(), 0, sizeof(crypt_data));
    const char *out = crypt_r(pw.constData(), salt, data.get());
    // libxcrypt reports failure either as null or as a text starting with '*', which no real hash
    // does. Without this test such a text would be stored as a password hash.
    if (!out || out[0] == '*')
        return QString();
    return QString::fromLatin1(out);
}

// The stored hash doubles as the setting: crypt_r takes prefix, cost and salt from its start and
// computes the whole text again, so a right password reproduces it exactly. Hashes of another cost
// therefore still verify.
bool bcrypt_check(const QByteArray &pw, const QString &stored, bool probe = false) {
    const QByteArray s = stored.toLatin1();
    if (!probe)
        ++g_bcrypt_runs;
    auto data = std::make_unique<crypt_data>();
    std::memset(data.get(), 0, sizeof(crypt_data));
    const char *out = crypt_r(pw.constData(), s.constData(), data.get());
    if (!out || out[0] == '*')
        return false;
    const size_t n = std::strlen(out);
    // The lengths must agree first, as CRYPTO_memcmp reads n bytes from both sides. It takes the
    // same time wherever the first difference lies.
    return n == static_cast<size_t>(s.size()) && CRYPTO_memcmp(out, s.constData(), n) == 0;
}

// The iteration count is not part of the stored text. Changing PBKDF2_ITERATIONS would make every
// existing "pbkdf2$" value fail to verify.
QByteArray pbkdf2(const QByteArray &pw, const QByteArray &salt) {
    QByteArray key(32, '\0');
    PKCS5_PBKDF2_HMAC(pw.constData(), static_cast<int>(pw.size()),
                      reinterpret_cast<const unsigned char *>(salt.constData()), static_cast<int>(salt.size()),
                      PBKDF2_ITERATIONS, EVP_sha256(), 32, reinterpret_cast<unsigned char *>(key.data()));
    return key;
}

// Case matters: the hex made here is lower case, so a stored value in upper-case hex does not
// match.
bool equal_text(const QString &a, const QString &b) {
    const QByteArray x = a.toUtf8(), y = b.toUtf8();
    return x.size() == y.size() && CRYPTO_memcmp(x.constData(), y.constData(), static_cast<size_t>(x.size())) == 0;
}

// Only A–Z and the German umlauts count; a letter such as É is neither upper nor lower case for
// the policy.
bool is_upper(QChar c) {
    return (c >= u'A' && c <= u'Z') || c == u'Ä' || c == u'Ö' || c == u'Ü';
}
bool is_lower(QChar c) {
    return (c >= u'a' && c <= u'z') || c == u'ä' || c == u'ö' || c == u'ü' || c == u'ß';
}

} // namespace

const QStringList &BLOCKED_PASSWORDS() {
    static const QStringList list{QStringLiteral("admin"),    QStringLiteral("verein"),
                                  QStringLiteral("kassier"),  QStringLiteral("password"),
                                  QStringLiteral("passwort"), QStringLiteral("123456"),
                                  QStringLiteral("12345678")};
    return list;
}

bool bcrypt_available() {
    int v = g_bcrypt.load();
    if (v < 0) {
        // The probe only asks whether bcrypt works; the lowest cost keeps the
        // start-up fast (cost 12 takes about 0.2 s per hash).
        const QString probe = bcrypt_hash("probe", 4);
        // Hashing and checking must both work. Threads arriving together may each run the probe,
        // but they store the same kind of answer.
        v = (!probe.isEmpty() && bcrypt_check("probe", probe, true)) ? 1 : 0;
        g_bcrypt.store(v);
        if (!v)
            log_warning(QStringLiteral("bcrypt nicht verfügbar – Passwörter werden mit PBKDF2 gesichert (Fallback)."));
    }
    return v == 1;
}

void set_bcrypt_available_for_tests(bool available) { g_bcrypt.store(available ? 1 : 0); }

long bcrypt_runs() { return g_bcrypt_runs.load(); }

// A 16-byte salt gives 32 hex digits and the 32-byte key 64. verify_password() splits at '$' and
// expects exactly three parts.
QString pbkdf2_hash_with_salt(const QString &password, const QByteArray &salt) {
    return QStringLiteral("pbkdf2$") + QString::fromLatin1(salt.toHex()) + u'$' +
           QString::fromLatin1(pbkdf2(password.toUtf8(), salt).toHex());
}

QString legacy_sha256_hex(const QString &text) {
    const QByteArray in = text.toUtf8();
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_Digest(in.constData(), static_cast<size_t>(in.size()), md, &len, EVP_sha256(), nullptr);
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(md), static_cast<int>(len)).toHex());
}

// PBKDF2 also steps in when bcrypt is available but this one hash fails, so callers must not
// assume the result starts with "$2".
QString hash_password(const QString &password) {
    if (bcrypt_available()) {
        const QString h = bcrypt_hash(password.toUtf8());
        if (!h.isEmpty())
            return h;
    }
    QByteArray salt(16, '\0');
    RAND_bytes(reinterpret_cast<unsigned char *>(salt.data()), 16);
    return pbkdf2_hash_with_salt(password, salt);
}

// Whatever no branch settles falls to the last line and is compared as a bare SHA-256 hex text.
// That has 64 digits and no '$', so an empty value, a "$2" hash without bcrypt or a prefixed text
// with the wrong number of parts yields false.
bool verify_password(const QString &password, const QString &stored) {
    if (bcrypt_available() && stored.startsWith(QStringLiteral("$2")))
        return bcrypt_check(password.toUtf8(), stored);
    if (stored.startsWith(QStringLiteral("pbkdf2$"))) {
        const QStringList parts = stored.split(u'$');
        if (parts.size() == 3) {
            const QByteArray salt = QByteArray::fromHex(parts[1].toLatin1());
            return equal_text(QString::fromLatin1(pbkdf2(password.toUtf8(), salt).toHex()), parts[2]);
        }
    } else if (stored.startsWith(QStringLiteral("sha256$"))) {
        // Here the salt is used as the text it is, put in front of the password, whereas the
        // PBKDF2 salt is decoded from hex first.
        const QStringList parts = stored.split(u'$');
        if (parts.size() == 3)
            return equal_text(legacy_sha256_hex(parts[1] + password), parts[2]);
    }
    return equal_text(legacy_sha256_hex(password), stored);
}

// Call it only with a password that has just been verified, since it becomes the account's hash.
// The commit also takes along any write still pending on `conn`.
void migrate_password_if_needed(Connection &conn, const QString &benutzername, const QString &password,
                                const QString &stored) {
    if (!bcrypt_available() || stored.startsWith(QStringLiteral("$2")))
        return;
    conn.exec(QStringLiteral("UPDATE benutzer SET passwort_hash = ? WHERE benutzername = ?"),
              {hash_password(password), benutzername});
    conn.commit();
    log_info(QStringLiteral("Passwort-Hash für '%1' auf bcrypt migriert").arg(benutzername));
}

// Counts UTF-8 bytes, not characters: 36 times "ä" is 72 bytes and passes, 37 times is 74 and is
// refused.
QString password_length_problem(const QString &password) {
    if (password.toUtf8().size() <= MAX_PASSWORD_BYTES)
        return {};
    return QStringLiteral("Das Passwort darf höchstens %1 Byte lang sein (Umlaute und Sonderzeichen zählen doppelt "
                          "oder mehrfach).")
        .arg(MAX_PASSWORD_BYTES);
}

PasswordCheck validate_password(const QString &password) {
    const int length = static_cast<int>(password.toUcs4().size()); // characters, not UTF-16 units
    if (length < MIN_PASSWORD_LENGTH)
        return {false, QStringLiteral("Mindestens %1 Zeichen erforderlich (aktuell: %2).")
                           .arg(MIN_PASSWORD_LENGTH)
                           .arg(length)};
    if (const QString zuLang = password_length_problem(password); !zuLang.isEmpty())
        return {false, zuLang};
    // Compares the whole password, not parts of it: "Passwort" is refused here, "Passwort1" is
    // not.
    if (BLOCKED_PASSWORDS().contains(password.toLower()))
        return {false, QStringLiteral("Dieses Passwort ist zu einfach und nicht zulässig.")};
    // All missing classes are gathered into one message: "abcdefgh" is told "Großbuchstaben,
    // Ziffern". Characters beyond the 16-bit range arrive as two surrogates, which count towards
    // no class.
    bool upper = false, lower = false, digit = false;
    for (QChar c : password) {
        upper = upper || is_upper(c);
        lower = lower || is_lower(c);
        digit = digit || (c >= u'0' && c <= u'9');
    }
    QStringList missing;
    if (!upper)
        missing << QStringLiteral("Großbuchstaben");
    if (!lower)
        missing << QStringLiteral("Kleinbuchstaben");
    if (!digit)
        missing << QStringLiteral("Ziffern");
    if (!missing.isEmpty())
        return {false, QStringLiteral("Passwort muss enthalten: %1.").arg(missing.join(QStringLiteral(", ")))};
    return {true, QStringLiteral("Passwort ist sicher.")};
}

} // namespace velmora
