/*
 * Drives the bookkeeping pages the way a user does: builds a page for a role, fills its fields,
 * presses keys or clicks, then checks the message boxes, the status feedback and the rows in the
 * database. FakePageServices supplies the user, the host window and the feedback list. FakeDesktop
 * stands in for message boxes and file dialogs, so a test sets `answer` or `files` before the
 * action that asks. Hooks and chain or encryption keys are set through free functions and outlive
 * a page, so they have to be cleared again when a test is done.
 */
#include "verwaltung/audit_view.h"
#include "buchhaltung/eroeffnung.h"
#include "buchhaltung/positionen.h"
#include "buchhaltung/storno.h"
#include "config/constants.h"
#include "db/audit.h"
#include "db/config_store.h"
#include "db/connection.h"
#include "db/formats.h"
#include "db/hash_kette.h"
#include "db/migrations.h"
#include "files/backup.h"
#include "crypto/database_encryption.h"
#include "crypto/recovery_key.h"
#include "crypto/fernet.h"
#include "files/db_file.h"
#include "fake_page_services.h"
#include "files/file_actions.h"
#include "kit/date_picker.h"
#include "kit/smart_combo.h"
#include "kit/table.h"
#include "kit/widgets.h"
#include "kit/wj_chooser.h"
#include "pages/books/belege_dialog.h"
#include "pages/books/buchung_page.h"
#include "pages/books/einstellungen_page.h"
#include "pages/books/journal_page.h"
#include "pages/books/konten_page.h"
#include "pages/books/ui_common.h"
#include "pages/books/verwaltung_pages.h"
#include "fake_desktop.h"
#include "temp_data_dir.h"
#include "util/errors.h"
#include "util/heute.h"
#include "verwaltung/audit_view.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLabel>

#include <algorithm>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

#include <gtest/gtest.h>

using namespace velmora;
using namespace velmora::books;
using velmora::test::DbTest;
using velmora::test::FakePageServices;
using velmora::test::insert_booking;

namespace {

/// Records message boxes; questions are answered with `answer`, file
/// dialogs with `files`.
class PagesTest : public DbTest {
protected:
    // The three references below are aliases into this object, so it has to be declared before
    // them: members are initialised in the order of their declaration.
    test::FakeDesktop desk;
    QList<test::FakeDesktop::Box> &boxes = desk.boxes;
    bool &answer = desk.answer;
    QStringList &files = desk.files;
    // The hooks hold lambdas that capture locals of the test body by reference. Left in place,
    // they would refer to variables that are gone when the next test activates a row.
    void TearDown() override {
        set_belege_hook({});
        set_konto_dialog_hook({});
    }
    // Joins title and text with a slash, for example "Fehler/Konto auswählen". Without a box it
    // gives an empty string, so a comparison fails cleanly instead of calling last() on an empty
    // list.
    QString lastBox() const { return boxes.isEmpty() ? QString() : boxes.last().title + "/" + boxes.last().text; }
    // Reads one number over a Connection of its own, not through the page under test. Tests also
    // use it to fetch a single id or flag; NULL comes back as 0.
    static qint64 count(const QString &sql) {
        Connection c;
        return c.scalar(sql).toLongLong();
    }
    // The cast yields nullptr when the page built for this key is of another type, which is why
    // tests check the pointer before they use it.
    template <class P>
    P *build(FakePageServices &svc, const QString &key) {
        Page *p = svc.buildPage(key);
        return dynamic_cast<P *>(p);
    }
};

// Sends one key event per code point, not per UTF-16 unit, so a character outside the basic plane
// is not split into two halves. The key code stays unknown because the widget inserts the event's
// text.
void typeText(QWidget *w, const QString &text) {
    for (const uint cp : text.toUcs4()) {
        const QString ch = QString::fromUcs4(reinterpret_cast<const char32_t *>(&cp), 1);
        QTest::sendKeyEvent(QTest::Click, w, Qt::Key_unknown, ch, Qt::NoModifier);
    }
}

/// Whether the page's builder refuses the role (the host then shows the dashboard).
bool refused(const QString &rolle, const QString &key) {
    // Calls the page's factory directly, so a nullptr from the builder can be seen as such. The
    // pages have to be registered before the factory is looked up by its key.
    FakePageServices svc(rolle);
    register_all_pages();
    return page_factory(key)(svc, svc.host()) == nullptr;
}

// Matches the whole caption, emoji included, and takes the first hit. The nullptr for no hit is a
// result of its own: tests use it to show that a role is not offered a button.
QPushButton *button(QWidget *page, const QString &text) {
    for (QPushButton *b : page->findChildren<QPushButton *>())
        if (b->text() == text)
            return b;
    return nullptr;
}

// The content is the file's own name, so files with different names also differ in content. The
// file is closed, and with that flushed, when `f` goes out of scope; the caller gets the full
// path.
QString write_file(const QDir &dir, const QString &name) {
    QFile f(dir.filePath(name));
    f.open(QIODevice::WriteOnly);
    f.write(name.toUtf8());
    return f.fileName();
}

} // namespace

TEST_F(PagesTest, BookingAmountsAccountsAndProposal) {
    FakePageServices svc("Kassier");
    auto *p = build<BuchungPage>(svc, "buchung");
    ASSERT_TRUE(p);
    // Read before saving, because a successful save replaces the proposed number with the next
    // one.
    const QString first = p->belegnr->text();
    // Typed key by key rather than with setText, so that whatever the field does to keyboard input
    // is part of the test.
    typeText(p->betrag, "12,50");
    p->wofuer->setText("Papier");
    ASSERT_TRUE(p->_save_buchung());
    EXPECT_EQ(svc.feedback.last(), QString("✅ Buchung %1 gespeichert (Ausgabe 12,50 €)").arg(first));
    EXPECT_TRUE(p->betrag->text().isEmpty());
    EXPECT_NE(p->belegnr->text(), first); // the next proposal is already there
    // A decimal point and a trailing euro sign are accepted as well. Together with "12,50" above
    // this gives two rows, and the loop below expects 12.5 in both.
    p->betrag->setText("12.50 €");
    ASSERT_TRUE(p->_save_buchung());
    {
        Connection c;
        Query q = c.query("SELECT betrag FROM buchungen");
        while (q.next())
            EXPECT_EQ(q.real(0), 12.5);
    }
    // Zero, a negative amount and one with a thousands separator all end in the same message.
    // "1.234,56" is refused rather than read as 1.234 or 1234.56.
    for (const char *bad : {"0", "-5", "1.234,56"}) {
        p->betrag->setText(QString::fromUtf8(bad));
        EXPECT_FALSE(p->_save_buchung());
        EXPECT_EQ(lastBox(), "Fehler/Gültigen Betrag > 0 eingeben");
        EXPECT_EQ(p->betrag->text(), QString::fromUtf8(bad)); // what was typed stays
    }
    // a thousandth of a euro is no amount anyone means
    p->betrag->setText("0,001");
    EXPECT_FALSE(p->_save_buchung());
    EXPECT_EQ(lastBox(), "Fehler/Betrag '0,001' hat mehr als zwei Nachkommastellen.\n"
                         "Bitte in Euro und Cent ohne Tausenderpunkt eingeben (z. B. 1234,50).");
    EXPECT_EQ(p->betrag->text(), "0,001");
    p->betrag->setText("5");
    // The chooser's entries have the form "5000 - Miete / Pacht". This text lacks the separator,
    // so it counts as no account chosen although the amount is valid.
    p->konto->set("5100 Büromaterial");
    EXPECT_FALSE(p->_save_buchung());
    EXPECT_EQ(lastBox(), "Fehler/Konto auswählen");
    // Two saves succeeded and five were refused; a refused save leaves no row behind.
    EXPECT_EQ(count("SELECT COUNT(*) FROM buchungen"), 2);

    // payment type and project hand on their row ids, not their names
    { Connection c; c.exec("INSERT INTO projekte (name) VALUES ('Sommerfest')"); c.commit(); }
    // Built after the INSERT, so that the new project is in the table when this page fills its
    // chooser.
    auto *fresh = build<BuchungPage>(svc, "buchung");
    // findText gives -1 for an unknown entry, which would leave the combo without a selection; the
    // comparison with the row id below would then fail.
    fresh->zahlungsart->setCurrentIndex(fresh->zahlungsart->findText("Bank"));
    fresh->projekt->setCurrentIndex(fresh->projekt->findText("Sommerfest"));
    EXPECT_EQ(fresh->zahlungsart->currentData().toLongLong(),
              count("SELECT id FROM zahlungsarten WHERE bezeichnung = 'Bank'"));
    fresh->betrag->setText("3");
    ASSERT_TRUE(fresh->_save_buchung());
    // The inner joins keep the booking only if both stored ids point to existing rows, and the
    // names prove they are the chosen ones.
    EXPECT_EQ(count("SELECT COUNT(*) FROM buchungen b JOIN zahlungsarten z ON z.id = b.zahlungsart_id "
                    "JOIN projekte p ON p.id = b.projekt_id WHERE z.bezeichnung = 'Bank' AND p.name = 'Sommerfest'"),
              1);

    // the kind switch reloads the chooser
    p->einnahme->setChecked(true);
    // After a switch the chooser stands on an account of the new kind, so an expense account
    // cannot stay selected for an income.
    EXPECT_EQ(p->konto->get(), "4000 - Mitgliedsbeiträge");
    p->ausgabe->setChecked(true);
    EXPECT_EQ(p->konto->get(), "5000 - Miete / Pacht");
}

TEST_F(PagesTest, TwoHundredBookingsFromTheKeyboardAlone) {
    FakePageServices svc("Kassier");
    auto *p = build<BuchungPage>(svc, "buchung");
    // paid from the bank: from an empty cash box every expense would ask first
    p->zahlungsart->setCurrentIndex(p->zahlungsart->findText("Bank"));
    svc.host()->show();
    // Qt reports a focus widget only for the active window, so the window is activated and waited
    // for before focusWidget() is used.
    QApplication::setActiveWindow(svc.host());
    ASSERT_TRUE(QTest::qWaitForWindowActive(svc.host()));
    // Polls instead of comparing once, since the page may receive its focus only when further
    // events have been processed.
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget *>(p->betrag));
    // The amount is built from the counter with two padded decimals: 7 gives "7,07", 137 gives
    // "137,37", 200 gives "200,00". Each booking can thus be told apart by its amount and its
    // text.
    for (int i = 1; i <= 200; ++i) {
        QWidget *f = QApplication::focusWidget();
        // The focus widget is fetched anew in every round. Return in the amount must lead to the
        // text field, and Return there must save and lead back; a round that ends elsewhere stops
        // the test and names its number.
        ASSERT_EQ(f, p->betrag) << i;
        QTest::keyClicks(f, QString("%1,%2").arg(i).arg(i % 100, 2, 10, QChar('0')));
        QTest::keyClick(f, Qt::Key_Return);
        f = QApplication::focusWidget();
        ASSERT_EQ(f, p->wofuer) << i;
        QTest::keyClicks(f, QString("Einkauf %1").arg(i));
        QTest::keyClick(f, Qt::Key_Return);
    }
    // A single message box would break the flow of typing, so none may appear in 200 rounds.
    EXPECT_TRUE(boxes.isEmpty());
    EXPECT_EQ(count("SELECT COUNT(*) FROM buchungen"), 200);
    // Compared with the plain count above, this shows that the proposed number moved on after each
    // save and was not used twice.
    EXPECT_EQ(count("SELECT COUNT(DISTINCT belegnr) FROM buchungen"), 200);
    EXPECT_EQ(count("SELECT COUNT(*) FROM audit_log WHERE tabelle = 'buchungen' AND aktion = 'INSERT'"), 200);
    EXPECT_EQ(svc.feedback.size(), 200);
    Connection c;
    // Spot check from the middle of the run: i = 137 was typed as "137,37". It shows that amount
    // and text of one round ended up in the same row.
    EXPECT_EQ(c.scalar("SELECT betrag FROM buchungen WHERE beschreibung = 'Einkauf 137'").toDouble(), 137.37);
}

TEST_F(PagesTest, CtrlSSavesOnlyOnTheBookingPage) {
    FakePageServices svc("Kassier");
    auto *p = build<BuchungPage>(svc, "buchung");
    svc.host()->show();
    QApplication::setActiveWindow(svc.host());
    ASSERT_TRUE(QTest::qWaitForWindowActive(svc.host()));
    p->betrag->setText("7");
    p->betrag->setFocus();
    // Ctrl+S is sent to the amount field, which has the focus, and must work without a click on
    // the save button.
    QTest::keyClick(p->betrag, Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(count("SELECT COUNT(*) FROM buchungen"), 1);

    // A second host with the journal page in it. The same keys there must leave the count at the
    // one booking saved above.
    FakePageServices other("Kassier");
    auto *j = build<JournalPage>(other, "journal");
    other.host()->show();
    QApplication::setActiveWindow(other.host());
    ASSERT_TRUE(QTest::qWaitForWindowActive(other.host()));
    QTest::keyClick(j->view, Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(count("SELECT COUNT(*) FROM buchungen"), 1);
}

TEST_F(PagesTest, SaveWithThreeReceipts) {
    QTemporaryDir src;
    // These paths are what the fake file picker returns. One extension is in capitals on purpose,
    // for the check of the stored type below.
    files = {write_file(QDir(src.path()), "a.pdf"), write_file(QDir(src.path()), "Rechnung.PDF"), write_file(QDir(src.path()), "c.jpg")};
    FakePageServices svc("Admin");
    auto *p = build<BuchungPage>(svc, "buchung");
    const QString nr = p->belegnr->text();
    p->betrag->setText("30");
    // The argument `true` makes the save go on to ask for receipts, which the fake desktop answers
    // with `files`.
    ASSERT_TRUE(p->_save_buchung(true));
    EXPECT_EQ(svc.feedback.last(), QString("✅ Buchung %1 gespeichert + 3 Beleg(e)").arg(nr));
    EXPECT_EQ(count("SELECT COUNT(*) FROM belege"), 3);
    EXPECT_EQ(count("SELECT COUNT(DISTINCT dateiname) FROM belege"), 3);
    // Each attached file gets its own entry in the change log, not one entry for the whole
    // selection.
    EXPECT_EQ(count("SELECT COUNT(*) FROM audit_log WHERE tabelle = 'belege'"), 3);
    // GLOB is case-sensitive in SQLite, unlike LIKE for ASCII letters, so only "Rechnung.PDF" can
    // match. The stored name keeps its capitals while the type is normalised to lower case.
    EXPECT_EQ(count("SELECT COUNT(*) FROM belege WHERE dateiname GLOB '*.PDF' AND dateityp = '.pdf'"), 1);
    // cancelled picker: saved, 0 receipts
    files.clear();
    p->betrag->setText("1");
    ASSERT_TRUE(p->_save_buchung(true));
    EXPECT_TRUE(svc.feedback.last().endsWith("gespeichert + 0 Beleg(e)"));
}

// From the keyboard: the page starts in the date; Return in the amount saves.
TEST_F(PagesTest, TransferSavedWithReturn) {
    FakePageServices svc("Kassier");
    auto *p = build<UmbuchungPage>(svc, "umbuchung");
    ASSERT_TRUE(p);
    EXPECT_EQ(p->initialFocus(), p->datum);
    const QString nr = p->belegnr->text();
    p->betrag->setText("75");
    // The event goes straight to the field, so the window need not be shown. Return has to trigger
    // the same save as the button.
    QTest::keyClick(p->betrag, Qt::Key_Return);
    ASSERT_FALSE(svc.feedback.isEmpty());
    EXPECT_EQ(svc.feedback.last(), QString("✅ Umbuchung %1 gespeichert (75,00 €)").arg(nr));
}

TEST_F(PagesTest, TransferPresetsAndEqualAccounts) {
    FakePageServices svc("Obmann");
    auto *p = build<UmbuchungPage>(svc, "umbuchung");
    ASSERT_TRUE(p);
    // Till to bank is the preset pair. It is checked again after the save, because resetting the
    // form must bring back the preset and not clear the choosers.
    EXPECT_EQ(p->von->get(), "1000 - Kassa [Aktiv]");
    EXPECT_EQ(p->an->get(), "1100 - Bank Girokonto [Aktiv]");
    // the labels name the sides as the help text does: from Haben to Soll
    QStringList labels;
    for (const QLabel *l : p->findChildren<QLabel *>())
        labels << l->text();
    EXPECT_TRUE(labels.contains("Von Konto (Haben):") && labels.contains("An Konto (Soll):"));
    // filter() keeps each label that contains the text, so a size of one means that the
    // explanation appears exactly once.
    EXPECT_TRUE(labels.filter("Soll-Konto (Empfänger)").size() == 1);
    // Only the accounts are at fault here, as the amount set next is valid; the message therefore
    // has to come from the comparison of the two sides.
    p->an->set(p->von->get());
    p->betrag->setText("200");
    EXPECT_FALSE(p->save_um());
    EXPECT_EQ(lastBox(), "Fehler/Konten dürfen nicht gleich sein");
    p->an->set("1100 - Bank Girokonto [Aktiv]");
    const QString nr = p->belegnr->text();
    ASSERT_TRUE(p->save_um());
    EXPECT_EQ(svc.feedback.last(), QString("✅ Umbuchung %1 gespeichert (200,00 €)").arg(nr));
    EXPECT_TRUE(p->belegnr->text().startsWith("UM-"));
    // The next number keeps the "UM-" prefix but differs from the one just used.
    EXPECT_NE(p->belegnr->text(), nr);
    EXPECT_EQ(p->von->get(), "1000 - Kassa [Aktiv]");
    // a transfer between two money accounts moves the money from the till to the bank
    Connection c;
    // The cut-off date lies far in the future, so the transfer counts whatever day it was booked
    // on. Both balances start from nothing: 200 leaves the till, giving -200, and the same 200
    // arrives at the bank.
    EXPECT_EQ(zahlungsart_stand(c, "Kassa", "2099-12-31"), -200.0);
    EXPECT_EQ(zahlungsart_stand(c, "Bank", "2099-12-31"), 200.0);
    EXPECT_TRUE(refused("Mitglied", "umbuchung"));
    EXPECT_TRUE(refused("Rechnungspruefer", "buchung"));
}

TEST_F(PagesTest, AccountsPageButtonsByRole) {
    int dialogs = 0;
    // Takes the place of the account dialog, which would otherwise wait for input, and counts how
    // often the page tries to open it.
    set_konto_dialog_hook([&](KontoDialog &) {
        ++dialogs;
        return false;
    });
    FakePageServices mitglied("Mitglied");
    auto *m = build<KontenPage>(mitglied, "konten");
    EXPECT_EQ(m->countLine()->text(), "130 aktiv, 0 inaktiv (130 gesamt)");
    EXPECT_EQ(button(m, "🗑️ Löschen"), nullptr);
    EXPECT_EQ(button(m, "➕ Neues Konto"), nullptr);
    m->view()->setCurrentIndex(m->model()->index(0, 0));
    // Stands for a double click or Return on the row. A member lacks the buttons, and this route
    // past them must not open the dialog either.
    Q_EMIT m->view()->activated(m->model()->index(0, 0));
    EXPECT_EQ(dialogs, 0);

    // The last argument marks the booking as cancelled. Account 0100 still counts as used, so the
    // deletion below has to be refused.
    insert_booking("2026-0001", "2026-01-01", 5, "0100", "EA", 1);
    FakePageServices kassier("Kassier");
    auto *k = build<KontenPage>(kassier, "konten");
    ASSERT_NE(button(k, "🗑️ Löschen"), nullptr);
    k->view()->setCurrentIndex(k->model()->index(0, 0)); // 0100, one cancelled booking
    Q_EMIT k->view()->activated(k->model()->index(0, 0));
    EXPECT_EQ(dialogs, 1);
    // The row is still selected from the activation above, and deleteSelected works on that
    // selection.
    k->deleteSelected();
    EXPECT_TRUE(lastBox().startsWith("Nicht möglich/Konto 0100 kann nicht gelöscht werden!\n\nEs existieren 1 Buchungen"));
    k->suche()->setText("reis");
    QTest::keyClick(k->suche(), Qt::Key_Return);
    // The search matches parts of the account's text and leaves six rows. One of them is made
    // inactive next.
    EXPECT_EQ(k->model()->rowCount(), 6);
    k->view()->setCurrentIndex(k->model()->index(0, 0));
    k->toggleSelected();
    // A deactivated account stays in the list as long as inactive ones are shown; only its status
    // cell changes.
    EXPECT_EQ(k->model()->cell(0, "aktiv"), "⛔ Inaktiv");
    k->inaktive()->setChecked(false); // reloads at once
    // Six matches less the one just deactivated. The search text still applies after the reload.
    EXPECT_EQ(k->model()->rowCount(), 5);
}

TEST_F(PagesTest, JournalReloadsOnlyOnLadenAndOpensReceipts) {
    // One booking lies in the running year and one a year earlier, so the visible row tells which
    // year the list was loaded for.
    const qint64 id = insert_booking(QString("%1-0001").arg(heute().year()), heute().toString(Qt::ISODate));
    insert_booking("X-ALT", heute().addYears(-1).toString(Qt::ISODate));
    FakePageServices svc("Mitglied");
    auto *j = build<JournalPage>(svc, "journal");
    ASSERT_EQ(j->model->rowCount(), 1);
    EXPECT_EQ(j->count->text(), "1 Buchungen");
    j->wj->combo()->setCurrentIndex(0); // the year before, the running one, the next
    // Choosing another year changes nothing in the list yet; the old row is still there until
    // "Laden" is pressed.
    EXPECT_EQ(j->model->cell(0, "belegnr"), QString("%1-0001").arg(heute().year()));
    button(j, "🔄 Laden")->click();
    EXPECT_EQ(j->model->cell(0, "belegnr"), "X-ALT");
    qint64 opened = 0;
    // Replaces the receipts dialog and notes the booking id it was opened for, which must be the
    // row's id and not its position.
    set_belege_hook([&](qint64 b) { opened = b; });
    j->wj->combo()->setCurrentIndex(1);
    button(j, "🔄 Laden")->click();
    j->view->setCurrentIndex(j->model->index(0, 0));
    Q_EMIT j->view->activated(j->model->index(0, 0));
    EXPECT_EQ(opened, id);
}

// From the keyboard alone: Tab into the journal's list, Return opens the row
// it shows.
TEST_F(PagesTest, JournalRowOpensWithReturnAfterTab) {
    const qint64 id = insert_booking(QString("%1-0001").arg(heute().year()), heute().toString(Qt::ISODate));
    FakePageServices svc("Kassier");
    auto *j = build<JournalPage>(svc, "journal");
    ASSERT_EQ(j->model->rowCount(), 1);
    QWidget *win = j->window();
    win->show();
    QApplication::setActiveWindow(win);
    ASSERT_TRUE(QTest::qWaitForWindowActive(win));
    qint64 opened = 0;
    set_belege_hook([&](qint64 b) { opened = b; });
    // Focus is given with the reason Tab, as the keyboard would do it. The test selects no row
    // itself, so Return has to act on a row the view has made current.
    j->view->setFocus(Qt::TabFocusReason);
    QTest::keyClick(j->view, Qt::Key_Return);
    EXPECT_EQ(opened, id);
}

// Files attached from the journal's dialog show in its 📎 column at once,
// without "🔄 Laden", and the row keeps its place and selection.
TEST_F(PagesTest, JournalCountsFilesAttachedFromItsDialog) {
    // The local name hides the function of the same name from here on, which is why the calls are
    // qualified with the namespace.
    const QString heute = velmora::heute().toString(Qt::ISODate);
    const int y = velmora::heute().year();
    insert_booking(QString("%1-0001").arg(y), heute);
    const qint64 id = insert_booking(QString("%1-0002").arg(y), heute);
    FakePageServices svc("Kassier");
    auto *j = build<JournalPage>(svc, "journal");
    ASSERT_EQ(j->model->rowCount(), 2);
    // Descending order puts "-0002" in row 0 and "-0001" in row 1. The sort is not the default
    // one, so a reload that forgot it would show up below.
    j->model->sort(j->model->columnIndex("belegnr"), Qt::DescendingOrder); // the booking now in row 0
    EXPECT_EQ(j->model->cell(0, "beleg"), "");
    QTemporaryDir src;
    files = {write_file(QDir(src.path()), "Quittung.pdf"), write_file(QDir(src.path()), "Foto.jpg")};
    // Runs while the row is being activated and attaches both files, as the real dialog would. The
    // page has to refresh its receipt column after the hook returns.
    set_belege_hook([&](qint64 b) { EXPECT_EQ(_attach_belege(j, svc.user(), b), 2); });
    j->view->setCurrentIndex(j->model->index(0, 0));
    Q_EMIT j->view->activated(j->model->index(0, 0));
    // The row is checked by its id first: the count "📎2" means something only if the booking is
    // still in the row where it was opened.
    EXPECT_EQ(j->model->rowId(0).toLongLong(), id);
    EXPECT_EQ(j->model->cell(0, "beleg"), "📎2");
    EXPECT_EQ(j->model->cell(1, "beleg"), "");
    EXPECT_EQ(selected_rows(j->view), QList<int>({0}));
}

// The text columns share the free width; the others keep theirs, and with
// no room to spare every column keeps its own width.
TEST_F(PagesTest, JournalTextColumnsTakeTheFreeWidth) {
    FakePageServices svc("Admin");
    auto *j = build<JournalPage>(svc, "journal");
    QWidget *top = j->window();
    top->resize(1800, 900);
    top->show();
    // Resizing only queues the layout; the section widths are right once the pending events have
    // been handled.
    QCoreApplication::processEvents();
    const QHeaderView *h = j->view->header();
    int sum = 0;
    for (int c = 0; c < j->model->columnCount(); ++c)
        sum += h->sectionSize(c);
    // An exact match: a smaller sum would leave a gap at the right edge, a larger one would bring
    // up a horizontal scroll bar.
    EXPECT_EQ(sum, j->view->viewport()->width());
    const int konto = j->model->columnIndex("konto"), beleg = j->model->columnIndex("beleg");
    EXPECT_GT(h->sectionSize(konto), 200);
    EXPECT_GT(h->sectionSize(j->model->columnIndex("beschreibung")), 200);
    // The date keeps its 90 pixels and the receipt column its 40, so the extra width goes to the
    // text columns alone.
    EXPECT_EQ(h->sectionSize(j->model->columnIndex("datum")), 90);
    EXPECT_EQ(h->sectionSize(beleg), 40);
    // a little too narrow: the text columns give way, every column stays in view
    top->resize(1100, 900);
    QCoreApplication::processEvents();
    sum = 0;
    for (int c = 0; c < j->model->columnCount(); ++c)
        sum += h->sectionSize(c);
    EXPECT_EQ(sum, j->view->viewport()->width());
    EXPECT_LT(h->sectionSize(konto), 200);
    EXPECT_EQ(h->sectionSize(beleg), 40);
    // far too narrow: they keep three fifths of their width, the view scrolls
    top->resize(700, 900);
    QCoreApplication::processEvents();
    // The account column's own width is 200, and three fifths of that are 120. This is the lower
    // limit; below it the columns stop shrinking.
    EXPECT_EQ(h->sectionSize(konto), 120);
    EXPECT_EQ(h->sectionSize(beleg), 40);
    top->hide();
}

// Dates and amounts sort by their value, not their text; a cancelled row
// keeps the palette's muted colour wherever it goes.
TEST_F(PagesTest, JournalSortsByValueAndMutesCancelledRows) {
    const int y = heute().year();
    // Pads the number to four digits, so in 2026 nr(2) gives "2026-0002".
    const auto nr = [y](int n) { return QString("%1-%2").arg(y).arg(n, 4, 10, QChar('0')); };
    insert_booking(nr(1), QString("%1-02-01").arg(y), 10, "4000");
    insert_booking(nr(2), QString("%1-01-15").arg(y), 9, "4000");
    // A cancelled booking on an expense account. It appears with a minus sign, which makes it the
    // smallest amount in the sort below.
    insert_booking(nr(3), QString("%1-01-20").arg(y), 5, "5100", "EA", 1);
    FakePageServices svc("Admin");
    auto *j = build<JournalPage>(svc, "journal");
    ASSERT_EQ(j->model->rowCount(), 3);
    // Reads the numbers from the model at each call, so it shows the row order after the sort that
    // came last.
    const auto order = [&] {
        QStringList out;
        for (int r = 0; r < j->model->rowCount(); ++r)
            out << j->model->cell(r, "belegnr");
        return out;
    };
    const int datum = j->model->columnIndex("datum"), betrag = j->model->columnIndex("betrag");
    j->model->sort(datum); // as text "01.02." would come first
    EXPECT_EQ(order(), QStringList({nr(2), nr(3), nr(1)}));
    j->model->sort(betrag); // -5 < 9 < 10; as text "+10,00 €" would come before "+9,00 €"
    EXPECT_EQ(order(), QStringList({nr(3), nr(2), nr(1)}));
    EXPECT_EQ(j->model->cell(0, "betrag"), "-5,00 €");
    j->model->sort(betrag, Qt::DescendingOrder);
    EXPECT_EQ(order(), QStringList({nr(1), nr(2), nr(3)}));
    for (int r = 0; r < 3; ++r) {
        // An invalid value means the model sets no colour and the view uses its default. The test
        // goes by the booking number, not the row, since the sorts have moved the cancelled one.
        const QVariant fg = j->model->data(j->model->index(r, 0), Qt::ForegroundRole);
        if (j->model->cell(r, "belegnr") == nr(3))
            EXPECT_EQ(fg.value<QColor>(), QColor(C("storniert")));
        else
            EXPECT_FALSE(fg.isValid()) << r;
    }
}

TEST_F(PagesTest, SearchByReceiptNameAndIgnoredBadDate) {
    const qint64 id = insert_booking("2026-0001", "2026-03-01");
    insert_booking("2026-0002", "2026-04-01");
    QTemporaryDir src;
    files = {write_file(QDir(src.path()), "Kontoauszug_Maerz.pdf")};
    FakePageServices svc("Mitglied");
    auto *s = build<SuchePage>(svc, "suche");
    // An empty list here is intended, although two bookings exist.
    EXPECT_EQ(s->model->rowCount(), 0); // empty until the first search
    EXPECT_EQ(_attach_belege(s, svc.user(), id), 1);
    // Written in lower case while the file name starts with a capital: the search ignores case and
    // also looks at receipt names.
    s->term->setText("kontoauszug");
    QTest::keyClick(s->term, Qt::Key_Return);
    ASSERT_EQ(s->model->rowCount(), 1);
    EXPECT_EQ(s->model->cell(0, "beleg"), "Kontoauszug_Maerz.pdf");
    s->term->clear();
    // February has no 31st. The filter is dropped without a message, and with the empty term both
    // bookings are found.
    s->von->set("31.02.2026");
    button(s, "🔍 Suchen")->click();
    EXPECT_EQ(s->model->rowCount(), 2);
    EXPECT_EQ(s->count->text(), "2 Treffer");
    EXPECT_TRUE(boxes.isEmpty());

    // Built but not executed, so nothing blocks; the list and the title are already filled by the
    // constructor.
    BelegeDialog dlg(s, svc.user(), id);
    EXPECT_EQ(dlg.listedNames(), QStringList({"Kontoauszug_Maerz.pdf"}));
    EXPECT_EQ(dlg.windowTitle(), "Belege – 2026-0001");
}

TEST_F(PagesTest, SettingsCardsByRoleAndCancellation) {
    FakePageServices m("Mitglied");
    auto *pm = build<EinstellungenPage>(m, "einstellungen");
    // Cards a role may not use are not built at all, and their pointers stay null. Code that
    // touches these fields has to allow for that.
    EXPECT_EQ(pm->stornoNr, nullptr);
    EXPECT_EQ(pm->kassa, nullptr);
    EXPECT_EQ(pm->neueZahlungsart, nullptr);
    EXPECT_EQ(pm->eulaReset, nullptr);
    // The settings entry is ticked and locked, so a user cannot hide the page that would be needed
    // to bring it back.
    EXPECT_FALSE(pm->menu["einstellungen"]->isEnabled());
    EXPECT_TRUE(pm->menu["einstellungen"]->isChecked());
    EXPECT_EQ(pm->cardTitles, QStringList({"🏢  Vereinsstammdaten", "Wirtschaftsjahr-Beginn:", "💶  Steuerliche Einstellungen",
                                           "Zahlungsarten:", "🗂️  Menüpunkte ein-/ausblenden", "Datensicherung:", "ℹ️  Info",
                                           "📜  Rechtliches"}));
    // the settings that go into the books and the documents are read-only
    // for a member: no save button, every field locked, the note says why
    ASSERT_NE(pm->readOnlyHinweis, nullptr);
    EXPECT_EQ(pm->readOnlyHinweis->text(), einstellungen_nur_lesen_hinweis());
    for (QPushButton *b : {pm->saveStammdatenButton, pm->saveWjButton, pm->saveSteuerButton, pm->jetztSichernButton})
        EXPECT_EQ(b, nullptr);
    for (QLineEdit *e : pm->stammdaten)
        EXPECT_TRUE(e->isReadOnly());
    EXPECT_TRUE(pm->wjTag->isReadOnly());
    EXPECT_FALSE(pm->wjMonat->isEnabled());
    EXPECT_FALSE(pm->kleinunternehmer->isEnabled());
    EXPECT_FALSE(pm->koestBefreit->isEnabled());
    // Looks at the captions of all buttons, so a save button added to some other card would be
    // noticed too. The one for the menu entries is allowed, as it saves the member's own
    // preferences.
    for (QPushButton *b : pm->findChildren<QPushButton *>())
        EXPECT_FALSE(b->text().contains("speichern") && !b->text().contains("Menü")) << b->text().toStdString();
    // reached anyway (a shortcut, an old window): the core refuses and writes nothing
    pm->stammdaten["vereins_iban"]->setText("AT611904300234573201");
    pm->_save_stammdaten();
    EXPECT_EQ(lastBox(), "Fehler/Keine Berechtigung für diese Aktion.");
    pm->save_wj();
    EXPECT_EQ(lastBox(), "Fehler/Keine Berechtigung für diese Aktion.");
    pm->save_steuer();
    EXPECT_EQ(lastBox(), "Fehler/Keine Berechtigung für diese Aktion.");
    // The refusal must come before the first write: neither the change log nor the config table
    // may hold a trace of the three attempts.
    EXPECT_EQ(count("SELECT COUNT(*) FROM audit_log WHERE tabelle = 'config'"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM config WHERE key = 'vereins_iban'"), 0);
    // the own preferences stay the member's
    pm->menu["journal"]->setChecked(false);
    // setChecked works on a disabled box too, so the save is given a state that cannot be clicked
    // together in the page.
    pm->menu["einstellungen"]->setChecked(false); // disabled in the page; stays in the stored set anyway
    pm->save_menu();
    EXPECT_EQ(m.sidebarRebuilds, 1);
    {
        Connection c;
        // The stored value holds the quoted keys of the visible entries. The quotes in the search
        // text make sure that a whole key is matched.
        const QString stored = get_config(c, "menu_visible_1");
        EXPECT_TRUE(stored.contains("\"einstellungen\""));
        EXPECT_FALSE(stored.contains("\"journal\""));
    }

    insert_booking("UM-2026-0001", "2026-02-01", 200, "1000", "UM");
    FakePageServices k("Kassier");
    auto *pk = build<EinstellungenPage>(k, "einstellungen");
    ASSERT_NE(pk->stornoNr, nullptr);
    EXPECT_EQ(pk->cardTitles.size(), 10);
    EXPECT_EQ(pk->readOnlyHinweis, nullptr);
    for (QPushButton *b : {pk->saveStammdatenButton, pk->saveWjButton, pk->saveSteuerButton, pk->jetztSichernButton})
        EXPECT_NE(b, nullptr);
    EXPECT_FALSE(pk->stammdaten["vereins_iban"]->isReadOnly());
    // Saving unchanged values still reports success but writes no log entry, because only real
    // changes are logged.
    pk->_save_stammdaten(); // nothing changed
    EXPECT_EQ(count("SELECT COUNT(*) FROM audit_log WHERE tabelle = 'config'"), 0);
    // Compares the first 33 characters, which is the length of "OK/Vereinsstammdaten
    // gespeichert."; what follows in the message does not matter here.
    EXPECT_EQ(lastBox().left(33), "OK/Vereinsstammdaten gespeichert.");
    // The number has to match exactly, capitals included. The message repeats what was typed.
    pk->stornoNr->setText("um-2026-0001");
    pk->storno();
    EXPECT_EQ(lastBox(), "Fehler/Keine Buchung 'um-2026-0001'");
    // "Nein" to the question: the booking stays valid, and the flag read below is still 0.
    answer = false;
    pk->stornoNr->setText("UM-2026-0001");
    pk->storno();
    EXPECT_EQ(count("SELECT storniert FROM buchungen"), 0);
    answer = true;
    pk->storno();
    EXPECT_EQ(lastBox(), "OK/Buchung UM-2026-0001 storniert.");
    EXPECT_TRUE(pk->stornoNr->text().isEmpty());
    pk->stornoNr->setText("UM-2026-0001");
    // A second cancellation ends in a warning and leaves the log at one STORNO entry.
    pk->storno();
    EXPECT_EQ(lastBox(), "Hinweis/Buchung 'UM-2026-0001' ist bereits storniert.");
    EXPECT_EQ(boxes.last().kind, MsgKind::Warning);
    EXPECT_EQ(count("SELECT COUNT(*) FROM audit_log WHERE aktion = 'STORNO'"), 1);
    // Cancelling sets a flag on the row. The booking is neither deleted nor balanced by a
    // counter-booking, so the count stays at one.
    EXPECT_EQ(count("SELECT COUNT(*) FROM buchungen"), 1);
}

// A mistyped IBAN is refused with its reason and what was typed stays; a
// valid one typed with blanks is stored and shown in its electronic form.
TEST_F(PagesTest, SettingsRefuseAMistypedIbanAndStoreTheElectronicForm) {
    FakePageServices k("Kassier");
    auto *p = build<EinstellungenPage>(k, "einstellungen");
    // Differs from the valid number used below only in its last digit, so length and country are
    // right and only the check digits can tell.
    p->stammdaten["vereins_iban"]->setText("AT61 1904 3002 3457 3202");
    // A valid change in the same save. It must not be stored either: one bad field stops the whole
    // card, and the query below looks for both keys.
    p->stammdaten["vereins_ort"]->setText("Graz");
    p->_save_stammdaten();
    EXPECT_EQ(lastBox(), "Fehler/IBAN „AT61 1904 3002 3457 3202“ ist ungültig: Die Prüfziffer stimmt nicht. Bitte auf "
                         "Tippfehler prüfen.");
    EXPECT_EQ(p->stammdaten["vereins_iban"]->text(), "AT61 1904 3002 3457 3202");
    EXPECT_EQ(count("SELECT COUNT(*) FROM config WHERE key IN ('vereins_iban', 'vereins_ort')"), 0);
    // Lower case, blanks and a hyphen are all removed or converted before the check. The field
    // then shows the stored form, so the user sees what was saved.
    p->stammdaten["vereins_iban"]->setText("at61 1904-3002 3457 3201");
    p->stammdaten["vereins_bic"]->setText("rlnw at ww");
    p->_save_stammdaten();
    EXPECT_EQ(lastBox().left(33), "OK/Vereinsstammdaten gespeichert.");
    EXPECT_EQ(p->stammdaten["vereins_iban"]->text(), "AT611904300234573201");
    EXPECT_EQ(p->stammdaten["vereins_bic"]->text(), "RLNWATWW");
    Connection c;
    EXPECT_EQ(get_config(c, "vereins_iban"), "AT611904300234573201");
}

TEST_F(PagesTest, OpeningBalancesReenteredThroughTheCard) {
    FakePageServices svc("Kassier");
    auto *p = build<EinstellungenPage>(svc, "einstellungen");
    // The hint about existing opening balances is built only when there are some, which is not yet
    // the case.
    EXPECT_EQ(p->eroeffnungHinweis, nullptr);
    p->kassa->setText("500");
    p->bank->setText("2000");
    p->save_opening();
    EXPECT_EQ(lastBox(), "Eröffnungssaldo/Anfangsbestände erfasst:\nKassa: 500,00 €\nBank: 2.000,00 €");
    // A new page shows what is stored, with a decimal point and two digits; the hint is present
    // now.
    auto *again = build<EinstellungenPage>(svc, "einstellungen");
    EXPECT_EQ(again->kassa->text(), "500.00");
    EXPECT_NE(again->eroeffnungHinweis, nullptr);
    again->kassa->setText("600");
    // Only the till was changed, yet both balances are entered again. The two old rows are
    // cancelled and two new ones written, which gives four INSERT and two STORNO entries.
    again->save_opening();
    EXPECT_EQ(count("SELECT COUNT(*) FROM buchungen WHERE storniert = 1"), 2);
    EXPECT_EQ(count("SELECT COUNT(*) FROM buchungen WHERE storniert = 0"), 2);
    EXPECT_EQ(count("SELECT COUNT(*) FROM audit_log WHERE aktion = 'STORNO'"), 2);
    EXPECT_EQ(count("SELECT COUNT(*) FROM audit_log WHERE aktion = 'INSERT' AND tabelle = 'buchungen'"), 4);
    Connection c;
    const WjRange wj = get_wj_range(c);
    // All four rows, the cancelled ones included, carry the first day of the business year.
    EXPECT_EQ(count(QString("SELECT COUNT(*) FROM buchungen WHERE datum = '%1'").arg(wj.startIso())), 4);
    // 600 and not 1,100: the cancelled 500 no longer counts towards the balance.
    EXPECT_EQ(format_eur(zahlungsart_stand(c, "Kassa", heute().toString(Qt::ISODate))), "600,00 €");
    again->kassa->setText("12.345,67");
    again->save_opening();
    EXPECT_EQ(lastBox(), "Fehler/Bitte gültige Beträge eingeben.");
}

TEST_F(PagesTest, UsersAndChangeLog) {
    EXPECT_TRUE(refused("Kassier", "benutzer"));
    EXPECT_TRUE(refused("Obmann", "audit"));
    EXPECT_FALSE(refused("Kassier", "audit"));

    FakePageServices svc("Admin");
    auto *u = build<BenutzerPage>(svc, "benutzer");
    u->name->setText("kasse");
    u->anzeige->setText("Kasse");
    // Five characters, one below the minimum of six. The refusal leaves the name in its field, so
    // only the password has to be typed again.
    u->passwort->setText("12345");
    u->anlegen();
    EXPECT_EQ(lastBox(), "Fehler/Passwort muss mindestens 6 Zeichen lang sein");
    EXPECT_EQ(u->name->text(), "kasse");
    u->passwort->setText("abcdef");
    QTest::keyClick(u->passwort, Qt::Key_Return); // Return in the row's field creates the user
    EXPECT_EQ(lastBox(), "OK/Benutzer 'kasse' angelegt");
    EXPECT_EQ(u->model->rowCount(), 2);
    // Nothing was chosen in the form, so the new user gets the role with the least rights seen in
    // these tests.
    EXPECT_EQ(u->model->cell(1, "rolle"), "Mitglied");
    const int before = boxes.size();
    u->resetName->setText("kasse");
    // The number of boxes is compared, because an empty password must be passed over without even
    // an error message.
    u->zuruecksetzen(); // empty password: nothing at all
    EXPECT_EQ(boxes.size(), before);
    u->resetPasswort->setText("neues1");
    u->zuruecksetzen();
    EXPECT_EQ(lastBox(), "OK/Passwort für 'kasse' zurückgesetzt");

    auto *a = build<AuditPage>(svc, "audit");
    // The entry records that the password changed but leaves the old and the new value blank; the
    // log must not hold either, not even as a hash.
    EXPECT_EQ(a->model->cell(0, "details"), "passwort:  → ");
    {
        Connection c;
        // 600 entries exceed the page's limit of 500, so the count line has to name the limit.
        // They are committed once, after the loop.
        for (int i = 0; i < 600; ++i)
            audit_log(c, "System", "BACKUP", "", QVariant(), "Backup erstellt: x");
        c.commit();
    }
    button(a, "🔄 Laden")->click();
    EXPECT_EQ(a->count->text(), "500 Einträge (max. 500)");
    // the page says what the chain cannot show
    const auto labels = a->findChildren<QLabel *>();
    EXPECT_TRUE(std::any_of(labels.begin(), labels.end(), [](const QLabel *l) {
        return l->text() == hash_kette_grenze_text() && l->text().contains("nur früher gedruckte Fingerabdrücke");
    }));
    // the chain on demand: without a key it cannot be checked, with one the
    // laid chain is intact
    button(a, "🔗 Hash-Kette prüfen")->click();
    EXPECT_EQ(boxes.last().kind, MsgKind::Warning);
    EXPECT_EQ(boxes.last().text, "Hash-Kette noch nicht angelegt");
    set_chain_key_from_database_key("Schlüssel der Seite");
    // The migrations lay the chain over the entries that already exist, which requires the key to
    // be set first.
    db_connection([](Connection &c) { run_migrations(c); });
    button(a, "🔗 Hash-Kette prüfen")->click();
    EXPECT_EQ(boxes.last().kind, MsgKind::Info);
    EXPECT_TRUE(boxes.last().text.startsWith("Hash-Kette intakt: ")) << boxes.last().text.toStdString();
    {
        Connection c;
        // Changes one entry with plain SQL, past the function that writes the log. The check has
        // to name exactly this entry as the first break.
        c.exec("UPDATE audit_log SET benutzer = 'jemand' WHERE id = 3");
        c.commit();
    }
    button(a, "🔗 Hash-Kette prüfen")->click();
    // The key is not part of the fixture and would otherwise stay set for the tests that follow.
    set_chain_key({});
    EXPECT_EQ(boxes.last().kind, MsgKind::Error);
    EXPECT_EQ(boxes.last().title, "Hash-Kette unterbrochen");
    EXPECT_TRUE(boxes.last().text.startsWith("Hash-Kette unterbrochen bei Eintrag 3: ")) << boxes.last().text.toStdString();
    // Both filters apply together: of the entries that mention "kasse", only the creation of the
    // user is an INSERT.
    a->aktion->setCurrentText("INSERT");
    a->suche->setText("kasse");
    QTest::keyClick(a->suche, Qt::Key_Return);
    EXPECT_EQ(a->count->text(), "1 Einträge");
}

// The auditors read the change log and check its chain; the page offers
// them nothing that writes.
TEST_F(PagesTest, AuditorsReadTheChangeLogAndCheckTheChain) {
    FakePageServices svc("Rechnungspruefer");
    auto *a = build<AuditPage>(svc, "audit");
    ASSERT_TRUE(a);
    EXPECT_GT(a->model->rowCount(), 0);
    QStringList captions;
    for (QPushButton *b : a->findChildren<QPushButton *>())
        captions << b->text();
    // Compares the complete list of captions, so any further button on this page for this role
    // makes the test fail.
    EXPECT_EQ(captions, QStringList({"🔄 Laden", "🔗 Hash-Kette prüfen"}));
    set_chain_key_from_database_key("Schlüssel der Prüfer");
    db_connection([](Connection &c) { run_migrations(c); });
    // Counted after the migrations, so that whatever they log is not taken for something the check
    // has written.
    const int entries = count("SELECT COUNT(*) FROM audit_log");
    button(a, "🔗 Hash-Kette prüfen")->click();
    set_chain_key({});
    EXPECT_EQ(boxes.last().kind, MsgKind::Info);
    EXPECT_TRUE(boxes.last().text.startsWith("Hash-Kette intakt: ")) << boxes.last().text.toStdString();
    EXPECT_EQ(count("SELECT COUNT(*) FROM audit_log"), entries); // the check writes nothing
    // a member still gets neither
    FakePageServices m("Mitglied");
    // Calls the check itself, without a page: the permission is enforced in the function and does
    // not depend on which buttons are shown.
    EXPECT_THROW(pruefe_hash_kette(m.user()), RechtError);
}

TEST_F(PagesTest, ProjectsCreateAndEvaluate) {
    FakePageServices svc("Mitglied");
    auto *p = build<ProjektePage>(svc, "projekte");
    EXPECT_EQ(p->auswertung->toPlainText(), "Projekt auswählen um Auswertung zu sehen...");
    p->name->setText("Sommerfest");
    p->budget->setText("1.500,00");
    QTest::keyClick(p->budget, Qt::Key_Return); // Return in a field, as the button: a budget that is no amount: refused, what was typed stays
    EXPECT_EQ(lastBox(), "Fehler/Budget ist kein gültiger Betrag: 1.500,00");
    EXPECT_EQ(p->budget->text(), "1.500,00");
    EXPECT_EQ(p->model->rowCount(), 0);
    p->budget->clear();
    p->anlegen();
    EXPECT_EQ(lastBox(), "OK/Projekt 'Sommerfest' angelegt");
    EXPECT_TRUE(p->name->text().isEmpty());
    ASSERT_EQ(p->model->rowCount(), 1);
    // A project without a budget shows a dash, which keeps "none set" apart from a budget of zero.
    EXPECT_EQ(p->model->cell(0, "budget"), "–");
    // The blank at the end is cut off before names are compared, so this counts as a duplicate.
    // The field itself keeps what was typed.
    p->name->setText("Sommerfest ");
    p->anlegen();
    EXPECT_EQ(lastBox(), "Fehler/Projekt 'Sommerfest' existiert bereits");
    EXPECT_EQ(p->name->text(), "Sommerfest ");
    // The signal carries an index, but the page goes by the view's selection, which is still empty
    // here.
    Q_EMIT p->view->activated(p->model->index(0, 0)); // no selection: nothing
    EXPECT_EQ(p->auswertung->toPlainText(), "Projekt auswählen um Auswertung zu sehen...");
    p->view->setCurrentIndex(p->model->index(0, 0));
    Q_EMIT p->view->activated(p->model->index(0, 0));
    EXPECT_TRUE(p->auswertung->toPlainText().contains("  Projekt: Sommerfest"));
}

// The backup card's actions ask only through the desktop seam: the file
// dialog, the question and every box are the test's.
TEST_F(PagesTest, BackupAndRestoreAskThroughTheDesktop) {
    ui::manual_backup(nullptr, "admin");
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes.last().kind, MsgKind::Info);
    // The path is taken from the message: section('\n', 1) returns everything after the first line
    // break.
    const QString backup = boxes.last().text.section('\n', 1);
    EXPECT_EQ(boxes.last().text, "Sicherung erstellt:\n" + backup);
    EXPECT_TRUE(QFile::exists(backup));

    files.clear(); // cancelled: nothing asked, nothing shown
    ui::restore_backup(nullptr, test::user_of("Admin", "admin"));
    // The title shows that the file dialog was opened; only its cancellation ended the restore
    // without a box.
    EXPECT_EQ(desk.openTitles.last(), "Backup-Datei auswählen");
    EXPECT_EQ(boxes.size(), 1);

    files = {QDir(dir.path()).filePath("gibt-es-nicht.db")};
    ui::restore_backup(nullptr, test::user_of("Admin", "admin"));
    EXPECT_EQ(boxes.last().kind, MsgKind::Error);
    EXPECT_TRUE(boxes.last().text.startsWith("Die Datei wurde nicht gefunden:")) << boxes.last().text.toStdString();

    // Made after the backup, so the backup does not contain it. If the restore ran despite the
    // "Nein", this booking would be gone.
    insert_booking("2026-0001");
    files = {backup};
    answer = false; // "Nein": the books stay as they are
    ui::restore_backup(nullptr, test::user_of("Admin", "admin"));
    EXPECT_EQ(boxes.last().kind, MsgKind::Question);
    EXPECT_EQ(boxes.last().title, "Backup wiederherstellen");
    EXPECT_EQ(count("SELECT COUNT(*) FROM buchungen WHERE belegnr = '2026-0001'"), 1);
}

// Plain backups of the older form: offered for encryption, deleted only on
// a "Ja", never asked of a role that may not restore; the button of the
// backup card checks the converted one.
TEST_F(PagesTest, PlainBackupsAreOfferedAndTheCheckShowsWhatABackupHolds) {
    init_db_encryption(paths().baseDir, "velmoraverein.db"); // the run's key, as the program has it
    const QString plain = QDir(paths().backupDir).filePath("velmoraverein_backup_20250101_080000.db");
    // A plain copy of the current database, taken while there are no bookings. The check at the
    // end therefore finds "Buchungen: 0".
    sqlite_backup_file(paths().dbPath, plain);

    ui::offer_plain_backups(nullptr, test::user_of("Mitglied", "mia"));
    EXPECT_TRUE(boxes.isEmpty());
    // "Nein" is given to both questions, first to encrypting and then to deleting. Two boxes
    // appear and the plain file stays.
    answer = false;
    ui::offer_plain_backups(nullptr, test::user_of("Admin", "admin"));
    ASSERT_EQ(boxes.size(), 2);
    EXPECT_EQ(boxes[0].title, "Unverschlüsselte Sicherungen");
    EXPECT_TRUE(boxes[0].text.startsWith("Im Backup-Ordner liegen 1 Sicherung(en) der älteren, unverschlüsselten Form."))
        << boxes[0].text.toStdString();
    EXPECT_TRUE(boxes[1].text.startsWith("Stattdessen alle 1 unverschlüsselten Sicherungen endgültig löschen?"));
    EXPECT_TRUE(QFile::exists(plain));

    answer = true;
    ui::offer_plain_backups(nullptr, test::user_of("Admin", "admin"));
    EXPECT_EQ(lastBox(), "Sicherungen verschlüsselt/1 Sicherung(en) wurden verschlüsselt; die unverschlüsselten "
                         "Dateien sind gelöscht.");
    EXPECT_FALSE(QFile::exists(plain));
    // The converted backup keeps the name and its time stamp; only the extension changes from .db
    // to .vvbak.
    const QString converted = QDir(paths().backupDir).filePath("velmoraverein_backup_20250101_080000.vvbak");
    ASSERT_TRUE(QFile::exists(converted));

    FakePageServices svc("Admin");
    auto *p = build<EinstellungenPage>(svc, "einstellungen");
    ASSERT_TRUE(p);
    // Looked up by object name, as the page offers no member for this button. Its caption is
    // checked separately.
    auto *pruefen = p->findChild<QPushButton *>("btnSicherungPruefen");
    ASSERT_TRUE(pruefen);
    EXPECT_EQ(pruefen->text(), "🔍 Sicherung prüfen");
    files = {converted};
    pruefen->click();
    EXPECT_EQ(desk.openTitles.last(), "Sicherung prüfen");
    EXPECT_EQ(boxes.last().title, "Sicherung prüfen");
    EXPECT_TRUE(boxes.last().text.contains("Buchungen: 0")) << boxes.last().text.toStdString();
    EXPECT_TRUE(boxes.last().text.contains("Hash-Kette")) << boxes.last().text.toStdString();
    // Undoes the init at the start of the test, so the next test begins without an encryption key.
    reset_db_encryption();
}

// The Notfallblatt: the key counts only once the user confirms that the
// sheet is kept; otherwise the sheet goes again and nothing is stored.
TEST_F(PagesTest, TheRecoveryKeyCountsOnlyOnceTheSheetIsConfirmed) {
    init_db_encryption(paths().baseDir, "velmoraverein.db");
    // The sheet has to go to a folder outside the data directory, as the refusal further down
    // shows.
    QTemporaryDir aussen;
    desk.savePath = aussen.filePath("Notfallblatt.pdf");
    ui::make_recovery_key(nullptr, test::user_of("Kassier"));
    EXPECT_EQ(boxes.last().kind, MsgKind::Error);
    // No file name was proposed, so the role was turned away before the save dialog.
    EXPECT_TRUE(desk.proposed.isEmpty());

    answer = false;
    ui::make_recovery_key(nullptr, test::user_of("Admin", "admin"));
    // The sheet is opened for the user before the question, so it exists by then and has to be
    // removed after a "Nein". value(0) gives an empty string if nothing was opened.
    EXPECT_EQ(desk.opened.value(0), desk.savePath);
    EXPECT_EQ(lastBox(), "Hinweis/Es wurde kein neuer Wiederherstellungsschlüssel gespeichert; das Notfallblatt wurde "
                         "wieder gelöscht.");
    EXPECT_FALSE(QFile::exists(desk.savePath));
    EXPECT_FALSE(has_recovery_key());

    // This path lies inside the data directory. A sheet kept there would be lost together with the
    // backups it is meant to unlock.
    desk.savePath = QDir(paths().backupDir).filePath("Notfallblatt.pdf"); // beside the backups: refused
    ui::make_recovery_key(nullptr, test::user_of("Admin", "admin"));
    EXPECT_TRUE(boxes.last().text.startsWith("Das Notfallblatt gehört nicht in das Datenverzeichnis"));
    EXPECT_FALSE(QFile::exists(desk.savePath));

    answer = true;
    desk.savePath = aussen.filePath("Notfallblatt.pdf");
    ui::make_recovery_key(nullptr, test::user_of("Admin", "admin"));
    EXPECT_EQ(lastBox(), "Notfallblatt/Der Wiederherstellungsschlüssel gilt ab der nächsten Sicherung.");
    EXPECT_TRUE(QFile::exists(desk.savePath));
    EXPECT_TRUE(has_recovery_key());
    // The number of boxes is noted first, because with a key in place the offer must not show a
    // box at all.
    const qsizetype n = boxes.size();
    ui::offer_recovery_key(nullptr, test::user_of("Admin", "admin")); // there is one: nothing asked
    EXPECT_EQ(boxes.size(), n);
    reset_db_encryption();
}

// A backup of another computer asks for its recovery key in a dialog:
// three wrong ones end with a message and nothing changed; the right one
// leads on to the usual question.
TEST_F(PagesTest, ABackupOfAnotherComputerAsksForTheRecoveryKey) {
    init_db_encryption(paths().baseDir, "velmoraverein.db");
    db_connection([](Connection &c) { // as at every start
        lay_first_chain(c);
        c.commit();
    });
    const QString own = create_backup("admin");
    ASSERT_FALSE(own.isEmpty());
    // Turns an own backup into one from elsewhere: its content is unpacked, given the id of
    // another data key and that key wrapped with `rk`, and written again under the other key.
    SicherungsInhalt inhalt = lies_sicherung(own, backup_key());
    const QByteArray other = generate_fernet_key();
    const QString rk = generate_recovery_key();
    inhalt.kopf.schluessel_id = backup_key_id(other);
    inhalt.kopf.wiederherstellung = wrap_data_key(other, rk);
    QTemporaryDir usb;
    const QString fremd = usb.filePath("anderer_computer.vvbak");
    schreibe_sicherung(fremd, inhalt, other);
    // Marks the current books. The backup was made earlier and lacks this booking, so it shows
    // after both attempts that nothing was replaced.
    insert_booking("2026-0001");

    files = {fremd};
    // A well-formed recovery key that does not belong to this backup. The fake desktop gives the
    // same text each time it is asked, which uses up all three tries.
    desk.text = generate_recovery_key();
    ui::restore_backup(nullptr, test::user_of("Admin", "admin"));
    EXPECT_EQ(boxes.last().kind, MsgKind::Error);
    EXPECT_TRUE(boxes.last().text.startsWith("Der Wiederherstellungsschlüssel wurde dreimal falsch eingegeben."))
        << boxes.last().text.toStdString();
    EXPECT_EQ(count("SELECT COUNT(*) FROM buchungen WHERE belegnr = '2026-0001'"), 1);

    // (the books inside were chained here, not under the other key: the
    // question after the key is the chain's)
    desk.text = rk;
    // With the right key the restore gets as far as a question; "Nein" there must still leave the
    // books untouched.
    answer = false;
    ui::restore_backup(nullptr, test::user_of("Admin", "admin"));
    EXPECT_EQ(boxes.last().kind, MsgKind::Question) << boxes.last().text.toStdString();
    EXPECT_EQ(boxes.last().title, "Hash-Kette nicht prüfbar");
    EXPECT_EQ(count("SELECT COUNT(*) FROM buchungen WHERE belegnr = '2026-0001'"), 1);
    reset_db_encryption();
}

TEST_F(PagesTest, TransferFieldsStartRightAfterTheirLabelsAtOneHeight) {
    FakePageServices svc("Admin");
    auto *p = build<UmbuchungPage>(svc, "umbuchung");
    ASSERT_TRUE(p);
    // Much wider than the form needs, so that surplus width would show as a gap between labels and
    // fields if the layout put it there.
    svc.host()->resize(1400, 900);
    svc.host()->show();
    QApplication::processEvents();
    QLabel *datumLabel = nullptr;
    for (QLabel *l : p->findChildren<QLabel *>())
        if (l->text() == "Datum:") datumLabel = l;
    ASSERT_TRUE(datumLabel);
    // Positions are mapped to the page, because the widgets may sit in different parents and their
    // own x values could not be compared.
    const int labelX = datumLabel->mapTo(p, QPoint()).x();
    const QList<QWidget *> fields{p->datum, p->von, p->an, p->betrag, p->beschreibung, p->belegnr};
    for (QWidget *f : fields) {
        const int x = f->mapTo(p, QPoint()).x();
        // the wide page leaves its free width behind the fields, not between label and field
        EXPECT_EQ(x, fields.first()->mapTo(p, QPoint()).x()) << f->metaObject()->className();
        // The field may start at most one label width plus 12 pixels to the right of where its
        // label starts.
        EXPECT_LE(x - labelX, FORM_LABEL_WIDTH + 12) << f->metaObject()->className();
        EXPECT_EQ(f->height(), FORM_HEIGHT) << f->metaObject()->className();
    }
}

TEST_F(PagesTest, SettingsFieldsLineUpAndShowTheirWholeHints) {
    FakePageServices svc("Admin");
    auto *p = build<EinstellungenPage>(svc, "einstellungen");
    ASSERT_TRUE(p);
    svc.host()->resize(1400, 900);
    svc.host()->show();
    QApplication::processEvents();
    const auto x = [p](const char *key) { return p->stammdaten[key]->mapTo(p, QPoint()).x(); };
    // the three blocks (association, bank, board) start their fields at one x, in both columns
    EXPECT_EQ(x("vereins_iban"), x("vereinsname"));
    EXPECT_EQ(x("obmann_name"), x("vereinsname"));
    EXPECT_EQ(x("vereins_bic"), x("gruendungsdatum"));
    EXPECT_EQ(x("kassier_name"), x("gruendungsdatum"));
    for (auto it = p->stammdaten.cbegin(); it != p->stammdaten.cend(); ++it) {
        QLineEdit *e = it.value();
        // The whole placeholder must fit, with 16 pixels added for the field's frame and inner
        // margins; otherwise the hint would be cut off.
        EXPECT_GE(e->width(), e->fontMetrics().horizontalAdvance(e->placeholderText()) + 16) << it.key().toStdString();
        EXPECT_EQ(e->height(), FORM_HEIGHT) << it.key().toStdString();
    }
    for (QPushButton *b : p->findChildren<QPushButton *>())
        EXPECT_GE(b->width(), b->sizeHint().width()) << b->text().toStdString();
    // the menu check boxes of all groups share three columns
    QSet<int> columns;
    // The set keeps each x position once, so its size is the number of columns. A group with its
    // own spacing would add a fourth value.
    for (QCheckBox *cb : p->menu)
        columns.insert(cb->mapTo(p, QPoint()).x());
    EXPECT_EQ(columns.size(), 3);
}

TEST_F(PagesTest, ReturnInTheCancellationFieldCancels) {
    insert_booking("UM-2026-0001", "2026-02-01", 200, "1000", "UM");
    FakePageServices k("Kassier");
    auto *p = build<EinstellungenPage>(k, "einstellungen");
    ASSERT_NE(p->stornoNr, nullptr);
    k.host()->show();
    p->stornoNr->setFocus();
    QTest::keyClicks(p->stornoNr, "UM-2026-0001");
    // Has to be set before the key press, since the question is asked and answered while the event
    // is being handled.
    answer = true;
    QTest::keyClick(p->stornoNr, Qt::Key_Return);
    EXPECT_EQ(count("SELECT storniert FROM buchungen"), 1);
    EXPECT_EQ(lastBox(), "OK/Buchung UM-2026-0001 storniert.");
    EXPECT_TRUE(p->stornoNr->text().isEmpty());
}

// A backup changed with plain SQL shows its first break before anything is
// asked or replaced; "Nein" leaves the books as they are.
TEST_F(PagesTest, RestoreOfATamperedBackupShowsTheBreak) {
    set_chain_key_from_database_key("ein Schlüssel der Tests");
    db_connection([](Connection &c) { run_migrations(c); }); // lays the chain
    const QString backup = create_backup("admin");
    ASSERT_FALSE(backup.isEmpty());
    {
        // Opens the backup file itself, not the books, and alters one log entry without updating
        // its chain value.
        Connection c(backup);
        c.exec("UPDATE audit_log SET details = 'nichts geschehen' WHERE id = 2");
        c.commit();
    }
    files = {backup};
    answer = false;
    ui::restore_backup(nullptr, test::user_of("Admin", "admin"));
    // Cleared before the checks, because a failing ASSERT leaves the test at once and would skip
    // anything that comes after it.
    set_chain_key({});
    ASSERT_FALSE(boxes.isEmpty());
    EXPECT_EQ(boxes.last().kind, MsgKind::Question);
    EXPECT_EQ(boxes.last().title, "Hash-Kette unterbrochen");
    // The question names the entry and the kind of break, so the user can decide with the finding
    // in view.
    EXPECT_TRUE(boxes.last().text.contains("Hash-Kette unterbrochen bei Eintrag 2: Eintrag 2 wurde nachträglich verändert"))
        << boxes.last().text.toStdString();
    EXPECT_TRUE(boxes.last().text.endsWith("Trotzdem wiederherstellen?"));
    // The altered text exists only in the backup. Finding it here would mean that the books had
    // been replaced in spite of the "Nein".
    EXPECT_EQ(count("SELECT COUNT(*) FROM audit_log WHERE details = 'nichts geschehen'"), 0);
}
