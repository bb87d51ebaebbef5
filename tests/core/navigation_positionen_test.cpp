/*
 * Pins down who may see and do what, and how the balance of a payment type is worked out. The role
 * tests compare complete tables of roles against rights and pages, so that a change in the program
 * shows up unless the table here changes too. A further test calls the protected functions
 * directly, since hiding a page does not protect the data behind it. The last part books a few
 * entries of different kinds and checks the balance at several dates.
 */
#include "app/navigation.h"
#include "berichte/bao_export.h"
#include "berichte/stichprobe.h"
#include "mitglieder/rechnungen.h"
#include "prae/prae_schema.h"
#include "prae/prae_verwaltung.h"
#include "verwaltung/audit_view.h"
#include "verwaltung/benutzer.h"
#include "buchhaltung/positionen.h"
#include "db/connection.h"
#include "temp_data_dir.h"
#include "util/errors.h"
#include "verwaltung/rechte.h"

#include <QFile>
#include <QMap>

#include <functional>

#include <gtest/gtest.h>

using namespace velmora;
using velmora::test::DbTest;

// The total of 24 has to be raised along with a new page. An unknown key is refused even for
// Admin, so the full access of that role means all listed pages and not any text.
TEST(Navigation, RoleTable) {
    EXPECT_EQ(ALL_NAV_ITEMS().size(), 24);
    EXPECT_EQ(nav_keys_for_role("Admin").size(), ALL_NAV_ITEMS().size());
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

namespace {
// Role letters: A Admin, K Kassier, O Obmann, R Rechnungspruefer, M Mitglied.
QStringList roles_of(const char *letters) {
    static const QMap<QChar, QString> names{{'A', "Admin"}, {'K', "Kassier"}, {'O', "Obmann"},
                                            {'R', "Rechnungspruefer"}, {'M', "Mitglied"}};
    QStringList r;
    for (const QChar ch : QString::fromLatin1(letters))
        r << names.value(ch);
    return r;
}
} // namespace

// Every role against every right: what each role may do.
TEST(Rechte, RoleTimesRight) {
    struct Case {
        Recht recht;
        const char *name;
        const char *roles;
    };
    const Case cases[] = {
        {Recht::Lesen, "Lesen", "AKORM"},
        {Recht::Buchen, "Buchen", "AKO"},
        {Recht::BerichteLesen, "BerichteLesen", "AKOR"},
        {Recht::Pruefen, "Pruefen", "AKR"},
        {Recht::Finanzen, "Finanzen", "AK"},
        {Recht::Aenderungsprotokoll, "Aenderungsprotokoll", "AKR"},
        {Recht::KontenBearbeiten, "KontenBearbeiten", "AK"},
        {Recht::EinstellungenAendern, "EinstellungenAendern", "AK"},
        {Recht::Stornieren, "Stornieren", "AK"},
        {Recht::Eroeffnung, "Eroeffnung", "AK"},
        {Recht::Wiederherstellen, "Wiederherstellen", "AK"},
        {Recht::EulaZuruecksetzen, "EulaZuruecksetzen", "A"},
        {Recht::Benutzerverwaltung, "Benutzerverwaltung", "A"},
        {Recht::Notfallschluessel, "Notfallschluessel", "A"},
    };
    // Stops when the numbers differ, so a new right cannot go untested without notice.
    ASSERT_EQ(std::size(cases), static_cast<size_t>(ALL_RECHTE().size())) << "a right without a row here";
    for (const Case &c : cases) {
        const QStringList expected = roles_of(c.roles);
        EXPECT_EQ(roles_with(c.recht), expected) << c.name;
        for (const QString &rolle : ALL_ROLES()) {
            // Only the role is filled in: the answer must not depend on a name or other fields of
            // the record.
            UserRecord u;
            u.rolle = rolle;
            EXPECT_EQ(has_recht(u, c.recht), expected.contains(rolle)) << c.name << " " << rolle.toStdString();
            if (expected.contains(rolle))
                EXPECT_NO_THROW(require_recht(u, c.recht));
            else
                EXPECT_THROW(require_recht(u, c.recht), InputError) << c.name << " " << rolle.toStdString();
        }
    }
}

// The sidebar's role table: every page key and the roles that may open it.
TEST(Rechte, PagesFollowTheirRight) {
    const QList<QPair<const char *, const char *>> table{
        {"dashboard", "AKORM"},   {"buchung", "AKO"},       {"journal", "AKORM"},       {"pruefbericht", "AKR"},
        {"kontoauszug", "AK"},
        {"ea_rechnung", "AKOR"},  {"vermoegen", "AKOR"},    {"kassabuch", "AKOR"},      {"bankbuch", "AKOR"},
        {"stichprobe", "AKR"},    {"umbuchung", "AKO"},     {"fakturierung", "AK"},     {"spenden", "AK"},
        {"prae", "AK"},           {"steuer", "AK"},         {"mitglieder", "AKORM"},    {"projekte", "AKORM"},
        {"suche", "AKORM"},       {"pflichten", "AKORM"},   {"vereinswissen", "AKORM"}, {"konten", "AKORM"},
        {"audit", "AKR"},         {"benutzer", "A"},        {"einstellungen", "AKORM"},
    };
    ASSERT_EQ(table.size(), ALL_NAV_ITEMS().size());
    for (const auto &[key, letters] : table) {
        const QStringList expected = roles_of(letters);
        EXPECT_EQ(roles_for_page(key), expected) << key;
        for (const QString &rolle : ALL_ROLES())
            EXPECT_EQ(role_may_open(rolle, key), expected.contains(rolle)) << key << " " << rolle.toStdString();
    }
    EXPECT_TRUE(roles_for_page("gibtsnicht").isEmpty());
}

// What holds personal data or writes to the books checks the role in core,
// not only through the page that shows it: refused before anything is read
// or written.
TEST_F(DbTest, ProtectedReadersAndWritersCheckTheRoleInCore) {
    test::insert_booking("2026-0001");
    const QString csv = dir.file("bao.csv");
    // The lambdas bring functions with different parameters to one shape, so a single loop can run
    // them for all roles. A new protected function needs one more row here.
    const struct {
        const char *name;
        const char *roles;
        std::function<void(const UserRecord &, Connection &)> run;
    } cases[] = {
        {"list_benutzer", "A", [](const UserRecord &u, Connection &c) { list_benutzer(u, c); }},
        {"audit_rows", "AKR", [](const UserRecord &u, Connection &c) { audit_rows(u, c); }},
        {"list_prae_empfaenger", "AK", [](const UserRecord &u, Connection &c) { list_prae_empfaenger(u, c); }},
        {"list_prae_auszahlungen", "AK", [](const UserRecord &u, Connection &c) { list_prae_auszahlungen(u, c, 2026); }},
        {"prae_jahresmeldung", "AK", [](const UserRecord &u, Connection &c) { prae_jahresmeldung(u, c, 2026); }},
        {"rechnungen_liste", "AK", [](const UserRecord &u, Connection &c) { rechnungen_liste(u, c); }},
        {"lade_rechnung", "AK", [](const UserRecord &u, Connection &c) { lade_rechnung(u, c, 1); }},
        {"export_bao_csv", "AKOR",
         [&csv](const UserRecord &u, Connection &c) { export_bao_csv(u, c, "2026-01-01", "2026-12-31", csv); }},
        {"stichprobe_ziehen", "AKR",
         [](const UserRecord &u, Connection &c) { stichprobe_ziehen(u, c, "2026-01-01", "2026-12-31"); }},
    };
    {
        Connection c;
        // The PRAE functions in the list query these tables, so they are created before the loop.
        init_prae_tables(c);
    }
    for (const auto &k : cases) {
        const QStringList erlaubt = roles_of(k.roles);
        for (const QString &rolle : ALL_ROLES()) {
            Connection c;
            // Taken anew for each role, because calls by allowed roles may add rows of their own.
            const int vorher = c.scalar("SELECT COUNT(*) FROM audit_log").toInt();
            const UserRecord u = test::user_of(rolle, "jemand");
            if (erlaubt.contains(rolle)) {
                EXPECT_NO_THROW(k.run(u, c)) << k.name << " " << rolle.toStdString();
                continue;
            }
            // An allowed role earlier in the loop may have written the export, and that leftover
            // would look like a file produced by the refused call.
            QFile::remove(csv);
            EXPECT_THROW(k.run(u, c), RechtError) << k.name << " " << rolle.toStdString();
            EXPECT_EQ(c.scalar("SELECT COUNT(*) FROM audit_log").toInt(), vorher) << k.name;
            EXPECT_FALSE(QFile::exists(csv)) << k.name;
        }
    }
}

// A setting that cannot be read, or is not a JSON array, shows the full menu, so a damaged value
// hides nothing. A valid list is kept in its own order and einstellungen is added, even to an
// empty one; without that page a user could not bring the others back.
TEST(Navigation, VisibleMenuKeys) {
    EXPECT_EQ(visible_menu_keys("").size(), ALL_NAV_ITEMS().size());
    EXPECT_EQ(visible_menu_keys("{kaputt").size(), ALL_NAV_ITEMS().size());
    EXPECT_EQ(visible_menu_keys("{\"a\": 1}").size(), ALL_NAV_ITEMS().size());
    EXPECT_EQ(visible_menu_keys("[\"journal\", \"dashboard\"]"), QStringList({"journal", "dashboard", "einstellungen"}));
    EXPECT_EQ(visible_menu_keys("[]"), QStringList({"einstellungen"}));
}

// Amounts are stored without a sign, and the type of the account decides the direction: an opening
// entry on an asset account and income raise the balance, an expense lowers it.
TEST_F(DbTest, PaymentTypePositionFollowsTheDirectionRule) {
    using test::insert_booking;
    Connection c;
    // A za of 0 is bound as NULL, meaning no payment type, as for the transfer. The account is
    // looked up by its number, so the entries do not depend on row ids.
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
    // 500 + 100.25 - 40 + 10 = 570.25. The cancelled 999, the transfer of 300, the bank entry of
    // 70 and the 20 from 2027 stay out, while the entry dated on the closing day itself counts.
    EXPECT_DOUBLE_EQ(zahlungsart_stand(c, "Kassa", "2026-12-31"), 570.25);
    // Up to 1 February there are the opening 500 and the income of 100.25 from that same day; the
    // expense follows a day later.
    EXPECT_DOUBLE_EQ(zahlungsart_stand(c, "Kassa", "2026-02-01"), 600.25);
    EXPECT_DOUBLE_EQ(zahlungsart_stand(c, "Bank", "2026-12-31"), 70);
    // The day before the opening entry has nothing to add up and gives 0 rather than an error.
    EXPECT_DOUBLE_EQ(zahlungsart_stand(c, "Kassa", "2025-12-31"), 0);
}
