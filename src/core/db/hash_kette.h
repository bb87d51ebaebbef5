#pragma once

#include "security/kettenschluessel.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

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
// covered by its STORNO entry instead, which records geaendert_am (field
// `geaendert_am`), and `storniert` must be stored as the integer 0 or 1.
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

/// The chain's own history is kept in System entries on the table
/// 'schema', chained like every other entry, and so as trustworthy as the
/// chain: only what the chain covers is believed, never a setting.
///
/// A chain laid over entries that were there before it (unchecked, as
/// nothing could check them): neuer_wert holds how many there were, details
/// "Hash-Kette angelegt am {dd.MM.yyyy} über {n} zuvor ungeschützte Einträge".
inline const QString CHAIN_LAID_FIELD = QStringLiteral("hash_kette_angelegt");
/// The chain could not be laid when its columns were added (no key): it is
/// laid at the first start with a key, if the book still has none.
inline const QString CHAIN_WAITING_FIELD = QStringLiteral("hash_kette_ausstehend");
/// A break the program found and recorded (before a change of key, or
/// accounts and settings that differed from their last seal): every later
/// check reports it, whatever is laid or sealed after it. neuer_wert holds
/// the break's text.
inline const QString CHAIN_BREAK_FIELD = QStringLiteral("kettenbruch");
/// Before a change of key: the check under the old key (details), for the
/// key named in neuer_wert.
inline const QString CHAIN_REKEY_FIELD = QStringLiteral("schluesselwechsel");
/// What the migration that lays the chain writes as its entry.
inline const QString CHAIN_MIGRATION_TEXT = QStringLiteral("Hash-Kette über Änderungsprotokoll und Buchungen");

/// The entry that shows the book had a chain (the chain's own records, a
/// seal, or the migration that laid it), -1 for chain values or a recorded
/// key without such an entry, 0 when the book never had one.
qint64 chain_trace(Connection &conn);

/// Lays the chain over the whole book without checking it: every booking
/// without an INSERT entry, and every cancelled one without a STORNO entry,
/// first gets one; the accounts are sealed; every booking gets its content
/// hash and every entry its chain value, in id order; last the entry
/// CHAIN_LAID_FIELD records it. Never commits. Returns the number of entries
/// that were there before. Callers lay a chain only over a book that never
/// had one (chain_trace 0), or on the user's explicit request (a restored
/// backup of another installation); the record keeps it visible for ever.
qint64 lay_chain(Connection &conn, const QByteArray &key);

/// Lays the chain of a book that never had one, under the run's key: true
/// when laid. A book whose entries already carry a whole chain from their
/// first (a new book: the program chains every entry as it writes it) gets
/// only the record, with no unprotected entries. Never commits.
bool lay_first_chain(Connection &conn);

/// A change of the database key, in one go: rekey_prepare, then
/// rekey_finish under the new key (which becomes the run's chain key).
/// Does nothing for books without chain.
void rechain_books(Connection &conn, const QByteArray &oldKey, const QByteArray &newKey, const QString &benutzer);

/// Settings key of a change of key under way: "{identifier of the new
/// key}\t{binding}", where the binding is a keyed digest under the new key
/// of the whole book as it stood after the check under the old key. Nothing
/// is trusted from it: the chain is laid anew under the new key only when
/// the book still gives the same binding, and a book that does not stays
/// broken.
inline const QString CHAIN_REKEY_KEY = QStringLiteral("hash_kette_neu");

/// Before the new key is stored: checks the book under the old key, records
/// a failed check as a break (CHAIN_BREAK_FIELD) and the check itself
/// (CHAIN_REKEY_FIELD), both chained under the old key, then stores the
/// binding; commits. Does nothing for books without chain.
void mark_rechain(Connection &conn, const QByteArray &oldKey, const QByteArray &newKey);

/// With the new key: a book still bound as it was marked is chained anew
/// under the run's key, with the entry "Hash-Kette mit neuem Schlüssel neu
/// berechnet – Prüfung davor: {check under the old key}". A mark for another
/// key, or books already chained under this one, drop the mark. Commits;
/// true when it chained.
bool finish_pending_rechain(Connection &conn, const QString &benutzer);

/// Settings key holding the identifier of the key the chain is laid with: a
/// keyed digest of a fixed text, which tells nothing about the key itself.
/// Books chained under another key (a backup from another installation, or
/// from before a change of the key) are told by it from changed books.
inline const QString CHAIN_KEY_ID_KEY = QStringLiteral("hash_kette_schluessel");

/// Records a break the program found (CHAIN_BREAK_FIELD), chained under the
/// run's key: every later check reports it. In the caller's transaction.
void record_chain_break(Connection &conn, const QString &text, const QString &details);

/// The identifier of a chain key (32 hex digits).
QString chain_key_id(const QByteArray &key);

/// Records the identifier of the run's key in books whose chain lacks it
/// (books chained before it was recorded); commits. Does nothing without
/// chain or key.
void note_chain_key(Connection &conn);

/// The seal of the chart of accounts and the payment types: a keyed digest
/// of every row of `konten` and `zahlungsarten` and of the settings of the
/// fiscal year's start and the tax status, kept in the chain as the
/// new value (field "stammdaten_siegel") of a System entry. A booking names
/// its account and payment type by id; what an id stands for (an account's
/// number, type and category, which payment type is the cash box) decides
/// every figure, so a change made past the program must show. The check
/// compares the rows with the last seal in the chain; an earlier state put
/// back with an earlier seal does not pass. Version 2 ("2:" and the digest,
/// tag "VVS2") also seals what the statutory documents print besides: the
/// projects' names (id, name), the users (id, benutzername, anzeigename) and
/// the setting `vereinsname`; a seal without the prefix is version 1.
inline const QString MASTER_SEAL_FIELD = QStringLiteral("stammdaten_siegel");

/// Writes a new seal entry when the rows differ from the last seal, in the
/// caller's transaction. The first one says "Kontenplan und Zahlungsarten in
/// die Prüfung der Hash-Kette aufgenommen". Before a seal is renewed, the
/// rows as they were last committed (the state before the caller's change)
/// are checked against the last seal; where they differ, the break is
/// recorded first (CHAIN_BREAK_FIELD), so that the new seal cannot make a
/// change made past the program pass. Does nothing without chain, without
/// key, or for books chained under another key. audit_log calls it after
/// every entry on `konten`, `zahlungsarten` and `config`.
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
        KetteEntfernt,      // the book's own records say it has a chain, its values are gone
        Festgestellt,       // a break the program found earlier and recorded in the chain
        StornoUngueltig,    // a cancellation mark that is neither the integer 0 nor 1
        JuengsteFehlen,     // the newest entries deleted: ids handed out beyond the last entry
        GeaendertAmVeraendert, // geaendert_am other than the time its cancellation recorded
        SchluesselwechselOffen, // changed after the check before a change of key: not chained anew
    };
    Art art = Art::EintragVeraendert;
    qint64 eintragId = 0; // the entry at which the chain breaks (0: none)
    qint64 buchungId = 0; // the booking concerned (0: none)
    QString text;         // what differs, German
};

/// A chain laid over entries nobody could check (CHAIN_LAID_FIELD, or the
/// migration of a book chained by an earlier version).
struct KettenAnlage {
    qint64 eintragId = 0;
    QString zeitpunkt;      // of the entry, "YYYY-MM-DD HH:MM:SS"
    qint64 ungeschuetzt = 0; // entries before it
    /// "Hash-Kette angelegt am 05.01.2027 über 12 zuvor ungeschützte Einträge"
    QString text() const;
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
    /// Where the chain was laid without a check, from the chain's own
    /// records; shown with every result.
    std::vector<KettenAnlage> anlagen;
    bool intakt() const { return status == Status::Intakt; }
    /// Broken, or laid with a key this installation does not have: either
    /// way the books cannot be shown to be unchanged.
    bool nicht_bestanden() const {
        return status == Status::Gebrochen || status == Status::FremderSchluessel || status == Status::OhneKette;
    }
    /// German text for the user, the log and the report: the result on the
    /// first line, then one line for each time the chain was laid.
    QString text() const;
};

/// The schema version the migration that lays the chain brings books to:
/// books below it are chained when they are upgraded.
inline constexpr int CHAIN_DB_VERSION = 5;

/// Whether the database file, as it is (before any upgrade), never had a
/// chain (none of the traces chain_trace looks for). Such books are chained
/// when they are opened, over whatever they hold, so a backup like this
/// cannot be checked. False for a file that cannot be read (the restore's
/// own checks say why).
bool chain_incomplete_file(const QString &path);

/// Walks the chain and every booking in one pass each, single-threaded, in
/// one read transaction (or the caller's transaction), and reports the
/// first break.
KettenPruefung verify_chain(Connection &conn, const QByteArray &key = chain_key());
/// The same on another database file (a backup).
KettenPruefung verify_chain_file(const QString &path, const QByteArray &key = chain_key());

/// The check at start: runs on a thread of its own with its own connection
/// to the working database, so that the window opens at once; `done` is
/// called on that thread with the result (not when cancelled). A second
/// start while one runs does nothing.
void start_background_chain_check(std::function<void(const KettenPruefung &)> done = {});
/// Cancels a running check (interrupting its connection) and waits for its
/// thread. shutdown_db calls it before the working file is closed.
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
