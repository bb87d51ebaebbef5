#pragma once

#include <QByteArray>
#include <QString>

#include <stdexcept>

namespace velmora {

/// A token that cannot be read: wrong key, damaged or not a token at all.
class FernetError : public std::runtime_error {
  public:
    explicit FernetError(const QString &message) : std::runtime_error(message.toStdString()) {}
};

/// Whether the Fernet facility (OpenSSL) is present. Always true in this build.
bool fernet_available();

/// A new key: 32 random bytes in URL-safe Base64 (44 characters).
QByteArray generate_fernet_key();
/// True for a 44-character URL-safe Base64 text of 32 bytes.
bool is_valid_fernet_key(const QByteArray &key);
/// The key for 32 raw bytes (PBKDF2 output).
QByteArray fernet_key_from_bytes(const QByteArray &raw32);

/// One Fernet token (version 0x80, AES-128-CBC, HMAC-SHA256, URL-safe Base64
/// with padding) of `plain`.
QByteArray fernet_encrypt(const QByteArray &key, const QByteArray &plain);
/// The plaintext of a token; there is no age limit. Throws FernetError.
QByteArray fernet_decrypt(const QByteArray &key, const QByteArray &token);

/// Encrypts the whole file `source` as one token into destination + ".tmp",
/// syncs it and moves it over `destination`. On failure logs
/// "Verschlüsselung fehlgeschlagen: {error}", removes the ".tmp" file and
/// leaves `destination` as it was.
bool encrypt_file(const QString &source, const QString &destination, const QByteArray &key);
/// Decrypts the token in `source` to `destination`. The whole token's
/// signature is proven before any plaintext is written; the plaintext goes to
/// destination + ".tmp" and replaces `destination` only once signature and
/// padding have been checked again; on failure logs
/// "Entschlüsselung fehlgeschlagen: {error}" and `destination` is untouched.
bool decrypt_file(const QString &source, const QString &destination, const QByteArray &key);
/// True when `source` holds a token signed with `key` (nothing is written).
bool verify_file(const QString &source, const QByteArray &key);
/// Overwrites the file once with zeros, syncs it and deletes it. Reports
/// nothing; when overwriting fails it still deletes.
void secure_delete(const QString &path);

} // namespace velmora
