/*
 * Creates the two PRAE tables and brings existing ones up to the current layout. For each table
 * the steps are create, add missing columns, then carry over values from older columns; the
 * indexes come last. Both public functions run the same upgrade, but only init_prae_tables
 * commits, so after the other one the commit is up to the caller. A repeated run adds only what is
 * missing.
 */
#include "prae/prae_schema.h"

#include "config/logging.h"
#include "db/connection.h"
#include "db/schema.h"

namespace velmora {
namespace {

const char *kEmpfaenger = R"(CREATE TABLE IF NOT EXISTS prae_empfaenger (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    vorname TEXT NOT NULL DEFAULT '',
    nachname TEXT NOT NULL DEFAULT '',
    geburtsdatum TEXT,
    svnr TEXT,
    adresse TEXT,
    plz TEXT,
    ort TEXT,
    funktion TEXT,
    aktiv INTEGER NOT NULL DEFAULT 1,
    notiz TEXT,
    erstellt_am TEXT NOT NULL DEFAULT '',
    erstellt_von TEXT DEFAULT ''))";

// `buchung_id` may be NULL, so a payment can exist without a booking. SQLite enforces the
// references only on connections that have foreign keys switched on.
const char *kAuszahlungen = R"(CREATE TABLE IF NOT EXISTS prae_auszahlungen (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    empfaenger_id INTEGER NOT NULL REFERENCES prae_empfaenger(id),
    datum TEXT NOT NULL,
    einsatztage INTEGER NOT NULL DEFAULT 1,
    betrag REAL NOT NULL,
    taetigkeit TEXT,
    veranstaltung TEXT,
    notiz TEXT,
    buchung_id INTEGER REFERENCES buchungen(id),
    erstellt_am TEXT NOT NULL DEFAULT '',
    erstellt_von TEXT DEFAULT ''))";

struct Col {
    const char *name;
    const char *definition;
};

// CREATE TABLE IF NOT EXISTS leaves an existing table as it is, so a new column must be entered
// here as well as in the statement above. A NOT NULL column needs a default, or SQLite refuses to
// add it.
const Col kEmpfaengerCols[] = {
    {"vorname", "TEXT NOT NULL DEFAULT ''"}, {"nachname", "TEXT NOT NULL DEFAULT ''"},
    {"geburtsdatum", "TEXT"}, {"plz", "TEXT"}, {"ort", "TEXT"}, {"funktion", "TEXT"}, {"notiz", "TEXT"},
};

// Rows that get `datum` this way start with '', which the carry-over in upgrade_prae_tables looks
// for. An added `buchung_id` has no foreign key, unlike in a new table.
const Col kAuszahlungCols[] = {
    {"datum", "TEXT NOT NULL DEFAULT ''"}, {"einsatztage", "INTEGER NOT NULL DEFAULT 1"},
    {"taetigkeit", "TEXT"}, {"veranstaltung", "TEXT"}, {"notiz", "TEXT"}, {"buchung_id", "INTEGER"},
};

void create_indexes(Connection &conn) {
    conn.exec(QStringLiteral("CREATE INDEX IF NOT EXISTS idx_prae_empf_name ON prae_empfaenger(nachname, vorname)"));
    conn.exec(QStringLiteral("CREATE INDEX IF NOT EXISTS idx_prae_ausz_empf ON prae_auszahlungen(empfaenger_id)"));
    conn.exec(QStringLiteral("CREATE INDEX IF NOT EXISTS idx_prae_ausz_datum ON prae_auszahlungen(datum)"));
}

/// The tables, with what the earlier layout lacks added and its values
/// carried over, and the indexes. Never commits.
void upgrade_prae_tables(Connection &conn);

} // namespace

void create_prae_tables_current_layout(Connection &conn) {
    // tables of the earlier layout get their columns before the indexes
    // that name them
    upgrade_prae_tables(conn);
}

void init_prae_tables(Connection &conn) {
    upgrade_prae_tables(conn);
    conn.commit();
    log_info(QStringLiteral("PRAE-Tabellen initialisiert"));
}

namespace {

void upgrade_prae_tables(Connection &conn) {
    conn.exec(QString::fromUtf8(kEmpfaenger));
    for (const auto &c : kEmpfaengerCols)
        if (add_column_if_missing(conn, QStringLiteral("prae_empfaenger"), QString::fromLatin1(c.name),
                                  QString::fromLatin1(c.definition)))
            log_info(QStringLiteral("PRAE: Spalte '%1' zu prae_empfaenger hinzugefügt").arg(QLatin1String(c.name)));
    try {
        // A new table has no `name` column and the UPDATE would fail, hence the test. The old name
        // goes unsplit into `nachname`, and only where that is empty, so later edits survive the
        // next run. A failure here is logged and the upgrade goes on, whereas errors from the
        // table and column steps reach the caller.
        if (conn.hasColumn(QStringLiteral("prae_empfaenger"), QStringLiteral("name")))
            conn.exec(QStringLiteral("UPDATE prae_empfaenger SET nachname = name "
                                     "WHERE (nachname IS NULL OR nachname = '') AND name IS NOT NULL AND name != ''"));
    } catch (const std::exception &e) {
        log_warning(QStringLiteral("PRAE: Übernahme alter Spaltenwerte fehlgeschlagen: %1").arg(error_text(e)));
    }

    conn.exec(QString::fromUtf8(kAuszahlungen));
    for (const auto &c : kAuszahlungCols)
        if (add_column_if_missing(conn, QStringLiteral("prae_auszahlungen"), QString::fromLatin1(c.name),
                                  QString::fromLatin1(c.definition)))
            log_info(QStringLiteral("PRAE: Spalte '%1' zu prae_auszahlungen hinzugefügt").arg(QLatin1String(c.name)));
    try {
        // Same pattern for the date: a `datum` already set wins over the old column.
        if (conn.hasColumn(QStringLiteral("prae_auszahlungen"), QStringLiteral("auszahlungsdatum")))
            conn.exec(QStringLiteral("UPDATE prae_auszahlungen SET datum = auszahlungsdatum "
                                     "WHERE (datum IS NULL OR datum = '') AND auszahlungsdatum IS NOT NULL "
                                     "AND auszahlungsdatum != ''"));
    } catch (const std::exception &e) {
        log_warning(QStringLiteral("PRAE: Übernahme alter Spaltenwerte fehlgeschlagen: %1").arg(error_text(e)));
    }

    create_indexes(conn);
}

} // namespace

} // namespace velmora
