/*
 * Pins down how fiscal years are computed, labelled, read back from a label and offered for choice
 * when the year may begin on another day than 1 January. The start comes from the config keys
 * wj_start_tag and wj_start_monat, or as plain arguments in the first test. Where a result depends
 * on the current day, the tests pass a fixed date, so the clock has no influence. Labels tie the
 * parts together: wj_label writes them, wj_range_for_label turns them back into a range, and the
 * choosers are compared through them.
 */
#include "buchhaltung/wirtschaftsjahr.h"
#include "db/config_store.h"
#include "db/connection.h"
#include "temp_data_dir.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace velmora;
using velmora::test::DbTest;

TEST(Wirtschaftsjahr, RangesAndLabels) {
    // With a start on 1 July and today 25 March 2026, the start of 2026 is still ahead, so the
    // year runs from 1 July 2025. The offset then moves whole years. The end is the day before the
    // next start, which is why a start on 1 March ends on 29 February in 2024 and on 28 February
    // in 2025.
    const struct {
        int tag, monat, offset;
        QDate today, start, end;
        const char *label;
    } cases[] = {
        {1, 1, 0, {2026, 3, 25}, {2026, 1, 1}, {2026, 12, 31}, "2026"},
        {1, 1, -5, {2026, 3, 25}, {2021, 1, 1}, {2021, 12, 31}, "2021"},
        {1, 1, 1, {2026, 3, 25}, {2027, 1, 1}, {2027, 12, 31}, "2027"},
        {1, 7, 0, {2026, 3, 25}, {2025, 7, 1}, {2026, 6, 30}, "01.07.2025 - 30.06.2026"},
        {1, 7, 0, {2026, 7, 1}, {2026, 7, 1}, {2027, 6, 30}, "01.07.2026 - 30.06.2027"},
        {1, 7, 0, {2026, 6, 30}, {2025, 7, 1}, {2026, 6, 30}, "01.07.2025 - 30.06.2026"},
        {1, 3, 0, {2023, 3, 1}, {2023, 3, 1}, {2024, 2, 29}, "01.03.2023 - 29.02.2024"},
        {1, 3, 1, {2023, 3, 1}, {2024, 3, 1}, {2025, 2, 28}, "01.03.2024 - 28.02.2025"},
        {28, 2, 0, {2024, 2, 29}, {2024, 2, 28}, {2025, 2, 27}, "28.02.2024 - 27.02.2025"},
        {15, 9, 0, {2026, 9, 14}, {2025, 9, 15}, {2026, 9, 14}, "15.09.2025 - 14.09.2026"},
    };
    for (const auto &c : cases) {
        const WjRange r = wj_range_for(c.tag, c.monat, c.offset, c.today);
        EXPECT_EQ(r.start, c.start) << c.label;
        EXPECT_EQ(r.end, c.end) << c.label;
        EXPECT_EQ(wj_label(r), QString::fromLatin1(c.label));
    }
}

TEST_F(DbTest, RangeReadsTheSettingsAndSurvivesGarbage) {
    Connection c;
    set_config(c, "wj_start_monat", "7");
    EXPECT_EQ(get_wj_range(c, 0, QDate(2026, 3, 25)).startIso(), "2025-07-01");
    // The year given is the one in which the fiscal year begins: 2026 with a start in July ends in
    // June 2027.
    EXPECT_EQ(wj_range_for_year(c, 2026).endIso(), "2027-06-30");
    // Text, months outside 1 to 12 and an empty value all fall back to 1 January instead of
    // failing, so the books stay usable with a broken setting.
    for (const char *bad : {"x", "13", "0", ""}) {
        set_config(c, "wj_start_monat", QString::fromLatin1(bad));
        const WjRange r = get_wj_range(c, 0, QDate(2026, 3, 25));
        EXPECT_EQ(r.startIso(), "2026-01-01") << bad;
    }
    // Day 31 and month 2 are both in range alone; only together do they name no date. The pair has
    // to be checked as a date, and the log tells why the default was used.
    set_config(c, "wj_start_monat", "2");
    set_config(c, "wj_start_tag", "31");
    EXPECT_EQ(get_wj_range(c, 0, QDate(2026, 3, 25)).startIso(), "2026-01-01");
    EXPECT_TRUE(dir.logText().contains("Ungültiger Wirtschaftsjahr-Beginn"));
}

TEST_F(DbTest, YearAndLabelOfTheCommandLineAreLookedUpOnce) {
    Connection c;
    // After trimming, a year needs exactly four digits and must lie between 1900 and 9998, so
    // "02025" fails although its value would fit.
    for (const char *bad : {"25", "02025", "1899", "9999", "20a5", "", " ", "2025.0"})
        EXPECT_FALSE(wj_jahr(bad).has_value()) << bad;
    EXPECT_EQ(wj_jahr(" 1900 "), 1900);
    EXPECT_EQ(wj_jahr("9998"), 9998);
    const struct {
        const char *start; // stored day.month
        const char *label;
        const char *von;   // empty: not a label of this start
    } cases[] = {
        {"1.1", "2025", "2025-01-01"},
        {"1.1", " 1900 ", "1900-01-01"},
        {"1.1", "9998", "9998-01-01"},
        {"1.1", "1850", ""},
        {"1.1", "01.01.2025 - 31.12.2025", ""}, // a calendar year is labelled by its number
        {"1.7", "01.07.2025 - 30.06.2026", "2025-07-01"},
        {"1.7", "01.07.1890 - 30.06.1891", ""},
        {"1.7", "01.08.2025 - 31.07.2026", ""},
        {"1.7", "2025", ""},
        {"1.7", "01.07.2025 -  30.06.2026", ""},
    };
    for (const auto &k : cases) {
        const QStringList start = QString(k.start).split('.');
        set_config(c, "wj_start_tag", start[0]);
        set_config(c, "wj_start_monat", start[1]);
        // A label must be the exact one of the configured start, apart from blanks around it. A
        // range beginning in August is refused with a start in July, and so is a second blank
        // after the dash.
        const auto r = wj_range_for_label(c, k.label);
        // No range becomes a null QString, which Qt compares as equal to an empty one, so refusals
        // and hits share one expected column.
        EXPECT_EQ(r ? r->startIso() : QString(), QString(k.von)) << k.start << " " << k.label;
    }
}

// The year choosers follow the books: every fiscal year that holds a
// booking, however old, plus the running one and the next, oldest first.
TEST_F(DbTest, ChoosersOfferTheYearsOfTheBooksAndTheRunningAndNextOne) {
    const QDate heute(2031, 3, 1);
    // In the July case the booking of 30 June 2019 still belongs to the year begun in 2018, while
    // the one a day later opens the next. Today, 1 March 2031, lies in the year begun in 2030, so
    // the next one begins in July 2031.
    const struct {
        const char *name;
        const char *startMonat;
        QStringList datums;
        QStringList labels;
    } cases[] = {
        {"leere Bücher", "1", {}, {"2032", "2031"}},
        {"Jahre mit Lücke, auch storniert", "1",
         {"2019-05-05", "2019-12-31", "2024-01-01", "2024-07-01"},
         {"2032", "2031", "2024", "2019"}},
        {"Buchungen im laufenden Jahr", "1", {"2031-02-01"}, {"2032", "2031"}},
        {"Wirtschaftsjahr ab Juli", "7",
         {"2019-06-30", "2019-07-01", "2030-06-30"},
         {"01.07.2031 - 30.06.2032", "01.07.2030 - 30.06.2031", "01.07.2029 - 30.06.2030",
          "01.07.2019 - 30.06.2020", "01.07.2018 - 30.06.2019"}},
    };
    int nr = 0;
    for (const auto &c : cases) {
        {
            Connection conn;
            // The cases share one database, so the bookings of the case before must go first.
            conn.exec("DELETE FROM buchungen");
            set_config(conn, "wj_start_monat", QString::fromLatin1(c.startMonat));
            conn.commit();
        }
        for (const QString &d : c.datums) {
            // The counter runs on across the cases, so no receipt number repeats. Odd numbers pass
            // 1 as the last argument and even ones 0; the years offered must not depend on it.
            const int n = ++nr;
            velmora::test::insert_booking(QString("X-%1").arg(n), d, 10.0, "4000", "EA", n % 2);
        }
        Connection conn;
        QStringList labels;
        for (const WjRange &r : wj_auswahl(conn, heute))
            labels << wj_label(r);
        // wj_auswahl returns the oldest year first, while the table lists the newest first.
        std::reverse(labels.begin(), labels.end());
        EXPECT_EQ(labels, c.labels) << c.name;
    }
    // This chooser returns the newest first, whatever the order of the input, and 2031 appears
    // once although it is both given and the running year.
    EXPECT_EQ(jahre_auswahl({2019, 2031, 2024}, heute), (QList<int>{2032, 2031, 2024, 2019}));
}
