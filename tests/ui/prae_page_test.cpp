#include "db/connection.h"
#include "fake_desktop.h"
#include "fake_page_services.h"
#include "gui_helpers.h"
#include "kit/table.h"
#include "pages/books/ui_common.h"
#include "pages/prae/prae_dialogs.h"
#include "pages/prae/prae_page.h"
#include "prae/prae_verwaltung.h"
#include "temp_data_dir.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QApplication>
#include <QTest>
#include <QTreeView>

#include <gtest/gtest.h>

#include <ostream>

// gtest finds PrintTo by argument-dependent lookup, so it must sit in the namespace of QString,
// which these macros open when Qt is built with one. With it, a failed comparison prints readable
// text.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString &s, std::ostream *os) {
    *os << '"' << s.toStdString() << '"';
}
QT_END_NAMESPACE

using namespace velmora;
using velmora::test::DbTest;
using velmora::test::FakePageServices;
using velmora::test::replaceText;

namespace {

class PraePageTest : public DbTest {
  protected:
    // Records every box as "title/text"; questions are answered with `answer`.
    struct BoxDesktop : test::FakeDesktop {
        // Not owned. SetUp fills it right after construction; message() dereferences it unchecked,
        // so no box may come up before that.
        PraePageTest *t = nullptr;
        bool message(QWidget *, MsgKind, const QString &title, const QString &x) override {
            t->boxes << title + "/" + x;
            return t->answer;
        }
    };
    QStringList boxes; // "title/text"
    // Read when the box appears, so a test sets it before the click that leads to the question.
    bool answer = true;
    std::unique_ptr<BoxDesktop> desk;
    UserRecord kassier;
    void SetUp() override {
        DbTest::SetUp();
        kassier.id = 1;
        kassier.benutzername = "kassier";
        kassier.rolle = "Kassier";
        desk = std::make_unique<BoxDesktop>();
        desk->t = this;
    }
    void TearDown() override {
        desk.reset();
        // Runners may capture locals of a test by reference (`opened`, for example), so they must
        // not outlive it.
        set_prae_dialog_runner({});
    }
    qint64 empfaenger(const QString &vor, const QString &nach) {
        PraeEmpfaengerInput in;
        in.vorname = vor;
        in.nachname = nach;
        return save_prae_empfaenger(kassier, in);
    }
    // Goes through the normal save, so the payment is booked as well and uses up a voucher number:
    // after one call here, the next payment booked from a dialog gets 2026-0002. ASSERT_TRUE
    // leaves only this helper, not the calling test, and needs the void return type.
    void zahle(qint64 emp, const QString &datum, const QString &betrag, const QString &tage = "1") {
        PraeAuszahlungInput in{0, emp, datum, tage, betrag};
        // Looked up by name so that the tests don't depend on the ids of the payment types.
        in.zahlungsart_id = Connection().scalar("SELECT id FROM zahlungsarten WHERE bezeichnung = 'Kassa'").toLongLong();
        ASSERT_TRUE(save_prae_auszahlung(kassier, in, true).gespeichert);
    }
    static qint64 count(const QString &sql) {
        Connection c;
        return c.scalar(sql).toLongLong();
    }
};

/// VELMORA_SHOT_DIR=dir keeps a picture of the widget for looking at it.
void keep_picture(QWidget *w, const QString &name) {
    // Without the variable nothing is drawn or written. The directory must already exist, as
    // saving a pixmap doesn't create it.
    const QString dir = qEnvironmentVariable("VELMORA_SHOT_DIR");
    if (dir.isEmpty()) return;
    // Only a narrow widget whose picture name contains "page" is enlarged; for the others this
    // sets the size they already have.
    w->resize(w->width() < 900 && name.contains("page") ? QSize(1100, 800) : w->size());
    w->grab().save(dir + "/" + name);
}

} // namespace

// Covers the limits as they are shown while typing. 130 € on one day breaks the daily 120 €;
// spread over two days it is 65 € a day, and with the 500 € already paid in March the month stands
// at 630 of 720 €, leaving 90 €.
TEST_F(PraePageTest, PaymentEnteredFromTheKeyboard) {
    empfaenger("Bernd", "Auer");
    const qint64 anna = empfaenger("Anna", "Berger");
    zahle(anna, "01.03.2026", "500", "5");
    PRAEAuszahlungDialog dlg(nullptr, kassier);
    dlg.show();
    ASSERT_EQ(dlg.empfaenger->count(), 2);
    EXPECT_EQ(dlg.empfaenger->currentText(), "Bernd Auer");
    // choose Anna with the arrow key, then fill the fields by typing
    dlg.empfaenger->setFocus();
    // The key is sent straight to the combo box and moves it from Bernd Auer to the second entry;
    // the id behind the entry, not its text, tells who gets the money.
    QTest::keyClick(dlg.empfaenger, Qt::Key_Down);
    EXPECT_EQ(dlg.empfaenger->currentData().toLongLong(), anna);
    replaceText(dlg.datum, "15.03.2026");
    replaceText(dlg.betrag, "130");
    EXPECT_EQ(dlg.checkLine->text(), "❌ Tagessatz 130,00 € überschreitet Maximum von 120,00 € pro Tag!");
    replaceText(dlg.tage, "2");
    EXPECT_EQ(dlg.checkLine->text(), "✅ OK – noch 90,00 € im Monat verfügbar");
    keep_picture(&dlg, "prae_auszahlung.png");
    dlg.taetigkeit->setFocus();
    velmora::test::typeText(dlg.taetigkeit, "Übungsleiterin");
    QTest::keyClick(dlg.saveButton, Qt::Key_Space);
    // Compares the whole list, so an additional warning or question would fail here too.
    EXPECT_EQ(boxes, QStringList{
                         "Gespeichert/PRAE-Auszahlung erstellt.\n\nEmpfänger: Anna Berger\nBetrag: 130,00 €\n"
                         "Einsatztage: 2\nAusgabe gebucht: 2026-0002 (Konto 5450)"});
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    Connection c;
    const QList<PraeAuszahlung> list = list_prae_auszahlungen(c, 2026);
    ASSERT_EQ(list.size(), 2);
    // The list comes newest first: the payment just typed is ahead of the one from 1 March. Dates
    // are stored in ISO form, though they are typed as day.month.year.
    EXPECT_EQ(list[0].datum, "2026-03-15");
    EXPECT_EQ(list[0].betrag, 130.0);
    EXPECT_EQ(list[0].einsatztage, 2);
    EXPECT_EQ(list[0].taetigkeit, "Übungsleiterin");
}

// "als Ausgabe buchen" is ticked for a new payment; the payment type is
// chosen from the keyboard. A payment saved without booking opens unticked
// and stays without one.
TEST_F(PraePageTest, PayoutIsBookedWithThePaymentTypeChosenInTheDialog) {
    const qint64 anna = empfaenger("Anna", "Berger");
    PRAEAuszahlungDialog dlg(nullptr, kassier);
    dlg.show();
    EXPECT_TRUE(dlg.alsAusgabe->isChecked());
    EXPECT_EQ(dlg.zahlungsart->currentText(), "Kassa");
    replaceText(dlg.datum, "15.03.2026");
    replaceText(dlg.betrag, "80");
    dlg.zahlungsart->setFocus();
    QTest::keyClick(dlg.zahlungsart, Qt::Key_Down); // Bank
    EXPECT_EQ(dlg.zahlungsart->currentText(), "Bank");
    QTest::keyClick(dlg.saveButton, Qt::Key_Space);
    ASSERT_EQ(dlg.result(), QDialog::Accepted);
    Connection c;
    // Joined through buchung_id, so voucher, account, payment type and amount are those of the
    // booking linked to this payment. Without the link the query finds no row and the text is
    // empty.
    EXPECT_EQ(c.scalar("SELECT b.belegnr || '|' || b.datum || '|' || k.kontonr || '|' || z.bezeichnung || '|' || b.betrag "
                       "FROM prae_auszahlungen a JOIN buchungen b ON b.id = a.buchung_id JOIN konten k ON k.id = b.konto_id "
                       "JOIN zahlungsarten z ON z.id = b.zahlungsart_id WHERE a.empfaenger_id = ?",
                       {anna})
                  .toString(),
              "2026-0001|2026-03-15|5450|Bank|80.0");

    // untick: saved, nothing booked
    PRAEAuszahlungDialog ohne(nullptr, kassier);
    ohne.show();
    replaceText(ohne.datum, "16.03.2026");
    replaceText(ohne.betrag, "20");
    ohne.alsAusgabe->setFocus();
    QTest::keyClick(ohne.alsAusgabe, Qt::Key_Space);
    EXPECT_FALSE(ohne.zahlungsart->isEnabled());
    QTest::keyClick(ohne.saveButton, Qt::Key_Space);
    ASSERT_EQ(ohne.result(), QDialog::Accepted);
    EXPECT_EQ(c.scalar("SELECT COUNT(*) FROM buchungen").toInt(), 1);
    // Identifies the second payment: the first one has its booking, so just one row has no
    // buchung_id.
    const qint64 id = c.scalar("SELECT id FROM prae_auszahlungen WHERE buchung_id IS NULL").toLongLong();
    PRAEAuszahlungDialog edit(nullptr, kassier, id);
    EXPECT_FALSE(edit.alsAusgabe->isChecked());
}

// Return in a field saves what was typed; it never presses a quick amount.
TEST_F(PraePageTest, ReturnInAFieldSavesTheTypedAmount) {
    empfaenger("Anna", "Berger");
    PRAEAuszahlungDialog dlg(nullptr, kassier);
    dlg.show();
    replaceText(dlg.datum, "15.03.2026");
    dlg.betrag->setFocus();
    replaceText(dlg.betrag, "80");
    // In a QDialog, Return in a line edit can click an auto-default button. A quick amount
    // reacting to it would overwrite the 80, which is why the text is checked as well as the
    // result.
    QTest::keyClick(dlg.betrag, Qt::Key_Return);
    EXPECT_EQ(dlg.betrag->text(), "80");
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    Connection c;
    const QList<PraeAuszahlung> list = list_prae_auszahlungen(c, 2026);
    ASSERT_EQ(list.size(), 1);
    EXPECT_EQ(list[0].betrag, 80.0);
}

// In the list of recipients Return edits the chosen one, also when the list
// was reached with Tab and nothing was selected yet.
TEST_F(PraePageTest, ReturnOnARecipientEditsIt) {
    empfaenger("Anna", "Berger");
    empfaenger("Bernd", "Auer");
    PRAEEmpfaengerDialog list(nullptr, kassier);
    list.show();
    QStringList opened;
    // Takes the place of showing the dialog and only notes its title. Other runners return the
    // result of _save(), so false stands for a dialog left without saving.
    set_prae_dialog_runner([&](QDialog &d) {
        opened << d.windowTitle();
        return false;
    });
    // Keyboard focus takes effect only in the active window, so the test waits for activation
    // before it sets the focus.
    QApplication::setActiveWindow(&list);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&list));
    list.view->setFocus(Qt::TabFocusReason);
    // Focus alone must have selected a row; nothing has been clicked or pressed so far.
    ASSERT_EQ(list.view->selectionModel()->selectedRows().size(), 1);
    QTest::keyClick(list.view, Qt::Key_Down);
    QTest::keyClick(list.view, Qt::Key_Return);
    ASSERT_EQ(opened.size(), 1);
    EXPECT_TRUE(opened[0].contains("bearbeiten")) << opened[0].toStdString();
    EXPECT_TRUE(list.isVisible()); // the key went no further, to a button of the dialog
}

// Separates a hard limit from a warning. `answer` is still true for the first attempt, yet the
// payment is refused: exceeding the month can't be confirmed away.
TEST_F(PraePageTest, RefusedPaymentKeepsItsInput) {
    const qint64 anna = empfaenger("Anna", "Berger");
    zahle(anna, "01.03.2026", "600", "5");
    PRAEAuszahlungDialog dlg(nullptr, kassier);
    dlg.show();
    replaceText(dlg.datum, "20.03.2026");
    // Two days keep the rate at 65 €, so only the month is broken: 600 + 130 = 730 against 720.
    // The seeded 600 € over 5 days is exactly 120 € a day, which is still allowed.
    replaceText(dlg.tage, "2");
    replaceText(dlg.betrag, "130");
    QTest::mouseClick(dlg.saveButton, Qt::LeftButton);
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes[0],
              "PRAE-Grenzen überschritten/Monatssumme 730,00 € überschreitet Maximum von 720,00 €!\n"
              "(Bisherige Auszahlungen im März 2026: 600,00 €)");
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_EQ(dlg.datum->text(), "20.03.2026");
    EXPECT_EQ(dlg.tage->text(), "2");
    EXPECT_EQ(dlg.betrag->text(), "130");

    // a warning answered with No keeps the dialog as it is, too
    answer = false;
    // The quick button replaces the typed 130. 720 - 675 leaves 45 €, which already warns, whereas
    // the 90 € left in the keyboard test counts as OK.
    dlg.quickButtons[1]->click(); // € 75 → 675 in the month
    EXPECT_EQ(dlg.checkLine->text(), "⚠️ Fast am Monatslimit: Noch 45,00 € verfügbar im März 2026");
    QTest::mouseClick(dlg.saveButton, Qt::LeftButton);
    EXPECT_EQ(boxes.last(),
              "Warnung/Fast am Monatslimit: Noch 45,00 € verfügbar im März 2026\n\nTrotzdem speichern?");
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_EQ(dlg.betrag->text(), "75");
    replaceText(dlg.tage, "0");
    QTest::mouseClick(dlg.saveButton, Qt::LeftButton);
    EXPECT_EQ(boxes.last(), "Fehler/Ungültige Anzahl Einsatztage.");
    // Only the seeded payment is there, so none of the three attempts wrote a row.
    EXPECT_EQ(count("SELECT COUNT(*) FROM prae_auszahlungen"), 1);
}

// Follows one page through changing years, editing, deleting and deactivating. The steps build on
// each other: each sum expected on the cards results from the steps before it.
TEST_F(PraePageTest, YearChooserEditAndDeleteOnThePage) {
    const qint64 anna = empfaenger("Anna", "Berger");
    const qint64 bernd = empfaenger("Bernd", "Auer");
    zahle(anna, "05.05.2025", "100");
    zahle(bernd, "06.05.2025", "50");
    zahle(anna, "10.10.2024", "20");
    FakePageServices svc("Kassier");
    auto *p = dynamic_cast<PRAEPage *>(svc.buildPage("prae"));
    ASSERT_TRUE(p);
    ASSERT_GE(p->jahr->findData(2025), 0);
    // the years with payments, the running one and the next, newest first
    QStringList jahre;
    for (int i = 0; i < p->jahr->count(); ++i)
        jahre << p->jahr->itemText(i);
    EXPECT_EQ(jahre, (QStringList{"2027", "2026", "2025", "2024"}));
    EXPECT_EQ(p->jahr->currentText(), "2026");

    // Changing the index is enough to reload list and cards; no separate refresh is called.
    p->jahr->setCurrentIndex(p->jahr->findData(2025));
    ASSERT_EQ(p->model->rowCount(), 2);
    keep_picture(svc.host(), "prae_page.png");
    EXPECT_EQ(p->model->row(0), (QStringList{"06.05.2025", "Bernd Auer", "1", "50,00 €", ""}));
    EXPECT_EQ(p->cardEmpfaenger->text(), "2");
    EXPECT_EQ(p->cardGesamt->text(), "150,00 €");
    EXPECT_EQ(p->cardJahr->text(), "2025");
    p->jahr->setCurrentIndex(p->jahr->findData(2024));
    ASSERT_EQ(p->model->rowCount(), 1);
    EXPECT_EQ(p->cardGesamt->text(), "20,00 €");

    // edit by double click or Return: the dialog comes filled, and the page reloads
    p->jahr->setCurrentIndex(p->jahr->findData(2025));
    // Runs in place of the modal dialog. The casts to a reference throw if another dialog type is
    // opened, and the checks are EXPECT because ASSERT can't be used in a function returning bool.
    set_prae_dialog_runner([](QDialog &d) {
        auto &dlg = dynamic_cast<PRAEAuszahlungDialog &>(d);
        EXPECT_EQ(dlg.betrag->text(), "50,00");
        EXPECT_EQ(dlg.datum->text(), "06.05.2025");
        replaceText(dlg.betrag, "60");
        return dlg._save();
    });
    const QModelIndex first = p->model->index(0, 0);
    p->view->setCurrentIndex(first);
    Q_EMIT p->view->activated(first); // what the list sends on a double click or Return
    // 100 + 60: the page has reloaded after the runner returned true.
    EXPECT_EQ(p->cardGesamt->text(), "160,00 €");

    // Row 1 is Anna's payment of 05.05.2025, the first one seeded. Its voucher is 2026-0001
    // although the payment is dated 2025, so the number doesn't follow the payment date.
    p->view->setCurrentIndex(p->model->index(1, 0));
    p->_delete_selected();
    EXPECT_EQ(
        boxes.mid(boxes.size() - 2),
        (QStringList{"Löschen bestätigen/Auszahlung wirklich löschen?\n\nIhre Ausgabebuchung 2026-0001 wird dabei "
                     "storniert.\n\nDiese Aktion kann nicht rückgängig gemacht werden.",
                     "Gelöscht/Auszahlung wurde gelöscht."}));
    // Deleting removes the payment, but its booking stays in the table and is only marked as
    // cancelled.
    EXPECT_EQ(Connection().scalar("SELECT storniert FROM buchungen WHERE belegnr = '2026-0001'").toInt(), 1);
    EXPECT_EQ(p->model->rowCount(), 1);
    EXPECT_EQ(p->cardGesamt->text(), "60,00 €");

    // deactivating in the recipient list: the cards drop it, the list keeps the payment
    set_prae_dialog_runner([](QDialog &d) {
        auto &list = dynamic_cast<PRAEEmpfaengerDialog &>(d);
        EXPECT_EQ(list.model->row(0).first(), "Bernd Auer");
        list.view->setCurrentIndex(list.model->index(0, 0));
        list._deactivate_selected();
        return true;
    });
    p->_dlg_empfaenger();
    EXPECT_EQ(p->cardGesamt->text(), "0,00 €");
    // Anna is still active but has no payment left in 2025, and Bernd is now inactive. The card
    // therefore counts active recipients paid in the chosen year, not all active ones.
    EXPECT_EQ(p->cardEmpfaenger->text(), "0");
    EXPECT_EQ(p->model->rowCount(), 1);

    // Qt keeps the current index when the selection is cleared, so this checks that editing goes
    // by the selection.
    p->view->clearSelection();
    p->_edit_selected();
    EXPECT_EQ(boxes.last(), "Hinweis/Bitte eine Auszahlung auswählen.");

    FakePageServices member("Mitglied");
    EXPECT_EQ(page_factory("prae")(member, member.host()), nullptr);
}

// A book kept with an earlier version may hold an amount with a third
// decimal: the dialog shows it as stored and asks for euros and cents
// before it saves anything.
TEST_F(PraePageTest, EditingAnOldAmountWithMoreThanTwoDecimalsAsksForCents) {
    const qint64 anna = empfaenger("Anna", "Berger");
    zahle(anna, "01.03.2026", "100");
    zahle(anna, "02.03.2026", "20");
    Connection c;
    const QList<PraeAuszahlung> list = list_prae_auszahlungen(c, 2026);
    // Written directly by SQL because the dialog refuses such an amount. list[1] is the older
    // payment, the 100 € of 1 March; the commit makes the change visible outside this connection.
    c.exec("UPDATE prae_auszahlungen SET betrag = 100.005 WHERE id = ?", {list[1].id});
    c.commit();
    PRAEAuszahlungDialog odd(nullptr, kassier, list[1].id);
    EXPECT_EQ(odd.betrag->text(), "100,005");
    PRAEAuszahlungDialog plain(nullptr, kassier, list[0].id);
    EXPECT_EQ(plain.betrag->text(), "20,00");
    EXPECT_FALSE(odd._save());
    EXPECT_EQ(boxes.last(), "Fehler/Betrag '100,005' hat mehr als zwei Nachkommastellen.\nBitte in Euro und Cent "
                            "ohne Tausenderpunkt eingeben (z. B. 1234,50).");
    EXPECT_EQ(odd.betrag->text(), "100,005");
    // The refused save neither rounded nor touched the stored value.
    EXPECT_EQ(load_prae_auszahlung(c, list[1].id).betrag, 100.005);
    replaceText(odd.betrag, "100,01");
    ASSERT_TRUE(odd._save());
    EXPECT_EQ(load_prae_auszahlung(c, list[1].id).betrag, 100.01);
}

// Follows a recipient from an empty table through creation to deactivation, with the payment
// dialog opened before and after.
TEST_F(PraePageTest, RecipientDialogs) {
    PRAEAuszahlungDialog none(nullptr, kassier);
    EXPECT_EQ(none.empfaenger->currentText(), "– Keine Empfänger vorhanden –");
    // The amount is empty too, but the missing recipient is reported: the placeholder entry
    // doesn't count as one.
    none._save();
    EXPECT_EQ(boxes.last(), "Fehler/Bitte einen Empfänger auswählen.");

    PRAEEmpfaengerDialog list(nullptr, kassier);
    set_prae_dialog_runner([](QDialog &d) {
        auto &e = dynamic_cast<PRAEEmpfaengerEditDialog &>(d);
        replaceText(e.vorname, "Jürgen");
        replaceText(e.nachname, "Öller");
        // Typed without leading zeros; the list below shows it as 03.04.1980.
        replaceText(e.geburtsdatum, "3.4.1980");
        replaceText(e.ort, "Linz");
        keep_picture(&e, "prae_empfaenger_edit.png");
        return e._save();
    });
    list._new();
    EXPECT_EQ(boxes.last(), "Gespeichert/Empfänger angelegt:\nJürgen Öller");
    ASSERT_EQ(list.model->rowCount(), 1);
    EXPECT_EQ(list.model->row(0), (QStringList{"Jürgen Öller", "–", "03.04.1980", "Linz", "✓"}));
    list.view->setCurrentIndex(list.model->index(0, 0));
    list._deactivate_selected();
    // The recipient stays in this list with the last column changed from the tick to a dash, while
    // the payment dialog no longer offers him.
    EXPECT_EQ(list.model->row(0).last(), "–");
    keep_picture(&list, "prae_empfaenger_liste.png");
    PRAEAuszahlungDialog after(nullptr, kassier);
    EXPECT_EQ(after.empfaenger->currentText(), "– Keine Empfänger vorhanden –");
}

// The recipient dialog links the recipient to a member by id; editing keeps
// the link that is chosen, "– kein Mitglied –" removes it.
TEST_F(PraePageTest, RecipientDialogLinksAMember) {
    const qint64 m = db_connection([](Connection &c) {
        c.exec("INSERT INTO mitglieder (mitgliedsnr, vorname, nachname, erstellt_am) VALUES ('M-0007', 'Eva', 'Gruber', 'x')");
        // Has to be read before another insert on this connection, as it gives the id of the
        // latest row.
        const qint64 id = c.lastInsertId();
        c.commit();
        return id;
    });
    PRAEEmpfaengerEditDialog neu(nullptr, kassier);
    ASSERT_NE(neu.mitglied, nullptr);
    EXPECT_EQ(neu.mitglied->currentText(), "– kein Mitglied –");
    // Entry 0 is reserved for "no member", so members start at index 1.
    EXPECT_EQ(neu.mitglied->itemText(1), "M-0007 – Eva Gruber");
    replaceText(neu.vorname, "Eva");
    replaceText(neu.nachname, "Gruber");
    neu.mitglied->setCurrentIndex(1);
    ASSERT_TRUE(neu._save());
    const qint64 empf = db_connection([](Connection &c) { return list_prae_empfaenger(c).first().id; });
    EXPECT_EQ(db_connection([&](Connection &c) { return load_prae_empfaenger(c, empf).mitglied_id; }), m);
    // A fresh dialog reads the recipient from the database, so the preselected member proves that
    // the link was saved.
    PRAEEmpfaengerEditDialog edit(nullptr, kassier, empf);
    EXPECT_EQ(edit.mitglied->currentData().toLongLong(), m);
    edit.mitglied->setCurrentIndex(0);
    ASSERT_TRUE(edit._save());
    // A recipient without a member is loaded with mitglied_id 0.
    EXPECT_EQ(db_connection([&](Connection &c) { return load_prae_empfaenger(c, empf).mitglied_id; }), 0);
}
