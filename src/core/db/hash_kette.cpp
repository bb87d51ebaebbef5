#include "db/hash_kette.h"

#include "config/logging.h"
#include "config/paths.h"
#include "db/audit.h"
#include "db/config_store.h"
#include "db/connection.h"
#include "db/schema.h"
#include "security/hmac_sha256.h"
#include "util/errors.h"

#include <SQLiteCpp/Database.h>
#include <sqlite3.h>

#include <QDate>
#include <QFile>
#include <QScopeGuard>
#include <QtEndian>

#include <openssl/crypto.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <type_traits>
#include <vector>

#if defined(__linux__)
#include <sys/mman.h>
#endif

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace velmora {
namespace {

using Digest = HmacSha256::Digest;

// ---- statements ----

class Stmt {
public:
    Stmt(sqlite3 *db, const char *sql) {
        if (sqlite3_prepare_v2(db, sql, -1, &m_st, nullptr) != SQLITE_OK)
            throw VereinError(QStringLiteral("Datenbankfehler: %1").arg(QString::fromUtf8(sqlite3_errmsg(db))));
        m_db = db;
    }
    ~Stmt() { sqlite3_finalize(m_st); }
    Stmt(const Stmt &) = delete;
    Stmt &operator=(const Stmt &) = delete;
    sqlite3_stmt *get() const { return m_st; }
    bool step() {
        const int rc = sqlite3_step(m_st);
        if (rc == SQLITE_ROW)
            return true;
        if (rc == SQLITE_DONE)
            return false;
        throw VereinError(QStringLiteral("Datenbankfehler: %1").arg(QString::fromUtf8(sqlite3_errmsg(m_db))));
    }
    void reset() {
        sqlite3_reset(m_st);
        sqlite3_clear_bindings(m_st);
    }

private:
    sqlite3 *m_db = nullptr;
    sqlite3_stmt *m_st = nullptr;
};

sqlite3 *handle(Connection &conn) { return conn.raw().getHandle(); }

// ---- the keyed hash ----

using Mac = HmacSha256;

// ---- canonical encoding ----

/// The bytes of one encoded row: a buffer that is only ever appended to and
/// cleared, without the checks and zero fill of a string (two million rows
/// pass through it in a check of a large book).
class Kodierung {
public:
    void clear() { m_len = 0; }
    void reserve(size_t n) {
        if (n > m_cap)
            expand(n);
    }
    /// Room for n more bytes, to be written by the caller.
    char *grow(size_t n) {
        if (m_len + n > m_cap)
            expand(m_len + n);
        char *p = m_buf.get() + m_len;
        m_len += n;
        return p;
    }
    void append(const char *d, size_t n) {
        if (n)
            std::memcpy(grow(n), d, n);
    }
    const char *data() const { return m_buf.get(); }
    size_t size() const { return m_len; }

private:
    void expand(size_t need) {
        const size_t cap = std::max({need, 2 * m_cap, size_t{1024}});
        auto b = std::make_unique_for_overwrite<char[]>(cap);
        if (m_len)
            std::memcpy(b.get(), m_buf.get(), m_len);
        m_buf = std::move(b);
        m_cap = cap;
    }
    std::unique_ptr<char[]> m_buf;
    size_t m_len = 0;
    size_t m_cap = 0;
};

/// One field: its type letter, its length as 4 bytes big-endian, its bytes.
inline void put_raw(Kodierung &buf, char type, const char *data, size_t n) {
    char *o = buf.grow(5 + n);
    o[0] = type;
    qToBigEndian(static_cast<quint32>(n), o + 1);
    o += 5;
    // most fields are short (a date, a number, a name): two overlapping
    // fixed-size copies instead of a call
    if (n >= 8 && n <= 16) {
        std::memcpy(o, data, 8);
        std::memcpy(o + n - 8, data + n - 8, 8);
    } else if (n >= 4 && n < 8) {
        std::memcpy(o, data, 4);
        std::memcpy(o + n - 4, data + n - 4, 4);
    } else if (n > 16) {
        std::memcpy(o, data, n);
    } else {
        for (size_t i = 0; i < n; ++i)
            o[i] = data[i];
    }
}

} // namespace

/// An amount in whole cents written the way the shortest fixed notation
/// writes it ("12.5", "-0.05", "100"), without the general conversion; 0
/// when the value is not an exact hundredth below 10^12 (then the caller
/// converts it the general way). Below 10^12 two hundredths lie much farther
/// apart than two neighbouring doubles, so the hundredth that converts back
/// to the value is its only form with two decimals or fewer, and that is
/// the shortest one.
size_t cent_text(double d, char *out) {
    if (!(std::fabs(d) < 1e12) || (d == 0 && std::signbit(d)))
        return 0;
    const auto k = static_cast<long long>(std::nearbyint(d * 100));
    if (static_cast<double>(k) / 100 != d)
        return 0;
    char *o = out;
    unsigned long long a = k < 0 ? static_cast<unsigned long long>(-k) : static_cast<unsigned long long>(k);
    if (k < 0)
        *o++ = '-';
    o = std::to_chars(o, o + 24, a / 100).ptr;
    const unsigned frac = static_cast<unsigned>(a % 100);
    if (frac) {
        *o++ = '.';
        *o++ = static_cast<char>('0' + frac / 10);
        if (frac % 10)
            *o++ = static_cast<char>('0' + frac % 10);
    }
    return static_cast<size_t>(o - out);
}

namespace {

/// A column's value, read through one call into SQLite. (Such a value is
/// "unprotected": safe to read on the thread that steps the statement, which
/// is the only thread that ever uses a connection here.)
inline sqlite3_value *value_of(sqlite3_stmt *st, int col) { return sqlite3_column_value(st, col); }

void put_column(Kodierung &buf, sqlite3_stmt *st, int col) {
    char num[64];
    sqlite3_value *v = value_of(st, col);
    switch (sqlite3_value_type(v)) {
    case SQLITE_NULL:
        put_raw(buf, 'N', nullptr, 0);
        return;
    case SQLITE_INTEGER: {
        const auto r = std::to_chars(num, num + sizeof num, static_cast<long long>(sqlite3_value_int64(v)));
        put_raw(buf, 'I', num, static_cast<size_t>(r.ptr - num));
        return;
    }
    case SQLITE_FLOAT: {
        const double d = sqlite3_value_double(v);
        if (const size_t n = cent_text(d, num)) {
            put_raw(buf, 'R', num, n);
            return;
        }
        const auto r = std::to_chars(num, num + sizeof num, d, std::chars_format::fixed);
        if (r.ec != std::errc()) {
            // beyond fixed notation's room (never an amount): the general form
            const auto g = std::to_chars(num, num + sizeof num, d);
            put_raw(buf, 'R', num, static_cast<size_t>(g.ptr - num));
            return;
        }
        put_raw(buf, 'R', num, static_cast<size_t>(r.ptr - num));
        return;
    }
    case SQLITE_BLOB: {
        const void *p = sqlite3_value_blob(v);
        put_raw(buf, 'B', static_cast<const char *>(p), static_cast<size_t>(sqlite3_value_bytes(v)));
        return;
    }
    default: {
        const auto *p = reinterpret_cast<const char *>(sqlite3_value_text(v));
        put_raw(buf, 'T', p, static_cast<size_t>(sqlite3_value_bytes(v)));
        return;
    }
    }
}

// Entry statement columns, for writing the chain: 0..9 the entry's fields,
// 10 kette, 11 the booking's inhalt_hash (joined only for a booking's INSERT).
// The check reads the same fields without the join.
#define ENTRY_COLUMNS                                                                                                  \
    "SELECT a.id, a.zeitpunkt, a.benutzer, a.aktion, a.tabelle, a.datensatz_id, a.feld, a.alter_wert, "               \
    "a.neuer_wert, a.details, a.kette, b.inhalt_hash "                                                                 \
    "FROM audit_log a LEFT JOIN buchungen b "                                                                          \
    "ON a.aktion = 'INSERT' AND a.tabelle = 'buchungen' AND b.id = a.datensatz_id "
constexpr int E_HASH = 11;

/// The entry's own fields (columns 0..9); the booking's hash follows.
void append_entry_fields(Kodierung &buf, sqlite3_stmt *st, size_t *pos = nullptr) {
    buf.append("VVA1", 4);
    for (int c = 0; c < 10; ++c) {
        if (pos)
            pos[c] = buf.size();
        put_column(buf, st, c);
    }
}
void encode_entry_fields(Kodierung &buf, sqlite3_stmt *st, size_t *pos = nullptr) {
    buf.clear();
    append_entry_fields(buf, st, pos);
}

/// What an entry records, read off its encoding (no second call into SQLite).
struct EintragsArt {
    explicit EintragsArt(const Kodierung &buf, const size_t *pos)
        : buchungen(field_is(buf, pos[4], "buchungen", 9)), insert(field_is(buf, pos[3], "INSERT", 6)),
          storno(field_is(buf, pos[3], "STORNO", 6)), mitId(buf.data()[pos[5]] == 'I') {}
    bool buchungen; // tabelle
    bool insert;    // aktion
    bool storno;
    bool mitId;     // datensatz_id is an integer

private:
    static bool field_is(const Kodierung &buf, size_t pos, const char *what, quint32 n) {
        const char *f = buf.data() + pos;
        return f[0] == 'T' && qFromBigEndian<quint32>(f + 1) == n && std::memcmp(f + 5, what, n) == 0;
    }
};

void encode_entry(Kodierung &buf, sqlite3_stmt *st) {
    encode_entry_fields(buf, st);
    put_column(buf, st, E_HASH);
}

// Booking statement columns: 0..13 the sealed fields, 14 storniert, 15 inhalt_hash.
#define BOOKING_COLUMNS                                                                                                \
    "SELECT id, datum, belegnr, buchungstyp, konto_id, gegenkonto_id, beschreibung, betrag, zahlungsart_id, notiz, " \
    "benutzer_id, erstellt_am, projekt_id, koest_befreit, storniert, inhalt_hash FROM buchungen "
constexpr int B_STORNIERT = 14;
constexpr int B_HASH = 15;

void append_booking(Kodierung &buf, sqlite3_stmt *st) {
    buf.append("VVB1", 4);
    for (int c = 0; c < 14; ++c)
        put_column(buf, st, c);
}
void encode_booking(Kodierung &buf, sqlite3_stmt *st) {
    buf.clear();
    append_booking(buf, st);
}

// ---- hex ----

const char kHex[] = "0123456789abcdef";

/// A digest as 64 lowercase hex digits (every value checked passes through
/// here, so sixteen bytes are converted at a time where the processor can).
void to_hex(const Digest &d, char out[64]) {
#if defined(__SSE2__)
    const __m128i low4 = _mm_set1_epi8(0x0f);
    const __m128i nine = _mm_set1_epi8(9);
    const __m128i zero = _mm_set1_epi8('0');
    const __m128i toLetter = _mm_set1_epi8('a' - '0' - 10);
    const auto digits = [&](__m128i x) {
        return _mm_add_epi8(_mm_add_epi8(x, zero), _mm_and_si128(_mm_cmpgt_epi8(x, nine), toLetter));
    };
    for (int half = 0; half < 2; ++half) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(d.data() + 16 * half));
        const __m128i hi = _mm_and_si128(_mm_srli_epi16(v, 4), low4);
        const __m128i lo = _mm_and_si128(v, low4);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 32 * half), digits(_mm_unpacklo_epi8(hi, lo)));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 32 * half + 16), digits(_mm_unpackhi_epi8(hi, lo)));
    }
#else
    for (size_t i = 0; i < d.size(); ++i) {
        out[2 * i] = kHex[d[i] >> 4];
        out[2 * i + 1] = kHex[d[i] & 15];
    }
#endif
}

/// Whether the column holds exactly the digest in the form the program
/// writes it. This is the common case, and needs no decoding.
bool column_is_hex_of(sqlite3_stmt *st, int col, const Digest &d) {
    sqlite3_value *v = value_of(st, col);
    if (sqlite3_value_type(v) != SQLITE_TEXT)
        return false;
    const unsigned char *p = sqlite3_value_text(v);
    if (sqlite3_value_bytes(v) != 64)
        return false;
    char hex[64];
    to_hex(d, hex);
    return std::memcmp(p, hex, 64) == 0;
}

/// Hex digits by byte: the value, plus 16 for an uppercase digit; 0x80 for
/// anything else. The verification reads two million stored values, so the
/// digits are checked without a branch each.
constexpr std::array<unsigned char, 256> kHexDigit = [] {
    std::array<unsigned char, 256> t{};
    for (auto &v : t)
        v = 0x80;
    for (int c = 0; c < 10; ++c)
        t[static_cast<size_t>('0' + c)] = static_cast<unsigned char>(c);
    for (int c = 0; c < 6; ++c) {
        t[static_cast<size_t>('a' + c)] = static_cast<unsigned char>(10 + c);
        t[static_cast<size_t>('A' + c)] = static_cast<unsigned char>(16 + 10 + c);
    }
    return t;
}();

enum class HexForm { Ungueltig, Kanonisch, Grossbuchstaben };

/// The stored hex value as raw bytes, and whether it is written the way the
/// program writes it (64 lowercase digits).
HexForm column_hex(sqlite3_stmt *st, int col, Digest &out) {
    sqlite3_value *v = value_of(st, col);
    if (sqlite3_value_type(v) != SQLITE_TEXT)
        return HexForm::Ungueltig;
    const auto *p = sqlite3_value_text(v);
    if (sqlite3_value_bytes(v) != 64)
        return HexForm::Ungueltig;
#if defined(__SSE2__)
    // sixteen digits at a time: the value of each digit, and whether every
    // one is a digit and any is a capital
    const auto in = [](__m128i c, char lo, char hi) {
        return _mm_and_si128(_mm_cmpgt_epi8(c, _mm_set1_epi8(static_cast<char>(lo - 1))),
                             _mm_cmplt_epi8(c, _mm_set1_epi8(static_cast<char>(hi + 1))));
    };
    __m128i alle = _mm_set1_epi8(-1), gross = _mm_setzero_si128();
    for (int k = 0; k < 4; ++k) {
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 16 * k));
        const __m128i ziffer = in(c, '0', '9'), klein = in(c, 'a', 'f'), grossb = in(c, 'A', 'F');
        alle = _mm_and_si128(alle, _mm_or_si128(ziffer, _mm_or_si128(klein, grossb)));
        gross = _mm_or_si128(gross, grossb);
        // '0'..'9' → 0..9; 'a'..'f' and 'A'..'F' → 10..15
        const __m128i wert = _mm_or_si128(
            _mm_and_si128(ziffer, _mm_sub_epi8(c, _mm_set1_epi8('0'))),
            _mm_andnot_si128(ziffer, _mm_sub_epi8(_mm_or_si128(c, _mm_set1_epi8(0x20)), _mm_set1_epi8('a' - 10))));
        // two digits to a byte: the first is the high half
        const __m128i paar = _mm_or_si128(_mm_slli_epi16(_mm_and_si128(wert, _mm_set1_epi16(0x0f)), 4),
                                          _mm_srli_epi16(wert, 8));
        const __m128i bytes = _mm_packus_epi16(paar, paar);
        _mm_storel_epi64(reinterpret_cast<__m128i *>(out.data() + 8 * k), bytes);
    }
    if (_mm_movemask_epi8(alle) != 0xffff)
        return HexForm::Ungueltig;
    return _mm_movemask_epi8(gross) ? HexForm::Grossbuchstaben : HexForm::Kanonisch;
#else
    unsigned seen = 0;
    for (size_t i = 0; i < out.size(); ++i) {
        const unsigned hi = kHexDigit[p[2 * i]], lo = kHexDigit[p[2 * i + 1]];
        seen |= hi | lo;
        out[i] = static_cast<unsigned char>((hi & 15) << 4 | (lo & 15));
    }
    if (seen & 0x80)
        return HexForm::Ungueltig;
    return seen & 16 ? HexForm::Grossbuchstaben : HexForm::Kanonisch;
#endif
}

/// The stored hex value as raw bytes; false when absent or malformed.
bool column_digest(sqlite3_stmt *st, int col, Digest &out) { return column_hex(st, col, out) != HexForm::Ungueltig; }

Digest chain_step(Mac &mac, const Digest &prev, const Kodierung &enc) {
    mac.begin();
    mac.add(prev.data(), prev.size());
    mac.add(enc.data(), enc.size());
    return mac.finish();
}

bool key_missing_warned = false;

} // namespace

bool has_chain_columns(Connection &conn) {
    return conn.hasColumn(QStringLiteral("audit_log"), QStringLiteral("kette")) &&
           conn.hasColumn(QStringLiteral("buchungen"), QStringLiteral("inhalt_hash"));
}

void add_chain_columns(Connection &conn) {
    add_column_if_missing(conn, QStringLiteral("audit_log"), QStringLiteral("kette"), QStringLiteral("TEXT"));
    add_column_if_missing(conn, QStringLiteral("buchungen"), QStringLiteral("inhalt_hash"), QStringLiteral("TEXT"));
}

namespace {
/// Extends the chain by one entry under `key`.
void extend_chain_with(Connection &conn, qint64 entryId, const QByteArray &key) {
    sqlite3 *db = handle(conn);
    Mac mac(key);
    Kodierung buf;
    buf.reserve(512);
    char hex[64];
    // 1. a booking's insert: its content hash first, the entry covers it
    {
        Stmt e(db, "SELECT aktion, tabelle, datensatz_id FROM audit_log WHERE id = ?");
        sqlite3_bind_int64(e.get(), 1, entryId);
        if (e.step() && sqlite3_column_type(e.get(), 2) != SQLITE_NULL &&
            sqlite3_column_type(e.get(), 0) == SQLITE_TEXT &&
            std::strcmp(reinterpret_cast<const char *>(sqlite3_column_text(e.get(), 0)), "INSERT") == 0 &&
            sqlite3_column_type(e.get(), 1) == SQLITE_TEXT &&
            std::strcmp(reinterpret_cast<const char *>(sqlite3_column_text(e.get(), 1)), "buchungen") == 0) {
            const qint64 bookingId = sqlite3_column_int64(e.get(), 2);
            Stmt b(db, BOOKING_COLUMNS "WHERE id = ?");
            sqlite3_bind_int64(b.get(), 1, bookingId);
            if (b.step()) {
                encode_booking(buf, b.get());
                to_hex(mac.of(buf.data(), buf.size()), hex);
                Stmt u(db, "UPDATE buchungen SET inhalt_hash = ? WHERE id = ?");
                sqlite3_bind_text(u.get(), 1, hex, 64, SQLITE_TRANSIENT);
                sqlite3_bind_int64(u.get(), 2, bookingId);
                u.step();
            }
        }
    }
    // 2. the previous value: the row before by id, found through the key
    Digest prev{};
    {
        Stmt p(db, "SELECT kette FROM audit_log WHERE id < ? ORDER BY id DESC LIMIT 1");
        sqlite3_bind_int64(p.get(), 1, entryId);
        if (p.step() && !column_digest(p.get(), 0, prev))
            prev.fill(0);
    }
    // 3. the entry's value
    Stmt e(db, ENTRY_COLUMNS "WHERE a.id = ?");
    sqlite3_bind_int64(e.get(), 1, entryId);
    if (!e.step())
        throw VereinError(QStringLiteral("Protokolleintrag %1 nicht gefunden").arg(entryId));
    encode_entry(buf, e.get());
    to_hex(chain_step(mac, prev, buf), hex);
    Stmt u(db, "UPDATE audit_log SET kette = ? WHERE id = ?");
    sqlite3_bind_text(u.get(), 1, hex, 64, SQLITE_TRANSIENT);
    sqlite3_bind_int64(u.get(), 2, entryId);
    u.step();
}

/// A System entry on the chain's own history, chained under `key`.
qint64 chain_record(Connection &conn, const QByteArray &key, const QString &feld, const QString &wert,
                    const QString &details) {
    conn.exec(QStringLiteral("INSERT INTO audit_log (zeitpunkt, benutzer, aktion, tabelle, feld, neuer_wert, details) "
                             "VALUES (jetzt(), 'System', 'UPDATE', 'schema', ?, ?, ?)"),
              {feld, wert.isNull() ? QVariant() : QVariant(wert), details});
    const qint64 id = conn.lastInsertId();
    if (!key.isEmpty() && has_chain_columns(conn))
        extend_chain_with(conn, id, key);
    return id;
}
} // namespace

void extend_chain(Connection &conn, qint64 entryId) {
    if (!has_chain_columns(conn))
        return; // an older layout (a backup about to be restored): the migration chains it
    const QByteArray key = chain_key();
    if (key.isEmpty()) {
        if (!key_missing_warned) {
            key_missing_warned = true;
            log_warning(QStringLiteral("Änderungsprotokoll ohne Hash-Kette fortgeschrieben: kein Datenbankschlüssel"));
        }
        return;
    }
    extend_chain_with(conn, entryId, key);
}

namespace {

const char kSiegelErst[] = "Kontenplan und Zahlungsarten in die Prüfung der Hash-Kette aufgenommen";
const char kSiegelNeu[] = "Siegel von Kontenplan und Zahlungsarten erneuert";

/// The keyed digest of every row of the chart of accounts and the payment
/// types, in id order, and of the settings of the fiscal year's start and
/// the tax status.
QString master_seal(Connection &conn, const QByteArray &key) {
    sqlite3 *db = handle(conn);
    Kodierung buf;
    buf.reserve(16384);
    buf.append("VVS1", 4);
    {
        Stmt k(db, "SELECT id, kontonr, bezeichnung, typ, kategorie, aktiv FROM konten ORDER BY id");
        while (k.step())
            for (int c = 0; c < 6; ++c)
                put_column(buf, k.get(), c);
    }
    buf.append("Z", 1);
    {
        Stmt z(db, "SELECT id, bezeichnung FROM zahlungsarten ORDER BY id");
        while (z.step())
            for (int c = 0; c < 2; ++c)
                put_column(buf, z.get(), c);
    }
    // the settings that place the bookings in their years and decide the tax
    buf.append("E", 1);
    {
        Stmt e(db, "SELECT key, value FROM config WHERE key IN ('wj_start_monat', 'wj_start_tag', 'kleinunternehmer', "
                   "'koest_befreit') ORDER BY key");
        while (e.step())
            for (int c = 0; c < 2; ++c)
                put_column(buf, e.get(), c);
    }
    Mac mac(key);
    char hex[64];
    to_hex(mac.of(buf.data(), buf.size()), hex);
    return QString::fromLatin1(hex, 64);
}

/// The last seal the chain holds, or empty for books never sealed.
QString last_seal(Connection &conn) {
    return conn
        .scalar(QStringLiteral("SELECT neuer_wert FROM audit_log WHERE tabelle = 'schema' AND feld = ? "
                               "ORDER BY id DESC LIMIT 1"),
                {MASTER_SEAL_FIELD})
        .toString();
}

const char kStammdatenText[] =
    "Kontenplan, Zahlungsarten oder Grundeinstellungen wurden außerhalb des Programms verändert (Kontonummer, "
    "Bezeichnung, Kontotyp, Kategorie, Zahlungsart, Beginn des Wirtschaftsjahres oder Steuerstatus)";

/// A new seal entry when the rows differ from the last seal (no check).
void write_seal(Connection &conn, const QByteArray &key) {
    const QString wert = master_seal(conn, key), bisher = last_seal(conn);
    if (wert != bisher)
        chain_record(conn, key, MASTER_SEAL_FIELD, wert, QString::fromUtf8(bisher.isEmpty() ? kSiegelErst : kSiegelNeu));
}

/// Every booking's content hash and every entry's chain value, written anew
/// under `key` in id order. Adds nothing. Returns the last entry's value.
Digest write_chain_values(Connection &conn, const QByteArray &key) {
    sqlite3 *db = handle(conn);
    Mac mac(key);
    Kodierung buf;
    buf.reserve(1024);
    char hex[64];
    {
        Stmt sel(db, BOOKING_COLUMNS "ORDER BY id");
        Stmt upd(db, "UPDATE buchungen SET inhalt_hash = ? WHERE id = ?");
        while (sel.step()) {
            encode_booking(buf, sel.get());
            to_hex(mac.of(buf.data(), buf.size()), hex);
            sqlite3_bind_text(upd.get(), 1, hex, 64, SQLITE_STATIC);
            sqlite3_bind_int64(upd.get(), 2, sqlite3_column_int64(sel.get(), 0));
            upd.step();
            upd.reset();
        }
    }
    Digest prev{};
    Stmt sel(db, ENTRY_COLUMNS "ORDER BY a.id");
    Stmt upd(db, "UPDATE audit_log SET kette = ? WHERE id = ?");
    while (sel.step()) {
        encode_entry(buf, sel.get());
        prev = chain_step(mac, prev, buf);
        to_hex(prev, hex);
        sqlite3_bind_text(upd.get(), 1, hex, 64, SQLITE_STATIC);
        sqlite3_bind_int64(upd.get(), 2, sqlite3_column_int64(sel.get(), 0));
        upd.step();
        upd.reset();
    }
    return prev;
}

QString datum_de(const QString &zeitpunkt) {
    return QDate::fromString(zeitpunkt.left(10), Qt::ISODate).toString(QStringLiteral("dd.MM.yyyy"));
}

} // namespace

qint64 chain_trace(Connection &conn) {
    // the chain's records; the migration's own entry counts unless the
    // chain had to wait for its key then
    const qint64 id =
        conn.scalar(QStringLiteral("SELECT MIN(a.id) FROM audit_log a WHERE a.tabelle = 'schema' AND "
                                   "(a.feld IN (?, ?, ?, ?) OR a.details LIKE 'Hash-Kette angelegt%' OR "
                                   "a.details LIKE 'Hash-Kette mit neuem Schlüssel%' OR (a.details = ? AND NOT EXISTS "
                                   "(SELECT 1 FROM audit_log w WHERE w.tabelle = 'schema' AND w.feld = ? AND w.id < a.id)))"),
                    {CHAIN_LAID_FIELD, MASTER_SEAL_FIELD, CHAIN_BREAK_FIELD, CHAIN_REKEY_FIELD,
                     QStringLiteral("Migration %1: %2").arg(CHAIN_DB_VERSION).arg(CHAIN_MIGRATION_TEXT),
                     CHAIN_WAITING_FIELD})
            .toLongLong();
    if (id != 0)
        return id;
    if (conn.hasColumn(QStringLiteral("audit_log"), QStringLiteral("kette")) &&
        conn.exists(QStringLiteral("SELECT 1 FROM audit_log WHERE kette IS NOT NULL")))
        return -1;
    if (conn.hasColumn(QStringLiteral("buchungen"), QStringLiteral("inhalt_hash")) &&
        conn.exists(QStringLiteral("SELECT 1 FROM buchungen WHERE inhalt_hash IS NOT NULL")))
        return -1;
    if (conn.exists(QStringLiteral("SELECT 1 FROM config WHERE key = ?"), {CHAIN_KEY_ID_KEY}))
        return -1;
    return 0;
}

qint64 lay_chain(Connection &conn, const QByteArray &key) {
    if (key.isEmpty())
        throw VereinError(QStringLiteral("Kein Schlüssel für die Hash-Kette"));
    add_chain_columns(conn);
    const qint64 vorher = conn.scalar(QStringLiteral("SELECT COUNT(*) FROM audit_log")).toLongLong();
    // the chart of accounts and the payment types are sealed under this key
    write_seal(conn, key);
    // bookings the log never recorded get their entry now, so that every
    // booking is covered by exactly the same rule as a new one
    conn.exec(QStringLiteral(
        "INSERT INTO audit_log (zeitpunkt, benutzer, aktion, tabelle, datensatz_id, details) "
        "SELECT jetzt(), 'System', 'INSERT', 'buchungen', b.id, "
        "'Bestehende Buchung in die Hash-Kette aufgenommen: ' || b.belegnr FROM buchungen b "
        "WHERE NOT EXISTS (SELECT 1 FROM audit_log a WHERE a.tabelle = 'buchungen' AND a.datensatz_id = b.id "
        "AND a.aktion = 'INSERT') ORDER BY b.id"));
    conn.exec(QStringLiteral(
        "INSERT INTO audit_log (zeitpunkt, benutzer, aktion, tabelle, datensatz_id, details) "
        "SELECT jetzt(), 'System', 'STORNO', 'buchungen', b.id, "
        "'Bestehende Stornierung in die Hash-Kette aufgenommen: ' || b.belegnr FROM buchungen b "
        "WHERE b.storniert = 1 AND NOT EXISTS (SELECT 1 FROM audit_log a WHERE a.tabelle = 'buchungen' "
        "AND a.datensatz_id = b.id AND a.aktion = 'STORNO') ORDER BY b.id"));
    write_chain_values(conn, key);
    set_config(conn, CHAIN_KEY_ID_KEY, chain_key_id(key));
    const QString text = QStringLiteral("Hash-Kette angelegt am %1 über %2 zuvor ungeschützte Einträge")
                             .arg(datum_de(conn.scalar(QStringLiteral("SELECT jetzt()")).toString()))
                             .arg(vorher);
    chain_record(conn, key, CHAIN_LAID_FIELD, QString::number(vorher), text);
    log_info(text);
    return vorher;
}

bool lay_first_chain(Connection &conn) {
    const QByteArray key = chain_key();
    if (key.isEmpty())
        return false;
    const qint64 spur = chain_trace(conn);
    if (spur > 0)
        return false; // laid before: whatever is missing now is a break, never a reason to lay it again
    if (spur < 0) {
        // values, but none of the chain's records: a new book, whose every
        // entry was chained as it was written, gets its record; any other
        // is left to the check, which reports where it breaks
        if (!has_chain_columns(conn) || !verify_chain(conn, key).intakt())
            return false;
        const QString text = QStringLiteral("Hash-Kette angelegt am %1 über 0 zuvor ungeschützte Einträge")
                                 .arg(datum_de(conn.scalar(QStringLiteral("SELECT jetzt()")).toString()));
        write_seal(conn, key);
        set_config(conn, CHAIN_KEY_ID_KEY, chain_key_id(key));
        chain_record(conn, key, CHAIN_LAID_FIELD, QStringLiteral("0"), text);
        return true;
    }
    lay_chain(conn, key);
    return true;
}

void seal_master_data(Connection &conn) {
    const QByteArray key = chain_key();
    if (key.isEmpty() || !has_chain_columns(conn) || get_config(conn, CHAIN_KEY_ID_KEY, {}) != chain_key_id(key))
        return;
    const QString wert = master_seal(conn, key), bisher = last_seal(conn);
    if (wert == bisher)
        return;
    if (!bisher.isEmpty()) {
        // the caller's change is not committed yet: a second connection
        // reads the rows as they were before it, and the seal they had
        QString davor, siegelDavor;
        if (!conn.path().isEmpty() && conn.path() != QLatin1String(":memory:")) {
            Connection vor(conn.path());
            davor = master_seal(vor, key);
            siegelDavor = last_seal(vor);
        }
        if (davor.isEmpty() || davor != siegelDavor) {
            const QString text = QString::fromUtf8(kStammdatenText);
            chain_record(conn, key, CHAIN_BREAK_FIELD, text,
                         QStringLiteral("Vor dem Erneuern des Siegels geprüft: %1").arg(text));
            log_error(QStringLiteral("Hash-Kette: %1").arg(text));
        }
    }
    AuditEntry e;
    e.tabelle = QStringLiteral("schema");
    e.feld = MASTER_SEAL_FIELD;
    e.neuer_wert = wert;
    e.details = QString::fromUtf8(bisher.isEmpty() ? kSiegelErst : kSiegelNeu);
    audit_log(conn, QStringLiteral("System"), QStringLiteral("UPDATE"), e);
}

void seal_master_data_once(Connection &conn) {
    if (!has_chain_columns(conn) || chain_key().isEmpty() || !last_seal(conn).isEmpty())
        return;
    seal_master_data(conn);
    if (!last_seal(conn).isEmpty()) {
        conn.commit();
        log_info(QString::fromUtf8(kSiegelErst));
    }
}

namespace {
/// Whether any entry carries the value this key gives it (each against the
/// stored value of the one before). A chain laid with another key has none.
bool any_entry_laid_with(Connection &conn, const QByteArray &key) {
    Mac mac(key);
    Kodierung buf;
    buf.reserve(1024);
    Digest prev{};
    Stmt sel(handle(conn), ENTRY_COLUMNS "ORDER BY a.id");
    while (sel.step()) {
        encode_entry(buf, sel.get());
        if (column_is_hex_of(sel.get(), 10, chain_step(mac, prev, buf)))
            return true;
        if (!column_digest(sel.get(), 10, prev))
            prev.fill(0);
    }
    return false;
}
} // namespace

QString chain_key_id(const QByteArray &key) {
    static const char kText[] = "VelmoraVerein: Kennung des Schlüssels der Hash-Kette";
    Mac mac(key);
    char hex[64];
    to_hex(mac.of(kText, sizeof kText - 1), hex);
    return QString::fromLatin1(hex, 32);
}

void note_chain_key(Connection &conn) {
    const QByteArray key = chain_key();
    if (key.isEmpty() || !has_chain_columns(conn) || chain_trace(conn) == 0 ||
        !get_config(conn, CHAIN_KEY_ID_KEY, {}).isEmpty() || !any_entry_laid_with(conn, key))
        return;
    set_config(conn, CHAIN_KEY_ID_KEY, chain_key_id(key));
    conn.commit();
}

namespace {
/// The binding of a change of key: the whole book chained anew under
/// `newKey` (on a savepoint that is rolled back), its last value and the
/// seal of its accounts, under `newKey`. The same binding later means the
/// same book.
QString rekey_binding(Connection &conn, const QByteArray &newKey, bool behalten) {
    // inside a transaction of its own: the release of an outermost savepoint
    // would commit
    if (!conn.inTransaction())
        conn.exec(QStringLiteral("BEGIN"));
    conn.exec(QStringLiteral("SAVEPOINT schluesselwechsel"));
    QString out;
    try {
        const Digest letzter = write_chain_values(conn, newKey);
        const QByteArray siegel = master_seal(conn, newKey).toLatin1();
        Mac mac(newKey);
        mac.begin();
        mac.add("VVW1", 4);
        mac.add(letzter.data(), letzter.size());
        mac.add(siegel.constData(), static_cast<size_t>(siegel.size()));
        char hex[64];
        to_hex(mac.finish(), hex);
        out = QString::fromLatin1(hex, 64);
    } catch (...) {
        conn.exec(QStringLiteral("ROLLBACK TO schluesselwechsel"));
        conn.exec(QStringLiteral("RELEASE schluesselwechsel"));
        throw;
    }
    if (!behalten)
        conn.exec(QStringLiteral("ROLLBACK TO schluesselwechsel"));
    conn.exec(QStringLiteral("RELEASE schluesselwechsel"));
    return out;
}

/// The text of the last check before a change of key.
QString rekey_check_text(Connection &conn) {
    return conn
        .scalar(QStringLiteral("SELECT details FROM audit_log WHERE tabelle = 'schema' AND feld = ? ORDER BY id DESC "
                               "LIMIT 1"),
                {CHAIN_REKEY_FIELD})
        .toString()
        .section(QStringLiteral(": "), 1);
}
} // namespace

void mark_rechain(Connection &conn, const QByteArray &oldKey, const QByteArray &newKey) {
    if (!has_chain_columns(conn) || newKey.isEmpty())
        return;
    const KettenPruefung before = verify_chain(conn, oldKey);
    if (before.status == KettenPruefung::Status::NichtAngelegt)
        return;
    const QString ergebnis = before.text().section(u'\n', 0, 0);
    if (!before.intakt())
        chain_record(conn, oldKey, CHAIN_BREAK_FIELD, ergebnis,
                     QStringLiteral("Prüfung vor dem Schlüsselwechsel nicht bestanden: %1").arg(ergebnis));
    chain_record(conn, oldKey, CHAIN_REKEY_FIELD, chain_key_id(newKey),
                 QStringLiteral("Schlüsselwechsel – Prüfung der Hash-Kette unter dem bisherigen Schlüssel: %1").arg(ergebnis));
    set_config(conn, CHAIN_REKEY_KEY, chain_key_id(newKey) + u'\t' + rekey_binding(conn, newKey, false));
    conn.commit();
}

bool finish_pending_rechain(Connection &conn, const QString &benutzer) {
    const QString mark = get_config(conn, CHAIN_REKEY_KEY, {});
    const QByteArray key = chain_key();
    if (mark.isEmpty() || key.isEmpty() || !has_chain_columns(conn))
        return false;
    const auto drop = [&conn] {
        conn.exec(QStringLiteral("DELETE FROM config WHERE key = ?"), {CHAIN_REKEY_KEY});
        conn.commit();
    };
    if (mark.section(u'\t', 0, 0) != chain_key_id(key) || any_entry_laid_with(conn, key)) {
        // the key was not changed after all, or the chain is this key's already
        drop();
        return false;
    }
    if (rekey_binding(conn, key, true) != mark.section(u'\t', 1)) {
        // changed after the check under the old key: never chained anew;
        // the check reports it until the books are put right
        conn.rollback();
        log_error(QStringLiteral("Hash-Kette nicht mit dem neuen Schlüssel neu berechnet: die Bücher wurden nach der "
                                 "Prüfung unter dem bisherigen Schlüssel verändert"));
        return false;
    }
    // the rows are those the check before the change saw: their seal is
    // renewed under the new key with the rest
    set_chain_key(key);
    const QString davor = rekey_check_text(conn);
    const QString wert = master_seal(conn, key);
    if (wert != last_seal(conn))
        chain_record(conn, key, MASTER_SEAL_FIELD, wert, QString::fromUtf8(kSiegelNeu));
    conn.exec(QStringLiteral("DELETE FROM config WHERE key = ?"), {CHAIN_REKEY_KEY});
    set_config(conn, CHAIN_KEY_ID_KEY, chain_key_id(key));
    audit_log(conn, benutzer, QStringLiteral("UPDATE"), QStringLiteral("schema"), QVariant(),
              QStringLiteral("Hash-Kette mit neuem Schlüssel neu berechnet – Prüfung davor: %1").arg(davor));
    conn.commit();
    log_info(QStringLiteral("Hash-Kette mit neuem Schlüssel neu berechnet"));
    return true;
}

void rechain_books(Connection &conn, const QByteArray &oldKey, const QByteArray &newKey, const QString &benutzer) {
    if (!has_chain_columns(conn) || newKey.isEmpty())
        return;
    if (get_config(conn, CHAIN_REKEY_KEY, {}).section(u'\t', 0, 0) != chain_key_id(newKey))
        mark_rechain(conn, oldKey, newKey);
    if (get_config(conn, CHAIN_REKEY_KEY, {}).isEmpty())
        return; // no chain to carry over
    const QByteArray lauf = chain_key();
    set_chain_key(newKey);
    try {
        finish_pending_rechain(conn, benutzer);
    } catch (...) {
        set_chain_key(lauf);
        throw;
    }
}

QString KettenAnlage::text() const {
    return QStringLiteral("Hash-Kette angelegt am %1 über %2 zuvor ungeschützte Einträge")
        .arg(datum_de(zeitpunkt))
        .arg(ungeschuetzt);
}
namespace {
QString anlagen_text(const std::vector<KettenAnlage> &anlagen) {
    QString out;
    for (const KettenAnlage &a : anlagen)
        out += u'\n' + a.text();
    return out;
}

/// Where the chain was laid without a check, from its records: the record
/// of a laying, or for books chained by an earlier version the entry of
/// the migration that laid it (or of the laying that had waited for the
/// key), over the entries before it.
std::vector<KettenAnlage> chain_layings(Connection &conn) {
    std::vector<KettenAnlage> out;
    const QString migration = QStringLiteral("Migration %1: %2").arg(CHAIN_DB_VERSION).arg(CHAIN_MIGRATION_TEXT);
    Query q = conn.query(QStringLiteral("SELECT id, zeitpunkt, feld, neuer_wert, details FROM audit_log WHERE tabelle = "
                                        "'schema' AND (feld IN (?, ?) OR details = ? OR details LIKE 'Hash-Kette angelegt: %') "
                                        "ORDER BY id"),
                         {CHAIN_LAID_FIELD, CHAIN_WAITING_FIELD, migration});
    bool wartet = false, ausMigration = false;
    const auto davor = [&conn](qint64 id) {
        return conn.scalar(QStringLiteral("SELECT COUNT(*) FROM audit_log WHERE id < ?"), {id}).toLongLong();
    };
    while (q.next()) {
        const qint64 id = q.integer(0);
        const QString feld = q.text(2);
        if (feld == CHAIN_WAITING_FIELD) {
            wartet = true;
        } else if (feld == CHAIN_LAID_FIELD) {
            out.push_back({id, q.text(1), q.value(3).toLongLong()});
            ausMigration = false;
        } else if (q.text(4) == migration) {
            if (out.empty() && !wartet) {
                out.push_back({id, q.text(1), davor(id)});
                ausMigration = true;
            }
        } else if (feld.isEmpty() && (out.empty() || ausMigration)) {
            // an earlier version's laying after waiting for the key
            if (ausMigration)
                out.pop_back();
            out.push_back({id, q.text(1), davor(id)});
            ausMigration = false;
        }
    }
    return out;
}
} // namespace

QString KettenPruefung::text() const {
    switch (status) {
    case Status::Intakt:
        return QStringLiteral("Hash-Kette intakt: %1 Einträge und %2 Buchungen geprüft").arg(eintraege).arg(buchungen) +
               anlagen_text(anlagen);
    case Status::KeinSchluessel:
        return QStringLiteral("Hash-Kette nicht prüfbar: kein Datenbankschlüssel");
    case Status::NichtAngelegt:
        return QStringLiteral("Hash-Kette noch nicht angelegt");
    case Status::FremderSchluessel:
        return QStringLiteral("Hash-Kette mit einem anderen Schlüssel angelegt (Bücher einer anderen Installation oder "
                              "von vor einem Schlüsselwechsel) – hier nicht prüfbar");
    case Status::OhneKette:
        return QStringLiteral("Das Backup trägt keine vollständige Hash-Kette (ältere Programmversion, oder die Kette "
                              "wurde entfernt) – ob es verändert wurde, lässt sich nicht prüfen");
    case Status::Gebrochen:
        break;
    }
    if (!bruch)
        return QStringLiteral("Hash-Kette unterbrochen") + anlagen_text(anlagen);
    if (bruch->eintragId > 0)
        return QStringLiteral("Hash-Kette unterbrochen bei Eintrag %1: %2").arg(bruch->eintragId).arg(bruch->text) +
               anlagen_text(anlagen);
    return QStringLiteral("Hash-Kette unterbrochen: %1").arg(bruch->text) + anlagen_text(anlagen);
}

namespace {
struct Cancelled {};
std::atomic<bool> *g_cancel = nullptr; // set only for the duration of a background check
thread_local bool t_background = false;

inline void check_cancel(bool background, qint64 row) {
    if (background && (row & 4095) == 0 && g_cancel && g_cancel->load(std::memory_order_relaxed))
        throw Cancelled{};
}
} // namespace

namespace {

/// A booking as the verification keeps it between its two passes: the
/// stored content hash as raw bytes, how it was stored, and what the pass
/// over the bookings found.
struct GelesenerHash {
    enum Form : unsigned char { Fehlt = 0, Kanonisch = 1, Anders = 2 };
    Digest wert{};
    unsigned char form = Fehlt; // Kanonisch: 64 lowercase hex digits, re-encoded from `wert`
    bool da = false;
    bool passt = false;   // the stored hash is the hash of the content
    bool storniert = false;
};

/// A zeroed array of objects whose zero bytes are their starting value,
/// taken from the system as untouched pages: a page costs its first write,
/// on the thread that writes it, not an up-front fill for the whole book.
template <typename T>
class NullFeld {
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);

public:
    explicit NullFeld(size_t n) : m_n(n), m_bytes((n ? n : 1) * sizeof(T)) {
#if defined(__linux__)
        if (m_bytes >= kGross) {
            // a large book: whole 2 MiB pages where the system gives them,
            // so its many small pages do not each cost a fault
            void *p = mmap(nullptr, m_bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            if (p == MAP_FAILED)
                throw std::bad_alloc();
            madvise(p, m_bytes, MADV_HUGEPAGE);
            m_p = static_cast<T *>(p);
            return;
        }
#endif
        m_p = static_cast<T *>(std::calloc(n ? n : 1, sizeof(T)));
        if (!m_p)
            throw std::bad_alloc();
    }
    ~NullFeld() {
#if defined(__linux__)
        if (m_bytes >= kGross) {
            munmap(m_p, m_bytes);
            return;
        }
#endif
        std::free(m_p);
    }
    NullFeld(const NullFeld &) = delete;
    NullFeld &operator=(const NullFeld &) = delete;
    T &operator[](size_t i) { return m_p[i]; }
    const T &operator[](size_t i) const { return m_p[i]; }
    size_t size() const { return m_n; }

private:
    static constexpr size_t kGross = size_t{4} << 20;
    T *m_p = nullptr;
    size_t m_n;
    size_t m_bytes;
};

constexpr qint64 kVorAllem = std::numeric_limits<qint64>::min();
constexpr qint64 kNachAllem = std::numeric_limits<qint64>::max();

/// A stretch of ids, (von, bis], that one thread takes at a time, and what
/// it found there.
struct Teil {
    qint64 von = kVorAllem;
    qint64 bis = kNachAllem;
    bool fertig = false;              // gone through to its end or to a break, not stopped
    qint64 eintraege = 0;             // entries: how many were checked
    std::optional<KettenBruch> bruch; // entries: the first break in the stretch
    bool ohneId = false;              // bookings: one with an id the program never hands out
    qint64 ersteOhneId = 0;
};

/// Ids cut into stretches of equal length; the first and the last stretch
/// are open towards the ends, so that every id belongs to one.
struct Aufteilung {
    Aufteilung(qint64 erste, qint64 letzte, int anzahl, qint64 mindestens) {
        if (erste < 0 || letzte < erste || letzte - erste > (qint64{1} << 40)) {
            teile.emplace_back(); // ids the program never hands out: one stretch
            return;
        }
        m_erste = erste;
        m_laenge = std::max(mindestens, (letzte - erste + anzahl) / anzahl);
        qint64 von = kVorAllem;
        for (qint64 bis = erste - 1 + m_laenge; bis < letzte; bis += m_laenge) {
            teile.push_back(Teil{von, bis});
            von = bis;
        }
        teile.push_back(Teil{von, kNachAllem});
    }
    size_t teil_von(qint64 id) const {
        if (id < m_erste)
            return 0;
        return std::min(static_cast<size_t>((id - m_erste) / m_laenge), teile.size() - 1);
    }
    std::vector<Teil> teile;

private:
    qint64 m_erste = 0;
    qint64 m_laenge = kNachAllem;
};

/// What the threads of a check share. Each thread takes the next stretch
/// of bookings while there is one, then the next stretch of entries; an
/// entry looks at a booking only once its stretch has been read.
struct Pruefstand {
    Pruefstand(qint64 maxId, Aufteilung b, Aufteilung e)
        : maxBuchung(maxId), buchungen(std::move(b)), eintraege(std::move(e)), gelesen(slots(maxId)),
          insertEntry(slots(maxId)), storno(slots(maxId)),
          m_gelesen(std::make_unique<std::atomic<bool>[]>(buchungen.teile.size())) {}

    const qint64 maxBuchung;
    Aufteilung buchungen;
    Aufteilung eintraege;
    NullFeld<GelesenerHash> gelesen;
    // per booking id: its first INSERT entry, and whether a STORNO entry names it
    NullFeld<qint64> insertEntry;
    NullFeld<unsigned char> storno;
    std::atomic<size_t> naechsteBuchungen{0};
    std::atomic<size_t> naechsteEintraege{0};
    std::atomic<size_t> ersterBruch{std::numeric_limits<size_t>::max()}; // stretches after it are not needed
    std::atomic<bool> stop{false};

    void mark_read(size_t teil) {
        m_gelesen[teil].store(true, std::memory_order_release);
        m_gelesen[teil].notify_all();
    }
    /// Waits until the stretch that holds the booking has been read.
    void wait_for(qint64 id) {
        std::atomic<bool> &f = m_gelesen[buchungen.teil_von(id)];
        while (!f.load(std::memory_order_acquire))
            f.wait(false, std::memory_order_acquire);
    }
    /// The entries of the threads arrive in no order between them: the
    /// lowest id stays.
    void note_insert(qint64 booking, qint64 entry) {
        std::atomic_ref<qint64> e(insertEntry[static_cast<size_t>(booking)]);
        qint64 cur = e.load(std::memory_order_relaxed);
        while ((cur == 0 || entry < cur) && !e.compare_exchange_weak(cur, entry, std::memory_order_relaxed)) {
        }
    }
    void note_storno(qint64 booking) {
        std::atomic_ref<unsigned char>(storno[static_cast<size_t>(booking)]).store(1, std::memory_order_relaxed);
    }
    void note_break(size_t teil) {
        size_t cur = ersterBruch.load(std::memory_order_relaxed);
        while (teil < cur && !ersterBruch.compare_exchange_weak(cur, teil, std::memory_order_relaxed)) {
        }
    }

private:
    static size_t slots(qint64 maxId) { return static_cast<size_t>(maxId) + 1; }
    std::unique_ptr<std::atomic<bool>[]> m_gelesen;
};

/// How many rows the check hashes at once (see HmacSha256::viele).
constexpr size_t kStapel = 32;

/// A stretch of bookings: each one's stored hash and whether it is the hash
/// of its content. The rows are hashed in batches. False when stopped.
bool read_bookings(sqlite3 *db, Mac &mac, Pruefstand &p, Teil &a, bool background) {
    Kodierung buf; // the encodings of one batch, one after the other
    buf.reserve(kStapel * 256);
    std::array<size_t, kStapel + 1> grenze{};
    std::array<GelesenerHash *, kStapel> ziel{};
    std::array<Mac::Nachricht, kStapel> nachrichten{};
    std::array<Digest, kStapel> werte{};
    size_t k = 0;
    const auto hashen = [&] {
        for (size_t i = 0; i < k; ++i)
            nachrichten[i] = {nullptr, reinterpret_cast<const unsigned char *>(buf.data()) + grenze[i],
                              grenze[i + 1] - grenze[i]};
        mac.viele(nachrichten.data(), k, werte.data());
        for (size_t i = 0; i < k; ++i)
            ziel[i]->passt = werte[i] == ziel[i]->wert;
        k = 0;
        buf.clear();
    };
    Stmt sel(db, BOOKING_COLUMNS "WHERE id > ? AND id <= ? ORDER BY id");
    sqlite3_bind_int64(sel.get(), 1, a.von);
    sqlite3_bind_int64(sel.get(), 2, a.bis);
    qint64 n = 0;
    while (sel.step()) {
        sqlite3_stmt *st = sel.get();
        const qint64 id = sqlite3_column_int64(st, 0);
        if ((++n & 4095) == 0) {
            if (p.stop.load(std::memory_order_relaxed))
                return false;
            check_cancel(background, n);
        }
        if (id <= 0 || static_cast<size_t>(id) >= p.gelesen.size()) {
            // never handed out by the program (the latter cannot be seen in
            // one state of the books, where the highest id was read first)
            if (!a.ohneId)
                a.ersteOhneId = id;
            a.ohneId = true;
            continue;
        }
        GelesenerHash &g = p.gelesen[static_cast<size_t>(id)];
        g.da = true;
        g.storniert = sqlite3_column_int64(st, B_STORNIERT) != 0;
        if (sqlite3_column_type(st, B_HASH) == SQLITE_NULL)
            continue;
        const HexForm form = column_hex(st, B_HASH, g.wert);
        g.form = form == HexForm::Kanonisch ? GelesenerHash::Kanonisch : GelesenerHash::Anders;
        if (form == HexForm::Ungueltig)
            continue; // passt stays false
        grenze[k] = buf.size();
        append_booking(buf, st);
        ziel[k] = &g;
        grenze[++k] = buf.size();
        if (k == kStapel)
            hashen();
    }
    hashen();
    return true;
}

/// A stretch of entries in id order, each against the stored value of the
/// one before it, so that a stretch can begin anywhere. It goes on past its
/// end while it still has to tell what is wrong with its last entry.
/// The rows are read and hashed in batches: each entry's value is computed
/// ahead from the stored value of the row before it, which in a whole chain
/// is the value the walk arrives with. False when stopped.
bool check_entries(sqlite3 *db, Mac &mac, Pruefstand &p, Teil &a, bool background) {
    const auto bruch = [&a](KettenBruch::Art art, qint64 eintrag, qint64 buchung, const QString &text) {
        a.bruch = KettenBruch{art, eintrag, buchung, text};
        return true;
    };
    Digest prev{};
    qint64 prevId = 0;
    if (a.von != kVorAllem) {
        Stmt vor(db, "SELECT id, kette FROM audit_log WHERE id <= ? ORDER BY id DESC LIMIT 1");
        sqlite3_bind_int64(vor.get(), 1, a.von);
        if (vor.step()) {
            prevId = sqlite3_column_int64(vor.get(), 0);
            if (!column_digest(vor.get(), 1, prev))
                prev.fill(0); // the stretch before breaks there
        }
    }
    Stmt sel(db, "SELECT id, zeitpunkt, benutzer, aktion, tabelle, datensatz_id, feld, alter_wert, neuer_wert, "
                 "details, kette FROM audit_log WHERE id > ? ORDER BY id");
    sqlite3_bind_int64(sel.get(), 1, a.von);
    Stmt einzeln(db, "SELECT inhalt_hash FROM buchungen WHERE id = ?");
    const qint64 maxBuchung = p.maxBuchung;

    /// What the walk needs of a row once the statement has moved on.
    struct Zeile {
        qint64 id = 0;
        size_t von = 0, bis = 0; // its encoding in `buf`
        bool insertEintrag = false, bookingInsert = false, storno = false, ueberBuchung = false;
        qint64 datensatz = 0; // datensatz_id as an integer
        bool known = false, bookingThere = false;
        HexForm form = HexForm::Ungueltig; // of the stored value
        Digest stored{};
        bool vorab = false; // `wert` computed ahead, from `vorher`
        Digest vorher{}, wert{};
    };
    Kodierung buf;
    buf.reserve(kStapel * 320);
    std::array<Zeile, kStapel> zeilen;
    std::array<Mac::Nachricht, kStapel> nachrichten{};
    std::array<Digest, kStapel> werte{};
    std::array<size_t, kStapel> welche{};
    char hex[64];
    qint64 n = 0;
    bool weiter = true; // the statement has more rows

    // the value of row z after `vorher`: computed ahead where it was
    const auto wert_nach = [&](const Zeile &z, const Digest &vorher) {
        if (z.vorab && z.vorher == vorher)
            return z.wert;
        mac.begin();
        mac.add(vorher.data(), vorher.size());
        mac.add(buf.data() + z.von, z.bis - z.von);
        return mac.finish();
    };

    std::optional<qint64> suspect; // an entry whose value did not match
    Digest suspectStored{};
    while (weiter) {
        // 1. a batch of rows, encoded; it ends after the first row past the
        // stretch, which tells whether the stretch is done
        buf.clear();
        size_t k = 0;
        while (k < kStapel && (weiter = sel.step())) {
            sqlite3_stmt *st = sel.get();
            Zeile &z = zeilen[k++];
            z.id = sqlite3_column_int64(st, 0);
            if ((++n & 4095) == 0) {
                if (p.stop.load(std::memory_order_relaxed))
                    return false;
                check_cancel(background, n);
            }
            // the encoding, with the hash of the booking an INSERT entry records
            size_t pos[10];
            z.von = buf.size();
            append_entry_fields(buf, st, pos);
            const EintragsArt art(buf, pos);
            z.insertEintrag = art.insert && art.buchungen;
            z.bookingInsert = z.insertEintrag && art.mitId;
            z.storno = art.storno;
            z.ueberBuchung = art.mitId && art.buchungen;
            z.datensatz = sqlite3_column_int64(st, 5);
            const qint64 bid = z.bookingInsert ? z.datensatz : 0;
            z.known = bid > 0 && bid <= maxBuchung;
            z.bookingThere = false;
            if (z.known)
                p.wait_for(bid);
            if (z.known && p.gelesen[static_cast<size_t>(bid)].form == GelesenerHash::Kanonisch) {
                to_hex(p.gelesen[static_cast<size_t>(bid)].wert, hex);
                put_raw(buf, 'T', hex, 64);
                z.bookingThere = true;
            } else if (z.known && p.gelesen[static_cast<size_t>(bid)].form == GelesenerHash::Fehlt) {
                put_raw(buf, 'N', nullptr, 0);
                z.bookingThere = p.gelesen[static_cast<size_t>(bid)].da;
            } else if (z.bookingInsert && (z.known || bid <= 0)) {
                // stored in an unusual form, or an id the program never hands out
                einzeln.reset();
                sqlite3_bind_int64(einzeln.get(), 1, bid);
                z.bookingThere = einzeln.step();
                if (z.bookingThere)
                    put_column(buf, einzeln.get(), 0);
                else
                    put_raw(buf, 'N', nullptr, 0);
            } else {
                put_raw(buf, 'N', nullptr, 0);
            }
            z.bis = buf.size();
            z.form = column_hex(st, 10, z.stored);
            if (z.id > a.bis)
                break;
        }
        // 2. the values ahead: each row after the stored value of the row
        // before it (the first after the value the walk has reached)
        size_t m = 0;
        for (size_t i = 0; i < k; ++i) {
            Zeile &z = zeilen[i];
            z.vorab = false;
            if (i == 0)
                z.vorher = suspect ? suspectStored : prev;
            else if (zeilen[i - 1].form != HexForm::Ungueltig)
                z.vorher = zeilen[i - 1].stored;
            else
                continue;
            nachrichten[m] = {z.vorher.data(), reinterpret_cast<const unsigned char *>(buf.data()) + z.von,
                              z.bis - z.von};
            welche[m++] = i;
        }
        mac.viele(nachrichten.data(), m, werte.data());
        for (size_t j = 0; j < m; ++j) {
            zeilen[welche[j]].wert = werte[j];
            zeilen[welche[j]].vorab = true;
        }
        // 3. the walk, row by row
        for (size_t i = 0; i < k; ++i) {
            const Zeile &z = zeilen[i];
            const qint64 id = z.id;
            if (id > a.bis && !suspect)
                return true; // the next stretch's
            if (!suspect) {
                // the common case: the stored value is the one computed
                const Digest wert = wert_nach(z, prev);
                if (z.form == HexForm::Kanonisch && z.stored == wert &&
                    (!z.insertEintrag || (z.known && z.bookingThere))) {
                    prev = wert;
                    prevId = id;
                    ++a.eintraege;
                    if (z.bookingInsert)
                        p.note_insert(z.datensatz, id);
                    else if (z.ueberBuchung && z.storno) {
                        if (z.datensatz > 0 && z.datensatz <= maxBuchung)
                            p.note_storno(z.datensatz);
                    }
                    continue;
                }
            }
            const bool hasValue = z.form != HexForm::Ungueltig;
            const Digest &stored = z.stored;
            if (suspect) {
                // the entry after a mismatch tells a changed entry (its
                // successor still links to its stored value) from entries
                // inserted, moved or replaced
                const bool links = hasValue && wert_nach(z, suspectStored) == stored;
                if (links)
                    return bruch(KettenBruch::Art::EintragVeraendert, *suspect, 0,
                                 QStringLiteral("Eintrag %1 wurde nachträglich verändert (Zeitpunkt, Benutzer, "
                                                "Aktion, Datensatz oder Details)")
                                     .arg(*suspect));
                return bruch(KettenBruch::Art::EintragUmgestellt, *suspect, 0,
                             QStringLiteral("Eintrag %1 passt nicht in die Kette: Einträge wurden eingefügt, "
                                            "umgestellt oder ersetzt")
                                 .arg(*suspect));
            }
            if (z.insertEintrag && !z.bookingThere)
                return bruch(KettenBruch::Art::BuchungFehlt, id, z.datensatz,
                             QStringLiteral("die hier erfasste Buchung (ID %1) fehlt – sie wurde gelöscht")
                                 .arg(z.datensatz));
            if (!hasValue)
                return bruch(KettenBruch::Art::KettenwertFehlt, id, 0,
                             QStringLiteral("Eintrag %1 hat keinen Kettenwert (nachträglich eingefügt oder ohne "
                                            "Datenbankschlüssel geschrieben)")
                                 .arg(id));
            if (wert_nach(z, prev) != stored) {
                // the log begins at id 1 and never loses an entry: a first
                // entry above it follows deleted ones
                const bool vomAnfang = prevId == 0 && a.von == kVorAllem;
                if ((prevId > 0 && id != prevId + 1) || (vomAnfang && id > 1)) {
                    const QString text =
                        id == prevId + 2 ? QStringLiteral("Eintrag %1 fehlt (gelöscht)").arg(prevId + 1)
                                         : QStringLiteral("Einträge %1–%2 fehlen (gelöscht)").arg(prevId + 1).arg(id - 1);
                    return bruch(KettenBruch::Art::EintragFehlt, prevId + 1, 0, text);
                }
                suspect = id;
                suspectStored = stored;
                prevId = id;
                continue;
            }
            prev = stored;
            prevId = id;
            ++a.eintraege;
            // what the entry says about a booking
            if (z.ueberBuchung) {
                const qint64 b = z.datensatz;
                const bool bekannt = b > 0 && b <= maxBuchung;
                if (z.insertEintrag) {
                    if (!bekannt)
                        return bruch(KettenBruch::Art::BuchungFehlt, id, b,
                                     QStringLiteral("die hier erfasste Buchung (ID %1) fehlt – sie wurde gelöscht")
                                         .arg(b));
                    p.note_insert(b, id);
                } else if (z.storno && bekannt) {
                    p.note_storno(b);
                }
            }
        }
    }
    if (suspect)
        bruch(KettenBruch::Art::EintragUmgestellt, *suspect, 0,
              QStringLiteral("Eintrag %1 passt nicht in die Kette: er wurde verändert oder angefügt").arg(*suspect));
    return true;
}

/// Whether a thread takes another stretch: not once the check is stopped;
/// a cancelled background check ends here.
bool go_on(const Pruefstand &p, bool background) {
    if (p.stop.load(std::memory_order_relaxed))
        return false;
    check_cancel(background, 0);
    return true;
}

/// One thread's work: the next stretch of bookings while there is one, then
/// the next stretch of entries. A thread takes a stretch when it is free, so
/// a core busy with other programs simply does fewer of them.
void work(sqlite3 *db, const QByteArray &key, Pruefstand &p, bool background) {
    Mac mac(key);
    for (size_t k; (k = p.naechsteBuchungen.fetch_add(1)) < p.buchungen.teile.size();) {
        struct Gelesen {
            Pruefstand &p;
            size_t k;
            ~Gelesen() { p.mark_read(k); } // also when stopped or failed: nobody waits forever
        } gelesen{p, k};
        if (!go_on(p, background))
            return;
        Teil &t = p.buchungen.teile[k];
        t.fertig = read_bookings(db, mac, p, t, background);
        if (!t.fertig)
            return;
    }
    for (size_t k; (k = p.naechsteEintraege.fetch_add(1)) < p.eintraege.teile.size();) {
        if (k > p.ersterBruch.load(std::memory_order_relaxed))
            return; // a break before this stretch is the one to report
        if (!go_on(p, background))
            return;
        Teil &t = p.eintraege.teile[k];
        t.fertig = check_entries(db, mac, p, t, background);
        if (!t.fertig)
            return;
        if (t.bruch)
            p.note_break(k);
    }
}

/// The threads that help the caller's thread, each with a connection of
/// its own that reads the same state of the books as the caller's: from
/// before the caller's read transaction begins until the last helper's has
/// begun, a further connection holds the write lock, so nothing can be
/// committed in between. Without that lock (a writer keeps it, the file is
/// read-only) or inside the caller's own transaction, the caller does all
/// the work itself.
class Mitleser {
public:
    /// Begins the caller's read transaction; the caller reads the book's
    /// size after this, while nothing can change it.
    explicit Mitleser(Connection &conn) {
        if (!sqlite3_get_autocommit(handle(conn)))
            return; // inside the caller's transaction: its own state is the one to check
        const char *file = sqlite3_db_filename(handle(conn), "main");
        if (file && *file) {
            // a writer in the middle of its work is not waited for long:
            // reading on one connection is only slower
            m_lock = open(file, 250);
            if (m_lock && sqlite3_exec(m_lock, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK)
                m_file = file;
            else
                release_lock();
        }
        try {
            begin_read(conn);
        } catch (...) {
            end(true); // the write lock is not kept by a check that never ran
            throw;
        }
    }

    /// Whether helpers can be had.
    bool bereit() const { return m_lock != nullptr; }

    /// What all threads share; up to `helfer` helpers begin at the caller's
    /// state and start (fewer where a connection cannot be had), and the
    /// write lock is let go.
    Pruefstand &start(const QByteArray &key, int helfer, qint64 maxBuchung, Aufteilung buchungen, Aufteilung eintraege,
                      bool background) {
        m_stand = std::make_unique<Pruefstand>(maxBuchung, std::move(buchungen), std::move(eintraege));
        for (int i = 0; m_lock && i < helfer; ++i) {
            sqlite3 *db = open(m_file.c_str());
            // a read transaction takes its state at its first read
            if (!db || sqlite3_exec(db, "BEGIN; SELECT COUNT(*) FROM (SELECT 1 FROM buchungen LIMIT 1)", nullptr,
                                    nullptr, nullptr) != SQLITE_OK) {
                sqlite3_close(db);
                break;
            }
            m_dbs.push_back(db);
        }
        release_lock();
        m_fehler.resize(m_dbs.size());
        for (size_t i = 0; i < m_dbs.size(); ++i) {
            try {
                m_threads.emplace_back([this, i, db = m_dbs[i], key, background] {
                    try {
                        work(db, key, *m_stand, background);
                    } catch (...) {
                        m_fehler[i] = std::current_exception();
                        m_stand->stop = true; // the result is lost anyway
                    }
                });
            } catch (const std::system_error &) {
                // no thread to be had: the threads already running do the rest
                for (size_t j = i; j < m_dbs.size(); ++j)
                    close(m_dbs[j]);
                m_dbs.resize(i);
                break;
            }
        }
        return *m_stand;
    }

    /// Waits for the helpers; what went wrong in one of them is thrown here.
    void finish() {
        end(false);
        for (const std::exception_ptr &f : m_fehler)
            if (f)
                std::rethrow_exception(f);
    }

    ~Mitleser() { end(true); }
    Mitleser(const Mitleser &) = delete;
    Mitleser &operator=(const Mitleser &) = delete;

private:
    static sqlite3 *open(const char *file, int busyMs = 5000) {
        sqlite3 *db = nullptr;
        if (sqlite3_open_v2(file, &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
            sqlite3_close(db);
            return nullptr;
        }
        sqlite3_busy_timeout(db, busyMs);
        return db;
    }
    static void close(sqlite3 *db) {
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_close(db);
    }
    void begin_read(Connection &conn) {
        conn.exec(QStringLiteral("BEGIN"));
        m_conn = &conn;
        conn.scalar(QStringLiteral("SELECT COUNT(*) FROM (SELECT 1 FROM buchungen LIMIT 1)"));
    }
    void release_lock() {
        if (m_lock) {
            sqlite3_exec(m_lock, "ROLLBACK", nullptr, nullptr, nullptr);
            sqlite3_close(m_lock);
            m_lock = nullptr;
        }
    }
    void end(bool anhalten) {
        release_lock();
        if (anhalten && m_stand)
            m_stand->stop = true;
        for (std::thread &t : m_threads)
            t.join();
        m_threads.clear();
        for (sqlite3 *db : m_dbs)
            close(db);
        m_dbs.clear();
        if (m_conn) {
            sqlite3_exec(handle(*m_conn), "COMMIT", nullptr, nullptr, nullptr);
            m_conn = nullptr;
        }
    }

    std::unique_ptr<Pruefstand> m_stand; // outlives the threads: end() joins first
    std::vector<std::exception_ptr> m_fehler; // one slot per helper
    Connection *m_conn = nullptr;             // the caller's, while its read transaction is ours
    sqlite3 *m_lock = nullptr;                // holds the write lock until the helpers have begun
    std::string m_file;
    std::vector<sqlite3 *> m_dbs;
    std::vector<std::thread> m_threads;
};

/// How many threads a check runs on in all: as asked, or one per core, at
/// most eight.
int threads_for(const KettenAufteilung &a) {
    if (a.leser > 0)
        return a.leser;
    return static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 8u));
}

} // namespace

KettenPruefung verify_chain(Connection &conn, const QByteArray &key, const KettenAufteilung &aufteilung) {
    KettenPruefung r;
    auto broken = [&r, &conn](const KettenBruch &b) {
        r.status = KettenPruefung::Status::Gebrochen;
        r.bruch = b;
        r.anlagen = chain_layings(conn);
        return r;
    };
    // Only the chain's own records tell whether the book has one; a book
    // that had one and lost it is broken, never "not laid"
    if (!has_chain_columns(conn)) {
        const qint64 spur = chain_trace(conn);
        if (spur == 0) {
            r.status = KettenPruefung::Status::NichtAngelegt;
            return r;
        }
        return broken({KettenBruch::Art::KetteEntfernt, std::max<qint64>(spur, 0), 0,
                       spur > 0 ? QStringLiteral("laut Eintrag %1 haben die Bücher eine Hash-Kette, aber ihre "
                                                 "Kettenwerte fehlen (Spalte entfernt)")
                                      .arg(spur)
                                : QStringLiteral("die Bücher tragen Spuren einer Hash-Kette, aber ihre Kettenwerte "
                                                 "fehlen (Spalte entfernt)")});
    }
    const qint64 spur = chain_trace(conn);
    if (spur == 0) {
        r.status = KettenPruefung::Status::NichtAngelegt; // still waiting for its key
        return r;
    }
    // the record that says so carries no value itself: the values were removed
    if (spur > 0 && conn.exists(QStringLiteral("SELECT 1 FROM audit_log WHERE id = ? AND kette IS NULL"), {spur}))
        return broken({KettenBruch::Art::KetteEntfernt, spur, 0,
                       QStringLiteral("laut Eintrag %1 haben die Bücher eine Hash-Kette, aber ihre Kettenwerte "
                                      "fehlen")
                           .arg(spur)});
    if (key.isEmpty()) {
        r.status = KettenPruefung::Status::KeinSchluessel;
        return r;
    }
    // Books that name another key are another installation's only when not
    // a single entry carries the value this key gives it: the name is a
    // plain setting, and changed books must not pass for foreign ones (which
    // a restore would chain anew).
    const QString schluessel = get_config(conn, CHAIN_KEY_ID_KEY, {});
    const bool kennungFremd = !schluessel.isEmpty() && schluessel != chain_key_id(key);
    if (kennungFremd && !any_entry_laid_with(conn, key)) {
        // a change to this key that was not carried out: changed after the check
        if (get_config(conn, CHAIN_REKEY_KEY, {}).section(u'\t', 0, 0) == chain_key_id(key))
            return broken({KettenBruch::Art::SchluesselwechselOffen, 0, 0,
                           QStringLiteral("die Bücher wurden nach der Prüfung vor dem Schlüsselwechsel verändert; die "
                                          "Hash-Kette wurde deshalb nicht mit dem neuen Schlüssel neu angelegt")});
        r.status = KettenPruefung::Status::FremderSchluessel;
        return r;
    }
    // The work is cut by id into stretches that the threads take in turn:
    // first the bookings, then the entries, every entry against the stored
    // value of the one before it. The first break among the entries is
    // reported first; what is wrong with a booking only after them.
    Mitleser mit(conn);
    const qint64 maxBuchung = conn.scalar(QStringLiteral("SELECT COALESCE(MAX(id), 0) FROM buchungen")).toLongLong();
    // the tables below hold a slot for every id up to the highest, touched
    // only where a booking is; beyond a few million ids they must not
    // outgrow the book
    constexpr qint64 kOhneZaehlen = qint64{1} << 22;
    const qint64 anzahl = maxBuchung > kOhneZaehlen
                              ? conn.scalar(QStringLiteral("SELECT COUNT(*) FROM buchungen")).toLongLong()
                              : maxBuchung;
    if (maxBuchung > 4 * anzahl + 1024) {
        // ids far beyond the number of rows were never handed out by the
        // program
        const QVariant fremd = conn.scalar(QStringLiteral("SELECT MIN(id) FROM buchungen WHERE id > ?"), {4 * anzahl + 1024});
        return broken({KettenBruch::Art::BuchungOhneEintrag, 0, fremd.toLongLong(),
                       QStringLiteral("Buchung mit ID %1 wurde außerhalb des Programms eingefügt").arg(fremd.toLongLong())});
    }
    // stretches small enough for the threads to share the work evenly
    const int stuecke = std::max(1, aufteilung.stuecke);
    const qint64 mindestens = std::max<qint64>(1, aufteilung.mindestens);
    const bool mehrere = mit.bereit() && threads_for(aufteilung) > 1;
    Aufteilung buchungen = mehrere ? Aufteilung(1, maxBuchung, stuecke, mindestens) : Aufteilung(1, 0, 1, 1);
    Aufteilung eintraege = mehrere ? Aufteilung(conn.scalar(QStringLiteral("SELECT COALESCE(MIN(id), 0) FROM audit_log")).toLongLong(),
                                             conn.scalar(QStringLiteral("SELECT COALESCE(MAX(id), 0) FROM audit_log")).toLongLong(),
                                             stuecke, mindestens)
                                : Aufteilung(1, 0, 1, 1);
    // no more threads than stretches: a small book is checked on one
    const size_t teile = std::max(buchungen.teile.size(), eintraege.teile.size());
    const int helfer = mehrere ? static_cast<int>(std::min<size_t>(teile, static_cast<size_t>(threads_for(aufteilung)))) - 1 : 0;
    Pruefstand &p = mit.start(key, helfer, maxBuchung, std::move(buchungen), std::move(eintraege), t_background);
    work(handle(conn), key, p, t_background);
    mit.finish(); // a fault there is reported before any break
    for (const Teil &t : p.eintraege.teile) {
        if (t.bruch)
            return broken(*t.bruch);
        if (!t.fertig)
            throw VereinError(QStringLiteral("Prüfung der Hash-Kette unvollständig"));
        r.eintraege += t.eintraege;
    }
    bool ohneId = false;
    qint64 ersteOhneId = 0;
    for (const Teil &t : p.buchungen.teile) {
        if (!t.fertig)
            throw VereinError(QStringLiteral("Prüfung der Hash-Kette unvollständig"));
        if (t.ohneId && !ohneId) {
            ohneId = true;
            ersteOhneId = t.ersteOhneId;
        }
    }

    // the bookings against their entries, in id order
    const auto label = [&conn](qint64 id) {
        return QStringLiteral("Buchung %1 (ID %2)")
            .arg(conn.scalar(QStringLiteral("SELECT belegnr FROM buchungen WHERE id = ?"), {id}).toString())
            .arg(id);
    };
    const auto bruch = [&](KettenBruch::Art art, qint64 eintrag, qint64 buchung, const QString &text) {
        return broken({art, eintrag, buchung, text});
    };
    if (ohneId)
        return bruch(KettenBruch::Art::BuchungOhneEintrag, 0, ersteOhneId,
                     QStringLiteral("%1 hat keinen Erfassungseintrag im Änderungsprotokoll – sie wurde "
                                    "nachträglich eingefügt")
                         .arg(label(ersteOhneId)));
    for (qint64 id = 1; id <= maxBuchung; ++id) {
        const GelesenerHash &g = p.gelesen[static_cast<size_t>(id)];
        if (!g.da)
            continue;
        const qint64 entry = p.insertEntry[static_cast<size_t>(id)];
        if (entry == 0)
            return bruch(KettenBruch::Art::BuchungOhneEintrag, 0, id,
                         QStringLiteral("%1 hat keinen Erfassungseintrag im Änderungsprotokoll – sie wurde "
                                        "nachträglich eingefügt")
                             .arg(label(id)));
        if (g.form == GelesenerHash::Fehlt)
            return bruch(KettenBruch::Art::BuchungOhneHash, entry, id,
                         QStringLiteral("%1 hat keinen Inhalts-Hash").arg(label(id)));
        if (!g.passt)
            return bruch(KettenBruch::Art::BuchungVeraendert, entry, id,
                         QStringLiteral("%1 wurde nach der Erfassung verändert (Datum, Beleg, Konto, Betrag oder "
                                        "Text)")
                             .arg(label(id)));
        const bool stornoEntry = p.storno[static_cast<size_t>(id)] != 0;
        if (stornoEntry && !g.storniert)
            return bruch(KettenBruch::Art::StornoEntfernt, entry, id,
                         QStringLiteral("%1 ist laut Änderungsprotokoll storniert, aber nicht mehr als storniert "
                                        "markiert")
                             .arg(label(id)));
        if (g.storniert && !stornoEntry)
            return bruch(KettenBruch::Art::StornoOhneEintrag, entry, id,
                         QStringLiteral("%1 ist als storniert markiert, ohne Stornoeintrag im Änderungsprotokoll")
                             .arg(label(id)));
        ++r.buchungen;
    }
    // a break found earlier and recorded in the chain stays reported
    {
        Query q = conn.query(QStringLiteral("SELECT id, zeitpunkt, neuer_wert FROM audit_log WHERE tabelle = 'schema' "
                                            "AND feld = ? ORDER BY id LIMIT 1"),
                             {CHAIN_BREAK_FIELD});
        if (q.next())
            return bruch(KettenBruch::Art::Festgestellt, q.integer(0), 0,
                         QStringLiteral("am %1 festgestellt: %2").arg(datum_de(q.text(1)), q.text(2)));
    }
    // what the accounts and payment types the bookings name stand for: as
    // the last seal in the chain has them
    const QString siegel = last_seal(conn);
    if (!siegel.isEmpty() && siegel != master_seal(conn, key))
        return bruch(KettenBruch::Art::StammdatenVeraendert, 0, 0, QString::fromUtf8(kStammdatenText));
    if (kennungFremd)
        return bruch(KettenBruch::Art::KennungVeraendert, 0, 0,
                     QStringLiteral("die Bücher nennen einen anderen Schlüssel als den, mit dem ihre Kette angelegt "
                                    "ist (Einstellung %1 verändert)")
                         .arg(CHAIN_KEY_ID_KEY));
    r.status = KettenPruefung::Status::Intakt;
    r.anlagen = chain_layings(conn);
    return r;
}

bool chain_incomplete_file(const QString &path) {
    // by hand and reading only: the file must stay as it is for the checks
    // that follow (an empty file stays empty). Opened for writing all the
    // same, as the later steps open it: a log beside it is read the same way,
    // and a file that cannot be opened so is refused by them.
    sqlite3 *db = nullptr;
    const auto schliessen = qScopeGuard([&db] { sqlite3_close_v2(db); });
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
        return false;
    const auto eins = [db](const char *sql) {
        sqlite3_stmt *st = nullptr;
        bool found = false;
        if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) == SQLITE_OK)
            found = sqlite3_step(st) == SQLITE_ROW;
        sqlite3_finalize(st);
        return found;
    };
    if (!eins("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'config'") ||
        !eins("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'audit_log'"))
        return false;
    const QByteArray version = QStringLiteral("SELECT 1 FROM config WHERE key = 'db_version' AND value <> '' AND "
                                              "value NOT GLOB '*[^0-9]*' AND CAST(value AS INTEGER) >= %1")
                                   .arg(CHAIN_DB_VERSION)
                                   .toUtf8();
    return !eins(version.constData()) || !eins("SELECT 1 FROM pragma_table_info('audit_log') WHERE name = 'kette'") ||
           !eins("SELECT 1 FROM pragma_table_info('buchungen') WHERE name = 'inhalt_hash'") ||
           eins("SELECT 1 FROM config WHERE key = 'hash_kette_ausstehend' AND value = '1'") ||
           eins("SELECT 1 FROM config WHERE key = 'hash_kette_neu' AND value <> ''");
}

KettenPruefung verify_chain_file(const QString &path, const QByteArray &key, const KettenAufteilung &aufteilung) {
    Connection conn(path);
    return verify_chain(conn, key, aufteilung);
}

namespace {
struct Background {
    std::mutex mutex;
    std::thread thread;
    std::atomic<bool> cancel{false};
    std::atomic<bool> running{false};
    std::optional<KettenPruefung> result;
};
Background &background() {
    static Background *b = new Background; // outlives the exit hooks
    return *b;
}
} // namespace

void start_background_chain_check(std::function<void(const KettenPruefung &)> done) {
    Background &b = background();
    std::lock_guard lock(b.mutex);
    if (b.running)
        return;
    if (b.thread.joinable())
        b.thread.join(); // the last check has ended
    b.running = true;
    b.cancel = false;
    g_cancel = &b.cancel;
    const QByteArray key = chain_key();
    const QString path = paths().dbPath;
    b.thread = std::thread([key, path, done = std::move(done)] {
        t_background = true;
        struct Ended {
            ~Ended() { background().running = false; }
        } ended;
        try {
            Connection conn(path);
            const KettenPruefung r = verify_chain(conn, key);
            {
                std::lock_guard lock(background().mutex);
                background().result = r;
            }
            if (done)
                done(r);
        } catch (const Cancelled &) {
        } catch (const std::exception &e) {
            KettenPruefung r;
            r.status = KettenPruefung::Status::Gebrochen;
            r.bruch = KettenBruch{KettenBruch::Art::EintragUmgestellt, 0, 0,
                                  QStringLiteral("Prüfung fehlgeschlagen: %1").arg(error_text(e))};
            {
                std::lock_guard lock(background().mutex);
                background().result = r;
            }
            if (done)
                done(r);
        }
    });
}

void stop_background_chain_check() {
    Background &b = background();
    std::thread t;
    {
        std::lock_guard lock(b.mutex);
        b.cancel = true;
        t = std::move(b.thread);
    }
    if (t.joinable())
        t.join();
}

std::optional<KettenPruefung> background_chain_result() {
    Background &b = background();
    std::lock_guard lock(b.mutex);
    return b.result;
}

QString chain_value_until(Connection &conn, const QString &bisIso) {
    if (!has_chain_columns(conn))
        return {};
    // zeitpunkt is "YYYY-MM-DD HH:MM:SS": everything of the last day is below "YYYY-MM-DD~"
    return conn
        .scalar(QStringLiteral("SELECT kette FROM audit_log WHERE zeitpunkt < ? ORDER BY id DESC LIMIT 1"),
                {bisIso + QStringLiteral("~")})
        .toString();
}

QString chain_fingerprint(const QString &hex) {
    if (hex.size() < 16)
        return {};
    const QString h = hex.left(16).toUpper();
    return QStringLiteral("%1-%2-%3-%4").arg(h.mid(0, 4), h.mid(4, 4), h.mid(8, 4), h.mid(12, 4));
}

QByteArray canonical_entry(Connection &conn, qint64 entryId) {
    Stmt e(handle(conn), ENTRY_COLUMNS "WHERE a.id = ?");
    sqlite3_bind_int64(e.get(), 1, entryId);
    if (!e.step())
        return {};
    Kodierung buf;
    encode_entry(buf, e.get());
    return QByteArray(buf.data(), static_cast<qsizetype>(buf.size()));
}

QByteArray canonical_booking(Connection &conn, qint64 bookingId) {
    Stmt b(handle(conn), BOOKING_COLUMNS "WHERE id = ?");
    sqlite3_bind_int64(b.get(), 1, bookingId);
    if (!b.step())
        return {};
    Kodierung buf;
    encode_booking(buf, b.get());
    return QByteArray(buf.data(), static_cast<qsizetype>(buf.size()));
}

} // namespace velmora
