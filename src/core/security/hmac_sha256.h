#pragma once

#include <QByteArray>

#include <array>
#include <cstddef>
#include <vector>

namespace velmora {

/// HMAC-SHA256 (RFC 2104) with one key for many short messages, as the hash
/// chain needs it: the states after the inner and the outer key block are
/// computed once, so a message costs its own compression rounds and nothing
/// else.
///
/// `viele` computes the values of many messages at once. Where the processor
/// has the SHA instructions, it runs four messages side by side: one
/// message's rounds wait on each other, four independent ones fill the
/// pauses, and a check of the books hashes two million messages. Elsewhere
/// it takes OpenSSL's SHA-256 one message after the other. The results are
/// the same either way.
class HmacSha256 {
public:
    using Digest = std::array<unsigned char, 32>;

    explicit HmacSha256(const QByteArray &key);
    ~HmacSha256();
    HmacSha256(const HmacSha256 &) = delete;
    HmacSha256 &operator=(const HmacSha256 &) = delete;

    /// One message, in parts.
    void begin();
    void add(const void *data, size_t n);
    Digest finish();
    Digest of(const void *data, size_t n);

    /// One message of many: `vorher` (32 bytes, or none) followed by `laenge`
    /// bytes at `daten`.
    struct Nachricht {
        const unsigned char *vorher = nullptr;
        const unsigned char *daten = nullptr;
        size_t laenge = 0;
    };
    /// out[i] = HMAC(key, vorher_i ‖ daten_i) for i < n.
    void viele(const Nachricht *nachrichten, size_t n, Digest *out);

    /// Whether `viele` uses the processor's SHA instructions.
    static bool sha_befehle();
    /// Tests compare both ways on one machine: false makes `viele` take the
    /// plain way even where the instructions are there.
    static void sha_befehle_erlauben(bool erlaubt);

private:
    void viele_einzeln(const Nachricht *nachrichten, size_t n, Digest *out);
    void viele_nebeneinander(const Nachricht *nachrichten, size_t n, Digest *out);

    struct Zustand;
    Zustand *m; // the key's states: cleansed when this object ends
    std::vector<unsigned char> m_puffer; // the padded messages of one call of viele
};

} // namespace velmora
