/*
 * Checks that typed settings and the raw config table agree, by reading each value through the
 * setting object and through get_config. Everything in a test runs on one connection, so rows
 * deleted or written are seen at once by the next read.
 */
#include "db/config_store.h"
#include "db/connection.h"
#include "db/settings.h"
#include "temp_data_dir.h"

#include <gtest/gtest.h>

using namespace velmora;
using velmora::test::DbTest;

// A new database holds every default; a key without a row reads as its
// default wherever it is read.
TEST_F(DbTest, SettingsReadTheirDefaultWithOrWithoutARow) {
    struct Case {
        const TextSetting &s;
        const char *expected;
    };
    const Case texts[] = {{setting::VEREINSNAME, "Mein Verein"},
                          {setting::WJ_START_TAG, "1"},
                          {setting::WJ_START_MONAT, "1"},
                          {setting::WAEHRUNG, "EUR"},
                          {setting::EULA_VERSION, ""},
                          {setting::STATUTEN_PFAD, ""}};
    Connection c;
    // Three states in turn: the row of a new database, no row at all, and the row written again by
    // seed. The delete has to come before seed, or the last check would only see the old row.
    for (const Case &t : texts) {
        EXPECT_EQ(t.s.get(c), t.expected) << t.s.key.toStdString();
        c.exec("DELETE FROM config WHERE key = ?", {t.s.key});
        EXPECT_EQ(t.s.get(c), t.expected) << t.s.key.toStdString() << " without a row";
        t.s.seed(c);
        // The fallback "fehlt" equals none of the expected values, so it would show up if seed had
        // written nothing.
        EXPECT_EQ(get_config(c, t.s.key, "fehlt"), t.expected) << t.s.key.toStdString() << " seeded";
    }
    for (const FlagSetting *f : {&setting::KLEINUNTERNEHMER, &setting::KOEST_BEFREIT}) {
        EXPECT_TRUE(f->get(c));
        c.exec("DELETE FROM config WHERE key = ?", {f->key});
        EXPECT_TRUE(f->get(c)) << f->key.toStdString();
        EXPECT_EQ(f->text(c), "1");
        // Stored as the text "0", which must read as false and must not fall back to the default
        // true.
        f->set(c, false);
        EXPECT_EQ(get_config(c, f->key), "0");
        EXPECT_FALSE(f->get(c));
    }
    EXPECT_FALSE(setting::EULA_ACCEPTED.get(c));
    setting::EULA_ACCEPTED.set(c, true);
    EXPECT_EQ(get_config(c, "eula_accepted"), "1");
}

// The user id is part of the key, so what user 7 stores must not appear for user 8.
TEST_F(DbTest, SettingsOfOneUserAreTheirOwn) {
    Connection c;
    EXPECT_EQ(setting::menu_visible(7).key, "menu_visible_7");
    EXPECT_EQ(setting::dashboard_tiles(7).key, "dashboard_tiles_7");
    setting::menu_visible(7).set(c, "[\"journal\"]");
    EXPECT_EQ(setting::menu_visible(7).get(c), "[\"journal\"]");
    EXPECT_EQ(setting::menu_visible(8).get(c), "");
}
