/*
 * Drives the tax page without a user: FakePageServices builds the page for a given role, and the
 * tests read its widgets and models or call its export methods. SetUp has to fill the database and
 * install TestDesktop beforehand, because the page shows the booked figures as soon as it is built
 * and sends message boxes, save dialogs and opened files through the desktop. TestDesktop writes
 * what it receives into boxes and opened of the fixture and takes its answer from nextPath. The
 * figures are booked in the current year, as the page opens on it.
 */
#include "db/config_store.h"
#include "db/connection.h"
#include "fake_page_services.h"
#include "kit/table.h"
#include "pages/berichte/report_ui.h"
#include "pages/books/ui_common.h"
#include "pages/steuer/steuer_page.h"
#include "temp_data_dir.h"
#include "util/heute.h"

#include <QApplication>
#include <QComboBox>
#include <QDate>
#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>

#include <gtest/gtest.h>

using namespace velmora;
using velmora::test::DbTest;
using velmora::test::FakePageServices;

namespace {

class SteuerPageTest : public DbTest {
  protected:
    QStringList boxes; // "title/text"
    QStringList opened;
    // A folder, not a file; empty stands for a save dialog that the user cancelled.
    QString nextPath;
    // Records boxes as "title/text"; save dialogs answer with nextPath/name.
    struct TestDesktop : Desktop {
        SteuerPageTest *t = nullptr;
        bool message(QWidget *, MsgKind, const QString &title, const QString &x) override {
            t->boxes << title + "/" + x;
            return true;
        }
        QString saveFile(QWidget *, const QString &name, const QString &, const QString &) override {
            return t->nextPath.isEmpty() ? QString() : t->nextPath + "/" + name;
        }
        void openFile(const QString &p, QWidget *) override { t->opened << p; }
        bool choosePrinter(QWidget *, QPrinter &) override { return false; }
    };
    // set_desktop gets a bare pointer, so this object has to live as long as it is installed.
    std::unique_ptr<TestDesktop> desk;
    void SetUp() override {
        DbTest::SetUp();
        desk = std::make_unique<TestDesktop>();
        desk->t = this;
        set_desktop(desk.get());
        // this year's book: the page opens on the current calendar year
        const int y = heute().year();
        Connection c;
        c.exec("INSERT INTO konten (kontonr, bezeichnung, typ, kategorie, aktiv) VALUES "
               "('T100', 'Kantine', 'Einnahme', '', 1), ('T300', 'Material', 'Ausgabe', '', 1)");
        // 50.000 income minus 50.100 expense gives the surplus of -100,00, and only the income is
        // marked as liable with koest_befreit 0.
        c.exec("INSERT INTO buchungen (datum, belegnr, buchungstyp, konto_id, beschreibung, betrag, "
               "koest_befreit) VALUES "
               "(?, 'E-1', 'EA', (SELECT id FROM konten WHERE kontonr = 'T100'), 'Kantine Sommerfest', "
               "50000, 0), "
               "(?, 'A-1', 'EA', (SELECT id FROM konten WHERE kontonr = 'T300'), 'Farbe', 50100, 1)",
               {QString("%1-02-01").arg(y), QString("%1-02-02").arg(y)});
        c.exec("INSERT INTO rechnungen (rechnungsnr, datum, kunde_name, status, netto_summe, ust_satz, "
               "ust_betrag, "
               "brutto_summe) VALUES ('RE-1', ?, 'Wirt', 'offen', 40000, 20, 8000, 48000)",
               {QString("%1-05-02").arg(y)});
        c.commit();
    }
    void TearDown() override {
        // Taken out of use before it is destroyed, or the installed pointer would dangle.
        set_desktop(nullptr);
        desk.reset();
    }
};

/// VELMORA_SHOT_DIR=dir keeps a picture of the page for looking at it.
void keep_picture(QWidget *w, const QString &name) {
    const QString dir = qEnvironmentVariable("VELMORA_SHOT_DIR");
    if (dir.isEmpty()) return;
    w->resize(1100, 900);
    w->grab().save(dir + "/" + name);
}

} // namespace

TEST_F(SteuerPageTest, CardsTabsAndGauge) {
    FakePageServices svc("Kassier");
    // qobject_cast gives null if another type of page was built; the ASSERT stops the test before
    // the pointer is used.
    auto *page = qobject_cast<SteuerPage *>(svc.buildPage("steuer"));
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->selectedYear(), heute().year());
    // the running year, the next, and each earlier one that holds bookings
    EXPECT_EQ(page->jahr->itemText(0), QString::number(heute().year() + 1));
    EXPECT_EQ(page->cardEinnahmen->text(), "50.000,00 €");
    EXPECT_EQ(page->cardAusgaben->text(), "50.100,00 €");
    EXPECT_EQ(page->cardUeberschuss->text(), "-100,00 €");
    EXPECT_EQ(page->cardUst->text(), "8.000,00 €");
    ASSERT_EQ(page->tabs->count(), 4);
    EXPECT_EQ(page->tabs->tabText(3), "📝 Formular-Hilfe");
    ASSERT_EQ(page->kontenModel->rowCount(), 2);
    EXPECT_EQ(page->kontenModel->row(0), (QStringList{"T100 Kantine", "50.000,00 €", ""}));
    ASSERT_NE(page->koestModel, nullptr);
    EXPECT_EQ(page->koestModel->row(0).at(2), "Kantine Sommerfest");
    EXPECT_EQ(page->ustModel->row(0),
              (QStringList{"20 %", "40.000,00 €", "8.000,00 €", "48.000,00 €", "Normalsteuersatz"}));
    // 48,000 of 55,000 is 87.3 %: the warning colour
    EXPECT_EQ(page->gaugeText->text(), "Umsatz: 48.000,00 € von 55.000,00 € (87,3%)");
    // The bar counts in thousandths and cuts off: 48.000 / 55.000 = 0,87272 gives 872, while the
    // text rounds the same value to 87,3%.
    EXPECT_EQ(page->gauge->value(), 872);
    EXPECT_EQ(page->gauge->property("farbe").toString(), "warning");
    // the limit of the calendar year under the gauge (the bookings on T100 have no business category)
    EXPECT_EQ(page->kuZeilen->text(),
              QStringLiteral("Kleinunternehmergrenze %1: 55.000,00 € – Umsatz 48.000,00 € (davon ohne Rechnung 0,00 €)")
                  .arg(heute().year()));
    EXPECT_TRUE(page->kuZeilen->toolTip().contains("Einnahmen ohne Rechnung: Buchungen auf Einnahmenkonten der Kategorien"));
    keep_picture(page, "steuer_page.png");
    page->tabs->setCurrentIndex(2);
    keep_picture(page, "steuer_page_ust.png");

    // an earlier year without bookings
    page->jahr->setCurrentIndex(page->jahr->findText("2021"));
    EXPECT_EQ(page->cardEinnahmen->text(), "0,00 €");
    // No liable income means no table at all: koestModel is null for such a year, while
    // kontenModel stays and is empty.
    EXPECT_EQ(page->koestModel, nullptr);
    EXPECT_EQ(page->gauge->property("farbe").toString(), "success");
    EXPECT_EQ(page->kontenModel->rowCount(), 0);
}

TEST_F(SteuerPageTest, MemberGetsNoPage) {
    FakePageServices svc("Mitglied");
    EXPECT_ANY_THROW(svc.buildPage("steuer"));
}

TEST_F(SteuerPageTest, OverviewPdf) {
    FakePageServices svc("Admin");
    auto *page = qobject_cast<SteuerPage *>(svc.buildPage("steuer"));
    ASSERT_NE(page, nullptr);
    page->_export_pdf(); // cancelled: nothing happens
    EXPECT_TRUE(boxes.isEmpty());
    nextPath = dir.path();
    page->_export_pdf();
    const int y = heute().year();
    // The page proposes the file name with the year; nextPath only adds the folder.
    const QString path = dir.path() + QString("/Steuer_Uebersicht_%1.pdf").arg(y);
    EXPECT_TRUE(QFile::exists(path));
    EXPECT_EQ(boxes,
              QStringList{QString("PDF erstellt/Steuer-Übersicht %1 exportiert:\n%2").arg(y).arg(path)});
    EXPECT_EQ(opened, QStringList{path});
    // a failed write is reported, not announced as done
    boxes.clear();
    // This folder does not exist, so writing fails. boxes was emptied before, and the size check
    // guards the access to boxes[0].
    nextPath = dir.path() + "/fehlt";
    page->_export_pdf();
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_TRUE(boxes[0].startsWith("Fehler/PDF-Export fehlgeschlagen:\n")) << boxes[0].toStdString();
}

TEST_F(SteuerPageTest, UvaDialog) {
    FakePageServices svc("Admin");
    svc.setVereinsname("SV Velmora");
    auto *page = qobject_cast<SteuerPage *>(svc.buildPage("steuer"));
    ASSERT_NE(page, nullptr);
    nextPath = dir.path();
    int rounds = 0;
    bool stayedOpen = false;
    // first click with a cancelled file dialog (stays open), then quarter 2
    std::function<void()> drive = [&] {
        // Runs inside the dialog's own event loop. While no modal dialog is up yet it tries again
        // every 20 ms and gives up at the fiftieth round, after about a second.
        auto *dlg = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        if (!dlg) {
            if (++rounds < 50) QTimer::singleShot(20, drive);
            return;
        }
        EXPECT_EQ(dlg->windowTitle(), "UVA exportieren");
        nextPath.clear();
        // click() runs the handler before it returns, so the visibility read next is the state
        // after the cancelled file dialog.
        dlg->findChild<QPushButton *>("uvaErstellen")->click();
        stayedOpen = dlg->isVisible();
        nextPath = dir.path();
        // Index 1 is the second quarter, hence UVA_Q2 in the file name.
        dlg->findChild<QComboBox *>("uvaQuartal")->setCurrentIndex(1);
        dlg->findChild<QPushButton *>("uvaErstellen")->click();
    };
    // Has to be queued before _export_uva, which returns only once the dialog is closed; rounds
    // and drive are captured by reference and stay alive until then.
    QTimer::singleShot(0, drive);
    page->_export_uva();
    EXPECT_TRUE(stayedOpen);
    const int y = heute().year();
    const QString path = dir.path() + QString("/UVA_Q2_%1.pdf").arg(y);
    EXPECT_TRUE(QFile::exists(path));
    // Exactly one box is expected, so the cancelled round must not have shown any.
    EXPECT_EQ(boxes, QStringList{QString("PDF erstellt/UVA Q2 %1 exportiert:\n%2").arg(y).arg(path)});
    EXPECT_EQ(opened, QStringList{path});
}
