/*
 * Checks what init_db() makes of an empty, a current and an older database: tables, columns,
 * indexes, constraints, standard accounts and the first administrator. Tests on DbTest find the
 * tables ready made; those named InitDb create a TempDataDir and call init_db() themselves,
 * because they prepare the data or the environment before a start. Several of them start twice or
 * more, since a later start must keep the user's changes and must not repeat work. The log text
 * and the count of bcrypt runs serve as evidence where the tables alone would not show it.
 */
#include "config/logging.h"
#include "db/audit.h"
#include "db/config_store.h"
#include "db/connection.h"
#include "db/migrations.h"
#include "db/schema.h"
#include "db/open_books.h"
#include "db/standard_konten.h"
#include "security/login.h"
#include "security/passwords.h"
#include "build_settings.h"
#include "temp_data_dir.h"

#include <QFile>
#include <QSet>

#include <gtest/gtest.h>

using namespace velmora;
using velmora::test::DbTest;

namespace {

QStringList columns(Connection &c, const QString &table) {
    QStringList out;
    Query q = c.query(QStringLiteral("SELECT name FROM pragma_table_info(?) ORDER BY cid"), {table});
    while (q.next())
        out << q.text(0);
    return out;
}

// Leaves out names that begin with "sqlite_", which SQLite makes itself, such as the indexes
// behind UNIQUE columns. Virtual tables and the tables that belong to them are of type "table" too
// and are therefore returned.
QStringList names(Connection &c, const QString &type) {
    QStringList out;
    Query q = c.query(QStringLiteral("SELECT name FROM sqlite_master WHERE type = ? AND name NOT LIKE 'sqlite_%' "
                                     "ORDER BY name"),
                      {type});
    while (q.next())
        out << q.text(0);
    return out;
}

// Puts the contents of the tables filled at the first start into one text, so that two states can
// be compared with a single check. Sorting by the first column keeps the order of the rows from
// causing a difference.
QString dump(Connection &c) {
    QString out;
    for (const char *t : {"config", "konten", "zahlungsarten", "benutzer", "audit_log"}) {
        // A table name cannot be bound as a parameter, so it is put into the text; the names come
        // only from the fixed list above.
        Query q = c.query(QStringLiteral("SELECT * FROM %1 ORDER BY 1").arg(QLatin1String(t)));
        while (q.next())
            for (int i = 0; i < q.columnCount(); ++i)
                out += q.text(i) + u'|';
    }
    return out;
}

} // namespace

// Both directions count: a table, column or index too many fails just like a missing one. Whoever
// extends the schema has to extend these lists as well.
TEST_F(DbTest, NewDatabaseHasExactlyTheTablesAndColumns) {
    Connection c;
    // The columns stand in table order, so a new one belongs at the place where the finished table
    // has it, which is not necessarily the end.
    const QMap<QString, QStringList> expected{
        {"config", {"key", "value"}},
        {"benutzer",
         {"id", "benutzername", "passwort_hash", "anzeigename", "rolle", "aktiv", "erstellt_am", "pw_change_required"}},
        {"konten", {"id", "kontonr", "bezeichnung", "typ", "kategorie", "aktiv"}},
        {"zahlungsarten", {"id", "bezeichnung"}},
        {"buchungen",
         {"id", "datum", "belegnr", "buchungstyp", "konto_id", "gegenkonto_id", "beschreibung", "betrag",
          "zahlungsart_id", "notiz", "benutzer_id", "storniert", "erstellt_am", "geaendert_am", "inhalt_hash",
          "projekt_id", "koest_befreit"}},
        {"belege", {"id", "buchung_id", "dateiname", "original_name", "dateityp", "hochgeladen_am"}},
        // the search index: two trigram tables with their own tables, and
        // their lists of trigrams
        {"buchungen_suche", {"belegnr", "beschreibung", "notiz"}},
        {"buchungen_suche_config", {"k", "v"}},
        {"buchungen_suche_data", {"id", "block"}},
        {"buchungen_suche_idx", {"segid", "term", "pgno"}},
        {"belege_suche", {"original_name"}},
        {"belege_suche_config", {"k", "v"}},
        {"belege_suche_data", {"id", "block"}},
        {"belege_suche_idx", {"segid", "term", "pgno"}},
        {"suchwoerter_buchungen", {"term", "doc", "cnt"}},
        {"suchwoerter_belege", {"term", "doc", "cnt"}},
        {"buchungs_monatssummen",
         {"monat", "buchungstyp", "konto_id", "gegenkonto_id", "zahlungsart_id", "anzahl", "cent", "ungenau",
          "ohne_beleg"}},
        {"audit_log",
         {"id", "zeitpunkt", "benutzer", "aktion", "tabelle", "datensatz_id", "feld", "alter_wert", "neuer_wert",
          "details", "kette"}},
        {"projekte", {"id", "name", "beschreibung", "budget", "aktiv", "erstellt_am", "erstellt_von"}},
        {"stichproben",
         {"id", "buchung_id", "erstellt_am", "erstellt_von", "geprueft", "geprueft_am", "geprueft_von", "ergebnis",
          "anmerkung"}},
        {"rechnungen",
         {"id", "rechnungsnr", "datum", "kunde_name", "kunde_adresse", "kunde_uid", "zahlungsziel_tage", "faellig_am",
          "status", "netto_summe", "ust_satz", "ust_betrag", "brutto_summe", "notiz", "buchung_id", "erstellt_am",
          "erstellt_von", "bezahlt_am", "mitglied_id", "leistungsdatum", "konto_id"}},
        {"rechnungspositionen",
         {"id", "rechnung_id", "pos_nr", "bezeichnung", "menge", "einheit", "einzelpreis", "gesamtpreis"}},
        {"checkliste_status", {"id", "check_id", "periode", "erledigt", "erledigt_am", "erledigt_von"}},
        {"mitglieder",
         {"id", "mitgliedsnr", "anrede", "titel", "vorname", "nachname", "email", "telefon", "adresse", "plz", "ort",
          "geburtsdatum", "eintrittsdatum", "austrittsdatum", "mitgliedsbeitrag", "beitrag_bezahlt_bis", "status",
          "funktion", "notiz", "erstellt_am", "erstellt_von", "anonymisiert", "anonymisiert_am"}},
        {"prae_empfaenger",
         {"id", "vorname", "nachname", "geburtsdatum", "svnr", "adresse", "plz", "ort", "funktion", "aktiv", "notiz",
          "erstellt_am", "erstellt_von", "mitglied_id"}},
        {"sepa_mandate",
         {"id", "mitglied_id", "referenz", "unterschrieben", "schuldner_name", "iban", "bic", "schema", "sequenz",
          "zuletzt_verwendet", "widerrufen_am", "erstellt_am", "erstellt_von"}},
        {"prae_auszahlungen",
         {"id", "empfaenger_id", "datum", "einsatztage", "betrag", "taetigkeit", "veranstaltung", "notiz",
          "buchung_id", "erstellt_am", "erstellt_von"}},
        {"bank_dateien",
         {"id", "datei_hash", "dateiname", "format", "konto_iban", "zeilen_neu", "zeilen_bekannt", "schluss_datum",
          "schluss_cent", "importiert_am", "importiert_von"}},
        {"bank_zeilen",
         {"id", "datei_id", "konto_iban", "schluessel", "position", "buchungsdatum", "valutadatum", "betrag_cent",
          "richtung", "gegen_name", "gegen_iban", "gegen_bic", "referenz", "verwendungszweck", "zusatzinfo",
          "end_to_end_id", "mandats_id", "bank_referenz", "eintrag_referenz", "rueckgabe_grund", "bank_code",
          "originaltext", "status", "status_grund", "buchung_id", "rechnung_id", "konto_id", "erledigt_am",
          "erledigt_von"}},
        {"bank_regeln",
         {"id", "name", "text_enthaelt", "gegenpartei", "iban", "betrag_von_cent", "betrag_bis_cent", "richtung",
          "konto_id", "projekt_id", "text_vorlage", "erstellt_am", "erstellt_von"}},
    };
    QStringList tables = names(c, QStringLiteral("table"));
    QStringList want = expected.keys();
    // names() returns its list sorted, and the comparison depends on the order, so both sides have
    // to be sorted alike.
    want.sort();
    EXPECT_EQ(tables, want);
    for (auto it = expected.begin(); it != expected.end(); ++it)
        EXPECT_EQ(columns(c, it.key()), it.value()) << it.key().toStdString();

    QStringList idx = names(c, QStringLiteral("index"));
    // The list of indexes is the 13 core names plus the ten added here, 23 in all.
    QStringList wantIdx = core_index_names();
    wantIdx << "idx_mitgl_anon" << "idx_prae_empf_name" << "idx_prae_ausz_empf" << "idx_prae_ausz_datum"
            << "idx_buch_konto_datum" << "idx_prae_empf_mitglied" << "idx_rech_buchung" << "idx_mandate_mitglied"
            << "idx_bank_zeilen_status" << "idx_bank_zeilen_iban";
    wantIdx.sort();
    EXPECT_EQ(idx, wantIdx);
    // The expected list is built from core_index_names() itself, so a name lost there would be
    // lost from the expectation too. The fixed count notices that.
    EXPECT_EQ(core_index_names().size(), 13);
}

// The database itself has to refuse such values, whatever the program checks before. Each
// statement fills the columns it needs, so that the value outside the list is what it fails on.
TEST_F(DbTest, ChecksRefuseValuesOutsideTheirLists) {
    Connection c;
    const struct {
        const char *sql;
    } bad[] = {
        {"INSERT INTO benutzer (benutzername, passwort_hash, anzeigename, rolle) VALUES ('x','h','X','Chef')"},
        {"INSERT INTO konten (kontonr, bezeichnung, typ) VALUES ('9999','X','Sonstig')"},
        {"INSERT INTO audit_log (zeitpunkt, aktion) VALUES ('2026-01-01 00:00:00','DROP')"},
        {"INSERT INTO rechnungen (rechnungsnr, datum, kunde_name, status) VALUES ('R1','2026-01-01','K','offenbar')"},
        {"INSERT INTO mitglieder (vorname, nachname, status) VALUES ('A','B','tot')"},
        {"INSERT INTO belege (buchung_id, dateiname, original_name) VALUES (4711,'a','b')"},
    };
    // The last statement names a booking that does not exist. SQLite enforces foreign keys only on
    // connections where this is switched on, so the exception also proves that Connection does so.
    for (const auto &b : bad)
        EXPECT_THROW(c.exec(QString::fromLatin1(b.sql)), std::exception) << b.sql;
    // The other side of the rule: each action the program knows must pass the constraint. An
    // action added to audit_actions() but not to the table would fail here and not first in use.
    for (const QString &a : audit_actions())
        EXPECT_NO_THROW(c.exec(QStringLiteral("INSERT INTO audit_log (zeitpunkt, aktion) VALUES ('x', ?)"), {a}));
    // The accepted audit rows were only a trial and are taken back.
    c.rollback();
}

TEST_F(DbTest, SeedsDefaultsAccountsPaymentTypesAndAdministrator) {
    Connection c;
    EXPECT_EQ(get_config(c, "vereinsname"), "Mein Verein");
    EXPECT_EQ(get_config(c, "wj_start_monat"), "1");
    EXPECT_EQ(get_config(c, "wj_start_tag"), "1");
    EXPECT_EQ(get_config(c, "waehrung"), "EUR");
    EXPECT_EQ(get_config(c, "kleinunternehmer"), "1");
    EXPECT_EQ(get_config(c, "koest_befreit"), "1");
    EXPECT_EQ(get_config(c, "db_version"), QString::number(DB_VERSION));
    EXPECT_EQ(get_config(c, "eula_accepted"), "0");
    // The default "absent" tells a missing key from an empty value: the key has to exist and be
    // empty.
    EXPECT_EQ(get_config(c, "eula_version", "absent"), "");
    EXPECT_EQ(c.scalar("SELECT COUNT(*) FROM konten").toInt(), 130);
    EXPECT_EQ(c.scalar("SELECT COUNT(*) FROM konten WHERE aktiv = 1").toInt(), 130);
    EXPECT_EQ(c.scalar("SELECT bezeichnung FROM konten WHERE kontonr = '2000'").toString(),
              "Vereinsvermögen / Eigenkapital");
    // The ids are checked as well as the names, so the order in which the two payment types are
    // inserted matters.
    EXPECT_EQ(c.scalar("SELECT id FROM zahlungsarten WHERE bezeichnung = 'Kassa'").toInt(), 1);
    EXPECT_EQ(c.scalar("SELECT id FROM zahlungsarten WHERE bezeichnung = 'Bank'").toInt(), 2);
    EXPECT_EQ(c.scalar("SELECT COUNT(*) FROM zahlungsarten").toInt(), 2);
    Query q = c.query("SELECT benutzername, anzeigename, rolle, aktiv, pw_change_required, passwort_hash, erstellt_am "
                      "FROM benutzer");
    // ASSERT instead of EXPECT, because the lines below read from this row and make no sense
    // without it.
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.text(0), "admin");
    EXPECT_EQ(q.text(1), "Administrator");
    EXPECT_EQ(q.text(2), "Admin");
    EXPECT_EQ(q.integer(3), 1);
    // The first administrator has to choose a new password, since the initial one comes from a
    // setting.
    EXPECT_EQ(q.integer(4), 1);
    // The prefix of a bcrypt hash with cost 12. A lower cost would make guessing cheaper and has
    // to show up here.
    EXPECT_TRUE(q.text(5).startsWith("$2b$12$"));
    EXPECT_TRUE(verify_password(initial_admin_password(), q.text(5)));
    EXPECT_FALSE(q.text(6).isEmpty());
    // No second row: a new database has exactly one user.
    EXPECT_FALSE(q.next());
}

// Checks the built-in list itself, without a database, so a wrong entry is found apart from the
// code that inserts it.
TEST(StandardKonten, TypesAndCategoriesAreConsistent) {
    const auto &k = STANDARD_KONTEN();
    ASSERT_EQ(k.size(), 130u);
    // A set keeps one copy of equal numbers, so two accounts with the same number would leave
    // fewer than 130 entries in it.
    QSet<QString> numbers;
    QMap<QString, int> perType;
    for (const auto &a : k) {
        EXPECT_EQ(a.kontonr.size(), 4) << a.kontonr.toStdString();
        numbers.insert(a.kontonr);
        perType[a.typ]++;
    }
    EXPECT_EQ(numbers.size(), 130);
    // The four types together have to account for all 130 entries. One misspelt type would be
    // counted under its own name and leave the sum at 129.
    EXPECT_EQ(perType.value("Aktiv") + perType.value("Passiv") + perType.value("Einnahme") + perType.value("Ausgabe"),
              130);
    for (const char *nr : {"1000", "1100", "2000", "4900"})
        EXPECT_TRUE(numbers.contains(QLatin1String(nr))) << nr;
}

// A start fills in what is missing and leaves alone what is there. First two passes over an
// unchanged database must leave no trace, then the user's changes have to survive while the
// deleted defaults come back.
TEST_F(DbTest, SecondStartChangesNothingButRestoresDeletedStandardAccounts) {
    QString before;
    {
        Connection c;
        before = dump(c);
    }
    init_db();
    // The migrations are also called on their own, because they too must have no effect on a
    // database that is already up to date.
    db_connection([](Connection &c) { run_migrations(c); });
    {
        Connection c;
        EXPECT_EQ(dump(c), before);
        // user changes: a renamed and deactivated standard account, a deleted one, an own account
        c.exec("UPDATE konten SET bezeichnung = 'Handkassa', aktiv = 0 WHERE kontonr = '1000'");
        c.exec("DELETE FROM konten WHERE kontonr = '5400'");
        // An account outside the standard list, which a start must neither remove nor change.
        c.exec("INSERT INTO konten (kontonr, bezeichnung, typ) VALUES ('8000', 'Eigenes', 'Ausgabe')");
        c.exec("DELETE FROM config WHERE key = 'kleinunternehmer'");
        c.commit();
    }
    init_db();
    Connection c;
    // Name and active flag are joined into one text: "Handkassa0" means that the new name and the
    // deactivation were both kept.
    EXPECT_EQ(c.scalar("SELECT bezeichnung || aktiv FROM konten WHERE kontonr = '1000'").toString(), "Handkassa0");
    EXPECT_EQ(c.scalar("SELECT bezeichnung || aktiv FROM konten WHERE kontonr = '5400'").toString(),
              "Reisekosten allgemein1");
    // The 130 standard accounts, with 5400 restored, plus the user's own 8000.
    EXPECT_EQ(c.scalar("SELECT COUNT(*) FROM konten").toInt(), 131);
    EXPECT_EQ(get_config(c, "kleinunternehmer"), "1");
    EXPECT_EQ(c.scalar("SELECT COUNT(*) FROM benutzer").toInt(), 1);
}

// Builds four tables in a short older form before the first start, so that init_db() has to add
// the later columns to tables that already hold rows.
TEST(InitDb, OlderLayoutGainsEveryUpgradeColumnWithOneLogLine) {
    test::TempDataDir dir;
    {
        Connection c;
        // an older version's layout: none of the later columns
        c.exec("CREATE TABLE buchungen (id INTEGER PRIMARY KEY AUTOINCREMENT, datum TEXT NOT NULL, belegnr TEXT NOT "
               "NULL, buchungstyp TEXT NOT NULL DEFAULT 'EA', konto_id INTEGER NOT NULL, gegenkonto_id INTEGER, "
               "beschreibung TEXT NOT NULL DEFAULT '', betrag REAL NOT NULL, zahlungsart_id INTEGER, notiz TEXT "
               "DEFAULT '', benutzer_id INTEGER, erstellt_am TEXT NOT NULL DEFAULT '', geaendert_am TEXT DEFAULT '')");
        c.exec("CREATE TABLE benutzer (id INTEGER PRIMARY KEY AUTOINCREMENT, benutzername TEXT UNIQUE NOT NULL, "
               "passwort_hash TEXT NOT NULL, anzeigename TEXT NOT NULL, rolle TEXT NOT NULL, aktiv INTEGER NOT NULL "
               "DEFAULT 1, erstellt_am TEXT NOT NULL DEFAULT '')");
        c.exec("CREATE TABLE checkliste_status (id INTEGER PRIMARY KEY AUTOINCREMENT, check_id TEXT NOT NULL, "
               "erledigt INTEGER NOT NULL DEFAULT 0, erledigt_am TEXT DEFAULT '', erledigt_von TEXT DEFAULT '')");
        c.exec("CREATE TABLE rechnungen (id INTEGER PRIMARY KEY AUTOINCREMENT, rechnungsnr TEXT UNIQUE NOT NULL, "
               "datum TEXT NOT NULL, kunde_name TEXT NOT NULL, status TEXT NOT NULL DEFAULT 'offen', "
               "buchung_id INTEGER)");
        c.exec("INSERT INTO buchungen (datum, belegnr, konto_id, betrag) VALUES ('2020-01-01', '2020-0001', 1, 5)");
        // A user has to exist before the start, because the administrator is created only when
        // there is none.
        c.exec("INSERT INTO benutzer (benutzername, passwort_hash, anzeigename, rolle) VALUES ('kassier', 'x', "
               "'Kassier', 'Kassier')");
        c.commit();
    }
    init_db();
    const QString log = dir.logText();
    // Exactly one line for each of these columns. The texts contain umlauts, so they are read as
    // UTF-8.
    for (const char *line : {"Spalte 'storniert' zu buchungen hinzugefügt (Upgrade)",
                             "Spalte 'projekt_id' zu buchungen hinzugefügt (Upgrade)",
                             "Spalte 'koest_befreit' zu buchungen hinzugefügt (Upgrade)",
                             "Spalte 'pw_change_required' zu benutzer hinzugefügt (Upgrade)",
                             "Spalte 'periode' zu checkliste_status hinzugefügt (Upgrade)",
                             "Spalte 'mitglied_id' zu rechnungen hinzugefügt (Upgrade)"})
        EXPECT_EQ(log.count(QString::fromUtf8(line)), 1) << line;
    Connection c;
    // The old booking counts as not cancelled, but its koest_befreit stays NULL and not 0, which
    // keeps "never stated" apart from "no".
    EXPECT_EQ(c.scalar("SELECT storniert FROM buchungen").toInt(), 0);
    EXPECT_TRUE(c.scalar("SELECT koest_befreit FROM buchungen").isNull());
    // users exist: no administrator is created
    EXPECT_EQ(c.scalar("SELECT COUNT(*) FROM benutzer").toInt(), 1);
    // An existing user is not forced to change the password just because the column is new.
    EXPECT_EQ(c.scalar("SELECT pw_change_required FROM benutzer").toInt(), 0);
    // a second start logs no upgrade
    init_db();
    // The total over both starts: the six lines of the first and none of the second. It also shows
    // that the first start wrote no further line with this mark.
    EXPECT_EQ(dir.logText().count("(Upgrade)"), 6);
}

// An old database may still hold the former default password as a plain SHA-256 value. The start
// has to recognise this older form too and demand a change.
TEST(InitDb, FormerDefaultPasswordForcesAChange) {
    test::TempDataDir dir;
    init_db();
    {
        Connection c;
        // The flag is set to 0 along with the hash, so the 1 found later can only come from the
        // second start.
        c.exec("UPDATE benutzer SET passwort_hash = ?, pw_change_required = 0 WHERE benutzername = 'admin'",
               {legacy_sha256_hex(QStringLiteral("admin"))});
        c.commit();
    }
    init_db();
    Connection c;
    EXPECT_EQ(c.scalar("SELECT pw_change_required FROM benutzer WHERE benutzername = 'admin'").toInt(), 1);
    EXPECT_TRUE(dir.logText().contains("Bestehender Default-Admin: Passwortänderung wird erzwungen"));
}

// A new database gets these columns when its tables are created, not through the upgrade path, so
// a mention of an upgrade in the log would mislead.
TEST(InitDb, NewDatabaseLogsNoUpgradeColumns) {
    test::TempDataDir dir;
    init_db();
    const QString log = dir.logText();
    EXPECT_FALSE(log.contains("(Upgrade)")) << log.toStdString();
    EXPECT_TRUE(log.contains("Standard-Administrator 'admin' angelegt"));
    // the columns are there all the same
    Connection c;
    EXPECT_TRUE(columns(c, "buchungen").contains("koest_befreit"));
    EXPECT_TRUE(columns(c, "rechnungen").contains("mitglied_id"));
}

// The check for the former default password runs once per stored hash: a
// start that finds the same clean hash as last time runs no bcrypt for it.
TEST(InitDb, FormerDefaultPasswordIsCheckedOncePerStoredHash) {
    test::TempDataDir dir;
    qputenv("VELMORA_INITIAL_ADMIN_PASSWORD", "Start#Wert42");
    init_db();
    // Removed right after the start it is meant for. The variable belongs to the whole process and
    // would otherwise reach later tests that expect the built-in password.
    qunsetenv("VELMORA_INITIAL_ADMIN_PASSWORD");
    const QString former = QString::fromUtf8(build::kFormerDefaultPassword);
    // The hashes are made before the loop, so the bcrypt runs needed for them do not enter the
    // counts taken in the steps.
    const QString formerHash = hash_password(former);
    const QString cleanHash = hash_password("Neu#Wert4242");
    const QString otherCleanHash = hash_password("Noch#Wert4343");
    // Clears the flag together with the new hash, so that forced() shows what the next start
    // decided and not what an earlier step left.
    auto setHash = [](const QString &hash) {
        Connection c;
        c.exec("UPDATE benutzer SET passwort_hash = ?, pw_change_required = 0 WHERE benutzername = 'admin'", {hash});
        c.commit();
    };
    auto forced = [] {
        Connection c;
        return c.scalar("SELECT pw_change_required FROM benutzer WHERE benutzername = 'admin'").toInt() == 1;
    };
    struct Step {
        const char *name;
        QString hash;  // written before the start; empty = left as it is
        int bcrypts;   // bcrypt runs of init_db
        bool forcesChange;
    };
    // The steps build on one another and must keep their order. Only the last clean hash is
    // remembered, so a return to cleanHash after others counts as new and costs one bcrypt run
    // again.
    const Step steps[] = {
        {"Neues Passwort, erster Start: geprüft", cleanHash, 1, false},
        {"Gleicher Hash: keine Prüfung", QString(), 0, false},
        {"Noch einmal gleicher Hash: keine Prüfung", QString(), 0, false},
        {"Hash geändert: wieder geprüft", otherCleanHash, 1, false},
        {"Danach: keine Prüfung", QString(), 0, false},
        {"Früheres Standardpasswort zurück: geprüft und erzwungen", formerHash, 1, true},
        {"Zurück zu einem früher geprüften Hash: neu geprüft", cleanHash, 1, false},
        {"Wieder das frühere Standardpasswort: erzwungen", formerHash, 1, true},
    };
    // The log grows over all steps, so the expected number is a running total: 1 after the first
    // return of the former password, 2 after the second.
    int expectedForcedLines = 0;
    for (const Step &step : steps) {
        SCOPED_TRACE(step.name);
        if (!step.hash.isEmpty())
            setHash(step.hash);
        // The counter is never reset here, so only the difference around the start counts.
        const long before = bcrypt_runs();
        init_db();
        EXPECT_EQ(bcrypt_runs() - before, step.bcrypts);
        EXPECT_EQ(forced(), step.forcesChange);
        expectedForcedLines += step.forcesChange ? 1 : 0;
        EXPECT_EQ(dir.logText().count("Bestehender Default-Admin: Passwortänderung wird erzwungen"),
                  expectedForcedLines);
        if (step.forcesChange) {
            // a forced change is not checked again while it is pending
            const long again = bcrypt_runs();
            // This extra start must not write another line either; the running total of a
            // following step would show it.
            init_db();
            EXPECT_EQ(bcrypt_runs() - again, 0);
            EXPECT_TRUE(forced());
        }
    }
    // the marker tells nothing about the password: it is no hash of it
    Connection c;
    const QString marker = get_config(c, "default_pw_geprueft_1");
    // The last step stored formerHash, yet the marker still belongs to cleanHash from the step
    // before. A hit on the former password leaves the marker alone, which is why the same password
    // is found again when it returns.
    EXPECT_EQ(marker, default_password_check_digest(cleanHash));
    EXPECT_FALSE(marker.contains(cleanHash));
}

// What a command of velmoraverein-cli does before its work: open the books
// and log in. With the check above remembered, that is one bcrypt (the
// login's own), not two.
TEST(InitDb, OpeningAndLoginOfACommandRunOneBcrypt) {
    test::TempDataDir dir;
    qputenv("VELMORA_INITIAL_ADMIN_PASSWORD", "Start#Wert42");
    init_db();
    qunsetenv("VELMORA_INITIAL_ADMIN_PASSWORD");
    {
        Connection c;
        // Stored directly, so no marker exists yet for this hash and the first prepare_books() has
        // to check it.
        c.exec("UPDATE benutzer SET passwort_hash = ?, pw_change_required = 0 WHERE benutzername = 'admin'",
               {hash_password("Neu#Wert4242")});
        c.commit();
    }
    prepare_books(); // the first start after the change checks the new hash once
    // Two rounds show that the marker is kept from one opening to the next.
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        const long before = bcrypt_runs();
        prepare_books();
        const LoginResult login = attempt_login("admin", "Neu#Wert4242");
        EXPECT_EQ(login.status, LoginStatus::Ok) << login.message.toStdString();
        // Opening and login are counted together. Checking the password needs one run, so nothing
        // is left for prepare_books().
        EXPECT_EQ(bcrypt_runs() - before, 1);
    }
}

// The variable decides the first administrator's password. The log names the account that was
// created but must contain neither this password nor the built-in one.
TEST(InitDb, InitialPasswordComesFromTheEnvironmentAndIsNeverLogged) {
    test::TempDataDir dir;
    qputenv("VELMORA_INITIAL_ADMIN_PASSWORD", "Start#Wert42");
    init_db();
    qunsetenv("VELMORA_INITIAL_ADMIN_PASSWORD");
    Connection c;
    EXPECT_TRUE(verify_password("Start#Wert42", c.scalar("SELECT passwort_hash FROM benutzer").toString()));
    const QString log = dir.logText();
    EXPECT_TRUE(log.contains("admin"));
    EXPECT_FALSE(log.contains("Start#Wert42"));
    // With the variable gone, this is the password from the build settings, which must not be
    // logged even when it was not used.
    EXPECT_FALSE(log.contains(initial_admin_password()));
}

// The built-in password has to meet the rules that users' passwords are held to. The test relies
// on the variable being unset, since initial_admin_password() would otherwise not return the build
// setting.
TEST(InitDb, BuildSettingPassesThePolicy) {
    const QString pw = initial_admin_password();
    EXPECT_EQ(pw.size(), 10);
    EXPECT_TRUE(validate_password(pw).accepted) << validate_password(pw).message.toStdString();
}
