/*
 * Carries out desktop requests with Qt's own dialogs and services. Callers reach them through
 * desktop(), which returns the object put in with set_desktop or else a built-in one. The methods
 * are virtual, so a replacement may override just some and inherit the real behaviour for the
 * rest.
 */
#include "kit/desktop.h"

#include "files/file_actions.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QUrl>

namespace velmora {
namespace {
// Returns the pointer itself by reference, so that set_desktop can write what desktop() reads.
Desktop *&installed() {
    static Desktop *d = nullptr;
    return d;
}
} // namespace

bool Desktop::message(QWidget *parent, MsgKind kind, const QString &title, const QString &text) {
    // Messages carry names and texts typed by users: shown as written, never
    // read as markup (a name in <span> tags could hide part of a warning).
    const auto show = [&](QMessageBox::Icon icon, QMessageBox::StandardButtons buttons,
                          QMessageBox::StandardButton preset) {
        QMessageBox box(icon, title, text, buttons, parent);
        box.setTextFormat(Qt::PlainText);
        box.setDefaultButton(preset);
        return box.exec();
    };
    switch (kind) {
    case MsgKind::Info: show(QMessageBox::Information, QMessageBox::Ok, QMessageBox::Ok); return true;
    case MsgKind::Warning: show(QMessageBox::Warning, QMessageBox::Ok, QMessageBox::Ok); return true;
    case MsgKind::Error: show(QMessageBox::Critical, QMessageBox::Ok, QMessageBox::Ok); return true;
    case MsgKind::Question:
        // Only Yes gives true; closing the box counts as No. With No preset, a plain Enter
        // declines.
        return show(QMessageBox::Question, QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes;
    }
    return false;
}

QStringList Desktop::openFiles(QWidget *parent, const QString &title, const QString &dir, const QString &filter,
                               bool multiple) {
    if (multiple) return QFileDialog::getOpenFileNames(parent, title, dir, filter);
    const QString file = QFileDialog::getOpenFileName(parent, title, dir, filter);
    // A cancelled dialog gives an empty string, which must not become a list holding one empty
    // path.
    return file.isEmpty() ? QStringList() : QStringList{file};
}

QString Desktop::saveFile(QWidget *parent, const QString &proposedName, const QString &filter,
                          const QString &suffix) {
    // A dialog object is used because the static getSaveFileName takes no default suffix. With the
    // suffix "pdf", a typed "bericht" comes back as "bericht.pdf".
    QFileDialog dlg(parent, QString(), QDir::home().filePath(proposedName), filter);
    dlg.setAcceptMode(QFileDialog::AcceptSave);
    dlg.setDefaultSuffix(suffix);
    dlg.selectFile(proposedName);
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return QString();
    return dlg.selectedFiles().first();
}

QString Desktop::chooseFolder(QWidget *parent, const QString &title) {
    return QFileDialog::getExistingDirectory(parent, title, QDir::homePath());
}

QString Desktop::askText(QWidget *parent, const QString &title, const QString &label, bool *ok) {
    // An empty text may be a confirmed empty entry or a cancelled dialog; only `ok` tells them
    // apart.
    return QInputDialog::getText(parent, title, label, QLineEdit::Normal, QString(), ok);
}

void Desktop::openFile(const QString &path, QWidget *parent) { ui::open_file_external(path, parent); }

QStringList Desktop::printerNames() {
#if QT_CONFIG(printer)
    return QPrinterInfo::availablePrinterNames();
#else
    return {};
#endif
}

bool Desktop::choosePrinter(QWidget *parent, QPrinter &printer) {
#if QT_CONFIG(printdialog)
    // The dialog works on the caller's printer, so the accepted choices are in `printer` on
    // return.
    QPrintDialog dlg(&printer, parent);
    dlg.setWindowTitle(QStringLiteral("Drucken"));
    // one document at a time; the pages are laid out for A4 by the program
    dlg.setOption(QAbstractPrintDialog::PrintSelection, false);
    dlg.setOption(QAbstractPrintDialog::PrintCurrentPage, false);
    return dlg.exec() == QDialog::Accepted;
#else
    Q_UNUSED(printer)
    message(parent, MsgKind::Error, QStringLiteral("Drucken nicht möglich"),
            QStringLiteral("Diese Programmversion kann nicht drucken. Bitte exportieren Sie den Bericht als PDF "
                           "und drucken Sie ihn aus dem PDF-Programm."));
    return false;
#endif
}

bool Desktop::openUrl(const QUrl &url) { return QDesktopServices::openUrl(url); }

Desktop &desktop() {
    static Desktop system;
    // Looked up on each call, so a replacement takes effect from the next call on. It is not owned
    // and must be taken out with nullptr before it is destroyed.
    return installed() ? *installed() : system;
}

void set_desktop(Desktop *d) { installed() = d; }

} // namespace velmora
