#pragma once

#include "kit/desktop.h"
#include "kit/table.h"

#include <QString>
#include <QStringList>

#include <functional>

class QWidget;

class QLabel;
class QVBoxLayout;

namespace velmora::books {

void show_info(QWidget *parent, const QString &title, const QString &text);
void show_warning(QWidget *parent, const QString &title, const QString &text);
void show_error(QWidget *parent, const QString &title, const QString &text);
bool ask_yes_no(QWidget *parent, const QString &title, const QString &text);

/// Boxes and file dialogs of the books pages, through the desktop seam.
QStringList pick_files(QWidget *parent, const QString &title, const QStringList &filters);
QString pick_file(QWidget *parent, const QString &title, const QStringList &filters);

/// Runs `fn`; refused input shows its error box (a warning for a Hinweis),
/// any other failure an error box. Returns true when `fn` went through.
bool guarded(QWidget *parent, const std::function<void()> &fn);

/// Opens a file with the program the system associates with it; a missing
/// file or a failure shows an error box.
void open_file_external(QWidget *parent, const QString &path);

/// The scrollable frame of a page with a 20 px margin; `inner` receives the
/// widget the content belongs to, the returned layout takes the content.
QVBoxLayout *page_layout(QWidget *page, QWidget *&inner);

/// Places a table below the filter bar and the grey count line below it;
/// hands out the view and model and returns the count line. `beside` (an
/// action on the selected row) stands at the right end of that line.
QLabel *place_table(QVBoxLayout *v, const TreeHandle &t, QTreeView *&view, TableModel *&model,
                    QWidget *beside = nullptr);

} // namespace velmora::books
