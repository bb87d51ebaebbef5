// Writing the hash chain: each new entry, the first laying, the seal of the
// accounts and settings, and the chain laid anew under a new key.

#include "db/hash_kette.h"

#include "config/logging.h"
#include "db/audit.h"
#include "db/config_store.h"
#include "db/connection.h"
#include "db/kette_kodierung.h"
#include "db/schema.h"
#include "util/errors.h"

#include <sqlite3.h>

#include <cstring>

namespace velmora {

using namespace kette;

namespace {

bool key_missing_warned = false;

bool column_is(sqlite3_stmt *st, int col, const char *text) {
    return sqlite3_column_type(st, col) == SQLITE_TEXT &&
           std::strcmp(reinterpret_cast<const char *>(sqlite3_column_text(st, col)), text) == 0;
}

void set_text(sqlite3 *db, const char *sql, const std::string &hex, qint64 id) {
    Stmt u(db, sql);
    sqlite3_bind_text(u.get(), 1, hex.data(), static_cast<int>(hex.size()), SQLITE_TRANSIENT);
    sqlite3_bind_int64(u.get(), 2, id);
    u.step();
}

/// Extends the chain by one entry under `key`: a booking's insert gets its
/// content hash first, which the entry covers.
void extend_chain_with(Connection &conn, qint64 entryId, const QByteArray &key) {
    sqlite3 *db = handle(conn);
    Hmac mac(key);
    std::string buf;
    {
        Stmt e(db, "SELECT aktion, tabelle, datensatz_id FROM audit_log WHERE id = ?");
        sqlite3_bind_int64(e.get(), 1, entryId);
        if (e.step() && sqlite3_column_type(e.get(), 2) != SQLITE_NULL && column_is(e.get(), 0, "INSERT") &&
            column_is(e.get(), 1, "buchungen")) {
            const qint64 bookingId = sqlite3_column_int64(e.get(), 2);
            Stmt b(db, KETTE_BOOKING_SELECT "WHERE id = ?");
            sqlite3_bind_int64(b.get(), 1, bookingId);
            if (b.step()) {
                encode_booking(buf, b.get());
                set_text(db, "UPDATE buchungen SET inhalt_hash = ? WHERE id = ?", to_hex(mac.of(buf.data(), buf.size())),
                         bookingId);
            }
        }
    }
    // the previous value: the row before by id
    Digest prev{};
    {
        Stmt p(db, "SELECT kette FROM audit_log WHERE id < ? ORDER BY id DESC LIMIT 1");
        sqlite3_bind_int64(p.get(), 1, entryId);
        if (p.step() && column_hex(p.get(), 0, prev) == HexForm::Ungueltig)
            prev.fill(0);
    }
    Stmt e(db, KETTE_ENTRY_SELECT "WHERE a.id = ?");
    sqlite3_bind_int64(e.get(), 1, entryId);
    if (!e.step())
        throw VereinError(QStringLiteral("Protokolleintrag %1 nicht gefunden").arg(entryId));
    encode_entry(buf, e.get());
    set_text(db, "UPDATE audit_log SET kette = ? WHERE id = ?", to_hex(chain_step(mac, prev, buf)), entryId);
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

const char kSiegelErst[] = "Kontenplan und Zahlungsarten in die Prüfung der Hash-Kette aufgenommen";
const char kSiegelNeu[] = "Siegel von Kontenplan und Zahlungsarten erneuert";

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
    Hmac mac(key);
    std::string buf;
    {
        Stmt sel(db, KETTE_BOOKING_SELECT "ORDER BY id");
        while (sel.step()) {
            encode_booking(buf, sel.get());
            set_text(db, "UPDATE buchungen SET inhalt_hash = ? WHERE id = ?", to_hex(mac.of(buf.data(), buf.size())),
                     sqlite3_column_int64(sel.get(), 0));
        }
    }
    Digest prev{};
    Stmt sel(db, KETTE_ENTRY_SELECT "ORDER BY a.id");
    while (sel.step()) {
        encode_entry(buf, sel.get());
        prev = chain_step(mac, prev, buf);
        set_text(db, "UPDATE audit_log SET kette = ? WHERE id = ?", to_hex(prev), sqlite3_column_int64(sel.get(), 0));
    }
    return prev;
}

QString heute_de(Connection &conn) { return datum_de(conn.scalar(QStringLiteral("SELECT jetzt()")).toString()); }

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
    extend_chain_with(conn, entryId, key);
}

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
    const QString text =
        QStringLiteral("Hash-Kette angelegt am %1 über %2 zuvor ungeschützte Einträge").arg(heute_de(conn)).arg(vorher);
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
        write_seal(conn, key);
        set_config(conn, CHAIN_KEY_ID_KEY, chain_key_id(key));
        chain_record(conn, key, CHAIN_LAID_FIELD, QStringLiteral("0"),
                     QStringLiteral("Hash-Kette angelegt am %1 über 0 zuvor ungeschützte Einträge").arg(heute_de(conn)));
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
        bool passte = false;
        if (!conn.path().isEmpty() && conn.path() != QLatin1String(":memory:")) {
            Connection vor(conn.path());
            passte = seal_matches(vor, key, last_seal(vor));
        }
        if (!passte) {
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
    const QByteArray key = chain_key();
    if (!has_chain_columns(conn) || key.isEmpty())
        return;
    const QString bisher = last_seal(conn);
    if (!bisher.isEmpty()) {
        // a seal of an earlier version that still holds: renewed over what
        // this version seals besides (one that does not hold is the check's)
        if (bisher != master_seal(conn, key) && !bisher.startsWith(QLatin1String("2:")) &&
            get_config(conn, CHAIN_KEY_ID_KEY, {}) == chain_key_id(key) && seal_matches(conn, key, bisher)) {
            chain_record(conn, key, MASTER_SEAL_FIELD, master_seal(conn, key),
                         QStringLiteral("Siegel auf Projekte, Benutzernamen und Vereinsnamen erweitert"));
            conn.commit();
        }
        return;
    }
    seal_master_data(conn);
    if (!last_seal(conn).isEmpty()) {
        conn.commit();
        log_info(QString::fromUtf8(kSiegelErst));
    }
}

void record_chain_break(Connection &conn, const QString &text, const QString &details) {
    chain_record(conn, chain_key(), CHAIN_BREAK_FIELD, text, details);
    log_error(QStringLiteral("Hash-Kette: %1").arg(details));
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
/// `newKey` (on a savepoint, rolled back unless `behalten`), its last value
/// and the seal of its accounts, under `newKey`. The same binding later
/// means the same book.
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
        Hmac mac(newKey);
        mac.begin();
        mac.add("VVW1", 4);
        mac.add(letzter.data(), letzter.size());
        mac.add(siegel.constData(), static_cast<size_t>(siegel.size()));
        out = QString::fromStdString(to_hex(mac.finish()));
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
    if (mark.section(u'\t', 0, 0) != chain_key_id(key) || any_entry_laid_with(conn, key)) {
        // the key was not changed after all, or the chain is this key's already
        conn.exec(QStringLiteral("DELETE FROM config WHERE key = ?"), {CHAIN_REKEY_KEY});
        conn.commit();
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
    const QString wert = master_seal(conn, key);
    if (wert != last_seal(conn))
        chain_record(conn, key, MASTER_SEAL_FIELD, wert, QString::fromUtf8(kSiegelNeu));
    conn.exec(QStringLiteral("DELETE FROM config WHERE key = ?"), {CHAIN_REKEY_KEY});
    set_config(conn, CHAIN_KEY_ID_KEY, chain_key_id(key));
    audit_log(conn, benutzer, QStringLiteral("UPDATE"), QStringLiteral("schema"), QVariant(),
              QStringLiteral("Hash-Kette mit neuem Schlüssel neu berechnet – Prüfung davor: %1").arg(rekey_check_text(conn)));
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

} // namespace velmora
