#pragma once

#include "security/login.h"

#include <QString>

#include <functional>

class QAction;
class QPushButton;
class QTreeView;
class QWidget;

namespace velmora::books {

/// The cancellation as the settings card and the booking lists offer it:
/// finds the booking (a refusal shows its box), asks "Stornierung" with the
/// core's question, cancels and confirms with "OK". True when cancelled.
bool storno_mit_frage(QWidget *parent, const UserRecord &user, const QString &belegnr);
bool storno_mit_frage(QWidget *parent, const UserRecord &user, qint64 buchungId);

/// "Stornieren …" for the selected row of a booking list: in the list's
/// context menu and on its Delete key. Only for users who may cancel
/// (nullptr otherwise). `done` runs after a cancellation with the booking id.
QAction *add_storno_action(QTreeView *view, const UserRecord &user, std::function<void(qint64)> done);
/// A button that triggers the action; enabled while a row is selected.
QPushButton *storno_button(QTreeView *view, QAction *action);
/// Selects the row with this id again after a reload (and makes it current).
void select_row_id(QTreeView *view, qint64 id);

} // namespace velmora::books
