/*
 * Turns rows of the audit log and the bookings into byte strings with one reading each and hashes
 * them with a keyed HMAC-SHA256. A Stmt stands on a row, put_column appends its fields to a
 * buffer, and chain_step hashes that buffer behind the digest of the entry before, so each value
 * depends on the rows before it. Digests are stored as lower-case hex and read back by column_hex.
 * The seal over the master data uses the same field encoding and is itself kept as an audit entry.
 * Stored values depend on these exact bytes: a changed tag, column order or number format makes
 * existing chains and seals fail to match.
 */
#include "db/kette_kodierung.h"

#include "db/connection.h"
#include "db/hash_kette.h"
#include "util/errors.h"

#include <SQLiteCpp/Database.h>
#include <sqlite3.h>

#include <QDate>
#include <QtEndian>

#include <openssl/core_names.h>
#include <openssl/evp.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <system_error>

namespace velmora {
namespace kette {

Hmac::Hmac(const QByteArray &key) {
    EVP_MAC *mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
    m_ctx = mac ? EVP_MAC_CTX_new(mac) : nullptr;
    EVP_MAC_free(mac); // the context keeps its own reference
    // The parameter constructor takes a non-const char pointer, hence the local array; length 0
    // lets OpenSSL measure the string.
    char digest[] = "SHA256";
    const OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
                                 OSSL_PARAM_construct_end()};
    if (!m_ctx || EVP_MAC_init(m_ctx, reinterpret_cast<const unsigned char *>(key.constData()),
                               static_cast<size_t>(key.size()), params) != 1) {
        // The destructor does not run when a constructor throws, so the context is freed here;
        // freeing null does nothing.
        EVP_MAC_CTX_free(m_ctx);
        throw VereinError(QStringLiteral("HMAC-SHA256 nicht verfügbar"));
    }
}

Hmac::~Hmac() { EVP_MAC_CTX_free(m_ctx); } // cleanses the key's states

// Starts a new message and drops whatever an unfinished one had added. It has to come before the
// first add of each message, because a context that was finalised takes no more data until it is
// initialised again.
void Hmac::begin() {
    // the same key again
    if (EVP_MAC_init(m_ctx, nullptr, 0, nullptr) != 1)
        throw VereinError(QStringLiteral("HMAC-SHA256 fehlgeschlagen"));
}

void Hmac::add(const void *data, size_t n) {
    // An empty piece is skipped, so data may be null when n is 0.
    if (n && EVP_MAC_update(m_ctx, static_cast<const unsigned char *>(data), n) != 1)
        throw VereinError(QStringLiteral("HMAC-SHA256 fehlgeschlagen"));
}

Digest Hmac::finish() {
    Digest d{};
    size_t n = 0;
    // A digest of any length other than 32 bytes counts as a failure, so a partly filled array
    // never leaves this function.
    if (EVP_MAC_final(m_ctx, d.data(), &n, d.size()) != 1 || n != d.size())
        throw VereinError(QStringLiteral("HMAC-SHA256 fehlgeschlagen"));
    return d;
}

Digest Hmac::of(const void *data, size_t n) {
    begin();
    add(data, n);
    return finish();
}

Stmt::Stmt(sqlite3 *db, const char *sql) : m_db(db) {
    // On failure SQLite sets m_st to null, so the throw leaves no statement behind to finalise.
    if (sqlite3_prepare_v2(db, sql, -1, &m_st, nullptr) != SQLITE_OK)
        throw VereinError(QStringLiteral("Datenbankfehler: %1").arg(QString::fromUtf8(sqlite3_errmsg(db))));
}

Stmt::~Stmt() { sqlite3_finalize(m_st); }

// Column pointers taken from the row before become invalid here. Every result other than a row or
// the end throws, including the SQLITE_INTERRUPT that sqlite3_interrupt on the connection brings
// about.
bool Stmt::step() {
    const int rc = sqlite3_step(m_st);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    throw VereinError(QStringLiteral("Datenbankfehler: %1").arg(QString::fromUtf8(sqlite3_errmsg(m_db))));
}

void Stmt::reset() {
    // The return code only repeats the error of the last step, which step() has already thrown.
    // Bindings survive a reset, so they are cleared separately; a parameter not bound again then
    // reads as NULL.
    sqlite3_reset(m_st);
    sqlite3_clear_bindings(m_st);
}

// The connection keeps ownership: the handle must not be closed by the caller or used after the
// connection is gone.
sqlite3 *handle(Connection &conn) { return conn.raw().getHandle(); }

namespace {
// The length in front keeps neighbouring fields apart: "ab","c" and "a","bc" would otherwise give
// the same bytes. The text "abc" becomes T, 00 00 00 03, abc. With n = 0 data may be null, as
// SQLite returns it for an empty blob.
void put_raw(std::string &buf, char type, const char *data, size_t n) {
    char head[5];
    head[0] = type;
    qToBigEndian(static_cast<quint32>(n), head + 1);
    buf.append(head, 5);
    if (n)
        buf.append(data, n);
}
} // namespace

void put_column(std::string &buf, sqlite3_stmt *st, int col) {
    char num[64];
    switch (sqlite3_column_type(st, col)) {
    case SQLITE_NULL:
        put_raw(buf, 'N', nullptr, 0);
        return;
    case SQLITE_INTEGER: {
        const auto r = std::to_chars(num, num + sizeof num, static_cast<long long>(sqlite3_column_int64(st, col)));
        put_raw(buf, 'I', num, static_cast<size_t>(r.ptr - num));
        return;
    }
    case SQLITE_FLOAT: {
        // the shortest fixed notation that reads back to the same double
        const double d = sqlite3_column_double(st, col);
        // A fast path that must give the same bytes as the conversion below. 12.5 is handled here;
        // 0.1 + 0.2 is not an exact hundredth and falls through to "0.30000000000000004".
        if (const size_t n = cent_text(d, num)) {
            put_raw(buf, 'R', num, n);
            return;
        }
        auto r = std::to_chars(num, num + sizeof num, d, std::chars_format::fixed);
        // 1e300 would need 301 digits in fixed notation, more than num holds, and is written as
        // "1e+300" instead.
        if (r.ec != std::errc())
            r = std::to_chars(num, num + sizeof num, d); // beyond fixed notation's room (never an amount)
        put_raw(buf, 'R', num, static_cast<size_t>(r.ptr - num));
        return;
    }
    case SQLITE_BLOB: {
        const auto *p = static_cast<const char *>(sqlite3_column_blob(st, col));
        put_raw(buf, 'B', p, static_cast<size_t>(sqlite3_column_bytes(st, col)));
        return;
    }
    default: {
        // The pointer is fetched before the byte count, so the count belongs to the text form just
        // returned.
        const auto *p = reinterpret_cast<const char *>(sqlite3_column_text(st, col));
        put_raw(buf, 'T', p, static_cast<size_t>(sqlite3_column_bytes(st, col)));
        return;
    }
    }
}

// Expects a row of KETTE_ENTRY_SELECT. assign replaces the old content, so one buffer can serve a
// whole loop. The tag keeps an entry from ever encoding like a booking.
void encode_entry_fields(std::string &buf, sqlite3_stmt *st) {
    buf.assign("VVA1", 4);
    for (int c = 0; c < 10; ++c)
        put_column(buf, st, c);
}

void encode_entry(std::string &buf, sqlite3_stmt *st) {
    encode_entry_fields(buf, st);
    // Column 10, kette, is passed over because it holds the result of hashing these bytes. For an
    // entry that records no booking's insert the join yields NULL, which still adds a field of
    // five bytes.
    put_column(buf, st, E_HASH);
}

void put_text(std::string &buf, const std::string &text) { put_raw(buf, 'T', text.data(), text.size()); }

// Expects a row of KETTE_BOOKING_SELECT. storniert, inhalt_hash and geaendert_am lie beyond column
// 13, so cancelling a booking leaves its encoding unchanged.
void encode_booking(std::string &buf, sqlite3_stmt *st) {
    buf.assign("VVB1", 4);
    for (int c = 0; c < 14; ++c)
        put_column(buf, st, c);
}

// prev goes in as 32 raw bytes; its fixed size makes a length prefix unnecessary.
Digest chain_step(Hmac &mac, const Digest &prev, const std::string &enc) {
    mac.begin();
    mac.add(prev.data(), prev.size());
    mac.add(enc.data(), enc.size());
    return mac.finish();
}

std::string to_hex(const Digest &d) {
    static const char kHex[] = "0123456789abcdef";
    std::string out(64, '0');
    for (size_t i = 0; i < d.size(); ++i) {
        out[2 * i] = kHex[d[i] >> 4];
        out[2 * i + 1] = kHex[d[i] & 15];
    }
    return out;
}

// out is meaningful only when the result is not Ungueltig: a wrong type or length leaves it
// untouched, a bad digit leaves it half written. Upper-case digits decode to the same bytes but
// are reported apart, since to_hex never writes them.
HexForm column_hex(sqlite3_stmt *st, int col, Digest &out) {
    if (sqlite3_column_type(st, col) != SQLITE_TEXT || sqlite3_column_bytes(st, col) != 64)
        return HexForm::Ungueltig;
    const unsigned char *p = sqlite3_column_text(st, col);
    bool gross = false;
    const auto digit = [&gross](unsigned char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') {
            gross = true;
            return c - 'A' + 10;
        }
        return -1;
    };
    for (size_t i = 0; i < out.size(); ++i) {
        const int hi = digit(p[2 * i]), lo = digit(p[2 * i + 1]);
        if (hi < 0 || lo < 0)
            return HexForm::Ungueltig;
        // "3f" gives hi = 3 and lo = 15, hence 63.
        out[i] = static_cast<unsigned char>(hi << 4 | lo);
    }
    return gross ? HexForm::Grossbuchstaben : HexForm::Kanonisch;
}

namespace {
/// Version 1 sealed the accounts, payment types and the settings of the
/// fiscal year and the tax; version 2 adds what the statutory documents
/// print besides: the projects' names, the users' names and display names,
/// and the association's name.
QString seal_digest(Connection &conn, const QByteArray &key, int version) {
    sqlite3 *db = handle(conn);
    std::string buf(version >= 2 ? "VVS2" : "VVS1");
    // spalten must equal the number of columns selected. The ORDER BY in each query is needed, as
    // the digest depends on the order of the rows.
    const auto rows = [&](const char *sql, int spalten) {
        Stmt s(db, sql);
        while (s.step())
            for (int c = 0; c < spalten; ++c)
                put_column(buf, s.get(), c);
    };
    rows("SELECT id, kontonr, bezeichnung, typ, kategorie, aktiv FROM konten ORDER BY id", 6);
    // The single letters mark where one table ends and the next begins. None of them is a type
    // letter of put_raw (N, I, R, B, T), so a row cannot move from one table to the next without
    // changing the bytes.
    buf += 'Z';
    rows("SELECT id, bezeichnung FROM zahlungsarten ORDER BY id", 2);
    // the settings that place the bookings in their years and decide the tax
    buf += 'E';
    if (version >= 2) {
        rows("SELECT key, value FROM config WHERE key IN ('wj_start_monat', 'wj_start_tag', 'kleinunternehmer', "
             "'koest_befreit', 'vereinsname') ORDER BY key",
             2);
        buf += 'P';
        rows("SELECT id, name FROM projekte ORDER BY id", 2);
        buf += 'U';
        rows("SELECT id, benutzername, anzeigename FROM benutzer ORDER BY id", 3);
    } else {
        // The version 1 bytes have to stay exactly as they are, or seals already stored without a
        // prefix would stop matching.
        rows("SELECT key, value FROM config WHERE key IN ('wj_start_monat', 'wj_start_tag', 'kleinunternehmer', "
             "'koest_befreit') ORDER BY key",
             2);
    }
    Hmac mac(key);
    const QString hex = QString::fromStdString(to_hex(mac.of(buf.data(), buf.size())));
    // The prefix tells seal_matches which version to recompute; plain hex contains no colon, so
    // the two forms cannot be confused.
    return version >= 2 ? QStringLiteral("2:") + hex : hex;
}
} // namespace

QString master_seal(Connection &conn, const QByteArray &key) { return seal_digest(conn, key, 2); }

bool seal_matches(Connection &conn, const QByteArray &key, const QString &seal) {
    // An empty seal gives false without reading any table, so a caller has to tell "never sealed"
    // from "changed" itself.
    return !seal.isEmpty() && seal_digest(conn, key, seal.startsWith(QLatin1String("2:")) ? 2 : 1) == seal;
}

// The seal sits in neuer_wert of an audit entry, a field the chain encodes; the highest id is the
// latest.
QString last_seal(Connection &conn) {
    return conn
        .scalar(QStringLiteral("SELECT neuer_wert FROM audit_log WHERE tabelle = 'schema' AND feld = ? "
                               "ORDER BY id DESC LIMIT 1"),
                {MASTER_SEAL_FIELD})
        .toString();
}

bool any_entry_laid_with(Connection &conn, const QByteArray &key) {
    Hmac mac(key);
    std::string buf;
    // The first entry is chained to a digest of zeros.
    Digest prev{}, stored{};
    Stmt sel(handle(conn), KETTE_ENTRY_SELECT "ORDER BY a.id");
    while (sel.step()) {
        encode_entry(buf, sel.get());
        const Digest wert = chain_step(mac, prev, buf);
        const HexForm form = column_hex(sel.get(), E_KETTE, stored);
        if (form == HexForm::Kanonisch && stored == wert)
            return true;
        // An unreadable value counts as zeros for the entry that follows.
        if (form == HexForm::Ungueltig)
            stored.fill(0);
        // Going on with the stored value instead of the computed one keeps a mismatch local: if
        // entry 5 was altered, entry 6 can still match, because it was computed from the value
        // stored in 5.
        prev = stored;
    }
    return false;
}

const char kStammdatenText[] =
    "Kontenplan, Zahlungsarten oder Grundeinstellungen wurden außerhalb des Programms verändert (Kontonummer, "
    "Bezeichnung, Kontotyp, Kategorie, Zahlungsart, Beginn des Wirtschaftsjahres, Steuerstatus, Vereinsname, "
    "Projektname oder Name eines Benutzers)";

// Text that does not start with an ISO date gives an empty string.
QString datum_de(const QString &zeitpunkt) {
    return QDate::fromString(zeitpunkt.left(10), Qt::ISODate).toString(QStringLiteral("dd.MM.yyyy"));
}

} // namespace kette

/// An amount in whole cents written the way the shortest fixed notation
/// writes it ("12.5", "-0.05", "100"), without the general conversion; 0
/// when the value is not an exact hundredth below 10^12 (then the caller
/// converts it the general way). Below 10^12 two hundredths lie much farther
/// apart than two neighbouring doubles, so the hundredth that converts back
/// to the value is its only form with two decimals or fewer, and that is
/// the shortest one.
size_t cent_text(double d, char *out) {
    // Written as a negation so that NaN is refused too. Negative zero is left to the general
    // conversion, which keeps its sign.
    if (!(std::fabs(d) < 1e12) || (d == 0 && std::signbit(d)))
        return 0;
    const auto k = static_cast<long long>(std::nearbyint(d * 100));
    // The check that makes the rounding harmless: 0.001 rounds to k = 0, and 0 is not 0.001, so it
    // is refused.
    if (static_cast<double>(k) / 100 != d)
        return 0;
    char *o = out;
    unsigned long long a = k < 0 ? static_cast<unsigned long long>(-k) : static_cast<unsigned long long>(k);
    if (k < 0)
        *o++ = '-';
    // At most 12 digits come before the point, so with sign and decimals the text takes no more
    // than 16 characters.
    o = std::to_chars(o, o + 24, a / 100).ptr;
    const unsigned frac = static_cast<unsigned>(a % 100);
    if (frac) {
        *o++ = '.';
        *o++ = static_cast<char>('0' + frac / 10);
        // A trailing zero is dropped: 12.5 gives k = 1250, whole part 12 and frac 50, written
        // ".5". For -0.05 frac is 5, and the tens digit gives the needed zero in ".05".
        if (frac % 10)
            *o++ = static_cast<char>('0' + frac % 10);
    }
    return static_cast<size_t>(o - out);
}

// Names a key without showing it: the HMAC of a fixed text, cut to 32 of its 64 hex digits. Any
// change to the text, its encoding included, gives every key a new id. sizeof less 1 leaves out
// the closing NUL.
QString chain_key_id(const QByteArray &key) {
    static const char kText[] = "VelmoraVerein: Kennung des Schlüssels der Hash-Kette";
    kette::Hmac mac(key);
    return QString::fromStdString(kette::to_hex(mac.of(kText, sizeof kText - 1)).substr(0, 32));
}

// The last entry is chosen by id, the order of the chain, not by the latest time. "2026-06-15
// 23:59:59" sorts below "2026-06-15~" because a space is less than a tilde, while "2026-06-16"
// sorts above it.
QString chain_value_until(Connection &conn, const QString &bisIso) {
    if (!has_chain_columns(conn))
        return {};
    // zeitpunkt is "YYYY-MM-DD HH:MM:SS": everything of the last day is below "YYYY-MM-DD~"
    return conn
        .scalar(QStringLiteral("SELECT kette FROM audit_log WHERE zeitpunkt < ? ORDER BY id DESC LIMIT 1"),
                {bisIso + QStringLiteral("~")})
        .toString();
}

// Shortens a value for reading: "a1b2c3d4e5f60718" and whatever follows becomes
// "A1B2-C3D4-E5F6-0718". Fewer than 16 characters give an empty string.
QString chain_fingerprint(const QString &hex) {
    if (hex.size() < 16)
        return {};
    const QString h = hex.left(16).toUpper();
    return QStringLiteral("%1-%2-%3-%4").arg(h.mid(0, 4), h.mid(4, 4), h.mid(8, 4), h.mid(12, 4));
}

// Returns the bytes that chain_step hashes for this entry, without the previous digest. An empty
// result means the id does not exist, since a real encoding starts with its tag.
QByteArray canonical_entry(Connection &conn, qint64 entryId) {
    kette::Stmt e(kette::handle(conn), KETTE_ENTRY_SELECT "WHERE a.id = ?");
    sqlite3_bind_int64(e.get(), 1, entryId);
    if (!e.step())
        return {};
    std::string buf;
    kette::encode_entry(buf, e.get());
    return QByteArray(buf.data(), static_cast<qsizetype>(buf.size()));
}

// The counterpart for a booking, with the same empty result for an unknown id.
QByteArray canonical_booking(Connection &conn, qint64 bookingId) {
    kette::Stmt b(kette::handle(conn), KETTE_BOOKING_SELECT "WHERE id = ?");
    sqlite3_bind_int64(b.get(), 1, bookingId);
    if (!b.step())
        return {};
    std::string buf;
    kette::encode_booking(buf, b.get());
    return QByteArray(buf.data(), static_cast<qsizetype>(buf.size()));
}

} // namespace velmora
