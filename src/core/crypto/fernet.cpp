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

#include <array>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

namespace velmora {
namespace {

constexpr unsigned char kVersion = 0x80;
constexpr qsizetype kHeader = 1 + 8 + 16;
constexpr qsizetype kMacSize = 32;
// Large enough that the per-chunk overhead vanishes, small enough to stay in
// the cache-friendly range; a 100 MB file is never held in memory as a whole.
constexpr qsizetype kChunk = 1 << 20;
// Long writes hand their pages to the disk every so many bytes, so that the
// final sync does not find hundreds of megabytes still waiting.
constexpr qint64 kWritebackSchritt = 16LL << 20;

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

const std::array<signed char, 256> &decode_table() {
    static const std::array<signed char, 256> table = [] {
        std::array<signed char, 256> t{};
        t.fill(-1);
        for (int i = 0; i < 64; ++i)
            t[static_cast<unsigned char>(kAlphabet[i])] = static_cast<signed char>(i);
        return t;
    }();
    return table;
}

/// Two output characters for every 12 bits: half the lookups of the plain table.
const std::array<std::array<char, 2>, 4096> &pair_table() {
    static const std::array<std::array<char, 2>, 4096> table = [] {
        std::array<std::array<char, 2>, 4096> t{};
        for (int i = 0; i < 4096; ++i)
            t[i] = {kAlphabet[i >> 6], kAlphabet[i & 63]};
        return t;
    }();
    return table;
}

bool is_space(char c) {
    return c == '\n' || c == '\r' || c == ' ' || c == '\t';
}

/// URL-safe Base64 with padding, fed in pieces of any length.
class B64Encoder {
  public:
    void update(const unsigned char *p, qsizetype n, QByteArray &out) {
        while (m_n > 0 && m_n < 3 && n > 0) {
            m_carry[m_n++] = *p++;
            --n;
        }
        if (m_n == 3) {
            emit(m_carry, out);
            m_n = 0;
        }
        const qsizetype full = n / 3 * 3;
        const qsizetype old = out.size();
        out.resize(old + full / 3 * 4);
        char *o = out.data() + old;
        const auto &pairs = pair_table();
        for (qsizetype i = 0; i < full; i += 3) {
            const quint32 v = (quint32(p[i]) << 16) | (quint32(p[i + 1]) << 8) | quint32(p[i + 2]);
            std::memcpy(o, pairs[v >> 12].data(), 2);
            std::memcpy(o + 2, pairs[v & 0xFFF].data(), 2);
            o += 4;
        }
        for (qsizetype i = full; i < n; ++i)
            m_carry[m_n++] = p[i];
    }
    void finish(QByteArray &out) {
        if (m_n == 1) {
            const quint32 v = quint32(m_carry[0]) << 16;
            out.append(kAlphabet[v >> 18]).append(kAlphabet[(v >> 12) & 63]).append("==");
        } else if (m_n == 2) {
            const quint32 v = (quint32(m_carry[0]) << 16) | (quint32(m_carry[1]) << 8);
            out.append(kAlphabet[v >> 18])
                .append(kAlphabet[(v >> 12) & 63])
                .append(kAlphabet[(v >> 6) & 63])
                .append('=');
        }
        m_n = 0;
    }

  private:
    void emit(const unsigned char *p, QByteArray &out) {
        const quint32 v = (quint32(p[0]) << 16) | (quint32(p[1]) << 8) | quint32(p[2]);
        out.append(kAlphabet[v >> 18])
            .append(kAlphabet[(v >> 12) & 63])
            .append(kAlphabet[(v >> 6) & 63])
            .append(kAlphabet[v & 63]);
    }
    unsigned char m_carry[3]{};
    int m_n = 0;
};

/// Strict URL-safe Base64 decoder: padding only at the end, white space only
/// after the last character.
class B64Decoder {
  public:
    void update(const char *p, qsizetype n, QByteArray &out) {
        const auto &t = decode_table();
        const qsizetype old = out.size();
        out.resize(old + (n / 4 + 2) * 3);
        unsigned char *o = reinterpret_cast<unsigned char *>(out.data()) + old;
        const auto *u = reinterpret_cast<const unsigned char *>(p);
        const signed char *tab = t.data();
        qsizetype i = 0;
        while (i < n) {
            if (m_n == 0 && !m_end) {
                // the bulk: whole groups of four valid characters
                const qsizetype end = i + (n - i) / 4 * 4;
                while (i < end) {
                    const qint32 a = tab[u[i]], b = tab[u[i + 1]], c = tab[u[i + 2]], d = tab[u[i + 3]];
                    if ((a | b | c | d) < 0) break;
                    const quint32 v =
                        (quint32(a) << 18) | (quint32(b) << 12) | (quint32(c) << 6) | quint32(d);
                    o[0] = static_cast<unsigned char>(v >> 16);
                    o[1] = static_cast<unsigned char>(v >> 8);
                    o[2] = static_cast<unsigned char>(v);
                    o += 3;
                    i += 4;
                }
                if (i >= n) break;
            }
            const char ch = p[i++];
            if (m_end) {
                if (!is_space(ch))
                    throw FernetError(QStringLiteral("Ungültiges Token (Zeichen nach dem Ende)"));
                continue;
            }
            const int v = t[static_cast<unsigned char>(ch)];
            if (v >= 0) {
                if (m_pad) throw FernetError(QStringLiteral("Ungültiges Token (Füllzeichen)"));
                m_q[m_n++] = v;
                if (m_n == 4) {
                    const quint32 w = (quint32(m_q[0]) << 18) | (quint32(m_q[1]) << 12) |
                                      (quint32(m_q[2]) << 6) | quint32(m_q[3]);
                    *o++ = static_cast<unsigned char>(w >> 16);
                    *o++ = static_cast<unsigned char>(w >> 8);
                    *o++ = static_cast<unsigned char>(w);
                    m_n = 0;
                }
            } else if (ch == '=') {
                if (m_n == 3 && m_pad == 0) {
                    const quint32 w =
                        (quint32(m_q[0]) << 18) | (quint32(m_q[1]) << 12) | (quint32(m_q[2]) << 6);
                    *o++ = static_cast<unsigned char>(w >> 16);
                    *o++ = static_cast<unsigned char>(w >> 8);
                    m_n = 0;
                    m_end = true;
                } else if (m_n == 2 && m_pad == 0) {
                    m_pad = 1;
                } else if (m_n == 2 && m_pad == 1) {
                    const quint32 w = (quint32(m_q[0]) << 18) | (quint32(m_q[1]) << 12);
                    *o++ = static_cast<unsigned char>(w >> 16);
                    m_n = 0;
                    m_pad = 0;
                    m_end = true;
                } else {
                    throw FernetError(QStringLiteral("Ungültiges Token (Füllzeichen)"));
                }
            } else if (is_space(ch) && m_n == 0 && m_pad == 0) {
                m_end = true;
            } else {
                throw FernetError(QStringLiteral("Ungültiges Token (kein Base64)"));
            }
        }
        out.resize(o - reinterpret_cast<unsigned char *>(out.data()));
    }
    void finish() const {
        if (m_n != 0 || m_pad != 0) throw FernetError(QStringLiteral("Ungültiges Token (unvollständig)"));
    }

  private:
    int m_q[4]{};
    int m_n = 0;
    int m_pad = 0;
    bool m_end = false;
};

QByteArray b64url_encode(const QByteArray &raw) {
    QByteArray out;
    B64Encoder e;
    e.update(reinterpret_cast<const unsigned char *>(raw.constData()), raw.size(), out);
    e.finish(out);
    return out;
}

struct RawKey {
    unsigned char sign[16];
    unsigned char enc[16];
    ~RawKey() { OPENSSL_cleanse(this, sizeof *this); }
};

void parse_key(const QByteArray &key, RawKey &raw) {
    if (key.isEmpty()) throw FernetError(QStringLiteral("Kein Schlüssel"));
    if (!is_valid_fernet_key(key)) throw FernetError(QStringLiteral("Ungültiger Fernet-Schlüssel"));
    QByteArray bytes;
    B64Decoder d;
    d.update(key.constData(), key.size(), bytes);
    std::memcpy(raw.sign, bytes.constData(), 16);
    std::memcpy(raw.enc, bytes.constData() + 16, 16);
    OPENSSL_cleanse(bytes.data(), static_cast<size_t>(bytes.size()));
}

/// HMAC-SHA256 through the OpenSSL 3 MAC interface.
class Hmac {
  public:
    explicit Hmac(const unsigned char *key) {
        EVP_MAC *mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
        m_ctx = mac ? EVP_MAC_CTX_new(mac) : nullptr;
        EVP_MAC_free(mac);
        char digest[] = "SHA256";
        OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
                               OSSL_PARAM_construct_end()};
        if (!m_ctx || EVP_MAC_init(m_ctx, key, 16, params) != 1)
            throw FernetError(QStringLiteral("HMAC-SHA256 nicht verfügbar"));
    }
    ~Hmac() { EVP_MAC_CTX_free(m_ctx); }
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

/// HMAC-SHA256 on a worker thread, so that the signature of one chunk is
/// computed while the next one is encrypted and encoded. SHA-256 is the
/// slowest step of the token; on a second core it costs no extra time.
/// Small pieces are signed at once on the calling thread.
class AsyncHmac {
  public:
    explicit AsyncHmac(const unsigned char *key) : m_mac(key) {}
    ~AsyncHmac() { stop(); }
    AsyncHmac(const AsyncHmac &) = delete;
    AsyncHmac &operator=(const AsyncHmac &) = delete;
    /// Drops what is still queued and returns once the worker no longer
    /// touches any posted bytes. Owners call it before their buffers go,
    /// also when an error unwinds them.
    void stop() {
        {
            std::lock_guard lock(m_mutex);
            m_stop = true;
            m_jobs.clear();
        }
        m_wake.notify_all();
        if (m_thread.joinable()) m_thread.join();
    }
    /// Signs p[0..n) after everything posted before. The bytes must stay
    /// unchanged until wait() has passed the returned number.
    quint64 post(const unsigned char *p, qsizetype n) {
        if (n < kAsyncMin) {
            wait(m_posted);
            m_mac.update(p, n);
            return m_posted;
        }
        if (!m_thread.joinable()) m_thread = std::thread([this] { work(); });
        {
            std::lock_guard lock(m_mutex);
            if (m_stop) throw FernetError(QStringLiteral("HMAC-Fehler"));
            m_jobs.push_back({p, n});
            ++m_posted;
        }
        m_wake.notify_all();
        return m_posted;
    }
    void wait(quint64 job) {
        std::unique_lock lock(m_mutex);
        m_doneCv.wait(lock, [&] { return m_done >= job || m_failed; });
        if (m_failed) throw FernetError(QStringLiteral("HMAC-Fehler"));
    }
    void final(unsigned char out[32]) {
        wait(m_posted);
        m_mac.final(out);
    }

  private:
    static constexpr qsizetype kAsyncMin = 64 * 1024;
    struct Job {
        const unsigned char *p;
        qsizetype n;
    };
    void work() {
        for (;;) {
            Job job{};
            {
                std::unique_lock lock(m_mutex);
                m_wake.wait(lock, [&] { return m_stop || !m_jobs.empty(); });
                if (m_stop || m_jobs.empty()) return;
                job = m_jobs.front();
                m_jobs.pop_front();
            }
            bool ok = true;
            try {
                m_mac.update(job.p, job.n);
            } catch (const FernetError &) {
                ok = false; // reported to the waiting thread
            }
            {
                std::lock_guard lock(m_mutex);
                ++m_done;
                m_failed = m_failed || !ok;
            }
            m_doneCv.notify_all();
        }
    }
    Hmac m_mac;
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_doneCv;
    std::deque<Job> m_jobs;
    quint64 m_posted = 0; // only touched by the calling thread
    quint64 m_done = 0;
    bool m_failed = false;
    bool m_stop = false;
};

/// Streams plaintext in and token text out. Two ciphertext buffers take
/// turns: one is signed in the background while the other is filled.
class Encryptor {
  public:
    explicit Encryptor(const QByteArray &key) {
        parse_key(key, m_key);
        m_mac = std::make_unique<AsyncHmac>(m_key.sign);
    }
    // The worker may still be signing one of m_ct when an error unwinds.
    ~Encryptor() { m_mac->stop(); }
    Encryptor(const Encryptor &) = delete;
    Encryptor &operator=(const Encryptor &) = delete;
    void begin(QByteArray &out) {
        unsigned char header[kHeader];
        header[0] = kVersion;
        const quint64 ts = static_cast<quint64>(jetzt().toSecsSinceEpoch());
        for (int i = 0; i < 8; ++i)
            header[1 + i] = static_cast<unsigned char>(ts >> (56 - 8 * i));
        if (RAND_bytes(header + 9, 16) != 1)
            throw FernetError(QStringLiteral("Keine Zufallszahlen verfügbar"));
        if (EVP_EncryptInit_ex(m_cipher.get(), EVP_aes_128_cbc(), nullptr, m_key.enc, header + 9) != 1)
            throw FernetError(QStringLiteral("AES-Initialisierung fehlgeschlagen"));
        m_mac->post(header, kHeader);
        m_b64.update(header, kHeader, out);
    }
    void update(const char *p, qsizetype n, QByteArray &out) {
        QByteArray &ct = next_buffer(n + 16);
        int len = 0;
        if (EVP_EncryptUpdate(m_cipher.get(), reinterpret_cast<unsigned char *>(ct.data()), &len,
                              reinterpret_cast<const unsigned char *>(p), static_cast<int>(n)) != 1)
            throw FernetError(QStringLiteral("AES-Fehler"));
        push(ct, len, out);
    }
    void finish(QByteArray &out) {
        QByteArray &ct = next_buffer(32);
        int len = 0;
        if (EVP_EncryptFinal_ex(m_cipher.get(), reinterpret_cast<unsigned char *>(ct.data()), &len) != 1)
            throw FernetError(QStringLiteral("AES-Fehler"));
        push(ct, len, out);
        unsigned char tag[32];
        m_mac->final(tag);
        m_b64.update(tag, 32, out);
        m_b64.finish(out);
    }

  private:
    QByteArray &next_buffer(qsizetype size) {
        m_cur ^= 1;
        m_mac->wait(m_job[m_cur]); // still being signed from two chunks ago?
        m_ct[m_cur].resize(size);
        return m_ct[m_cur];
    }
    void push(const QByteArray &buf, int len, QByteArray &out) {
        const auto *ct = reinterpret_cast<const unsigned char *>(buf.constData());
        m_job[m_cur] = m_mac->post(ct, len);
        m_b64.update(ct, len, out);
    }
    RawKey m_key;
    std::unique_ptr<AsyncHmac> m_mac;
    Cipher m_cipher;
    B64Encoder m_b64;
    QByteArray m_ct[2];
    quint64 m_job[2] = {0, 0};
    int m_cur = 0;
};

/// Streams token text in and plaintext out. The last 32 decoded bytes are
/// always held back: they are the signature once the input ends. Two
/// decode buffers take turns, as in the Encryptor.
class Decryptor {
  public:
    Decryptor(const QByteArray &key, bool decrypt) : m_decrypt(decrypt) {
        parse_key(key, m_key);
        m_mac = std::make_unique<AsyncHmac>(m_key.sign);
    }
    // The worker may still be signing one of m_buf when an error (a damaged
    // or truncated token) unwinds: it must be done before they are freed.
    ~Decryptor() { m_mac->stop(); }
    Decryptor(const Decryptor &) = delete;
    Decryptor &operator=(const Decryptor &) = delete;
    void update(const char *text, qsizetype n, QByteArray &plain) {
        QByteArray &buf = m_buf[m_cur];
        m_b64.update(text, n, buf);
        if (!m_headerDone) {
            if (buf.size() < kHeader) return;
            const auto *h = reinterpret_cast<const unsigned char *>(buf.constData());
            if (h[0] != kVersion) throw FernetError(QStringLiteral("Ungültiges Token (Version)"));
            m_mac->post(h, kHeader);
            if (m_decrypt &&
                EVP_DecryptInit_ex(m_cipher.get(), EVP_aes_128_cbc(), nullptr, m_key.enc, h + 9) != 1)
                throw FernetError(QStringLiteral("AES-Initialisierung fehlgeschlagen"));
            buf.remove(0, kHeader);
            m_headerDone = true;
        }
        const qsizetype n2 = buf.size() - kMacSize;
        if (n2 <= 0) return;
        const auto *ct = reinterpret_cast<const unsigned char *>(buf.constData());
        m_job[m_cur] = m_mac->post(ct, n2);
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
        // the held-back tail starts the other buffer once its signing is done
        const int other = m_cur ^ 1;
        m_mac->wait(m_job[other]);
        m_buf[other].resize(kMacSize);
        std::memcpy(m_buf[other].data(), buf.constData() + n2, kMacSize);
        m_cur = other;
    }
    void finish(QByteArray &plain) {
        m_b64.finish();
        const QByteArray &buf = m_buf[m_cur];
        if (!m_headerDone || buf.size() != kMacSize || m_cipherLen == 0 || m_cipherLen % 16 != 0)
            throw FernetError(QStringLiteral("Ungültiges Token (Länge)"));
        unsigned char tag[32];
        m_mac->final(tag);
        if (CRYPTO_memcmp(tag, buf.constData(), 32) != 0)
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
    RawKey m_key;
    std::unique_ptr<AsyncHmac> m_mac;
    Cipher m_cipher;
    B64Decoder m_b64;
    QByteArray m_buf[2];
    quint64 m_job[2] = {0, 0};
    int m_cur = 0;
    qint64 m_cipherLen = 0;
    bool m_headerDone = false;
};

void write_all(QFile &f, const QByteArray &bytes) {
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

qint64 read_chunk(QFile &f, QByteArray &buf) {
    const qint64 n = f.read(buf.data(), buf.size());
    if (n < 0) throw FernetError(QStringLiteral("%1: %2").arg(f.fileName(), f.errorString()));
    return n;
}

/// Reads a token file from its start through a decryptor; plaintext goes to
/// `out` if given.
void run_decryptor(QFile &in, Decryptor &dec, QFile *out) {
    if (!in.seek(0)) throw FernetError(QStringLiteral("%1: %2").arg(in.fileName(), in.errorString()));
    QByteArray buf(kChunk, Qt::Uninitialized);
    QByteArray plain;
    plain.reserve(kChunk + 64);
    for (;;) {
        const qint64 n = read_chunk(in, buf);
        if (n == 0) break;
        dec.update(buf.constData(), n, plain);
        if (out) write_all(*out, plain);
        plain.resize(0);
    }
    dec.finish(plain);
    if (out) write_all(*out, plain);
}

} // namespace

bool fernet_available() {
    return true;
}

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
    return b64url_encode(raw32);
}

bool is_valid_fernet_key(const QByteArray &key) {
    if (key.size() != 44 || !key.endsWith('=') || key.at(42) == '=') return false;
    try {
        QByteArray raw;
        B64Decoder d;
        d.update(key.constData(), key.size(), raw);
        d.finish();
        return raw.size() == 32;
    } catch (const FernetError &) {
        return false;
    }
}

QByteArray fernet_encrypt(const QByteArray &key, const QByteArray &plain) {
    Encryptor enc(key);
    QByteArray out;
    out.reserve((plain.size() + 16 + kHeader + kMacSize) * 4 / 3 + 8);
    enc.begin(out);
    enc.update(plain.constData(), plain.size(), out);
    enc.finish(out);
    return out;
}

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
        Encryptor enc(key);
        QFile in(source);
        open_read(in);
        QFile out(tmp);
        open_write(out);
        QByteArray buf(kChunk, Qt::Uninitialized);
        QByteArray text;
        text.reserve(kChunk / 3 * 4 + 256);
        enc.begin(text);
        qint64 seitWriteback = 0;
        for (;;) {
            const qint64 n = read_chunk(in, buf);
            if (n == 0) break;
            enc.update(buf.constData(), n, text);
            write_all(out, text);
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
        if (!sync_file(out)) throw FernetError(schreibfehler(tmp, out));
        out.close();
        QString error;
        if (!replace_file(tmp, destination, &error)) throw FernetError(error);
        return true;
    } catch (const std::exception &e) {
        log_error(QStringLiteral("Verschlüsselung fehlgeschlagen: %1").arg(QString::fromUtf8(e.what())));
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
        Decryptor dec(key, true);
        {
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
        secure_delete(tmp);
        return false;
    }
}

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
        if (f.open(QIODevice::ReadWrite | QIODevice::Unbuffered)) {
            const qint64 size = f.size();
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
            sync_file(f);
            f.close();
        }
    }
    QFile::remove(path);
}

} // namespace velmora
