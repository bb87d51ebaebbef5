// Handling as in the desktop programs treasurers know: cancelling from the
// lists, printing through the system's dialog, help on F1, files dropped or
// pasted, entry at speed.

#include "buchhaltung/storno.h"
#include "db/connection.h"
#include "fake_desktop.h"
#include "fake_page_services.h"
#include "kit/table.h"
#include "pages/books/journal_page.h"
#include "pages/books/storno_aktion.h"
#include "temp_data_dir.h"
#include "util/heute.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeView>

#include <gtest/gtest.h>

using namespace velmora;
using namespace velmora::books;
using velmora::test::DbTest;
using velmora::test::FakePageServices;
using velmora::test::insert_booking;

namespace {

class DesktopHabitsTest : public DbTest {
  protected:
    test::FakeDesktop desk;
    QString lastBox() const { return desk.boxes.isEmpty() ? QString() : desk.boxes.last().title + "/" + desk.boxes.last().text; }
    static qint64 count(const QString &sql) {
        Connection c;
        return c.scalar(sql).toLongLong();
    }
    static void activate(FakePageServices &svc) {
        svc.host()->show();
        QApplication::setActiveWindow(svc.host());
        ASSERT_TRUE(QTest::qWaitForWindowActive(svc.host()));
    }
    template <class P>
    static P *build(FakePageServices &svc, const QString &key) {
        return dynamic_cast<P *>(svc.buildPage(key));
    }
};

QString nr(int n) { return QString("%1-%2").arg(heute().year()).arg(n, 4, 10, QChar('0')); }

} // namespace

// The journal cancels the row it shows: Delete asks the settings card's
// question, "Nein" changes nothing, "Ja" cancels that booking, the row stays
// selected and shows ⛔; a second Delete gets the Hinweis.
TEST_F(DesktopHabitsTest, JournalCancelsTheSelectedRowOnDelete) {
    const QString tag = heute().toString(Qt::ISODate);
    insert_booking(nr(1), tag, 10, "4000");
    const qint64 id = insert_booking(nr(2), tag, 25, "5100");
    FakePageServices svc("Kassier");
    auto *j = build<JournalPage>(svc, "journal");
    ASSERT_TRUE(j && j->stornoAction && j->stornoButton);
    EXPECT_EQ(j->stornoAction->text(), "Stornieren …");
    EXPECT_EQ(j->view->contextMenuPolicy(), Qt::ActionsContextMenu);
    EXPECT_TRUE(j->view->actions().contains(j->stornoAction));
    EXPECT_FALSE(j->stornoButton->isEnabled()); // nothing selected yet
    activate(svc);
    j->view->setFocus(Qt::TabFocusReason);
    select_row_id(j->view, id);
    EXPECT_TRUE(j->stornoButton->isEnabled());
    StornoKandidat k;
    {
        Connection c;
        k = find_storno_kandidat(c, id);
    }
    desk.answer = false;
    QTest::keyClick(j->view, Qt::Key_Delete);
    ASSERT_EQ(desk.boxes.size(), 1);
    EXPECT_EQ(desk.boxes[0].kind, MsgKind::Question);
    EXPECT_EQ(lastBox(), "Stornierung/" + storno_frage(k));
    EXPECT_EQ(count("SELECT COUNT(*) FROM buchungen WHERE storniert = 1"), 0);
    desk.answer = true;
    QTest::keyClick(j->view, Qt::Key_Delete);
    EXPECT_EQ(lastBox(), QString("OK/Buchung %1 storniert.").arg(nr(2)));
    EXPECT_EQ(count(QString("SELECT storniert FROM buchungen WHERE id = %1").arg(id)), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM buchungen WHERE storniert = 1"), 1);
    const QList<int> sel = selected_rows(j->view);
    ASSERT_EQ(sel.size(), 1);
    EXPECT_EQ(j->model->rowId(sel[0]).toLongLong(), id);
    EXPECT_EQ(j->model->cell(sel[0], "typ"), "⛔");
    QTest::keyClick(j->view, Qt::Key_Delete);
    EXPECT_EQ(lastBox(), QString("Hinweis/Buchung '%1' ist bereits storniert.").arg(nr(2)));
    EXPECT_EQ(count("SELECT COUNT(*) FROM audit_log WHERE aktion = 'STORNO'"), 1);
}

// The search list offers the same through its button; the row found is the
// one cancelled.
TEST_F(DesktopHabitsTest, SearchCancelsThroughItsButton) {
    insert_booking(nr(1), "2026-03-01", 10, "4000");
    const qint64 id = insert_booking(nr(2), "2026-03-02", 12, "5100");
    FakePageServices svc("Admin");
    auto *s = build<SuchePage>(svc, "suche");
    ASSERT_TRUE(s && s->stornoAction && s->stornoButton);
    s->search();
    ASSERT_EQ(s->model->rowCount(), 2);
    select_row_id(s->view, id);
    s->stornoButton->click();
    EXPECT_EQ(lastBox(), QString("OK/Buchung %1 storniert.").arg(nr(2)));
    EXPECT_EQ(count("SELECT id FROM buchungen WHERE storniert = 1"), id);
    const QList<int> sel = selected_rows(s->view);
    ASSERT_EQ(sel.size(), 1);
    EXPECT_EQ(s->model->cell(sel[0], "typ"), "⛔");
}

// Roles without the right to cancel get neither the action nor the button,
// and Delete in the list does nothing.
TEST_F(DesktopHabitsTest, NoCancellationFromTheListsWithoutTheRight) {
    insert_booking(nr(1), heute().toString(Qt::ISODate));
    for (const char *rolle : {"Obmann", "Rechnungspruefer", "Mitglied"}) {
        SCOPED_TRACE(rolle);
        FakePageServices svc(rolle);
        auto *j = build<JournalPage>(svc, "journal");
        auto *s = build<SuchePage>(svc, "suche");
        ASSERT_TRUE(j && s);
        EXPECT_EQ(j->stornoAction, nullptr);
        EXPECT_EQ(j->stornoButton, nullptr);
        EXPECT_EQ(s->stornoAction, nullptr);
        EXPECT_TRUE(j->view->actions().isEmpty());
        activate(svc);
        j->view->setFocus(Qt::TabFocusReason);
        QTest::keyClick(j->view, Qt::Key_Delete);
        EXPECT_TRUE(desk.boxes.isEmpty());
    }
    EXPECT_EQ(count("SELECT COUNT(*) FROM buchungen WHERE storniert = 1"), 0);
}
