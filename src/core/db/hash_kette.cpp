#include "db/hash_kette.h"

#include "config/logging.h"
#include "config/paths.h"
#include "db/audit.h"
#include "db/config_store.h"
#include "db/connection.h"
#include "db/schema.h"
#include "util/errors.h"

#include <SQLiteCpp/Database.h>
#include <sqlite3.h>

#include <openssl/crypto.h>
#include <openssl/sha.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <mutex>
#include <thread>
#include <charconv>
#include <cstring>
#include <exception>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velmora {
namespace {

using Digest = std::array<unsigned char, 32>;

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

/// HMAC-SHA256 (RFC 2104) with one key for many short messages: the states
/// after the inner and the outer key block are computed once and copied for
/// each message, so a message costs its own compression rounds and nothing
/// else (no allocation, no provider dispatch).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
class Mac {
public:
    explicit Mac(const QByteArray &key) {
        unsigned char block[64] = {};
        if (key.size() > 64)
            SHA256(reinterpret_cast<const unsigned char *>(key.constData()), static_cast<size_t>(key.size()), block);
        else
            std::memcpy(block, key.constData(), static_cast<size_t>(key.size()));
        unsigned char pad[64];
        for (int i = 0; i < 64; ++i)
            pad[i] = block[i] ^ 0x36;
        SHA256_Init(&m_inner);
        SHA256_Update(&m_inner, pad, 64);
        for (int i = 0; i < 64; ++i)
            pad[i] = block[i] ^ 0x5c;
        SHA256_Init(&m_outer);
        SHA256_Update(&m_outer, pad, 64);
        OPENSSL_cleanse(block, sizeof block);
        OPENSSL_cleanse(pad, sizeof pad);
    }
    ~Mac() {
        OPENSSL_cleanse(&m_inner, sizeof m_inner);
        OPENSSL_cleanse(&m_outer, sizeof m_outer);
        OPENSSL_cleanse(&m_work, sizeof m_work);
    }
    Mac(const Mac &) = delete;
    Mac &operator=(const Mac &) = delete;

    void begin() { m_work = m_inner; }
    void add(const void *data, size_t n) { SHA256_Update(&m_work, data, n); }
    Digest finish() {
        Digest inner;
        SHA256_Final(inner.data(), &m_work);
        m_work = m_outer;
        SHA256_Update(&m_work, inner.data(), inner.size());
        Digest out;
        SHA256_Final(out.data(), &m_work);
        return out;
    }
    Digest of(const void *data, size_t n) {
        begin();
        add(data, n);
        return finish();
    }

private:
    SHA256_CTX m_inner;
    SHA256_CTX m_outer;
    SHA256_CTX m_work;
};
#pragma GCC diagnostic pop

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
void put_raw(Kodierung &buf, char type, const char *data, size_t n) {
    const auto v = static_cast<uint32_t>(n);
    char *o = buf.grow(5 + n);
    o[0] = type;
    o[1] = static_cast<char>(v >> 24);
    o[2] = static_cast<char>(v >> 16);
    o[3] = static_cast<char>(v >> 8);
    o[4] = static_cast<char>(v);
    if (n)
        std::memcpy(o + 5, data, n);
}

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
void encode_entry_fields(Kodierung &buf, sqlite3_stmt *st) {
    buf.clear();
    buf.append("VVA1", 4);
    for (int c = 0; c < 10; ++c)
        put_column(buf, st, c);
}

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

void encode_booking(Kodierung &buf, sqlite3_stmt *st) {
    buf.clear();
    buf.append("VVB1", 4);
    for (int c = 0; c < 14; ++c)
        put_column(buf, st, c);
}

// ---- hex ----

const char kHex[] = "0123456789abcdef";

void to_hex(const Digest &d, char out[64]) {
    for (size_t i = 0; i < d.size(); ++i) {
        out[2 * i] = kHex[d[i] >> 4];
        out[2 * i + 1] = kHex[d[i] & 15];
    }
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
    unsigned seen = 0;
    for (size_t i = 0; i < out.size(); ++i) {
        const unsigned hi = kHexDigit[p[2 * i]], lo = kHexDigit[p[2 * i + 1]];
        seen |= hi | lo;
        out[i] = static_cast<unsigned char>((hi & 15) << 4 | (lo & 15));
    }
    if (seen & 0x80)
        return HexForm::Ungueltig;
    return seen & 16 ? HexForm::Grossbuchstaben : HexForm::Kanonisch;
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

qint64 chain_existing_books(Connection &conn, const QByteArray &key) {
    if (key.isEmpty())
        throw VereinError(QStringLiteral("Kein Schlüssel für die Hash-Kette"));
    // bookings the log never recorded get their entry now, so that every
    // booking is covered by exactly the same rule as a new one
    conn.exec(QStringLiteral(
        "INSERT INTO audit_log (zeitpunkt, benutzer, aktion, tabelle, datensatz_id, details) "
        "SELECT datetime('now','localtime'), 'System', 'INSERT', 'buchungen', b.id, "
        "'Bestehende Buchung in die Hash-Kette aufgenommen: ' || b.belegnr FROM buchungen b "
        "WHERE NOT EXISTS (SELECT 1 FROM audit_log a WHERE a.tabelle = 'buchungen' AND a.datensatz_id = b.id "
        "AND a.aktion = 'INSERT') ORDER BY b.id"));
    conn.exec(QStringLiteral(
        "INSERT INTO audit_log (zeitpunkt, benutzer, aktion, tabelle, datensatz_id, details) "
        "SELECT datetime('now','localtime'), 'System', 'STORNO', 'buchungen', b.id, "
        "'Bestehende Stornierung in die Hash-Kette aufgenommen: ' || b.belegnr FROM buchungen b "
        "WHERE b.storniert = 1 AND NOT EXISTS (SELECT 1 FROM audit_log a WHERE a.tabelle = 'buchungen' "
        "AND a.datensatz_id = b.id AND a.aktion = 'STORNO') ORDER BY b.id"));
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
    qint64 n = 0;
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
        ++n;
    }
    return n;
}

void rechain_books(Connection &conn, const QByteArray &oldKey, const QByteArray &newKey, const QString &benutzer) {
    if (!has_chain_columns(conn) || newKey.isEmpty())
        return;
    const KettenPruefung before = verify_chain(conn, oldKey);
    if (before.status == KettenPruefung::Status::NichtAngelegt)
        return;
    chain_existing_books(conn, newKey);
    set_chain_key(newKey);
    audit_log(conn, benutzer, QStringLiteral("UPDATE"), QStringLiteral("schema"), QVariant(),
              QStringLiteral("Hash-Kette mit neuem Schlüssel neu berechnet – Prüfung davor: %1").arg(before.text()));
    conn.commit();
    log_info(QStringLiteral("Hash-Kette mit neuem Schlüssel neu berechnet"));
}

bool seal_pending_chain(Connection &conn, const QString &benutzer) {
    if (get_config(conn, CHAIN_PENDING_KEY, QStringLiteral("0")) != QStringLiteral("1"))
        return false;
    const QByteArray key = chain_key();
    if (key.isEmpty() || !has_chain_columns(conn))
        return false;
    const qint64 n = chain_existing_books(conn, key);
    set_config(conn, CHAIN_PENDING_KEY, QStringLiteral("0"));
    audit_log(conn, benutzer, QStringLiteral("UPDATE"), QStringLiteral("schema"), QVariant(),
              QStringLiteral("Hash-Kette angelegt: %1 Einträge").arg(n));
    conn.commit();
    log_info(QStringLiteral("Hash-Kette angelegt: %1 Einträge").arg(n));
    return true;
}

QString KettenPruefung::text() const {
    switch (status) {
    case Status::Intakt:
        return QStringLiteral("Hash-Kette intakt: %1 Einträge und %2 Buchungen geprüft").arg(eintraege).arg(buchungen);
    case Status::KeinSchluessel:
        return QStringLiteral("Hash-Kette nicht prüfbar: kein Datenbankschlüssel");
    case Status::NichtAngelegt:
        return QStringLiteral("Hash-Kette noch nicht angelegt");
    case Status::Gebrochen:
        break;
    }
    if (!bruch)
        return QStringLiteral("Hash-Kette unterbrochen");
    if (bruch->eintragId > 0)
        return QStringLiteral("Hash-Kette unterbrochen bei Eintrag %1: %2").arg(bruch->eintragId).arg(bruch->text);
    return QStringLiteral("Hash-Kette unterbrochen: %1").arg(bruch->text);
}

namespace {
struct Cancelled {};
std::atomic<bool> *g_cancel = nullptr; // set only for the duration of a background check
thread_local bool t_background = false;

inline void check_cancel(qint64 row) {
    if (t_background && (row & 4095) == 0 && g_cancel && g_cancel->load(std::memory_order_relaxed))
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

bool text_is(sqlite3_stmt *st, int col, const char *what, int n) {
    sqlite3_value *v = value_of(st, col);
    if (sqlite3_value_type(v) != SQLITE_TEXT)
        return false;
    const unsigned char *p = sqlite3_value_text(v);
    return sqlite3_value_bytes(v) == n && std::memcmp(p, what, static_cast<size_t>(n)) == 0;
}

bool is_booking_insert(sqlite3_stmt *st) {
    return text_is(st, 3, "INSERT", 6) && text_is(st, 4, "buchungen", 9);
}

/// What the pass over the bookings found. One thread fills it in id order
/// and says with `bis` how far; the pass over the entries reads no further.
struct BuchungsLesung {
    explicit BuchungsLesung(qint64 maxId) : gelesen(static_cast<size_t>(maxId) + 1) {}
    std::vector<GelesenerHash> gelesen;
    std::atomic<qint64> bis{0};
    std::atomic<bool> stop{false};
    // set by the reading thread; read after it has ended
    qint64 ersteOhneId = 0; // a booking with an id the program never hands out (0 or below)
    bool ohneId = false;
    std::exception_ptr fehler;

    void publish(qint64 id) {
        bis.store(id, std::memory_order_release);
        bis.notify_all();
    }
    void wait_for(qint64 id) {
        for (qint64 v = bis.load(std::memory_order_acquire); v < id; v = bis.load(std::memory_order_acquire))
            bis.wait(v, std::memory_order_acquire);
    }
};

void read_bookings(sqlite3 *db, const QByteArray &key, BuchungsLesung &l, bool background) {
    Mac mac(key);
    Kodierung buf;
    buf.reserve(1024);
    Stmt sel(db, BOOKING_COLUMNS "ORDER BY id");
    qint64 n = 0;
    while (sel.step()) {
        sqlite3_stmt *st = sel.get();
        const qint64 id = sqlite3_column_int64(st, 0);
        if ((++n & 255) == 0) {
            l.publish(id - 1);
            if (l.stop.load(std::memory_order_relaxed))
                return;
            if (background && (n & 4095) == 0 && g_cancel && g_cancel->load(std::memory_order_relaxed))
                throw Cancelled{};
        }
        if (id <= 0 || static_cast<size_t>(id) >= l.gelesen.size()) {
            // never handed out by the program (the latter cannot be seen in
            // one state of the books, where the highest id was read first)
            if (!l.ohneId)
                l.ersteOhneId = id;
            l.ohneId = true;
            continue;
        }
        GelesenerHash &g = l.gelesen[static_cast<size_t>(id)];
        g.da = true;
        g.storniert = sqlite3_column_int64(st, B_STORNIERT) != 0;
        if (sqlite3_column_type(st, B_HASH) == SQLITE_NULL)
            continue;
        const HexForm form = column_hex(st, B_HASH, g.wert);
        g.form = form == HexForm::Kanonisch ? GelesenerHash::Kanonisch : GelesenerHash::Anders;
        if (form != HexForm::Ungueltig) {
            encode_booking(buf, st);
            g.passt = mac.of(buf.data(), buf.size()) == g.wert;
        }
    }
}

/// The pass over the bookings on a thread of its own, with its own
/// connection that reads the same state of the books as the caller's: while
/// both read transactions begin, a third connection holds the write lock, so
/// nothing can be committed in between. Without that lock (a writer keeps
/// it, the file is read-only) the caller reads the bookings itself.
class Buchungsleser {
public:
    /// Begins the read transactions; the caller reads the book's size after this.
    explicit Buchungsleser(Connection &conn) {
        const char *file = sqlite3_db_filename(handle(conn), "main");
        if (!sqlite3_get_autocommit(handle(conn)))
            return; // inside the caller's transaction: its own state is the one to check
        if (file && *file) {
            // a writer in the middle of its work is not waited for long:
            // reading on one connection is only slower
            sqlite3 *lock = open(file, 250);
            if (lock && sqlite3_exec(lock, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK) {
                m_db = open(file);
                begin_read(conn);
                // a read transaction takes its state at its first read
                if (!m_db || sqlite3_exec(m_db, "BEGIN; SELECT COUNT(*) FROM (SELECT 1 FROM buchungen LIMIT 1)", nullptr,
                                          nullptr, nullptr) != SQLITE_OK) {
                    sqlite3_close(m_db);
                    m_db = nullptr;
                }
                sqlite3_exec(lock, "ROLLBACK", nullptr, nullptr, nullptr);
            }
            sqlite3_close(lock);
        }
        if (!m_conn)
            begin_read(conn); // both passes still read one state
    }

    /// Reads the bookings: on the own thread when its connection is there,
    /// else right here.
    BuchungsLesung &run(Connection &conn, const QByteArray &key, qint64 maxBuchung) {
        m_lesung = std::make_unique<BuchungsLesung>(maxBuchung);
        BuchungsLesung &l = *m_lesung;
        if (m_db) {
            m_thread = std::thread([this, key, background = t_background] {
                try {
                    read_bookings(m_db, key, *m_lesung, background);
                } catch (...) {
                    m_lesung->fehler = std::current_exception();
                }
                m_lesung->publish(std::numeric_limits<qint64>::max());
            });
            return l;
        }
        read_bookings(handle(conn), key, l, t_background);
        l.publish(std::numeric_limits<qint64>::max());
        return l;
    }

    ~Buchungsleser() { end(); }
    Buchungsleser(const Buchungsleser &) = delete;
    Buchungsleser &operator=(const Buchungsleser &) = delete;

    /// Waits for the pass to end; what went wrong in it is thrown here.
    void finish() {
        end();
        if (m_lesung && m_lesung->fehler)
            std::rethrow_exception(m_lesung->fehler);
    }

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
    void begin_read(Connection &conn) {
        conn.exec(QStringLiteral("BEGIN"));
        m_conn = &conn;
        conn.scalar(QStringLiteral("SELECT COUNT(*) FROM (SELECT 1 FROM buchungen LIMIT 1)"));
    }
    void end() {
        if (m_thread.joinable()) {
            m_lesung->stop = true;
            m_thread.join();
        }
        if (m_db) {
            sqlite3_exec(m_db, "COMMIT", nullptr, nullptr, nullptr);
            sqlite3_close(m_db);
            m_db = nullptr;
        }
        if (m_conn) {
            sqlite3_exec(handle(*m_conn), "COMMIT", nullptr, nullptr, nullptr);
            m_conn = nullptr;
        }
    }

    std::unique_ptr<BuchungsLesung> m_lesung; // outlives the thread: end() joins first
    Connection *m_conn = nullptr; // the caller's, while its read transaction is ours
    sqlite3 *m_db = nullptr;
    std::thread m_thread;
};

} // namespace

KettenPruefung verify_chain(Connection &conn, const QByteArray &key) {
    KettenPruefung r;
    if (!has_chain_columns(conn) ||
        get_config(conn, CHAIN_PENDING_KEY, QStringLiteral("0")) == QStringLiteral("1")) {
        r.status = KettenPruefung::Status::NichtAngelegt;
        return r;
    }
    if (key.isEmpty()) {
        r.status = KettenPruefung::Status::KeinSchluessel;
        return r;
    }
    auto broken = [&r](KettenBruch::Art art, qint64 eintrag, qint64 buchung, const QString &text) {
        r.status = KettenPruefung::Status::Gebrochen;
        r.bruch = KettenBruch{art, eintrag, buchung, text};
        return r;
    };
    sqlite3 *db = handle(conn);
    // the bookings are read first (on their own thread where possible), the
    // entries after them need each booking's stored hash; what is wrong with a
    // booking is reported after the entries, whose breaks come first
    Buchungsleser leser(conn);
    const qint64 maxBuchung = conn.scalar(QStringLiteral("SELECT COALESCE(MAX(id), 0) FROM buchungen")).toLongLong();
    const qint64 anzahl = conn.scalar(QStringLiteral("SELECT COUNT(*) FROM buchungen")).toLongLong();
    if (maxBuchung > 4 * anzahl + 1024) {
        // ids far beyond the number of rows were never handed out by the
        // program; the tables below stay as large as the book
        const QVariant fremd = conn.scalar(QStringLiteral("SELECT MIN(id) FROM buchungen WHERE id > ?"), {4 * anzahl + 1024});
        return broken(KettenBruch::Art::BuchungOhneEintrag, 0, fremd.toLongLong(),
                      QStringLiteral("Buchung mit ID %1 wurde außerhalb des Programms eingefügt").arg(fremd.toLongLong()));
    }
    BuchungsLesung &lesung = leser.run(conn, key, maxBuchung);
    const std::vector<GelesenerHash> &gelesen = lesung.gelesen;
    // per booking id: the id of its INSERT entry, and whether a STORNO entry names it
    std::vector<qint64> insertEntry(static_cast<size_t>(maxBuchung) + 1, 0);
    std::vector<unsigned char> storno(static_cast<size_t>(maxBuchung) + 1, 0);
    Mac mac(key);
    Kodierung buf;
    buf.reserve(1024);
    // a break is reported only once the bookings were read without a fault
    const auto bruch = [&](KettenBruch::Art art, qint64 eintrag, qint64 buchung, const QString &text) {
        leser.finish();
        return broken(art, eintrag, buchung, text);
    };

    // the entries, in id order; a booking's INSERT entry covers the hash
    // the reader found
    {
        Stmt sel(db, "SELECT id, zeitpunkt, benutzer, aktion, tabelle, datensatz_id, feld, alter_wert, neuer_wert, "
                     "details, kette FROM audit_log ORDER BY id");
        Stmt einzeln(db, "SELECT inhalt_hash FROM buchungen WHERE id = ?");
        Digest prev{};
        qint64 prevId = 0;
        std::optional<qint64> suspect; // an entry whose value did not match
        Digest suspectStored{};
        char hex[64];
        while (sel.step()) {
            sqlite3_stmt *st = sel.get();
            const qint64 id = sqlite3_column_int64(st, 0);
            check_cancel(id);
            // the encoding, with the hash of the booking an INSERT entry records
            encode_entry_fields(buf, st);
            const bool bookingInsert = is_booking_insert(st) && sqlite3_column_type(st, 5) == SQLITE_INTEGER;
            const qint64 bid = bookingInsert ? sqlite3_column_int64(st, 5) : 0;
            const bool known = bid > 0 && bid <= maxBuchung;
            bool bookingThere = false;
            if (known)
                lesung.wait_for(bid);
            if (known && gelesen[static_cast<size_t>(bid)].form == GelesenerHash::Kanonisch) {
                to_hex(gelesen[static_cast<size_t>(bid)].wert, hex);
                put_raw(buf, 'T', hex, 64);
                bookingThere = true;
            } else if (known && gelesen[static_cast<size_t>(bid)].form == GelesenerHash::Fehlt) {
                put_raw(buf, 'N', nullptr, 0);
                bookingThere = gelesen[static_cast<size_t>(bid)].da;
            } else if (bookingInsert && (known || bid <= 0)) {
                // stored in an unusual form, or an id the program never hands out
                einzeln.reset();
                sqlite3_bind_int64(einzeln.get(), 1, bid);
                bookingThere = einzeln.step();
                if (bookingThere)
                    put_column(buf, einzeln.get(), 0);
                else
                    put_raw(buf, 'N', nullptr, 0);
            } else {
                put_raw(buf, 'N', nullptr, 0);
            }
            Digest stored;
            const bool hasValue = column_digest(st, 10, stored);
            if (suspect) {
                // the entry after a mismatch tells a changed entry (its
                // successor still links to its stored value) from entries
                // inserted, moved or replaced
                const bool links = hasValue && chain_step(mac, suspectStored, buf) == stored;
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
            if (is_booking_insert(st) && !bookingThere)
                return bruch(KettenBruch::Art::BuchungFehlt, id, sqlite3_column_int64(st, 5),
                              QStringLiteral("die hier erfasste Buchung (ID %1) fehlt – sie wurde gelöscht")
                                  .arg(sqlite3_column_int64(st, 5)));
            if (!hasValue)
                return bruch(KettenBruch::Art::KettenwertFehlt, id, 0,
                              QStringLiteral("Eintrag %1 hat keinen Kettenwert (nachträglich eingefügt oder ohne "
                                             "Datenbankschlüssel geschrieben)")
                                  .arg(id));
            if (chain_step(mac, prev, buf) != stored) {
                if (prevId > 0 && id != prevId + 1) {
                    const QString text = id == prevId + 2
                                             ? QStringLiteral("Eintrag %1 fehlt (gelöscht)").arg(prevId + 1)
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
            ++r.eintraege;
            // what the entry says about a booking
            if (sqlite3_column_type(st, 5) == SQLITE_INTEGER && text_is(st, 4, "buchungen", 9)) {
                const qint64 b = sqlite3_column_int64(st, 5);
                const bool bekannt = b > 0 && b <= maxBuchung;
                if (text_is(st, 3, "INSERT", 6)) {
                    if (!bekannt)
                        return bruch(KettenBruch::Art::BuchungFehlt, id, b,
                                      QStringLiteral("die hier erfasste Buchung (ID %1) fehlt – sie wurde gelöscht")
                                          .arg(b));
                    if (insertEntry[static_cast<size_t>(b)] == 0)
                        insertEntry[static_cast<size_t>(b)] = id;
                } else if (text_is(st, 3, "STORNO", 6) && bekannt) {
                    storno[static_cast<size_t>(b)] = 1;
                }
            }
        }
        if (suspect)
            return bruch(KettenBruch::Art::EintragUmgestellt, *suspect, 0,
                          QStringLiteral("Eintrag %1 passt nicht in die Kette: er wurde verändert oder angefügt")
                              .arg(*suspect));
    }

    // the bookings against their entries, in id order
    leser.finish();
    const auto label = [&conn](qint64 id) {
        return QStringLiteral("Buchung %1 (ID %2)")
            .arg(conn.scalar(QStringLiteral("SELECT belegnr FROM buchungen WHERE id = ?"), {id}).toString())
            .arg(id);
    };
    if (lesung.ohneId)
        return bruch(KettenBruch::Art::BuchungOhneEintrag, 0, lesung.ersteOhneId,
                      QStringLiteral("%1 hat keinen Erfassungseintrag im Änderungsprotokoll – sie wurde "
                                     "nachträglich eingefügt")
                          .arg(label(lesung.ersteOhneId)));
    for (qint64 id = 1; id <= maxBuchung; ++id) {
        const GelesenerHash &g = gelesen[static_cast<size_t>(id)];
        if (!g.da)
            continue;
        const qint64 entry = insertEntry[static_cast<size_t>(id)];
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
        const bool stornoEntry = storno[static_cast<size_t>(id)] != 0;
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
    r.status = KettenPruefung::Status::Intakt;
    return r;
}

KettenPruefung verify_chain_file(const QString &path, const QByteArray &key) {
    Connection conn(path);
    return verify_chain(conn, key);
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
