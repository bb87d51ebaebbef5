// Checking the hash chain: one pass over the bookings and one over the
// entries, in one read transaction, and the first break.

#include "db/hash_kette.h"

#include "db/config_store.h"
#include "db/connection.h"
#include "db/kette_kodierung.h"
#include "util/errors.h"

#include <sqlite3.h>

#include <QFile>
#include <QScopeGuard>

#include <algorithm>
#include <cstring>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace velmora {

using namespace kette;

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

/// A booking as the pass over the bookings found it.
struct Gelesen {
    qint64 id = 0;
    bool mitHash = false; // inhalt_hash is not NULL
    bool passt = false;   // and it is the hash of the content
    bool storniert = false;
    bool stornoGueltig = true; // storniert is the integer 0 or 1
    QString geaendert;         // geaendert_am ("" for NULL)
};

bool is_text(sqlite3_stmt *st, int col, const char *text) {
    return sqlite3_column_type(st, col) == SQLITE_TEXT &&
           std::strcmp(reinterpret_cast<const char *>(sqlite3_column_text(st, col)), text) == 0;
}

/// An entry that recorded a booking's insert and whose value no longer
/// fits, while the entry after it still links to that value: the value is
/// genuine, so its encoding changed. Where the booking, not the entry, is
/// what changed, the break names the booking: its content is unchanged and
/// only its stored hash was rewritten (removed, in capitals, …); the hash
/// it was entered with now stands at another booking (ids swapped); or its
/// content no longer matches its own hash either. Otherwise none.
std::optional<KettenBruch> booking_behind(sqlite3 *db, Hmac &mac, Connection &conn, qint64 eintrag, qint64 buchung,
                                          const Digest &prev, const Digest &stored, const std::string &felder) {
    using A = KettenBruch::Art;
    const auto label = [&conn](qint64 id) {
        return QStringLiteral("Buchung %1 (ID %2)")
            .arg(conn.scalar(QStringLiteral("SELECT belegnr FROM buchungen WHERE id = ?"), {id}).toString())
            .arg(id);
    };
    const auto passt_mit = [&](const std::string &hash) {
        std::string enc = felder;
        put_text(enc, hash);
        return chain_step(mac, prev, enc) == stored;
    };
    Stmt b(db, KETTE_BOOKING_SELECT "WHERE id = ?");
    sqlite3_bind_int64(b.get(), 1, buchung);
    if (!b.step())
        return std::nullopt;
    std::string enc;
    encode_booking(enc, b.get());
    const std::string inhalt = to_hex(mac.of(enc.data(), enc.size()));
    if (passt_mit(inhalt))
        return KettenBruch{A::BuchungVeraendert, eintrag, buchung,
                           QStringLiteral("der Inhalts-Hash von %1 wurde entfernt oder umgeschrieben (ihr Inhalt ist "
                                          "unverändert)")
                               .arg(label(buchung))};
    Stmt alle(db, "SELECT id, inhalt_hash FROM buchungen WHERE inhalt_hash IS NOT NULL AND id <> ?");
    sqlite3_bind_int64(alle.get(), 1, buchung);
    while (alle.step()) {
        const auto *p = reinterpret_cast<const char *>(sqlite3_column_text(alle.get(), 1));
        if (passt_mit(std::string(p, static_cast<size_t>(sqlite3_column_bytes(alle.get(), 1)))))
            return KettenBruch{A::BuchungVeraendert, eintrag, buchung,
                               QStringLiteral("%1 trägt nicht mehr den Inhalt, mit dem sie erfasst wurde: Buchungen "
                                              "wurden vertauscht (ihr Inhalts-Hash steht jetzt bei %2)")
                                   .arg(label(buchung), label(sqlite3_column_int64(alle.get(), 0)))};
    }
    Digest eigener{};
    if (column_hex(b.get(), B_HASH, eigener) == HexForm::Ungueltig || to_hex(eigener) != inhalt)
        return KettenBruch{A::BuchungVeraendert, eintrag, buchung,
                           QStringLiteral("%1 wurde nach der Erfassung verändert (Datum, Beleg, Konto, Betrag oder "
                                          "Text), und ihr Inhalts-Hash wurde ersetzt")
                               .arg(label(buchung))};
    return std::nullopt;
}

/// The walk over the entries: each against the value the walk has reached.
/// A mismatch is looked at once more with the entry after it, which tells a
/// changed entry (its successor still links to its stored value) from
/// entries inserted, moved or replaced.
std::optional<KettenBruch> walk_entries(Connection &conn, sqlite3 *db, Hmac &mac, qint64 &geprueft,
                                        std::unordered_map<qint64, qint64> &insertEntry,
                                        std::unordered_set<qint64> &storno,
                                        std::unordered_map<qint64, QString> &stornoZeit) {
    using A = KettenBruch::Art;
    Digest prev{}, stored{}, suspectStored{}, suspectPrev{};
    qint64 prevId = 0, suspectBuchung = 0;
    std::optional<qint64> suspect;
    std::string buf, suspectFelder;
    Stmt sel(db, KETTE_ENTRY_SELECT "ORDER BY a.id");
    while (sel.step()) {
        sqlite3_stmt *st = sel.get();
        const qint64 id = sqlite3_column_int64(st, 0);
        encode_entry(buf, st);
        const HexForm form = column_hex(st, E_KETTE, stored);
        const bool hasValue = form != HexForm::Ungueltig;
        if (suspect) {
            if (hasValue && chain_step(mac, suspectStored, buf) == stored) {
                if (suspectBuchung > 0)
                    if (auto b = booking_behind(db, mac, conn, *suspect, suspectBuchung, suspectPrev, suspectStored,
                                                suspectFelder))
                        return b;
                return KettenBruch{A::EintragVeraendert, *suspect, 0,
                                   QStringLiteral("Eintrag %1 wurde nachträglich verändert (Zeitpunkt, Benutzer, "
                                                  "Aktion, Datensatz oder Details)")
                                       .arg(*suspect)};
            }
            return KettenBruch{A::EintragUmgestellt, *suspect, 0,
                               QStringLiteral("Eintrag %1 passt nicht in die Kette: Einträge wurden eingefügt, "
                                              "umgestellt oder ersetzt")
                                   .arg(*suspect)};
        }
        const bool ueberBuchung = is_text(st, 4, "buchungen") && sqlite3_column_type(st, 5) == SQLITE_INTEGER;
        const bool insertEintrag = is_text(st, 3, "INSERT") && is_text(st, 4, "buchungen");
        const qint64 datensatz = sqlite3_column_int64(st, 5);
        const bool buchungDa = ueberBuchung && datensatz > 0 && sqlite3_column_type(st, E_BUCHUNG) != SQLITE_NULL;
        if (insertEintrag && !buchungDa)
            return KettenBruch{A::BuchungFehlt, id, datensatz,
                               QStringLiteral("die hier erfasste Buchung (ID %1) fehlt – sie wurde gelöscht")
                                   .arg(datensatz)};
        if (!hasValue)
            return KettenBruch{A::KettenwertFehlt, id, 0,
                               QStringLiteral("Eintrag %1 hat keinen Kettenwert (nachträglich eingefügt oder ohne "
                                              "Datenbankschlüssel geschrieben)")
                                   .arg(id)};
        // the log begins at id 1 and never loses an entry: a gap is a
        // deletion, also where the entry after it was chained to the one
        // before it (the newest entries deleted, then a new one written)
        if ((prevId > 0 && id != prevId + 1) || (prevId == 0 && id > 1))
            return KettenBruch{A::EintragFehlt, prevId + 1, 0,
                               id == prevId + 2
                                   ? QStringLiteral("Eintrag %1 fehlt (gelöscht)").arg(prevId + 1)
                                   : QStringLiteral("Einträge %1–%2 fehlen (gelöscht)").arg(prevId + 1).arg(id - 1)};
        if (chain_step(mac, prev, buf) != stored) {
            suspect = id;
            suspectStored = stored;
            suspectPrev = prev;
            suspectBuchung = insertEintrag ? datensatz : 0;
            encode_entry_fields(suspectFelder, st);
            continue;
        }
        prev = stored;
        prevId = id;
        ++geprueft;
        // what the entry says about a booking
        if (insertEintrag)
            insertEntry.try_emplace(datensatz, id);
        else if (ueberBuchung && is_text(st, 3, "STORNO")) {
            storno.insert(datensatz);
            if (is_text(st, 6, "geaendert_am"))
                stornoZeit.try_emplace(datensatz,
                                       QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st, 8))));
        }
    }
    if (suspect)
        return KettenBruch{A::EintragUmgestellt, *suspect, 0,
                           QStringLiteral("Eintrag %1 passt nicht in die Kette: er wurde verändert oder angefügt")
                               .arg(*suspect)};
    return std::nullopt;
}

} // namespace

QString KettenAnlage::text() const {
    return QStringLiteral("Hash-Kette angelegt am %1 über %2 zuvor ungeschützte Einträge")
        .arg(datum_de(zeitpunkt))
        .arg(ungeschuetzt);
}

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

KettenPruefung verify_chain(Connection &conn, const QByteArray &key) {
    using A = KettenBruch::Art;
    KettenPruefung r;
    const auto broken = [&r, &conn](const KettenBruch &b) {
        r.status = KettenPruefung::Status::Gebrochen;
        r.bruch = b;
        r.anlagen = chain_layings(conn);
        return r;
    };
    // one state of the books: a read transaction of its own, or the caller's
    const bool eigene = !conn.inTransaction();
    if (eigene)
        conn.exec(QStringLiteral("BEGIN"));
    const auto ende = qScopeGuard([&conn, eigene] {
        if (eigene)
            sqlite3_exec(handle(conn), "COMMIT", nullptr, nullptr, nullptr);
    });
    // Only the chain's own records tell whether the book has one; a book
    // that had one and lost it is broken, never "not laid"
    const qint64 spur = chain_trace(conn);
    if (!has_chain_columns(conn)) {
        if (spur == 0) {
            r.status = KettenPruefung::Status::NichtAngelegt;
            return r;
        }
        return broken({A::KetteEntfernt, std::max<qint64>(spur, 0), 0,
                       spur > 0 ? QStringLiteral("laut Eintrag %1 haben die Bücher eine Hash-Kette, aber ihre "
                                                 "Kettenwerte fehlen (Spalte entfernt)")
                                      .arg(spur)
                                : QStringLiteral("die Bücher tragen Spuren einer Hash-Kette, aber ihre Kettenwerte "
                                                 "fehlen (Spalte entfernt)")});
    }
    if (spur == 0) {
        r.status = KettenPruefung::Status::NichtAngelegt; // still waiting for its key
        return r;
    }
    if (key.isEmpty()) {
        r.status = KettenPruefung::Status::KeinSchluessel;
        return r;
    }
    // the record that says so carries no value itself: the values were removed
    if (spur > 0 && conn.exists(QStringLiteral("SELECT 1 FROM audit_log WHERE id = ? AND kette IS NULL"), {spur}))
        return broken({A::KetteEntfernt, spur, 0,
                       QStringLiteral("laut Eintrag %1 haben die Bücher eine Hash-Kette, aber ihre Kettenwerte fehlen")
                           .arg(spur)});
    // Books that name another key are another installation's only when not
    // a single entry carries the value this key gives it: the name is a
    // plain setting, and changed books must not pass for foreign ones (which
    // a restore would chain anew).
    const QString schluessel = get_config(conn, CHAIN_KEY_ID_KEY, {});
    const bool kennungFremd = !schluessel.isEmpty() && schluessel != chain_key_id(key);
    if (kennungFremd && !any_entry_laid_with(conn, key)) {
        // a change to this key that was not carried out: changed after the check
        if (get_config(conn, CHAIN_REKEY_KEY, {}).section(u'\t', 0, 0) == chain_key_id(key))
            return broken({A::SchluesselwechselOffen, 0, 0,
                           QStringLiteral("die Bücher wurden nach der Prüfung vor dem Schlüsselwechsel verändert; die "
                                          "Hash-Kette wurde deshalb nicht mit dem neuen Schlüssel neu angelegt")});
        r.status = KettenPruefung::Status::FremderSchluessel;
        return r;
    }
    sqlite3 *db = handle(conn);
    Hmac mac(key);
    // 1. every booking: its stored hash against its content
    std::vector<Gelesen> buchungen;
    {
        std::string buf;
        Digest stored{};
        Stmt sel(db, KETTE_BOOKING_SELECT "ORDER BY id");
        while (sel.step()) {
            sqlite3_stmt *st = sel.get();
            Gelesen g;
            g.id = sqlite3_column_int64(st, 0);
            // the mark as it is stored: only the integers 0 and 1 are marks the program writes
            const qint64 mark = sqlite3_column_int64(st, B_STORNIERT);
            g.stornoGueltig = sqlite3_column_type(st, B_STORNIERT) == SQLITE_INTEGER && (mark == 0 || mark == 1);
            g.storniert = mark == 1;
            g.geaendert = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st, B_GEAENDERT)));
            g.mitHash = sqlite3_column_type(st, B_HASH) != SQLITE_NULL;
            if (g.mitHash && column_hex(st, B_HASH, stored) != HexForm::Ungueltig) {
                encode_booking(buf, st);
                g.passt = mac.of(buf.data(), buf.size()) == stored;
            }
            buchungen.push_back(g);
        }
    }
    // 2. the entries in id order; the first break among them is reported first
    std::unordered_map<qint64, qint64> insertEntry; // booking → its first INSERT entry
    std::unordered_set<qint64> storno;              // bookings a STORNO entry names
    std::unordered_map<qint64, QString> stornoZeit; // … and the time it recorded
    if (const auto b = walk_entries(conn, db, mac, r.eintraege, insertEntry, storno, stornoZeit))
        return broken(*b);
    // the newest entries deleted: the chain ends sound at the entry before
    // them, but SQLite remembers the highest id it ever handed out
    {
        const qint64 letzte = conn.scalar(QStringLiteral("SELECT COALESCE(MAX(id), 0) FROM audit_log")).toLongLong();
        const qint64 vergeben =
            conn.scalar(QStringLiteral("SELECT COALESCE(MAX(seq), 0) FROM sqlite_sequence WHERE name = 'audit_log'"))
                .toLongLong();
        if (vergeben > letzte)
            return broken({A::JuengsteFehlen, letzte + 1, 0,
                           vergeben == letzte + 1
                               ? QStringLiteral("Eintrag %1 fehlt am Ende des Protokolls (gelöscht; die Datenbank hat "
                                                "diese Nummer schon vergeben)")
                                     .arg(letzte + 1)
                               : QStringLiteral("Einträge %1–%2 fehlen am Ende des Protokolls (gelöscht; die Datenbank "
                                                "hat diese Nummern schon vergeben)")
                                     .arg(letzte + 1)
                                     .arg(vergeben)});
    }
    // 3. the bookings against their entries, in id order
    const auto label = [&conn](qint64 id) {
        return QStringLiteral("Buchung %1 (ID %2)")
            .arg(conn.scalar(QStringLiteral("SELECT belegnr FROM buchungen WHERE id = ?"), {id}).toString())
            .arg(id);
    };
    for (const Gelesen &g : buchungen) {
        const auto e = insertEntry.find(g.id);
        if (g.id <= 0 || e == insertEntry.end())
            return broken({A::BuchungOhneEintrag, 0, g.id,
                           QStringLiteral("%1 hat keinen Erfassungseintrag im Änderungsprotokoll – sie wurde "
                                          "nachträglich eingefügt")
                               .arg(label(g.id))});
        const qint64 entry = e->second;
        if (!g.mitHash)
            return broken({A::BuchungOhneHash, entry, g.id, QStringLiteral("%1 hat keinen Inhalts-Hash").arg(label(g.id))});
        if (!g.passt)
            return broken({A::BuchungVeraendert, entry, g.id,
                           QStringLiteral("%1 wurde nach der Erfassung verändert (Datum, Beleg, Konto, Betrag oder "
                                          "Text)")
                               .arg(label(g.id))});
        if (!g.stornoGueltig)
            return broken({A::StornoUngueltig, entry, g.id,
                           QStringLiteral("%1 trägt einen ungültigen Stornovermerk (storniert = %2, weder 0 noch 1)")
                               .arg(label(g.id),
                                    conn.scalar(QStringLiteral("SELECT quote(storniert) FROM buchungen WHERE id = ?"),
                                                {g.id})
                                        .toString())});
        const bool stornoEntry = storno.count(g.id) != 0;
        if (stornoEntry && !g.storniert)
            return broken({A::StornoEntfernt, entry, g.id,
                           QStringLiteral("%1 ist laut Änderungsprotokoll storniert, aber nicht mehr als storniert "
                                          "markiert")
                               .arg(label(g.id))});
        if (g.storniert && !stornoEntry)
            return broken({A::StornoOhneEintrag, entry, g.id,
                           QStringLiteral("%1 ist als storniert markiert, ohne Stornoeintrag im Änderungsprotokoll")
                               .arg(label(g.id))});
        // the time of the change the BAO export prints: the cancellation's
        const auto zeit = stornoZeit.find(g.id);
        if (zeit != stornoZeit.end() ? g.geaendert != zeit->second : (!stornoEntry && !g.geaendert.isEmpty()))
            return broken({A::GeaendertAmVeraendert, entry, g.id,
                           QStringLiteral("%1 trägt einen Änderungszeitpunkt (geaendert_am = „%2“), den das "
                                          "Änderungsprotokoll nicht kennt")
                               .arg(label(g.id), g.geaendert)});
        ++r.buchungen;
    }
    // 4. a break found earlier and recorded in the chain stays reported
    {
        Query q = conn.query(QStringLiteral("SELECT id, zeitpunkt, neuer_wert FROM audit_log WHERE tabelle = 'schema' "
                                            "AND feld = ? ORDER BY id LIMIT 1"),
                             {CHAIN_BREAK_FIELD});
        if (q.next())
            return broken({A::Festgestellt, q.integer(0), 0,
                           QStringLiteral("am %1 festgestellt: %2").arg(datum_de(q.text(1)), q.text(2))});
    }
    // 5. what the accounts and payment types the bookings name stand for:
    // as the last seal in the chain has them
    const QString siegel = last_seal(conn);
    if (!siegel.isEmpty() && !seal_matches(conn, key, siegel))
        return broken({A::StammdatenVeraendert, 0, 0, QString::fromUtf8(kStammdatenText)});
    if (kennungFremd)
        return broken({A::KennungVeraendert, 0, 0,
                       QStringLiteral("die Bücher nennen einen anderen Schlüssel als den, mit dem ihre Kette angelegt "
                                      "ist (Einstellung %1 verändert)")
                           .arg(CHAIN_KEY_ID_KEY)});
    r.status = KettenPruefung::Status::Intakt;
    r.anlagen = chain_layings(conn);
    return r;
}

KettenPruefung verify_chain_file(const QString &path, const QByteArray &key) {
    Connection conn(path);
    return verify_chain(conn, key);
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
    // the same traces as chain_trace: a file without any is laid over when
    // it is opened; a setting says nothing either way
    const QByteArray spuren =
        QStringLiteral("SELECT 1 FROM audit_log a WHERE a.tabelle = 'schema' AND (a.feld IN ('%1', '%2', '%3', '%4') OR "
                       "a.details LIKE 'Hash-Kette angelegt%' OR a.details LIKE 'Hash-Kette mit neuem Schlüssel%' OR "
                       "(a.details = 'Migration %5: %6' AND NOT EXISTS (SELECT 1 FROM audit_log w WHERE w.tabelle = "
                       "'schema' AND w.feld = '%7' AND w.id < a.id)))")
            .arg(CHAIN_LAID_FIELD, MASTER_SEAL_FIELD, CHAIN_BREAK_FIELD, CHAIN_REKEY_FIELD)
            .arg(CHAIN_DB_VERSION)
            .arg(CHAIN_MIGRATION_TEXT, CHAIN_WAITING_FIELD)
            .toUtf8();
    const bool kette = eins("SELECT 1 FROM pragma_table_info('audit_log') WHERE name = 'kette'");
    const bool hash = eins("SELECT 1 FROM pragma_table_info('buchungen') WHERE name = 'inhalt_hash'");
    return !eins(spuren.constData()) && !(kette && eins("SELECT 1 FROM audit_log WHERE kette IS NOT NULL")) &&
           !(hash && eins("SELECT 1 FROM buchungen WHERE inhalt_hash IS NOT NULL")) &&
           !eins("SELECT 1 FROM config WHERE key = 'hash_kette_schluessel'");
}

} // namespace velmora
