/*
 * Derives a 32-byte key from the database key with OpenSSL's HKDF and keeps one current chain key
 * for the whole process behind a mutex. Setting it from a database key derives first and stores
 * second, so a failed derivation throws before the stored key is touched. An empty database key
 * passes through as an empty result and thereby clears the stored key.
 */
#include "security/kettenschluessel.h"

#include "util/errors.h"

#include <QString>

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>

#include <mutex>

namespace velmora {
namespace {

struct Holder {
    std::mutex mutex;
    QByteArray key;
};

Holder &holder() {
    static Holder *h = new Holder; // outlives the exit hooks
    return *h;
}

QByteArray raw_key_bytes(const QByteArray &databaseKey) {
    const QByteArray decoded = QByteArray::fromBase64(databaseKey, QByteArray::Base64UrlEncoding);
    // 32 bytes make 44 Base64 characters with padding: 11 groups of 4. Both sizes are checked
    // because fromBase64 skips characters it does not know, so a 44-character text with a stray
    // one decodes to fewer bytes and is then used unchanged.
    if (databaseKey.size() == 44 && decoded.size() == 32)
        return decoded;
    return databaseKey;
}

} // namespace

QByteArray derive_chain_key(const QByteArray &databaseKey) {
    if (databaseKey.isEmpty())
        return {};
    QByteArray ikm = raw_key_bytes(databaseKey);
    QByteArray out(32, Qt::Uninitialized);
    EVP_KDF *kdf = EVP_KDF_fetch(nullptr, "HKDF", nullptr);
    EVP_KDF_CTX *ctx = kdf ? EVP_KDF_CTX_new(kdf) : nullptr;
    // The context holds its own reference to the KDF, so this one can go at once; freeing null
    // does nothing.
    EVP_KDF_free(kdf);
    bool ok = false;
    if (ctx) {
        char digest[] = "SHA256";
        QByteArray info(CHAIN_KEY_LABEL);
        OSSL_PARAM params[] = {
            OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0),
            OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, ikm.data(), static_cast<size_t>(ikm.size())),
            OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, info.data(), static_cast<size_t>(info.size())),
            OSSL_PARAM_construct_end()};
        ok = EVP_KDF_derive(ctx, reinterpret_cast<unsigned char *>(out.data()), 32, params) == 1;
        EVP_KDF_CTX_free(ctx);
    }
    OPENSSL_cleanse(ikm.data(), static_cast<size_t>(ikm.size()));
    if (!ok)
        throw VereinError(QStringLiteral("Schlüssel der Hash-Kette konnte nicht abgeleitet werden"));
    return out;
}

QByteArray chain_key() {
    Holder &h = holder();
    std::lock_guard lock(h.mutex);
    return h.key;
}

void set_chain_key(const QByteArray &key) {
    Holder &h = holder();
    std::lock_guard lock(h.mutex);
    if (!h.key.isEmpty())
        OPENSSL_cleanse(h.key.data(), static_cast<size_t>(h.key.size()));
    h.key = key;
}

void set_chain_key_from_database_key(const QByteArray &databaseKey) {
    set_chain_key(derive_chain_key(databaseKey));
}

} // namespace velmora
