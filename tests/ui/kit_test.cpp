/*
 * Drives the input widgets, the table and the message boxes with simulated keys, clicks and direct
 * calls, then checks the visible state and the values they return. The widgets are put into a
 * shown window where focus or popups matter, with short waits that let the event loop do its work.
 * Dates that would depend on the clock are passed in, so the calendar and the list of business
 * years give the same result on any day. Only the business year tests need a database; the message
 * box test runs the real modal box and closes it from a timer queued beforehand.
 */
#include "db/config_store.h"
#include "db/connection.h"
#include "gui_helpers.h"
#include "kit/date_picker.h"
#include "kit/desktop.h"
#include "kit/smart_combo.h"
#include "kit/table.h"
#include "kit/wj_chooser.h"
#include "temp_data_dir.h"

#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>

#include <gtest/gtest.h>

using namespace velmora;
using test::typeText;

namespace {

// Two entries contain "Kassa" and are not neighbours, so the filter has to skip what lies between
// them. 2810 stands after 4000, so a popup that sorted its entries would differ from this list.
const QStringList kAccounts{QStringLiteral("1000 Kassa"), QStringLiteral("2800 Bank"),
                            QStringLiteral("4000 Mitgliedsbeiträge"), QStringLiteral("2810 Kassa Fest"),
                            QStringLiteral("5000 Miete")};

// Gives "Eintrag 1" to "Eintrag n", and an empty list for 0.
QStringList numbered(int n) {
    QStringList l;
    for (int i = 1; i <= n; ++i)
        l << QStringLiteral("Eintrag %1").arg(i);
    return l;
}

// A combo in a visible window, with each value passed to its callback kept in `calls`. `top` is
// the parent and deletes the combo. The callback holds `this`, so the object must stay where it
// was built.
struct ShownCombo {
    QWidget top;
    SmartCombo *combo;
    QStringList calls;
    explicit ShownCombo(const QStringList &values) {
        combo = new SmartCombo(&top, 400, 36, QStringLiteral("Suchen oder ▾ klicken..."), 12, values,
                               [this](const QString &v) { calls << v; });
        top.resize(500, 100);
        top.show();
        // Lets the event loop run once, so the window is really up before keys and clicks are
        // sent.
        QTest::qWait(1);
    }
};

} // namespace

TEST(SmartComboTest, FilterIsCaseInsensitiveSubstringInListOrder) {
    ShownCombo s(kAccounts);
    s.combo->entry()->setFocus();
    typeText(s.combo->entry(), QStringLiteral("kassa"));
    ASSERT_TRUE(s.combo->isPopupOpen());
    EXPECT_EQ(s.combo->popupItems(),
              (QStringList{QStringLiteral("1000 Kassa"), QStringLiteral("2810 Kassa Fest")}));

    typeText(s.combo->entry(), QStringLiteral("xyz"));
    EXPECT_FALSE(s.combo->isPopupOpen()) << "no match closes the list";

    s.combo->entry()->clear();
    // An emptied field matches everything, so this key press brings back the whole list.
    QTest::keyClick(s.combo->entry(), Qt::Key_Backspace);
    ASSERT_TRUE(s.combo->isPopupOpen());
    EXPECT_EQ(s.combo->popupItems(), kAccounts);

    s.combo->entry()->clear();
    // The capital Ä has to match the small ä in the entry: ignoring case must work beyond the
    // ASCII letters.
    typeText(s.combo->entry(), QStringLiteral("BEITRÄ"));
    EXPECT_EQ(s.combo->popupItems(), QStringList{QStringLiteral("4000 Mitgliedsbeiträge")});
}

TEST(SmartComboTest, PopupSizeAndScrollBarFollowItemCount) {
    struct Case {
        int items;
        int height;
        bool scroll;
    };
    // The height is 24 per item plus 4, capped at 320: 3 items give 76, 12 give 292 and 13 give
    // 316, while 20 would need 484 and get 320. The scroll bar depends on the count, not the cap:
    // it is there from 13 items on, although 316 is still below 320.
    for (const Case c : {Case{3, 3 * 24 + 4, false}, Case{12, 12 * 24 + 4, false},
                         Case{13, 13 * 24 + 4, true}, Case{20, 320, true}}) {
        ShownCombo s(numbered(c.items));
        QTest::mouseClick(s.combo->dropButton(), Qt::LeftButton);
        ASSERT_TRUE(s.combo->isPopupOpen()) << c.items;
        EXPECT_EQ(s.combo->popupWindow()->height(), c.height) << c.items;
        EXPECT_EQ(s.combo->popupWindow()->width(), s.combo->entry()->width() + 36);
        EXPECT_EQ(s.combo->popupList()->verticalScrollBarPolicy() == Qt::ScrollBarAlwaysOn, c.scroll)
            << c.items;
        QTest::mouseClick(s.combo->dropButton(), Qt::LeftButton);
        EXPECT_FALSE(s.combo->isPopupOpen()) << "the button toggles";
    }
}

TEST(SmartComboTest, ReturnTakesFirstItemWhenNothingHighlighted) {
    ShownCombo s(kAccounts);
    s.combo->entry()->setFocus();
    typeText(s.combo->entry(), QStringLiteral("kassa"));
    // Nothing is highlighted, so Return takes the first of the two filtered entries, not the typed
    // "kassa".
    QTest::keyClick(s.combo->entry(), Qt::Key_Return);
    EXPECT_EQ(s.combo->get(), QStringLiteral("1000 Kassa"));
    // Comparing the whole list also proves that the callback ran once and not twice.
    EXPECT_EQ(s.calls, QStringList{QStringLiteral("1000 Kassa")});
    EXPECT_FALSE(s.combo->isPopupOpen());
    // Long enough for delayed focus and close handling to run, which could otherwise open the list
    // again unnoticed.
    QTest::qWait(250);
    EXPECT_FALSE(s.combo->isPopupOpen()) << "the list stays closed after a choice";
}

TEST(SmartComboTest, KeyboardChoiceThroughTheList) {
    ShownCombo s(kAccounts);
    s.combo->entry()->setFocus();
    QTest::keyClick(s.combo->entry(), Qt::Key_Escape);
    EXPECT_FALSE(s.combo->isPopupOpen());
    QTest::keyClick(s.combo->entry(), Qt::Key_Down); // opens with all
    ASSERT_TRUE(s.combo->isPopupOpen());
    QTest::keyClick(s.combo->entry(), Qt::Key_Down); // into the list, first item
    QListView *list = s.combo->popupList();
    // The list now has the highlight on item 0, so one more Down leads to item 1, "2800 Bank". The
    // key is sent to the list because the entry no longer handles the movement.
    QTest::keyClick(list, Qt::Key_Down);
    QTest::qWait(250); // the entry's delayed close must not hit the list in use
    ASSERT_TRUE(s.combo->isPopupOpen());
    QTest::keyClick(s.combo->popupList(), Qt::Key_Return);
    EXPECT_EQ(s.calls, QStringList{QStringLiteral("2800 Bank")});
    EXPECT_EQ(s.combo->get(), QStringLiteral("2800 Bank"));
}

TEST(SmartComboTest, MouseChoiceInTheList) {
    ShownCombo s(kAccounts);
    QTest::mouseClick(s.combo->dropButton(), Qt::LeftButton);
    QListView *list = s.combo->popupList();
    // visualRect() gives coordinates of the viewport, so the click has to go to the viewport and
    // not to the list widget. Row 2 counts from 0 and is the third account.
    const QRect r = list->visualRect(list->model()->index(2, 0));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, r.center());
    EXPECT_EQ(s.calls, QStringList{QStringLiteral("4000 Mitgliedsbeiträge")});
    EXPECT_FALSE(s.combo->isPopupOpen());
}

TEST(SmartComboTest, SetGetAndValues) {
    ShownCombo s(kAccounts);
    s.combo->set(QStringLiteral("2800 Bank"));
    EXPECT_TRUE(s.calls.isEmpty()) << "set does not call back";
    EXPECT_EQ(s.combo->chosenValue(), QStringLiteral("2800 Bank"));
    // Text that is not in the list is accepted as it is, only without the blanks around it.
    s.combo->entry()->setText(QStringLiteral("  frei getippt  "));
    EXPECT_EQ(s.combo->get(), QStringLiteral("frei getippt"));
    s.combo->set_values(QStringList{QStringLiteral("A")});
    EXPECT_FALSE(s.combo->entry()->isReadOnly()) << "the field always stays editable";
    EXPECT_EQ(s.combo->values(), QStringList{QStringLiteral("A")});
}

TEST(DatePickerTest, AcceptedInput) {
    DatePicker p;
    struct Case {
        const char *text;
        const char *iso;
    };
    // One-digit days and months and outer blanks are accepted. Days that do not exist, ISO
    // notation and two-digit years give an empty string. 29 February passes for the leap year 2028
    // and fails for 2025.
    for (const Case c : {Case{"1.3.2026", "2026-03-01"}, Case{" 01.03.2026 ", "2026-03-01"},
                         Case{"29.02.2028", "2028-02-29"}, Case{"31.02.2026", ""}, Case{"31.04.2026", ""},
                         Case{"29.02.2025", ""}, Case{"2026-03-01", ""}, Case{"01.03.26", ""}, Case{"", ""},
                         Case{"1.13.2026", ""}}) {
        p.set(QString::fromUtf8(c.text));
        EXPECT_EQ(p.get_iso(), QString::fromUtf8(c.iso)) << c.text;
        // The first character is 0 exactly when the expected text is empty, so get_date() must be
        // valid in the same cases in which get_iso() returns something.
        EXPECT_EQ(p.get_date().isValid(), *c.iso != 0) << c.text;
    }
}

TEST(DatePickerTest, BorderShowsStateWhenFocusLeaves) {
    QWidget top;
    auto *p = new DatePicker(&top);
    auto *other = new QLineEdit(&top);
    other->move(0, 60);
    top.show();
    QTest::qWait(1);
    for (const auto &[text, state] :
         {std::pair{"", "empty"}, std::pair{"5.5.2026", "valid"}, std::pair{"31.4.2026", "invalid"}}) {
        // The picker needs the focus first in each round: the state is set when the focus leaves,
        // and after the previous round the other field holds it.
        p->entry()->setFocus();
        p->set(QString::fromUtf8(text));
        other->setFocus();
        EXPECT_EQ(p->borderState(), QString::fromUtf8(state)) << text;
        EXPECT_EQ(p->get(), QString::fromUtf8(text)) << "text stays as typed";
    }
}

TEST(DatePickerTest, CalendarViewNavigationAndChoice) {
    QWidget top;
    auto *p = new DatePicker(&top, 160, 36, 13, QStringLiteral("TT.MM.JJJJ"), QDate(2026, 1, 15));
    // Today is set to another day than the chosen date, so both markings can be seen in the same
    // month.
    p->setTodayForTests(QDate(2026, 1, 20));
    top.show();
    QTest::qWait(1);
    EXPECT_EQ(p->get(), QStringLiteral("15.01.2026"));

    // The calendar has no month to take from this text and opens at the last valid date, 15
    // January.
    p->set(QStringLiteral("kein Datum"));
    p->openCalendar();
    ASSERT_TRUE(p->isCalendarOpen());
    EXPECT_EQ(p->calendarWindow()->size(), QSize(280, 250));
    EXPECT_EQ(p->monthTitle(), QStringLiteral("Jänner 2026")) << "invalid text keeps the view";
    EXPECT_EQ(p->dayButton(15)->property("dayState").toString(), QStringLiteral("current"));
    EXPECT_EQ(p->dayButton(20)->property("dayState").toString(), QStringLiteral("today"));

    // Going back from January must also lower the year.
    QTest::mouseClick(p->calendarWindow()->findChild<QToolButton *>(QStringLiteral("prev")), Qt::LeftButton);
    EXPECT_EQ(p->monthTitle(), QStringLiteral("Dezember 2025"));
    EXPECT_EQ(p->dayButton(20)->property("dayState").toString(), QStringLiteral("normal"))
        << "today only in its own month";
    QTest::mouseClick(p->calendarWindow()->findChild<QToolButton *>(QStringLiteral("next")), Qt::LeftButton);
    QTest::mouseClick(p->calendarWindow()->findChild<QToolButton *>(QStringLiteral("next")), Qt::LeftButton);
    EXPECT_EQ(p->monthTitle(), QStringLiteral("Februar 2026"));
    // 1 February 2026 is a Sunday: last column, day 2 starts the next row.
    EXPECT_EQ(p->dayCell(1), QPoint(1, 6));
    // Cells are given as row and column, with Monday in column 0 and Sunday in column 6. Week rows
    // count from 1 here.
    EXPECT_EQ(p->dayCell(2), QPoint(2, 0));
    EXPECT_EQ(p->currentDate(), QDate(2026, 1, 15)) << "navigation does not change the date";

    QTest::mouseClick(p->dayButton(2), Qt::LeftButton);
    EXPECT_FALSE(p->isCalendarOpen());
    EXPECT_EQ(p->get(), QStringLiteral("02.02.2026"));
    EXPECT_EQ(p->get_iso(), QStringLiteral("2026-02-02"));
    EXPECT_EQ(p->borderState(), QStringLiteral("valid"));

    // Today wins over nothing, the current date wins over today.
    p->set_date(QDate(2026, 1, 20));
    // Day 20 is now both today and the chosen date, so only one of the two markings can be shown.
    p->openCalendar();
    EXPECT_EQ(p->dayButton(20)->property("dayState").toString(), QStringLiteral("current"));
    QTest::mouseClick(p->calendarWindow()->findChild<QToolButton *>(QStringLiteral("heute")), Qt::LeftButton);
    EXPECT_EQ(p->get(), QStringLiteral("20.01.2026"));
}

TEST(DatePickerTest, MonthNames) {
    EXPECT_EQ(month_name(1), QStringLiteral("Jänner"));
    EXPECT_EQ(month_name(3), QStringLiteral("März"));
    EXPECT_EQ(month_name(12), QStringLiteral("Dezember"));
}

// Adds nothing to DbTest; it only gives these tests their own suite name.
class WjChooserTest : public test::DbTest {};

TEST_F(WjChooserTest, YearsOfTheBooksAndFallbackToCurrent) {
    db_connection([](Connection &c) {
        // Business years now run from July to June, so a label spans two calendar years.
        set_config(c, QStringLiteral("wj_start_monat"), QStringLiteral("7"));
        c.commit();
    });
    test::insert_booking(QStringLiteral("A-1"), QStringLiteral("2020-08-01"));
    int calls = 0;
    WjChooser ch(
        nullptr, [&] { ++calls; }, QDate(2026, 3, 25));
    // Listed are the year that holds the booking of August 2020, the current one for 25 March
    // 2026, and the next one. The empty years between 2021 and 2025 are left out.
    EXPECT_EQ(ch.labels(), (QStringList{QStringLiteral("01.07.2020 - 30.06.2021"), QStringLiteral("01.07.2025 - 30.06.2026"),
                                        QStringLiteral("01.07.2026 - 30.06.2027")}));
    EXPECT_EQ(ch.labels().last(), QStringLiteral("01.07.2026 - 30.06.2027"));
    EXPECT_EQ(ch.combo()->currentText(), QStringLiteral("01.07.2025 - 30.06.2026"));
    EXPECT_EQ(_get_wj_from_combo(&ch), qMakePair(QStringLiteral("2025-07-01"), QStringLiteral("2026-06-30")));

    ch.combo()->setCurrentIndex(0);
    // Qt emits activated() only for a choice by the user, not for setCurrentIndex(), so the test
    // sends it by hand. The count of 1 shows that the index change alone does not call back.
    Q_EMIT ch.combo()->activated(0);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(_get_wj_from_combo(&ch).first, QStringLiteral("2020-07-01"));

    // Only an editable combo can hold a text that is not in its list. Such a text gives the
    // current year instead of an empty range.
    ch.combo()->setEditable(true);
    ch.combo()->setCurrentText(QStringLiteral("unbekannt"));
    EXPECT_EQ(_get_wj_from_combo(&ch).first, QStringLiteral("2025-07-01"));
}

TEST(TableTest, ColumnsWidthsAndModel) {
    QWidget top;
    auto h = make_tree(
        &top, {{"datum", "Datum", 90, Qt::AlignLeft}, {"betrag", "Betrag", 110, Qt::AlignRight}, {"text", "Text", 200, Qt::AlignLeft}}, 5);
    EXPECT_EQ(h.view->property("appStyle").toString(), QStringLiteral("App.Treeview"));
    EXPECT_EQ(h.model->headerData(1, Qt::Horizontal).toString(), QStringLiteral("Betrag"));
    EXPECT_EQ(h.view->header()->sectionSize(0), 90);
    EXPECT_TRUE(h.view->header()->stretchLastSection());
    // Rows and ids are two lists in the same order: the id at position 0 belongs to the row at
    // position 0.
    h.model->setRows({{"01.03.2026", "12,50 €", "Miete"}}, {QVariant(42)});
    EXPECT_EQ(h.model->rowId(0).toInt(), 42);
    EXPECT_EQ(h.model->cell(0, QStringLiteral("betrag")), QStringLiteral("12,50 €"));
    // The value may also carry a vertical alignment, so only the bits of AlignRight are compared.
    EXPECT_EQ(h.model->data(h.model->index(0, 1), Qt::TextAlignmentRole).value<Qt::Alignment>() &
                  Qt::AlignRight,
              Qt::AlignRight);
}

// Names typed by users reach message boxes; they show as written, never as
// markup that could hide the rest of a warning.
TEST(DesktopTest, MessageBoxesShowTextAsWritten) {
    const QString text = "Mitglied \"Eva <span style=\"color:#ffffff\">Geheim</span>\" löschen?\nZweite Zeile";
    for (const MsgKind kind : {MsgKind::Info, MsgKind::Warning, MsgKind::Error, MsgKind::Question}) {
        // Starts with a value that fails the check below, in case the box was never inspected.
        Qt::TextFormat format = Qt::AutoText;
        QString shown;
        // message() blocks in the box's own event loop, so the inspection has to be queued before
        // the call. Its Escape is also what lets the call return.
        QTimer::singleShot(0, [&] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            format = box->textFormat();
            shown = box->text();
            QTest::keyClick(box, Qt::Key_Escape);
        });
        const bool answer = Desktop().message(nullptr, kind, "Titel", text);
        EXPECT_EQ(format, Qt::PlainText);
        EXPECT_EQ(shown, text);
        if (kind == MsgKind::Question) {
            EXPECT_FALSE(answer) << "Escape means no";
        }
    }
}
