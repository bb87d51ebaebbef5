/*
 * Brings a database, new or existing, to the layout the program works with and fills in its
 * default rows. The fixed lists of tables, later columns and indexes drive init_db, which works
 * through them in that order, because an index may name a column that was just added. Steps test
 * for what is already there, so running it at each opening keeps existing data. Column definitions
 * asked for along the way collect in one process-wide list, which the schema check reads. At the
 * end of the program, shutdown_db hands the database to the encryption layer through a shared
 * hook.
 */
#include "db/schema.h"
#include "db/monatssummen.h"
#include "db/suchindex.h"

#include "build_settings.h"
#include "config/logging.h"
#include "db/audit.h"
#include "db/config_store.h"
#include "db/settings.h"
#include "db/connection.h"
#include "db/encryption_hook.h"
#include "db/hash_kette.h"
#include "db/migrations.h"
#include "db/standard_konten.h"
#include "security/passwords.h"

#include <SQLiteCpp/Exception.h>

#include <QPair>
#include <QSet>

#include <mutex>

namespace velmora {
namespace {

// IF NOT EXISTS skips a table that is already there, whatever its columns, so an edit here reaches
// new databases only. A column that existing books need as well belongs in kUpgradeColumns or a
// migration. The schema check builds its reference from these statements too, so changing a
// default or CHECK here changes what it accepts in existing books.
const char *const kTables[] = {
    R"(CREATE TABLE IF NOT EXISTS config (
        key TEXT PRIMARY KEY,
        value TEXT))",
    R"(CREATE TABLE IF NOT EXISTS benutzer (
        id INTEGER PRIMARY KEY AUTOINCREMENT,
        benutzername TEXT UNIQUE NOT NULL,
        passwort_hash TEXT NOT NULL,
        anzeigename TEXT NOT NULL,
        rolle TEXT NOT NULL CHECK(rolle IN ('Admin','Kassier','Obmann','Rechnungspruefer','Mitglied')),
        aktiv INTEGER NOT NULL DEFAULT 1,
        erstellt_am TEXT NOT NULL DEFAULT '',
        pw_change_required INTEGER NOT NULL DEFAULT 0))",
    R"(CREATE TABLE IF NOT EXISTS konten (
        id INTEGER PRIMARY KEY AUTOINCREMENT,
        kontonr TEXT UNIQUE NOT NULL,
        bezeichnung TEXT NOT NULL,
        typ TEXT NOT NULL CHECK(typ IN ('Aktiv','Passiv','Einnahme','Ausgabe')),
        kategorie TEXT NOT NULL DEFAULT '',
        aktiv INTEGER NOT NULL DEFAULT 1))",
    R"(CREATE TABLE IF NOT EXISTS zahlungsarten (
        id INTEGER PRIMARY KEY AUTOINCREMENT,
        bezeichnung TEXT UNIQUE NOT NULL))",
    R"(CREATE TABLE IF NOT EXISTS buchungen (
        id INTEGER PRIMARY KEY AUTOINCREMENT,
        datum TEXT NOT NULL,
        belegnr TEXT NOT NULL,
        buchungstyp TEXT NOT NULL DEFAULT 'EA',
        konto_id INTEGER NOT NULL,
        gegenkonto_id INTEGER,
        beschreibung TEXT NOT NULL DEFAULT '',
        betrag REAL NOT NULL,
        zahlungsart_id INTEGER,
        notiz TEXT DEFAULT '',
        benutzer_id INTEGER,
        storniert INTEGER NOT NULL DEFAULT 0 CHECK(storniert IN (0, 1)),
        erstellt_am TEXT NOT NULL DEFAULT '',
        geaendert_am TEXT DEFAULT '',
        inhalt_hash TEXT))",
    R"(CREATE TABLE IF NOT EXISTS belege (
        id INTEGER PRIMARY KEY AUTOINCREMENT,
        buchung_id INTEGER NOT NULL REFERENCES buchungen(id) ON DELETE CASCADE,
        dateiname TEXT NOT NULL,
        original_name TEXT NOT NULL,
        dateityp TEXT DEFAULT '',
        hochgeladen_am TEXT NOT NULL DEFAULT ''))",
    R"(CREATE TABLE IF NOT EXISTS audit_log (
        id INTEGER PRIMARY KEY AUTOINCREMENT,
        zeitpunkt TEXT NOT NULL,
        benutzer TEXT NOT NULL DEFAULT 'System',
        aktion TEXT NOT NULL CHECK(aktion IN ('INSERT','UPDATE','DELETE','STORNO','LOGIN','LOGOUT','BACKUP','EXPORT','LOGIN_FAIL')),
        tabelle TEXT,
        datensatz_id INTEGER,
        feld TEXT,
        alter_wert TEXT,
        neuer_wert TEXT,
        details TEXT DEFAULT '',
        kette TEXT))",
    R"(CREATE TABLE IF NOT EXISTS projekte (
        id INTEGER PRIMARY KEY AUTOINCREMENT,
        name TEXT NOT NULL UNIQUE,
        beschreibung TEXT DEFAULT '',
        budget REAL DEFAULT 0,
        aktiv INTEGER NOT NULL DEFAULT 1,
        erstellt_am TEXT NOT NULL DEFAULT '',
        erstellt_von TEXT DEFAULT ''))",
    R"(CREATE TABLE IF NOT EXISTS stichproben (
        id INTEGER PRIMARY KEY AUTOINCREMENT,
        buchung_id INTEGER NOT NULL REFERENCES buchungen(id),
        erstellt_am TEXT NOT NULL DEFAULT '',
        erstellt_von TEXT NOT NULL DEFAULT '',
        geprueft INTEGER NOT NULL DEFAULT 0,
        geprueft_am TEXT DEFAULT '',
        geprueft_von TEXT DEFAULT '',
        ergebnis TEXT DEFAULT '',
        anmerkung TEXT DEFAULT ''))",
    R"(CREATE TABLE IF NOT EXISTS rechnungen (
        id INTEGER PRIMARY KEY AUTOINCREMENT,
        rechnungsnr TEXT UNIQUE NOT NULL,
        datum TEXT NOT NULL,
        kunde_name TEXT NOT NULL,
        kunde_adresse TEXT DEFAULT '',
        kunde_uid TEXT DEFAULT '',
        zahlungsziel_tage INTEGER DEFAULT 14,
        faellig_am TEXT DEFAULT '',
        status TEXT NOT NULL DEFAULT 'offen' CHECK(status IN ('offen','bezahlt','storniert')),
        netto_summe REAL NOT NULL DEFAULT 0,
        ust_satz REAL NOT NULL DEFAULT 0,
        ust_betrag REAL NOT NULL DEFAULT 0,
        brutto_summe REAL NOT NULL DEFAULT 0,
        notiz TEXT DEFAULT '',
        buchung_id INTEGER REFERENCES buchungen(id),
        erstellt_am TEXT NOT NULL DEFAULT '',
        erstellt_von TEXT DEFAULT '',
        bezahlt_am TEXT DEFAULT ''))",
    R"(CREATE TABLE IF NOT EXISTS rechnungspositionen (
        id INTEGER PRIMARY KEY AUTOINCREMENT,
        rechnung_id INTEGER NOT NULL REFERENCES rechnungen(id) ON DELETE CASCADE,
        pos_nr INTEGER NOT NULL DEFAULT 1,
        bezeichnung TEXT NOT NULL,
        menge REAL NOT NULL DEFAULT 1,
        einheit TEXT DEFAULT 'Stk',
        einzelpreis REAL NOT NULL DEFAULT 0,
        gesamtpreis REAL NOT NULL DEFAULT 0))",
    R"(CREATE TABLE IF NOT EXISTS checkliste_status (
        id INTEGER PRIMARY KEY AUTOINCREMENT,
        check_id TEXT NOT NULL,
        periode TEXT NOT NULL DEFAULT 'einmalig',
        erledigt INTEGER NOT NULL DEFAULT 0,
        erledigt_am TEXT DEFAULT '',
        erledigt_von TEXT DEFAULT '',
        UNIQUE(check_id, periode)))",
    R"(CREATE TABLE IF NOT EXISTS mitglieder (
        id INTEGER PRIMARY KEY AUTOINCREMENT,
        mitgliedsnr TEXT UNIQUE,
        anrede TEXT DEFAULT '',
        titel TEXT DEFAULT '',
        vorname TEXT NOT NULL,
        nachname TEXT NOT NULL,
        email TEXT DEFAULT '',
        telefon TEXT DEFAULT '',
        adresse TEXT DEFAULT '',
        plz TEXT DEFAULT '',
        ort TEXT DEFAULT '',
        geburtsdatum TEXT DEFAULT '',
        eintrittsdatum TEXT DEFAULT '',
        austrittsdatum TEXT DEFAULT '',
        mitgliedsbeitrag REAL DEFAULT 0,
        beitrag_bezahlt_bis TEXT DEFAULT '',
        status TEXT NOT NULL DEFAULT 'aktiv' CHECK(status IN ('aktiv','inaktiv','ausgetreten')),
        funktion TEXT DEFAULT '',
        notiz TEXT DEFAULT '',
        erstellt_am TEXT NOT NULL DEFAULT '',
        erstellt_von TEXT DEFAULT ''))",
};

// The definition is what follows the column name in ALTER TABLE ... ADD COLUMN, so SQLite's limits
// for that statement apply: a NOT NULL column needs a default other than NULL, and a REFERENCES
// column must default to NULL while foreign keys are enforced.
struct UpgradeColumn {
    const char *table;
    const char *column;
    const char *definition;
};

// Applied to new databases too. projekt_id, koest_befreit and mitglied_id are not in kTables and
// reach a new table from here, while storniert, pw_change_required and periode are in both lists,
// so on a new table their ALTER finds a duplicate and changes nothing.
const UpgradeColumn kUpgradeColumns[] = {
    {"buchungen", "storniert", "INTEGER NOT NULL DEFAULT 0"},
    {"buchungen", "projekt_id", "INTEGER REFERENCES projekte(id)"},
    {"buchungen", "koest_befreit", "INTEGER DEFAULT NULL"},
    {"benutzer", "pw_change_required", "INTEGER NOT NULL DEFAULT 0"},
    {"checkliste_status", "periode", "TEXT NOT NULL DEFAULT 'einmalig'"},
    {"rechnungen", "mitglied_id", "INTEGER REFERENCES mitglieder(id)"},
};

// `on` holds the table with its column list, pasted as it stands after ON in CREATE INDEX.
struct IndexDef {
    const char *name;
    const char *on;
};

// idx_buch_projekt needs projekt_id, which exists only after the upgrade columns have run. CREATE
// INDEX IF NOT EXISTS goes by name alone, so a new column list under an old name is not applied by
// init_db; schema_bereinigen sees the differing definition, drops the index and lays it anew.
const IndexDef kIndexes[] = {
    {"idx_buch_datum", "buchungen(datum)"},
    {"idx_buch_belegnr", "buchungen(belegnr)"},
    {"idx_buch_storniert", "buchungen(storniert)"},
    {"idx_buch_projekt", "buchungen(projekt_id)"},
    {"idx_belege_buch", "belege(buchung_id)"},
    {"idx_audit_zeit", "audit_log(zeitpunkt)"},
    {"idx_audit_tabelle", "audit_log(tabelle, datensatz_id)"},
    {"idx_stichproben_buch", "stichproben(buchung_id)"},
    {"idx_rech_status", "rechnungen(status)"},
    {"idx_rech_datum", "rechnungen(datum)"},
    {"idx_rechpos_rech", "rechnungspositionen(rechnung_id)"},
    {"idx_mitgl_status", "mitglieder(status)"},
    {"idx_mitgl_name", "mitglieder(nachname, vorname)"},
};

} // namespace

// Built from kIndexes at the first call, in the same order; the reference stays valid until static
// objects are destroyed at exit.
const QStringList &core_index_names() {
    static const QStringList names = [] {
        QStringList n;
        for (const auto &i : kIndexes)
            n << QString::fromLatin1(i.name);
        return n;
    }();
    return names;
}

namespace {
// The list grows from init_db on whichever connection runs it, the in-memory reference database
// included, so reads and writes take the mutex.
struct Upgrades {
    std::mutex mutex;
    QList<UpgradeDefinition> list;
};
// Allocated once and not destroyed, so the list and its mutex stay usable even while static
// objects are torn down at exit.
Upgrades &upgrades() {
    static Upgrades *u = new Upgrades;
    return *u;
}
} // namespace

// Returns a copy taken under the lock, so the caller can walk it while another thread adds
// definitions.
QList<UpgradeDefinition> upgrade_definitions() {
    std::lock_guard lock(upgrades().mutex);
    return upgrades().list;
}

// Tries the ALTER and reads the error instead of looking the column up first. The definition is
// noted before the attempt, so a column that already exists is known to the schema check as well.
bool add_column_if_missing(Connection &conn, const QString &table, const QString &column,
                           const QString &definition) {
    {
        // The lock covers the list only and is released before the ALTER, so no database work
        // happens while it is held.
        std::lock_guard lock(upgrades().mutex);
        bool bekannt = false;
        // All three parts must match for an entry to count as known. One column asked for with two
        // different definitions therefore gets two entries, and the schema check accepts the
        // clauses of both.
        for (const UpgradeDefinition &u : upgrades().list)
            bekannt = bekannt || (u.table == table && u.column == column && u.definition == definition);
        if (!bekannt)
            upgrades().list.append({table, column, definition});
    }
    // Table and column names come from fixed lists of the program, never
    // from input; SQLite cannot bind identifiers.
    try {
        conn.exec(QStringLiteral("ALTER TABLE %1 ADD COLUMN %2 %3").arg(table, column, definition));
        return true;
    } catch (const SQLite::Exception &e) {
        // Recognised by the text of SQLite's message, as in "duplicate column name: storniert".
        // Other errors, such as a missing table or a locked database, go on to the caller.
        if (QString::fromUtf8(e.what()).contains(QStringLiteral("duplicate column name")))
            return false;
        throw;
    }
}

// The same stored hash gives the same digest, so step 10 of init_db can compare by plain equality.
// Changing the prefix or the digest makes stored values miss, and the bcrypt check then runs once
// more.
QString default_password_check_digest(const QString &storedHash) {
    // a digest of a salted hash: it tells whether the hash changed and
    // nothing about the password
    return QStringLiteral("sha256:") + legacy_sha256_hex(storedHash);
}

// A variable that is set but empty counts as not set. init_db asks for this while the user table
// is empty, so changing the variable later leaves an existing administrator's password as it is.
QString initial_admin_password() {
    const QString env = qEnvironmentVariable("VELMORA_INITIAL_ADMIN_PASSWORD");
    if (!env.isEmpty())
        return env;
    return QString::fromUtf8(build::kInitialAdminPassword);
}

// ersterAdmin keeps its default of true here, so opening real books creates the administrator when
// there are no users.
void init_db() {
    db_connection([](Connection &conn) { init_db(conn); });
}

// The order of the steps matters: the table names are read before anything is created, columns
// come before indexes, and the database version is read before the caller runs the migrations. An
// exception from any step but the tenth leaves before the final commit.
void init_db(Connection &conn, bool ersterAdmin) {
    // 1. tables; a table made just now gets its later columns as well, but
    // that is no upgrade of existing data and is not logged as one
    QSet<QString> existingTables;
    {
        // Taken before the CREATE statements, since afterwards each table would look as if it had
        // been there. The upgrade log, the search index and the records of restored accounts
        // depend on this set.
        Query q = conn.query(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table'"));
        while (q.next())
            existingTables.insert(q.text(0));
    }
    for (const char *sql : kTables)
        conn.exec(QString::fromUtf8(sql));
    // 2. upgrade columns
    for (const auto &u : kUpgradeColumns) {
        const QString table = QString::fromLatin1(u.table);
        // The add must come first in this condition, because it has to run for new tables as well;
        // the second test only holds back the log line. In a new database projekt_id is added and
        // returns true, but buchungen is not in the set, so nothing is logged.
        if (add_column_if_missing(conn, table, QString::fromLatin1(u.column), QString::fromLatin1(u.definition)) &&
            existingTables.contains(table))
            log_info(QStringLiteral("Spalte '%1' zu %2 hinzugefügt (Upgrade)").arg(QString::fromLatin1(u.column), table));
    }
    // 3. indexes
    for (const auto &i : kIndexes)
        conn.exec(QStringLiteral("CREATE INDEX IF NOT EXISTS %1 ON %2")
                      .arg(QString::fromLatin1(i.name), QString::fromLatin1(i.on)));
    // 3b. monthly booking totals (filled at once where the table is new)
    monatssummen_anlegen(conn);
    // 3c. the search index of a new database (older books get it by migration)
    if (!existingTables.contains(QStringLiteral("buchungen")))
        suchindex_anlegen(conn);
    // 4. a new database
    if (!conn.exists(QStringLiteral("SELECT 1 FROM config WHERE key = 'vereinsname'"))) {
        // The vereinsname row marks a database whose settings were seeded before; with it present
        // this block is skipped.
        setting::VEREINSNAME.seed(conn);
        setting::WJ_START_MONAT.seed(conn);
        setting::WJ_START_TAG.seed(conn);
        setting::WAEHRUNG.seed(conn);
    }
    // 5.
    if (!conn.exists(QStringLiteral("SELECT 1 FROM config WHERE key = 'wj_start_monat'"))) {
        // Reached by books that have a vereinsname but no start month. In a new database step 4
        // has just written the month, so this does nothing. A start day already stored is kept,
        // because seed writes only where the key has no row.
        setting::WJ_START_MONAT.seed(conn);
        setting::WJ_START_TAG.seed(conn);
    }
    // 6.
    setting::KLEINUNTERNEHMER.seed(conn);
    // Outside the new-database branch, so older books without these keys get the rows too, while a
    // value already chosen stays.
    setting::KOEST_BEFREIT.seed(conn);
    // 7. payment types
    for (const QString &za : {QStringLiteral("Kassa"), QStringLiteral("Bank")})
        conn.exec(QStringLiteral("INSERT OR IGNORE INTO zahlungsarten (bezeichnung) VALUES (?)"), {za});
    // 8. standard chart of accounts, by number where missing. In existing
    // books an account put back is a change of the chart like any other: it
    // is recorded, which also renews the seal of the chart.
    const bool bestehend = existingTables.contains(QStringLiteral("konten"));
    // the PRAE account comes to existing books with its migration, which
    // records it as new rather than as put back
    const bool migrationAusstehend = bestehend && get_db_version(conn) < DB_VERSION;
    // Accounts are matched by number, so one that was renamed or deactivated under its standard
    // number is left as it is. In a new database migrationAusstehend is false and the whole list
    // goes in.
    for (const auto &k : STANDARD_KONTEN()) {
        if (migrationAusstehend && k.kontonr == PRAE_KONTO_NR)
            continue;
        // neu is 1 when the account was inserted and 0 when its number existed. The number is
        // bound twice, for the row and for the NOT EXISTS test. Unlike INSERT OR IGNORE, this
        // still raises an error when a row breaks another constraint, such as the CHECK on typ.
        const int neu =
            conn.exec(QStringLiteral("INSERT INTO konten (kontonr, bezeichnung, typ, kategorie, aktiv) "
                                     "SELECT ?, ?, ?, ?, 1 WHERE NOT EXISTS (SELECT 1 FROM konten WHERE kontonr = ?)"),
                      {k.kontonr, k.bezeichnung, k.typ, k.kategorie, k.kontonr});
        // lastInsertId is read as an argument, before audit_log runs, so it still names the new
        // account.
        if (bestehend && neu > 0)
            audit_log(conn, QStringLiteral("System"), QStringLiteral("INSERT"), QStringLiteral("konten"),
                      conn.lastInsertId(),
                      QStringLiteral("Standardkonto %1 – %2 wieder angelegt").arg(k.kontonr, k.bezeichnung));
    }
    // 9. initial administrator
    if (ersterAdmin && conn.scalar(QStringLiteral("SELECT COUNT(*) FROM benutzer")).toLongLong() == 0) {
        // pw_change_required = 1 forces a new password and also keeps this account out of step 10.
        // jetzt() is not built into SQLite, so the connection has to provide it.
        conn.exec(QStringLiteral("INSERT INTO benutzer (benutzername, passwort_hash, anzeigename, rolle, "
                                 "pw_change_required, erstellt_am) "
                                 "VALUES ('admin', ?, 'Administrator', 'Admin', 1, jetzt())"),
                  {hash_password(initial_admin_password())});
        log_info(QStringLiteral("Standard-Administrator 'admin' angelegt – beim ersten Login muss das Passwort "
                                "geändert werden."));
    }
    // 10. the former built-in default password must be replaced. Users who
    // must change their password anyway need no (slow) bcrypt check, and a
    // stored hash that was checked once before is not checked again: a
    // setting per user keeps a digest of the hash last found clean, so any
    // change of the hash (new password, restored backup) brings the check back.
    try {
        const QString former = QString::fromUtf8(build::kFormerDefaultPassword);
        // Results are collected first and written after the block below has ended the query, so
        // the rows are not changed while they are being read.
        QList<qint64> ids;
        QList<QPair<qint64, QString>> clean;
        {
            Query q = conn.query(QStringLiteral("SELECT id, passwort_hash FROM benutzer "
                                                 "WHERE benutzername = 'admin' AND pw_change_required = 0"));
            while (q.next()) {
                const qint64 id = q.integer(0);
                const QString digest = default_password_check_digest(q.text(1));
                // Example: hash A was checked and its digest stored, so the next start matches and
                // skips bcrypt. After a password change hash B gives another digest, is checked
                // once, and its digest replaces the old one.
                if (setting::default_password_checked(id).get(conn) == digest)
                    continue;
                // A match stores no digest; setting pw_change_required takes the user out of this
                // query until the password is changed.
                if (verify_password(former, q.text(1)))
                    ids << id;
                else
                    clean << qMakePair(id, digest);
            }
        }
        for (const auto &[id, digest] : clean)
            setting::default_password_checked(id).set(conn, digest);
        for (qint64 id : ids) {
            conn.exec(QStringLiteral("UPDATE benutzer SET pw_change_required = 1 WHERE id = ?"), {id});
            log_info(QStringLiteral("Bestehender Default-Admin: Passwortänderung wird erzwungen"));
        }
    } catch (const std::exception &e) {
        // A failure here does not stop the opening: the earlier steps are still committed below.
        log_warning(QStringLiteral("Prüfung auf das frühere Standardpasswort fehlgeschlagen: %1").arg(error_text(e)));
    }
    // 11.
    conn.commit();
}

void shutdown_db() {
    // the check at start reads the working file: it ends before the file goes
    stop_background_chain_check();
    // Nothing may leave these handlers, since this also runs from exit paths where no caller could
    // deal with an exception.
    try {
        // Called from every way out (window, event loop, signal, exit hook):
        // only the call that really encrypted says so.
        if (const auto &close = encryption_hook().close) {
            // The hook may be unset, in which case there is nothing to close. Its result tells
            // whether this call did the encrypting, so repeated calls log the message once.
            if (close()) log_info(QStringLiteral("Datenbank sicher verschluesselt und geschlossen"));
        }
    } catch (const std::exception &e) {
        log_error(QStringLiteral("Fehler beim Herunterfahren der Datenbank: %1").arg(error_text(e)));
    } catch (...) {
        log_error(QStringLiteral("Fehler beim Herunterfahren der Datenbank: unbekannter Fehler"));
    }
}

// One instance for the whole program, made at first use, so it can be filled in whatever the order
// of static initialisation; its functions are what shutdown_db calls.
EncryptionHook &encryption_hook() {
    static EncryptionHook hook;
    return hook;
}

} // namespace velmora
