// The GDPR and export dialogs answered through a fake desktop, on a real
// database file.

#include "db/connection.h"
#include "dialogs/dsgvo_dialogs.h"
#include "fake_desktop.h"
#include "fake_page_services.h"
#include "kit/table.h"
#include "pages/mitglieder/mitglieder_page.h"
#include "temp_data_dir.h"
#include "util/heute.h"

#include <QDir>
#include <QApplication>
#include <QProgressDialog>
#include <QPushButton>
#include <QTimer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace velmora;
using velmora::test::DbTest;

namespace {

// Stands in for the folder picker: it hands back `folder` and keeps each title it was asked with.
// With `folder` empty it acts like a picker the user closed without choosing.
struct FolderDesktop : test::FakeDesktop {
    QString folder;
    QStringList folderTitles;
    QString chooseFolder(QWidget *, const QString &title) override {
        folderTitles << title;
        return folder;
    }
};

UserRecord admin() { return test::user_of(QStringLiteral("Admin"), QStringLiteral("admin")); }

// Writes the row with plain SQL, so a test can start with any status without going through an exit
// first. The id is read before the commit on the same connection; the commit makes the row visible
// to other connections, such as the one anzahl() opens.
qint64 mitglied(const QString &status) {
    return db_connection([&](Connection &c) {
        c.exec("INSERT INTO mitglieder (mitgliedsnr, vorname, nachname, status, erstellt_am) "
               "VALUES ('M-1', 'Anna', 'Berger', ?, 'x')",
               {status});
        const qint64 id = c.lastInsertId();
        c.commit();
        return id;
    });
}

// Opens its own connection for each call, so it counts what was really committed and not what
// another connection still holds back.
qint64 anzahl(const QString &sql) {
    Connection c;
    return c.scalar(sql).toLongLong();
}

} // namespace

// An active member cannot be deleted, so the dialog offers to blank the personal data instead.
// True is returned for this way out as well, though the row stays in the table.
TEST_F(DbTest, ActiveMemberIsOfferedAnonymisation) {
    FolderDesktop d;
    const qint64 id = mitglied("aktiv");
    // Taken from the program's own clock, since the earliest deletion day named in the box is
    // today for this member without any bookings.
    const QString heute_text = heute().toString("dd.MM.yyyy");
    EXPECT_TRUE(show_delete_mitglied_dialog(nullptr, id, admin()));
    // An assertion that stops the test, because the lines below index into the list and would read
    // past its end if a box were missing.
    ASSERT_EQ(d.boxes.size(), 2);
    EXPECT_EQ(d.boxes[0].title, QString("DSGVO – Anonymisierung"));
    EXPECT_EQ(d.boxes[0].text,
              QString("Mitglied \"Anna Berger\" kann derzeit nicht vollständig gelöscht werden:\n\n• Mitglied ist noch "
                      "aktiv. Bitte zuerst den Austritt eintragen.\n\nFrüheste vollständige Löschung: %1\n\nMöchten Sie "
                      "stattdessen die personenbezogenen Daten\nanonymisieren? (Name, Adresse, etc. werden entfernt,\n"
                      "Buchhaltungsdaten bleiben für BAO erhalten)\n\n"
                      "Entfernt werden:\n• Name, Adresse, E-Mail, Telefon, Geburtsdatum und Notiz des Mitglieds\n\n"
                      "Erhalten bleiben:\n• die Einträge im Änderungsprotokoll und die Buchungstexte (BAO §§ 131, 132: "
                      "Buchhaltungsdaten dürfen nicht verändert werden)\n• verschlüsselte Backups, bis sie durch neuere "
                      "ersetzt werden (die letzten 30 bleiben)")
                  .arg(heute_text));
    EXPECT_EQ(d.boxes[1].title, QString("Anonymisiert"));
    EXPECT_EQ(d.boxes[1].text, QString("Personenbezogene Daten von \"Anna Berger\" wurden anonymisiert."));
    // The row is still there under a replaced first name, which tells anonymising apart from
    // deleting.
    EXPECT_EQ(anzahl("SELECT COUNT(*) FROM mitglieder WHERE vorname = 'Gelöscht'"), 1);
}

TEST_F(DbTest, FormerMemberIsDeletedAfterTheQuestion) {
    FolderDesktop d;
    const qint64 id = mitglied("ausgetreten");
    d.answer = false;
    // "Nein" returns false and leaves the row, so the same id can be used for the second call.
    EXPECT_FALSE(show_delete_mitglied_dialog(nullptr, id, admin()));
    EXPECT_EQ(anzahl("SELECT COUNT(*) FROM mitglieder"), 1);
    d.answer = true;
    EXPECT_TRUE(show_delete_mitglied_dialog(nullptr, id, admin()));
    // The boxes of both calls add up: one question from the refused call, then a question and a
    // result from the accepted one. Index 1 is therefore the second question.
    ASSERT_EQ(d.boxes.size(), 3);
    EXPECT_EQ(d.boxes[1].title, QString("Mitglied löschen (DSGVO Art. 17)"));
    // the question says that the encrypted backups keep the data until rotation
    EXPECT_TRUE(d.boxes[1].text.contains("verschlüsselte Backups, bis sie durch neuere ersetzt werden (die letzten 30 "
                                         "bleiben)"))
        << d.boxes[1].text.toStdString();
    EXPECT_EQ(d.boxes[2].title, QString("Gelöscht"));
    EXPECT_EQ(d.boxes[2].text, QString("Mitglied und alle zugehörigen Daten gelöscht."));
    EXPECT_EQ(anzahl("SELECT COUNT(*) FROM mitglieder"), 0);
    // The id now points to no row: the dialog reports that and returns false instead of claiming a
    // deletion.
    EXPECT_FALSE(show_delete_mitglied_dialog(nullptr, id, admin()));
    EXPECT_EQ(d.boxes.last().text, QString("Mitglied nicht gefunden."));
}

TEST_F(DbTest, ExportDialogReportsTablesAndFolder) {
    FolderDesktop d;
    QTemporaryDir out;
    d.folder = out.path();
    show_export_dialog(nullptr, admin());
    EXPECT_EQ(d.folderTitles, QStringList{"Exportordner wählen"});
    ASSERT_EQ(d.boxes.size(), 1);
    EXPECT_EQ(d.boxes[0].title, QString("Export abgeschlossen"));
    // Only the start and the end of the text are compared; the lines between them may change
    // without breaking the test.
    EXPECT_TRUE(d.boxes[0].text.startsWith("Datenexport erfolgreich!\n\nTabellen: 13\n")) << d.boxes[0].text.toStdString();
    EXPECT_TRUE(d.boxes[0].text.endsWith(QString("Ordner: %1\n\nPasswort-Hashes wurden maskiert.").arg(out.path())));
    EXPECT_EQ(QDir(out.path()).entryList({"_export_meta_*.json"}).size(), 1);
    // A closed folder picker ends the export silently: the box count stays at the 1 from the first
    // run.
    d.folder.clear();
    show_export_dialog(nullptr, admin());
    EXPECT_EQ(d.boxes.size(), 1);
}

// "Abbrechen" in the export's progress window stops it midway: no file of
// it stays in the folder and the box says so.
TEST_F(DbTest, ExportCancelledInItsProgressWindowLeavesNoFile) {
    FolderDesktop d;
    QTemporaryDir out;
    d.folder = out.path();
    QStringList seen;
    // the progress window keeps the event loop going; on its third step
    // the user presses "Abbrechen"
    QTimer press;
    // With an interval of 0 the timer fires whenever the event loop gets a turn, so it can act
    // while show_export_dialog() has not yet returned. The window is looked up by object name
    // among the top-level widgets because the test gets no pointer to it.
    QObject::connect(&press, &QTimer::timeout, [&] {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *p = qobject_cast<QProgressDialog *>(w); p && p->objectName() == "exportFortschritt") {
                // The timer fires far more often than the label changes, so a text is kept only
                // when it differs from the last one.
                if (seen.isEmpty() || seen.last() != p->labelText()) seen << p->labelText();
                // The value counts from 0, so 2 is the third step. The check on wasCanceled()
                // keeps later ticks from cancelling again.
                if (p->value() >= 2 && !p->wasCanceled()) p->cancel();
            }
    });
    press.start(0);
    show_export_dialog(nullptr, admin());
    press.stop();
    ASSERT_EQ(d.boxes.size(), 1);
    EXPECT_EQ(d.boxes[0].title, QString("Export abgebrochen"));
    EXPECT_EQ(d.boxes[0].text, QString("Der Export wurde abgebrochen; es blieb keine Datei zurück."));
    // Hidden files are listed too, so a temporary file whose name starts with a dot would also
    // fail the test.
    EXPECT_TRUE(QDir(out.path()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());
    // Two different labels show that the export had moved on before it was stopped.
    ASSERT_GE(seen.size(), 2);
    EXPECT_TRUE(seen.last().startsWith("Tabelle ")) << seen.join(" | ").toStdString();
}

// The buttons themselves: the settings card is there for administrators
// only and runs the export; the member page's action asks about the
// selected member and reloads the list afterwards.
TEST_F(DbTest, SettingsCardAndMemberPageButtonsOpenTheDialogs) {
    FolderDesktop d;
    QTemporaryDir out;
    d.folder = out.path();
    // Built for a role without the export right: the button is missing altogether, not just
    // disabled.
    test::FakePageServices kassier("Kassier");
    EXPECT_EQ(kassier.buildPage("einstellungen")->findChild<QPushButton *>("btnDatenexport"), nullptr);
    test::FakePageServices svc("Admin");
    auto *exportButton = svc.buildPage("einstellungen")->findChild<QPushButton *>("btnDatenexport");
    ASSERT_NE(exportButton, nullptr);
    EXPECT_EQ(exportButton->text(), QString("📦  Vollständigen Datenexport starten"));
    // click() runs the connected slot before it returns, so the boxes can be checked on the next
    // line.
    exportButton->click();
    ASSERT_EQ(d.boxes.size(), 1);
    EXPECT_EQ(d.boxes[0].title, QString("Export abgeschlossen"));
    EXPECT_EQ(QDir(out.path()).entryList({"mitglieder_*.csv"}).size(), 0) << "no member yet, no file";

    const qint64 id = mitglied("ausgetreten");
    auto *page = dynamic_cast<MitgliederPage *>(svc.buildPage("mitglieder"));
    ASSERT_NE(page, nullptr);
    auto *dsgvo = page->findChild<QPushButton *>("btnDsgvo");
    ASSERT_NE(dsgvo, nullptr);
    // Drops the export's box, so that index 0 below is the question about the member.
    d.boxes.clear();
    EXPECT_EQ(page->model()->rowCount(), 0) << "the active members are shown first";
    // The filter has to change before the selection: the page starts with active members, and a
    // row that is not listed cannot be selected.
    page->setFilter(MitgliedFilter::Ausgetreten);
    ASSERT_TRUE(page->selectMember(id));
    ASSERT_EQ(page->model()->rowCount(), 1);
    d.answer = false;
    dsgvo->click();
    ASSERT_EQ(d.boxes.size(), 1);
    EXPECT_EQ(d.boxes[0].title, QString("Mitglied löschen (DSGVO Art. 17)"));
    EXPECT_EQ(page->model()->rowCount(), 1);
    d.answer = true;
    // The member is not selected again, so this also relies on the selection outlasting the
    // refused question.
    dsgvo->click();
    EXPECT_EQ(d.boxes.last().title, QString("Gelöscht"));
    EXPECT_EQ(anzahl("SELECT COUNT(*) FROM mitglieder"), 0);
    EXPECT_EQ(page->model()->rowCount(), 0) << "the list is reloaded";
}
