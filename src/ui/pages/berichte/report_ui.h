#pragma once

// What the report pages ask of the desktop: file-save dialogs, message
// boxes, a text question, opening and printing a file. Tests replace them.

#include "security/login.h"
#include <QString>

#include <functional>

class QFrame;
class QHBoxLayout;
class QPlainTextEdit;
class QWidget;

namespace velmora {

class WjChooser;

struct ReportUi {
    /// Returns the chosen path, or an empty text when cancelled.
    std::function<QString(QWidget *parent, const QString &proposedName, const QString &filter,
                          const QString &suffix)>
        saveFile;
    /// kind: "info", "warning" or "error".
    std::function<void(QWidget *parent, const QString &kind, const QString &title, const QString &text)> message;
    /// Returns the entered text; `ok` false when cancelled.
    std::function<QString(QWidget *parent, const QString &title, const QString &label, bool *ok)> askText;
    /// Opens a file with its associated program.
    std::function<void(const QString &path)> openFile;
    /// Hands a PDF to the printer; throws on failure.
    std::function<void(const QString &path)> printFile;
    /// The dialog with a booking's receipt files.
    std::function<void(QWidget *parent, const UserRecord &user, qint64 buchungId)> showBelege;
};

/// The hooks in use (desktop defaults until a test or the window sets them).
ReportUi &report_ui();

/// The read-only, non-wrapping preview box in Courier 11 pt inside a white
/// area with corner radius 10.
QPlainTextEdit *make_preview_box(QWidget *parent, QFrame **area);

/// The BAO data export of the chooser's fiscal year ("📥 BAO-Export").
void _do_bao_export(QWidget *parent, const WjChooser *chooser, const QString &benutzer);

} // namespace velmora
