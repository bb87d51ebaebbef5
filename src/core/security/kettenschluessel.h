#pragma once

#include <QByteArray>

namespace velmora {

/// Label of the key derivation: the chain key is a key of its own, never the
/// database key itself.
inline constexpr const char *CHAIN_KEY_LABEL = "VelmoraVerein Hash-Kette v1";

/// HKDF-SHA256 (RFC 5869, no salt) of the database key with the label above
/// as info, 32 bytes. The database key enters as its 32 raw bytes when it is
/// a Fernet key text, as it stands otherwise. Empty in, empty out.
QByteArray derive_chain_key(const QByteArray &databaseKey);

/// The chain key of this run: set when the database key is unlocked, empty
/// when there is none (books in the clear without their key). Lives in
/// memory only; never written to the database, a backup or the log.
QByteArray chain_key();
void set_chain_key(const QByteArray &key);
/// Sets the chain key derived from a database key (empty clears it).
void set_chain_key_from_database_key(const QByteArray &databaseKey);

} // namespace velmora
