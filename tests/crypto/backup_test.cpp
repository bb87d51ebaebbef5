/*
 * Makes, checks, restores and prunes backups of the books, then looks at the files on disk, the
 * database and the audit log. BackupTest runs without database encryption, so create_backup writes
 * plain .db files; EncryptedBackupTest sets up encryption and a hash chain first and gets .vvbak
 * files from the same call. A typical run adds a booking, makes a backup, adds another booking,
 * restores and counts. Refusals are proven by equal fingerprints of the data directory before and
 * after. Backup names carry the time to the second, so several tests keep their file elsewhere.
 */
#include "files/backup.h"

#include "crypto/database_encryption.h"
#include "crypto/fernet.h"
#include "crypto/recovery_key.h"
#include "db/hash_kette.h"

#include "buchhaltung/journal.h"
#include "config/paths.h"
#include "db/audit.h"
#include "db/connection.h"
#include "encrypted_session.h"
#include "db/migrations.h"
#include "db/schema.h"
#include "files/db_file.h"
#include "files/leftovers.h"
#include "temp_data_dir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <functional>

#include <gtest/gtest.h>

using namespace velmora;

namespace {

// The helpers ask paths() or open a connection anew at each call, so they see the state after a
// restore has replaced the database file.
class BackupTest : public test::DbTest {
  protected:
    QString backupDir() const { return paths().backupDir; }
    // The default content is no database, which is enough where just the file name counts, as in
    // the rotation tests. An existing file is overwritten.
    void touch(const QString &name, const QByteArray &content = "x") {
        QFile f(QDir(backupDir()).filePath(name));
        f.open(QIODevice::WriteOnly);
        f.write(content);
    }
    static int bookings() {
        return db_connection(
            [](Connection &c) { return c.scalar("SELECT COUNT(*) FROM buchungen").toInt(); });
    }
    // A file that cannot be opened gives an empty array, so a missing file shows up as a wrong
    // content in the comparisons below.
    static QByteArray read(const QString &path) {
        QFile f(path);
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }
};

} // namespace

TEST_F(BackupTest, BackupIsAConsistentCopyWithItsAuditEntry) {
    // a committed booking that still sits in the write-ahead log: another
    // connection stays open, so nothing has been checkpointed
    Connection reader;
    // SQLite opens the write-ahead log at the first access, so the connection has to read once. It
    // lives to the end of the test, because closing the last connection would merge the log into
    // the main file and delete it.
    reader.scalar("SELECT COUNT(*) FROM buchungen");
    test::insert_booking("2026-0001");
    // If the log were empty, a plain copy of the main file would pass the test too and prove
    // nothing.
    ASSERT_GT(QFileInfo(paths().dbPath + "-wal").size(), 0);

    const QString path = create_backup();
    ASSERT_FALSE(path.isEmpty());
    EXPECT_TRUE(QRegularExpression("/velmoraverein_backup_\\d{8}_\\d{6}\\.db$").match(path).hasMatch())
        << path.toStdString();
    // The copy carries the modification time of the database, so its file date tells the age of
    // the books and not that of the backup run.
    EXPECT_EQ(QFileInfo(path).lastModified(), QFileInfo(paths().dbPath).lastModified());
    // The copy must be complete as a single file. Content left in a log beside it would be lost
    // when someone carries off the .db file alone; the count of 1 below shows that the booking
    // came along.
    EXPECT_FALSE(QFile::exists(path + "-wal"));
    ASSERT_TRUE(check_program_database(path));
    EXPECT_EQ(Connection(path).scalar("SELECT COUNT(*) FROM buchungen").toInt(), 1);
    // the entry lies in the working database, not in the copy
    EXPECT_EQ(Connection(path).scalar("SELECT COUNT(*) FROM audit_log WHERE aktion = 'BACKUP'").toInt(), 0);
    Connection c;
    EXPECT_EQ(c.scalar("SELECT benutzer || '|' || details FROM audit_log WHERE aktion = 'BACKUP'").toString(),
              "System|Backup erstellt: " + path);
    EXPECT_TRUE(dir.logText().contains("Backup erstellt: " + path));
    EXPECT_FALSE(create_backup("kassier").isEmpty());
    // Two BACKUP entries exist by now. scalar reads the first row, so the descending order is
    // needed to get the newer one.
    EXPECT_EQ(c.scalar("SELECT benutzer FROM audit_log WHERE aktion = 'BACKUP' ORDER BY id DESC").toString(),
              "kassier");
}

TEST_F(BackupTest, ThirtyNewestAreKeptAndForeignFilesStay) {
    // The names run from ..._000000 to ..._000029. With the new backup there are 31, so exactly
    // one has to go, and the time in the name makes the first one the oldest.
    for (int i = 0; i < 30; ++i)
        touch(QString("velmoraverein_backup_20250101_0000%1.db").arg(i, 2, 10, QChar('0')));
    touch("meine_eigene_kopie.db");
    const QString path = create_backup();
    ASSERT_FALSE(path.isEmpty());
    QStringList ours = QDir(backupDir()).entryList({"velmoraverein_backup_*"}, QDir::Files, QDir::Name);
    EXPECT_EQ(ours.size(), 30);
    EXPECT_FALSE(ours.contains("velmoraverein_backup_20250101_000000.db"));
    EXPECT_TRUE(ours.contains("velmoraverein_backup_20250101_000001.db"));
    EXPECT_EQ(ours.last(), QFileInfo(path).fileName());
    // This name lacks the program's prefix, so it neither counts towards the thirty nor is
    // deleted, whatever its age.
    EXPECT_TRUE(QFile::exists(QDir(backupDir()).filePath("meine_eigene_kopie.db")));
}

TEST_F(BackupTest, FailedBackupReportsEmpty) {
    QFile::remove(paths().dbPath);
    // A failed backup throws nothing. The caller learns of it by the empty path and the reason
    // stands in the log, so a caller that ignores the result would miss the failure.
    EXPECT_TRUE(create_backup().isEmpty());
    EXPECT_TRUE(dir.logText().contains("[ERROR] Backup fehlgeschlagen: "));
}

TEST_F(BackupTest, RestoreBringsBackTheEarlierStateAndRefusesForeignFiles) {
    test::insert_booking("2026-0001");
    const QString backup = create_backup("admin");
    ASSERT_FALSE(backup.isEmpty());
    // kept elsewhere, so that the safety backup (maybe within the same second) cannot replace it
    const QString earlier = paths().baseDir + "/vor_einer_stunde.db";
    ASSERT_TRUE(QFile::copy(backup, earlier));
    // With the first backup gone, the safety copy is the one file left with the prefix, on which
    // the count of 1 further down relies.
    QFile::remove(backup);
    test::insert_booking("2026-0002");
    ASSERT_EQ(bookings(), 2);

    // a text file and a SQLite file of another program are refused, nothing changes
    const QString text = QDir(backupDir()).filePath("notiz.db");
    touch("notiz.db", "Kein Backup, nur Text");
    const QString foreign = QDir(backupDir()).filePath("fremd.db");
    Connection(foreign).exec("CREATE TABLE rezepte (name TEXT)");
    // The fingerprint is taken after the unfit files were laid down, since they lie in the data
    // directory themselves. It would also reveal a safety backup written before the refusal.
    const QStringList before = test::tree_fingerprint(paths().baseDir);
    for (const QString &bad : {text, foreign, QDir(backupDir()).filePath("gibt_es_nicht.db")}) {
        EXPECT_THROW(restore_backup_file(bad, test::user_of("Admin", "admin")), InputError) << bad.toStdString();
        EXPECT_EQ(test::tree_fingerprint(paths().baseDir), before);
    }
    ASSERT_EQ(bookings(), 2);

    // only who holds the right restores; nothing is touched for the others
    for (const char *rolle : {"Obmann", "Rechnungspruefer", "Mitglied"}) {
        EXPECT_THROW(restore_backup_file(earlier, test::user_of(rolle, "jemand")), RechtError) << rolle;
        EXPECT_EQ(test::tree_fingerprint(paths().baseDir), before) << rolle;
    }
    restore_backup_file(earlier, test::user_of("Admin", "admin"));
    EXPECT_EQ(bookings(), 1);
    // the safety copy of the state before holds both bookings
    const QStringList safety = QDir(backupDir()).entryList({"velmoraverein_backup_*"}, QDir::Files);
    ASSERT_EQ(safety.size(), 1);
    // The safety copy was taken before the books were replaced; taken afterwards, it would hold
    // one booking instead of two.
    EXPECT_EQ(
        Connection(QDir(backupDir()).filePath(safety[0])).scalar("SELECT COUNT(*) FROM buchungen").toInt(),
        2);
    EXPECT_TRUE(dir.logText().contains("Backup wiederhergestellt: " + earlier));
    // The restore works through this intermediate file, which must not stay behind as a second
    // copy of the books.
    EXPECT_FALSE(QFile::exists(paths().dbPath + ".restore"));
}

namespace {

/// A copy of the fixture's books, changed by `sql` (run with foreign keys off).
QString books_copy(const QString &name, const QStringList &sql) {
    const QString path = QDir(paths().baseDir).filePath(name);
    // An older file of this name goes first, so the copy does not mix with what an earlier call
    // left.
    QFile::remove(path);
    // SQLite's own backup also takes over commits that still sit in the write-ahead log; copying
    // the main file could miss them.
    sqlite_backup_file(paths().dbPath, path);
    Connection c(path);
    c.exec("PRAGMA foreign_keys=OFF");
    for (const QString &s : sql)
        c.exec(s);
    c.commit();
    // Brings the changes from the log into the main file and empties the log, so that the path
    // alone stands for the whole database when a test hands it on.
    c.exec("PRAGMA wal_checkpoint(TRUNCATE)");
    return path;
}

// ASSERT_TRUE leaves just this helper, not the test that called it; the caller goes on after a
// failed write, with the failure recorded.
void write_file(const QString &path, const QByteArray &bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

} // namespace

TEST_F(BackupTest, RestoreWithoutASafetyBackupOfTheCurrentStateOnlyWhenAllowed) {
    test::insert_booking("2026-0001");
    const QString earlier = paths().baseDir + "/frueher.db";
    sqlite_backup_file(paths().dbPath, earlier);
    test::insert_booking("2026-0002");
    // the backup folder cannot take the safety copy: a file has taken its name
    ASSERT_TRUE(QDir(backupDir()).removeRecursively());
    // A file under the folder's name stops the safety copy on every platform and for every user,
    // which withdrawn permissions would not do for an administrator.
    write_file(backupDir(), "kein Ordner");
    try {
        restore_backup_file(earlier, test::user_of("Admin", "admin"));
        // FAIL leaves the test at once, because the counts below make sense only after a refusal.
        FAIL() << "ohne Sicherung wiederhergestellt";
    } catch (const OhneSicherungError &e) {
        EXPECT_TRUE(e.message().startsWith("Die Sicherung des aktuellen Stands ist fehlgeschlagen"))
            << e.message().toStdString();
    }
    // The refusal comes before the books are replaced: both bookings are still there and no
    // intermediate file remains.
    EXPECT_EQ(bookings(), 2);
    EXPECT_FALSE(QFile::exists(paths().dbPath + ".restore"));
    // asked for, it goes on, and the books say there is no safety copy
    restore_backup_file(earlier, test::user_of("Admin", "admin"), false, true);
    EXPECT_EQ(bookings(), 1);
    // The entry is looked up in the restored books. It is the lasting record that the state before
    // was given up without a copy.
    EXPECT_EQ(db_connection([](Connection &c) {
                  return c.scalar("SELECT COUNT(*) FROM audit_log WHERE aktion = 'BACKUP' AND details LIKE "
                                  "'%Sicherung des vorherigen Stands: keine (Sicherung fehlgeschlagen)%'")
                      .toInt();
              }),
              1);
}

// A backup changed by a tool that went past the search index (its trigger
// removed, a description changed): after the restore the search finds the
// booking by its new text, and later changes keep the index again.
TEST_F(BackupTest, RestoreLaysTheSearchIndexAnewFromTheRestoredBookings) {
    const qint64 id = test::insert_booking("2026-0001");
    // With the update trigger gone, the UPDATE changes the booking but leaves the old words in the
    // index, so table and index of this file disagree.
    const QString changed =
        books_copy("geaendert.db", {"DROP TRIGGER trg_suche_buchung_geaendert",
                                    QStringLiteral("UPDATE buchungen SET beschreibung = 'Zeltmiete Sommerfest' "
                                                   "WHERE id = %1")
                                        .arg(id)});
    {
        // Checks the starting point: the index alone is asked, because a search that read the
        // bookings themselves would find the new text and hide the gap. The block also closes the
        // file before it is restored.
        Connection b(changed); // the file's own index misses the new text
        ASSERT_TRUE(search_rows(b, "Zeltmiete", {}, {}, SuchWeg::Suchindex).isEmpty());
    }
    restore_backup_file(changed, test::user_of("Admin", "admin"));
    Connection c;
    const auto found = [&c](const QString &term) {
        QStringList belege;
        for (const auto &r : search_rows(c, term, {}, {}, SuchWeg::Suchindex))
            belege << r.belegnr;
        return belege;
    };
    EXPECT_EQ(found("Zeltmiete"), QStringList{"2026-0001"});
    // This update runs after the restore and needs the trigger that the file lacked. The old word
    // must leave the index and the new one must enter it, so both are asked for.
    c.exec("UPDATE buchungen SET beschreibung = 'Hüpfburg' WHERE id = ?", {id});
    c.commit();
    EXPECT_EQ(found("Zeltmiete"), QStringList{});
    EXPECT_EQ(found("Hüpfburg"), QStringList{"2026-0001"});
}

// Triggers are code that runs on every later write. A backup may carry
// one of its own, or one under the program's name with a changed body;
// none of them survives the restore, and the program's own are laid anew.
TEST_F(BackupTest, RestoreTakesOverNoTriggerOrViewOfTheFile) {
    test::insert_booking("2026-0001");
    // The SQL text is part of the result, not just type and name. Otherwise a trigger under the
    // program's name with another body would look unchanged.
    const auto schema = [](Connection &c) {
        QStringList out;
        for (Query q = c.query("SELECT type || ' ' || name || ': ' || sql FROM sqlite_master "
                               "WHERE type IN ('trigger', 'view') ORDER BY name");
             q.next();)
            out << q.text(0);
        return out;
    };
    // The reference comes from the working database before the restore. It must not be empty, or
    // the comparison would also pass if the restore laid no triggers at all.
    const QStringList eigene = db_connection(schema);
    ASSERT_FALSE(eigene.isEmpty());
    const QString boese = books_copy(
        "boese.db",
        {"CREATE TRIGGER zz_betrag AFTER INSERT ON buchungen BEGIN "
         "UPDATE buchungen SET betrag = NEW.betrag * 10 WHERE id = NEW.id; END",
         "CREATE TRIGGER zz_protokoll AFTER INSERT ON audit_log BEGIN "
         "UPDATE audit_log SET details = 'verändert' WHERE id = NEW.id; END",
         "DROP TRIGGER trg_suche_buchung_neu",
         "CREATE TRIGGER trg_suche_buchung_neu AFTER INSERT ON buchungen BEGIN "
         "UPDATE buchungen SET beschreibung = 'fremd' WHERE id = NEW.id; END",
         "CREATE VIEW v_fremd AS SELECT * FROM buchungen"});
    restore_backup_file(boese, test::user_of("Admin", "admin"), true);
    Connection c;
    EXPECT_EQ(schema(c), eigene);
    // After the comparison of the texts comes the effect. With the file's triggers still active,
    // the amount would be 429 instead of 42.9, the description "fremd" and the details of the new
    // audit entry "verändert".
    const qint64 id = test::insert_booking("2026-0002", "2026-03-01", 42.9);
    audit_log(c, "admin", "INSERT", AuditEntry{});
    c.commit();
    // Joining a NULL with || gives NULL for the whole text in SQLite, so an unset description has
    // to be turned into an empty string first.
    EXPECT_EQ(c.scalar("SELECT betrag || '|' || COALESCE(beschreibung, '') FROM buchungen WHERE id = ?", {id}).toString(),
              "42.9|");
    EXPECT_FALSE(c.exists("SELECT 1 FROM audit_log WHERE details = 'verändert'"));
}

TEST_F(BackupTest, RestoreRefusesEveryUnfitFileAndSaysWhy) {
    test::insert_booking("2026-0001");
    const QString base = paths().baseDir;
    // The file is made by a function and not in advance, so that it appears in the data directory
    // just before the fingerprint of its own case is taken.
    struct Case {
        const char *name;
        std::function<QString()> make;
        const char *says;
    };
    // The unfit files go from the obvious to the hidden: no content, no SQLite, other tables, the
    // right table names with wrong columns, one missing column, a newer version and a damaged
    // page. Each must stop with its own reason, so a check that covers a later case by accident
    // does not count.
    const Case cases[] = {
        {"leer", [&] { write_file(base + "/leer.db", {}); return base + "/leer.db"; }, "Die Datei ist leer."},
        {"Text", [&] { write_file(base + "/text.db", "Kassabuch 2026\n"); return base + "/text.db"; },
         "Die Datei ist keine SQLite-Datenbank."},
        {"fremde SQLite-Datei",
         [&] {
             Connection c(base + "/fremd.db");
             c.exec("CREATE TABLE rezepte (name TEXT)");
             c.commit();
             return base + "/fremd.db";
         },
         "Die Datei ist keine Datenbank von VelmoraVerein (es fehlen die Tabellen config, benutzer, buchungen, "
         "konten, audit_log)."},
        {"fünf Tabellen mit je einer Spalte",
         [&] {
             // The table names alone are not enough: this file has all five, but none of the
             // columns the program needs.
             Connection c(base + "/attrappe.db");
             for (const char *t : {"config", "benutzer", "buchungen", "konten", "audit_log"})
                 c.exec(QStringLiteral("CREATE TABLE %1 (x TEXT)").arg(t));
             c.commit();
             return base + "/attrappe.db";
         },
         "Der Datenbank fehlen Tabellen oder Spalten, die VelmoraVerein braucht: "},
        {"fehlende Spalte",
         [&] {
             // the search index's triggers name the column: they go first
             return books_copy("ohne_spalte.db",
                               {"DROP TRIGGER trg_suche_buchung_neu", "DROP TRIGGER trg_suche_buchung_weg",
                                "DROP TRIGGER trg_suche_buchung_geaendert", "ALTER TABLE buchungen DROP COLUMN notiz"});
         },
         "Der Datenbank fehlen Tabellen oder Spalten, die VelmoraVerein braucht: buchungen.notiz."},
        {"neuere Version",
         [&] {
             // One above the current version is the smallest that must be refused, and the case
             // stays right when DB_VERSION grows.
             return books_copy("neuer.db", {QStringLiteral("UPDATE config SET value = '%1' WHERE key = 'db_version'")
                                                .arg(DB_VERSION + 1)});
         },
         "Die Datei stammt von einer neueren Programmversion"},
        {"beschädigte Seite",
         [&] {
             const QString path = books_copy("kaputt.db", {});
             QFile f(path);
             EXPECT_TRUE(f.open(QIODevice::ReadWrite));
             // the page size as the file's header gives it (bytes 16 and 17)
             const QByteArray header = f.read(100);
             // The two bytes are stored with the high one first: 0x10 and 0x00 give 4096. Without
             // the casts a byte from 0x80 on could turn negative where char is signed and spoil
             // the size.
             const qint64 pageSize = (static_cast<unsigned char>(header.at(16)) << 8) |
                                     static_cast<unsigned char>(header.at(17));
             const qint64 pages = f.size() / pageSize;
             // With at least four pages, pages / 2 is 2 or more, so the first page with the file
             // header and the schema is not hit. The file still opens as SQLite and the damage has
             // to be found by looking deeper.
             EXPECT_GE(pages, 4);
             // the b-tree header of a table page in the middle of the file
             f.seek((pages / 2) * pageSize);
             f.write(QByteArray(64, '\x7f'));
             // Leaving the function closes the QFile, so the changed bytes are written before the
             // path is used.
             return path;
         },
         "Die Datenbank ist beschädigt"},
    };
    for (const Case &c : cases) {
        // Adds the case name to the failures reported in this round of the loop, since all cases
        // share the same lines.
        SCOPED_TRACE(c.name);
        const QString file = c.make();
        const QStringList before = test::tree_fingerprint(base);
        try {
            restore_backup_file(file, test::user_of("Admin", "admin"));
            // Recorded without leaving the loop, so the remaining cases are still tried.
            ADD_FAILURE() << "angenommen";
        } catch (const InputError &e) {
            EXPECT_TRUE(e.message().startsWith("Die gewählte Datei kann nicht wiederhergestellt werden: "))
                << e.message().toStdString();
            EXPECT_TRUE(e.message().contains(QString::fromUtf8(c.says))) << e.message().toStdString();
            EXPECT_TRUE(e.message().endsWith("Es wurde nichts verändert.")) << e.message().toStdString();
        }
        // The same fingerprint covers the database, the backup folder and the test file itself: a
        // refused restore leaves no safety backup and no intermediate file.
        EXPECT_EQ(test::tree_fingerprint(base), before);
        // The check on its own must refuse what the restore refuses, or a user could be told a
        // file is fit and then fail to restore it.
        EXPECT_THROW(check_backup_file(file), InputError);
    }
    EXPECT_EQ(bookings(), 1);
}

TEST_F(BackupTest, RestoreOfAnOlderLayoutIsUpgradedAndRecordsItselfInTheRestoredBooks) {
    test::insert_booking("2026-0001");
    // a backup of version 3: before the service date of invoices existed
    const QString older = books_copy(
        "version3.db", {"ALTER TABLE rechnungen DROP COLUMN leistungsdatum",
                        "UPDATE config SET value = '3' WHERE key = 'db_version'", "DELETE FROM audit_log"});
    // This booking exists only in the working books, so it must be gone after the restore.
    test::insert_booking("2026-0002");
    restore_backup_file(older, test::user_of("Kassier", "kassier"));

    EXPECT_EQ(bookings(), 1);
    Connection c;
    // The copy had lost this column and carried version 3. Both are put right during the restore
    // itself, so the program does not have to work with the older layout until its next start.
    EXPECT_TRUE(c.hasColumn("rechnungen", "leistungsdatum"));
    EXPECT_EQ(c.scalar("SELECT value FROM config WHERE key = 'db_version'").toInt(), DB_VERSION);
    Query q = c.query("SELECT benutzer, details FROM audit_log WHERE aktion = 'BACKUP' ORDER BY id");
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.text(0), "kassier");
    const QString details = q.text(1);
    // The name of the safety copy depends on the clock, so it is read from the folder. There must
    // be exactly one, or the path expected in the audit entry would be ambiguous.
    const QStringList safety = QDir(backupDir()).entryList({"velmoraverein_backup_*"}, QDir::Files);
    ASSERT_EQ(safety.size(), 1);
    EXPECT_EQ(details, QStringLiteral("Backup wiederhergestellt: %1 – Sicherung des vorherigen Stands: %2 – "
                                      "Benutzer: kassier")
                           .arg(older, QDir(backupDir()).filePath(safety[0])));
    // The audit log of the copy had been emptied, so this single entry was written by the restore.
    EXPECT_FALSE(q.next());
    EXPECT_TRUE(dir.logText().contains(details));
}

TEST_F(BackupTest, ReceiptsTravelWithTheBackupsToAFreshDataDirectory) {
    const qint64 id = test::insert_booking("2026-0001");
    const QString stored = "B1_20260301_101500_000001.pdf";
    write_file(QDir(paths().belegDir).filePath(stored), "%PDF-1.4 Rechnung Druckerei");
    // The row links the stored file name to the booking. The name the user knows is kept apart
    // from the one on disk.
    db_connection([&](Connection &c) {
        c.exec("INSERT INTO belege (buchung_id, dateiname, original_name, dateityp, hochgeladen_am) "
               "VALUES (?, ?, 'rechnung.pdf', '.pdf', '2026-03-01 10:15:00')",
               {id, stored});
        c.commit();
    });
    const QString backup = create_backup("admin");
    ASSERT_FALSE(backup.isEmpty());
    // A plain backup holds just the database; the receipts lie in a folder beside it, which has to
    // travel along.
    const QString kept = QDir(backupDir()).filePath("belege/" + stored);
    EXPECT_EQ(read(kept), QByteArray("%PDF-1.4 Rechnung Druckerei"));
    // Qt's permission bits are hexadecimal groups, not the octal ones of Unix. The mask 0x0777
    // drops the separate owner bits and keeps user, group and others, so the comparison also
    // proves that group and others have no access.
    EXPECT_EQ(QFileInfo(kept).permissions() & 0x0777, QFileDevice::ReadUser | QFileDevice::WriteUser);
    // an attached receipt is kept once: one damaged in the receipt folder
    // later never replaces its good copy ...
    const QString beleg = QDir(paths().belegDir).filePath(stored);
    write_file(beleg, "kaputt");
    ASSERT_FALSE(create_backup("admin").isEmpty());
    EXPECT_EQ(read(kept), QByteArray("%PDF-1.4 Rechnung Druckerei"));
    // The receipt is made whole again so that the later steps start from an undamaged folder.
    write_file(beleg, "%PDF-1.4 Rechnung Druckerei");
    // ... but the copy of an invoice and the statutes, which the program
    // writes anew, follow their latest state
    db_connection([](Connection &c) {
        // The invoice number equals the file name RE-2026-0001.pdf without its ending, and
        // statuten_pfad names the statutes. Both files thus belong to what the program writes
        // itself and not to the attached receipts.
        c.exec("INSERT INTO rechnungen (rechnungsnr, datum, kunde_name) VALUES ('RE-2026-0001', '2026-03-01', 'X')");
        c.exec("INSERT OR REPLACE INTO config (key, value) VALUES ('statuten_pfad', ?)",
               {QDir(paths().belegDir).filePath("Statuten.pdf")});
        c.commit();
    });
    const QString rechnung = QDir(paths().belegDir).filePath("RE-2026-0001.pdf");
    const QString statuten = QDir(paths().belegDir).filePath("Statuten.pdf");
    write_file(rechnung, "%PDF-1.4 Xaver Erster 100,00");
    write_file(statuten, "%PDF-1.4 Statuten 2020");
    ASSERT_FALSE(create_backup("admin").isEmpty());
    write_file(rechnung, "%PDF-1.4 Yvonne Zweite 200,00 Euro");
    write_file(statuten, "%PDF-1.4 Statuten 2026, neu beschlossen");
    const QString letztes = create_backup("admin");
    ASSERT_FALSE(letztes.isEmpty());
    EXPECT_EQ(read(QDir(backupDir()).filePath("belege/RE-2026-0001.pdf")), QByteArray("%PDF-1.4 Yvonne Zweite 200,00 Euro"));
    EXPECT_EQ(read(QDir(backupDir()).filePath("belege/Statuten.pdf")), QByteArray("%PDF-1.4 Statuten 2026, neu beschlossen"));

    // the backup folder, carried to another computer
    QTemporaryDir usb;
    // The folder imitates what a user would carry over: the database file and a belege folder next
    // to it, which is where the restore looks for receipts.
    ASSERT_TRUE(QDir().mkpath(usb.path() + "/belege"));
    ASSERT_TRUE(QFile::copy(letztes, usb.path() + "/sicherung.db"));
    ASSERT_TRUE(QFile::copy(kept, usb.path() + "/belege/" + stored));
    write_file(usb.path() + "/belege/Statuten.pdf", "%PDF-1.4 Statuten");
    // the copy of an invoice the restored books do not hold (deleted with
    // its member) stays where it is
    write_file(usb.path() + "/belege/RE-2026-0009.pdf", "%PDF-1.4 Gelöschtes Mitglied");
    {
        // While this object lives, paths() means the new directory, so the files checked below
        // cannot stem from the fixture's folders. The carrier folder lies outside both.
        test::TempDataDir fresh;
        init_db();
        restore_backup_file(usb.path() + "/sicherung.db", test::user_of("Admin", "admin"));
        // The restored books have a row for this receipt, so its file is fetched from beside the
        // backup.
        EXPECT_EQ(read(QDir(paths().belegDir).filePath(stored)), QByteArray("%PDF-1.4 Rechnung Druckerei"));
        EXPECT_FALSE(QFile::exists(QDir(paths().belegDir).filePath("RE-2026-0009.pdf")));
        // The restored setting still holds a path in the fixture's directory. The statutes must
        // land in the receipt folder of the new one all the same.
        EXPECT_EQ(read(QDir(paths().belegDir).filePath("Statuten.pdf")), QByteArray("%PDF-1.4 Statuten"));
        EXPECT_EQ(db_connection([](Connection &c) { return c.scalar("SELECT COUNT(*) FROM belege").toInt(); }), 1);
    }
}

// Restored right after it was made (within the same second), a backup is not
// replaced by the safety copy of the state before, which would get its name.
TEST_F(BackupTest, RestoreRightAfterTheBackupKeepsTheChosenFile) {
    test::insert_booking("2026-0001");
    const QString backup = create_backup("admin");
    ASSERT_FALSE(backup.isEmpty());
    // The bytes are kept because the name alone would not show that the safety copy had
    // overwritten the chosen file.
    const QByteArray vorher = read(backup);
    test::insert_booking("2026-0002");
    restore_backup_file(backup, test::user_of("Admin", "admin"));
    EXPECT_EQ(read(backup), vorher);
    EXPECT_EQ(bookings(), 1);
    // Two files, the chosen backup and the safety copy: the latter had to take another name if
    // both fell into the same second.
    EXPECT_EQ(QDir(backupDir()).entryList({"velmoraverein_backup_*"}, QDir::Files).size(), 2);
}

TEST_F(BackupTest, LeftoversOfInterruptedRunsGoAndTheNewestThreeStatesStay) {
    const QString base = paths().baseDir;
    // Covers the data directory, the backup folder and both receipt folders, together with the
    // -wal and -journal files SQLite lays beside a database. These can hold parts of the books in
    // the clear, just like the files they belong to.
    const QStringList temporary{"velmoraverein.db.restore", "velmoraverein.db.restore-wal", "velmoraverein.db.pruefung",
                                "velmoraverein.db.snapshot", "velmoraverein.db.snapshot-journal",
                                "velmoraverein.db.tmp", "velmoraverein.db.wiederherstellung",
                                "velmoraverein.db.migrate.tmp", "velmoraverein.db.db.enc.tmp",
                                "backups/.velmoraverein_backup_20260301_101500.db.tmp",
                                "backups/.velmoraverein_backup_20260301_101500.db.tmp-journal",
                                "backups/belege/.B1_x.pdf.tmp", "velmoraverein.db.loeschen",
                                "velmoraverein.db.loeschen-wal", "belege/.RE-2026-0003.pdf.tmp",
                                "belege/.Statuten.pdf.tmp"};
    // These names come close to the temporary ones, such as velmoraverein.db.db.enc next to
    // velmoraverein.db.db.enc.tmp. A pattern that is too wide would delete the encrypted books.
    const QStringList kept{"velmoraverein.db", "velmoraverein.db.db.enc",
                           "velmoraverein.db.beschaedigt-20260101_000000", "backups/eigene_kopie.db",
                           "backups/velmoraverein_backup_20260301_101500.db", "backups/belege/B1_x.pdf"};
    QDir().mkpath(base + "/backups/belege");
    for (const QString &f : temporary + kept)
        if (!QFile::exists(base + "/" + f)) write_file(base + "/" + f, "Klartext der Bücher");
    // The files are made out of order, the newest first, so the age has to come from the time in
    // the name and not from the order on disk.
    for (const char *ts : {"20260105_080000", "20260101_080000", "20260104_080000", "20260102_080000",
                           "20260103_080000"})
        write_file(base + "/velmoraverein.db.db.enc.alt-" + ts, "älterer Stand");

    const QStringList removed = remove_leftover_files(base, "velmoraverein.db");
    // Equal counts, together with the two loops below, show that exactly the temporary files were
    // removed and reported.
    EXPECT_EQ(removed.size(), temporary.size()) << removed.join(", ").toStdString();
    for (const QString &f : temporary)
        EXPECT_FALSE(QFile::exists(base + "/" + f)) << f.toStdString();
    for (const QString &f : kept)
        EXPECT_TRUE(QFile::exists(base + "/" + f)) << f.toStdString();

    // Five states less the three newest leave those of 1 and 2 January to go, and they are
    // returned oldest first.
    EXPECT_EQ(prune_old_states(base + "/velmoraverein.db.db.enc"),
              (QStringList{"velmoraverein.db.db.enc.alt-20260101_080000", "velmoraverein.db.db.enc.alt-20260102_080000"}));
    EXPECT_EQ(QDir(base).entryList({"*.alt-*"}, QDir::Files, QDir::Name),
              (QStringList{"velmoraverein.db.db.enc.alt-20260103_080000", "velmoraverein.db.db.enc.alt-20260104_080000",
                           "velmoraverein.db.db.enc.alt-20260105_080000"}));
    EXPECT_TRUE(dir.logText().contains("Älterer verschlüsselter Stand entfernt (die 3 neuesten bleiben): "
                                       "velmoraverein.db.db.enc.alt-20260101_080000"));
}

namespace {

/// Books with the key of a run and a chain laid under it, as every start of
/// the program has them: backups are written encrypted.
class EncryptedBackupTest : public BackupTest {
  protected:
    // The order matters: the base class lays the data directory and the books, then encryption
    // brings the key, and the first chain is laid last because it is built under that key.
    void SetUp() override {
        BackupTest::SetUp();
        init_db_encryption(paths().baseDir, "velmoraverein.db");
        db_connection([](Connection &c) {
            lay_first_chain(c);
            c.commit();
        });
    }
    // Drops the encryption state after the test, so the next one does not go on with a key that
    // belongs to a deleted directory.
    void TearDown() override { reset_db_encryption(); }
    /// A booking with its INSERT entry, as the program writes one.
    static qint64 booking(const QString &belegnr, const QString &datum = "2026-03-01") {
        const qint64 id = test::insert_booking(belegnr, datum);
        db_connection([&](Connection &c) {
            // The entry carries table and id of the booking, so the audit chain has a link for it;
            // insert_booking is not relied on for that.
            AuditEntry e;
            e.tabelle = "buchungen";
            e.datensatz_id = id;
            audit_log(c, "kassier", "INSERT", e);
            c.commit();
        });
        return id;
    }
    /// The database inside an encrypted backup, decrypted into a scratch
    /// file of the test for inspection.
    QString backup_db(const QString &backup) {
        const QString path = scratch.filePath(QFileInfo(backup).fileName() + ".db");
        // The file is closed when the function returns, so the database is fully written before a
        // Connection opens it.
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(lies_sicherung(backup, backup_key()).datenbank);
        return path;
    }
    // Lies outside the data directory, so decrypted or altered files do not change its fingerprint
    // and do not appear in the backup folder. It is deleted together with the test object.
    QTemporaryDir scratch;
};

} // namespace

TEST_F(EncryptedBackupTest, ABackupIsOneEncryptedFileWithTheBooksAndTheReceipts) {
    booking("2026-0001");
    db_connection([](Connection &c) {
        // A name that is unlikely to occur by chance, so that finding it in the bytes of the
        // backup would mean readable content. The receipt below contains the surname too.
        c.exec("INSERT INTO mitglieder (mitgliedsnr, vorname, nachname) VALUES ('M-0001', 'Zenobia', 'Quastenflosser')");
        c.commit();
    });
    Connection reader; // keeps the last commit in the write-ahead log
    reader.scalar("SELECT COUNT(*) FROM buchungen");
    booking("2026-0002");
    write_file(QDir(paths().belegDir).filePath("B1_x.pdf"), "%PDF-1.4 Rechnung Druckerei Quastenflosser");

    const QString path = create_backup("kassier");
    ASSERT_FALSE(path.isEmpty());
    EXPECT_TRUE(QRegularExpression("/velmoraverein_backup_\\d{8}_\\d{6}\\.vvbak$").match(path).hasMatch())
        << path.toStdString();
    const QByteArray bytes = read(path);
    // The mark at the start stays readable, so the kind of file can be told without a key. The
    // terms searched next stand for the database header, the member, a booking and the receipt.
    EXPECT_TRUE(bytes.startsWith("VVBAK1\n"));
    // nothing of the books or the receipt in the clear
    for (const char *clear : {"SQLite format 3", "Quastenflosser", "Zenobia", "2026-0001", "%PDF"})
        EXPECT_FALSE(bytes.contains(clear)) << clear;
    EXPECT_EQ(QFileInfo(path).permissions() & 0x0777, QFileDevice::ReadUser | QFileDevice::WriteUser);
    // The receipts lie inside the encrypted file, so the open folder used by plain backups must
    // not appear.
    EXPECT_FALSE(QFileInfo::exists(backup_receipt_dir()));
    // no plain or temporary file beside it
    EXPECT_EQ(QDir(backupDir()).entryList(QDir::Files | QDir::Hidden), QStringList{QFileInfo(path).fileName()});

    const SicherungsInhalt inhalt = lies_sicherung(path, backup_key());
    ASSERT_EQ(inhalt.belege.size(), 1);
    EXPECT_EQ(inhalt.belege[0].first, "B1_x.pdf");
    EXPECT_EQ(inhalt.belege[0].second, QByteArray("%PDF-1.4 Rechnung Druckerei Quastenflosser"));
    // The header names the key by an id, so a wrong key can be recognised before anything is
    // decrypted.
    EXPECT_EQ(inhalt.kopf.schluessel_id, backup_key_id(backup_key()));
    Connection b(backup_db(path));
    EXPECT_EQ(b.scalar("SELECT COUNT(*) FROM buchungen").toInt(), 2);
    EXPECT_EQ(b.scalar("PRAGMA integrity_check").toString(), "ok");
    // The club's id stands both in the header and in the enclosed database. The two must agree,
    // because a restore refuses the books of another club by it.
    EXPECT_EQ(b.scalar("SELECT value FROM config WHERE key = 'verein_kennung'").toString(),
              inhalt.kopf.verein_kennung);
    Connection c;
    EXPECT_EQ(c.scalar("SELECT benutzer || '|' || details FROM audit_log WHERE aktion = 'BACKUP'").toString(),
              "kassier|Backup erstellt: " + path);
}

TEST_F(EncryptedBackupTest, RotationKeepsThirtyEncryptedAndNeverTouchesPlainOnes) {
    for (int i = 0; i < 30; ++i)
        touch(QString("velmoraverein_backup_20250101_0000%1.vvbak").arg(i, 2, 10, QChar('0')));
    // By its name this plain backup is older than all the others. If the rotation counted both
    // kinds together, it would be the first to go.
    touch("velmoraverein_backup_20240101_000000.db", "SQLite format 3");
    ASSERT_FALSE(create_backup().isEmpty());
    const QStringList ours = QDir(backupDir()).entryList({"velmoraverein_backup_*.vvbak"}, QDir::Files, QDir::Name);
    EXPECT_EQ(ours.size(), 30);
    EXPECT_FALSE(ours.contains("velmoraverein_backup_20250101_000000.vvbak"));
    EXPECT_TRUE(QFile::exists(QDir(backupDir()).filePath("velmoraverein_backup_20240101_000000.db")));
}

TEST_F(EncryptedBackupTest, RestoreBringsBackTheStateWithItsReceiptsAndAnIntactChain) {
    const qint64 id = booking("2026-0001");
    write_file(QDir(paths().belegDir).filePath("B1_x.pdf"), "%PDF-1.4 Rechnung");
    db_connection([&](Connection &c) {
        c.exec("INSERT INTO belege (buchung_id, dateiname, original_name, dateityp, hochgeladen_am) "
               "VALUES (?, 'B1_x.pdf', 'rechnung.pdf', '.pdf', '2026-03-01 10:15:00')",
               {id});
        c.commit();
    });
    const QString backup = create_backup("admin");
    ASSERT_FALSE(backup.isEmpty());
    // The copy lies outside the backup folder, so the safety backup made by the restore cannot
    // take its name.
    const QString earlier = paths().baseDir + "/vor_einer_stunde.vvbak";
    ASSERT_TRUE(QFile::copy(backup, earlier));
    booking("2026-0002");
    // With the file gone, its return below can come from the backup alone.
    QFile::remove(QDir(paths().belegDir).filePath("B1_x.pdf"));

    EXPECT_TRUE(check_backup_file(earlier).intakt());
    restore_backup_file(earlier, test::user_of("Admin", "admin"));
    EXPECT_EQ(bookings(), 1);
    EXPECT_EQ(read(QDir(paths().belegDir).filePath("B1_x.pdf")), QByteArray("%PDF-1.4 Rechnung"));
    // The restore also writes its own audit entry into the restored books, so this shows that the
    // chain was continued and not just copied.
    EXPECT_TRUE(db_connection([](Connection &c) { return verify_chain(c); }).intakt());
    EXPECT_FALSE(QFile::exists(paths().dbPath + ".restore"));
}

// Each unfit file gets its own message; nothing changes, neither by the
// check nor by the restore.
TEST_F(EncryptedBackupTest, CheckAndRestoreRefuseEveryBadFileWithItsOwnMessage) {
    // The two dates are far apart and differ in length of month, so the period in the report at
    // the end can be checked at both ends.
    booking("2026-0001", "2026-02-01");
    booking("2026-0002", "2026-05-31");
    const QString good = create_backup("admin");
    ASSERT_FALSE(good.isEmpty());
    const QByteArray bytes = read(good);
    const QString base = scratch.path();
    const auto file = [&](const QString &name, const QByteArray &content) {
        write_file(base + "/" + name, content);
        return base + "/" + name;
    };
    QByteArray flipped = bytes;
    // One changed bit leaves the length as it was, so this case passes the test for a shortened
    // file and has to fail at the checksum.
    flipped[flipped.size() / 2] = static_cast<char>(flipped[flipped.size() / 2] ^ 0x01);
    // another association's books under the same key (one computer, two data folders)
    {
        SicherungsInhalt inhalt = lies_sicherung(good, backup_key());
        // The file is written anew with the right key and a valid checksum. Just the club's id
        // differs, so no other check can be the one that refuses it.
        inhalt.kopf.verein_kennung = "00000000000000000000000000000000";
        schreibe_sicherung(base + "/fremd.vvbak", inhalt, backup_key());
    }
    // a backup under another installation's key
    {
        SicherungsInhalt inhalt = lies_sicherung(good, backup_key());
        const QByteArray other = generate_fernet_key();
        // The id is changed along with the key, so the header matches the content and the file
        // looks like an undamaged backup from another computer. The message then has to point to
        // the recovery key.
        inhalt.kopf.schluessel_id = backup_key_id(other);
        schreibe_sicherung(base + "/anderer_rechner.vvbak", inhalt, other);
    }
    {
        Connection c(base + "/rezepte.db");
        c.exec("CREATE TABLE rezepte (name TEXT)");
        c.commit();
        // Empties the log into the main file, so the case offers a complete database that is
        // refused for its tables.
        c.exec("PRAGMA wal_checkpoint(TRUNCATE)");
    }
    const struct {
        const char *name;
        QString path;
        const char *says;
    } cases[] = {
        {"gekürzt", file("gekuerzt.vvbak", bytes.left(bytes.size() - 100)),
         "Die Sicherung ist unvollständig – die Datei ist kürzer, als sie sein müsste"},
        {"ein Bit gekippt", file("gekippt.vvbak", flipped),
         "Die Sicherung ist beschädigt oder wurde nachträglich verändert: Ihre Prüfsumme stimmt nicht."},
        {"fremde SQLite-Datei", base + "/rezepte.db", "Die Datei ist keine Datenbank von VelmoraVerein"},
        {"anderer Verein", base + "/fremd.vvbak", "Die Sicherung stammt aus den Büchern eines anderen Vereins."},
        {"anderer Rechner", base + "/anderer_rechner.vvbak",
         "sie lässt sich nur mit dem Wiederherstellungsschlüssel öffnen."},
        {"leer", file("leer.vvbak", {}), "Die Datei ist leer."},
    };
    const QStringList before = test::tree_fingerprint(paths().baseDir);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The first round checks and the second restores. Both must give the same reason and leave
        // the data directory as it was.
        for (int restore = 0; restore < 2; ++restore) {
            try {
                if (restore) restore_backup_file(c.path, test::user_of("Admin", "admin"));
                else verify_backup_file(c.path);
                ADD_FAILURE() << "angenommen";
            } catch (const InputError &e) {
                EXPECT_TRUE(e.message().contains(QString::fromUtf8(c.says))) << e.message().toStdString();
                EXPECT_TRUE(e.message().endsWith("Es wurde nichts verändert.")) << e.message().toStdString();
            }
            EXPECT_EQ(test::tree_fingerprint(paths().baseDir), before);
        }
    }
    EXPECT_EQ(bookings(), 2);

    // an old plain backup is checked and says that it was unprotected
    const QString plain = base + "/velmoraverein_backup_20250101_000000.db";
    sqlite_backup_file(paths().dbPath, plain);
    // A plain backup is not refused for lacking encryption; the report says so in its first line.
    const BackupReport alt = verify_backup_file(plain);
    EXPECT_FALSE(alt.verschluesselt);
    // value(0) gives an empty string for an empty list, so a report without lines fails the
    // comparison instead of ending the program.
    EXPECT_EQ(alt.zeilen().value(0), PLAIN_BACKUP_NOTE);
    EXPECT_EQ(test::tree_fingerprint(paths().baseDir), before);

    // and the good one reports what it holds
    const BackupReport r = verify_backup_file(good);
    EXPECT_TRUE(r.verschluesselt);
    EXPECT_TRUE(r.kette.intakt()) << r.kette.text().toStdString();
    // Two bookings, of 1 February and 31 May, give the number and both ends of the period. The
    // facts hold ISO dates, while the printed lines show day, month and year.
    EXPECT_EQ(r.facts.buchungen, 2);
    EXPECT_EQ(r.facts.von, "2026-02-01");
    EXPECT_EQ(r.facts.bis, "2026-05-31");
    // The BACKUP entry is written to the working books after the copy was taken, so the backup
    // ends one entry earlier. It is left out here to find the last link the backup holds.
    const QString fp = db_connection([](Connection &c) {
        return chain_fingerprint(c.scalar("SELECT kette FROM audit_log WHERE aktion <> 'BACKUP' ORDER BY id DESC LIMIT 1").toString());
    });
    EXPECT_EQ(r.facts.fingerabdruck, fp);
    EXPECT_TRUE(r.zeilen().contains("Zeitraum: 01.02.2026 bis 31.05.2026")) << r.zeilen().join("\n").toStdString();
    EXPECT_TRUE(r.zeilen().contains("Buchungen: 2"));
    EXPECT_EQ(test::tree_fingerprint(paths().baseDir), before);
}

TEST(RecoveryKey, WrittenInGroupsOfUnambiguousCharactersAndReadForgivingly) {
    // Eight groups of four with seven hyphens make 39 characters. The alphabet has 32 signs: the
    // digits and the letters without I, L, O and U.
    const QString key = generate_recovery_key();
    EXPECT_TRUE(QRegularExpression("^[0-9A-HJKMNP-TV-Z]{4}(-[0-9A-HJKMNP-TV-Z]{4}){7}$").match(key).hasMatch())
        << key.toStdString();
    EXPECT_NE(generate_recovery_key(), key);
    QString compact = key;
    compact.remove('-');
    const struct {
        QString typed;
        std::optional<QString> read;
    } cases[] = {
        {key, compact},
        {key.toLower(), compact},
        {"  " + key.left(9) + " " + key.mid(10) + "\n", compact},
        {"OIL0-0000-0000-0000-0000-0000-0000-0000", QString("0110") + QString(28, '0')},
        {key.left(38), std::nullopt},
        {key + "A", std::nullopt},
        {key.left(38) + "U", std::nullopt},
        {key.left(38) + "ß", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(normalize_recovery_key(c.typed), c.read) << c.typed.toStdString();
}

TEST_F(EncryptedBackupTest, TheRecoveryKeyUnwrapsTheDataKeyOnlyWhenItIsTheRightOne) {
    // The key is handed out just once, through the callback. Its return value tells whether the
    // sheet was made; on false nothing is stored, so no recovery key is in force that nobody has
    // on paper.
    QString shown;
    EXPECT_FALSE(has_recovery_key());
    // a role without the right gets nothing, and nothing is stored
    EXPECT_THROW(create_recovery_key(test::user_of("Kassier"), [&](const QString &k) { shown = k; return true; }),
                 RechtError);
    EXPECT_TRUE(shown.isEmpty());
    // a sheet that could not be made stores nothing either
    EXPECT_FALSE(create_recovery_key(test::user_of("Admin", "admin"), [](const QString &) { return false; }));
    EXPECT_FALSE(has_recovery_key());
    ASSERT_TRUE(create_recovery_key(test::user_of("Admin", "admin"), [&](const QString &k) { shown = k; return true; }));
    EXPECT_TRUE(has_recovery_key());
    // The log is a readable file, so the key must not get into it.
    EXPECT_FALSE(dir.logText().contains(shown));

    booking("2026-0001");
    const QString backup = create_backup("admin");
    ASSERT_FALSE(backup.isEmpty());
    // The header can be read without a key. It has to be, since someone who lost the computer
    // needs the wrapped data key in it to open the rest.
    const SicherungsKopf kopf = lies_sicherungskopf(backup);
    ASSERT_FALSE(kopf.wiederherstellung.isEmpty());
    EXPECT_FALSE(read(backup).contains(shown.toLatin1()));
    // The typed key goes through the same forgiving reading as above, so lower case works, and the
    // result is the very key the backups are encrypted with.
    EXPECT_EQ(unwrap_data_key(kopf.wiederherstellung, shown.toLower()), backup_key());
    try {
        // This key is well formed but belongs to no backup, so it fails at unwrapping with its own
        // kind of error. "1234" below is no key at all and is refused as input.
        unwrap_data_key(kopf.wiederherstellung, generate_recovery_key());
        ADD_FAILURE() << "ein falscher Schlüssel öffnet die Sicherung";
    } catch (const SicherungsFehler &e) {
        EXPECT_EQ(e.art(), SicherungsFehler::Art::FalscherSchluessel);
    }
    EXPECT_THROW(unwrap_data_key(kopf.wiederherstellung, "1234"), InputError);
    // The recovery key existed when this backup was made, so its header holds the wrapped data key
    // and the report may promise recovery.
    EXPECT_TRUE(verify_backup_file(backup).wiederherstellbar);
}

// The key of a backup from an installation in master-password mode is
// taken over with its salt: the old master password opens the books here.
TEST_F(BackupTest, TakingOverAKeyFromAMasterPasswordKeepsThePassword) {
    QTemporaryDir keys;
    // The old value is kept and put back at the end, because the environment belongs to the whole
    // process and not to this test.
    const QByteArray before = qgetenv(KEY_DIR_ENV);
    // Has to be set before init_db_encryption, so that the key of this test is looked for and
    // stored in the temporary folder.
    qputenv(KEY_DIR_ENV, QFile::encodeName(keys.path()));
    init_db_encryption(paths().baseDir, "velmoraverein.db");
    const QByteArray salt("sechzehn Bytes!!");
    // The iterations are the program's own constant. With another number the same password and
    // salt would give a different key when the books are opened again.
    const QByteArray key = derive_password_key("Vorstand#2026", salt, DatabaseEncryption::KDF_ITERATIONS);
    // The salt must come along with the key: the password alone would not lead back to it at the
    // next start.
    db_encryption()->adopt_key(key, salt);
    EXPECT_EQ(db_encryption()->mode(), "password");
    EXPECT_EQ(backup_key(), key);
    // In password mode no key may lie on disk, or the books would open without the password.
    EXPECT_FALSE(QFile::exists(db_encryption()->fallbackKeyPath()));
    // Closing and resetting stand for the end of the program, so the key must be found again from
    // the password and the stored salt.
    ASSERT_TRUE(close_db_encryption());
    reset_db_encryption();
    // The adopted mode has outlived the restart: without a password the start is refused.
    EXPECT_THROW(init_db_encryption(paths().baseDir, "velmoraverein.db"), PasswordRequired);
    init_db_encryption(paths().baseDir, "velmoraverein.db", "Vorstand#2026");
    EXPECT_EQ(backup_key(), key);
    // No booking was added, so the count is 0; the point is that the query runs, which shows that
    // the books are open.
    EXPECT_EQ(bookings(), 0);
    // BackupTest does not reset the encryption after a test, so this one does it itself, before
    // the key folder is switched back.
    reset_db_encryption();
    qputenv(KEY_DIR_ENV, before);
}
