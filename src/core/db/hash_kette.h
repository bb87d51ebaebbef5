#pragma once

#include "security/kettenschluessel.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

namespace velmora {

class Connection;

// The keyed hash chain over the change log and the bookings.
//
// Every entry of audit_log carries in `kette` its chain value (64 lower-case
// hex digits):
//     kette(n) = HMAC-SHA256(K, prev ‖ E(n))
// where K is the chain key (see kettenschluessel.h), prev the 32 raw bytes of
// the chain value of the entry before it by id (32 zero bytes for the first
// entry, and where that entry has none), and E(n) the canonical encoding of
// the entry.
//
// Every booking carries in `inhalt_hash` its content hash, written when its
// INSERT entry is written:
//     inhalt_hash = HMAC-SHA256(K, B(booking))
// over the columns that never change after insert. `storniert` and
// `geaendert_am` (set by the cancellation) are left out; the cancellation is
// covered by its STORNO entry instead.
//
// Canonical encoding: a four-byte tag ("VVA1" for an entry, "VVB1" for a
// booking), then each field in the fixed order below as
//     type (one ASCII byte) ‖ length (4 bytes, big-endian) ‖ bytes
// with the type taken from the value as SQLite stores it:
//     'N' NULL (no bytes), 'I' integer as decimal text ("-12"),
//     'R' real as the shortest fixed-notation decimal text that reads back to
//         the same double ("12.5", "0.1", "100000000000000000000"),
//     'T' text as its UTF-8 bytes, 'B' blob as its bytes.
// Entry fields: id, zeitpunkt, benutzer, aktion, tabelle, datensatz_id, feld,
// alter_wert, neuer_wert, details, and last the stored `inhalt_hash` of the
// booking when the entry is the INSERT of a booking (aktion 'INSERT', tabelle
// 'buchungen'), else NULL.
// Booking fields: id, datum, belegnr, buchungstyp, konto_id, gegenkonto_id,
// beschreibung, betrag, zahlungsart_id, notiz, benutzer_id, erstellt_am,
// projekt_id, koest_befreit.

/// Whether the database has the chain's columns.
bool has_chain_columns(Connection &conn);

/// Adds the columns where missing (no log line: a new database has them).
void add_chain_columns(Connection &conn);

/// Extends the chain by the entry `entryId` just written on this connection
/// (and seals the booking when the entry records its insert). Does nothing
/// without the columns or without a key. Never commits.
void extend_chain(Connection &conn, qint64 entryId);

/// Chains the whole book from its first entry: every booking without an
/// INSERT entry, and every cancelled one without a STORNO entry, first gets
/// one; then every booking gets its content hash and every entry its chain
/// value, in id order. Never commits. Returns the number of entries chained.
qint64 chain_existing_books(Connection &conn, const QByteArray &key);

/// After a change of the database key: checks the book under the old chain
/// key, chains it anew under the new one and writes the entry
/// "Hash-Kette mit neuem Schlüssel neu berechnet – Prüfung davor: {result}";
/// commits. The new key becomes the run's chain key. Does nothing for books without chain.
void rechain_books(Connection &conn, const QByteArray &oldKey, const QByteArray &newKey, const QString &benutzer);

/// Settings key marking books whose chain is to be laid anew under a new
/// key: "{identifier of the new key}\t{result of the check under the old
/// key}". Set and committed before the new key is stored, cleared with the
/// new chain: a run that ends in between leaves it for the next start.
inline const QString CHAIN_REKEY_KEY = QStringLiteral("hash_kette_neu");

/// Checks the book under the old key and marks it for the new one; commits.
/// Does nothing for books without chain.
void mark_rechain(Connection &conn, const QByteArray &oldKey, const QByteArray &newKey);

/// At start: a book marked for the run's key is chained anew under it, with
/// the entry rechain_books writes; a mark for another key (the change did
/// not happen) is dropped. Commits; true when it chained.
bool finish_pending_rechain(Connection &conn, const QString &benutzer);

/// Settings key marking books whose chain could not be laid (no key when the
/// columns were added); the next run with a key lays it.
inline const QString CHAIN_PENDING_KEY = QStringLiteral("hash_kette_ausstehend");

/// Settings key holding the identifier of the key the chain is laid with: a
/// keyed digest of a fixed text, which tells nothing about the key itself.
/// Books chained under another key (a backup from another installation, or
/// from before a change of the key) are told by it from changed books.
inline const QString CHAIN_KEY_ID_KEY = QStringLiteral("hash_kette_schluessel");

/// The identifier of a chain key (32 hex digits).
QString chain_key_id(const QByteArray &key);

/// Records the identifier of the run's key in books whose chain lacks it
/// (books chained before it was recorded); commits. Does nothing without
/// chain or key.
void note_chain_key(Connection &conn);

/// Lays a pending chain when the key is there now: chains the book, writes
/// the entry "Hash-Kette angelegt: {n} Einträge" and commits. True when done.
bool seal_pending_chain(Connection &conn, const QString &benutzer);

/// The seal of the chart of accounts and the payment types: a keyed digest
/// of every row of `konten` and `zahlungsarten` and of the settings of the
/// fiscal year's start and the tax status, kept in the chain as the
/// new value (field "stammdaten_siegel") of a System entry. A booking names
/// its account and payment type by id; what an id stands for (an account's
/// number, type and category, which payment type is the cash box) decides
/// every figure, so a change made past the program must show. The check
/// compares the rows with the last seal in the chain; an earlier state put
/// back with an earlier seal does not pass.
inline const QString MASTER_SEAL_FIELD = QStringLiteral("stammdaten_siegel");

/// Writes a new seal entry when the rows differ from the last seal, in the
/// caller's transaction. The first one says "Kontenplan und Zahlungsarten in
/// die Prüfung der Hash-Kette aufgenommen". Does nothing without chain,
/// without key, or for books chained under another key. audit_log calls it
/// after every entry on `konten`, `zahlungsarten` and `config`.
void seal_master_data(Connection &conn);
/// Seals books never sealed before (at start); commits when it did.
void seal_master_data_once(Connection &conn);

/// The first break of a chain.
struct KettenBruch {
    enum class Art {
        EintragFehlt,       // entries deleted (a gap in the ids)
        EintragVeraendert,  // one entry's columns changed
        EintragUmgestellt,  // entries inserted, reordered or replaced
        KettenwertFehlt,    // an entry without chain value
        BuchungFehlt,       // a booking whose INSERT entry remains was deleted
        BuchungVeraendert,  // a booking's content differs from its hash
        BuchungOhneHash,    // a booking without content hash
        BuchungOhneEintrag, // a booking without INSERT entry
        StornoEntfernt,     // a cancelled booking marked as not cancelled
        StornoOhneEintrag,  // a booking marked cancelled without STORNO entry
        KennungVeraendert,  // the chain is this key's, the books name another
        StammdatenVeraendert, // accounts or payment types differ from their last seal
    };
    Art art = Art::EintragVeraendert;
    qint64 eintragId = 0; // the entry at which the chain breaks (0: none)
    qint64 buchungId = 0; // the booking concerned (0: none)
    QString text;         // what differs, German
};

struct KettenPruefung {
    enum class Status {
        Intakt,
        Gebrochen,
        KeinSchluessel,
        NichtAngelegt,
        FremderSchluessel, // laid with another key (no entry carries this key's value)
        OhneKette,         // a backup that came without a whole chain (older layout, chain waiting or to be laid anew)
    };
    Status status = Status::NichtAngelegt;
    qint64 eintraege = 0; // entries checked
    qint64 buchungen = 0; // bookings checked
    std::optional<KettenBruch> bruch;
    bool intakt() const { return status == Status::Intakt; }
    /// Broken, or laid with a key this installation does not have: either
    /// way the books cannot be shown to be unchanged.
    bool nicht_bestanden() const {
        return status == Status::Gebrochen || status == Status::FremderSchluessel || status == Status::OhneKette;
    }
    /// One German line for the user, the log and the report.
    QString text() const;
};

/// How the check cuts the books by id into stretches that its threads take
/// in turn: at least `mindestens` ids to a stretch, at most `stuecke`
/// stretches of bookings and as many of entries; `leser` threads in all,
/// 0 for one per core (at most eight), never more than there are stretches.
struct KettenAufteilung {
    qint64 mindestens = 4096;
    int stuecke = 64;
    int leser = 0;
};

/// The schema version the migration that lays the chain brings books to:
/// books below it are chained when they are upgraded.
inline constexpr int CHAIN_DB_VERSION = 5;

/// Whether the database file, as it is (before any upgrade), lacks a whole
/// chain: no chain columns, a version below CHAIN_DB_VERSION (or none), a
/// chain still waiting for its key, or one to be laid anew under a new key. Such books are chained when they are opened,
/// over whatever they hold, so a backup like this cannot be checked. False
/// for a file that cannot be read (the restore's own checks say why).
bool chain_incomplete_file(const QString &path);

/// Walks the chain and every booking; reports the first break. Reads only,
/// one state of the books: outside a transaction further threads, each with
/// a connection of its own begun at the same state, share the work; inside
/// the caller's transaction everything is read on its connection.
KettenPruefung verify_chain(Connection &conn, const QByteArray &key = chain_key(), const KettenAufteilung &aufteilung = {});
/// The same on another database file (a backup), opened read-only.
KettenPruefung verify_chain_file(const QString &path, const QByteArray &key = chain_key(),
                                 const KettenAufteilung &aufteilung = {});

/// The check at start: runs on a thread of its own with its own connection
/// to the working database; `done` is called on that thread with the result
/// (not when cancelled). A second start while one runs does nothing.
void start_background_chain_check(std::function<void(const KettenPruefung &)> done = {});
/// Cancels a running check and waits for its thread. shutdown_db calls it
/// before the working file is closed.
void stop_background_chain_check();
/// The result of the last check at start, once there is one.
std::optional<KettenPruefung> background_chain_result();

/// The stored chain value of the last entry written on or before the date
/// (ISO, inclusive, by zeitpunkt); empty when there is none.
QString chain_value_until(Connection &conn, const QString &bisIso);

/// "3F2A-9C01-77DE-0B4C": the first 16 hex digits in four groups.
QString chain_fingerprint(const QString &chainValueHex);

/// The canonical encoding of one entry or booking as the chain hashes it.
QByteArray canonical_entry(Connection &conn, qint64 entryId);
QByteArray canonical_booking(Connection &conn, qint64 bookingId);
/// A real number in whole cents as the encoding writes it: the shortest
/// fixed notation ("12.5", "-0.05", "100") into `out` (room for 32 bytes),
/// returning its length; 0 for any other value, which takes the general
/// conversion instead.
size_t cent_text(double value, char *out);

} // namespace velmora
