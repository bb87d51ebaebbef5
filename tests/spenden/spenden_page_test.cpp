/*
 * Drives the donation page through its own fields and create functions, with the desktop replaced
 * by a recorder. A test fills fields, sets answerPath as the reply to the save dialog and calls
 * one of the page's functions. It then compares the recorded boxes, proposed file names and opened
 * files, the text of the PDF and the audit trail. Setup order matters: database and bookings
 * first, then the desktop, then the services that build the page, and teardown goes the opposite
 * way.
 */
#include "fake_page_services.h"
#include "pdf_tools.h"
#include "spenden_fixture.h"
#include "temp_data_dir.h"

#include "db/config_store.h"
#include "db/connection.h"
#include "kit/date_picker.h"
#include "pages/berichte/report_ui.h"
#include "pages/spenden/spenden_page.h"

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QFrame>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QTest>

#include <gtest/gtest.h>

using namespace velmora;
using namespace velmora::test;

namespace {

// The page against a real database, with the desktop (file dialog, boxes,
// opening files) answered from a script.
class SpendenPageTest : public DbTest {
protected:
    struct Box {
        QString kind, title, text;
    };
    QList<Box> boxes;
    QStringList proposed, opened;
    // The scripted reply to the next save dialog, to be set before the create call. Empty means
    // that the user cancelled.
    QString answerPath;
    // Records boxes as kind/title/text, answers save dialogs with answerPath.
    struct RecDesktop : Desktop {
        // Leads back to the test that owns the lists. It has to be set before the page can show
        // its first box.
        SpendenPageTest *t = nullptr;
        bool message(QWidget *, MsgKind k, const QString &title, const QString &x) override {
            // Indexed by the numeric value of MsgKind, so the names must stay in the order of that
            // enum.
            static const char *names[] = {"info", "warning", "error", "question"};
            t->boxes.append({QString::fromLatin1(names[int(k)]), title, x});
            // Answers at once, so no modal box can halt the test; a question counts as confirmed.
            return true;
        }
        QString saveFile(QWidget *, const QString &name, const QString &, const QString &) override {
            // The proposed name is noted even when the dialog is then cancelled, so an empty list
            // proves that no dialog was opened.
            t->proposed << name;
            return t->answerPath;
        }
        void openFile(const QString &p, QWidget *) override { t->opened << p; }
        bool choosePrinter(QWidget *, QPrinter &) override { return false; }
    };
    std::unique_ptr<RecDesktop> desk;
    std::unique_ptr<FakePageServices> svc;

    void SetUp() override {
        DbTest::SetUp();
        spenden_buch();
        // The test keeps ownership and set_desktop() gets a plain pointer, so the recorder has to
        // outlive its registration.
        desk = std::make_unique<RecDesktop>();
        desk->t = this;
        set_desktop(desk.get());
        svc = std::make_unique<FakePageServices>("Kassier");
    }
    void TearDown() override {
        // The services go first, while the desktop they may still use exists. The registration is
        // then cleared before the recorder is destroyed, so no dangling pointer stays behind.
        svc.reset();
        set_desktop(nullptr);
        desk.reset();
    }

    // Each call builds a new page that reads the stored settings afresh. Tests use a second call
    // to see what an earlier page has saved.
    SpendenPage *page() {
        auto *p = dynamic_cast<SpendenPage *>(svc->buildPage("spenden"));
        EXPECT_NE(p, nullptr);
        return p;
    }
    // Kind, title and text in one string, so one comparison covers the whole box. Without a box
    // the result is empty.
    QString lastBox() const { return boxes.isEmpty() ? QString() : boxes.last().kind + u'|' + boxes.last().title + u'|' + boxes.last().text; }
    static QString flach(const QString &pdf) { return pdf_lines(pdf).join(u' '); }
};

} // namespace

// Covers the way of the association data from the fields into the database and back into a new
// page.
TEST_F(SpendenPageTest, WarningWithoutSoNumberAndSavedValues) {
    SpendenPage *p = page();
    ASSERT_NE(p->soWarnung(), nullptr);
    // The page is never shown here, so isVisible() would be false in any case. isHidden() reports
    // whether the label itself was hidden.
    EXPECT_FALSE(p->soWarnung()->isHidden());
    EXPECT_TRUE(p->vereinsadresse()->text().isEmpty());

    p->vereinsadresse()->setText(" Hauptplatz 1, 2700 Wr. Neustadt ");
    p->soNummer()->setText("SO 12345");
    p->saveVereinsdaten();
    EXPECT_EQ(lastBox(), "info|OK|Vereinsdaten gespeichert.");
    EXPECT_EQ(last_audit(), "admin|UPDATE|config|Spendenbestätigung-Daten aktualisiert");
    EXPECT_NE(p->soWarnung(), nullptr); // stays until the page is built again

    // The warning is decided while the page is built. With a number stored, the new page does not
    // create the label at all, hence the null pointer.
    SpendenPage *neu = page();
    EXPECT_EQ(neu->soWarnung(), nullptr);
    EXPECT_EQ(neu->vereinsadresse()->text(), "Hauptplatz 1, 2700 Wr. Neustadt");
    EXPECT_EQ(neu->soNummer()->text(), "SO 12345");
    EXPECT_EQ(neu->werbeleistung()->currentText(), "Transparentwerbung");
    EXPECT_EQ(neu->ustSatz()->currentText(), "20");
    EXPECT_EQ(neu->sammelJahr()->count(), 3) << "2026 and the two earlier years with donations";

    // VELMORA_KEEP_PNG=dir keeps a picture of the whole page for a look
    if (const QString keep = qEnvironmentVariable("VELMORA_KEEP_PNG"); !keep.isEmpty()) {
        // The widget inside the scroll area is grabbed, not the page, so parts below the visible
        // area are in the picture. It is first resized to its full height.
        for (SpendenPage *s : {p, neu}) {
            auto *inner = s->findChild<QScrollArea *>()->widget();
            inner->resize(1100, inner->sizeHint().height());
            inner->grab().save(keep + (s == p ? "/spenden_warnung.png" : "/spenden.png"));
        }
    }
}

// Typed but unsaved association data goes into the document; the page
// proposes the file name, writes, records, tells and opens.
TEST_F(SpendenPageTest, FilledSingleConfirmationWithUnsavedSoNumber) {
    SpendenPage *p = page();
    // Sets the day of issue, which the PDF must show as 14.03.2026, independent of the date of the
    // donation.
    p->setHeute(QDate(2026, 3, 14));
    // Only typed: saveVereinsdaten() is not called in this test, so the number can reach the PDF
    // from the field alone.
    p->soNummer()->setText("SO 999");
    p->spenderName()->setText("Anna Maria Muster");
    p->betrag()->setText("1000,5");
    p->spendendatum()->set("05.03.2026");
    p->sachspende()->setChecked(true);
    answerPath = dir.file("einzel.pdf");
    const int vorher = audit_count();
    p->createEinzel();
    // The dialog is offered a name made from the donor's, while the file goes to the path it
    // returns. The box and the opened file must both name that path.
    EXPECT_EQ(proposed, QStringList{"Spendenbestaetigung_Anna_Maria_Muster.pdf"});
    EXPECT_EQ(lastBox(), "info|PDF erstellt|Spendenbestätigung exportiert:\n" + answerPath);
    EXPECT_EQ(opened, QStringList{answerPath});
    const QString t = flach(answerPath);
    EXPECT_TRUE(t.contains("Registrierungsnummer (BMF): SO 999"));
    EXPECT_TRUE(t.contains("Art der Zuwendung: Sachspende"));
    EXPECT_TRUE(t.contains("Datum der Spende: 05.03.2026"));
    EXPECT_TRUE(t.contains("Betrag in Worten: eintausend Euro und 50 Cent"));
    EXPECT_TRUE(t.contains("Ausstellungsdatum: 14.03.2026"));
    EXPECT_EQ(audit_count(), vorher + 1);
    EXPECT_EQ(last_audit(), "admin|EXPORT||Spendenbestätigung: Anna Maria Muster, 1.000,50 €");

    // a cancelled file dialog ends silently
    answerPath.clear();
    boxes.clear();
    p->createEinzel();
    EXPECT_TRUE(boxes.isEmpty());
    EXPECT_EQ(audit_count(), vorher + 1);
}

TEST_F(SpendenPageTest, RefusedInputKeepsTheFormAndWritesNothing) {
    SpendenPage *p = page();
    answerPath = dir.file("nie.pdf");
    const int vorher = audit_count();
    p->spenderName()->setText("Anna");
    p->betrag()->setText("1.000,00");
    p->createEinzel();
    EXPECT_EQ(lastBox(), "error|Fehler|Gültigen Betrag > 0 eingeben.");
    // The refused text stays in the field, so the user can correct it without typing it again.
    EXPECT_EQ(p->betrag()->text(), "1.000,00");
    p->sammelName()->setText("   ");
    p->createSammel();
    EXPECT_EQ(lastBox(), "error|Fehler|Spendername eingeben.");
    // The net amount is valid, so the message must be about the missing company name.
    p->netto()->setText("500");
    p->createWerbe();
    EXPECT_EQ(lastBox(), "error|Fehler|Firmenname ist ein Pflichtfeld.");
    // A valid name without donations is reported as information, not as an error, and also ends
    // before the save dialog.
    p->sammelName()->setText("Niemand");
    p->createSammel();
    EXPECT_EQ(boxes.last().kind + boxes.last().title, "infoKeine Spenden");
    // Holds for the four attempts above: the input is checked before the user is asked for a file.
    EXPECT_TRUE(proposed.isEmpty()); // no file dialog for refused input
    EXPECT_FALSE(QFile::exists(answerPath));
    EXPECT_EQ(audit_count(), vorher);
}

TEST_F(SpendenPageTest, CollectiveAndSponsorship) {
    SpendenPage *p = page();
    p->sammelName()->setText("max mustermann");
    // setCurrentText() has no effect on a fixed list that lacks the text, so the year is added if
    // the page does not offer it.
    if (p->sammelJahr()->findText("2025") < 0)
        p->sammelJahr()->addItem("2025");
    p->sammelJahr()->setCurrentText("2025");
    answerPath = dir.file("sammel.pdf");
    const int vorher = audit_count();
    p->createSammel();
    // The file name keeps the lower-case spelling typed into the field, although the bookings
    // found are spelled in several ways.
    EXPECT_EQ(proposed.last(), "Sammelbestaetigung_max_mustermann_2025.pdf");
    EXPECT_EQ(lastBox(), "info|PDF erstellt|Sammelbestätigung exportiert:\n" + answerPath + "\n\n6 Spenden gefunden.");
    EXPECT_TRUE(flach(answerPath).contains("GESAMTSUMME 80,80 €"));
    EXPECT_EQ(audit_count(), vorher + 1);

    {
        // The page already exists when this is stored. The 20 % in the document below shows that
        // the setting is read when the document is created, not when the page is built.
        Connection c;
        set_config(c, "kleinunternehmer", "0");
        c.commit();
    }
    p->firma()->setText("Muster GmbH");
    p->netto()->setText("500");
    p->werbeleistung()->setCurrentText("Bandenwerbung");
    p->beschreibung()->setPlainText("Bande Nord");
    answerPath = dir.file("werbe.pdf");
    p->createWerbe();
    EXPECT_EQ(proposed.last(), "Werbebestaetigung_Muster_GmbH.pdf");
    const QString t = flach(answerPath);
    // The rate was not touched and is the page's default of 20: 500,00 net gives 100,00 VAT and
    // 600,00 gross.
    EXPECT_TRUE(t.contains("Umsatzsteuer (20% USt): 100,00 €"));
    EXPECT_TRUE(t.contains("Bruttobetrag: 600,00 €"));
    EXPECT_TRUE(t.contains("Beschreibung: Bande Nord"));
    EXPECT_EQ(last_audit(), "admin|EXPORT||Werbebestätigung: Muster GmbH, 500,00 € netto");

    // blank forms: no check, no entry
    answerPath = dir.file("blanko.pdf");
    // Both blank forms go to the same path, so the later check shows only that a file exists
    // there. The proposed names tell the two apart.
    p->createWerbeBlanko();
    EXPECT_EQ(proposed.last(), "Werbebestaetigung_Blanko.pdf");
    p->createEinzelBlanko();
    EXPECT_EQ(proposed.last(), "Spendenbestaetigung_Blanko.pdf");
    EXPECT_TRUE(QFile::exists(answerPath));
    // One entry each for the collective and the sponsorship confirmation, none for the blank
    // forms.
    EXPECT_EQ(audit_count(), vorher + 2);
}

// Tab leaves the description for the period, as in every note field: it
// types no tab character and the fields after it stay reachable.
TEST_F(SpendenPageTest, TabLeavesTheSponsorshipDescription) {
    SpendenPage *p = page();
    // Key presses move the focus only in an active window, so the page must be shown and activated
    // before the field gets the focus.
    p->show();
    QApplication::setActiveWindow(p->window());
    p->beschreibung()->setFocus();
    QTest::keyClicks(p->beschreibung(), "Bande");
    QTest::keyClick(p->beschreibung(), Qt::Key_Tab);
    EXPECT_EQ(p->beschreibung()->toPlainText(), "Bande");
    EXPECT_NE(QApplication::focusWidget(), p->beschreibung());
}

TEST_F(SpendenPageTest, OnlyAdminAndKassierGetThePage) {
    register_all_pages();
    // ASSERT because the loop calls the factory; an empty one must end the test here.
    ASSERT_TRUE(page_factory("spenden"));
    for (const char *rolle : {"Obmann", "Rechnungspruefer", "Mitglied"}) {
        FakePageServices s(rolle);
        // A refused role gets a null pointer instead of a page. The accepting case is covered by
        // the fixture, whose page() runs with the role Kassier.
        EXPECT_EQ(page_factory("spenden")(s, s.host()), nullptr) << rolle;
    }
}

// While the association charges VAT and has no UID, the sponsorship card
// warns; with a UID, or as a small business, it does not.
TEST_F(SpendenPageTest, SponsorshipCardWarnsWithoutUid) {
    // The empty UID appears twice: it brings a warning while VAT is charged and none for a small
    // business.
    const struct {
        const char *klein, *uid;
        bool warnt;
    } faelle[] = {{"0", "", true}, {"0", "ATU99999999", false}, {"1", "", false}};
    for (const auto &f : faelle) {
        {
            Connection c;
            set_config(c, "kleinunternehmer", f.klein);
            set_config(c, "uid_nummer", f.uid);
            c.commit();
        }
        // The page is built anew for each case after the commit, since the label exists or not
        // from the moment of building. The test therefore compares the pointer and not its
        // visibility.
        SpendenPage *p = page();
        EXPECT_EQ(p->uidWarnung() != nullptr, f.warnt) << f.klein << "/" << f.uid;
    }
}
