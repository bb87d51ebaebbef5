/*
 * Builds real books through the program, then checks that the hash chain over audit entries and
 * bookings verifies when they are untouched and breaks where they were changed. The fixture lays
 * the chain and makes the bookings; tamper cases copy the database file, alter the copy with plain
 * SQL and compare the reported break with ids read from the original books. The chain key is state
 * shared outside any connection: it has to be set before run_migrations lays the chain, and the
 * fixture empties it afterwards. Further cases cover parallel writers, wrong or missing keys,
 * migration, rekeying and the exact bytes that go into the hashes.
 */
#include "buchhaltung/buchungen.h"
#include "buchhaltung/konten.h"
#include "buchhaltung/storno.h"
#include "db/audit.h"
#include "db/config_store.h"
#include "db/connection.h"
#include "db/hash_kette.h"
#include "db/migrations.h"
#include "db/schema.h"
#include "security/kettenschluessel.h"
#include "security/login.h"
#include "temp_data_dir.h"
#include "verwaltung/einstellungen.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <atomic>
#include <charconv>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <thread>

using namespace velmora;
using velmora::test::DbTest;

namespace {

// a fixed database key (Fernet key text) for the tests
const QByteArray kDbKey = QByteArrayLiteral("lZ0wJ8p8Jm9v3B2yXc4WQk1h6GkqvQ3u8c3fYxX2a1Q=");

UserRecord kassier() { return test::user_of(QStringLiteral("Kassier")); }

// Opens its own connection for one query, so it sees only what others have committed.
qint64 scalar_of(const QString &db, const QString &sql) {
    Connection c(db);
    return c.scalar(sql).toLongLong();
}

// Breaks in a booking are reported at the entry that recorded it, so the expected entry ids come
// from here. It reads the program's own books, never a tampered copy, and so gives the id as it
// was before the change.
qint64 insert_entry_of(qint64 buchung) {
    Connection c;
    return c.scalar(QStringLiteral("SELECT id FROM audit_log WHERE aktion = 'INSERT' AND tabelle = 'buchungen' "
                                   "AND datensatz_id = ?"),
                    {buchung})
        .toLongLong();
}

/// Books with a laid chain, four bookings made through the program and the
/// second one cancelled.
class HashKetteTest : public DbTest {
protected:
    // The base class comes first, since everything below needs its database. The key must be set
    // before run_migrations, and the chain must be laid before the bookings, so that they are
    // chained as they are saved rather than taken in later.
    void SetUp() override {
        DbTest::SetUp();
        set_chain_key_from_database_key(kDbKey);
        db_connection([](Connection &c) { run_migrations(c); }); // lays the chain that waited for its key
        const auto konto = [](const char *nr) {
            Connection c;
            return c.scalar(QStringLiteral("SELECT id FROM konten WHERE kontonr = ?"), {QString::fromLatin1(nr)})
                .toLongLong();
        };
        kontoA = konto("4000");
        const qint64 kassa = Connection().scalar("SELECT id FROM zahlungsarten WHERE bezeichnung = 'Kassa'").toLongLong();
        // Amounts as a user types them, with a decimal comma. 0,1 has no exact binary value, so it
        // also tests that the hashed form of an amount stays the same between saving and checking.
        const char *betraege[] = {"12,50", "100", "0,1", "7"};
        // Booking i gets day i + 1 and number i + 1: i = 0 is 12,50 on 2026-03-01 as 2026-0001,
        // kept in ids[0]. The tamper cases rely on these numbers. The dash and the ü bring text
        // beyond ASCII into the hash.
        for (int i = 0; i < 4; ++i) {
            BuchungInput in;
            in.art = QStringLiteral("Einnahme");
            in.datumIso = QStringLiteral("2026-03-0%1").arg(i + 1);
            in.kontoId = kontoA;
            in.betrag = QString::fromLatin1(betraege[i]);
            in.belegnr = QStringLiteral("2026-000%1").arg(i + 1);
            in.beschreibung = QStringLiteral("Beitrag Nr. %1 – ü").arg(i + 1);
            in.zahlungsartId = kassa;
            ids.push_back(save_buchung(kassier(), in).id);
        }
        // Cancelling keeps the row: it sets storniert and adds a STORNO entry, so the count of
        // bookings stays at four. The flag is not among the hashed fields of a booking; it is
        // checked against the entries instead.
        storno_buchung(kassier(), Connection().scalar("SELECT belegnr FROM buchungen WHERE id = ?", {ids[1]}).toString());
        Connection c;
        // Copies are made of the main database file alone. Without this checkpoint, committed
        // pages could still sit in the write-ahead log and be absent from the copy.
        c.exec("PRAGMA wal_checkpoint(TRUNCATE)");
    }
    // The key outlives the fixture object, so without this the next test in the same process would
    // start with it.
    void TearDown() override { set_chain_key({}); }

    /// A copy of the books changed with plain SQL.
    QString tampered(const QStringList &sql) {
        // The same file name serves every call, so a copy is only good until the next one is made.
        const QString copy = dir.file(QStringLiteral("kopie.db"));
        // QFile::copy refuses to overwrite an existing file, so the copy of the previous case has
        // to go first.
        QFile::remove(copy);
        EXPECT_TRUE(QFile::copy(paths().dbPath, copy));
        Connection c(copy);
        // The statements run in the order given, on one connection. Swaps depend on that: they
        // park a row under a spare id or name before its place is taken.
        for (const QString &s : sql)
            c.exec(s);
        // Closing the connection rolls back what is not committed, and the copy would then be
        // checked unchanged.
        c.commit();
        return copy;
    }

    qint64 kontoA = 0;
    // Booking ids in the order they were saved; ids[1] is the cancelled one.
    std::vector<qint64> ids;
};

// Besides the status, this pins the counts: the cancelled booking still counts as a booking, and
// the checked entries equal all rows of audit_log, including those from before the chain was laid.
TEST_F(HashKetteTest, UntouchedBooksAndACancellationVerify) {
    const KettenPruefung r = verify_chain_file(paths().dbPath);
    EXPECT_EQ(r.status, KettenPruefung::Status::Intakt) << r.text().toStdString();
    EXPECT_EQ(r.buchungen, 4);
    EXPECT_EQ(r.eintraege, scalar_of(paths().dbPath, "SELECT COUNT(*) FROM audit_log"));
    // and where it was laid over entries nobody could check
    ASSERT_EQ(r.anlagen.size(), 1u);
    EXPECT_EQ(r.text(), QStringLiteral("Hash-Kette intakt: %1 Einträge und 4 Buchungen geprüft\n"
                                       "Hash-Kette angelegt am 15.06.2026 über %2 zuvor ungeschützte Einträge")
                            .arg(r.eintraege)
                            .arg(r.anlagen[0].ungeschuetzt));
    // the chain lives in the books, the key does not
    EXPECT_EQ(scalar_of(paths().dbPath, "SELECT COUNT(*) FROM audit_log WHERE length(kette) = 64"), r.eintraege);
    // A SHA-256 value written in hex has 64 characters. The cancelled booking carries its hash as
    // well.
    EXPECT_EQ(scalar_of(paths().dbPath, "SELECT COUNT(*) FROM buchungen WHERE length(inhalt_hash) = 64"), 4);
}

// Each case changes a fresh copy in one way and states the kind of break, the entry, the booking
// and words from the report. A plain mismatch is not enough: the report must name the right row,
// since that is what a user acts on.
TEST_F(HashKetteTest, TamperingIsFoundAtItsFirstBreak) {
    const qint64 e0 = insert_entry_of(ids[0]);
    const qint64 e2 = insert_entry_of(ids[2]);
    const qint64 e3 = insert_entry_of(ids[3]);
    // An entry inserted without an id gets the next number, so the insertion cases expect their
    // break at last + 1.
    const qint64 last = Connection().scalar("SELECT MAX(id) FROM audit_log").toLongLong();
    // The case that rewrites seals changes every seal entry but expects the break at the newest.
    // That fits because these books hold a single one; if the fixture changed accounts or
    // settings, the first seal would have to be named.
    const qint64 siegel = Connection().scalar("SELECT MAX(id) FROM audit_log WHERE feld = 'stammdaten_siegel'").toLongLong();
    const QString b = QString::number(ids[0]);
    using A = KettenBruch::Art;
    // An eintrag or buchung of 0 means the report names none, as for a booking that has no entry.
    // The exception is the booking whose id really is 0, which only the text tells apart. says
    // needs to be just a part of the report.
    struct Case {
        const char *name;
        QStringList sql;
        A art;
        qint64 eintrag;
        qint64 buchung;
        QString says;
    };
    // The placeholder takes a piece of SQL for the chain value, not a quoted text: NULL in one
    // case, a subselect that copies the last entry's value in another.
    const QString ins = QStringLiteral("INSERT INTO audit_log (zeitpunkt, benutzer, aktion, tabelle, details, kette) "
                                       "VALUES ('2026-03-05 10:00:00', 'kassier', 'UPDATE', 'config', 'x', %1)");
    // Three groups: changed bookings, changed entries, and changed accounts, payment types or
    // settings. A changed booking is reported at its INSERT entry. Deleted entries show up as gaps
    // in the ids, which start at 1. The copied hash comes from ids[3], whose amount of 7 is copied
    // too, yet the booking still fails because date, number and text differ. The last group names
    // neither entry nor booking, because only the seal over that data no longer fits.
    const Case cases[] = {
        {"amount", {"UPDATE buchungen SET betrag = 1.25 WHERE id = " + b}, A::BuchungVeraendert, e0, ids[0],
         "wurde nach der Erfassung verändert"},
        {"date", {QStringLiteral("UPDATE buchungen SET datum = '2026-02-28' WHERE id = %1").arg(ids[2])},
         A::BuchungVeraendert, e2, ids[2], "verändert"},
        {"account",
         {"UPDATE buchungen SET konto_id = (SELECT id FROM konten WHERE kontonr = '4100') WHERE id = " + b},
         A::BuchungVeraendert, e0, ids[0], "verändert"},
        {"first entries deleted", {"DELETE FROM audit_log WHERE id <= 2"}, A::EintragFehlt, 1, 0,
         "Einträge 1–2 fehlen (gelöscht)"},
        {"entry deleted", {QStringLiteral("DELETE FROM audit_log WHERE id = %1").arg(e2)}, A::EintragFehlt, e2, 0,
         "fehlt (gelöscht)"},
        {"entry inserted without value", {ins.arg("NULL")}, A::KettenwertFehlt, last + 1, 0, "keinen Kettenwert"},
        {"entry inserted with a copied value",
         {ins.arg(QStringLiteral("(SELECT kette FROM audit_log WHERE id = %1)").arg(last))}, A::EintragUmgestellt,
         last + 1, 0, "passt nicht in die Kette"},
        {"entries reordered",
         {QStringLiteral("UPDATE audit_log SET id = -1 WHERE id = %1").arg(e2),
          QStringLiteral("UPDATE audit_log SET id = %1 WHERE id = %2").arg(e2).arg(e3),
          QStringLiteral("UPDATE audit_log SET id = %1 WHERE id = -1").arg(e3)},
         A::EintragUmgestellt, e2, 0, "eingefügt, umgestellt oder ersetzt"},
        {"entry user", {QStringLiteral("UPDATE audit_log SET benutzer = 'obmann' WHERE id = %1").arg(e2)},
         A::EintragVeraendert, e2, 0, "nachträglich verändert"},
        {"entry details", {QStringLiteral("UPDATE audit_log SET details = 'harmlos' WHERE id = %1").arg(e0)},
         A::EintragVeraendert, e0, 0, "nachträglich verändert"},
        {"cancellation undone", {QStringLiteral("UPDATE buchungen SET storniert = 0 WHERE id = %1").arg(ids[1])},
         A::StornoEntfernt, insert_entry_of(ids[1]), ids[1], "nicht mehr als storniert"},
        {"cancelled without entry", {"UPDATE buchungen SET storniert = 1 WHERE id = " + b}, A::StornoOhneEintrag, e0,
         ids[0], "ohne Stornoeintrag"},
        {"booking deleted", {QStringLiteral("DELETE FROM buchungen WHERE id = %1").arg(ids[3])}, A::BuchungFehlt, e3,
         ids[3], "gelöscht"},
        {"booking inserted",
         {"INSERT INTO buchungen (datum, belegnr, buchungstyp, konto_id, betrag, erstellt_am) "
          "VALUES ('2026-03-09', '2026-0099', 'EA', " + QString::number(kontoA) + ", 5, '2026-03-09 10:00:00')"},
         A::BuchungOhneEintrag, 0, ids[3] + 1, "keinen Erfassungseintrag"},
        {"hash copied from another booking",
         {QStringLiteral("UPDATE buchungen SET betrag = 7, inhalt_hash = (SELECT inhalt_hash FROM buchungen WHERE "
                         "id = %1) WHERE id = %2").arg(ids[3]).arg(ids[0])},
         A::BuchungVeraendert, e0, ids[0], "Buchung 2026-0001 (ID " + b + ") wurde nach der Erfassung verändert"},
        // the booking is named, not the entry that recorded it
        {"hash written in capitals", {"UPDATE buchungen SET inhalt_hash = upper(inhalt_hash) WHERE id = " + b},
         A::BuchungVeraendert, e0, ids[0], "der Inhalts-Hash von Buchung 2026-0001 (ID " + b + ") wurde entfernt oder umgeschrieben"},
        {"hash removed", {"UPDATE buchungen SET inhalt_hash = NULL WHERE id = " + b}, A::BuchungVeraendert, e0, ids[0],
         "der Inhalts-Hash von Buchung 2026-0001 (ID " + b + ") wurde entfernt oder umgeschrieben"},
        {"hash with a letter that is no hex digit",
         {"UPDATE buchungen SET inhalt_hash = substr(inhalt_hash, 1, 20) || 'g' || substr(inhalt_hash, 22) WHERE id = " +
          b},
         A::BuchungVeraendert, e0, ids[0], "wurde entfernt oder umgeschrieben (ihr Inhalt ist unverändert)"},
        {"two bookings swap their ids",
         {"UPDATE buchungen SET id = -5 WHERE id = " + b,
          QStringLiteral("UPDATE buchungen SET id = %1 WHERE id = %2").arg(ids[0]).arg(ids[2]),
          QStringLiteral("UPDATE buchungen SET id = %1 WHERE id = -5").arg(ids[2])},
         A::BuchungVeraendert, e0, ids[0],
         "Buchung 2026-0003 (ID " + b + ") trägt nicht mehr den Inhalt, mit dem sie erfasst wurde: Buchungen wurden "
         "vertauscht (ihr Inhalts-Hash steht jetzt bei Buchung 2026-0001 (ID " + QString::number(ids[2]) + "))"},
        {"booking with id 0",
         {"INSERT INTO buchungen (id, datum, belegnr, buchungstyp, konto_id, betrag, erstellt_am) "
          "VALUES (0, '2026-03-09', '2026-0098', 'EA', " + QString::number(kontoA) + ", 5, '2026-03-09 10:00:00')"},
         A::BuchungOhneEintrag, 0, 0, "Buchung 2026-0098 (ID 0) hat keinen Erfassungseintrag"},
        // what the ids the bookings name stand for decides every figure
        {"account type", {"UPDATE konten SET typ = 'Ausgabe', kategorie = 'Verwaltung' WHERE kontonr = '4000'"},
         A::StammdatenVeraendert, 0, 0,
         "Kontenplan, Zahlungsarten oder Grundeinstellungen wurden außerhalb des Programms verändert"},
        {"start of the fiscal year", {"UPDATE config SET value = '10' WHERE key = 'wj_start_monat'"},
         A::StammdatenVeraendert, 0, 0, "außerhalb des Programms verändert"},
        {"account numbers swapped",
         {"UPDATE konten SET kontonr = 'x' WHERE kontonr = '4000'",
          "UPDATE konten SET kontonr = '4000' WHERE kontonr = '4100'",
          "UPDATE konten SET kontonr = '4100' WHERE kontonr = 'x'"},
         A::StammdatenVeraendert, 0, 0, "außerhalb des Programms verändert"},
        {"cash box and bank swapped",
         {"UPDATE zahlungsarten SET bezeichnung = 'x' WHERE bezeichnung = 'Kassa'",
          "UPDATE zahlungsarten SET bezeichnung = 'Kassa' WHERE bezeichnung = 'Bank'",
          "UPDATE zahlungsarten SET bezeichnung = 'Bank' WHERE bezeichnung = 'x'"},
         A::StammdatenVeraendert, 0, 0, "außerhalb des Programms verändert"},
        {"seal rewritten", {"UPDATE konten SET typ = 'Ausgabe' WHERE kontonr = '4000'",
                            "UPDATE audit_log SET neuer_wert = 'x' WHERE feld = 'stammdaten_siegel'"},
         A::EintragVeraendert, siegel, 0, "nachträglich verändert"},
    };
    // The fixed cases go into a vector so that the generated ones below can join them and run
    // through the same checks.
    std::vector<Case> alle(std::begin(cases), std::end(cases));
    // a chain value with one character just beside the ranges of hex digits
    static const char *const beiseite[] = {"/", ":", "@", "G", "`", "g", "ä"};
    // Character 40 is replaced and the length stays at 64 characters, so a check of the length
    // alone would let these pass. The neighbours are those of 0 and 9, A and F, a and f; the ä
    // takes two bytes in UTF-8.
    for (const char *z : beiseite)
        alle.push_back({z,
                        {QStringLiteral("UPDATE audit_log SET kette = substr(kette, 1, 39) || '%1' || substr(kette, 41) "
                                        "WHERE id = %2")
                             .arg(QString::fromUtf8(z))
                             .arg(e2)},
                        A::KettenwertFehlt, e2, 0, "keinen Kettenwert"});
    for (const Case &c : alle) {
        SCOPED_TRACE(c.name);
        const QString copy = tampered(c.sql);
        const KettenPruefung r = verify_chain_file(copy);
        ASSERT_EQ(r.status, KettenPruefung::Status::Gebrochen) << r.text().toStdString();
        // Guards the accesses to bruch below. A failed ASSERT leaves the whole test, so the cases
        // after it do not run.
        ASSERT_TRUE(r.bruch);
        EXPECT_EQ(r.bruch->art, c.art) << r.text().toStdString();
        EXPECT_EQ(r.bruch->eintragId, c.eintrag) << r.text().toStdString();
        EXPECT_EQ(r.bruch->buchungId, c.buchung) << r.text().toStdString();
        EXPECT_TRUE(r.text().contains(c.says)) << r.text().toStdString();
    }
}

// A change at the first entry, in the middle or next to many others is
// found alike.
TEST_F(HashKetteTest, BreaksAtTheEdgesOfTheBatchesAreFoundAlike) {
    const qint64 kassa = Connection().scalar("SELECT id FROM zahlungsarten WHERE bezeichnung = 'Kassa'").toLongLong();
    // Together with the fixture's four this makes 94 bookings, enough for the highest offset of 65
    // used below.
    for (int i = 0; i < 90; ++i) {
        BuchungInput in;
        in.art = QStringLiteral("Ausgabe");
        // The day runs from 01 to 28 and starts over: i = 27 gives 2026-04-28, i = 28 gives
        // 2026-04-01. Every date stays valid.
        in.datumIso = QStringLiteral("2026-04-%1").arg(1 + i % 28, 2, 10, QLatin1Char('0'));
        in.kontoId = Connection().scalar("SELECT id FROM konten WHERE kontonr = '5000'").toLongLong();
        in.betrag = QString::number(i + 1) + QStringLiteral(",05");
        // Numbers 2026-0100 to 2026-0189, clear of the 2026-0001 to 2026-0004 the fixture has
        // used.
        in.belegnr = QStringLiteral("2026-%1").arg(100 + i, 4, 10, QLatin1Char('0'));
        in.beschreibung = QStringLiteral("Ausgabe %1").arg(i);
        in.zahlungsartId = kassa;
        save_buchung(kassier(), in);
    }
    // The fixture's checkpoint does not cover these bookings, and the copies below again take the
    // main file alone.
    Connection().exec("PRAGMA wal_checkpoint(TRUNCATE)");
    const qint64 ersterEintrag = Connection().scalar("SELECT MIN(id) FROM audit_log").toLongLong();
    // The offsets below are added to this id. Entry ids have to run without gaps, or a statement
    // could hit no row and leave the copy intact.
    ASSERT_EQ(ersterEintrag, 1);
    const qint64 ersteBuchung = Connection().scalar("SELECT MIN(id) FROM buchungen").toLongLong();
    ASSERT_GT(Connection().scalar("SELECT COUNT(*) FROM audit_log").toLongLong(), 100);
    EXPECT_TRUE(verify_chain_file(paths().dbPath).intakt());
    using A = KettenBruch::Art;
    // Offsets, not ids: 31 is the 32nd row and 32 the 33rd, 63 the 64th and 64 the 65th. The list
    // thus covers the very first row and both sides of each multiple of 32.
    for (const qint64 stelle : {0, 30, 31, 32, 33, 63, 64, 65}) {
        const qint64 e = ersterEintrag + stelle;
        const qint64 b = ersteBuchung + stelle;
        struct Case {
            QString sql;
            A art;
            qint64 eintrag;
        };
        // An edited entry and a deleted one are expected at their own id. A changed booking is
        // expected at the entry that recorded it, which has a different number, since the log also
        // holds entries that belong to no booking.
        const Case cases[] = {
            {QStringLiteral("UPDATE audit_log SET details = 'harmlos' WHERE id = %1").arg(e), A::EintragVeraendert, e},
            {QStringLiteral("DELETE FROM audit_log WHERE id = %1").arg(e), A::EintragFehlt, e},
            {QStringLiteral("UPDATE buchungen SET betrag = betrag + 1 WHERE id = %1").arg(b), A::BuchungVeraendert,
             insert_entry_of(b)},
        };
        for (const Case &c : cases) {
            SCOPED_TRACE(c.sql.toStdString());
            // Every case starts again from the untouched books, so breaks do not pile up and hide
            // one another.
            const QString copy = tampered({c.sql});
            const KettenPruefung r = verify_chain_file(copy);
            ASSERT_TRUE(r.bruch) << r.text().toStdString();
            EXPECT_EQ(r.bruch->art, c.art) << r.text().toStdString();
            EXPECT_EQ(r.bruch->eintragId, c.eintrag) << r.text().toStdString();
        }
    }
}

// Accounts and payment types changed through the program keep the books
// whole: each change renews the seal with its entry.
TEST_F(HashKetteTest, AccountsAndPaymentTypesChangedThroughTheProgramVerify) {
    UserRecord admin = kassier();
    // Only the role in this record changes; the calls below take the user from it.
    admin.rolle = QStringLiteral("Admin");
    KontoInput neu;
    neu.kontonr = QStringLiteral("4711");
    neu.bezeichnung = QStringLiteral("Flohmarkt");
    neu.kategorie = QStringLiteral("Wirtschaftlicher Geschäftsbetrieb");
    // Without an id the account is created and its id returned. With that id set, the second save
    // changes the same account instead of adding another.
    const qint64 id = save_konto(admin, neu);
    neu.id = id;
    neu.bezeichnung = QStringLiteral("Flohmarkt und Basar");
    save_konto(admin, neu);
    set_konto_aktiv(admin, kontoA, false);
    add_zahlungsart(admin, QStringLiteral("PayPal"));
    save_wj(admin, QStringLiteral("1"), QStringLiteral("7"));
    save_steuer(admin, SteuerFlags{false, true});
    const KettenPruefung r = verify_chain_file(paths().dbPath);
    EXPECT_EQ(r.status, KettenPruefung::Status::Intakt) << r.text().toStdString();
    // Taking the accounts into the check happens once, when the chain is laid; later changes only
    // renew the seal.
    EXPECT_EQ(scalar_of(paths().dbPath, "SELECT COUNT(*) FROM audit_log WHERE details = 'Kontenplan und Zahlungsarten "
                                        "in die Prüfung der Hash-Kette aufgenommen'"),
              1);
    // One renewal for each change above: two saves of account 4711, one account switched off, one
    // payment type added, the fiscal year and the tax flags make six.
    EXPECT_EQ(scalar_of(paths().dbPath, "SELECT COUNT(*) FROM audit_log WHERE details = 'Siegel von Kontenplan und "
                                        "Zahlungsarten erneuert'"),
              6);
    // an earlier state put back (with whatever seal it had) does not pass:
    // the chain holds the last one
    const QString copy = tampered({"UPDATE konten SET bezeichnung = 'Flohmarkt' WHERE kontonr = '4711'"});
    const KettenPruefung zurueck = verify_chain_file(copy);
    ASSERT_EQ(zurueck.status, KettenPruefung::Status::Gebrochen);
    EXPECT_EQ(zurueck.bruch->art, KettenBruch::Art::StammdatenVeraendert);

    // a standard account deleted through the program and put back at the
    // next start: recorded, and the books stay whole
    const qint64 standard =
        Connection().scalar("SELECT id FROM konten WHERE kontonr = '0900'").toLongLong();
    // A 0 would mean that the standard books have no such account, and the deletion below would
    // then prove nothing.
    ASSERT_NE(standard, 0);
    delete_konto(admin, standard);
    db_connection([](Connection &c) {
        init_db(c);
        c.commit();
    });
    EXPECT_EQ(scalar_of(paths().dbPath, "SELECT COUNT(*) FROM konten WHERE kontonr = '0900'"), 1);
    // The wildcard stands for the account's name. A count of 1 shows that putting the account back
    // left exactly one entry.
    EXPECT_EQ(scalar_of(paths().dbPath, "SELECT COUNT(*) FROM audit_log WHERE details LIKE 'Standardkonto 0900 – % wieder angelegt'"), 1);
    EXPECT_TRUE(verify_chain_file(paths().dbPath).intakt()) << verify_chain_file(paths().dbPath).text().toStdString();
}

// A book with several breaks reports the one that comes first, and an
// intact book counts every entry once.
TEST_F(HashKetteTest, StretchesReportTheFirstBreakAndCountEveryEntryOnce) {
    const qint64 eintraege = scalar_of(paths().dbPath, "SELECT COUNT(*) FROM audit_log");
    {
        const KettenPruefung r = verify_chain_file(paths().dbPath);
        EXPECT_TRUE(r.intakt()) << r.text().toStdString();
        EXPECT_EQ(r.eintraege, eintraege);
        EXPECT_EQ(r.buchungen, 4);
    }
    const qint64 e0 = insert_entry_of(ids[0]);
    const qint64 last = Connection().scalar("SELECT MAX(id) FROM audit_log").toLongLong();
    // Three breaks, written with the latest entry first so that the order of the statements cannot
    // explain the result. The entry of ids[0] lies before that of ids[3] and before the last one,
    // so it must be the one reported.
    const QString copy =
        tampered({QStringLiteral("UPDATE audit_log SET details = 'harmlos' WHERE id = %1").arg(last),
                  QStringLiteral("UPDATE audit_log SET benutzer = 'obmann' WHERE id = %1").arg(e0),
                  QStringLiteral("UPDATE buchungen SET betrag = 1 WHERE id = %1").arg(ids[3])});
    const KettenPruefung r = verify_chain_file(copy);
    ASSERT_TRUE(r.bruch) << r.text().toStdString();
    EXPECT_EQ(r.bruch->art, KettenBruch::Art::EintragVeraendert);
    EXPECT_EQ(r.bruch->eintragId, e0);
}

// An amount in whole cents is written by a short way of its own; it must
// give exactly what the general conversion gives.
TEST(HashKetteKodierung, CentsAreWrittenAsTheGeneralConversionWritesThem) {
    std::vector<double> values;
    // Every cent from -2000.00 to 2000.00, which is 400001 values.
    for (long long k = -200000; k <= 200000; ++k)
        values.push_back(static_cast<double>(k) / 100);
    // The seed is fixed, so every run checks the same values and a failure can be repeated.
    std::mt19937_64 zufall(20261215);
    for (int i = 0; i < 200000; ++i) {
        // Whole cents at random from -1e14 up to just below 1e14, so amounts up to about a million
        // millions either way.
        values.push_back(static_cast<double>(static_cast<long long>(zufall() % 200000000000000ULL) - 100000000000000LL) /
                         100);
        double d;
        // Random bits read as a double reach all magnitudes, including infinities and NaN. memcpy
        // is the permitted way to reinterpret them.
        const std::uint64_t bits = zufall();
        std::memcpy(&d, &bits, sizeof d);
        values.push_back(d);
    }
    // Edge values: both zeros, sums and fractions that only look like cents (0.1 + 0.2 is not the
    // double 0.3), the smallest positive double, and amounts just below, at and above 1e12.
    for (double d : {0.0, -0.0, 0.1 + 0.2, 1.005, 0.125, 1e-7, 5e-324, 999999999999.99, -999999999999.99, 1e12,
                     1e12 + 0.25, 1e15, 1e300, std::numeric_limits<double>::infinity(),
                     std::numeric_limits<double>::quiet_NaN()})
        values.push_back(d);
    int kurz = 0;
    for (double d : values) {
        char fast[64] = {}, general[400] = {};
        // Returns the number of characters written, or 0 when the value is not one for the short
        // way. Those are skipped, since the general conversion handles them.
        const size_t n = cent_text(d, fast);
        if (!n)
            continue;
        ++kurz;
        // Without a precision, to_chars writes the fewest digits that read back as the same
        // double: 12.5 becomes 12.5, not 12.50. The short way has to drop trailing zeros in the
        // same manner, or hashes would depend on which way wrote the amount.
        const auto r = std::to_chars(general, general + sizeof general, d, std::chars_format::fixed);
        ASSERT_EQ(std::string(fast, n), std::string(general, r.ptr)) << "Wert " << d;
    }
    // Without this bound a cent_text that always returned 0 would pass the loop without a single
    // comparison.
    EXPECT_GT(kurz, 400000); // every hundredth took the short way
    char out[64];
    // Values the short way must decline: negative zero, which the general conversion writes with
    // its sign, 1e12 as the first amount too large, fractions finer than a cent, and NaN.
    for (double d : {-0.0, 1e12, 0.125, 1e-7, std::numeric_limits<double>::quiet_NaN()})
        EXPECT_EQ(cent_text(d, out), 0u) << d;
}

// The check reads bookings and entries in one read transaction: it sees one
// state of the books, also while bookings are saved in the meantime.
TEST_F(HashKetteTest, ChecksWhileBookingsAreSavedSeeOneStateOfTheBooks) {
    const qint64 kassa = Connection().scalar("SELECT id FROM zahlungsarten WHERE bezeichnung = 'Kassa'").toLongLong();
    std::atomic<bool> done{false};
    // A plain string without a lock: only the writer touches it while the thread runs, and the
    // test reads it after the join.
    QString fehler;
    std::thread writer([&] {
        for (int i = 0; i < 150 && fehler.isEmpty(); ++i) {
            BuchungInput in;
            in.art = QStringLiteral("Einnahme");
            in.datumIso = QStringLiteral("2026-04-01");
            in.kontoId = kontoA;
            // i % 100 keeps the cents at two digits, so the amounts go from 1,00 to 1,99 and then
            // repeat.
            in.betrag = QStringLiteral("1,%1").arg(i % 100, 2, 10, QLatin1Char('0'));
            in.belegnr = QStringLiteral("2026-1%1").arg(i, 3, 10, QLatin1Char('0'));
            in.beschreibung = QStringLiteral("Nachschub");
            in.zahlungsartId = kassa;
            // An exception that leaves a thread's function ends the whole process. It is kept as
            // text instead, which also stops the loop.
            try {
                save_buchung(kassier(), in);
            } catch (const std::exception &e) {
                fehler = QString::fromUtf8(e.what());
            }
        }
        done = true;
    });
    int checks = 0;
    bool allIntact = true;
    // The second condition makes sure of at least one check, even if the writer has finished
    // before the loop begins.
    while (!done || checks == 0) {
        const KettenPruefung r = verify_chain_file(paths().dbPath);
        // EXPECT and not ASSERT: an ASSERT would return from the test while the thread is still
        // joinable, and destroying such a thread terminates the process.
        EXPECT_TRUE(r.intakt()) << r.text().toStdString();
        allIntact = allIntact && r.intakt();
        ++checks;
    }
    writer.join();
    // Read after the join, when the writer can no longer change it.
    ASSERT_TRUE(fehler.isEmpty()) << fehler.toStdString();
    EXPECT_TRUE(allIntact);
    // Four bookings from the fixture and 150 from the writer. The last check runs after the join,
    // so it has to see them all.
    EXPECT_EQ(verify_chain_file(paths().dbPath).buchungen, 154);
}

// A writer that keeps its transaction open does not hold the check up: it
// reads the committed books.
TEST_F(HashKetteTest, AnOpenWriteTransactionIsNotSeenAndDoesNotBlock) {
    Connection w; // its transaction is rolled back when it closes
    w.exec("UPDATE buchungen SET betrag = 999 WHERE id = ?", {ids[0]});
    // Makes sure the update is really pending; without an open transaction the next check would
    // show nothing about isolation. w has to stay open until the check is done.
    ASSERT_TRUE(w.inTransaction());
    const KettenPruefung r = verify_chain_file(paths().dbPath);
    EXPECT_TRUE(r.intakt()) << r.text().toStdString();
    EXPECT_EQ(r.buchungen, 4);
}

// Follows the config row that names the key through four states: present, deleted, written anew by
// the migrations, and falsified. What a wrong key is reported as depends on that row, but in none
// of the states does it pass.
TEST_F(HashKetteTest, AnotherKeyOrNoKeyIsNoPass) {
    // the books name the key their chain is laid with: another one is told
    // as such, without the walk
    const KettenPruefung fremd = verify_chain_file(paths().dbPath, derive_chain_key("anderer Schlüssel"));
    EXPECT_EQ(fremd.status, KettenPruefung::Status::FremderSchluessel);
    EXPECT_FALSE(fremd.intakt());
    EXPECT_TRUE(fremd.nicht_bestanden());
    // Checking without a key has a status of its own, so it is confused neither with a foreign key
    // nor with tampering.
    EXPECT_EQ(verify_chain_file(paths().dbPath, {}).status, KettenPruefung::Status::KeinSchluessel);
    // books that do not name it (chained before it was noted) fail the walk
    {
        Connection c;
        c.exec("DELETE FROM config WHERE key = ?", {CHAIN_KEY_ID_KEY});
        c.commit();
    }
    // With the name gone, a wrong key can only be noticed because the recomputed values do not
    // match, which looks the same as changed books.
    EXPECT_EQ(verify_chain_file(paths().dbPath, derive_chain_key("anderer Schlüssel")).status,
              KettenPruefung::Status::Gebrochen);
    // With the right key the absent name is no break, so this config row is not covered by the
    // seal over the settings.
    EXPECT_TRUE(verify_chain_file(paths().dbPath).intakt());
    // the next open names it again
    db_connection([](Connection &c) { run_migrations(c); });
    EXPECT_EQ(verify_chain_file(paths().dbPath, derive_chain_key("anderer Schlüssel")).status,
              KettenPruefung::Status::FremderSchluessel);
    // books of this key that name another are not another installation's:
    // the changed name is a break, and so is whatever else was changed
    {
        Connection c;
        c.exec("UPDATE config SET value = '0123456789abcdef0123456789abcdef' WHERE key = ?", {CHAIN_KEY_ID_KEY});
        c.commit();
    }
    KettenPruefung r = verify_chain_file(paths().dbPath);
    ASSERT_EQ(r.status, KettenPruefung::Status::Gebrochen);
    // The chain itself still fits the key, so the false name is all there is to report.
    EXPECT_EQ(r.bruch->art, KettenBruch::Art::KennungVeraendert);
    {
        Connection c;
        c.exec("UPDATE buchungen SET betrag = 1000000 WHERE id = (SELECT MIN(id) FROM buchungen)");
        c.commit();
    }
    r = verify_chain_file(paths().dbPath);
    ASSERT_EQ(r.status, KettenPruefung::Status::Gebrochen);
    // The name is still false, but the changed booking is what gets reported: a break found in the
    // books goes before the one in the name.
    EXPECT_EQ(r.bruch->art, KettenBruch::Art::BuchungVeraendert);
}

TEST_F(HashKetteTest, MigrationChainsExistingBooksOnce) {
    // the layout of version 4: no chain columns, none of the chain's
    // records, bookings without entries
    {
        // Takes the finished books back to the older layout. The order matters: the chain's
        // entries are removed first, then the rest is numbered anew, then the counter is set to
        // match.
        Connection c;
        c.exec("ALTER TABLE audit_log DROP COLUMN kette");
        c.exec("ALTER TABLE buchungen DROP COLUMN inhalt_hash");
        // Removes the schema entries from the first one that belongs to the chain onwards. Entries
        // of other tables stay, so the fixture's four bookings keep their INSERT entries.
        c.exec("DELETE FROM audit_log WHERE tabelle = 'schema' AND id >= (SELECT MIN(id) FROM audit_log WHERE "
               "details LIKE 'Migration 5:%' OR feld IN ('stammdaten_siegel', 'hash_kette_angelegt'))");
        // Each id becomes the number of entries up to it: 1, 2, 5 turn into 1, 2, 3. The check
        // takes gaps for deleted entries, so the deletion above must not leave one.
        c.exec("UPDATE audit_log SET id = (SELECT COUNT(*) FROM audit_log b WHERE b.id <= audit_log.id)");
        // The counter of an AUTOINCREMENT table remembers the highest id ever given. Left alone,
        // the next entry would continue from the old number and open a gap.
        c.exec("UPDATE sqlite_sequence SET seq = (SELECT MAX(id) FROM audit_log) WHERE name = 'audit_log'");
        c.exec("DELETE FROM config WHERE key = ?", {CHAIN_KEY_ID_KEY});
        c.exec("UPDATE config SET value = '4' WHERE key = 'db_version'");
        c.commit();
    }
    const qint64 alt = test::insert_booking("2025-0007", "2025-05-05", 99.99);
    // The last argument marks the booking as cancelled, so the migration also meets a cancellation
    // that has no entry.
    const qint64 altStorno = test::insert_booking("2025-0008", "2025-05-06", 3, "4000", "EA", 1);
    db_connection([](Connection &c) { run_migrations(c); });
    Connection c;
    EXPECT_EQ(get_db_version(c), DB_VERSION);
    EXPECT_EQ(c.scalar("SELECT details FROM audit_log WHERE aktion = 'INSERT' AND datensatz_id = ?", {alt}).toString(),
              "Bestehende Buchung in die Hash-Kette aufgenommen: 2025-0007");
    // Without this entry the booking would count as cancelled without a record, which the check
    // reports as a break.
    EXPECT_EQ(c.scalar("SELECT COUNT(*) FROM audit_log WHERE aktion = 'STORNO' AND datensatz_id = ?", {altStorno}).toInt(), 1);
    EXPECT_EQ(c.scalar("SELECT details FROM audit_log WHERE details LIKE 'Migration 5:%' ORDER BY id DESC LIMIT 1")
                  .toString(),
              "Migration 5: Hash-Kette über Änderungsprotokoll und Buchungen");
    EXPECT_LT(c.scalar("SELECT MAX(id) FROM audit_log WHERE aktion = 'INSERT' AND datensatz_id = ?", {alt}).toLongLong(),
              c.scalar("SELECT MAX(id) FROM audit_log WHERE details LIKE 'Migration 5:%'").toLongLong())
        << "the old booking is sealed within the migration";
    const KettenPruefung r = verify_chain(c);
    EXPECT_TRUE(r.intakt()) << r.text().toStdString();
    // The fixture's four bookings and the two inserted directly.
    EXPECT_EQ(r.buchungen, 6);
    // a second run changes nothing
    const qint64 n = c.scalar("SELECT COUNT(*) FROM audit_log").toLongLong();
    run_migrations(c);
    EXPECT_EQ(c.scalar("SELECT COUNT(*) FROM audit_log").toLongLong(), n);
    EXPECT_FALSE(dir.logText().contains("Spalte 'kette'"));
}

// Works without the fixture, because that one sets the key before the first migration run. Here
// the books are created and used first, and the key arrives later.
TEST(HashKetteOhneSchluessel, ChainWaitsForTheKeyThenIsLaid) {
    test::TempDataDir dir;
    set_chain_key({});
    init_db();
    db_connection([](Connection &c) { run_migrations(c); });
    {
        Connection c;
        // The migration notes that the chain is waiting, once, instead of failing.
        EXPECT_EQ(c.scalar("SELECT COUNT(*) FROM audit_log WHERE feld = ?", {CHAIN_WAITING_FIELD}).toInt(), 1);
        // Handing the check a valid key does not help: a chain that was never laid is a status of
        // its own, neither intact nor broken.
        EXPECT_EQ(verify_chain(c, derive_chain_key(kDbKey)).status, KettenPruefung::Status::NichtAngelegt);
        // An entry written while the chain waits. It is stored without a chain value and has to be
        // taken in once the key is there.
        audit_log(c, "admin", "UPDATE", "config", QVariant(), "ohne Schlüssel");
        c.commit();
        EXPECT_TRUE(c.scalar("SELECT kette FROM audit_log ORDER BY id DESC LIMIT 1").isNull());
    }
    set_chain_key_from_database_key(kDbKey);
    db_connection([](Connection &c) { run_migrations(c); });
    Connection c;
    // Counts the entries before the one that records the laying. The text is expected to name one
    // fewer: with 10 entries before it, it says 9.
    const qint64 vorher = c.scalar("SELECT COUNT(*) FROM audit_log WHERE id < (SELECT MAX(id) FROM audit_log WHERE feld = ?)",
                                   {CHAIN_LAID_FIELD}).toLongLong();
    EXPECT_EQ(c.scalar("SELECT details FROM audit_log WHERE feld = ?", {CHAIN_LAID_FIELD}).toString(),
              QStringLiteral("Hash-Kette angelegt am 15.06.2026 über %1 zuvor ungeschützte Einträge").arg(vorher - 1));
    const KettenPruefung r = verify_chain(c);
    EXPECT_TRUE(r.intakt());
    ASSERT_EQ(r.anlagen.size(), 1u);
    EXPECT_TRUE(r.text().endsWith(QStringLiteral("\nHash-Kette angelegt am 15.06.2026 über %1 zuvor ungeschützte Einträge").arg(vorher - 1)));
    // a second start lays nothing
    db_connection([](Connection &c) { run_migrations(c); });
    // Still one record of the laying after another start.
    EXPECT_EQ(c.scalar("SELECT COUNT(*) FROM audit_log WHERE feld = ?", {CHAIN_LAID_FIELD}).toInt(), 1);
    // No fixture clears the key here, so the test does it itself.
    set_chain_key({});
}

TEST_F(HashKetteTest, RekeyChainsAnewAndRecordsTheFormerResult) {
    const QByteArray neu = derive_chain_key("neuer Datenbankschlüssel");
    // The former key is passed along because the books are checked under it before the values are
    // computed anew, and the last entry quotes that result. The shared key stays the old one,
    // which is why the check below names the new key itself.
    db_connection([&](Connection &c) { rechain_books(c, chain_key(), neu, "System"); });
    Connection c;
    EXPECT_TRUE(verify_chain(c, neu).intakt());
    EXPECT_TRUE(c.scalar("SELECT details FROM audit_log ORDER BY id DESC LIMIT 1")
                    .toString()
                    .startsWith("Hash-Kette mit neuem Schlüssel neu berechnet – Prüfung davor: Hash-Kette intakt"));
}

// A change of the key that ends between storing the new key and laying the
// chain under it: the mark the books got first lets the next start lay it.
// A mark for a key that never came is dropped.
TEST_F(HashKetteTest, ARekeyCutShortIsFinishedAtTheNextStart) {
    // Kept as a copy, since set_chain_key replaces the shared key further down while the old one
    // is still needed.
    const QByteArray alt = chain_key();
    const QByteArray neu = derive_chain_key("neuer Datenbankschlüssel");
    db_connection([&](Connection &c) { mark_rechain(c, alt, neu); });
    set_chain_key(neu); // the key-meta file names the new key; the run ends here
    db_connection([](Connection &c) { run_migrations(c); });
    {
        Connection c;
        EXPECT_TRUE(verify_chain(c, neu).intakt()) << verify_chain(c, neu).text().toStdString();
        EXPECT_TRUE(c.scalar("SELECT details FROM audit_log ORDER BY id DESC LIMIT 1")
                        .toString()
                        .startsWith("Hash-Kette mit neuem Schlüssel neu berechnet – Prüfung davor: Hash-Kette intakt"));
        // The third argument is what get_config returns when the row is absent, so a dash means
        // that the mark is gone.
        EXPECT_EQ(get_config(c, CHAIN_REKEY_KEY, "-"), "-");
    }
    // Now the mark announces a change to the old key while the new one stays in force, as if that
    // change had been given up before its key was stored.
    db_connection([&](Connection &c) { mark_rechain(c, neu, alt); });
    const qint64 eintraege = scalar_of(paths().dbPath, "SELECT COUNT(*) FROM audit_log");
    db_connection([](Connection &c) { run_migrations(c); }); // the run kept `neu`
    Connection c;
    EXPECT_TRUE(verify_chain(c, neu).intakt());
    EXPECT_EQ(get_config(c, CHAIN_REKEY_KEY, "-"), "-");
    // Dropping the mark writes no entry; an unchanged count shows that the chain was not computed
    // a second time.
    EXPECT_EQ(scalar_of(paths().dbPath, "SELECT COUNT(*) FROM audit_log"), eintraege);
}

// Only the first 16 hex digits are used, in capitals: the closing 55aa of the input does not
// appear. An empty input gives an empty text, without separators.
TEST(HashKetteFingerprint, FourGroupsOfFour) {
    EXPECT_EQ(chain_fingerprint("3f2a9c0177de0b4c55aa"), "3F2A-9C01-77DE-0B4C");
    EXPECT_EQ(chain_fingerprint(""), "");
}

// An independent implementation (Python's hmac and the HKDF of the
// cryptography package) recomputes every value from the file and the key.
TEST_F(HashKetteTest, PythonRecomputesTheChain) {
    const QString python = QStandardPaths::findExecutable("python3");
    // Skipped where Python is not installed. The cryptography package is needed too; if it is
    // absent the script fails and the exit code below shows it.
    if (python.isEmpty())
        GTEST_SKIP() << "python3 fehlt";
    // Spells out the format. A field is a type letter, a four-byte big-endian length and the
    // bytes, so NULL and an empty text differ; the amount 100.0 is written as 100. A booking's
    // hash covers 14 fields and leaves out storniert. An entry's value covers the previous raw
    // digest, its ten fields and, for the INSERT entry of a booking, that booking's hash; the
    // first entry follows 32 zero bytes. Changing any of this makes existing chains fail.
    const QString script = QStringLiteral(R"PY(
import sqlite3, hmac, hashlib, base64, struct, sys
from decimal import Decimal
from cryptography.hazmat.primitives.kdf.hkdf import HKDF
from cryptography.hazmat.primitives import hashes
key = HKDF(algorithm=hashes.SHA256(), length=32, salt=None,
           info=b"VelmoraVerein Hash-Kette v1").derive(base64.urlsafe_b64decode(sys.argv[2]))
def field(v):
    if v is None: t, b = b"N", b""
    elif isinstance(v, int): t, b = b"I", str(v).encode()
    elif isinstance(v, float):
        s = format(Decimal(repr(v)), "f")
        if "." in s: s = s.rstrip("0").rstrip(".")
        t, b = b"R", s.encode()
    elif isinstance(v, bytes): t, b = b"B", v
    else: t, b = b"T", v.encode("utf-8")
    return t + struct.pack(">I", len(b)) + b
db = sqlite3.connect(sys.argv[1])
bad = 0
for row in db.execute("SELECT id, datum, belegnr, buchungstyp, konto_id, gegenkonto_id, beschreibung, betrag, "
                      "zahlungsart_id, notiz, benutzer_id, erstellt_am, projekt_id, koest_befreit, inhalt_hash "
                      "FROM buchungen ORDER BY id"):
    h = hmac.new(key, b"VVB1" + b"".join(field(v) for v in row[:14]), hashlib.sha256).hexdigest()
    bad += h != row[14]
prev = bytes(32)
n = 0
for row in db.execute("SELECT a.id, a.zeitpunkt, a.benutzer, a.aktion, a.tabelle, a.datensatz_id, a.feld, "
                      "a.alter_wert, a.neuer_wert, a.details, a.kette, b.inhalt_hash FROM audit_log a "
                      "LEFT JOIN buchungen b ON a.aktion = 'INSERT' AND a.tabelle = 'buchungen' AND b.id = a.datensatz_id "
                      "ORDER BY a.id"):
    enc = b"VVA1" + b"".join(field(v) for v in row[:10]) + field(row[11])
    prev = hmac.new(key, prev + enc, hashlib.sha256).digest()
    bad += prev.hex() != row[10]
    n += 1
print(n, bad)
)PY");
    QProcess p;
    p.start(python, {"-c", script, paths().dbPath, QString::fromLatin1(kDbKey)});
    ASSERT_TRUE(p.waitForFinished(60000));
    const QString out = QString::fromUtf8(p.readAllStandardOutput()).trimmed();
    // Checked before the output, so that an error in the script shows its own message and not just
    // a text that does not match.
    ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    // The script prints the number of entries and the number of mismatches, bookings and entries
    // together. The count matters as well: a script that read no rows would also find 0
    // mismatches.
    EXPECT_EQ(out, QStringLiteral("%1 0").arg(scalar_of(paths().dbPath, "SELECT COUNT(*) FROM audit_log")));
}

} // namespace
