#pragma once

// What the files of the hash chain share (hash_kette.h describes the
// chain): the keyed hash, the canonical encoding of a row, the stored
// values as hex text. Used by kette_*.cpp only.

#include <QByteArray>
#include <QString>

#include <array>
#include <string>

struct sqlite3;
struct sqlite3_stmt;
struct evp_mac_ctx_st;

namespace velmora {

class Connection;

namespace kette {

using Digest = std::array<unsigned char, 32>;

/// HMAC-SHA256 under one key (OpenSSL's EVP_MAC), one message after the other.
class Hmac {
public:
    explicit Hmac(const QByteArray &key);
    ~Hmac();
    Hmac(const Hmac &) = delete;
    Hmac &operator=(const Hmac &) = delete;
    void begin();
    void add(const void *data, size_t n);
    Digest finish();
    Digest of(const void *data, size_t n);

private:
    evp_mac_ctx_st *m_ctx = nullptr;
};

/// One prepared statement on the connection's handle.
class Stmt {
public:
    Stmt(sqlite3 *db, const char *sql);
    ~Stmt();
    Stmt(const Stmt &) = delete;
    Stmt &operator=(const Stmt &) = delete;
    sqlite3_stmt *get() const { return m_st; }
    /// True for a row; throws VereinError on an error.
    bool step();
    void reset();

private:
    sqlite3 *m_db = nullptr;
    sqlite3_stmt *m_st = nullptr;
};

sqlite3 *handle(Connection &conn);

// An entry: 0..9 its fields, 10 kette, 11 and 12 the content hash and the id
// of the booking whose insert it records (NULL for any other entry).
#define KETTE_ENTRY_SELECT                                                                                             \
    "SELECT a.id, a.zeitpunkt, a.benutzer, a.aktion, a.tabelle, a.datensatz_id, a.feld, a.alter_wert, "               \
    "a.neuer_wert, a.details, a.kette, b.inhalt_hash, b.id "                                                           \
    "FROM audit_log a LEFT JOIN buchungen b "                                                                          \
    "ON a.aktion = 'INSERT' AND a.tabelle = 'buchungen' AND b.id = a.datensatz_id "
inline constexpr int E_KETTE = 10;
inline constexpr int E_HASH = 11;
inline constexpr int E_BUCHUNG = 12;

// A booking: 0..13 the sealed fields, 14 storniert, 15 inhalt_hash, 16
// geaendert_am (set by the cancellation, covered by its STORNO entry).
#define KETTE_BOOKING_SELECT                                                                                           \
    "SELECT id, datum, belegnr, buchungstyp, konto_id, gegenkonto_id, beschreibung, betrag, zahlungsart_id, notiz, " \
    "benutzer_id, erstellt_am, projekt_id, koest_befreit, storniert, inhalt_hash, geaendert_am FROM buchungen "
inline constexpr int B_STORNIERT = 14;
inline constexpr int B_HASH = 15;
inline constexpr int B_GEAENDERT = 16;

/// One field: type letter, length (4 bytes big-endian), bytes.
void put_column(std::string &buf, sqlite3_stmt *st, int col);
/// "VVA1" and the entry's fields, the booking's hash last.
void encode_entry(std::string &buf, sqlite3_stmt *st);
/// The same without the booking's hash, which the caller appends.
void encode_entry_fields(std::string &buf, sqlite3_stmt *st);
/// A text field.
void put_text(std::string &buf, const std::string &text);
/// "VVB1" and the booking's sealed fields.
void encode_booking(std::string &buf, sqlite3_stmt *st);

/// HMAC(key, prev ‖ encoding).
Digest chain_step(Hmac &mac, const Digest &prev, const std::string &enc);

std::string to_hex(const Digest &d);
enum class HexForm { Ungueltig, Kanonisch, Grossbuchstaben };
/// The stored hex value as raw bytes, and whether it is written as the
/// program writes it (64 lower-case digits).
HexForm column_hex(sqlite3_stmt *st, int col, Digest &out);

/// The keyed digest of the accounts, payment types and the settings that
/// decide the figures; the last one the chain holds (empty: never sealed).
QString master_seal(Connection &conn, const QByteArray &key);
QString last_seal(Connection &conn);
/// Whether the rows give this seal, computed the way it was made (books
/// sealed by an earlier version hold a seal of fewer rows).
bool seal_matches(Connection &conn, const QByteArray &key, const QString &seal);
/// Whether any entry carries the value this key gives it (each against the
/// stored value of the one before). A chain laid with another key has none.
bool any_entry_laid_with(Connection &conn, const QByteArray &key);

extern const char kStammdatenText[];
/// "15.06.2026" of "2026-06-15 10:00:00".
QString datum_de(const QString &zeitpunkt);

} // namespace kette
} // namespace velmora
