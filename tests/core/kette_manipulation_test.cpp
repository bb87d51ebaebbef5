// Tamperings with the working file, as plain SQL, and what the check says
// about them: also after what the program does next (a restart, a change of
// a setting or an account, a new booking, the first start after an
// upgrade, a change of key), which must never make an earlier break pass.
#include "buchhaltung/buchungen.h"
#include "buchhaltung/konten.h"
#include "buchhaltung/storno.h"
#include "db/config_store.h"
#include "db/connection.h"
#include "db/hash_kette.h"
#include "db/migrations.h"
#include "db/open_books.h"
#include "db/schema_pruefung.h"
#include "files/db_file.h"
#include "db/monatssummen.h"
#include "buchhaltung/positionen.h"
#include "db/schema.h"
#include "security/kettenschluessel.h"
#include "temp_data_dir.h"
#include "verwaltung/einstellungen.h"

#include <QFile>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>

using namespace velmora;

namespace {

// The constants are inputs to the key derivation, not chain keys: each use goes through
// set_chain_key_from_database_key or derive_chain_key. They differ, so a change of key can be
// played through by deriving from one and then the other.
const QByteArray kDbKey = QByteArrayLiteral("lZ0wJ8p8Jm9v3B2yXc4WQk1h6GkqvQ3u8c3fYxX2a1Q=");
const QByteArray kNeuerDbKey = QByteArrayLiteral("neuer Datenbankschlüssel der Tests");

UserRecord admin() { return test::user_of(QStringLiteral("Admin")); }

/// What every start does to the books.
void neustart() { prepare_books(); }

// Each call opens a connection of its own, so it sees what earlier steps have committed. A result
// that does not convert to a number comes back as 0, which the table of cases also uses for "no
// entry".
qint64 zahl(const QString &sql, const QVariantList &p = {}) { return Connection().scalar(sql, p).toLongLong(); }

/// A book laid with its chain: three bookings through the program, 120,00 €
/// the first, the second cancelled.
class KetteManipulationTest : public test::DbTest {
protected:
    // The order matters. The chain key has to be in place before the migrations and the bookings
    // write chained entries, and the copy is taken last, so that it holds the bookings, the
    // cancellation and their log entries.
    void SetUp() override {
        DbTest::SetUp();
        set_chain_key_from_database_key(kDbKey);
        db_connection([](Connection &c) { run_migrations(c); });
        const qint64 konto = zahl("SELECT id FROM konten WHERE kontonr = '4000'");
        const qint64 bank = zahl("SELECT id FROM zahlungsarten WHERE bezeichnung = 'Bank'");
        // The last amount is typed with a decimal comma, the others as whole numbers, so the input
        // goes through the same reading of text as an amount entered by hand.
        const char *betraege[] = {"120", "1000", "7,50"};
        for (int i = 0; i < 3; ++i) {
            BuchungInput in;
            in.art = QStringLiteral("Einnahme");
            in.datumIso = QStringLiteral("2026-03-0%1").arg(i + 1);
            in.kontoId = konto;
            in.betrag = QString::fromLatin1(betraege[i]);
            in.belegnr = QStringLiteral("2026-000%1").arg(i + 1);
            in.beschreibung = QStringLiteral("Beitrag %1").arg(i + 1);
            in.zahlungsartId = bank;
            ids.push_back(save_buchung(test::user_of(QStringLiteral("Kassier")), in).id);
        }
        // From here on ids[1] is a cancelled booking while ids[0] and ids[2] are active. The cases
        // on the time of change depend on this: one rewrites the time of the cancellation, the
        // other puts a time on a booking that was not cancelled.
        storno_buchung(test::user_of(QStringLiteral("Kassier")), QStringLiteral("2026-0002"));
        // Committed pages may still lie in the write-ahead log beside the database. The checkpoint
        // moves them into the main file and empties the log; without it, the plain copy of the one
        // file below could lack the newest bookings.
        Connection().exec("PRAGMA wal_checkpoint(TRUNCATE)");
        rein = dir.file(QStringLiteral("rein.db"));
        ASSERT_TRUE(QFile::copy(paths().dbPath, rein));
        // The starting point must pass the check, or a break found later could not be put down to
        // the tampering.
        ASSERT_TRUE(verify_chain_file(paths().dbPath).intakt());
    }
    // The chain key is set through a free function and outlives the fixture, so it is replaced
    // here rather than carried into the next test.
    void TearDown() override { set_chain_key({}); }

    /// The untouched book back in place of the working file.
    void zuruecksetzen() {
        // QFile::copy does not overwrite, so the old database has to go first. Its -wal and -shm
        // companions go with it: they belong to the tampered state and must not lie beside the
        // restored copy when SQLite opens it.
        for (const char *s : {"", "-wal", "-shm"})
            QFile::remove(paths().dbPath + QString::fromLatin1(s));
        ASSERT_TRUE(QFile::copy(rein, paths().dbPath));
        // The test for the change of key leaves the new key set, and the restored copy is chained
        // under the first one.
        set_chain_key_from_database_key(kDbKey);
    }
    // The statements run in order on one connection and are committed together at the end. If one
    // is refused, the exception leaves before the commit; the tests for the cancellation mark rely
    // on it reaching them.
    static void sql(const QStringList &befehle) {
        Connection c;
        for (const QString &s : befehle)
            c.exec(s);
        c.commit();
    }
    // Gives the log entry that recorded the creation of a booking, the one a break in that booking
    // is reported at. The table name is part of the condition because datensatz_id alone could
    // also match a row of another table.
    qint64 insert_entry_of(qint64 buchung) const {
        return zahl("SELECT id FROM audit_log WHERE aktion = 'INSERT' AND tabelle = 'buchungen' AND datensatz_id = ?",
                    {buchung});
    }

    // In the order of laying, so ids[0] is receipt 2026-0001 and ids[2] is 2026-0003. The restored
    // copy holds the same rows, so the ids stay valid after every reset.
    std::vector<qint64> ids;
    QString rein;
};

using A = KettenBruch::Art;

// One row is a tampering, what the program does afterwards, and the break the check must then
// name. The expected entry is a function and not a number because some entries are written only
// while the case runs, such as the record of a detected break.
struct Fall {
    const char *name;
    QStringList sql;                // the tampering
    std::function<void()> danach;   // what the program does next
    A art;
    std::function<qint64()> eintrag; // the entry named (0: none)
    qint64 buchung;                  // index into ids + 1 (0: none)
    // A part of the result's text, not the whole of it, so rows can share wording and leave out
    // ids that are not known beforehand.
    QString sagt;
};

// Every case starts from the restored copy, edits it by SQL, lets the program act and then checks
// the file. Status, kind, entry, booking and text must all fit, so a break reported at the wrong
// place fails as well as one that goes unreported.
TEST_F(KetteManipulationTest, NothingStoredInTheBooksMakesTheProgramTrustOrReLayThem) {
    const QString b0 = QString::number(ids[0]);
    // The first booking was saved with 120, so 12 is a well-formed amount that only the chain can
    // tell from the recorded one.
    const QString betrag = "UPDATE buchungen SET betrag = 12 WHERE id = " + b0;
    // Read from the untouched book before any case runs. The case that plants a "laid anew" mark
    // needs the real identifier of the current key, so that the mark fits the key and still must
    // not be believed.
    const QString kennung = get_config(*std::make_unique<Connection>(), CHAIN_KEY_ID_KEY);
    const auto nichts = [] {};
    const auto e0 = [&] { return insert_entry_of(ids[0]); };
    // The smallest id is the first recorded break. Where several program steps follow the
    // tampering, this is the finding that has to be named, not a later one.
    const auto erster_bruch = [] {
        return zahl("SELECT MIN(id) FROM audit_log WHERE feld = ?", {CHAIN_BREAK_FIELD});
    };
    const auto kein = [] { return qint64{0}; };
    const auto einstellung = [] { set_einstellung(admin(), QStringLiteral("vereinsname"), QStringLiteral("Neu")); };
    const auto konto = [] {
        KontoInput k;
        k.kontonr = QStringLiteral("4711");
        k.bezeichnung = QStringLiteral("Flohmarkt");
        k.kategorie = QStringLiteral("Wirtschaftlicher Geschäftsbetrieb");
        save_konto(admin(), k);
    };
    // The new booking leaves the tampered one alone but writes further log entries. After the
    // newest entry was deleted, this moves the gap from the end of the log into its middle, so the
    // expected kind changes from JuengsteFehlen to EintragFehlt.
    const auto buchung = [] {
        BuchungInput in;
        in.art = QStringLiteral("Einnahme");
        in.datumIso = QStringLiteral("2026-04-01");
        in.kontoId = zahl("SELECT id FROM konten WHERE kontonr = '4000'");
        in.betrag = QStringLiteral("5");
        in.belegnr = QStringLiteral("2026-0010");
        in.beschreibung = QStringLiteral("danach");
        in.zahlungsartId = zahl("SELECT id FROM zahlungsarten WHERE bezeichnung = 'Bank'");
        save_buchung(test::user_of(QStringLiteral("Kassier")), in);
    };
    // Setting the stored version one below DB_VERSION makes the next start take the path of an
    // upgrade, with the tampering already in the book.
    const auto nach_upgrade = [] {
        sql({QStringLiteral("UPDATE config SET value = '%1' WHERE key = 'db_version'").arg(DB_VERSION - 1)});
        neustart();
    };
    const char *const stammdaten = "festgestellt: Kontenplan, Zahlungsarten oder Grundeinstellungen wurden "
                                   "außerhalb des Programms verändert";
    // The same edit can appear with different results. A moved fiscal year with nothing after it
    // is StammdatenVeraendert and names no entry, because the seal simply no longer fits. Followed
    // by a changed setting or a new account it is Festgestellt, because the mismatch was written
    // to the log before the seal was renewed. A new row therefore has to choose its kind by both
    // the edit and the step that follows.
    const Fall faelle[] = {
        // 1. the program's own markers, set by hand over a changed amount
        {"chain said to wait, restart",
         {betrag, "INSERT OR REPLACE INTO config (key, value) VALUES ('hash_kette_ausstehend', '1')"}, neustart,
         A::BuchungVeraendert, e0, 1, "Buchung 2026-0001"},
        {"chain said to be laid anew under this key, restart",
         {betrag, "INSERT OR REPLACE INTO config (key, value) VALUES ('hash_kette_neu', '" + kennung +
                      "' || char(9) || 'Hash-Kette intakt')"},
         neustart, A::BuchungVeraendert, e0, 1, "Buchung 2026-0001"},
        {"version set back, restart",
         {betrag, "UPDATE config SET value = '4' WHERE key = 'db_version'"}, neustart, A::BuchungVeraendert, e0, 1,
         "Buchung 2026-0001"},
        {"version set back to none, restart",
         {betrag, "DELETE FROM config WHERE key = 'db_version'"}, neustart, A::BuchungVeraendert, e0, 1,
         "Buchung 2026-0001"},
        {"changed amount, restart", {betrag}, neustart, A::BuchungVeraendert, e0, 1, "Buchung 2026-0001"},
        {"changed amount, setting changed", {betrag}, einstellung, A::BuchungVeraendert, e0, 1, "Buchung 2026-0001"},
        {"changed amount, account added", {betrag}, konto, A::BuchungVeraendert, e0, 1, "Buchung 2026-0001"},
        {"changed amount, new booking", {betrag}, buchung, A::BuchungVeraendert, e0, 1, "Buchung 2026-0001"},
        {"changed amount, first start after an upgrade", {betrag}, nach_upgrade, A::BuchungVeraendert, e0, 1,
         "Buchung 2026-0001"},
        // 2. the seal of the accounts and settings is checked before it is renewed
        {"account renumbered, first start re-adds the standard account",
         {"UPDATE konten SET kontonr = '4101' WHERE kontonr = '4100'"}, neustart, A::Festgestellt, erster_bruch, 0,
         stammdaten},
        {"expense account made of an income account and an unused one deleted, restart",
         {"UPDATE konten SET typ = 'Ausgabe' WHERE kontonr = '4200'",
          "DELETE FROM konten WHERE kontonr = '4300'"},
         neustart, A::Festgestellt, erster_bruch, 0, stammdaten},
        {"fiscal year moved, setting changed", {"UPDATE config SET value = '7' WHERE key = 'wj_start_monat'"},
         einstellung, A::Festgestellt, erster_bruch, 0, stammdaten},
        {"fiscal year moved, account added", {"UPDATE config SET value = '7' WHERE key = 'wj_start_monat'"}, konto,
         A::Festgestellt, erster_bruch, 0, stammdaten},
        {"fiscal year moved, then restart and a setting", {"UPDATE config SET value = '7' WHERE key = 'wj_start_monat'"},
         [&] {
             // Three steps in a row, two of them changes of the sealed data: the finding made at
             // the first must survive the renewals that come after it.
             einstellung();
             neustart();
             konto();
         },
         A::Festgestellt, erster_bruch, 0, stammdaten},
        {"fiscal year moved, nothing after", {"UPDATE config SET value = '7' WHERE key = 'wj_start_monat'"}, nichts,
         A::StammdatenVeraendert, kein, 0, "außerhalb des Programms verändert"},
        // 8. what the statutory documents print besides is sealed too
        {"a user's display name (BAO Erfasser)", {"UPDATE benutzer SET anzeigename = 'Jemand anderer' WHERE id = 1"},
         nichts, A::StammdatenVeraendert, kein, 0, "Name eines Benutzers"},
        {"the association's name", {"UPDATE config SET value = 'Anderer Verein' WHERE key = 'vereinsname'"}, nichts,
         A::StammdatenVeraendert, kein, 0, "Vereinsname"},
        {"a project written past the program, restart",
         {"INSERT INTO projekte (name, erstellt_am) VALUES ('Sommerfest', '2026-01-01 00:00:00')"}, neustart,
         A::StammdatenVeraendert, kein, 0, "Projektname"},
        {"the time of a cancellation (BAO GeaendertAm)",
         {"UPDATE buchungen SET geaendert_am = '2026-01-01 00:00:00' WHERE id = " + QString::number(ids[1])},
         nichts, A::GeaendertAmVeraendert, [&] { return insert_entry_of(ids[1]); }, 2,
         "Buchung 2026-0002 (ID " + QString::number(ids[1]) + ") trägt einen Änderungszeitpunkt"},
        {"a time of change on an active booking",
         {"UPDATE buchungen SET geaendert_am = '2026-03-05 10:00:00' WHERE id = " + b0}, nichts,
         A::GeaendertAmVeraendert, e0, 1, "den das Änderungsprotokoll nicht kennt"},
        // 7. the chain's values removed from a book whose records say it has one
        {"chain columns dropped",
         {"ALTER TABLE audit_log DROP COLUMN kette", "ALTER TABLE buchungen DROP COLUMN inhalt_hash"}, nichts,
         A::KetteEntfernt, [] { return zahl("SELECT MIN(id) FROM audit_log WHERE feld = 'stammdaten_siegel'"); }, 0,
         "aber ihre Kettenwerte fehlen (Spalte entfernt)"},
        {"chain columns dropped, version set back, restart",
         {"ALTER TABLE audit_log DROP COLUMN kette", "ALTER TABLE buchungen DROP COLUMN inhalt_hash",
          "UPDATE config SET value = '4' WHERE key = 'db_version'"},
         neustart, A::KetteEntfernt, [] { return zahl("SELECT MIN(id) FROM audit_log WHERE feld = 'stammdaten_siegel'"); },
         0, "aber ihre Kettenwerte fehlen"},
        // 10. the newest entries deleted leave a gap to the highest id handed out
        {"newest entry deleted", {"DELETE FROM audit_log WHERE id = (SELECT MAX(id) FROM audit_log)"}, nichts,
         A::JuengsteFehlen, [] { return zahl("SELECT MAX(id) + 1 FROM audit_log"); }, 0,
         "fehlt am Ende des Protokolls (gelöscht; die Datenbank hat diese Nummer schon vergeben)"},
        {"newest three entries deleted, restart",
         {"DELETE FROM audit_log WHERE id > (SELECT MAX(id) - 3 FROM audit_log)"}, neustart, A::JuengsteFehlen,
         [] { return zahl("SELECT MAX(id) + 1 FROM audit_log"); }, 0, "fehlen am Ende des Protokolls"},
        {"newest entry deleted, then a new booking",
         {"DELETE FROM audit_log WHERE id = (SELECT MAX(id) FROM audit_log)"}, buchung, A::EintragFehlt,
         [] { return zahl("SELECT MIN(a.id) + 1 FROM audit_log a WHERE NOT EXISTS (SELECT 1 FROM audit_log b WHERE "
                          "b.id = a.id + 1)"); },
         0, "fehlt (gelöscht)"},
        {"chain values emptied, restart", {"UPDATE audit_log SET kette = NULL", "UPDATE buchungen SET inhalt_hash = NULL"},
         neustart, A::KetteEntfernt, [] { return zahl("SELECT MIN(id) FROM audit_log WHERE feld = 'stammdaten_siegel'"); },
         0, "aber ihre Kettenwerte fehlen"},
    };
    for (const Fall &f : faelle) {
        SCOPED_TRACE(f.name);
        zuruecksetzen();
        sql(f.sql);
        f.danach();
        const KettenPruefung r = verify_chain_file(paths().dbPath);
        // The lines below dereference r.bruch, so the case must not go on unless a break was
        // found.
        ASSERT_EQ(r.status, KettenPruefung::Status::Gebrochen) << r.text().toStdString();
        EXPECT_EQ(r.bruch->art, f.art) << r.text().toStdString();
        // Called only now, after the tampering and the program's step. With a highest id of 50,
        // for example, deleting the newest three leaves 47, and MAX(id) + 1 then names 48, the
        // first one missing.
        EXPECT_EQ(r.bruch->eintragId, f.eintrag()) << r.text().toStdString();
        // The index counts from 1 so that 0 can mean no booking: 1 stands for ids[0], 2 for
        // ids[1], and 0 expects the booking id 0.
        EXPECT_EQ(r.bruch->buchungId, f.buchung ? ids[static_cast<size_t>(f.buchung - 1)] : 0) << r.text().toStdString();
        EXPECT_TRUE(r.text().contains(f.sagt)) << r.text().toStdString();
        // and the chain is never laid a second time
        EXPECT_EQ(zahl("SELECT COUNT(*) FROM audit_log WHERE feld = ?", {CHAIN_LAID_FIELD}), 1)
            << r.text().toStdString();
    }
}

// The chain is laid once, and says so in every result.
TEST_F(KetteManipulationTest, TheLayingStaysVisible) {
    const KettenPruefung r = verify_chain_file(paths().dbPath);
    ASSERT_TRUE(r.intakt());
    // Exactly one laying is expected, and the next lines read element 0, so a wrong count has to
    // stop the test here.
    ASSERT_EQ(r.anlagen.size(), 1u);
    EXPECT_EQ(r.anlagen[0].eintragId, zahl("SELECT id FROM audit_log WHERE feld = ?", {CHAIN_LAID_FIELD}));
    // The number of entries is taken from the result itself. What is fixed here is the wording and
    // the date, not how many entries the migrations happen to write.
    EXPECT_TRUE(r.text().contains(QStringLiteral("\nHash-Kette angelegt am 15.06.2026 über %1 zuvor ungeschützte Einträge")
                                      .arg(r.anlagen[0].ungeschuetzt)));
    // the record itself is chained: rewritten, it breaks the chain
    sql({"UPDATE audit_log SET neuer_wert = '0', details = 'Hash-Kette angelegt am 15.06.2026 über 0 zuvor "
         "ungeschützte Einträge' WHERE feld = 'hash_kette_angelegt'"});
    // The value and the readable text were rewritten together and agree with each other, so only
    // the chain over the record can show the change.
    const KettenPruefung v = verify_chain_file(paths().dbPath);
    ASSERT_TRUE(v.bruch);
    EXPECT_EQ(v.bruch->art, A::EintragVeraendert) << v.text().toStdString();
}

// A change of key chains the book anew only when the check under the old
// key passed and nothing changed since; a failed check stays reported.
TEST_F(KetteManipulationTest, AChangeOfKeyNeverTurnsABreakIntoSuccess) {
    // alt has to be the key the restored book is chained with, since the check before the change
    // runs under it; it is derived from the same constant the fixture uses.
    const QByteArray alt = derive_chain_key(kDbKey), neu = derive_chain_key(kNeuerDbKey);
    const QString betrag = "UPDATE buchungen SET betrag = 12 WHERE id = " + QString::number(ids[0]);
    // The two lists mark the moments that count: vorher runs before mark_rechain checks the book
    // under the old key, zwischen after that check but before the book is chained anew.
    struct Wechsel {
        const char *name;
        QStringList vorher, zwischen;
        bool unterbrochen; // the run ends after the new key is stored
        A art;
        const char *sagt;
    };
    // A change before the check is found by it and stays in the book as a recorded break. A change
    // after it leaves the change of key open instead. The last row keeps the first 33 characters
    // of the stored mark and replaces the rest, so the mark looks right at its start but its
    // binding no longer fits.
    const Wechsel faelle[] = {
        {"changed before the change of key", {betrag}, {}, false, A::Festgestellt,
         "festgestellt: Hash-Kette unterbrochen bei Eintrag"},
        {"changed before, the change cut short", {betrag}, {}, true, A::Festgestellt,
         "festgestellt: Hash-Kette unterbrochen bei Eintrag"},
        {"changed between the check and the new chain", {}, {betrag}, true, A::SchluesselwechselOffen,
         "nach der Prüfung vor dem Schlüsselwechsel verändert"},
        {"mark planted with a copied binding", {}, {"UPDATE config SET value = substr(value, 1, 33) || "
                                                    "'00000000000000000000000000000000000000000000000000000000000000"
                                                    "00' WHERE key = 'hash_kette_neu'"},
         true, A::SchluesselwechselOffen, "nicht mit dem neuen Schlüssel neu angelegt"},
    };
    for (const Wechsel &f : faelle) {
        SCOPED_TRACE(f.name);
        zuruecksetzen();
        sql(f.vorher);
        // Has to run while the book is still chained under the old key: it stores the result of
        // that check, which the later rechaining depends on.
        db_connection([&](Connection &c) { mark_rechain(c, alt, neu); });
        sql(f.zwischen);
        set_chain_key(neu);
        // A run that was cut short leaves only the mark behind, and the next start has to pick the
        // change up from there. Otherwise rechain_books finishes it directly. Both ways must
        // report the earlier break.
        if (f.unterbrochen)
            neustart();
        else
            db_connection([&](Connection &c) { rechain_books(c, alt, neu, "System"); });
        // The second round checks the book again after a restart, so a break that is reported once
        // and then smoothed over by the next start would fail here.
        for (int lauf = 0; lauf < 2; ++lauf) {
            const KettenPruefung r = verify_chain_file(paths().dbPath, neu);
            ASSERT_EQ(r.status, KettenPruefung::Status::Gebrochen) << r.text().toStdString();
            EXPECT_EQ(r.bruch->art, f.art) << r.text().toStdString();
            EXPECT_TRUE(r.text().contains(QString::fromUtf8(f.sagt))) << r.text().toStdString();
            neustart(); // and once more after a restart
        }
    }
    // untouched books pass, under the new key, with the check that came before
    zuruecksetzen();
    db_connection([&](Connection &c) { mark_rechain(c, alt, neu); });
    set_chain_key(neu);
    // The restart alone completes the change, as no call to rechain_books comes before it. This is
    // the counterpart to the interrupted cases above: the same path has to succeed when nothing
    // was changed.
    neustart();
    const KettenPruefung r = verify_chain_file(paths().dbPath, neu);
    EXPECT_TRUE(r.intakt()) << r.text().toStdString();
    // The entry with the highest id is the record of the rechaining, and it carries the result of
    // the check made under the old key.
    EXPECT_TRUE(Connection()
                    .scalar("SELECT details FROM audit_log ORDER BY id DESC LIMIT 1")
                    .toString()
                    .startsWith("Hash-Kette mit neuem Schlüssel neu berechnet – Prüfung davor: Hash-Kette intakt"));
}

// A cancellation mark is the integer 0 or 1 and nothing else: the schema
// refuses any other, and a book from before that rule with another mark is
// broken, before and after the upgrade that makes it strict.
TEST_F(KetteManipulationTest, ACancellationMarkOtherThanZeroOrOneNeverHidesABooking) {
    const QString b0 = QString::number(ids[0]);
    // Each value is refused before sql commits, so the booking stays as it was. NULL needs more
    // than the CHECK: NULL IN (0, 1) yields NULL, which SQLite does not count as a violation, so
    // another rule of the column has to refuse it.
    for (const char *wert : {"0.5", "'nein'", "2", "-1", "NULL"}) {
        SCOPED_TRACE(wert);
        EXPECT_ANY_THROW(sql({QStringLiteral("UPDATE buchungen SET storniert = %1 WHERE id = %2").arg(QString::fromLatin1(wert), b0)}));
    }
    // what converts to the integer 0 is stored as the integer 0
    sql({"UPDATE buchungen SET storniert = '0' WHERE id = " + b0, "UPDATE buchungen SET storniert = 0.0 WHERE id = " + b0});
    // The storage class is joined to the value so that both are compared at once: the integer 0
    // gives "integer0", while an unconverted text would give "text0" and a real number "real0.0".
    EXPECT_EQ(Connection().scalar("SELECT typeof(storniert) || storniert FROM buchungen WHERE id = ?", {ids[0]}).toString(),
              "integer0");
    EXPECT_TRUE(verify_chain_file(paths().dbPath).intakt());

    // books laid out before the rule: the table without its CHECK, and an
    // attachment that names the booking
    const auto alte_form = [&](const QString &wert) {
        // The attachment is a witness for the upgrade: its row refers to the booking and is
        // counted afterwards, so an upgrade that lost rows depending on the booking would be
        // noticed.
        zuruecksetzen();
        sql({"INSERT INTO belege (buchung_id, dateiname, original_name) VALUES (" + b0 + ", 'a.pdf', 'a.pdf')"});
        {
            // SQLite keeps the CHECK only as text in its schema table, so cutting it out there
            // gives the older form. The text must match the definition exactly, or the invalid
            // mark below would still be refused. The block closes this connection, and the next
            // one reads the changed definition.
            Connection c;
            c.exec("PRAGMA writable_schema = ON");
            c.exec("UPDATE sqlite_schema SET sql = replace(sql, ' CHECK(storniert IN (0, 1))', '') WHERE name = 'buchungen'");
            c.commit();
        }
        // wert is put in as an SQL literal, quotes included, so 'nein' arrives as text and 0.5 as
        // a number. The lowered version makes the next start run the upgrade.
        sql({QStringLiteral("UPDATE buchungen SET storniert = %1 WHERE id = %2").arg(wert, b0),
             QStringLiteral("UPDATE config SET value = '%1' WHERE key = 'db_version'").arg(DB_VERSION - 1)});
    };
    for (const QString &wert : {QStringLiteral("0.5"), QStringLiteral("'nein'"), QStringLiteral("2")}) {
        SCOPED_TRACE(wert.toStdString());
        alte_form(wert);
        // Checked before any start, while the invalid mark is still in the row, so the break is
        // found at the booking itself.
        KettenPruefung r = verify_chain_file(paths().dbPath);
        ASSERT_EQ(r.status, KettenPruefung::Status::Gebrochen) << r.text().toStdString();
        EXPECT_EQ(r.bruch->art, A::StornoUngueltig) << r.text().toStdString();
        EXPECT_EQ(r.bruch->buchungId, ids[0]);
        EXPECT_EQ(r.bruch->eintragId, insert_entry_of(ids[0]));
        // The mark is quoted in the message just as it is written in SQL, which is why the same
        // string serves for the update and for the expected text.
        EXPECT_TRUE(r.text().contains(QStringLiteral("Buchung 2026-0001 (ID %1) trägt einen ungültigen Stornovermerk (storniert = %2")
                                          .arg(ids[0])
                                          .arg(wert)))
            << r.text().toStdString();
        // the upgrade: strict from now on, the booking active, and the break stays
        neustart();
        EXPECT_EQ(Connection().scalar("SELECT typeof(storniert) || storniert FROM buchungen WHERE id = ?", {ids[0]}).toString(),
                  "integer0");
        EXPECT_EQ(zahl("SELECT COUNT(*) FROM belege WHERE buchung_id = ?", {ids[0]}), 1);
        // The upgraded table must have its rule back, so the update that worked on the older form
        // is now refused.
        EXPECT_ANY_THROW(sql({"UPDATE buchungen SET storniert = 0.5 WHERE id = " + b0}));
        for (int lauf = 0; lauf < 2; ++lauf) {
            r = verify_chain_file(paths().dbPath);
            ASSERT_EQ(r.status, KettenPruefung::Status::Gebrochen) << r.text().toStdString();
            // The upgrade has replaced the mark by 0, so the booking itself no longer shows
            // anything. What remains is the entry recorded at that moment, with receipt number, id
            // and the former value, and the kind changes from StornoUngueltig to Festgestellt.
            EXPECT_EQ(r.bruch->art, A::Festgestellt) << r.text().toStdString();
            EXPECT_TRUE(r.text().contains(QStringLiteral("festgestellt: ungültige Stornovermerke (weder 0 noch 1): "
                                                         "2026-0001 (ID %1): %2")
                                              .arg(ids[0])
                                              .arg(wert)))
                << r.text().toStdString();
            KontoInput k; // and after a change of the accounts
            // The rounds give 9900 and 9901, so the second one does not add the same account
            // again. Since the account is saved after the checks, the second round verifies a book
            // whose accounts have changed since the break was recorded.
            k.kontonr = QStringLiteral("9%1").arg(lauf + 900);
            k.bezeichnung = QStringLiteral("Neu");
            k.kategorie = QStringLiteral("Wirtschaftlicher Geschäftsbetrieb");
            save_konto(admin(), k);
        }
    }
}

// The monthly totals serve the dashboard only: an edited total moves no
// printed figure, and the check at start rebuilds it from the bookings and
// says so.
TEST_F(KetteManipulationTest, EditedMonthlyTotalsMoveNoPrintedFigureAndAreRebuiltAtStart) {
    // Taken before the totals are edited, as the figure every later balance is compared with.
    Decimal bank;
    {
        Connection c;
        bank = geldstand(c, QStringLiteral("Bank"), QStringLiteral("2026-12-31"));
    }
    // The column holds cents, so this adds 1000,00 € to the bank's total for March, the month of
    // the three bookings.
    sql({"UPDATE buchungs_monatssummen SET cent = cent + 100000 WHERE monat = '2026-03' AND zahlungsart_id = "
         "(SELECT id FROM zahlungsarten WHERE bezeichnung = 'Bank')"});
    neustart(); // survives a restart
    {
        Connection c;
        // The edit must still be there at this point. If the restart had already repaired it, the
        // equal balances below and the later rebuild would prove nothing.
        ASSERT_GT(monatssummen_abweichungen(c), 0);
        // statement, cash and bank book, asset overview and next year's opening read the bookings
        EXPECT_EQ(geldstand(c, QStringLiteral("Bank"), QStringLiteral("2026-12-31")), bank);
        // There are no bookings after 2026, so the balance carried into January has to be the same
        // as at the end of December.
        EXPECT_EQ(geldstand(c, QStringLiteral("Bank"), QStringLiteral("2027-01-31")), bank);
    }
    // The callback captures the promise by reference, so the promise has to live until the check
    // has delivered its result.
    std::promise<KettenPruefung> ergebnis;
    start_background_chain_check([&ergebnis](const KettenPruefung &r) { ergebnis.set_value(r); });
    auto f = ergebnis.get_future();
    // The wait is limited, so a check that never reports fails the test instead of hanging it.
    ASSERT_EQ(f.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    stop_background_chain_check();
    // Edited totals are not a break of the chain: the check reports an intact book and repairs the
    // totals besides.
    EXPECT_TRUE(f.get().intakt());
    Connection c;
    EXPECT_EQ(monatssummen_abweichungen(c), 0);
    // One entry only, so the rebuild is recorded and not repeated.
    EXPECT_EQ(zahl("SELECT COUNT(*) FROM audit_log WHERE tabelle = ? AND details = ?",
                   {MONATSSUMMEN_TABELLE, QString::fromUtf8(MONATSSUMMEN_NEU_TEXT)}),
              1);
    EXPECT_EQ(geldstaende(c, QStringLiteral("2026-12-31")), geldstaende_aus_buchungen(c, QStringLiteral("2026-12-31")));
    // The entry about the rebuild is part of the log too, so the chain has to be intact with it
    // included.
    EXPECT_TRUE(verify_chain_file(paths().dbPath).intakt());
}

// The schema is part of what is checked: what the program did not create is
// removed at the next start, a rewritten table is recorded, and a backup
// with a rewritten table is refused.
TEST_F(KetteManipulationTest, TheSchemaIsTheProgramsOrTheBreakIsRecorded) {
    // The texts are bound as parameters and replaced wherever they occur in the definition. The
    // search text therefore includes the start of the CHECK on storniert, so that a DEFAULT 0 of
    // another column is left alone.
    const auto schema_sql = [](const QString &from, const QString &to) {
        Connection c;
        c.exec("PRAGMA writable_schema = ON");
        c.exec("UPDATE sqlite_schema SET sql = replace(sql, ?, ?) WHERE name = 'buchungen'", {from, to});
        c.commit();
    };
    // Shows that foreign objects no longer act on new bookings. A doubling trigger would turn the
    // 10 into 20. The date is the one of the fixture's first booking on purpose: with the unique
    // index on datum still in place the second row would be refused, so the count of 2 shows that
    // it is gone.
    const auto zehn_euro = [] {
        BuchungInput in;
        in.art = QStringLiteral("Einnahme");
        in.datumIso = QStringLiteral("2026-03-01");
        in.kontoId = zahl("SELECT id FROM konten WHERE kontonr = '4000'");
        in.betrag = QStringLiteral("10");
        in.belegnr = QStringLiteral("2026-0020");
        in.beschreibung = QStringLiteral("nach dem Start");
        in.zahlungsartId = zahl("SELECT id FROM zahlungsarten WHERE bezeichnung = 'Bank'");
        const qint64 id = save_buchung(test::user_of(QStringLiteral("Kassier")), in).id;
        EXPECT_EQ(Connection().scalar("SELECT betrag FROM buchungen WHERE id = ?", {id}).toDouble(), 10.0);
        EXPECT_EQ(zahl("SELECT storniert FROM buchungen WHERE id = ?", {id}), 0);
        EXPECT_EQ(zahl("SELECT COUNT(*) FROM buchungen WHERE datum = '2026-03-01'"), 2);
    };
    struct Schema {
        const char *name;
        std::function<void()> aendern;
        const char *sagt;
    };
    // The first three rows add or replace objects that a start can drop, the last one rewrites the
    // table itself. The loop tells them apart by the word "Tabellendefinitionen" in the expected
    // text, so changing that wording also changes which checks a row goes through.
    const Schema faelle[] = {
        {"a trigger that doubles every new amount",
         [] {
             sql({"CREATE TRIGGER doppelt AFTER INSERT ON buchungen BEGIN UPDATE buchungen SET betrag = betrag * 2 "
                  "WHERE id = NEW.id; END"});
         },
         "festgestellt: Schemaobjekte, die das Programm nicht angelegt hat, entfernt: trigger doppelt"},
        {"one of the program's triggers rewritten",
         [] {
             sql({"DROP TRIGGER trg_suche_buchung_neu",
                  "CREATE TRIGGER trg_suche_buchung_neu AFTER INSERT ON buchungen BEGIN UPDATE buchungen SET "
                  "betrag = betrag * 2 WHERE id = NEW.id; END"});
         },
         "entfernt: trigger trg_suche_buchung_neu"},
        {"a view and an index of its own",
         [] { sql({"CREATE VIEW v AS SELECT 1", "CREATE UNIQUE INDEX idx_fremd ON buchungen(datum)"}); },
         "entfernt: index idx_fremd, view v"},
        {"cancelled by default", [&] { schema_sql("DEFAULT 0 CHECK(storniert", "DEFAULT 1 CHECK(storniert"); },
         "festgestellt: Tabellendefinitionen außerhalb des Programms verändert: Tabelle buchungen: Spalte storniert "
         "mit „default 1“"},
    };
    for (const Schema &f : faelle) {
        SCOPED_TRACE(f.name);
        zuruecksetzen();
        f.aendern();
        // a backup like this is refused where its tables were rewritten,
        // and its triggers, views and indexes are not taken over
        const QString kopie = dir.file(QStringLiteral("sicherung.db"));
        // Every case uses the same name for the backup, and the copy does not overwrite.
        QFile::remove(kopie);
        // The tampering may still lie only in the write-ahead log; without this step the copied
        // backup could look untouched.
        Connection().exec("PRAGMA wal_checkpoint(TRUNCATE)");
        ASSERT_TRUE(QFile::copy(paths().dbPath, kopie));
        if (QString::fromUtf8(f.sagt).contains(QStringLiteral("Tabellendefinitionen"))) {
            // The exception is caught by hand because its message matters too: it must name the
            // table, the column and the changed default. An exception of another type is not
            // caught here and fails the test as well.
            try {
                validate_program_database(kopie);
                ADD_FAILURE() << "angenommen";
            } catch (const InputError &e) {
                EXPECT_TRUE(e.message().contains(QStringLiteral(
                    "Tabellendefinitionen der Datei wurden außerhalb des Programms verändert: Tabelle buchungen: Spalte "
                    "storniert mit „default 1“")))
                    << e.message().toStdString();
            }
        } else {
            EXPECT_NO_THROW(validate_program_database(kopie));
        }
        neustart();
        // The booking is tried only where the start has removed the foreign objects. A rewritten
        // table is a recorded finding, not something dropped, so that row is left out.
        if (!QString::fromUtf8(f.sagt).contains(QStringLiteral("Tabellendefinitionen")))
            zehn_euro();
        for (int lauf = 0; lauf < 2; ++lauf) {
            const KettenPruefung r = verify_chain_file(paths().dbPath);
            ASSERT_EQ(r.status, KettenPruefung::Status::Gebrochen) << r.text().toStdString();
            EXPECT_EQ(r.bruch->art, A::Festgestellt) << r.text().toStdString();
            EXPECT_TRUE(r.text().contains(QString::fromUtf8(f.sagt))) << r.text().toStdString();
            neustart(); // recorded once, reported for ever
        }
        // By now the program has started three times on this book, once before the loop and once
        // in each round, and the same finding must not have been written again.
        EXPECT_LE(zahl("SELECT COUNT(*) FROM audit_log WHERE feld = ?", {CHAIN_BREAK_FIELD}), 1);
        Connection c;
        // A further run has to find nothing left to remove, since the starts before have already
        // done it. Only the rewritten table may still be named.
        EXPECT_TRUE(schema_bereinigen(c).isEmpty() ||
                    QString::fromUtf8(f.sagt).contains(QStringLiteral("Tabellendefinitionen")));
    }
}

} // namespace
