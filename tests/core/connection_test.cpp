/*
 * Checks when writes made through a Connection last and when they vanish. Tests write with
 * set_config, audit_log or exec and read the result back; the transaction tests read through a
 * second Connection, so they see committed data and not the writer's own pending state. Commit is
 * the step that makes writes last, while closing or throwing before it drops them. The other tests
 * cover page size, reading beside a writer, audit columns and config defaults.
 */
#include "db/audit.h"
#include "db/config_store.h"
#include "db/connection.h"
#include "temp_data_dir.h"

#include <QFile>
#include <QRegularExpression>

#include <sqlite3.h>

#include <gtest/gtest.h>

using namespace velmora;
using velmora::test::DbTest;

TEST_F(DbTest, AnErrorInsideAScopeLeavesNoneOfItsWrites) {
    EXPECT_ANY_THROW(db_connection([](Connection &c) {
        set_config(c, "vereinsname", "Neuer Name");
        audit_log(c, "admin", "UPDATE", "config", QVariant(), "vorher");
        audit_log(c, "admin", "VERBOTEN", "config", QVariant(), "nachher"); // outside the CHECK list
        // Not reached: the rejected action throws one line above, so the two writes before it are
        // still uncommitted when the scope is left.
        c.commit();
    }));
    Connection c;
    EXPECT_EQ(get_config(c, "vereinsname"), "Mein Verein");
    EXPECT_EQ(c.scalar("SELECT COUNT(*) FROM audit_log WHERE details IN ('vorher','nachher')").toInt(), 0);
    EXPECT_TRUE(dir.logText().contains("[ERROR] Datenbankfehler: "));
}

TEST_F(DbTest, ClosingWithoutCommitDiscardsAndCommitKeeps) {
    {
        Connection c;
        set_config(c, "vereins_ort", "Graz");
    }
    {
        Connection c;
        // The fallback "–" can come back only if the key has no value, so it proves that "Graz"
        // went with the uncommitted close.
        EXPECT_EQ(get_config(c, "vereins_ort", "–"), "–");
        set_config(c, "vereins_ort", "Wien");
        c.commit();
        // after a commit the next write opens a new transaction
        set_config(c, "vereins_plz", "1010");
    }
    Connection c;
    EXPECT_EQ(get_config(c, "vereins_ort"), "Wien");
    EXPECT_EQ(get_config(c, "vereins_plz", "–"), "–");
}

TEST_F(DbTest, ConnectionsUseWalAndForeignKeysAndNewBooksLargePages) {
    Connection c;
    EXPECT_EQ(c.scalar("PRAGMA journal_mode").toString(), "wal");
    EXPECT_EQ(c.scalar("PRAGMA foreign_keys").toInt(), 1);
    EXPECT_EQ(c.scalar("PRAGMA page_size").toInt(), 16384);
    {
        // a book made with 4 KiB pages keeps them, and its rows
        const QString older = dir.path() + "/aelter.db";
        {
            Connection o(older);
            EXPECT_EQ(o.scalar("PRAGMA page_size").toInt(), 16384); // new and empty: takes the size
        }
        // The WAL and shared-memory files go too, because SQLite could take leftovers of the same
        // name as belonging to the new file.
        QFile::remove(older);
        QFile::remove(older + "-wal");
        QFile::remove(older + "-shm");
        sqlite3 *raw = nullptr;
        ASSERT_EQ(sqlite3_open(QFile::encodeName(older).constData(), &raw), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(raw, "PRAGMA page_size=4096; CREATE TABLE t(x); INSERT INTO t VALUES (7);", nullptr,
                               nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close(raw);
        Connection o(older);
        EXPECT_EQ(o.scalar("PRAGMA page_size").toInt(), 4096);
        EXPECT_EQ(o.scalar("SELECT x FROM t").toInt(), 7);
        o.exec("INSERT INTO t VALUES (8)");
        o.commit();
        EXPECT_EQ(o.scalar("SELECT SUM(x) FROM t").toInt(), 15);
        EXPECT_EQ(o.scalar("PRAGMA page_size").toInt(), 4096);
    }
    // a reader opens while another connection holds a write transaction
    set_config(c, "vereins_ort", "Linz");
    // In WAL mode a reader sees the last committed state, so the pending "Linz" neither blocks
    // this connection nor shows up in it.
    Connection other;
    EXPECT_EQ(get_config(other, "vereins_ort", "–"), "–");
}

TEST_F(DbTest, AuditLogWritesOneRowAndNullsWhatIsAbsent) {
    Connection c;
    audit_log(c, "kassier", "UPDATE",
              {.tabelle = "konten", .datensatz_id = 7, .feld = "aktiv", .alter_wert = 1, .neuer_wert = 0,
               .details = "Konto 4000 deaktiviert"});
    audit_log(c, "System", "BACKUP", {.details = "Backup erstellt: x"});
    c.commit();
    // IS NOT also compares NULL, so the BACKUP row without a table name stays in the result; with
    // <> it would drop out.
    Query q = c.query("SELECT benutzer, aktion, tabelle, datensatz_id, feld, alter_wert, neuer_wert, details, "
                      "zeitpunkt, typeof(alter_wert) FROM audit_log WHERE aktion IN ('UPDATE','BACKUP') "
                      "AND tabelle IS NOT 'schema' ORDER BY id");
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.text(0), "kassier");
    EXPECT_EQ(q.text(2), "konten");
    EXPECT_EQ(q.integer(3), 7);
    EXPECT_EQ(q.text(4), "aktiv");
    EXPECT_EQ(q.text(5), "1");
    EXPECT_EQ(q.text(6), "0");
    // The old value went in as the integer 1 but is stored as text.
    EXPECT_EQ(q.text(9), "text");
    EXPECT_TRUE(QRegularExpression("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d$").match(q.text(8)).hasMatch());
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.text(1), "BACKUP");
    EXPECT_TRUE(q.isNull(2));
    EXPECT_TRUE(q.isNull(3));
    EXPECT_TRUE(q.isNull(5));
    EXPECT_EQ(q.text(7), "Backup erstellt: x");
}

TEST_F(DbTest, GetConfigFallsBackAndNonNumbersGiveTheDefault) {
    Connection c;
    EXPECT_EQ(get_config(c, "gibt_es_nicht", "x"), "x");
    set_config(c, "wj_start_tag", "fünf");
    EXPECT_EQ(get_config_int(c, "wj_start_tag", 1), 1);
    // Blanks around a number are tolerated, so " 15 " gives 15, while the word above falls back to
    // the default 1.
    set_config(c, "wj_start_tag", " 15 ");
    EXPECT_EQ(get_config_int(c, "wj_start_tag", 1), 15);
    set_config(c, "flag", true);
    EXPECT_EQ(get_config(c, "flag"), "1");
    set_config(c, "zahl", 3);
    EXPECT_EQ(get_config(c, "zahl"), "3");
}
