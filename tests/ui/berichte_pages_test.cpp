/*
 * Drives the report pages through their buttons and methods and compares previews, exported files
 * and message boxes with expected texts. Apart from the Tab test, a test first fills the database
 * from a fixture, then builds the page, picks a fiscal year and creates the report or draws
 * samples. The fake desktop answers dialogs at once, so the path or text it returns has to be set
 * before the call that opens the dialog. What it recorded is checked afterwards.
 */
#include "bericht_expected.h"
#include "bericht_fixture.h"
#include "berichte/kassabuch.h"
#include "db/connection.h"
#include "fake_desktop.h"
#include "fake_page_services.h"
#include "kit/wj_chooser.h"

#include <QTest>

#include <QApplication>
#include "pages/berichte/berichte_pages.h"
#include "pages/berichte/report_ui.h"
#include "temp_data_dir.h"

#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>

#include <gtest/gtest.h>

using namespace velmora;

namespace {

// Records what the pages ask of the desktop and answers from a script.
class BerichtPagesTest : public velmora::test::DbTest {
protected:
    test::FakeDesktop desk;
    // These are references into desk, not copies, so setting answerPath changes what the next save
    // dialog returns. Members are initialised in declaration order, so desk has to stay above
    // them.
    QList<test::FakeDesktop::Box> &messages = desk.boxes;
    QStringList &opened = desk.opened, &proposed = desk.proposed;
    QString &answerPath = desk.savePath;
    QString &answerText = desk.text;
    bool &answerOk = desk.textOk;

    static void choose(WjChooser *ch, const QString &label) {
        const int i = ch->combo()->findText(label);
        // findText gives -1 for a label that is not in the list. The assertion leaves only this
        // helper: the test is marked as failed, but its body goes on with the year unchanged.
        ASSERT_GE(i, 0) << label.toStdString();
        ch->combo()->setCurrentIndex(i);
    }
    void keep(QWidget *w, const QString &name) {
        // VELMORA_PNG_OUT=dir keeps a picture of the page
        const QString out = qEnvironmentVariable("VELMORA_PNG_OUT");
        if (!out.isEmpty()) {
            w->window()->resize(1300, 900);
            w->grab().save(out + "/" + name + ".png");
        }
    }
};

} // namespace

// Tab goes from the year along the buttons and then to the preview below.
TEST_F(BerichtPagesTest, TabFollowsTheBarThenThePreview) {
    test::FakePageServices svc("Kassier");
    auto *page = static_cast<EaRechnungPage *>(svc.buildPage("ea_rechnung"));
    ASSERT_TRUE(page);
    QWidget *win = page->window();
    win->show();
    QApplication::setActiveWindow(win);
    // Keyboard focus is only given to widgets of the active window, so the Tab presses have to
    // wait until the window is active.
    ASSERT_TRUE(QTest::qWaitForWindowActive(win));
    page->chooser()->combo()->setFocus(Qt::TabFocusReason);
    QStringList chain;
    // The limit of eight presses ends the loop when the Tab order never reaches the preview. Stops
    // that are not buttons are passed over without being noted; the chain then serves as the
    // failure message.
    for (int i = 0; i < 8 && QApplication::focusWidget() != page->preview(); ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        if (auto *b = qobject_cast<QPushButton *>(QApplication::focusWidget()))
            chain << b->text();
    }
    EXPECT_EQ(QApplication::focusWidget(), page->preview()) << chain.join(" > ").toStdString();
    ASSERT_FALSE(chain.isEmpty()) << "the preview came before the buttons";
    EXPECT_EQ(chain.first(), "📊 Erstellen") << chain.join(" > ").toStdString();
}

TEST_F(BerichtPagesTest, StatementPageRegeneratesOnlyOnRequestAndExports) {
    velmora::test::statement_book();
    test::FakePageServices svc("Kassier");
    auto *page = static_cast<EaRechnungPage *>(svc.buildPage("ea_rechnung"));
    ASSERT_TRUE(page);
    choose(page->chooser(), "2025");
    EXPECT_NE(page->preview()->toPlainText(), QString::fromUtf8(velmora::test::kEa)); // not yet
    page->button("📊 Erstellen")->click();
    EXPECT_EQ(page->preview()->toPlainText(), QString::fromUtf8(velmora::test::kEa));
    keep(page, "ea_rechnung");

    answerPath = dir.file("ea.pdf");
    page->button("📄 PDF-Export")->click();
    // The proposed name is built from the first and last day of the chosen year. The file itself
    // goes to the path the dialog returned, here ea.pdf.
    EXPECT_EQ(proposed.last(), "EA_Rechnung_2025-01-01_2025-12-31.pdf");
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages[0].title, "PDF-Export");
    EXPECT_EQ(messages[0].text, "E/A-Rechnung als PDF exportiert:\n" + answerPath);
    EXPECT_EQ(opened, QStringList{answerPath});
    EXPECT_TRUE(QFile::exists(answerPath));

    // a cancelled dialog ends silently
    answerPath.clear();
    // An empty path is what a cancelled save dialog returns. The count stays at 1, so neither a
    // success nor an error box appeared.
    page->button("📄 PDF-Export")->click();
    EXPECT_EQ(messages.size(), 1);

    answerPath = dir.file("bao.csv");
    page->button("📥 BAO-Export")->click();
    EXPECT_EQ(proposed.last(), "BAO_Export_2025-01-01_2025-12-31.csv");
    // One dialog yields two files: the audit log goes beside the chosen one under a derived name,
    // bao.csv giving bao_auditlog.csv.
    EXPECT_EQ(messages.last().text, "Export gem. §§131, 132 BAO erstellt:\n\nBuchungen: " + answerPath +
                                        "\nAudit-Log: " + dir.file("bao_auditlog.csv"));
    Connection c;
    // The entry carries the user name of the fake services, "admin", and not the role "Kassier".
    EXPECT_EQ(c.scalar("SELECT benutzer FROM audit_log WHERE aktion = 'EXPORT'").toString(), "admin");

    // printing goes through the print dialog onto the printer, no copy is left behind
    desk.printTo = dir.file("gedruckt.pdf");
    const int boxes = messages.size();
    page->button("🖨️ Drucken")->click();
    // The fake notes the document name at the moment the dialog opens, so the page has to set it
    // on the printer before asking.
    EXPECT_EQ(desk.printDialogs, QStringList{"Einnahmen-Ausgaben-Rechnung 2025"});
    EXPECT_EQ(messages.size(), boxes);
    QFile printedPdf(desk.printTo);
    ASSERT_TRUE(printedPdf.open(QIODevice::ReadOnly));
    // A PDF starts with these five bytes, which is enough to show that the report reached the
    // printer's file.
    EXPECT_TRUE(printedPdf.read(5) == "%PDF-");
    EXPECT_FALSE(QFile::exists(QDir(paths().baseDir).filePath("EA_Rechnung_2025-01-01_2025-12-31.pdf")));
}

TEST_F(BerichtPagesTest, AssetOverviewExportsThePreviewText) {
    velmora::test::statement_book();
    test::FakePageServices svc;
    auto *page = static_cast<VermoegenPage *>(svc.buildPage("vermoegen"));
    choose(page->chooser(), "2025");
    page->button("📊 Erstellen")->click();
    EXPECT_EQ(page->preview()->toPlainText(), QString::fromUtf8(velmora::test::kVermoegen));
    keep(page, "vermoegen");

    answerPath = dir.file("v.csv");
    page->exportCsv();
    QFile f(answerPath);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The file is the preview text with a UTF-8 byte order mark in front, by which spreadsheet
    // programs recognise the encoding of the umlauts.
    EXPECT_EQ(f.readAll(), QByteArray("\xEF\xBB\xBF") + QByteArray(velmora::test::kVermoegen));
    EXPECT_EQ(messages.last().text, "Vermögensübersicht exportiert:\n" + answerPath);

    // the file name follows the chooser, the text the preview
    choose(page->chooser(), "2024");
    answerPath = dir.file("v.pdf");
    page->exportPdf();
    // The chooser now says 2024 while the preview still shows 2025: the name ends in 2024-12-31,
    // but the text checked below is dated 31.12.2025.
    EXPECT_EQ(proposed.last(), "Vermoegen_2024-12-31.pdf");
    EXPECT_EQ(messages.last().text, "Vermögensübersicht als PDF exportiert:\n" + answerPath);
    // the PDF holds the figures of the preview's year as a table
    QProcess pdftotext;
    // With -raw the text comes in content order, so the header cells of the table follow each
    // other on one line; "-" sends it to standard output. If pdftotext cannot be started the
    // output is empty and both checks fail.
    pdftotext.start("pdftotext", {"-raw", answerPath, "-"});
    pdftotext.waitForFinished(30000);
    const QString pdf = QString::fromUtf8(pdftotext.readAllStandardOutput());
    EXPECT_TRUE(pdf.contains("Vermögensübersicht per 31.12.2025")) << pdf.toStdString();
    EXPECT_TRUE(pdf.contains("Konto-Nr. Bezeichnung Kategorie Betrag")) << pdf.toStdString();

    page->preview()->clear();
    page->exportCsv();
    EXPECT_EQ(messages.last().kind, MsgKind::Warning);
    EXPECT_EQ(messages.last().text, "Bitte zuerst Bericht erstellen.");
}

TEST_F(BerichtPagesTest, CashBookTableBalanceAndCsv) {
    velmora::test::statement_book();
    test::FakePageServices svc;
    auto *page = static_cast<BuchPage *>(svc.buildPage("kassabuch"));
    choose(page->chooser(), "2025");
    page->load();
    keep(page, "kassabuch");
    TableModel *m = page->model();
    ASSERT_EQ(m->rowCount(), 8); // with the transfer to the bank
    EXPECT_EQ(m->row(0), QStringList({"", "", "", "📌 Vortrag", "", "", "20,00 €"}));
    // The last column is the running balance: 45,90 € spent takes it from 865,00 € to 819,10 €.
    EXPECT_EQ(m->row(5), QStringList({"05.05.2025", "2025-0006", "5100 Büromaterial", "Druckerpapier; Toner", "",
                                      "45,90 €", "819,10 €"}));
    EXPECT_EQ(page->saldoLabel()->text(), "Aktueller Kassastand: 659,10 €");
    EXPECT_EQ(page->saldoLabel()->property("tone").toString(), "success");

    answerPath = dir.file("k.csv");
    page->exportCsv();
    QFile f(answerPath);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    Connection c;
    // The file has to match, byte for byte, what the report functions give for the same account
    // and period.
    EXPECT_EQ(f.readAll(), buch_csv(kassabuch(c, "Kassa", "2025-01-01", "2025-12-31")));
    EXPECT_EQ(messages.last().title, "CSV-Export");
    EXPECT_EQ(messages.last().text, "Kassabuch als CSV exportiert:\n" + answerPath);

    // a new year chosen but not shown: rows of the shown year, period of the chosen one
    choose(page->chooser(), "2024");
    const Buch b = page->shownBook();
    EXPECT_EQ(b.von, "2024-01-01");
    EXPECT_EQ(b.zeilen.size(), 8);

    auto *bank = static_cast<BuchPage *>(svc.buildPage("bankbuch"));
    // the next fiscal year: nothing booked yet, only the carry-forward
    bank->chooser()->combo()->setCurrentIndex(bank->chooser()->combo()->count() - 1);
    bank->load();
    // With no bookings in that year, the balance is the carry-forward alone.
    EXPECT_EQ(bank->saldoLabel()->text(), "Aktueller Bankstand: 3.722,50 €");
    EXPECT_EQ(bank->model()->rowCount(), 1); // the carry-forward only
}

TEST_F(BerichtPagesTest, AuditReportPagePreview) {
    velmora::test::audit_book();
    test::FakePageServices svc("Rechnungspruefer");
    svc.setVereinsname("Prüfverein");
    auto *page = static_cast<PruefberichtPage *>(svc.buildPage("pruefbericht"));
    choose(page->chooser(), "2025");
    page->button("📊 Erstellen")->click();
    keep(page, "pruefbericht");
    const QStringList got = page->preview()->toPlainText().split('\n');
    const QStringList want = QString::fromUtf8(velmora::test::kPruef).split('\n');
    // Equal sizes are required first because the loop uses one index for both lists. Comparing
    // line by line names the line that differs and lets the one with the time be left out.
    ASSERT_EQ(got.size(), want.size());
    for (int i = 0; i < got.size(); ++i) {
        if (i != 4) { // the time of writing
            EXPECT_EQ(got[i], want[i]) << i;
        }
    }
    answerPath = dir.file("pb.pdf");
    page->button("📄 PDF-Export")->click();
    EXPECT_EQ(messages.last().text, "Prüfbericht als PDF exportiert:\n" + answerPath);
}

TEST_F(BerichtPagesTest, SamplePageDrawsAndMarks) {
    velmora::test::statement_book();
    test::FakePageServices svc("Rechnungspruefer");
    auto *page = static_cast<StichprobePage *>(svc.buildPage("stichprobe"));
    EXPECT_EQ(page->summary()->text(), "Noch keine Stichproben durchgeführt.");
    choose(page->chooser(), "2025");
    page->draw();
    ASSERT_EQ(page->drawn().size(), 10);
    keep(page, "stichprobe");

    // textOk is still true, so it is the empty text, not a cancelled dialog, that makes markFehler
    // stop without storing anything or showing a box.
    answerText = "";
    page->markFehler(0);
    Connection c;
    const qint64 id = page->drawn()[0].stichprobe_id;
    EXPECT_EQ(c.scalar("SELECT geprueft FROM stichproben WHERE id = ?", {id}).toInt(), 0);
    EXPECT_TRUE(messages.isEmpty());
    answerText = "Beleg fehlt";
    page->markFehler(0);
    EXPECT_EQ(messages.last().title, "Beanstandung");
    EXPECT_EQ(messages.last().text, "Beanstandung erfasst: Beleg fehlt");
    page->markOk(0);
    EXPECT_EQ(messages.last().text, "Als korrekt geprüft markiert ✓");
    // Marking the sample as correct replaces the result but keeps the note from the earlier
    // complaint.
    EXPECT_EQ(c.scalar("SELECT ergebnis || '|' || anmerkung FROM stichproben WHERE id = ?", {id}).toString(),
              "OK|Beleg fehlt");
    // computed when the page was built
    EXPECT_EQ(page->summary()->text(), "Noch keine Stichproben durchgeführt.");

    choose(page->chooser(), "2027"); // the next year, without bookings
    page->draw();
    EXPECT_TRUE(page->drawn().isEmpty());
    // Drawing in a year without bookings adds no rows, so the ten from 2025 remain.
    EXPECT_EQ(c.scalar("SELECT COUNT(*) FROM stichproben").toInt(), 10);

    // opened again later: the nine samples not yet marked are there to be checked, in drawing order
    auto *again = static_cast<StichprobePage *>(svc.buildPage("stichprobe"));
    choose(again->chooser(), "2025");
    // Ten were drawn and one was marked, which leaves nine. Choosing the year is enough to load
    // them; draw() is not called on this page.
    ASSERT_EQ(again->drawn().size(), 9);
    // The first sample has been marked, so the list now starts with the one stored right after it.
    EXPECT_EQ(again->drawn()[0].stichprobe_id, id + 1);
    EXPECT_EQ(again->resultArea()->findChildren<QLabel *>().first()->text(),
              "⏳  9 früher gezogene Buchung(en) noch nicht geprüft:");
    // Index 8 is the last of the nine; marking it leaves eight unchecked in the table.
    again->markOk(8);
    EXPECT_EQ(c.scalar("SELECT COUNT(*) FROM stichproben WHERE geprueft = 0").toInt(), 8);
    // Open samples belong to their year: those left from 2025 must not show up under 2027.
    choose(again->chooser(), "2027");
    EXPECT_TRUE(again->drawn().isEmpty());
}
