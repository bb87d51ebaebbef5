/*
 * Checks how voucher numbers are proposed, parsed, tested for gaps and tested for uniqueness,
 * mostly against a test database. Bookings go in through insert_booking, and the two small helpers
 * then open their own connection for each question, so a check reads stored bookings and not state
 * kept from an earlier call. The order of inserts matters, because a proposal follows the booking
 * entered last.
 */
#include "buchhaltung/belegnr.h"
#include "db/connection.h"
#include "temp_data_dir.h"

#include <gtest/gtest.h>

using namespace velmora;
using velmora::test::DbTest;
using velmora::test::insert_booking;

namespace {
// A fixed day keeps the year in the expected numbers independent of the clock; a test of the year
// change passes its own date.
const QDate kToday(2026, 6, 1);
QString next(const QString &prefix = {}, const QDate &today = kToday) {
    Connection c;
    return naechste_belegnr(c, prefix, today);
}
QStringList gaps(const QString &year) {
    Connection c;
    return check_belegnr_luecken(c, year);
}
} // namespace

TEST_F(DbTest, ProposalsPerPrefixFollowTheLastEnteredNumber) {
    EXPECT_EQ(next(), "2026-0001");
    EXPECT_EQ(next("UM"), "UM-2026-0001");
    EXPECT_EQ(next("RE"), "RE-2026-0001");
    for (const char *nr : {"2026-0001", "2026-0002", "2026-0003", "UM-2026-0001"})
        insert_booking(QLatin1String(nr));
    EXPECT_EQ(next(), "2026-0004");
    EXPECT_EQ(next("UM"), "UM-2026-0002");
    insert_booking("2026-0004");
    insert_booking("2026-0100");
    EXPECT_EQ(next(), "2026-0101");
    // The numbers 1 to 4 and 100 are taken, so 5 to 99 are missing: 99 - 5 + 1 = 95.
    EXPECT_EQ(gaps("2026").size(), 95);
    EXPECT_EQ(gaps("2026").first(), "2026-0005");
    EXPECT_EQ(gaps("2026").last(), "2026-0099");
    // the last entered, not the highest number counts; cancelled ones included
    insert_booking("2026-0050", "2026-03-01", 10, "4000", "EA", 1);
    EXPECT_EQ(next(), "2026-0051");
    // a new calendar year starts again, whatever the booking dates
    EXPECT_EQ(next({}, QDate(2027, 1, 1)), "2027-0001");
    // prefixes match without regard to letter case
    insert_booking("um-2026-0007");
    EXPECT_EQ(next("UM"), "UM-2026-0008");
}

// The proposal and the gap check treat "2026-A" differently. The proposal looks at the last entry
// alone and starts again at 1, while the gap check skips the entry and still uses 2026-0003 as its
// upper end, which leaves 1 and 2 missing. Each logs its own warning.
TEST_F(DbTest, UnparsableLastNumberRestartsWithAWarning) {
    insert_booking("2026-0003");
    insert_booking("2026-A");
    EXPECT_EQ(next(), "2026-0001");
    EXPECT_TRUE(dir.logText().contains("[WARNING] Belegnummer konnte nicht geparst werden: 2026-A"));
    EXPECT_EQ(gaps("2026"), QStringList({"2026-0001", "2026-0002"}));
    EXPECT_TRUE(dir.logText().contains("[WARNING] Belegnummer-Format ungültig: 2026-A"));
}

// Four digits are a minimum width, not a limit. The second half matters because "2026-10001" sorts
// before "2026-9999" as text, so the follow-up must not rest on text order.
TEST_F(DbTest, FiveDigitsFollowFourDigits) {
    insert_booking("2026-9998");
    insert_booking("2026-9999");
    EXPECT_EQ(next(), "2026-10000");
    insert_booking("2026-10000");
    insert_booking("2026-10001");
    EXPECT_EQ(next(), "2026-10002");
}

TEST_F(DbTest, GapCheckCases) {
    EXPECT_TRUE(gaps("2026").isEmpty());
    for (const char *nr : {"2026-0001", "2026-0002", "2026-0005", "2026-5", "UM-2026-0009", "ERÖFFNUNG-KASSA",
                           "2025-0007", "RE-2026-0003"})
        insert_booking(QString::fromUtf8(nr));
    // "2026-5" reads as 5, the same as 2026-0005, and adds no gap. RE-2026-0003 does not fill the
    // missing 3, since prefixed numbers belong to other series.
    EXPECT_EQ(gaps("2026"), QStringList({"2026-0003", "2026-0004"}));
    // Counting starts at 1 and not at the lowest number present: with only 2025-0007 entered, 1 to
    // 6 are missing.
    EXPECT_EQ(gaps("2025").size(), 6);
    insert_booking("2026-9999", "2026-03-01", 1, "4000", "EA", 1);
    insert_booking("2026-10000");
    insert_booking("2026-10001");
    const QStringList g = gaps("2026");
    // The gaps 3 and 4 remain, and 6 to 9998 add 9993. The cancelled 2026-9999 counts as present,
    // so the list ends just before it.
    EXPECT_EQ(g.size(), 2 + 9993);
    EXPECT_EQ(g.last(), "2026-9998");
}

// The running number of each written form, as the gap check reads it.
TEST_F(DbTest, GapCheckReadsEveryFormOfRunningNumber) {
    struct Fall {
        const char *nr;
        qint64 laufnummer;
    };
    // The number is what follows the last hyphen, with surrounding white space dropped and a plus
    // sign allowed. The two long runs of zeros show that length matters as well as value: the
    // longer one is refused although it would mean 7.
    const Fall faelle[] = {
        {"2027-0001", 1},        {"2027-+2", 2},       {"2027-0003 ", 3},      {"2027-x-4", 4},
        {"2027-\u00a05", 5},     {"2027-\t6\r", 6},    {"2027-ß", -1},         {"2027-", -1},
        {"2027-0000000000000000007", -1}, {"2027-00000000000000008", 8}, {"2027-9x", -1},
    };
    for (const Fall &f : faelle) {
        EXPECT_EQ(belegnr_laufnummer(QString::fromUtf8(f.nr)), f.laufnummer) << f.nr;
        insert_booking(QString::fromUtf8(f.nr), "2027-02-01");
    }
    // Read together, the cases give 1 to 6 and 8. The refused form ending in 7 does not count as
    // 7, so exactly that number is reported.
    EXPECT_EQ(gaps("2027"), QStringList({"2027-0007"}));
    EXPECT_TRUE(dir.logText().contains(QStringLiteral("Belegnummer-Format ungültig: 2027-ß")));
    EXPECT_TRUE(dir.logText().contains(QStringLiteral("Belegnummer-Format ungültig: 2027-9x")));
}

TEST_F(DbTest, UniquenessIsExactAndCountsCancelledBookings) {
    const qint64 id = insert_booking("2026-0001", "2026-03-01", 10, "4000", "EA", 1);
    Connection c;
    EXPECT_FALSE(check_belegnr_unique(c, "2026-0001"));
    // Passing a booking's own id leaves it out of the comparison, so a booking can keep its number
    // when it is edited.
    EXPECT_TRUE(check_belegnr_unique(c, "2026-0001", id));
    EXPECT_TRUE(check_belegnr_unique(c, "2026-0002"));
    insert_booking("UM-2026-0001");
    // Unlike the proposals, uniqueness respects letter case, and a percent sign is an ordinary
    // character: as a wildcard it would match 2026-0001 and make the next check fail.
    EXPECT_TRUE(check_belegnr_unique(c, "um-2026-0001"));
    EXPECT_TRUE(check_belegnr_unique(c, "2026-000%"));
}

TEST(Belegnr, Laufnummer) {
    EXPECT_EQ(belegnr_laufnummer("2026-0005"), 5);
    EXPECT_EQ(belegnr_laufnummer("UM-2026-12345"), 12345);
    EXPECT_EQ(belegnr_laufnummer("2026-A"), -1);
    EXPECT_EQ(belegnr_laufnummer("2026-"), -1);
    // Twenty nines do not fit into a signed 64-bit number; the result is -1 and not a wrapped
    // value.
    EXPECT_EQ(belegnr_laufnummer("2026-99999999999999999999"), -1);
}
