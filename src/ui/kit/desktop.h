#pragma once

#include <QString>
#include <QStringList>

class QPrinter;
class QUrl;
class QWidget;

namespace velmora {

enum class MsgKind { Info, Warning, Error, Question };

/// What pages and dialogs ask of the desktop: message boxes, file dialogs, a
/// line of text, opening files, the print dialog, web and mail links. The program
/// uses the system's; a test puts in its own with set_desktop, so that no
/// test opens a window of its own or starts another program.
class Desktop {
  public:
    virtual ~Desktop() = default;
    /// A modal message box; for a question the answer (true = "Ja").
    virtual bool message(QWidget *parent, MsgKind kind, const QString &title, const QString &text);
    /// The files chosen to open, starting in `dir` (empty when cancelled);
    /// one at most unless `multiple`.
    virtual QStringList openFiles(QWidget *parent, const QString &title, const QString &dir, const QString &filter,
                                  bool multiple);
    /// The path to save under, proposed as `proposedName` in the home folder
    /// (empty when cancelled).
    virtual QString saveFile(QWidget *parent, const QString &proposedName, const QString &filter,
                             const QString &suffix);
    /// A folder chosen under `title`, starting in the home folder (empty when
    /// cancelled).
    virtual QString chooseFolder(QWidget *parent, const QString &title);
    /// A line of text; `ok` false when cancelled.
    virtual QString askText(QWidget *parent, const QString &title, const QString &label, bool *ok);
    /// Opens a file or folder with its associated program; an error box on
    /// failure.
    virtual void openFile(const QString &path, QWidget *parent = nullptr);
    /// The names of the printers set up on this computer.
    virtual QStringList printerNames();
    /// The system's print dialog for `printer`; false when cancelled or
    /// when this build cannot print (it says so).
    virtual bool choosePrinter(QWidget *parent, QPrinter &printer);
    /// Opens a web address or a mail link; false when the system could not.
    virtual bool openUrl(const QUrl &url);
};

/// The desktop in use.
Desktop &desktop();
/// Puts `d` (not owned) in place of the system's; nullptr puts it back.
void set_desktop(Desktop *d);

} // namespace velmora
