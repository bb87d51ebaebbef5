// Handling as in the desktop programs treasurers know: cancelling from the
// lists, printing through the system's dialog, help on F1, files dropped or
// pasted, entry at speed.

#include "bericht_fixture.h"
#include "buchhaltung/storno.h"
#include "config/paths.h"
#include "kit/wj_chooser.h"
#include "help/handbuch_dialog.h"
#include "help/ueber_dialog.h"
#include "mainwindow/main_window.h"
#include "pages/berichte/berichte_pages.h"
#include "pdf_tools.h"
#include "db/connection.h"
#include "fake_desktop.h"
#include "fake_page_services.h"
#include "kit/date_picker.h"
#include "kit/smart_combo.h"
#include "kit/table.h"
#include "app/onboarding.h"
#include "pages/books/belege_dialog.h"
#include "pages/mitglieder/serienrechnung_dialog.h"
#include "pages/books/buchung_page.h"
#include "pages/books/journal_page.h"
#include "pages/books/storno_aktion.h"
#include "temp_data_dir.h"
#include "util/heute.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QImage>
#include <QKeyEvent>
#include <QMimeData>
#include <QUrl>
#include <QComboBox>
#include <QRadioButton>
#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QTemporaryDir>
#include <QLineEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QTimer>
#include <QTest>
#include <QLabel>
#include <QListWidget>
#include <QRegularExpression>
#include <QShortcut>
#include <QTextBrowser>
#include <QTreeView>

#include <memory>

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

namespace {

/// The pages of a printout without the line that carries the time of its
/// making (the clock runs on between two documents).
QStringList pages_without_time(const QString &pdf) {
    QStringList pages = test::pdf_pages(pdf);
    for (QString &p : pages) {
        QStringList lines = p.split(u'\n');
        lines.erase(std::remove_if(lines.begin(), lines.end(), [](const QString &l) { return l.contains("Erstellt am"); }),
                    lines.end());
        p = lines.join(u'\n');
    }
    return pages;
}

void choose_year(WjChooser *ch, const QString &label) {
    const int i = ch->combo()->findText(label);
    ASSERT_GE(i, 0) << label.toStdString();
    ch->combo()->setCurrentIndex(i);
}

} // namespace

// "Drucken" opens the print dialog for the document and paints the very
// pages of the PDF export onto the printer chosen (here a file printer, read
// back with pdftotext). Nothing goes to lpr and no copy stays behind in the
// data folder.
TEST_F(DesktopHabitsTest, PrintingPaintsThePagesOfThePdfExportOntoThePrinter) {
    test::statement_book();
    // an lpr on the path would write down that it ran
    QTemporaryDir bin;
    {
        QFile f(bin.filePath("lpr"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QString("#!/bin/sh\necho \"$@\" >> '%1/lpr.log'\n").arg(bin.path()).toUtf8());
        f.close();
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    const QByteArray oldPath = qgetenv("PATH");
    qputenv("PATH", bin.path().toUtf8() + ":" + oldPath);
    struct Case {
        const char *key, *dialogTitle, *pdfButton;
    };
    const Case cases[] = {
        {"ea_rechnung", "Einnahmen-Ausgaben-Rechnung 2025", "📄 PDF-Export"},
        {"vermoegen", "Vermögensübersicht per 31.12.2025", "📄 PDF"},
        {"kassabuch", "Kassabuch 01.01.2025 – 31.12.2025", "📄 PDF"},
    };
    QTemporaryDir out; // outside the data folder, which must stay as it was
    const QStringList before = QDir(paths().baseDir).entryList(QDir::Files);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.key);
        FakePageServices svc("Kassier");
        Page *page = svc.buildPage(c.key);
        ASSERT_TRUE(page);
        QPushButton *pdfButton = nullptr, *printButton = nullptr;
        for (QPushButton *b : page->findChildren<QPushButton *>()) {
            if (b->text() == QString::fromUtf8(c.pdfButton)) pdfButton = b;
            if (b->text() == "🖨️ Drucken") printButton = b;
        }
        ASSERT_TRUE(pdfButton && printButton);
        if (auto *r = dynamic_cast<TextReportPage *>(page)) {
            choose_year(r->chooser(), "2025");
            r->button("📊 Erstellen")->click();
        } else if (auto *b = dynamic_cast<BuchPage *>(page)) {
            choose_year(b->chooser(), "2025");
            b->load();
        }
        desk.savePath = out.filePath(QString("%1_export.pdf").arg(c.key));
        pdfButton->click();
        desk.printTo = out.filePath(QString("%1_gedruckt.pdf").arg(c.key));
        desk.printDialogs.clear();
        desk.boxes.clear();
        printButton->click();
        EXPECT_EQ(desk.printDialogs, QStringList{QString::fromUtf8(c.dialogTitle)});
        EXPECT_TRUE(desk.boxes.isEmpty()) << lastBox().toStdString();
        const QStringList printed = pages_without_time(desk.printTo);
        ASSERT_FALSE(printed.isEmpty());
        EXPECT_EQ(printed, pages_without_time(desk.savePath));
        // and the dialog cancelled: nothing printed, nothing said
        QFile::remove(desk.printTo);
        desk.printOk = false;
        printButton->click();
        desk.printOk = true;
        EXPECT_FALSE(QFile::exists(desk.printTo));
        EXPECT_TRUE(desk.boxes.isEmpty());
    }
    qputenv("PATH", oldPath);
    EXPECT_FALSE(QFile::exists(bin.filePath("lpr.log")));
    EXPECT_EQ(QDir(paths().baseDir).entryList(QDir::Files), before);
}

// Without a printer the program says so before the dialog, which then
// prints into a PDF file; a printer that takes no job gets a German box
// naming it, and nothing is reported as printed.
TEST_F(DesktopHabitsTest, PrintingWithoutAPrinterOrWithOneThatFailsSaysSo) {
    test::statement_book();
    FakePageServices svc("Kassier");
    auto *page = dynamic_cast<EaRechnungPage *>(svc.buildPage("ea_rechnung"));
    ASSERT_TRUE(page);
    choose_year(page->chooser(), "2025");
    desk.printers.clear();
    desk.printTo = dir.file("ohne_drucker.pdf");
    page->button("🖨️ Drucken")->click();
    ASSERT_EQ(desk.boxes.size(), 1);
    EXPECT_EQ(desk.boxes[0].kind, MsgKind::Info);
    EXPECT_EQ(desk.boxes[0].title, "Drucken");
    EXPECT_TRUE(desk.boxes[0].text.startsWith("Auf diesem Computer ist kein Drucker eingerichtet.\n\n"));
    EXPECT_EQ(desk.printDialogs.size(), 1); // the dialog still comes, for the PDF file
    EXPECT_TRUE(test::pdf_text(desk.printTo).contains("Einnahmen-Ausgaben-Rechnung"));

    desk.printers = {"Büro"};
    desk.boxes.clear();
    desk.printTo = "/gibt/es/nicht/druck.pdf";
    page->button("🖨️ Drucken")->click();
    ASSERT_EQ(desk.boxes.size(), 1);
    EXPECT_EQ(desk.boxes[0].kind, MsgKind::Error);
    EXPECT_EQ(lastBox(), "Drucken nicht möglich/Der Bericht konnte nicht gedruckt werden:\n"
                         "Der Drucker „/gibt/es/nicht/druck.pdf“ nimmt keinen Auftrag an.\n\n"
                         "Sie können den Bericht als PDF exportieren und aus dem PDF-Programm drucken.");
    EXPECT_FALSE(dir.logText().contains("Druckauftrag gesendet: Einnahmen-Ausgaben-Rechnung 2025 an „/gibt"));
    EXPECT_TRUE(dir.logText().contains("Druckauftrag gesendet: Einnahmen-Ausgaben-Rechnung 2025 an „" + dir.file("ohne_drucker.pdf")));
}

namespace {

std::unique_ptr<VereinsBuchhaltung> open_window(const QString &rolle) {
    UserRecord u;
    u.id = 1;
    u.benutzername = rolle.toLower();
    u.anzeigename = rolle;
    u.rolle = rolle;
    u.aktiv = 1;
    auto w = std::make_unique<VereinsBuchhaltung>();
    w->buildForUser(u);
    w->setWindowOpacity(1.0);
    w->resize(1366, 768);
    w->show();
    w->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(w.get()));
    return w;
}

/// Swallows the window's close event (which would shut the books) and
/// counts it.
struct CloseCounter : QObject {
    int closes = 0;
    bool eventFilter(QObject *, QEvent *e) override {
        if (e->type() != QEvent::Close) return false;
        ++closes;
        e->ignore();
        return true;
    }
};

} // namespace

// F1 opens the handbook at the section of the page in use, also while the
// cursor stands in a text field; a second F1 raises the same window.
TEST_F(DesktopHabitsTest, F1OpensTheHandbookAtThePageInUse) {
    register_all_pages();
    auto w = open_window("Admin");
    struct Case {
        const char *page, *section, *heading;
    };
    const Case cases[] = {
        {"journal", "journal", "Buchungen (Journal)"},
        {"bankbuch", "kassabuch", "Kassabuch und Bankbuch"},
        {"einstellungen", "einstellungen", "Einstellungen"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.page);
        w->_show_page(c.page);
        w->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
        QWidget *target = w.get();
        if (auto *field = w->currentContainer()->findChild<QLineEdit *>()) {
            field->setFocus();
            target = field;
        }
        QTest::keyClick(target, Qt::Key_F1);
        const QList<HandbuchDialog *> dialogs = w->findChildren<HandbuchDialog *>();
        ASSERT_EQ(dialogs.size(), 1);
        HandbuchDialog *h = dialogs.first();
        EXPECT_TRUE(h->isVisible());
        EXPECT_EQ(h->abschnitt(), QString(c.section));
        EXPECT_TRUE(h->browser()->toPlainText().startsWith(QString::fromUtf8(c.heading)))
            << h->browser()->toPlainText().left(60).toStdString();
        EXPECT_EQ(h->inhalt()->currentItem()->data(Qt::UserRole).toString(), QString(c.section));
    }
    // every page key of the program has its own section or a shared one
    for (const char *key : {"dashboard", "buchung", "suche", "umbuchung", "ea_rechnung", "vermoegen", "kassabuch",
                               "pruefbericht", "stichprobe", "fakturierung", "spenden", "prae", "steuer", "mitglieder",
                               "projekte", "pflichten", "vereinswissen", "konten", "audit", "benutzer"})
        EXPECT_NE(handbuch_abschnitt_fuer(QString::fromLatin1(key)), "start") << key;
}

// The search goes over all sections: the contents list keeps those with the
// word, Enter finds it in the text and goes on to the next section.
TEST_F(DesktopHabitsTest, HandbookSearchFindsAWordAcrossTheSections) {
    HandbuchDialog h;
    h.zeige("umbuchung");
    h.suchfeld()->setText("Fingerabdruck");
    const QStringList hits = h.sichtbareAbschnitte();
    EXPECT_TRUE(hits.contains("kette"));
    EXPECT_TRUE(hits.contains("pruefbericht"));
    EXPECT_FALSE(hits.contains("umbuchung"));
    QTest::keyClick(h.suchfeld(), Qt::Key_Return);
    EXPECT_TRUE(hits.contains(h.abschnitt())) << h.abschnitt().toStdString();
    EXPECT_EQ(h.browser()->textCursor().selectedText().toLower(), "fingerabdruck");
    for (const char *topic : {"erste_schritte", "jahresabschluss", "umzug", "kette", "tastatur"})
        EXPECT_EQ(handbuch_abschnitt_fuer(topic), QString(topic));
    h.suchfeld()->setText("Wiederherstellungsschlüssel");
    EXPECT_EQ(h.sichtbareAbschnitte(), QStringList{"umzug"});
    h.suchfeld()->setText("kommt nirgends vor");
    EXPECT_TRUE(h.sichtbareAbschnitte().isEmpty());
}

// Ctrl+P prints the report in view and nothing elsewhere; Ctrl+Q closes the
// window; "Über VelmoraVerein" names version, licences and both folders.
TEST_F(DesktopHabitsTest, StandardKeysAndTheAboutDialog) {
    register_all_pages();
    test::statement_book();
    auto w = open_window("Kassier");
    desk.printTo = dir.file("strg_p.pdf");
    w->_show_page("journal");
    QTest::keyClick(w.get(), Qt::Key_P, Qt::ControlModifier);
    EXPECT_TRUE(desk.printDialogs.isEmpty());
    w->_show_page("ea_rechnung");
    QTest::keyClick(w.get(), Qt::Key_P, Qt::ControlModifier);
    ASSERT_EQ(desk.printDialogs.size(), 1);
    EXPECT_TRUE(desk.printDialogs[0].startsWith("Einnahmen-Ausgaben-Rechnung "));
    EXPECT_TRUE(QFile::exists(desk.printTo));

    CloseCounter counter;
    w->installEventFilter(&counter);
    QTest::keyClick(w.get(), Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(counter.closes, 1);
    w->removeEventFilter(&counter);

    UeberDialog about;
    const QStringList z = about.zeilen();
    EXPECT_EQ(about.windowTitle(), "Über VelmoraVerein");
    EXPECT_TRUE(z.first().startsWith("VelmoraVerein "));
    EXPECT_TRUE(z.filter(QRegularExpression("^Qt \\d+\\.\\d+.* – GNU LGPL 3\\.0$")).size() == 1) << z.join("\n").toStdString();
    EXPECT_EQ(z.filter(QRegularExpression("^SQLite 3\\.")).size(), 1);
    EXPECT_EQ(z.filter(QRegularExpression("^OpenSSL .* – Apache-Lizenz 2\\.0$")).size(), 1);
    EXPECT_TRUE(z.contains("Datenordner: " + QDir::toNativeSeparators(paths().baseDir)));
    EXPECT_EQ(z.filter(QRegularExpression("^Schlüsselordner: .+")).size(), 1);
}

namespace {

/// Drags files onto `target` at `at` and drops them there, as a file
/// manager does; false when the target refused them.
bool drop_files(QWidget *target, const QStringList &files, const QPoint &at) {
    QMimeData mime;
    QList<QUrl> urls;
    for (const QString &f : files)
        urls << QUrl::fromLocalFile(f);
    mime.setUrls(urls);
    mime.setText(files.join(u'\n')); // file managers send the paths as text too
    QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    if (!enter.isAccepted())
        return false;
    QDropEvent dropped(QPointF(at), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &dropped);
    return dropped.isAccepted();
}

QString write_file(const QTemporaryDir &d, const QString &name) {
    QFile f(d.filePath(name));
    f.open(QIODevice::WriteOnly);
    f.write(name.toUtf8());
    return f.fileName();
}

} // namespace

// Files dropped onto the booking form, even onto a text field, and files or
// a picture pasted with Ctrl+V wait beside the buttons and are attached to
// the booking saved next; a folder is refused as the picker's checks refuse
// it, and the fields keep what was typed.
TEST_F(DesktopHabitsTest, BookingFormTakesDroppedAndPastedReceipts) {
    QTemporaryDir src;
    const QString quittung = write_file(src, "Quittung.pdf"), foto = write_file(src, "Foto.jpg");
    FakePageServices svc("Kassier");
    auto *p = build<BuchungPage>(svc, "buchung");
    ASSERT_TRUE(p);
    activate(svc);
    p->wofuer->setText("Papier");
    EXPECT_TRUE(drop_files(p->wofuer, {quittung, src.path()}, QPoint(5, 5)));
    EXPECT_EQ(p->wofuer->text(), "Papier"); // no path typed into the field
    ASSERT_EQ(desk.boxes.size(), 1);
    EXPECT_TRUE(lastBox().startsWith("Fehler/Beleg konnte nicht kopiert werden:\n")) << lastBox().toStdString();
    EXPECT_EQ(p->pendingBelege(), QStringList{quittung});
    EXPECT_TRUE(p->belegeZeile->text().contains("Quittung.pdf"));

    auto *mime = new QMimeData;
    mime->setUrls({QUrl::fromLocalFile(foto)});
    mime->setText(foto);
    QGuiApplication::clipboard()->setMimeData(mime);
    p->betrag->setFocus();
    QTest::keyClicks(p->betrag, "12,50");
    QTest::keyClick(p->betrag, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(p->betrag->text(), "12,50");
    QGuiApplication::clipboard()->setImage(QImage(QSize(4, 4), QImage::Format_RGB32));
    QTest::keyClick(p->betrag, Qt::Key_V, Qt::ControlModifier);
    ASSERT_EQ(p->pendingBelege().size(), 3);
    EXPECT_TRUE(QFileInfo(p->pendingBelege()[2]).fileName().startsWith("Eingefügtes_Bild_"));
    // plain text still pastes as text
    QGuiApplication::clipboard()->setText("Büromaterial");
    p->wofuer->setFocus();
    p->wofuer->clear();
    QTest::keyClick(p->wofuer, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(p->wofuer->text(), "Büromaterial");

    ASSERT_TRUE(p->_save_buchung());
    const qint64 id = count("SELECT MAX(id) FROM buchungen");
    EXPECT_EQ(count(QString("SELECT COUNT(*) FROM belege WHERE buchung_id = %1").arg(id)), 3);
    EXPECT_TRUE(svc.feedback.last().endsWith("gespeichert + 3 Beleg(e)")) << svc.feedback.last().toStdString();
    EXPECT_TRUE(p->pendingBelege().isEmpty());
    // the next booking gets none of them
    p->betrag->setText("3");
    ASSERT_TRUE(p->_save_buchung());
    EXPECT_EQ(count("SELECT COUNT(*) FROM belege"), 3);
    EXPECT_FALSE(svc.feedback.last().contains("Beleg(e)"));
}

// A file dropped onto a journal row is attached to that row's booking after
// a question; the empty space below the rows takes nothing.
TEST_F(DesktopHabitsTest, FileDroppedOnAJournalRowIsAttachedToIt) {
    const QString tag = heute().toString(Qt::ISODate);
    insert_booking(nr(1), tag);
    insert_booking(nr(2), tag);
    QTemporaryDir src;
    const QString file = write_file(src, "Rechnung.pdf");
    FakePageServices svc("Kassier");
    auto *j = build<JournalPage>(svc, "journal");
    ASSERT_TRUE(j);
    activate(svc);
    const int row = 1;
    const qint64 id = j->model->rowId(row).toLongLong();
    const QPoint at = j->view->visualRect(j->model->index(row, 1)).center();
    desk.answer = false;
    EXPECT_TRUE(drop_files(j->view->viewport(), {file}, at));
    ASSERT_EQ(desk.boxes.size(), 1);
    EXPECT_EQ(lastBox(), QString("Belege anhängen/1 Datei an Buchung %1 anhängen?\n\nRechnung.pdf\n\n"
                                 "Angehängte Belege lassen sich nicht mehr entfernen.")
                             .arg(j->model->cell(row, "belegnr")));
    EXPECT_EQ(count("SELECT COUNT(*) FROM belege"), 0);
    desk.answer = true;
    EXPECT_TRUE(drop_files(j->view->viewport(), {file}, at));
    EXPECT_EQ(count(QString("SELECT COUNT(*) FROM belege WHERE buchung_id = %1").arg(id)), 1);
    EXPECT_EQ(j->model->cell(row, "beleg"), "📎1");
    const QPoint below(at.x(), j->view->viewport()->height() - 3);
    EXPECT_FALSE(drop_files(j->view->viewport(), {file}, below));
    EXPECT_EQ(count("SELECT COUNT(*) FROM belege"), 1);

    // the receipts dialog takes dropped files the same way and shows them
    BelegeDialog dlg(j, svc.user(), id);
    EXPECT_TRUE(drop_files(&dlg, {write_file(src, "Nachtrag.png")}, QPoint(10, 10)));
    EXPECT_EQ(dlg.result(), 2); // reopens with the new list
    EXPECT_EQ(BelegeDialog(j, svc.user(), id).listedNames(), QStringList({"Rechnung.pdf", "Nachtrag.png"}));
}

// Entry at speed on the booking form: the date stays for the next receipt,
// Tab out of a filter with one match takes it, and an expense that would
// empty the cash box below zero asks first ("Nein" keeps the form).
TEST_F(DesktopHabitsTest, BookingFormKeepsTheDateTakesTheOneMatchAndAsksBeforeANegativeCashBox) {
    FakePageServices svc("Kassier");
    auto *p = build<BuchungPage>(svc, "buchung");
    ASSERT_TRUE(p);
    activate(svc);
    const QString letztesJahr = QString("28.12.%1").arg(heute().year() - 1);
    p->datum->set(letztesJahr);
    p->zahlungsart->setCurrentIndex(p->zahlungsart->findText("Bank"));
    p->betrag->setText("10");
    ASSERT_TRUE(p->_save_buchung());
    EXPECT_EQ(p->datum->get(), letztesJahr);
    p->betrag->setText("11");
    ASSERT_TRUE(p->_save_buchung());
    EXPECT_EQ(count(QString("SELECT COUNT(*) FROM buchungen WHERE datum = '%1-12-28'").arg(heute().year() - 1)), 2);

    // one match left: Tab takes it and moves on
    QString only;
    for (const QString &v : p->konto->values())
        if (v.startsWith("5000 ")) only = v;
    ASSERT_FALSE(only.isEmpty());
    p->konto->entry()->setFocus();
    p->konto->entry()->clear();
    QTest::keyClicks(p->konto->entry(), "5000");
    QTest::keyClick(p->konto->entry(), Qt::Key_Tab);
    EXPECT_EQ(p->konto->get(), only);
    EXPECT_NE(QApplication::focusWidget(), p->konto->entry());
    // several matches: Tab leaves the text as typed
    p->konto->entry()->setFocus();
    p->konto->entry()->clear();
    QTest::keyClicks(p->konto->entry(), "50");
    QTest::keyClick(p->konto->entry(), Qt::Key_Tab);
    EXPECT_EQ(p->konto->get(), "50");
    p->konto->set(only);

    // the cash box holds nothing: an expense from it asks first
    p->zahlungsart->setCurrentIndex(p->zahlungsart->findText("Kassa"));
    p->datum->set(heute().toString("dd.MM.yyyy"));
    p->betrag->setText("12,50");
    desk.answer = false;
    EXPECT_FALSE(p->_save_buchung());
    ASSERT_EQ(desk.boxes.size(), 1);
    EXPECT_EQ(desk.boxes[0].kind, MsgKind::Question);
    EXPECT_EQ(desk.boxes[0].title, "Kassa im Minus");
    EXPECT_TRUE(desk.boxes[0].text.startsWith(
        QString("Nach dieser Buchung wäre die Kassa am %1 mit -12,50 € im Minus.").arg(heute().toString("dd.MM.yyyy"))));
    EXPECT_EQ(p->betrag->text(), "12,50");
    EXPECT_EQ(count("SELECT COUNT(*) FROM buchungen"), 2);
    desk.answer = true;
    EXPECT_TRUE(p->_save_buchung());
    EXPECT_EQ(count("SELECT COUNT(*) FROM buchungen"), 3);
    // income into the cash box asks nothing
    desk.boxes.clear();
    p->einnahme->setChecked(true);
    p->betrag->setText("50");
    EXPECT_TRUE(p->_save_buchung());
    EXPECT_TRUE(desk.boxes.isEmpty());
}

namespace {

/// A field that keeps Ctrl+U for itself and erases its line with it, as
/// QLineEdit does under the X11 key bindings (the offscreen platform of the
/// tests has other ones).
class LineEraser : public QLineEdit {
  public:
    using QLineEdit::QLineEdit;

  protected:
    bool event(QEvent *e) override {
        if (e->type() == QEvent::ShortcutOverride && is_ctrl_u(static_cast<QKeyEvent *>(e))) {
            e->accept();
            return true;
        }
        return QLineEdit::event(e);
    }
    void keyPressEvent(QKeyEvent *e) override {
        if (is_ctrl_u(e)) {
            clear();
            return;
        }
        QLineEdit::keyPressEvent(e);
    }

  private:
    static bool is_ctrl_u(const QKeyEvent *e) { return e->key() == Qt::Key_U && e->modifiers() == Qt::ControlModifier; }
};

} // namespace

// The window's keys work while the cursor stands in a text field: Ctrl+U
// used to erase the typed amount instead of opening the transfer page.
TEST_F(DesktopHabitsTest, PageKeysWorkFromATextField) {
    register_all_pages();
    auto w = open_window("Kassier");
    struct Case {
        const char *from;
        Qt::Key key;
        const char *to;
    };
    const Case cases[] = {{"buchung", Qt::Key_U, "umbuchung"}, {"suche", Qt::Key_D, "dashboard"},
                          {"umbuchung", Qt::Key_N, "buchung"}, {"buchung", Qt::Key_J, "journal"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.from);
        w->_show_page(c.from);
        QLineEdit *field = nullptr;
        for (QLineEdit *e : w->currentContainer()->findChildren<QLineEdit *>())
            if (e->isVisible() && e->isEnabled() && !e->isReadOnly()) {
                field = e;
                break;
            }
        ASSERT_TRUE(field);
        field->setFocus();
        field->setText("12,50");
        field->end(false);
        QTest::keyClick(field, c.key, Qt::ControlModifier);
        EXPECT_EQ(w->currentPage(), QString(c.to));
    }
    // a field that takes Ctrl+U for itself does not get it in this window
    w->_show_page("buchung");
    auto *eraser = new LineEraser(w->currentContainer());
    eraser->setText("12,50");
    eraser->show();
    eraser->setFocus();
    QTest::keyClick(eraser, Qt::Key_U, Qt::ControlModifier);
    EXPECT_EQ(w->currentPage(), QString("umbuchung"));
}

// The year picked in one chooser is the preset of the next page's chooser
// while the program runs; a new login starts in the running year again.
TEST_F(DesktopHabitsTest, ChosenFiscalYearFollowsAcrossPages) {
    register_all_pages();
    test::statement_book();
    auto w = open_window("Kassier");
    w->_show_page("ea_rechnung");
    auto *ea = dynamic_cast<EaRechnungPage *>(w->currentPageWidget());
    ASSERT_TRUE(ea);
    const QString running = ea->chooser()->combo()->currentText();
    ASSERT_NE(running, "2025");
    const int i = ea->chooser()->combo()->findText("2025");
    ASSERT_GE(i, 0);
    ea->chooser()->combo()->setCurrentIndex(i);
    Q_EMIT ea->chooser()->combo()->activated(i); // as a pick by the user
    for (const char *key : {"kassabuch", "journal", "vermoegen"}) {
        w->_show_page(key);
        auto *ch = w->currentContainer()->findChild<WjChooser *>();
        ASSERT_TRUE(ch) << key;
        EXPECT_EQ(ch->combo()->currentText(), "2025") << key;
    }
    UserRecord u = w->user();
    w->buildForUser(u);
    w->_show_page("kassabuch");
    EXPECT_EQ(w->currentContainer()->findChild<WjChooser *>()->combo()->currentText(), running);
}

// "Abbrechen" in the progress window of a batch of invoices stops it midway
// and rolls it back whole: no invoice, and the box says so.
TEST_F(DesktopHabitsTest, SerialInvoicesCancelledMidwayCreateNone) {
    db_connection([](Connection &c) { finish_onboarding(c, "Testverein", "1", "1", true, QDate(2026, 3, 1)); });
    FakePageServices svc("Kassier");
    SerienRechnungDialog dlg(svc.host(), svc.user(), {}, QDate(2026, 6, 15));
    dlg.alleButton->click();
    QStringList seen;
    QTimer press; // the user presses "Abbrechen" at the second member
    QObject::connect(&press, &QTimer::timeout, [&] {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *p = qobject_cast<QProgressDialog *>(w); p && p->objectName() == "serienFortschritt") {
                if (seen.isEmpty() || seen.last() != p->labelText()) seen << p->labelText();
                if (p->value() >= 1 && !p->wasCanceled()) p->cancel();
            }
    });
    press.start(0);
    EXPECT_FALSE(dlg.create());
    press.stop();
    EXPECT_EQ(count("SELECT COUNT(*) FROM rechnungen"), 0);
    ASSERT_FALSE(desk.boxes.isEmpty());
    EXPECT_EQ(lastBox(), "Serien-Rechnungen/Abgebrochen – es wurde keine Rechnung erstellt.");
    ASSERT_GE(seen.size(), 2);
    EXPECT_TRUE(seen[1].startsWith("Rechnung 2 von ")) << seen.join(" | ").toStdString();
}
