#include "security/hmac_sha256.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <QScopeGuard>

#include <random>
#include <vector>

#include <gtest/gtest.h>

using namespace velmora;

namespace {

HmacSha256::Digest openssl_hmac(const QByteArray &key, const std::vector<unsigned char> &message) {
    HmacSha256::Digest d{};
    unsigned int len = 0;
    HMAC(EVP_sha256(), key.constData(), static_cast<int>(key.size()), message.data(), message.size(), d.data(), &len);
    EXPECT_EQ(len, 32u);
    return d;
}

} // namespace

// Many messages at once, side by side where the processor has the SHA
// instructions and one after the other where not, against OpenSSL's own
// HMAC: every length around the block edges, with and without the 32 bytes
// before, batches of every small size, keys shorter and longer than a block.
TEST(HmacSha256Test, ManyAtOnceEqualOpenSslsHmacBothWays) {
    const auto zurueck = qScopeGuard([] { HmacSha256::sha_befehle_erlauben(true); });
    std::mt19937 rng(20261216);
    std::vector<std::vector<unsigned char>> nachrichten, vorher;
    for (size_t n = 0; n < 300; ++n)
        nachrichten.emplace_back(n);
    for (size_t n : {1000u, 4096u, 10007u})
        nachrichten.emplace_back(n);
    for (auto &m : nachrichten)
        for (auto &c : m)
            c = static_cast<unsigned char>(rng());
    vorher.resize(nachrichten.size(), std::vector<unsigned char>(32));
    for (auto &v : vorher)
        for (auto &c : v)
            c = static_cast<unsigned char>(rng());

    for (const QByteArray &key : {QByteArray(32, '\x5a'), QByteArray(), QByteArray(100, '\x07')}) {
        HmacSha256 mac(key);
        // the expected values: OpenSSL over vorher ‖ daten
        std::vector<HmacSha256::Digest> ohne, mit;
        for (size_t i = 0; i < nachrichten.size(); ++i) {
            ohne.push_back(openssl_hmac(key, nachrichten[i]));
            std::vector<unsigned char> beide = vorher[i];
            beide.insert(beide.end(), nachrichten[i].begin(), nachrichten[i].end());
            mit.push_back(openssl_hmac(key, beide));
            EXPECT_EQ(mac.of(nachrichten[i].data(), nachrichten[i].size()), ohne.back());
        }
        for (bool sha : {false, true}) {
            HmacSha256::sha_befehle_erlauben(sha);
            for (size_t stapel : {1u, 2u, 3u, 4u, 5u, 7u, 8u, 9u, 13u, 40u}) {
                SCOPED_TRACE(testing::Message() << "SHA-Befehle " << HmacSha256::sha_befehle() << ", Stapel " << stapel
                                                << ", Schlüssel " << key.size());
                for (size_t von = 0; von < nachrichten.size(); von += stapel) {
                    const size_t k = std::min(stapel, nachrichten.size() - von);
                    std::vector<HmacSha256::Nachricht> in(k);
                    for (size_t j = 0; j < k; ++j) {
                        const size_t i = von + j;
                        // every other message with the bytes before it
                        in[j] = {(i + stapel) % 2 ? vorher[i].data() : nullptr, nachrichten[i].data(),
                                 nachrichten[i].size()};
                    }
                    std::vector<HmacSha256::Digest> out(k);
                    mac.viele(in.data(), k, out.data());
                    for (size_t j = 0; j < k; ++j) {
                        const size_t i = von + j;
                        ASSERT_EQ(out[j], in[j].vorher ? mit[i] : ohne[i]) << "Nachricht " << i;
                    }
                }
            }
        }
    }
    if (!HmacSha256::sha_befehle())
        GTEST_LOG_(INFO) << "dieser Prozessor hat keine SHA-Befehle: nur der einfache Weg geprüft";
}
