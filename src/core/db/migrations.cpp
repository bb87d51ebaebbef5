#include "db/migrations.h"

#include "config/constants.h"
#include "config/logging.h"
#include "db/audit.h"
#include "db/config_store.h"
#include "db/hash_kette.h"
#include "db/settings.h"
#include "db/connection.h"
#include "db/schema.h"
#include "db/standard_konten.h"
#include "db/monatssummen.h"
#include "db/suchindex.h"
#include "bank/bank_schema.h"
#include "prae/prae_schema.h"
#include "sepa/mandate.h"
#include "verwaltung/vereinsadresse.h"

#include <SQLiteCpp/Database.h>
#include <sqlite3.h>

#include <QRegularExpression>
#include <QScopeGuard>

namespace velmora {
namespace {

void migration_1(Connection &conn) { create_prae_tables_current_layout(conn); }

void migration_2(Connection &conn) {
    setting::EULA_ACCEPTED.seed(conn);
    setting::EULA_VERSION.seed(conn);
    setting::EULA_ACCEPTED_AT.seed(conn);
    setting::EULA_ACCEPTED_BY.seed(conn);
}

// init_db creates mitglieder without these two columns, so a new database gets them from this step
// too. Members already stored count as not anonymised through the default 0.
void migration_3(Connection &conn) {
    add_column_if_missing(conn, QStringLiteral("mitglieder"), QStringLiteral("anonymisiert"),
                          QStringLiteral("INTEGER DEFAULT 0"));
    add_column_if_missing(conn, QStringLiteral("mitglieder"), QStringLiteral("anonymisiert_am"),
                          QStringLiteral("TEXT DEFAULT ''"));
    // The index names a column added above and would fail before it. All three statements tolerate
    // being run again.
    conn.exec(QStringLiteral("CREATE INDEX IF NOT EXISTS idx_mitgl_anon ON mitglieder(anonymisiert)"));
}

void migration_4(Connection &conn) {
    add_column_if_missing(conn, QStringLiteral("rechnungen"), QStringLiteral("leistungsdatum"),
                          QStringLiteral("TEXT DEFAULT ''"));
}

void migration_hash_kette(Connection &conn) {
    add_chain_columns(conn);
    // Laid once in a book's life, over a book that never had a chain; a
    // book that had one (its version set back, say) is left to the check
    if (chain_trace(conn) > 0)
        return;
    if (chain_key().isEmpty()) {
        // books in the clear without their key: the chain is laid at the
        // first start that has the key again
        AuditEntry e;
        e.tabelle = QStringLiteral("schema");
        e.feld = CHAIN_WAITING_FIELD;
        e.details = QStringLiteral("Hash-Kette noch nicht angelegt: kein Datenbankschlüssel");
        audit_log(conn, QStringLiteral("System"), QStringLiteral("UPDATE"), e);
        log_warning(e.details);
        return;
    }
    lay_first_chain(conn);
}

// The monthly totals behind the dashboard: created where missing, then
// compared with the bookings and rebuilt on any difference.
void migration_monatssummen(Connection &conn) { monatssummen_pruefen_und_reparieren(conn); }

// The trigram index behind the search, filled from the bookings and
// attachments.
void migration_suchindex(Connection &conn) { suchindex_anlegen(conn); }

// A PRAE recipient may be a member. The link lets the GDPR
// deletion and anonymisation of the member reach the recipient's records.
void migration_prae_empfaenger_mitglied(Connection &conn) {
    if (!conn.hasTable(QStringLiteral("prae_empfaenger")))
        create_prae_tables_current_layout(conn);
    add_column_if_missing(conn, QStringLiteral("prae_empfaenger"), QStringLiteral("mitglied_id"),
                          QStringLiteral("INTEGER REFERENCES mitglieder(id)"));
    conn.exec(QStringLiteral("CREATE INDEX IF NOT EXISTS idx_prae_empf_mitglied ON prae_empfaenger(mitglied_id)"));
}

// Invoices remember the income account their payment books on; the PRAE
// payouts get their expense account in existing books; an association
// address kept whole in the street field is split into its parts.
void migration_konten_rechnungen_prae(Connection &conn) {
    add_column_if_missing(conn, QStringLiteral("rechnungen"), QStringLiteral("konto_id"), QStringLiteral("INTEGER"));
    // the tax figures ask of each income booking whether it is an invoice's payment
    conn.exec(QStringLiteral("CREATE INDEX IF NOT EXISTS idx_rech_buchung ON rechnungen(buchung_id)"));
    const int neu = conn.exec(
        QStringLiteral("INSERT INTO konten (kontonr, bezeichnung, typ, kategorie, aktiv) "
                       "SELECT '5450', ?, 'Ausgabe', 'Reisekosten', 1 WHERE NOT EXISTS (SELECT 1 FROM konten WHERE kontonr = '5450')"),
        {PRAE_KONTO_BEZEICHNUNG});
    if (neu > 0)
        audit_log(conn, QStringLiteral("System"), QStringLiteral("INSERT"), QStringLiteral("konten"), conn.lastInsertId(),
                  QStringLiteral("Standardkonto 5450 – %1 angelegt").arg(PRAE_KONTO_BEZEICHNUNG));
    const Vereinsadresse alt{get_config(conn, QStringLiteral("vereinsadresse")), get_config(conn, QStringLiteral("vereins_plz")),
                             get_config(conn, QStringLiteral("vereins_ort"))};
    const Vereinsadresse getrennt = vereinsadresse(conn);
    if (getrennt.strasse != alt.strasse || getrennt.plz != alt.plz || getrennt.ort != alt.ort) {
        speichere_vereinsadresse(conn, getrennt);
        audit_log(conn, QStringLiteral("System"), QStringLiteral("UPDATE"),
                  {.tabelle = QStringLiteral("config"),
                   .feld = QStringLiteral("vereinsadresse"),
                   .alter_wert = QStringLiteral("%1 | %2 | %3").arg(alt.strasse, alt.plz, alt.ort),
                   .neuer_wert = QStringLiteral("%1 | %2 | %3").arg(getrennt.strasse, getrennt.plz, getrennt.ort),
                   .details = QStringLiteral("Vereinsadresse in Straße, PLZ und Ort getrennt")});
    }
}

// SEPA mandates of the members, for the collection of their fees.
void migration_sepa_mandate(Connection &conn) { mandate_tabelle_anlegen(conn); }

// Bank statements: the imported files, their lines and the matching rules.
void migration_kontoauszug(Connection &conn) { bank::bank_tabellen_anlegen(conn); }

// Cancellation marks strictly 0 or 1: reports that test "storniert = 0"
// and a mark of 0.5 or 'nein' must never disagree about a booking. The
// table is rebuilt with a CHECK; a mark the program never writes is
// recorded as a break and taken as 0 (the check compares it with the
// booking's STORNO entry).
void migration_storniert_streng(Connection &conn) {
    const auto schema = [&conn] {
        return conn.scalar(QStringLiteral("SELECT sql FROM sqlite_schema WHERE type = 'table' AND name = 'buchungen'"))
            .toString();
    };
    QString sql = schema();
    if (sql.contains(QLatin1String("CHECK(storniert IN (0, 1))")))
        return; // a new book, or rebuilt already
    static const QRegularExpression spalte(QStringLiteral("\\bstorniert\\s+INTEGER\\s+NOT\\s+NULL\\s+DEFAULT\\s+0\\b"));
    static const QRegularExpression name(QStringLiteral("^CREATE TABLE\\s+\"?buchungen\"?"));
    if (!sql.contains(spalte) || !sql.contains(name))
        throw VereinError(QStringLiteral("Tabelle buchungen hat eine unerwartete Form"));
    sql.replace(spalte, QStringLiteral("storniert INTEGER NOT NULL DEFAULT 0 CHECK(storniert IN (0, 1))"));
    sql.replace(name, QStringLiteral("CREATE TABLE buchungen_streng"));
    conn.commit();
    // the rebuild drops the table: without foreign keys, so that nothing
    // that names a booking is deleted with it (set outside a transaction)
    sqlite3 *db = conn.raw().getHandle();
    sqlite3_exec(db, "PRAGMA foreign_keys=OFF", nullptr, nullptr, nullptr);
    const auto wieder = qScopeGuard([db] { sqlite3_exec(db, "PRAGMA foreign_keys=ON", nullptr, nullptr, nullptr); });
    try {
        QStringList falsch;
        for (Query q = conn.query(QStringLiteral("SELECT belegnr, id, quote(storniert) FROM buchungen WHERE "
                                                 "typeof(storniert) <> 'integer' OR storniert NOT IN (0, 1) ORDER BY id"));
             q.next();)
            falsch << QStringLiteral("%1 (ID %2): %3").arg(q.text(0), q.text(1), q.text(2));
        if (!falsch.isEmpty()) {
            record_chain_break(conn,
                               QStringLiteral("ungültige Stornovermerke (weder 0 noch 1): %1").arg(falsch.join(QStringLiteral(", "))),
                               QStringLiteral("Stornovermerke, die das Programm nie schreibt, als 0 übernommen: %1")
                                   .arg(falsch.join(QStringLiteral(", "))));
            conn.exec(QStringLiteral("UPDATE buchungen SET storniert = 0 WHERE typeof(storniert) <> 'integer' OR "
                                     "storniert NOT IN (0, 1)"));
        }
        QStringList neben; // indexes and triggers go with the table
        for (Query q = conn.query(QStringLiteral("SELECT sql FROM sqlite_schema WHERE tbl_name = 'buchungen' AND type IN "
                                                 "('index', 'trigger') AND sql IS NOT NULL"));
             q.next();)
            neben << q.text(0);
        const qint64 folge = conn.scalar(QStringLiteral("SELECT COALESCE(MAX(seq), 0) FROM sqlite_sequence WHERE name = "
                                                        "'buchungen'"))
                                 .toLongLong();
        conn.exec(sql);
        conn.exec(QStringLiteral("INSERT INTO buchungen_streng SELECT * FROM buchungen"));
        conn.exec(QStringLiteral("DROP TABLE buchungen"));
        // triggers of other tables name the table: renamed the way that
        // does not check them against a table that is gone for a moment
        sqlite3_exec(db, "PRAGMA legacy_alter_table=ON", nullptr, nullptr, nullptr);
        conn.exec(QStringLiteral("ALTER TABLE buchungen_streng RENAME TO buchungen"));
        sqlite3_exec(db, "PRAGMA legacy_alter_table=OFF", nullptr, nullptr, nullptr);
        for (const QString &s : neben)
            conn.exec(s);
        // the highest id ever handed out stays what it was
        conn.exec(QStringLiteral("UPDATE sqlite_sequence SET seq = MAX(seq, ?) WHERE name = 'buchungen'"), {folge});
        if (conn.exists(QStringLiteral("SELECT 1 FROM pragma_foreign_key_check")))
            throw VereinError(QStringLiteral("Verweise auf Buchungen nach dem Umbau nicht mehr gültig"));
        conn.commit();
    } catch (...) {
        conn.rollback();
        throw;
    }
}

} // namespace

// Equal numbers such as 7 and 7 pass, 8 and 7 throw. A negative target turns into a huge unsigned
// value in the cast and is therefore refused as well.
void check_migration_table(int target, size_t count) {
    if (static_cast<size_t>(target) != count)
        throw VereinError(QStringLiteral("DB_VERSION (%1) stimmt nicht mit Anzahl Migrationen (%2) überein! "
                                         "Bitte korrigieren.")
                              .arg(target)
                              .arg(count));
}

const std::vector<Migration> &MIGRATIONS() {
    static const std::vector<Migration> list = [] {
        std::vector<Migration> m{
            {migration_1, QStringLiteral("PRAE-Tabellen (Reiseaufwandsentschädigung)")},
            {migration_2, QStringLiteral("EULA-Tracking erweitern")},
            {migration_3, QStringLiteral("Mitglieder DSGVO-Löschfelder")},
            {migration_4, QStringLiteral("Rechnungen: Leistungsdatum (§ 11 UStG)")},
            {migration_hash_kette, CHAIN_MIGRATION_TEXT},
            {migration_monatssummen, QStringLiteral("Monatssummen der Buchungen")},
            {migration_suchindex, QStringLiteral("Suchindex für Buchungen und Belege")},
            {migration_prae_empfaenger_mitglied, QStringLiteral("PRAE-Empfänger: Verknüpfung mit Mitglied")},
            {migration_konten_rechnungen_prae, QStringLiteral("Einnahmenkonto der Rechnungen, Konto 5450 für PRAE, Vereinsadresse getrennt")},
            {migration_sepa_mandate, QStringLiteral("SEPA-Mandate der Mitglieder")},
            {migration_kontoauszug, QStringLiteral("Kontoauszüge: Dateien, Zeilen und Zuordnungsregeln")},
            {migration_storniert_streng, QStringLiteral("Stornovermerk nur 0 oder 1")},
        };
        check_migration_table(DB_VERSION, m.size());
        return m;
    }();
    return list;
}

namespace {
void seal_pending(Connection &conn, const QString &benutzer) {
    try {
        finish_pending_rechain(conn, benutzer);
        if (lay_first_chain(conn))
            conn.commit();
        note_chain_key(conn);
        seal_master_data_once(conn);
    } catch (const std::exception &e) {
        // the books stay usable; the check reports the missing chain
        conn.rollback();
        log_error(QStringLiteral("Hash-Kette konnte nicht angelegt werden: %1").arg(error_text(e)));
    }
}
} // namespace

// A missing entry and a failed read both give 0, and run_migrations then starts at step 1. The
// steps must therefore cope with tables and columns that are already there.
int get_db_version(Connection &conn) {
    try {
        return get_config_int(conn, QStringLiteral("db_version"), 0);
    } catch (const std::exception &e) {
        // a database without settings has never been migrated
        log_warning(QStringLiteral("Datenbankversion nicht lesbar, es gilt Version 0: %1").arg(error_text(e)));
        return 0;
    }
}

void set_db_version(Connection &conn, int version) {
    set_config(conn, QStringLiteral("db_version"), QString::number(version));
}

void run_migrations(Connection &conn, const QString &benutzer) {
    const auto &migrations = MIGRATIONS();
    const int current = get_db_version(conn);
    // A version above DB_VERSION also ends here: nothing is applied and the number is not lowered.
    if (current >= DB_VERSION) {
        log_debug(QStringLiteral("Datenbank-Schema aktuell (Version %1)").arg(current));
        seal_pending(conn, benutzer);
        return;
    }
    log_info(QStringLiteral("Datenbank-Migration: Version %1 → %2").arg(current).arg(DB_VERSION));
    for (int n = 1; n <= DB_VERSION; ++n) {
        if (n <= current)
            continue;
        // Step n sits at index n - 1. From version 4 the loop skips 1 to 4 and uses the indexes 4,
        // 5 and 6 to reach 7.
        const Migration &m = migrations[static_cast<size_t>(n - 1)];
        try {
            log_info(QStringLiteral("  Migration %1: %2").arg(n).arg(m.beschreibung));
            m.apply(conn);
            // The number is written before the commit, so that it is stored or undone together
            // with the step.
            set_db_version(conn, n);
            // A failed audit entry costs a warning only; the inner try keeps it from undoing the
            // migration.
            try {
                // through the one audit function, so that the entry joins the chain
                audit_log(conn, benutzer, QStringLiteral("UPDATE"), QStringLiteral("schema"), QVariant(),
                          QStringLiteral("Migration %1: %2").arg(n).arg(m.beschreibung));
            } catch (const std::exception &e) {
                log_warning(QStringLiteral("  Migration %1: Protokolleintrag fehlgeschlagen: %2").arg(n).arg(error_text(e)));
            }
            conn.commit();
            log_info(QStringLiteral("  ✓ Migration %1 erfolgreich").arg(n));
        } catch (const std::exception &e) {
            logger::log(LogLevel::Error, QStringLiteral("  ✗ Migration %1 fehlgeschlagen: %2").arg(n).arg(error_text(e)));
            // A failing rollback is caught separately, so that the exception below still reports
            // the error of the migration itself.
            try {
                conn.rollback();
            } catch (const std::exception &re) {
                log_error(QStringLiteral("  Rollback der Migration %1 fehlgeschlagen: %2").arg(n).arg(error_text(re)));
            }
            // Throwing ends the loop, because later steps may rely on this one. Steps committed
            // earlier stay. The last arg call fills both places in one pass, so a percent sign in
            // the error text is not taken for a marker.
            throw VereinError(QStringLiteral("Datenbank-Migration %1 fehlgeschlagen: %2\n\nBitte wenden Sie sich an "
                                             "den Support:\n%3")
                                  .arg(n)
                                  .arg(error_text(e), SUPPORT_EMAIL));
        }
    }
    log_info(QStringLiteral("Alle Migrationen abgeschlossen (Version %1)").arg(DB_VERSION));
    seal_pending(conn, benutzer);
}

} // namespace velmora
