/*
 * Computes HMAC-SHA-256 for many messages under one key. The constructor hashes the two key blocks
 * once and keeps the resulting states, so each message starts from a copy of them. Single messages
 * go through begin, add and finish in that order; batches go through `viele`, which uses the
 * processor's SHA instructions where they are present and allowed, and otherwise takes the
 * messages one by one. The running state and the batch buffer belong to the object, so one object
 * must not be used by two threads at once.
 */
#include "security/hmac_sha256.h"

#include <openssl/crypto.h>
#include <openssl/sha.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__) && defined(__GNUC__)
// Set only where the CPUID helpers, the intrinsics and the target attribute used below are
// available. Without it, batches are computed one message at a time.
#define VELMORA_SHA_X86 1
#include <cpuid.h>
#include <immintrin.h>
#endif

namespace velmora {

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

// `inner` and `outer` stay unchanged after the constructor; only `work` moves on. Keeping them
// saves hashing both key blocks again for each message.
struct HmacSha256::Zustand {
    SHA256_CTX inner; // after the inner key block
    SHA256_CTX outer; // after the outer key block
    SHA256_CTX work;
};

namespace {

// One switch for the whole process. It is atomic because it may be changed while other threads
// read it.
std::atomic<bool> g_erlaubt{true};

bool cpu_hat_sha() {
#if defined(VELMORA_SHA_X86)
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (!__get_cpuid(1, &a, &b, &c, &d))
        return false;
    // Taken from `c` now, since the next CPUID call overwrites the registers. Bits 9 and 19 stand
    // for SSSE3 and SSE4.1, which the code around the SHA instructions needs too.
    const bool ssse3 = c & (1u << 9), sse41 = c & (1u << 19);
    if (!__get_cpuid_count(7, 0, &a, &b, &c, &d))
        return false;
    // Bit 29 of EBX in leaf 7 reports the SHA instructions.
    return ssse3 && sse41 && (b & (1u << 29));
#else
    return false;
#endif
}

// SHA-256 puts out its words with the highest byte first, whatever the byte order of the machine:
// 0x6a09e667 becomes 6a 09 e6 67.
void digest_of(const SHA_LONG h[8], HmacSha256::Digest &out) {
    for (int i = 0; i < 8; ++i) {
        out[static_cast<size_t>(4 * i)] = static_cast<unsigned char>(h[i] >> 24);
        out[static_cast<size_t>(4 * i + 1)] = static_cast<unsigned char>(h[i] >> 16);
        out[static_cast<size_t>(4 * i + 2)] = static_cast<unsigned char>(h[i] >> 8);
        out[static_cast<size_t>(4 * i + 3)] = static_cast<unsigned char>(h[i]);
    }
}

/// Writes the message after the key block, padded as SHA-256 pads it (the
/// key block counts towards the length), and returns its number of blocks.
size_t pad(unsigned char *o, const unsigned char *vorher, const unsigned char *daten, size_t laenge) {
    size_t n = 0;
    // `vorher` is either null or exactly 32 bytes, which go in front of the message.
    if (vorher) {
        std::memcpy(o, vorher, 32);
        n = 32;
    }
    // `daten` may be null when the length is 0, as in the outer step, and memcpy must not be given
    // a null pointer even for 0 bytes.
    if (laenge)
        std::memcpy(o + n, daten, laenge);
    n += laenge;
    // The 9 bytes are the marker 0x80 and the 8-byte length; adding 63 rounds up. 55 bytes still
    // fit one block, 56 need two.
    const size_t bloecke = (n + 9 + 63) / 64;
    o[n] = 0x80;
    std::memset(o + n + 1, 0, bloecke * 64 - n - 1);
    // The 64 is the key block, which is already in the starting state. An outer message of 32
    // bytes therefore counts as 96 bytes, or 768 bits.
    const std::uint64_t bits = (std::uint64_t{64} + n) * 8;
    // Fills the last 8 bytes from the end backwards, so the length is stored with its highest byte
    // first.
    for (int i = 0; i < 8; ++i)
        o[bloecke * 64 - 1 - static_cast<size_t>(i)] = static_cast<unsigned char>(bits >> (8 * i));
    return bloecke;
}

// Must give the same size as pad(), because the buffer is measured with this and filled with that.
size_t padded_size(const HmacSha256::Nachricht &m) { return ((m.vorher ? 32 : 0) + m.laenge + 9 + 63) / 64 * 64; }

#if defined(VELMORA_SHA_X86)

// The round constants of SHA-256 in their order. The alignment is required by the aligned load in
// rounds().
alignas(16) const std::uint32_t kRunden[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

/// The SHA-256 compression of `bloecke` blocks for L messages side by side
/// (the usual arrangement of the SHA instructions: the state as ABEF and
/// CDGH, two rounds per instruction, the schedule four words at a time).
template <int L>
__attribute__((target("sha,sse4.1,ssse3"))) void rounds(SHA_LONG *const *zustand, const unsigned char *const *daten,
                                                       size_t bloecke) {
    // Reverses the bytes within each 32-bit word, since the message words have their highest byte
    // first and x86 reads the lowest first.
    const __m128i tausch = _mm_set_epi64x(0x0c0d0e0f08090a0bULL, 0x0405060700010203ULL);
    __m128i abef[L], cdgh[L];
    for (int l = 0; l < L; ++l) {
        const __m128i dcba = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(zustand[l])), 0xB1);
        const __m128i efgh = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(zustand[l] + 4)), 0x1B);
        abef[l] = _mm_alignr_epi8(dcba, efgh, 8);
        cdgh[l] = _mm_blend_epi16(efgh, dcba, 0xF0);
    }
    for (size_t b = 0; b < bloecke; ++b) {
        __m128i vorAbef[L], vorCdgh[L], w[L][4];
        // The state before the block is kept because SHA-256 adds it to the result of the 64
        // rounds.
        for (int l = 0; l < L; ++l) {
            vorAbef[l] = abef[l];
            vorCdgh[l] = cdgh[l];
        }
#pragma GCC unroll 16
        for (int i = 0; i < 16; ++i) {
            // Each pass covers four rounds, so 16 passes make the 64.
            const __m128i k = _mm_load_si128(reinterpret_cast<const __m128i *>(kRunden + 4 * i));
#pragma GCC unroll 4
            for (int l = 0; l < L; ++l) {
                __m128i x;
                // The first four passes load the block itself; later ones derive the next four
                // schedule words from the previous sixteen. `w` is a ring of four registers: pass
                // 5 reads all four slots and then overwrites slot 1, which holds the oldest words.
                if (i < 4)
                    x = _mm_shuffle_epi8(
                        _mm_loadu_si128(reinterpret_cast<const __m128i *>(daten[l] + 64 * b + 16 * i)), tausch);
                else
                    x = _mm_sha256msg2_epu32(_mm_add_epi32(_mm_sha256msg1_epu32(w[l][(i - 4) & 3], w[l][(i - 3) & 3]),
                                                           _mm_alignr_epi8(w[l][(i - 1) & 3], w[l][(i - 2) & 3], 4)),
                                             w[l][(i - 1) & 3]);
                w[l][i & 3] = x;
                const __m128i m = _mm_add_epi32(x, k);
                // Two rounds turn the old ABEF into the new CDGH, so only one half is computed and
                // the variables swap roles. The second instruction takes the upper two words of
                // `m` and swaps them back, so the names are right again after each pass.
                cdgh[l] = _mm_sha256rnds2_epu32(cdgh[l], abef[l], m);
                abef[l] = _mm_sha256rnds2_epu32(abef[l], cdgh[l], _mm_shuffle_epi32(m, 0x0E));
            }
        }
        for (int l = 0; l < L; ++l) {
            abef[l] = _mm_add_epi32(abef[l], vorAbef[l]);
            cdgh[l] = _mm_add_epi32(cdgh[l], vorCdgh[l]);
        }
    }
    for (int l = 0; l < L; ++l) {
        // Undoes the arrangement from the start, so `zustand` again holds the words a to h in
        // order.
        const __m128i feba = _mm_shuffle_epi32(abef[l], 0x1B);
        const __m128i dchg = _mm_shuffle_epi32(cdgh[l], 0xB1);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(zustand[l]), _mm_blend_epi16(feba, dchg, 0xF0));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(zustand[l] + 4), _mm_alignr_epi8(dchg, feba, 8));
    }
}

#endif

} // namespace

HmacSha256::HmacSha256(const QByteArray &key) : m(new Zustand) {
    unsigned char block[64] = {};
    // A key longer than the block is replaced by its 32-byte hash; in either case the rest of the
    // block stays zero from the initialisation, as HMAC demands.
    if (key.size() > 64)
        SHA256(reinterpret_cast<const unsigned char *>(key.constData()), static_cast<size_t>(key.size()), block);
    else
        std::memcpy(block, key.constData(), static_cast<size_t>(key.size()));
    unsigned char pad[64];
    for (int i = 0; i < 64; ++i)
        pad[i] = block[i] ^ 0x36;
    SHA256_Init(&m->inner);
    SHA256_Update(&m->inner, pad, 64);
    for (int i = 0; i < 64; ++i)
        pad[i] = block[i] ^ 0x5c;
    SHA256_Init(&m->outer);
    SHA256_Update(&m->outer, pad, 64);
    // A plain memset on variables that are no longer used could be dropped by the compiler;
    // OPENSSL_cleanse is not.
    OPENSSL_cleanse(block, sizeof block);
    OPENSSL_cleanse(pad, sizeof pad);
}

HmacSha256::~HmacSha256() {
    OPENSSL_cleanse(m, sizeof *m);
    delete m;
    // The buffer holds padded messages and inner hashes from earlier batches.
    if (!m_puffer.empty())
        OPENSSL_cleanse(m_puffer.data(), m_puffer.size());
}

// Starts from the state after the inner key block and discards any message not yet finished.
void HmacSha256::begin() { m->work = m->inner; }
void HmacSha256::add(const void *data, size_t n) { SHA256_Update(&m->work, data, n); }

// Hashes the inner result once more from the outer state. `work` is used up afterwards, so the
// next message needs begin() first.
HmacSha256::Digest HmacSha256::finish() {
    Digest inner;
    SHA256_Final(inner.data(), &m->work);
    m->work = m->outer;
    SHA256_Update(&m->work, inner.data(), inner.size());
    Digest out;
    SHA256_Final(out.data(), &m->work);
    return out;
}

HmacSha256::Digest HmacSha256::of(const void *data, size_t n) {
    begin();
    add(data, n);
    return finish();
}

bool HmacSha256::sha_befehle() {
    // The processor is asked once, the switch on each call, so a change takes effect with the next
    // batch.
    static const bool hat = cpu_hat_sha();
    return hat && g_erlaubt.load(std::memory_order_relaxed);
}

void HmacSha256::sha_befehle_erlauben(bool erlaubt) { g_erlaubt = erlaubt; }

void HmacSha256::viele(const Nachricht *nachrichten, size_t n, Digest *out) {
    if (sha_befehle())
        viele_nebeneinander(nachrichten, n, out);
    else
        viele_einzeln(nachrichten, n, out);
}

// Uses `work` as well, so a batch must not run between begin() and finish() of a single message.
void HmacSha256::viele_einzeln(const Nachricht *nachrichten, size_t n, Digest *out) {
    for (size_t i = 0; i < n; ++i) {
        begin();
        if (nachrichten[i].vorher)
            add(nachrichten[i].vorher, 32);
        add(nachrichten[i].daten, nachrichten[i].laenge);
        out[i] = finish();
    }
}

void HmacSha256::viele_nebeneinander(const Nachricht *nachrichten, size_t n, Digest *out) {
#if defined(VELMORA_SHA_X86)
    // every message padded, one after the other, then the inner hashes
    // four at a time: a lane that finishes its message takes the next one
    size_t gesamt = 0;
    for (size_t i = 0; i < n; ++i)
        gesamt += padded_size(nachrichten[i]);
    gesamt += 64 * n; // the outer blocks
    // Grows only when needed and is kept for the next batch. This has to happen before pointers
    // into the buffer are taken, since resizing may move it.
    if (m_puffer.size() < gesamt)
        m_puffer.resize(gesamt);
    std::vector<size_t> beginn(n), bloecke(n);
    size_t pos = 0;
    for (size_t i = 0; i < n; ++i) {
        beginn[i] = pos;
        bloecke[i] = pad(m_puffer.data() + pos, nachrichten[i].vorher, nachrichten[i].daten, nachrichten[i].laenge);
        pos += bloecke[i] * 64;
    }
    // The outer blocks follow the padded messages, one per message at its own index. Lanes finish
    // in any order, yet the results still land in the order of the input.
    unsigned char *const aussen = m_puffer.data() + pos;

    // `rest` counts the blocks still to do; 0 marks an idle lane.
    struct Bahn {
        SHA_LONG h[8];
        size_t nachricht = 0;
        const unsigned char *p = nullptr;
        size_t rest = 0;
    };
    Bahn bahn[4];
    size_t naechste = 0;
    const auto fertig = [&](Bahn &b) {
        // the inner value, padded as the outer message
        Digest inner;
        digest_of(b.h, inner);
        // The inner hash goes in as the 32 bytes in front with no data behind it, which always
        // gives exactly one block.
        pad(aussen + 64 * b.nachricht, inner.data(), nullptr, 0);
        b.rest = 0;
    };
    const auto nimm = [&](Bahn &b) {
        // When no message is left, `rest` stays 0 and the lane remains idle.
        if (naechste >= n)
            return false;
        std::memcpy(b.h, m->inner.h, sizeof b.h);
        b.nachricht = naechste;
        b.p = m_puffer.data() + beginn[naechste];
        b.rest = bloecke[naechste];
        ++naechste;
        return true;
    };
    for (Bahn &b : bahn)
        nimm(b);
    for (;;) {
        // The four-lane version needs a valid block in every lane, so it ends as soon as one is
        // idle; with fewer than four messages it does not run at all.
        const bool alle = std::all_of(std::begin(bahn), std::end(bahn), [](const Bahn &b) { return b.rest > 0; });
        if (!alle)
            break;
        // All lanes advance by the shortest rest. With 3, 1, 2 and 5 blocks left the step is 1;
        // the second lane then finishes and takes the next message, while the others go on with 2,
        // 1 and 4.
        size_t schritt = bahn[0].rest;
        for (const Bahn &b : bahn)
            schritt = std::min(schritt, b.rest);
        SHA_LONG *const z[4] = {bahn[0].h, bahn[1].h, bahn[2].h, bahn[3].h};
        const unsigned char *const d[4] = {bahn[0].p, bahn[1].p, bahn[2].p, bahn[3].p};
        rounds<4>(z, d, schritt);
        for (Bahn &b : bahn) {
            b.p += 64 * schritt;
            b.rest -= schritt;
            if (b.rest == 0) {
                fertig(b);
                nimm(b);
            }
        }
    }
    // the last messages, each on its own
    for (Bahn &b : bahn) {
        // At most three lanes still have work here, and no message is waiting, because a lane goes
        // idle only when none is left.
        if (b.rest == 0)
            continue;
        SHA_LONG *const z[1] = {b.h};
        const unsigned char *const d[1] = {b.p};
        rounds<1>(z, d, b.rest);
        fertig(b);
    }
    // the outer hashes, one block each
    SHA_LONG h[4][8];
    // Can start only now that all inner hashes are in place. With ten messages, two groups of four
    // run together and the last two singly.
    size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        for (auto &x : h)
            std::memcpy(x, m->outer.h, sizeof x);
        SHA_LONG *const z[4] = {h[0], h[1], h[2], h[3]};
        const unsigned char *const d[4] = {aussen + 64 * i, aussen + 64 * (i + 1), aussen + 64 * (i + 2),
                                           aussen + 64 * (i + 3)};
        rounds<4>(z, d, 1);
        for (int l = 0; l < 4; ++l)
            digest_of(h[l], out[i + static_cast<size_t>(l)]);
    }
    for (; i < n; ++i) {
        std::memcpy(h[0], m->outer.h, sizeof h[0]);
        SHA_LONG *const z[1] = {h[0]};
        const unsigned char *const d[1] = {aussen + 64 * i};
        rounds<1>(z, d, 1);
        digest_of(h[0], out[i]);
    }
    // the copies of the key's states (the values of the rounds' own frame
    // are overwritten by the next calls, as OpenSSL's are)
    OPENSSL_cleanse(h, sizeof h);
    OPENSSL_cleanse(bahn, sizeof bahn);
#else
    viele_einzeln(nachrichten, n, out);
#endif
}

#pragma GCC diagnostic pop

} // namespace velmora
