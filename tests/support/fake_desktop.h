#pragma once

#include "kit/desktop.h"

#include <QList>
#include <QPrinter>
#include <QString>
#include <QStringList>
#include <QUrl>

namespace velmora::test {

/// The desktop for GUI tests: records every box, file dialog, opened file,
/// print dialog and link, and answers from its fields. Installed while it
/// lives.
class FakeDesktop : public Desktop {
  public:
    struct Box {
        MsgKind kind;
        QString title;
        QString text;
    };
    QList<Box> boxes;
    bool answer = true;      // to questions
    QStringList files;       // chosen in open dialogs
    QStringList openTitles;  // titles of the open dialogs
    QString savePath;        // chosen in save dialogs
    QStringList proposed;    // names the save dialogs proposed
    QString text;            // entered in text questions
    bool textOk = true;
    QStringList opened;
    QStringList printers{QStringLiteral("Büro")}; // set up on this computer
    QStringList printDialogs; // documents the print dialog was opened for
    bool printOk = true;      // false: the print dialog is cancelled
    QString printTo;          // the PDF file the chosen printer writes
    QList<QUrl> urls;
    bool urlOk = true;

    FakeDesktop() { set_desktop(this); }
    ~FakeDesktop() override { set_desktop(nullptr); }
    FakeDesktop(const FakeDesktop &) = delete;
    FakeDesktop &operator=(const FakeDesktop &) = delete;

    bool message(QWidget *, MsgKind kind, const QString &title, const QString &t) override {
        boxes.append({kind, title, t});
        return kind == MsgKind::Question ? answer : true;
    }
    QStringList openFiles(QWidget *, const QString &title, const QString &, const QString &, bool multiple) override {
        openTitles << title;
        return multiple ? files : files.mid(0, 1);
    }
    QString saveFile(QWidget *, const QString &name, const QString &, const QString &) override {
        proposed << name;
        return savePath;
    }
    QString askText(QWidget *, const QString &, const QString &, bool *ok) override {
        *ok = textOk;
        return text;
    }
    void openFile(const QString &path, QWidget *) override { opened << path; }
    QStringList printerNames() override { return printers; }
    // The chosen printer is a file printer, read back by the tests.
    bool choosePrinter(QWidget *, QPrinter &printer) override {
        printDialogs << printer.docName();
        if (!printOk) return false;
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(printTo);
        return true;
    }
    bool openUrl(const QUrl &url) override {
        urls << url;
        return urlOk;
    }
};

} // namespace velmora::test
