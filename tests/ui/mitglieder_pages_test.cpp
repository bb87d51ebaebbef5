// The member and invoicing pages driven like a user would: from the
// keyboard where the dialogs allow it, on a real database file.

#include "app/onboarding.h"
#include "db/connection.h"
#include "fake_page_services.h"
#include "kit/date_picker.h"
#include "kit/table.h"
#include "mitglieder/mitglieder.h"
#include "fake_desktop.h"
#include "pages/berichte/report_ui.h"
#include "pages/books/ui_common.h"
#include "pages/dashboard_page.h"
#include "pages/mitglieder/fakturierung_page.h"
#include "pages/mitglieder/mitglieder_page.h"
#include "pages/mitglieder/mitglieder_ui.h"
#include "pages/mitglieder/serienrechnung_dialog.h"
#include "temp_data_dir.h"

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QTemporaryDir>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include <gtest/gtest.h>

// Readable failure output for Qt strings.
void PrintTo(const QString &s, std::ostream *os) { *os << '"' << s.toStdString() << '"'; }
// Both overloads stand in the global namespace, where gtest finds them through the Qt types of
// their arguments.
void PrintTo(const QStringList &l, std::ostream *os) { *os << '[' << l.join(" / ").toStdString() << ']'; }

using namespace velmora;
using velmora::test::DbTest;
using velmora::test::FakePageServices;

namespace {

// One message box as the page asked for it, with the kind beside the texts.
struct Box {
    MsgKind kind;
    QString title;
    QString text;
};

// Fixture that puts test code in place of message boxes, multiple-choice questions and running
// dialogs. A test sets `drive`, calls a page action and gets control back once the dialog is done;
// then it looks at the page, `boxes` and the database.
class MitgliederPagesTest : public DbTest {
  protected:
    // Records every box; questions are answered with `answer`.
    struct BoxDesktop : test::FakeDesktop {
        // Points back to the fixture. SetUp() sets it before a page exists, and the fixture
        // outlives the desktop, which TearDown() destroys first.
        MitgliederPagesTest *t = nullptr;
        bool message(QWidget *, MsgKind k, const QString &title, const QString &x) override {
            t->boxes.append({k, title, x});
            return t->answer;
        }
    };
    QList<Box> boxes;
    bool answer = true;
    std::unique_ptr<BoxDesktop> desk;
    // Filled by the choice hook in the order of the questions.
    QList<QStringList> choices; // buttons of every three-way question
    // Index of the button the hook answers with; 2 is the third one.
    int choice = 2;
    // Plays the user inside the open dialog. It stays set until a test replaces it, so each later
    // action that opens a dialog runs it again and it must fit that dialog. Left empty, the dialog
    // is shown and hidden at once, which counts as cancelled.
    std::function<void(QDialog &)> drive;

    // The database comes first, then the desktop, then the hooks. Both hooks keep `this`, so they
    // must not stay installed longer than the fixture lives.
    void SetUp() override {
        DbTest::SetUp();
        desk = std::make_unique<BoxDesktop>();
        desk->t = this;
        mitglieder_ui::set_choice_hook([this](const QString &, const QString &, const QStringList &b) {
            choices << b;
            return choice;
        });
        // Dialogs are shown (not exec'd) and driven by the test.
        mitglieder_ui::set_dialog_runner([this](QDialog &d) {
            d.show();
            // Keys go to the window's focus widget, so the dialog has to be active before `drive`
            // types anything.
            QApplication::setActiveWindow(&d);
            EXPECT_TRUE(QTest::qWaitForWindowActive(&d));
            if (drive) drive(d);
            // A dialog that was not accepted has the result Rejected, so Escape, a refused save
            // and an empty `drive` all return false to the page.
            const bool ok = d.result() == QDialog::Accepted;
            d.hide();
            return ok;
        });
    }
    // An empty hook brings back the normal behaviour. Without this the next test would call into a
    // destroyed fixture.
    void TearDown() override {
        desk.reset();
        mitglieder_ui::set_choice_hook({});
        mitglieder_ui::set_dialog_runner({});
    }
    // Also used to read a single number or an id, not just counts. NULL comes back as 0, which one
    // test below relies on. The connection is new each time, so only committed data is seen.
    static qint64 count(const QString &sql) {
        Connection c;
        return c.scalar(sql).toLongLong();
    }
    // Numbers arrive in SQLite's own notation, so 12,50 typed in a dialog reads "12.5" here.
    static QString text(const QString &sql) {
        Connection c;
        return c.scalar(sql).toString();
    }
    /// Types into whatever has the focus in `w`'s window.
    static void type(QWidget *w, const QString &s) { QTest::keyClicks(w->window()->focusWidget(), s); }
    // The focus widget is looked up for every press, because the key before may have moved the
    // focus. Something in the window must have it.
    static void key(QWidget *w, Qt::Key k, Qt::KeyboardModifiers m = Qt::NoModifier) {
        QTest::keyClick(w->window()->focusWidget(), k, m);
    }
    // Stops at the target or after maxTabs presses, so an unreachable field cannot loop forever.
    // It reports nothing in that case; the caller has to notice by a later check.
    static void tabTo(QWidget *w, QWidget *target, int maxTabs = 30) {
        for (int i = 0; i < maxTabs && w->window()->focusWidget() != target; ++i) key(w, Qt::Key_Tab);
    }
};

TEST_F(MitgliederPagesTest, PageKeysOpenRealPages) {
    FakePageServices svc;
    EXPECT_NE(dynamic_cast<MitgliederPage *>(svc.buildPage("mitglieder")), nullptr);
    EXPECT_NE(dynamic_cast<FakturierungPage *>(svc.buildPage("fakturierung")), nullptr);
}

TEST_F(MitgliederPagesTest, MemberCreatedAndEditedFromTheKeyboard) {
    FakePageServices svc;
    auto *page = dynamic_cast<MitgliederPage *>(svc.buildPage("mitglieder"));
    ASSERT_NE(page, nullptr);

    drive = [&](QDialog &d) {
        // Unchecked cast: `drive` has to know which dialog the page action is going to open. The
        // same holds for the other casts of this kind below.
        auto &dlg = static_cast<MitgliedDialog &>(d);
        EXPECT_EQ(d.focusWidget(), dlg.vorname);
        type(&d, "Anna");
        key(&d, Qt::Key_Tab);
        EXPECT_EQ(d.focusWidget(), dlg.nachname);
        type(&d, "Berger");
        tabTo(&d, dlg.geburtsdatum->entry());
        EXPECT_EQ(d.focusWidget(), dlg.geburtsdatum->entry());
        type(&d, "03.04.1980");
        // Three presses lead from the birth date over two fields in between to the fee.
        key(&d, Qt::Key_Tab);
        key(&d, Qt::Key_Tab);
        key(&d, Qt::Key_Tab);
        EXPECT_EQ(d.focusWidget(), dlg.beitrag) << "tab order: dates, function, fee";
        type(&d, "12,50");
        // Return in a text field saves, so no button has to be reached first.
        key(&d, Qt::Key_Return);
    };
    // Comes back only after `drive` has run and the dialog is closed, so the database can be
    // checked right away.
    page->newMitglied();
    // value(0) gives an empty Box when there is none, so building the failure text cannot read
    // past the list.
    EXPECT_TRUE(boxes.isEmpty()) << boxes.value(0).text.toStdString();
    ASSERT_EQ(count("SELECT COUNT(*) FROM mitglieder"), 1);
    // One string holds the assigned number, the date turned into ISO form and the fee with a
    // point.
    EXPECT_EQ(text("SELECT mitgliedsnr || '|' || geburtsdatum || '|' || mitgliedsbeitrag FROM mitglieder"),
              "M-0001|1980-04-03|12.5");
    ASSERT_EQ(page->model()->rowCount(), 1);
    EXPECT_EQ(page->model()->row(0),
              (QStringList{"M-0001", "Anna Berger", "–", "–", "–", "12,50 €", "✅ Aktiv"}));
    // Card 0 follows the one active member and card 3 the fees; card 2 is checked further down,
    // once the member has left.
    EXPECT_EQ(page->statValues().value(0), "1");
    EXPECT_EQ(page->statValues().value(3), "12,50 €");

    // "Rechnung erstellen" opens the invoice dialog for the selected member.
    ASSERT_TRUE(page->selectMember(count("SELECT id FROM mitglieder")));
    QString customer;
    drive = [&](QDialog &d) {
        auto &dlg = static_cast<NeueRechnungDialog &>(d);
        customer = dlg.kundeName->text();
        key(&d, Qt::Key_Escape);
    };
    page->rechnungSelected();
    EXPECT_EQ(customer, "Anna Berger");
    EXPECT_EQ(count("SELECT COUNT(*) FROM rechnungen"), 0) << "Escape closes without saving";

    // Return on the selected row opens the member for editing.
    drive = [&](QDialog &d) {
        auto &dlg = static_cast<MitgliedDialog &>(d);
        EXPECT_EQ(dlg.geburtsdatum->get(), "03.04.1980");
        // The field shows the stored number with a point, although the fee was typed as 12,50.
        EXPECT_EQ(dlg.beitrag->text(), "12.5");
        // Selects the old first name, so that typing replaces it. Without this the field would
        // hold both names.
        key(&d, Qt::Key_A, Qt::ControlModifier);
        type(&d, "Anne");
        key(&d, Qt::Key_Return);
    };
    page->view()->setFocus();
    QTest::keyClick(page->view(), Qt::Key_Return);
    EXPECT_EQ(text("SELECT vorname || ' ' || nachname || '|' || geburtsdatum FROM mitglieder"),
              "Anne Berger|1980-04-03");
    // Exactly one entry: the fields that were saved along unchanged add none.
    EXPECT_EQ(count("SELECT COUNT(*) FROM audit_log WHERE tabelle = 'mitglieder' AND aktion = 'UPDATE'"), 1);
    EXPECT_EQ(page->model()->cell(0, "name"), "Anne Berger");

    // Exit: the audit entry keeps the old status; the "Aktiv" filter then hides the member.
    ASSERT_TRUE(page->selectMember(count("SELECT id FROM mitglieder")));
    answer = true;
    page->austrittSelected();
    EXPECT_EQ(text("SELECT status FROM mitglieder"), "ausgetreten");
    // The newest entry for this field is read, so earlier ones cannot be mistaken for it.
    EXPECT_EQ(text("SELECT alter_wert FROM audit_log WHERE feld = 'status' ORDER BY id DESC LIMIT 1"), "aktiv");
    // The page is still on its first filter, which lists active members only, so the row
    // disappears although it is still in the database.
    EXPECT_EQ(page->model()->rowCount(), 0);
    page->filterButton(MitgliedFilter::Alle)->click();
    ASSERT_EQ(page->model()->rowCount(), 1);
    EXPECT_EQ(page->model()->rowTag(0), "ausgetreten");
    EXPECT_EQ(page->statValues().value(2), "1");
}

// One attempt to save: four texts typed as they stand and the full text of the box expected for
// them. `name` only labels the case in a failure message.
struct Refused {
    const char *name;
    const char *vorname;
    const char *nachname;
    const char *geburtsdatum;
    const char *beitrag;
    const char *message;
};

TEST_F(MitgliederPagesTest, RefusedInputKeepsTheTextAndWritesNothing) {
    // Each case breaks a single rule and keeps the other fields valid, so the box can only come
    // from that rule.
    const Refused cases[] = {
        {"no_last_name", "Max", "", "", "10", "Vor- und Nachname sind Pflichtfelder."},
        {"bad_date", "Max", "Muster", "31.02.1990", "10", "Geburtsdatum ungültig (TT.MM.JJJJ)."},
        {"fee_not_a_number", "Max", "Muster", "", "abc",
         "Mitgliedsbeitrag ungültig: bitte einen Betrag wie 12,50 eingeben."},
    };
    FakePageServices svc;
    auto *page = dynamic_cast<MitgliederPage *>(svc.buildPage("mitglieder"));
    ASSERT_NE(page, nullptr);
    for (const Refused &c : cases) {
        SCOPED_TRACE(c.name);
        boxes.clear();
        bool stillOpen = false;
        drive = [&](QDialog &d) {
            auto &dlg = static_cast<MitgliedDialog &>(d);
            type(&d, c.vorname);
            key(&d, Qt::Key_Tab);
            type(&d, c.nachname);
            // The focus is set directly here; the tab order is checked in the test above.
            dlg.geburtsdatum->entry()->setFocus();
            type(&d, c.geburtsdatum);
            dlg.beitrag->setFocus();
            type(&d, c.beitrag);
            key(&d, Qt::Key_Return);
            // Has to be read inside `drive`: the dialog runner hides the dialog afterwards, and
            // then the two ways of ending look alike.
            stillOpen = d.isVisible() && d.result() != QDialog::Accepted;
            EXPECT_EQ(dlg.vorname->text(), c.vorname);
            EXPECT_EQ(dlg.nachname->text(), c.nachname);
            EXPECT_EQ(dlg.geburtsdatum->get(), c.geburtsdatum);
            EXPECT_EQ(dlg.beitrag->text(), c.beitrag);
            // The dialog is still open after the refusal and is left without saving.
            key(&d, Qt::Key_Escape);
        };
        page->newMitglied();
        EXPECT_TRUE(stillOpen);
        // Exactly one box, so the Escape afterwards did not bring up a second one.
        ASSERT_EQ(boxes.size(), 1);
        EXPECT_EQ(boxes[0].text, QString::fromUtf8(c.message));
        EXPECT_EQ(count("SELECT COUNT(*) FROM mitglieder"), 0);
        // A refused input must not leave a trace in the audit log either.
        EXPECT_EQ(count("SELECT COUNT(*) FROM audit_log WHERE tabelle = 'mitglieder'"), 0);
    }
}

TEST_F(MitgliederPagesTest, PaymentQuestionEscapeMeansCancel) {
    // Takes the fixture's hook out again, so ask_choice() shows its real box.
    mitglieder_ui::set_choice_hook({});
    // The expected value is a button index: Escape gives 2, the "Abbrechen" button, and Return
    // gives 0, "Bank".
    const QList<QPair<Qt::Key, int>> cases{{Qt::Key_Escape, 2}, {Qt::Key_Return, 0}};
    for (const auto &[k, expected] : cases) {
        // Queued before the call, because ask_choice() blocks until the box is answered. The key
        // is copied into the lambda by name, as it comes from a structured binding.
        QTimer::singleShot(0, [k = k] {
            QWidget *box = QApplication::activeModalWidget();
            ASSERT_NE(box, nullptr);
            QTest::keyClick(box, k);
        });
        EXPECT_EQ(mitglieder_ui::ask_choice(nullptr, "Zahlungseingang", "Zahlungsart wählen:",
                                            {"Bank", "Kassa", "Abbrechen"}, 2),
                  expected);
    }
}

// The counterpart of Refused for the invoice dialog, with customer, payment term and unit price as
// the typed texts.
struct RefusedInvoice {
    const char *name;
    const char *kunde;
    const char *ziel;
    const char *preis;
    const char *message;
};

TEST_F(MitgliederPagesTest, RefusedInvoiceKeepsTheDialogOpenAndWritesNothing) {
    // Again one broken rule per case. The third shows that "1,5" is refused as a number of days
    // and not cut to 1.
    const RefusedInvoice cases[] = {
        {"no_customer", "", "14", "10", "Kundenname ist erforderlich."},
        {"price_not_a_number", "Firma X", "14", "abc", "Position 1: Ungültige Menge oder Preis."},
        {"term_not_whole", "Firma X", "1,5", "10",
         "Zahlungsziel ungültig: bitte eine ganze Zahl von Tagen eingeben (z.B. 14)."},
    };
    FakePageServices svc;
    auto *page = dynamic_cast<FakturierungPage *>(svc.buildPage("fakturierung"));
    ASSERT_NE(page, nullptr);
    for (const RefusedInvoice &c : cases) {
        SCOPED_TRACE(c.name);
        boxes.clear();
        drive = [&](QDialog &d) {
            auto &dlg = static_cast<NeueRechnungDialog &>(d);
            dlg.kundeName->setFocus();
            type(&d, c.kunde);
            dlg.zahlungsziel->setFocus();
            // The payment term may already hold a value; selecting it first makes the typed text
            // replace it.
            key(&d, Qt::Key_A, Qt::ControlModifier);
            type(&d, c.ziel);
            dlg.positions()[0].bezeichnung->setFocus();
            type(&d, "Leistung");
            dlg.positions()[0].einzelpreis->setFocus();
            type(&d, c.preis);
            key(&d, Qt::Key_Return);
            EXPECT_TRUE(d.isVisible());
            EXPECT_NE(d.result(), QDialog::Accepted);
            EXPECT_EQ(dlg.kundeName->text(), c.kunde);
            EXPECT_EQ(dlg.zahlungsziel->text(), c.ziel);
            EXPECT_EQ(dlg.positions()[0].einzelpreis->text(), c.preis);
            key(&d, Qt::Key_Escape);
        };
        page->newRechnung();
        ASSERT_EQ(boxes.size(), 1);
        EXPECT_EQ(boxes[0].text, QString::fromUtf8(c.message));
        EXPECT_EQ(count("SELECT COUNT(*) FROM rechnungen"), 0);
        EXPECT_EQ(count("SELECT COUNT(*) FROM audit_log WHERE tabelle = 'rechnungen'"), 0);
    }

    // The serial dialog refuses a quantity that is not a number before asking anything.
    db_connection([](Connection &c) { finish_onboarding(c, "Testverein", "1", "1", true, QDate(2026, 3, 1)); });
    boxes.clear();
    bool completed = false;
    // This dialog is built and called directly, without the page and the runner, so `drive` plays
    // no part here.
    SerienRechnungDialog dlg(page, svc.user(), [&] { completed = true; });
    dlg.selectAllVisible();
    dlg.menge->setText("zwei");
    // "zwei" is refused before the confirmation question: the only box is the error, and the
    // completion callback stays uncalled.
    EXPECT_FALSE(dlg.create());
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_TRUE(boxes[0].text.startsWith("Menge ungültig")) << boxes[0].text.toStdString();
    EXPECT_FALSE(completed);
    EXPECT_EQ(count("SELECT COUNT(*) FROM rechnungen"), 0);
}

TEST_F(MitgliederPagesTest, InvoiceWithTwoPositionsCreatedPaidAndCancelled) {
    FakePageServices svc;
    // Saved through the normal function and not by the dialog: the invoice dialog needs one member
    // to offer, with an address it can take over.
    MitgliedInput m;
    m.vorname = "Eva";
    m.nachname = "Koch";
    m.adresse = "Hauptplatz 1";
    m.plz = "8010";
    m.ort = "Graz";
    save_mitglied(svc.user(), m);
    auto *page = dynamic_cast<FakturierungPage *>(svc.buildPage("fakturierung"));
    ASSERT_NE(page, nullptr);

    QStringList totals;
    drive = [&](QDialog &d) {
        auto &dlg = static_cast<NeueRechnungDialog &>(d);
        EXPECT_EQ(d.focusWidget(), dlg.mitglied);
        EXPECT_EQ(dlg.summen->text(), "Netto: € 0,00  |  USt: € 0,00  |  Brutto: € 0,00");
        // One Down picks the first member, which fills in the customer's name and joins street,
        // postcode and town into one address line.
        key(&d, Qt::Key_Down); // the member
        EXPECT_EQ(dlg.kundeName->text(), "Eva Koch");
        EXPECT_EQ(dlg.kundeAdresse->text(), "Hauptplatz 1, 8010 Graz");
        tabTo(&d, dlg.positions()[0].bezeichnung);
        type(&d, "Kursbeitrag");
        key(&d, Qt::Key_Tab);
        // The quantity has a value from the start, so it is selected and replaced by 2.
        key(&d, Qt::Key_A, Qt::ControlModifier);
        type(&d, "2");
        key(&d, Qt::Key_Tab);
        key(&d, Qt::Key_Tab);
        type(&d, "10,50");
        // 2 times 10,50 gives 21,00, with no VAT yet. The sums are read while typing, before
        // anything is saved.
        totals << dlg.summen->text();
        tabTo(&d, dlg.addButton);
        key(&d, Qt::Key_Space); // a second row, focus in its description
        EXPECT_EQ(dlg.positions().size(), 2);
        EXPECT_EQ(d.focusWidget(), dlg.positions()[1].bezeichnung);
        type(&d, "Material");
        // Three presses run past the quantity, which keeps its starting value of 1, so the second
        // row adds 5,00 and makes 26,00.
        key(&d, Qt::Key_Tab);
        key(&d, Qt::Key_Tab);
        key(&d, Qt::Key_Tab);
        type(&d, "5");
        totals << dlg.summen->text();
        dlg.ustSatz->setFocus();
        // End jumps to the last rate in the list: 20 % of 26,00 is 5,20, which makes 31,20.
        key(&d, Qt::Key_End); // 20 %
        totals << dlg.summen->text();
        // Puts the focus back into a text field, from which Return saves the invoice.
        dlg.positions()[1].einzelpreis->setFocus();
        key(&d, Qt::Key_Return);
    };
    page->newRechnung();
    // If nothing was saved, the boxes shown so far are printed, as one of them most likely names
    // the reason.
    if (count("SELECT COUNT(*) FROM rechnungen") == 0)
        for (const Box &b : boxes) ADD_FAILURE() << b.title.toStdString() << ": " << b.text.toStdString();
    EXPECT_EQ(totals, (QStringList{"Netto: 21,00 €  |  USt (0%): 0,00 €  |  Brutto: 21,00 €",
                                   "Netto: 26,00 €  |  USt (0%): 0,00 €  |  Brutto: 26,00 €",
                                   "Netto: 26,00 €  |  USt (20%): 5,20 €  |  Brutto: 31,20 €"}));
    ASSERT_EQ(count("SELECT COUNT(*) FROM rechnungen"), 1);
    ASSERT_FALSE(boxes.isEmpty());
    EXPECT_EQ(boxes.last().title, "Gespeichert");
    EXPECT_EQ(count("SELECT COUNT(*) FROM rechnungspositionen"), 2);
    EXPECT_EQ(text("SELECT brutto_summe FROM rechnungen"), "31.2");
    // A missing link to the member would be NULL and read as 0.
    EXPECT_NE(count("SELECT mitglied_id FROM rechnungen"), 0);
    ASSERT_EQ(page->model()->rowCount(), 1);
    EXPECT_EQ(page->model()->cell(0, "status"), "📬 Offen");
    QStringList counts; // the list's count and the "Offen" card
    for (const QLabel *l : page->findChildren<QLabel *>())
        if (l->text().endsWith("Rechnung") || l->text().endsWith("Rechnungen")) counts << l->text();
    // The singular has to appear in both places, and the line after it rules out the wrong plural
    // for 1.
    EXPECT_EQ(counts.count("1 Rechnung"), 2) << counts.join(" / ").toStdString();
    EXPECT_FALSE(counts.contains("1 Rechnungen"));

    const qint64 id = count("SELECT id FROM rechnungen");
    // The checks on payments below compare against this number, so they do not depend on what was
    // booked before.
    const qint64 bookingsBefore = count("SELECT COUNT(*) FROM buchungen");
    // The payment dialog proposes today and Bank; the test types the day
    // the money came and picks the payment type from the keyboard.
    QString proposedDate, afterOk;
    // Tells the `drive` below what to do: close the dialog, or enter a day and possibly choose
    // cash. `drive` reads it by reference, so changing it between calls is enough to play the next
    // case.
    struct Zahlung {
        bool ok;
        QString datum;
        bool kassa;
    } zahlung{false, {}, false};
    drive = [&](QDialog &d) {
        auto &dlg = static_cast<ZahlungseingangDialog &>(d);
        proposedDate = dlg.zahlungsdatum->get();
        // On this path afterOk is left as it was, since nothing was confirmed.
        if (!zahlung.ok) {
            key(&d, Qt::Key_Escape);
            return;
        }
        dlg.zahlungsdatum->entry()->setFocus();
        key(&d, Qt::Key_A, Qt::ControlModifier);
        type(&d, zahlung.datum);
        if (zahlung.kassa) {
            dlg.kassa->setFocus();
            key(&d, Qt::Key_Space);
        }
        // Space on the focused button confirms, the way a keyboard user would.
        dlg.okButton->setFocus();
        key(&d, Qt::Key_Space);
        // a refused date leaves the dialog open with what was typed
        afterOk = d.result() == QDialog::Accepted ? QStringLiteral("angenommen") : dlg.zahlungsdatum->get();
    };
    ASSERT_TRUE(page->selectRechnung(id));
    page->bezahltSelected(); // Escape books nothing
    // The tests' fixed day. The invoice was made on it as well, which is why 16.06. counts as the
    // future and 14.06. as a payment in advance.
    EXPECT_EQ(proposedDate, "15.06.2026");
    EXPECT_EQ(count("SELECT COUNT(*) FROM buchungen"), bookingsBefore);
    // a day in the future is refused, with nothing booked
    zahlung = {true, "16.06.2026", true};
    const qsizetype boxesBefore = boxes.size();
    page->bezahltSelected();
    // One new box, the refusal; there is no question and no success message after it.
    ASSERT_EQ(boxes.size(), boxesBefore + 1);
    EXPECT_EQ(boxes.last().text, "Das Zahlungsdatum 16.06.2026 liegt in der Zukunft. Bitte den Tag angeben, an dem das "
                                 "Geld eingegangen ist.");
    EXPECT_EQ(afterOk, "16.06.2026");
    EXPECT_EQ(count("SELECT COUNT(*) FROM buchungen"), bookingsBefore);
    // a day before the invoice date asks first; "Nein" books nothing
    zahlung = {true, "14.06.2026", true};
    // Answers the question about the early date with "Nein", after which the dialog is still open
    // with the typed day.
    answer = false;
    page->bezahltSelected();
    EXPECT_EQ(boxes.last().title, "Vorauszahlung");
    EXPECT_EQ(afterOk, "14.06.2026");
    EXPECT_EQ(count("SELECT COUNT(*) FROM buchungen"), bookingsBefore);
    EXPECT_EQ(text("SELECT status FROM rechnungen"), "offen");
    // The same day again, now confirmed; `zahlung` still holds 14.06. and cash.
    answer = true; // "Ja": booked on the day the money came
    page->bezahltSelected();
    EXPECT_EQ(afterOk, "angenommen");
    EXPECT_EQ(count("SELECT COUNT(*) FROM buchungen"), bookingsBefore + 1);
    // Joins the booking to its invoice and checks in one string the gross amount, the payment
    // type, the account and the typed day instead of today. The final 1 means that the booking's
    // receipt number equals the invoice number.
    EXPECT_EQ(text("SELECT b.betrag || '|' || z.bezeichnung || '|' || k.kontonr || '|' || b.datum || '|' || "
                   "(b.belegnr = r.rechnungsnr) FROM buchungen b "
                   "JOIN zahlungsarten z ON z.id = b.zahlungsart_id JOIN konten k ON k.id = b.konto_id "
                   "JOIN rechnungen r ON r.buchung_id = b.id ORDER BY b.id DESC LIMIT 1"),
              "31.2|Kassa|4900|2026-06-14|1");
    EXPECT_EQ(text("SELECT status FROM rechnungen"), "bezahlt");
    EXPECT_EQ(boxes.last().title, "Bezahlt");
    EXPECT_EQ(page->model()->cell(0, "status"), "✅ Bezahlt");

    // The PDF goes through the save dialog and is opened afterwards.
    QTemporaryDir out;
    const QString pdf = out.filePath("RE.pdf");
    // Both lists are emptied, so that they hold only what this PDF export asks for and opens.
    desk->proposed.clear();
    desk->opened.clear();
    desk->savePath = pdf;
    page->pdfSelected();
    const QStringList proposed = desk->proposed, opened = desk->opened;
    EXPECT_EQ(proposed, QStringList{text("SELECT rechnungsnr FROM rechnungen") + ".pdf"});
    EXPECT_EQ(opened, QStringList{pdf});
    QFile f(pdf);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The first five bytes identify a PDF, so an empty file or one of another type would fail.
    EXPECT_TRUE(f.read(5) == "%PDF-");
    EXPECT_EQ(boxes.last().title, "PDF erstellt");
    EXPECT_EQ(count("SELECT COUNT(*) FROM audit_log WHERE aktion = 'EXPORT' AND tabelle = 'rechnungen'"), 1);

    // Paying again books nothing.
    page->bezahltSelected();
    EXPECT_EQ(count("SELECT COUNT(*) FROM buchungen"), bookingsBefore + 1);
    EXPECT_EQ(boxes.last().text, "Rechnung ist bereits 'bezahlt'.");

    // Cancelling asks first; "Nein" leaves the invoice as it is.
    answer = false;
    page->stornoSelected();
    EXPECT_EQ(text("SELECT status FROM rechnungen"), "bezahlt");
    answer = true;
    page->stornoSelected();
    EXPECT_EQ(text("SELECT status FROM rechnungen"), "storniert");
    EXPECT_EQ(boxes.last().title, "Storniert");
    // Cancelling changes the invoice only; it neither removes the payment booking nor adds a
    // counter-booking.
    EXPECT_EQ(count("SELECT COUNT(*) FROM buchungen"), bookingsBefore + 1) << "the payment booking stays";
    EXPECT_EQ(page->model()->cell(0, "status"), "❌ Storniert");
}

TEST_F(MitgliederPagesTest, SerialRunOverTheExampleMembers) {
    FakePageServices svc;
    db_connection([](Connection &c) {
        finish_onboarding(c, "Testverein", "1", "1", true, QDate(2026, 3, 1));
    });
    // One example member without a fee.
    const qint64 berger = count("SELECT id FROM mitglieder WHERE nachname = 'Berger'");
    {
        // Filled inside the callback, so it starts empty and is checked before use.
        std::optional<MitgliedDaten> d;
        db_connection([&](Connection &c) { d = lade_mitglied(c, berger); });
        ASSERT_TRUE(d);
        // Starts from the stored data, so the save below changes the fee and nothing else.
        MitgliedInput in = mitglied_input_aus(*d);
        in.beitrag.clear();
        // With the id as third argument the existing member is updated; the call without it, as in
        // the test above, creates a new one.
        save_mitglied(svc.user(), in, berger);
    }
    const qint64 members = count("SELECT COUNT(*) FROM mitglieder WHERE status = 'aktiv'");
    // The numbers below rest on these five members, so the test stops here if the example data
    // changes.
    ASSERT_EQ(members, 5);
    auto *page = dynamic_cast<FakturierungPage *>(svc.buildPage("fakturierung"));
    ASSERT_NE(page, nullptr);

    QString preview;
    drive = [&](QDialog &d) {
        auto &dlg = static_cast<SerienRechnungDialog &>(d);
        EXPECT_EQ(dlg.model->rowCount(), 5);
        // A member picked by search stays selected when the search is cleared.
        type(&d, "Huber");
        EXPECT_EQ(dlg.model->rowCount(), 1);
        // Ticks only the rows the search has left, here one. click() does not move the focus, so
        // the next keys still go to the search field and clear it.
        dlg.alleButton->click();
        key(&d, Qt::Key_A, Qt::ControlModifier);
        key(&d, Qt::Key_Backspace);
        EXPECT_EQ(dlg.model->rowCount(), 5);
        EXPECT_EQ(dlg.selection().size(), 1);
        // With one of five rows ticked, the button selects the rest instead of clearing the
        // selection.
        dlg.alleButton->click();
        EXPECT_EQ(dlg.auswahl->text(), "5 Mitglieder ausgewählt");
        preview = dlg.vorschau->text();
        dlg.createButton->setFocus();
        key(&d, Qt::Key_Return);
    };
    page->serienRechnungen();
    // The preview counts all five members chosen, while the sum comes from the four that have a
    // fee. The member without one is skipped only when the invoices are created, so 4 are expected
    // below.
    EXPECT_EQ(preview, "📋 5 Rechnungen\n💰 Gesamtsumme: 200,00 €");
    EXPECT_EQ(count("SELECT COUNT(*) FROM rechnungen"), 4);
    EXPECT_EQ(count("SELECT COUNT(*) FROM rechnungspositionen"), 4);
    ASSERT_GE(boxes.size(), 2);
    // The confirmation comes just before the final report, so it is counted from the end of the
    // list.
    EXPECT_EQ(boxes[boxes.size() - 2].title, "Bestätigung");
    EXPECT_EQ(boxes.last().title, "Serien-Rechnungen");
    EXPECT_TRUE(boxes.last().text.startsWith("✅ 4 Rechnungen erstellt")) << boxes.last().text.toStdString();
    EXPECT_TRUE(boxes.last().text.contains("Franz Berger: Kein Beitrag hinterlegt"));
    EXPECT_EQ(page->model()->rowCount(), 4) << "the page shows the new invoices";
}

// Return in a field of the serial dialog creates the invoices for the
// members chosen; it never ticks the others first.
TEST_F(MitgliederPagesTest, ReturnInTheSerialDialogKeepsTheChoice) {
    FakePageServices svc;
    db_connection([](Connection &c) { finish_onboarding(c, "Testverein", "1", "1", true, QDate(2026, 3, 1)); });
    auto *page = dynamic_cast<FakturierungPage *>(svc.buildPage("fakturierung"));
    ASSERT_NE(page, nullptr);
    int chosen = 0;
    drive = [&](QDialog &d) {
        auto &dlg = static_cast<SerienRechnungDialog &>(d);
        type(&d, "Huber");
        dlg.alleButton->click();
        chosen = static_cast<int>(dlg.selection().size());
        // A text field gets the focus, so Return arrives from there and not from one of the
        // buttons.
        dlg.zahlungsziel->setFocus();
        key(&d, Qt::Key_Return);
        // Checked right after Return, where a selection widened by the key would show as more than
        // one.
        EXPECT_EQ(dlg.selection().size(), chosen);
    };
    page->serienRechnungen();
    EXPECT_EQ(chosen, 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM rechnungen"), 1);
    // The count alone would not show whose invoice it is; the name proves that the member picked
    // by the search got it.
    EXPECT_EQ(text("SELECT kunde_name FROM rechnungen"), "Maria Huber");
}

// A list reached with Tab acts on the row it shows: Return edits it.
TEST_F(MitgliederPagesTest, ReturnOnTheMemberListReachedByTabEditsTheRow) {
    FakePageServices svc;
    db_connection([](Connection &c) { finish_onboarding(c, "Testverein", "1", "1", true, QDate(2026, 3, 1)); });
    auto *page = dynamic_cast<MitgliederPage *>(svc.buildPage("mitglieder"));
    ASSERT_NE(page, nullptr);
    // The page has to be visible and active to take the keyboard focus.
    page->show();
    QApplication::setActiveWindow(page);
    QStringList opened;
    // Only notes the title and confirms nothing, so the dialog counts as cancelled and the member
    // stays unchanged.
    drive = [&](QDialog &d) { opened << d.windowTitle(); };
    // The reason tells the list that it was reached with Tab. No row is selected by the test; the
    // list has to provide one itself.
    page->view()->setFocus(Qt::TabFocusReason);
    QTest::keyClick(page->view(), Qt::Key_Return);
    ASSERT_EQ(opened.size(), 1);
    EXPECT_TRUE(opened[0].startsWith("Mitglied bearbeiten")) << opened[0].toStdString();
    // No box, so the page did not complain about a missing selection.
    EXPECT_TRUE(boxes.isEmpty());
}

TEST_F(MitgliederPagesTest, DashboardFiguresOpenTheirPages) {
    db_connection([](Connection &c) { finish_onboarding(c, "Testverein", "1", "1", true, QDate(2026, 3, 1)); });
    // `opens` lists the pages expected after the click; an empty list means that the click leads
    // nowhere.
    struct Case {
        const char *rolle;
        const char *card;
        QStringList opens;
    };
    const Case cases[] = {
        {"Admin", "kpi_card_kpi_offene_re", {"fakturierung"}},
        {"Admin", "tile_nav_fakturierung", {"fakturierung"}},
        {"Admin", "tile_nav_mitglieder", {"mitglieder"}},
        {"Obmann", "kpi_card_kpi_offene_re", {}}, // no invoice rights: the figure stays a figure
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.rolle) + " " + c.card);
        // New for every case, because the role decides what a click may do and shownPages has to
        // start empty.
        FakePageServices svc(c.rolle);
        Page *page = svc.buildPage("dashboard");
        ASSERT_NE(page, nullptr);
        svc.host()->show();
        auto *card = page->findChild<QWidget *>(c.card);
        ASSERT_NE(card, nullptr);
        // A click on the label inside reaches the card.
        auto *label = card->findChild<QLabel *>();
        ASSERT_NE(label, nullptr);
        // QTest sends the click straight to the widget it is given, so a label that lets the mouse
        // through would not pass it on as it does for a real click. In that case the card itself
        // is clicked.
        QWidget *target = label->testAttribute(Qt::WA_TransparentForMouseEvents) ? card : label;
        QTest::mouseClick(target, Qt::LeftButton, {}, target->rect().center());
        EXPECT_EQ(svc.shownPages, c.opens);
    }
}

} // namespace
