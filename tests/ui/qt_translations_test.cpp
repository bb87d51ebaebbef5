/*
 * Checks that the loader makes Qt's own texts German for the whole application: a message box
 * built before the call is compared with message boxes, an input dialog and a file dialog built
 * after it. Button and label texts are read back from the live widgets with their mnemonic
 * ampersands removed. The test needs qtbase_de.qm in Qt's translations folder and is skipped
 * without it.
 */
#include "app/qt_translations.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QInputDialog>
#include <QLabel>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QTranslator>

#include <gtest/gtest.h>

using namespace velmora;

namespace {

QString plain(QString text) { return text.remove(u'&'); }

// Counts only buttons that sit directly in a QDialogButtonBox, so the file dialog's tool buttons
// stay out. Sorted, because the order in the box depends on the platform's style.
QStringList buttonTexts(QWidget *dialog) {
    QStringList out;
    for (QAbstractButton *b : dialog->findChildren<QAbstractButton *>())
        if (qobject_cast<QDialogButtonBox *>(b->parentWidget()))
            out << plain(b->text());
    out.sort();
    return out;
}

} // namespace

// The buttons Qt makes itself (message boxes before a cancellation, input
// dialogs, the file dialog) speak German once the program's loader has run.
TEST(QtTranslations, StandardDialogsAreGermanAfterTheLoader) {
    const QString file = QDir(QLibraryInfo::path(QLibraryInfo::TranslationsPath)).filePath("qtbase_de.qm");
    if (!QFile::exists(file))
        GTEST_SKIP() << "qtbase_de.qm fehlt (" << file.toStdString()
                     << "): Paket qt6-translations-l10n installieren (scripts/install-deps.sh)";
    {
        QMessageBox before(QMessageBox::Question, "Storno", "Buchung stornieren?", QMessageBox::Yes | QMessageBox::No);
        ASSERT_EQ(plain(before.button(QMessageBox::Yes)->text()), "Yes") << "ohne Übersetzung schon verändert";
    }
    QTranslator *translator = install_qt_translations();
    ASSERT_NE(translator, nullptr);

    QMessageBox box(QMessageBox::Question, "Storno", "Buchung stornieren?", QMessageBox::Yes | QMessageBox::No);
    EXPECT_EQ(plain(box.button(QMessageBox::Yes)->text()), "Ja");
    EXPECT_EQ(plain(box.button(QMessageBox::No)->text()), "Nein");
    QMessageBox error(QMessageBox::Critical, "Fehler", "Etwas ging schief.", QMessageBox::Ok | QMessageBox::Cancel);
    EXPECT_EQ(plain(error.button(QMessageBox::Cancel)->text()), "Abbrechen");

    QInputDialog input;
    input.setLabelText("Grund der Stornierung:");
    input.show();
    EXPECT_EQ(buttonTexts(&input), (QStringList{"Abbrechen", "OK"}));
    input.hide();

    QFileDialog files(nullptr, "Speichern unter", QDir::tempPath());
    // A native dialog has no child widgets, so findChildren would find neither labels nor buttons.
    files.setOption(QFileDialog::DontUseNativeDialog);
    files.setAcceptMode(QFileDialog::AcceptSave);
    files.show();
    QStringList labels;
    for (QLabel *l : files.findChildren<QLabel *>())
        labels << plain(l->text());
    EXPECT_TRUE(labels.contains("Dateiname:")) << labels.join(" | ").toStdString();
    EXPECT_TRUE(labels.contains("Suchen in:")) << labels.join(" | ").toStdString();
    EXPECT_EQ(buttonTexts(&files), (QStringList{"Abbrechen", "Speichern"}));
    files.hide();

    // The translator acts on the whole process; later tests would otherwise see German texts too.
    QCoreApplication::removeTranslator(translator);
    delete translator;
}
