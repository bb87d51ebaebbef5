/*
 * Creates the three bank statement tables and two indexes, each only where it is missing, so
 * running it on a filled database keeps the rows. A statement line in bank_zeilen points to its
 * file in bank_dateien, and the unique pair of konto_iban and schluessel makes the database refuse
 * the same line of an account a second time. A column changed in this text does not reach a table
 * that already exists.
 */
#include "bank/bank_schema.h"

#include "db/connection.h"

namespace velmora::bank {

// SQLite checks the references to buchungen, rechnungen and konten on writes while foreign keys
// are switched on. Deleting an invoice then empties rechnung_id and keeps the line, whereas a
// booking still named by buchung_id cannot be deleted.
void bank_tabellen_anlegen(Connection &conn) {
    // The hash has no UNIQUE constraint, so one file can be recorded twice; repeated lines are
    // held off in bank_zeilen instead. schluss_cent may be NULL, which keeps a file without a
    // closing balance apart from one closing at 0.
    conn.exec(QStringLiteral(R"(CREATE TABLE IF NOT EXISTS bank_dateien (
        id INTEGER PRIMARY KEY AUTOINCREMENT,
        datei_hash TEXT NOT NULL,
        dateiname TEXT NOT NULL DEFAULT '',
        format TEXT NOT NULL,
        konto_iban TEXT NOT NULL DEFAULT '',
        zeilen_neu INTEGER NOT NULL DEFAULT 0,
        zeilen_bekannt INTEGER NOT NULL DEFAULT 0,
        schluss_datum TEXT DEFAULT '',
        schluss_cent INTEGER,
        importiert_am TEXT NOT NULL,
        importiert_von TEXT NOT NULL DEFAULT ''))"));
    // Amounts in whole cents, always positive; richtung says which way.
    // status: offen, zurueckgestellt, gebucht, kein_buchungsfall
    conn.exec(QStringLiteral(R"(CREATE TABLE IF NOT EXISTS bank_zeilen (
        id INTEGER PRIMARY KEY AUTOINCREMENT,
        datei_id INTEGER NOT NULL REFERENCES bank_dateien(id),
        konto_iban TEXT NOT NULL DEFAULT '',
        schluessel TEXT NOT NULL,
        position TEXT NOT NULL DEFAULT '',
        buchungsdatum TEXT NOT NULL,
        valutadatum TEXT DEFAULT '',
        betrag_cent INTEGER NOT NULL CHECK(betrag_cent >= 0),
        richtung TEXT NOT NULL CHECK(richtung IN ('CRDT','DBIT')),
        gegen_name TEXT DEFAULT '',
        gegen_iban TEXT DEFAULT '',
        gegen_bic TEXT DEFAULT '',
        referenz TEXT DEFAULT '',
        verwendungszweck TEXT DEFAULT '',
        zusatzinfo TEXT DEFAULT '',
        end_to_end_id TEXT DEFAULT '',
        mandats_id TEXT DEFAULT '',
        bank_referenz TEXT DEFAULT '',
        eintrag_referenz TEXT DEFAULT '',
        rueckgabe_grund TEXT DEFAULT '',
        bank_code TEXT DEFAULT '',
        originaltext TEXT NOT NULL DEFAULT '',
        status TEXT NOT NULL DEFAULT 'offen'
            CHECK(status IN ('offen','zurueckgestellt','gebucht','kein_buchungsfall')),
        status_grund TEXT DEFAULT '',
        buchung_id INTEGER REFERENCES buchungen(id),
        rechnung_id INTEGER REFERENCES rechnungen(id) ON DELETE SET NULL,
        konto_id INTEGER REFERENCES konten(id),
        erledigt_am TEXT DEFAULT '',
        erledigt_von TEXT DEFAULT '',
        UNIQUE(konto_iban, schluessel)))"));
    conn.exec(QStringLiteral("CREATE INDEX IF NOT EXISTS idx_bank_zeilen_status ON bank_zeilen(status)"));
    conn.exec(QStringLiteral("CREATE INDEX IF NOT EXISTS idx_bank_zeilen_iban ON bank_zeilen(gegen_iban)"));
    // A rule names its account and project without a foreign key, so that
    // an account without bookings can still be deleted; a rule whose
    // account is gone proposes nothing.
    conn.exec(QStringLiteral(R"(CREATE TABLE IF NOT EXISTS bank_regeln (
        id INTEGER PRIMARY KEY AUTOINCREMENT,
        name TEXT NOT NULL,
        text_enthaelt TEXT DEFAULT '',
        gegenpartei TEXT DEFAULT '',
        iban TEXT DEFAULT '',
        betrag_von_cent INTEGER,
        betrag_bis_cent INTEGER,
        richtung TEXT DEFAULT '' CHECK(richtung IN ('','CRDT','DBIT')),
        konto_id INTEGER NOT NULL,
        projekt_id INTEGER,
        text_vorlage TEXT DEFAULT '',
        erstellt_am TEXT NOT NULL,
        erstellt_von TEXT DEFAULT ''))"));
}

} // namespace velmora::bank
