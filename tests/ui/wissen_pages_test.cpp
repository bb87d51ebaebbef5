/*
 * Checks the built-in association knowledge (duties, laws, questions, checklists), the stored
 * checklist ticks and the two pages that show them. The rule tests call set_check and
 * reset_checkliste directly and read the result back through ticked and rows. The page tests drive
 * real widgets, either in a whole window or through FakePageServices, and compare them with the
 * same table. Pages draw their cards step by step from the event loop, so a test has to wait for
 * the card count or buildComplete before it touches a widget that is drawn late.
 */
#include "fake_desktop.h"
#include "app/navigation.h"
#include "buchhaltung/projekte.h"
#include "db/connection.h"
#include "fake_page_services.h"
#include "files/file_actions.h"
#include "gui_helpers.h"
#include "mainwindow/main_window.h"
#include "pages/wissen/wissen_pages.h"
#include "temp_data_dir.h"
#include "util/heute.h"
#include "wissen/wissen.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>

using namespace velmora;
using test::DbTest;

namespace {

// Builds the record in memory only and writes no user row. The login name is the role in lower
// case, so "Kassier" acts as 'kassier', which is the value the tests later look for in
// erledigt_von.
UserRecord user_with_role(const QString &rolle) {
    UserRecord u;
    u.id = 1;
    u.benutzername = rolle.toLower();
    u.anzeigename = rolle;
    u.rolle = rolle;
    u.aktiv = 1;
    return u;
}

// Loads the status from the database at each call, so it proves what was stored and not what a
// checkbox happens to show.
bool ticked(const QString &id, const QString &periode) {
    return db_connection([&](Connection &c) { return load_check_status(c).erledigt(id, periode); });
}

// The condition is pasted into the SQL text as it stands, so pass only fixed text. The condition
// "1" is true for all rows and counts the whole table.
int rows(const QString &where, const QVariantList &params = {}) {
    return db_connection([&](Connection &c) {
        return c.scalar(QStringLiteral("SELECT COUNT(*) FROM checkliste_status WHERE ") + where, params).toInt();
    });
}

// Gives null both when no container is shown and when the shown one holds no page of type P, so
// callers assert the result before they use it.
template <class P> P *shown_page(VereinsBuchhaltung &w) {
    return w.currentContainer() ? w.currentContainer()->findChild<P *>() : nullptr;
}

// Selects the checklist tab (index 1) and waits until its five group cards are drawn. The cast is
// unchecked and relies on the key "vereinswissen" yielding this page type. The wait uses EXPECT
// because ASSERT cannot be used in a function that returns a value; after a timeout the page is
// still returned.
VereinswissenPage *open_checklist(test::FakePageServices &s) {
    auto *p = static_cast<VereinswissenPage *>(s.buildPage(QStringLiteral("vereinswissen")));
    p->tabs()->setCurrentIndex(1);
    EXPECT_TRUE(QTest::qWaitFor([p] { return p->cardCount(1) == 5 && p->buildComplete(); }, 5000));
    return p;
}

} // namespace

// ------------------------------------------------------------ content and rules

TEST(WissenInhaltTest, CountsAndOrder) {
    EXPECT_EQ(PFLICHTEN().size(), 10);
    EXPECT_EQ(GESETZE().size(), 10);
    EXPECT_EQ(FAQ().size(), 13);
    QList<int> sizes;
    // A set drops duplicates: the group sizes add up to 11 + 9 + 13 + 11 + 7 = 51, so 51 distinct
    // ids mean that no id is used twice, even across groups.
    QSet<QString> ids;
    for (const CheckGruppe &g : CHECKLISTEN()) {
        sizes.append(g.items.size());
        for (const CheckItem &i : g.items) ids.insert(i.id);
    }
    EXPECT_EQ(sizes, (QList<int>{11, 9, 13, 11, 7}));
    EXPECT_EQ(ids.size(), 51);
    EXPECT_TRUE(ids.contains(QStringLiteral("c13")) && ids.contains(QStringLiteral("e07")));
    for (const Gesetz &g : GESETZE())
        for (const GesetzLink &l : g.links) EXPECT_TRUE(l.url.startsWith(QStringLiteral("https://"))) << l.url.toStdString();
}

TEST(WissenInhaltTest, ProgressAndPeriodTexts) {
    // The percentage is cut off, not rounded: 7/13 is 53.8 and gives 53, 2/3 is 66.7 and gives 66.
    // The texts contain a non-ASCII dash, hence fromUtf8 in the comparison.
    struct Case {
        int done, all;
        const char *text;
    } cases[] = {{7, 13, "  7/13 – 53%"}, {0, 11, "  0/11 – 0%"}, {11, 11, "  11/11 – 100%"}, {2, 3, "  2/3 – 66%"}};
    for (const Case &c : cases) EXPECT_EQ(fortschritt_text(c.done, c.all), QString::fromUtf8(c.text));
    // The kind of check decides which argument enters the key; the one that does not apply is
    // passed empty here.
    EXPECT_EQ(periode_key(CheckArt::ProWj, QStringLiteral("2025"), {}), QStringLiteral("wj:2025"));
    EXPECT_EQ(periode_key(CheckArt::ProProjekt, {}, QStringLiteral("Sommerfest")), QStringLiteral("projekt:Sommerfest"));
    EXPECT_EQ(periode_anzeige(QStringLiteral("projekt:Sommerfest")), QStringLiteral("Projekt: Sommerfest"));
    EXPECT_EQ(periode_anzeige(QStringLiteral("wj:01.07.2025 - 30.06.2026")), QStringLiteral("WJ 01.07.2025 - 30.06.2026"));
    EXPECT_EQ(periode_badge(CheckArt::Einmalig, {}, {}), QStringLiteral("📌 Einmalig"));
}

class ChecklisteTest : public DbTest {};

TEST_F(ChecklisteTest, TicksBelongToTheirPeriodAndUntickKeepsTheRow) {
    const UserRecord kassier = user_with_role(QStringLiteral("Kassier"));
    set_check(kassier, {QStringLiteral("c04"), QStringLiteral("wj:2025"), true});
    set_check(kassier, {QStringLiteral("a09"), QStringLiteral("einmalig"), true});
    EXPECT_TRUE(ticked(QStringLiteral("c04"), QStringLiteral("wj:2025")));
    EXPECT_FALSE(ticked(QStringLiteral("c04"), QStringLiteral("wj:2026")));
    EXPECT_EQ(rows(QStringLiteral("check_id = 'c04' AND erledigt_von = 'kassier' AND erledigt_am <> ''")), 1);

    // Unticking sets erledigt to 0 in the existing row instead of deleting it, so the count below
    // still finds one. A reader must therefore look at erledigt and not just at whether a row
    // exists.
    set_check(kassier, {QStringLiteral("c04"), QStringLiteral("wj:2025"), false});
    EXPECT_FALSE(ticked(QStringLiteral("c04"), QStringLiteral("wj:2025")));
    EXPECT_EQ(rows(QStringLiteral("check_id = 'c04' AND erledigt = 0")), 1);
}

TEST_F(ChecklisteTest, ResetOfOneGroupLeavesTheOtherGroupOfTheSameYear) {
    const UserRecord admin = user_with_role(QStringLiteral("Admin"));
    // c01, c02 and e01 share one period, and c01 is also ticked for 2024. The reset has to match
    // both group and period: only c01 and c02 of 2025 go, which is the returned 2.
    for (const char *id : {"c01", "c02", "e01"}) set_check(admin, {QString::fromLatin1(id), QStringLiteral("wj:2025"), true});
    set_check(admin, {QStringLiteral("c01"), QStringLiteral("wj:2024"), true});
    EXPECT_EQ(reset_checkliste(admin, QStringLiteral("C"), QStringLiteral("wj:2025")), 2);
    EXPECT_FALSE(ticked(QStringLiteral("c01"), QStringLiteral("wj:2025")));
    EXPECT_TRUE(ticked(QStringLiteral("e01"), QStringLiteral("wj:2025")));
    EXPECT_TRUE(ticked(QStringLiteral("c01"), QStringLiteral("wj:2024")));
}

TEST_F(ChecklisteTest, RefusesWhatDoesNotFitAndWritesNothing) {
    const UserRecord admin = user_with_role(QStringLiteral("Admin"));
    struct Case {
        UserRecord user;
        const char *id, *periode;
    } cases[] = {
        {admin, "z99", "einmalig"},             // unknown item
        {admin, "c04", "einmalig"},             // per-year item without a year
        {admin, "a01", "wj:2025"},              // one-off item with a year
        {admin, "d01", "projekt:"},             // project without a name
        {user_with_role(QStringLiteral("Gast")), "a01", "einmalig"}, // no such role
    };
    for (const Case &c : cases)
        EXPECT_THROW(set_check(c.user, {QString::fromLatin1(c.id), QString::fromLatin1(c.periode), true}), InputError)
            << c.id << " " << c.periode;
    // Group A holds one-off items such as a01, so a year period does not fit it and the reset is
    // refused in the same way as a tick.
    EXPECT_THROW(reset_checkliste(admin, QStringLiteral("A"), QStringLiteral("wj:2025")), InputError);
    // Counted after all refusals, so a single row written before an exception was thrown would
    // show up here.
    EXPECT_EQ(rows(QStringLiteral("1")), 0);
}

TEST_F(ChecklisteTest, ProjectsActiveFirstThenByName) {
    // The rows are read back in a separate db_connection call, hence the explicit commit. By name
    // alone Ball would stand between the other two; being inactive, it comes last.
    db_connection([](Connection &c) {
        c.exec(QStringLiteral("INSERT INTO projekte (name, aktiv) VALUES ('Zeltfest', 1), ('Ball', 0), ('Adventmarkt', 1)"));
        c.commit();
    });
    EXPECT_EQ(db_connection([](Connection &c) { return checkliste_projekte(c); }),
              (QStringList{"Adventmarkt", "Zeltfest", "Ball"}));
}

// ------------------------------------------------------------ pages

class WissenPagesTest : public DbTest {};

TEST_F(WissenPagesTest, BothPagesOpenForEveryRoleThroughTheWindow) {
    register_all_pages();
    for (const QString &rolle : ALL_ROLES()) {
        VereinsBuchhaltung w;
        w.buildForUser(user_with_role(rolle));
        w._show_page(QStringLiteral("pflichten"));
        EXPECT_EQ(w.currentPage(), QStringLiteral("pflichten")) << rolle.toStdString();
        auto *pf = shown_page<PflichtenPage>(w);
        ASSERT_TRUE(pf) << rolle.toStdString();
        // qWaitFor keeps the event loop running, which the drawing steps need, and returns as soon
        // as the condition holds. The 5000 ms are only the upper limit.
        EXPECT_TRUE(QTest::qWaitFor([pf] { return pf->cardCount() == 10; }, 5000));

        w._show_page(QStringLiteral("vereinswissen"));
        EXPECT_EQ(w.currentPage(), QStringLiteral("vereinswissen")) << rolle.toStdString();
        auto *vw = shown_page<VereinswissenPage>(w);
        ASSERT_TRUE(vw) << rolle.toStdString();
        EXPECT_TRUE(QTest::qWaitFor([vw] { return vw->cardCount(0) == 10 && vw->buildComplete(); }, 5000));
    }
}

TEST_F(WissenPagesTest, LeavingDuringDrawingBuildsTheWholePageAtTheNextVisit) {
    register_all_pages();
    VereinsBuchhaltung w;
    w.buildForUser(user_with_role(QStringLiteral("Mitglied")));
    w._show_page(QStringLiteral("pflichten"));
    // A QPointer becomes null when its page is deleted, so the later assertion can tell a page
    // that still exists from a dangling address.
    QPointer<PflichtenPage> first = shown_page<PflichtenPage>(w);
    ASSERT_TRUE(first);
    EXPECT_LT(first->cardCount(), 10); // no timer has run yet
    w._show_page(QStringLiteral("dashboard"));
    QTest::qWait(50); // the cancelled steps would have run by now
    ASSERT_TRUE(first);
    EXPECT_LT(first->cardCount(), 10);
    EXPECT_FALSE(first->buildComplete());

    w._show_page(QStringLiteral("pflichten"));
    auto *second = shown_page<PflichtenPage>(w);
    ASSERT_TRUE(second);
    // A page left half drawn is not resumed: the next visit creates a new one, which then draws
    // all ten cards.
    EXPECT_NE(second, first.data());
    EXPECT_TRUE(QTest::qWaitFor([second] { return second->cardCount() == 10; }, 5000));

    // Once complete, the page is kept as it is.
    QPointer<PflichtenPage> kept(second);
    w._show_page(QStringLiteral("dashboard"));
    w._show_page(QStringLiteral("pflichten"));
    // The same address as before shows that a finished page is reused and not rebuilt.
    EXPECT_EQ(shown_page<PflichtenPage>(w), kept.data());
    EXPECT_EQ(kept->cardCount(), 10);
}

TEST_F(WissenPagesTest, TabsBuildWhenFirstSelectedAlsoAfterLeavingAndComingBack) {
    register_all_pages();
    VereinsBuchhaltung w;
    w.buildForUser(user_with_role(QStringLiteral("Obmann")));
    w._show_page(QStringLiteral("vereinswissen"));
    auto *vw = shown_page<VereinswissenPage>(w);
    ASSERT_TRUE(vw);
    EXPECT_FALSE(vw->tabBuilt(0)); // the laws follow 50 ms later
    ASSERT_TRUE(QTest::qWaitFor([vw] { return vw->cardCount(0) == 10 && vw->buildComplete(); }, 5000));
    EXPECT_FALSE(vw->tabBuilt(2));

    // Tab 2 is still unbuilt when the page is left. The page itself counts as complete and is
    // kept, and its remaining tabs must still build on first selection after the return.
    w._show_page(QStringLiteral("dashboard"));
    w._show_page(QStringLiteral("vereinswissen"));
    ASSERT_EQ(shown_page<VereinswissenPage>(w), vw);
    vw->tabs()->setCurrentIndex(2);
    EXPECT_TRUE(QTest::qWaitFor([vw] { return vw->cardCount(2) == 13 && vw->buildComplete(); }, 5000));
    // Leaves the tab and selects it again; a second build that appended its cards would give 26.
    vw->tabs()->setCurrentIndex(0);
    vw->tabs()->setCurrentIndex(2);
    EXPECT_EQ(vw->cardCount(2), 13); // never built twice

    // The link buttons go through the shared browser call.
    test::FakeDesktop desk; // records the addresses the browser is asked for
    auto links = vw->findChildren<QPushButton *>(QStringLiteral("gesetzLink"));
    ASSERT_FALSE(links.isEmpty());
    links.first()->click();
    QStringList opened;
    for (const QUrl &u : desk.urls)
        opened << u.toString();
    // Comparing the whole list also proves that one click opens exactly one address, the one
    // stored in the button's "url" property.
    EXPECT_EQ(opened, QStringList{links.first()->property("url").toString()});
}

TEST_F(WissenPagesTest, TickSurvivesARestartAndBelongsToItsYearAndProject) {
    const UserRecord admin = user_with_role(QStringLiteral("Admin"));
    create_projekt(admin, QStringLiteral("Sommerfest"), {}, {});
    create_projekt(admin, QStringLiteral("Adventmarkt"), {}, {});
    // a booking of the year before: the chooser offers it, the running
    // year and the next
    test::insert_booking(QStringLiteral("V-1"), heute().addYears(-1).toString(Qt::ISODate));
    QString jahr;
    {
        test::FakePageServices s(QStringLiteral("Kassier"));
        VereinswissenPage *p = open_checklist(s);
        jahr = p->wjChooser()->currentText();
        EXPECT_EQ(p->wjChooser()->count(), 3);
        // The entries run from the year before to the next, so index 1 is the running year, which
        // is preselected.
        EXPECT_EQ(p->wjChooser()->currentIndex(), 1);
        // Sommerfest was created first, yet Adventmarkt is preselected: the order goes by name,
        // not by creation.
        EXPECT_EQ(p->projektChooser()->currentText(), QStringLiteral("Adventmarkt"));
        // One item of each kind: c04 is stored for the chosen year, a09 once for good, d01 for the
        // chosen project.
        p->checkBox(QStringLiteral("c04"))->click();
        p->checkBox(QStringLiteral("a09"))->click();
        p->checkBox(QStringLiteral("d01"))->click();
        EXPECT_TRUE(ticked(QStringLiteral("c04"), QStringLiteral("wj:") + jahr));
        EXPECT_TRUE(ticked(QStringLiteral("d01"), QStringLiteral("projekt:Adventmarkt")));
    }
    // A new page on a new connection: the ticks are read back.
    test::FakePageServices s(QStringLiteral("Mitglied"));
    VereinswissenPage *p = open_checklist(s);
    // The ticks were set as Kassier and are read as Mitglied, so they belong to the association
    // and not to a user.
    EXPECT_TRUE(p->checkBox(QStringLiteral("c04"))->isChecked());
    EXPECT_TRUE(p->checkBox(QStringLiteral("d01"))->isChecked());
    // Only c04 is ticked in group C: 1/13 is 7.7 percent, cut to 7.
    EXPECT_EQ(p->progressLabel(QStringLiteral("C"))->text(), QStringLiteral("  1/13 – 7%"));

    p->wjChooser()->setCurrentIndex(0); // the year before
    // Changing the year redraws the cards, so the box is looked up afresh after the wait and no
    // pointer is kept from before.
    ASSERT_TRUE(QTest::qWaitFor([p] { return p->buildComplete() && p->checkBox(QStringLiteral("c04")); }, 5000));
    EXPECT_FALSE(p->checkBox(QStringLiteral("c04"))->isChecked());
    EXPECT_TRUE(p->checkBox(QStringLiteral("a09"))->isChecked()) << "one-off ticks hold for every year";

    p->projektChooser()->setCurrentText(QStringLiteral("Sommerfest"));
    ASSERT_TRUE(QTest::qWaitFor([p] { return p->buildComplete() && p->checkBox(QStringLiteral("d01")); }, 5000));
    // d01 was ticked for Adventmarkt only, so it shows as open under the other project.
    EXPECT_FALSE(p->checkBox(QStringLiteral("d01"))->isChecked());
}

TEST_F(WissenPagesTest, ResetAsksAndRedrawsWithoutProjectsShowsTheHint) {
    const UserRecord admin = user_with_role(QStringLiteral("Admin"));
    test::FakePageServices s(QStringLiteral("Admin"));
    VereinswissenPage *p = open_checklist(s);
    // No project exists in this test, so there is neither a chooser nor a box for d01.
    // open_checklist still expects five cards, so the project group is drawn with the hint in
    // place of its items.
    EXPECT_FALSE(p->projektChooser());
    EXPECT_FALSE(p->checkBox(QStringLiteral("d01")));
    EXPECT_TRUE(p->findChild<QLabel *>() != nullptr);
    bool hint = false;
    for (QLabel *l : p->findChildren<QLabel *>())
        hint |= l->text() == QStringLiteral("(noch keine Projekte angelegt)");
    EXPECT_TRUE(hint);

    // Both items below are stored under this key, so e01 staying ticked shows that the button
    // resets its own group only.
    const QString periode = QStringLiteral("wj:") + p->wjChooser()->currentText();
    p->checkBox(QStringLiteral("e01"))->click();
    p->checkBox(QStringLiteral("c01"))->click();
    // Has to exist before the click, because the reset button asks its question during the click
    // and the test needs an answer.
    test::FakeDesktop desk; // answers "Ja"
    p->resetButton(QStringLiteral("C"))->click();
    // ASSERT stops the test here if no box was recorded; otherwise boxes[0] would be read from an
    // empty list.
    ASSERT_EQ(desk.boxes.size(), 1);
    EXPECT_EQ(desk.boxes[0].kind, MsgKind::Question);
    EXPECT_EQ(desk.boxes[0].text, QStringLiteral("Alle Haken für 'WJ %1' zurücksetzen?\n\nDie Einträge werden gelöscht.")
                                      .arg(p->wjChooser()->currentText()));
    ASSERT_TRUE(QTest::qWaitFor([p] { return p->buildComplete() && p->checkBox(QStringLiteral("c01")); }, 5000));
    EXPECT_FALSE(p->checkBox(QStringLiteral("c01"))->isChecked());
    EXPECT_TRUE(p->checkBox(QStringLiteral("e01"))->isChecked());
    EXPECT_FALSE(ticked(QStringLiteral("c01"), periode));
}
