#include "crypto/fernet.h"

#include "config/logging.h"
#include "util/file_util.h"
#include "util/heute.h"

#include <QDateTime>
#include <QFile>

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/params.h>
#include <openssl/rand.h>

#include <algorithm>
#include <cstring>

namespace velmora {
namespace {

constexpr unsigned char kVersion = 0x80;
// Version byte, 8 bytes of time and the 16-byte IV, 25 bytes in all. The signature covers them
// along with the ciphertext.
constexpr qsizetype kHeader = 1 + 8 + 16;
constexpr qsizetype kMacSize = 32;
// Large enough that the per-chunk overhead vanishes, small enough to stay in
// the cache-friendly range; a 100 MB file is never held in memory as a whole.
constexpr qsizetype kChunk = 1 << 20;
// Long writes hand their pages to the disk every so many bytes, so that the
// final sync does not find hundreds of megabytes still waiting.
constexpr qint64 kWritebackSchritt = 16LL << 20;

bool is_space(char c) {
    return c == '\n' || c == '\r' || c == ' ' || c == '\t';
}

/// The characters of URL-safe Base64 without the padding.
bool is_b64url(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

// Base64 through OpenSSL's coder, which knows the standard alphabet only:
// the two characters that differ are swapped on the way. (Qt's decoder
// branches on every character and reads a token of random bytes several
// times slower.) Slices keep OpenSSL's int lengths small.
constexpr qsizetype kB64Slice = 3 << 18; // bytes, a multiple of 3

/// Encodes whole groups of three bytes (n a multiple of 3 unless it is the
/// end) and appends the URL-safe text.
void b64_append(const unsigned char *p, qsizetype n, QByteArray &out) {
    while (n > 0) {
        const qsizetype part = std::min(n, kB64Slice);
        const qsizetype old = out.size();
        out.resize(old + (part + 2) / 3 * 4 + 1);
        char *o = out.data() + old;
        const int len = EVP_EncodeBlock(reinterpret_cast<unsigned char *>(o), p, static_cast<int>(part));
        for (int i = 0; i < len; ++i)
            o[i] = o[i] == '+' ? '-' : o[i] == '/' ? '_' : o[i];
        out.resize(old + len);
        p += part;
        n -= part;
    }
}

/// URL-safe Base64 with padding, fed in pieces of any length: whole groups
/// of three bytes are encoded as they come, the rest waits for the next
/// piece or the end.
class B64Encoder {
  public:
    void update(const unsigned char *p, qsizetype n, QByteArray &out) {
        while (m_n > 0 && m_n < 3 && n > 0) {
            m_carry[m_n++] = *p++;
            --n;
        }
        if (m_n == 3) {
            b64_append(m_carry, 3, out);
            m_n = 0;
        }
        const qsizetype full = n / 3 * 3;
        b64_append(p, full, out);
        for (qsizetype i = full; i < n; ++i)
            m_carry[m_n++] = p[i];
    }
    void finish(QByteArray &out) {
        b64_append(m_carry, m_n, out);
        m_n = 0;
    }

  private:
    unsigned char m_carry[3]{};
    int m_n = 0;
};

/// Strict URL-safe Base64: padding only at the end of the last group, white
/// space only after the last character. Whole groups are decoded as they
/// come; the last group waits for the end, since only it may be padded.
class B64Decoder {
  public:
    void update(const char *p, qsizetype n, QByteArray &out) {
        qsizetype len = n;
        while (len > 0 && is_space(p[len - 1]))
            --len;
        if (m_end && len > 0)
            throw FernetError(QStringLiteral("Ungültiges Token (Zeichen nach dem Ende)"));
        if (len < n)
            m_end = true;
        m_pend.append(p, len);
        const qsizetype whole = (m_pend.size() - 1) / 4 * 4; // the last 1–4 characters wait
        if (whole > 0) {
            decode(m_pend.constData(), whole, 0, out);
            m_pend.remove(0, whole);
        }
    }
    void finish(QByteArray &out) {
        if (m_pend.size() % 4 != 0)
            throw FernetError(QStringLiteral("Ungültiges Token (unvollständig)"));
        const qsizetype n = m_pend.size();
        const qsizetype pad = n >= 4 && m_pend.endsWith('=') ? (m_pend.at(n - 2) == '=' ? 2 : 1) : 0;
        decode(m_pend.constData(), n, pad, out);
        m_pend.clear();
    }

  private:
    /// n characters, a multiple of four, the last `pad` of them "=".
    void decode(const char *p, qsizetype n, qsizetype pad, QByteArray &out) {
        if (std::memchr(p, '=', static_cast<size_t>(n - pad)))
            throw FernetError(QStringLiteral("Ungültiges Token (Füllzeichen)"));
        while (n > 0) {
            const qsizetype part = std::min(n, kB64Slice / 3 * 4);
            m_std.resize(part);
            char *q = m_std.data();
            // "+" and "/" are not URL-safe: "*" makes the decoder refuse them
            for (qsizetype i = 0; i < part; ++i) {
                const char c = p[i];
                q[i] = c == '-' ? '+' : c == '_' ? '/' : (c == '+' || c == '/') ? '*' : c;
            }
            const qsizetype old = out.size();
            out.resize(old + part / 4 * 3);
            const int len = EVP_DecodeBlock(reinterpret_cast<unsigned char *>(out.data()) + old,
                                            reinterpret_cast<const unsigned char *>(q), static_cast<int>(part));
            if (len != part / 4 * 3) // OpenSSL also skips white space at the ends, which changes the length
                throw FernetError(QStringLiteral("Ungültiges Token (kein Base64)"));
            p += part;
            n -= part;
            if (n == 0)
                out.resize(out.size() - pad);
        }
    }
    QByteArray m_pend;
    QByteArray m_std; // the standard-alphabet copy of a slice
    bool m_end = false;
};

QByteArray b64url_encode(const QByteArray &raw) {
    QByteArray out;
    B64Encoder e;
    e.update(reinterpret_cast<const unsigned char *>(raw.constData()), raw.size(), out);
    e.finish(out);
    return out;
}

// The two halves of a decoded key, in the order Fernet lays them down: signing key first,
// encryption key second. The destructor wipes both, also when an error unwinds the owner.
struct RawKey {
    unsigned char sign[16];
    unsigned char enc[16];
    ~RawKey() { OPENSSL_cleanse(this, sizeof *this); }
};

/// The 32 bytes of a key: 43 characters of URL-safe Base64 and one "=".
/// Empty when the text is no such key.
QByteArray key_bytes(const QByteArray &key) {
    if (key.size() != 44 || key.at(43) != '=')
        return {};
    for (qsizetype i = 0; i < 43; ++i)
        if (!is_b64url(key.at(i)))
            return {};
    auto r = QByteArray::fromBase64Encoding(key, QByteArray::Base64UrlEncoding |
                                                     QByteArray::AbortOnBase64DecodingErrors);
    if (!r || r.decoded.size() != 32) {
        OPENSSL_cleanse(r.decoded.data(), static_cast<size_t>(r.decoded.size()));
        return {};
    }
    return std::move(r.decoded);
}

void parse_key(const QByteArray &key, RawKey &raw) {
    if (key.isEmpty()) throw FernetError(QStringLiteral("Kein Schlüssel"));
    QByteArray bytes = key_bytes(key);
    if (bytes.size() != 32) throw FernetError(QStringLiteral("Ungültiger Fernet-Schlüssel"));
    for (int i = 0; i < 16; ++i) {
        raw.sign[i] = static_cast<unsigned char>(bytes.at(i));
        raw.enc[i] = static_cast<unsigned char>(bytes.at(16 + i));
    }
    OPENSSL_cleanse(bytes.data(), static_cast<size_t>(bytes.size()));
}

/// A key parsed once, wiped when it goes.
class ParsedKey {
  public:
    explicit ParsedKey(const QByteArray &key) { parse_key(key, m_raw); }
    const RawKey &get() const { return m_raw; }

  private:
    RawKey m_raw;
};

/// HMAC-SHA256 through the OpenSSL 3 MAC interface.
class Hmac {
  public:
    explicit Hmac(const unsigned char *key) {
        EVP_MAC *mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
        m_ctx = mac ? EVP_MAC_CTX_new(mac) : nullptr;
        // The context holds its own reference to the algorithm, so this one can go at once.
        // Freeing a null pointer is harmless.
        EVP_MAC_free(mac);
        char digest[] = "SHA256";
        OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
                               OSSL_PARAM_construct_end()};
        if (!m_ctx || EVP_MAC_init(m_ctx, key, 16, params) != 1)
            throw FernetError(QStringLiteral("HMAC-SHA256 nicht verfügbar"));
    }
    ~Hmac() { EVP_MAC_CTX_free(m_ctx); }
    // Skips empty pieces, which would not change the signature.
    void update(const void *p, qsizetype n) {
        if (n > 0 &&
            EVP_MAC_update(m_ctx, static_cast<const unsigned char *>(p), static_cast<size_t>(n)) != 1)
            throw FernetError(QStringLiteral("HMAC-Fehler"));
    }
    void final(unsigned char out[32]) {
        size_t len = 0;
        if (EVP_MAC_final(m_ctx, out, &len, 32) != 1 || len != 32)
            throw FernetError(QStringLiteral("HMAC-Fehler"));
    }

  private:
    EVP_MAC_CTX *m_ctx = nullptr;
};

// Owns the AES context, so that it is freed when an exception leaves the Encryptor or Decryptor.
class Cipher {
  public:
    Cipher() : m_ctx(EVP_CIPHER_CTX_new()) {
        if (!m_ctx) throw FernetError(QStringLiteral("AES nicht verfügbar"));
    }
    ~Cipher() { EVP_CIPHER_CTX_free(m_ctx); }
    EVP_CIPHER_CTX *get() { return m_ctx; }

  private:
    EVP_CIPHER_CTX *m_ctx;
};

/// Streams plaintext in and token text out.
class Encryptor {
  public:
    explicit Encryptor(const QByteArray &key) : m_key(key), m_mac(m_key.get().sign) {}
    void begin(QByteArray &out) {
        unsigned char header[kHeader];
        header[0] = kVersion;
        const quint64 ts = static_cast<quint64>(jetzt().toSecsSinceEpoch());
        for (int i = 0; i < 8; ++i)
            header[1 + i] = static_cast<unsigned char>(ts >> (56 - 8 * i));
        if (RAND_bytes(header + 9, 16) != 1)
            throw FernetError(QStringLiteral("Keine Zufallszahlen verfügbar"));
        if (EVP_EncryptInit_ex(m_cipher.get(), EVP_aes_128_cbc(), nullptr, m_key.get().enc, header + 9) != 1)
            throw FernetError(QStringLiteral("AES-Initialisierung fehlgeschlagen"));
        m_mac.update(header, kHeader);
        m_b64.update(header, kHeader, out);
    }
    void update(const char *p, qsizetype n, QByteArray &out) {
        m_ct.resize(n + 16);
        int len = 0;
        if (EVP_EncryptUpdate(m_cipher.get(), reinterpret_cast<unsigned char *>(m_ct.data()), &len,
                              reinterpret_cast<const unsigned char *>(p), static_cast<int>(n)) != 1)
            throw FernetError(QStringLiteral("AES-Fehler"));
        push(len, out);
    }
    void finish(QByteArray &out) {
        m_ct.resize(32);
        int len = 0;
        if (EVP_EncryptFinal_ex(m_cipher.get(), reinterpret_cast<unsigned char *>(m_ct.data()), &len) != 1)
            throw FernetError(QStringLiteral("AES-Fehler"));
        push(len, out);
        unsigned char tag[32];
        m_mac.final(tag);
        m_b64.update(tag, 32, out);
        m_b64.finish(out);
    }

  private:
    void push(int len, QByteArray &out) {
        const auto *ct = reinterpret_cast<const unsigned char *>(m_ct.constData());
        m_mac.update(ct, len);
        m_b64.update(ct, len, out);
    }
    ParsedKey m_key;
    Hmac m_mac;
    Cipher m_cipher;
    B64Encoder m_b64;
    QByteArray m_ct;
};

/// Streams token text in and plaintext out. The last 32 decoded bytes are
/// always held back: they are the signature once the input ends.
class Decryptor {
  public:
    Decryptor(const QByteArray &key, bool decrypt) : m_decrypt(decrypt), m_key(key), m_mac(m_key.get().sign) {}
    void update(const char *text, qsizetype n, QByteArray &plain) {
        m_b64.update(text, n, m_buf);
        if (!m_headerDone) {
            if (m_buf.size() < kHeader) return;
            const auto *h = reinterpret_cast<const unsigned char *>(m_buf.constData());
            if (h[0] != kVersion) throw FernetError(QStringLiteral("Ungültiges Token (Version)"));
            m_mac.update(h, kHeader);
            if (m_decrypt &&
                EVP_DecryptInit_ex(m_cipher.get(), EVP_aes_128_cbc(), nullptr, m_key.get().enc, h + 9) != 1)
                throw FernetError(QStringLiteral("AES-Initialisierung fehlgeschlagen"));
            m_buf.remove(0, kHeader);
            m_headerDone = true;
        }
        const qsizetype n2 = m_buf.size() - kMacSize;
        if (n2 <= 0) return;
        const auto *ct = reinterpret_cast<const unsigned char *>(m_buf.constData());
        m_mac.update(ct, n2);
        if (m_decrypt) {
            const qsizetype old = plain.size();
            plain.resize(old + n2 + 16);
            int len = 0;
            if (EVP_DecryptUpdate(m_cipher.get(), reinterpret_cast<unsigned char *>(plain.data()) + old, &len,
                                  ct, static_cast<int>(n2)) != 1)
                throw FernetError(QStringLiteral("AES-Fehler"));
            plain.resize(old + len);
        }
        m_cipherLen += n2;
        m_buf.remove(0, n2); // the held-back tail
    }
    void finish(QByteArray &plain) {
        m_b64.finish(m_buf);
        update(nullptr, 0, plain); // what the last group added
        if (!m_headerDone || m_buf.size() != kMacSize || m_cipherLen == 0 || m_cipherLen % 16 != 0)
            throw FernetError(QStringLiteral("Ungültiges Token (Länge)"));
        unsigned char tag[32];
        m_mac.final(tag);
        if (CRYPTO_memcmp(tag, m_buf.constData(), 32) != 0)
            throw FernetError(
                QStringLiteral("Signatur ungültig (falscher Schlüssel oder beschädigte Daten)"));
        if (!m_decrypt) return;
        const qsizetype old = plain.size();
        plain.resize(old + 16);
        int len = 0;
        if (EVP_DecryptFinal_ex(m_cipher.get(), reinterpret_cast<unsigned char *>(plain.data()) + old,
                                &len) != 1)
            throw FernetError(QStringLiteral("Ungültiges Token (Auffüllung)"));
        plain.resize(old + len);
    }

  private:
    bool m_decrypt;
    ParsedKey m_key;
    Hmac m_mac;
    Cipher m_cipher;
    B64Decoder m_b64;
    QByteArray m_buf;
    qint64 m_cipherLen = 0;
    bool m_headerDone = false;
};

void write_all(QFile &f, const QByteArray &bytes) {
    // A short write, as on a full disk, counts as an error.
    if (!bytes.isEmpty() && f.write(bytes) != bytes.size())
        throw FernetError(schreibfehler(f.fileName(), f));
}

void open_read(QFile &f) {
    if (!f.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        throw FernetError(QStringLiteral("%1: %2").arg(f.fileName(), f.errorString()));
}

void open_write(QFile &f) {
    if (!open_new_owner_only(f))
        throw FernetError(QStringLiteral("%1: %2").arg(f.fileName(), f.errorString()));
}

// Returns 0 at the end of the file. The buffer keeps its full size, so only the first n bytes are
// valid.
qint64 read_chunk(QFile &f, QByteArray &buf) {
    const qint64 n = f.read(buf.data(), buf.size());
    if (n < 0) throw FernetError(QStringLiteral("%1: %2").arg(f.fileName(), f.errorString()));
    return n;
}

/// Reads a token file from its start through a decryptor; plaintext goes to
/// `out` if given.
void run_decryptor(QFile &in, Decryptor &dec, QFile *out) {
    // decrypt_file() reads the same open file twice, so each run goes back to the start.
    if (!in.seek(0)) throw FernetError(QStringLiteral("%1: %2").arg(in.fileName(), in.errorString()));
    QByteArray buf(kChunk, Qt::Uninitialized);
    QByteArray plain;
    plain.reserve(kChunk + 64);
    for (;;) {
        const qint64 n = read_chunk(in, buf);
        if (n == 0) break;
        dec.update(buf.constData(), n, plain);
        if (out) write_all(*out, plain);
        // Empties the array for the next chunk. In a pure check it was empty anyway.
        plain.resize(0);
    }
    // Checks the signature and may add a last piece of plaintext, hence the second write.
    dec.finish(plain);
    if (out) write_all(*out, plain);
}

} // namespace

bool fernet_available() {
    return true;
}

// The 32 random bytes serve as signing key and encryption key, 16 each. The raw copy is wiped;
// only the text form is returned.
QByteArray generate_fernet_key() {
    QByteArray raw(32, Qt::Uninitialized);
    if (RAND_bytes(reinterpret_cast<unsigned char *>(raw.data()), 32) != 1)
        throw FernetError(QStringLiteral("Keine Zufallszahlen verfügbar"));
    QByteArray key = fernet_key_from_bytes(raw);
    OPENSSL_cleanse(raw.data(), 32);
    return key;
}

QByteArray fernet_key_from_bytes(const QByteArray &raw32) {
    if (raw32.size() != 32) throw FernetError(QStringLiteral("Ungültiger Fernet-Schlüssel"));
    // Ten groups of three and two bytes over: 40 + 4 = 44 characters, with one "=" at the end.
    return b64url_encode(raw32);
}

bool is_valid_fernet_key(const QByteArray &key) {
    QByteArray bytes = key_bytes(key);
    const bool ok = bytes.size() == 32;
    OPENSSL_cleanse(bytes.data(), static_cast<size_t>(bytes.size()));
    return ok;
}

// Throws FernetError on a bad key or a failing cipher, unlike the file functions below, which log
// and return false.
QByteArray fernet_encrypt(const QByteArray &key, const QByteArray &plain) {
    Encryptor enc(key);
    QByteArray out;
    // Enough to avoid a reallocation: an empty plaintext reserves 73 * 4 / 3 + 8 = 105 for a token
    // of 100 characters.
    out.reserve((plain.size() + 16 + kHeader + kMacSize) * 4 / 3 + 8);
    enc.begin(out);
    enc.update(plain.constData(), plain.size(), out);
    enc.finish(out);
    return out;
}

// If the signature does not match, finish() throws and the plaintext decoded so far never reaches
// the caller.
QByteArray fernet_decrypt(const QByteArray &key, const QByteArray &token) {
    Decryptor dec(key, true);
    QByteArray plain;
    dec.update(token.constData(), token.size(), plain);
    dec.finish(plain);
    return plain;
}

bool encrypt_file(const QString &source, const QString &destination, const QByteArray &key) {
    const QString tmp = destination + QStringLiteral(".tmp");
    try {
        // Built first, so an unusable key is refused before the temporary file is created.
        Encryptor enc(key);
        QFile in(source);
        open_read(in);
        QFile out(tmp);
        open_write(out);
        QByteArray buf(kChunk, Qt::Uninitialized);
        QByteArray text;
        text.reserve(kChunk / 3 * 4 + 256);
        // The header text waits in the buffer and is written with the first chunk, or with the
        // signature if the source is empty.
        enc.begin(text);
        qint64 seitWriteback = 0;
        for (;;) {
            const qint64 n = read_chunk(in, buf);
            if (n == 0) break;
            enc.update(buf.constData(), n, text);
            write_all(out, text);
            // Counts token text, which is a third longer than the input: 16 MiB are reached after
            // about twelve full chunks.
            seitWriteback += text.size();
            text.resize(0);
            if (seitWriteback >= kWritebackSchritt) {
                // the disk writes while the next chunks are encrypted
                start_writeback(out);
                seitWriteback = 0;
            }
        }
        enc.finish(text);
        write_all(out, text);
        // The data must be on the disk before the rename, or a power cut could leave the final
        // name on an incomplete file.
        if (!sync_file(out)) throw FernetError(schreibfehler(tmp, out));
        // Closed before the rename, since Windows does not normally rename a file that is open.
        out.close();
        QString error;
        if (!replace_file(tmp, destination, &error)) throw FernetError(error);
        return true;
    } catch (const std::exception &e) {
        log_error(QStringLiteral("Verschlüsselung fehlgeschlagen: %1").arg(QString::fromUtf8(e.what())));
        // A plain removal is enough here, as the temporary file holds only token text. Both files
        // are already closed by the unwinding.
        QFile::remove(tmp);
        return false;
    }
}

bool decrypt_file(const QString &source, const QString &destination, const QByteArray &key) {
    const QString tmp = destination + QStringLiteral(".tmp");
    try {
        QFile in(source);
        open_read(in);
        {
            // Not one decrypted byte reaches the disk before the whole token's
            // signature is proven; the second pass checks it again, so a file
            // changed in between is refused as well.
            Decryptor check(key, false);
            run_decryptor(in, check, nullptr);
        }
        // A decryptor serves one pass only; its cipher, signature and Base64 state cannot be
        // rewound.
        Decryptor dec(key, true);
        {
            // The inner block closes the file before it is renamed below.
            QFile out(tmp);
            open_write(out);
            run_decryptor(in, dec, &out);
            if (!sync_file(out)) throw FernetError(QStringLiteral("%1: %2").arg(tmp, out.errorString()));
        }
        QString error;
        if (!replace_file(tmp, destination, &error)) throw FernetError(error);
        return true;
    } catch (const std::exception &e) {
        log_error(QStringLiteral("Entschlüsselung fehlgeschlagen: %1").arg(QString::fromUtf8(e.what())));
        // Unlike in encrypt_file(), the temporary file may hold decrypted data, so it is
        // overwritten and not just removed.
        secure_delete(tmp);
        return false;
    }
}

// Checks the signature without writing anything. False covers a wrong key, a damaged token and an
// unreadable file alike, and nothing is logged, so the caller cannot tell them apart.
bool verify_file(const QString &source, const QByteArray &key) {
    try {
        Decryptor dec(key, false);
        QFile in(source);
        open_read(in);
        run_decryptor(in, dec, nullptr);
        return true;
    } catch (const std::exception &) {
        return false;
    }
}

void secure_delete(const QString &path) {
    if (!QFile::exists(path)) return;
    {
        QFile f(path);
        // ReadWrite keeps the content in place. WriteOnly would truncate the file first, and the
        // zeros could then land in other disk blocks than the old data.
        if (f.open(QIODevice::ReadWrite | QIODevice::Unbuffered)) {
            const qint64 size = f.size();
            // One block of zeros is written repeatedly: a file of 2.5 MiB takes two full writes
            // and one of half a block. An empty file skips the loop.
            const QByteArray zeros(static_cast<qsizetype>(std::min<qint64>(size, kChunk)), '\0');
            qint64 left = size;
            qint64 seitWriteback = 0;
            while (left > 0) {
                const qint64 n = std::min<qint64>(left, zeros.size());
                if (f.write(zeros.constData(), n) != n) break;
                left -= n;
                seitWriteback += n;
                if (seitWriteback >= kWritebackSchritt) {
                    start_writeback(f);
                    seitWriteback = 0;
                }
            }
            // Without the sync the removal could come first, and the zeros still in the cache
            // would never be written.
            sync_file(f);
            f.close();
        }
    }
    // Removed even if the file could not be opened or a write failed halfway.
    QFile::remove(path);
}

} // namespace velmora
