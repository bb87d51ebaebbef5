#include "app/navigation.h"
#include "buchhaltung/positionen.h"
#include "db/connection.h"
#include "temp_data_dir.h"

#include <gtest/gtest.h>

using namespace velmora;
using velmora::test::DbTest;

TEST(Navigation, RoleTable) {
    EXPECT_EQ(ALL_NAV_ITEMS().size(), 23);
    EXPECT_EQ(nav_keys_for_role("Admin").size(), 23);
    EXPECT_TRUE(role_may_open("Admin", "benutzer"));
    EXPECT_FALSE(role_may_open("Kassier", "benutzer"));
    EXPECT_TRUE(role_may_open("Kassier", "audit"));
    EXPECT_FALSE(role_may_open("Obmann", "audit"));
    EXPECT_FALSE(role_may_open("Mitglied", "buchung"));
    EXPECT_TRUE(role_may_open("Mitglied", "journal"));
    EXPECT_FALSE(role_may_open("Rechnungspruefer", "umbuchung"));
    EXPECT_TRUE(role_may_open("Rechnungspruefer", "stichprobe"));
    EXPECT_FALSE(role_may_open("Admin", "gibtsnicht"));
    EXPECT_EQ(nav_keys_for_role("Mitglied"),
              QStringList({"dashboard", "journal", "mitglieder", "projekte", "suche", "pflichten", "vereinswissen",
                           "konten", "einstellungen"}));
}

TEST(Navigation, VisibleMenuKeys) {
    EXPECT_EQ(visible_menu_keys("").size(), 23);
    EXPECT_EQ(visible_menu_keys("{kaputt").size(), 23);
    EXPECT_EQ(visible_menu_keys("{\"a\": 1}").size(), 23);
    EXPECT_EQ(visible_menu_keys("[\"journal\", \"dashboard\"]"), QStringList({"journal", "dashboard", "einstellungen"}));
    EXPECT_EQ(visible_menu_keys("[]"), QStringList({"einstellungen"}));
}

TEST_F(DbTest, PaymentTypePositionFollowsTheDirectionRule) {
    using test::insert_booking;
    Connection c;
    auto book = [&](const char *nr, const char *datum, double betrag, const char *konto, int za, const char *typ = "EA",
                    int storno = 0) {
        c.exec("INSERT INTO buchungen (datum, belegnr, buchungstyp, konto_id, betrag, zahlungsart_id, storniert) "
               "VALUES (?, ?, ?, (SELECT id FROM konten WHERE kontonr = ?), ?, ?, ?)",
               {datum, nr, typ, konto, betrag, za == 0 ? QVariant() : QVariant(za), storno});
    };
    book("ERÖFFNUNG-KASSA", "2026-01-01", 500, "1000", 1); // Aktiv raises
    book("2026-0001", "2026-02-01", 100.25, "4000", 1);    // income
    book("2026-0002", "2026-02-02", 40, "5100", 1);        // expense
    book("2026-0003", "2026-02-03", 999, "4000", 1, "EA", 1); // cancelled
    book("UM-2026-0001", "2026-02-04", 300, "1000", 0, "UM"); // transfer: never
    book("2026-0004", "2026-02-05", 70, "4000", 2);           // bank
    book("2026-0005", "2026-12-31", 10, "4000", 1);
    book("2026-0006", "2027-01-01", 20, "4000", 1);
    c.commit();
    EXPECT_DOUBLE_EQ(zahlungsart_stand(c, "Kassa", "2026-12-31"), 570.25);
    EXPECT_DOUBLE_EQ(zahlungsart_stand(c, "Kassa", "2026-02-01"), 600.25);
    EXPECT_DOUBLE_EQ(zahlungsart_stand(c, "Bank", "2026-12-31"), 70);
    EXPECT_DOUBLE_EQ(zahlungsart_stand(c, "Kassa", "2025-12-31"), 0);
}
