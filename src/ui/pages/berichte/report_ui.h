#pragma once

// The report pages' shared parts: the receipt dialog, the preview box and
// the BAO export.

#include "kit/desktop.h"
#include "security/login.h"
#include <QString>

#include <functional>

class QFrame;
class QHBoxLayout;
class QPlainTextEdit;
class QWidget;

namespace velmora {

class WjChooser;

/// The dialog with a booking's receipt files, as the report pages open it
/// (the desktop's own services are in kit/desktop.h).
struct ReportUi {
    std::function<void(QWidget *parent, const UserRecord &user, qint64 buchungId)> showBelege;
};

/// The dialog in use (a test may replace it).
ReportUi &report_ui();

/// The read-only, non-wrapping preview box in Courier 11 pt inside a white
/// area with corner radius 10.
QPlainTextEdit *make_preview_box(QWidget *parent, QFrame **area);

/// The BAO data export of the chooser's fiscal year ("📥 BAO-Export").
void _do_bao_export(QWidget *parent, const WjChooser *chooser, const UserRecord &user);

} // namespace velmora
