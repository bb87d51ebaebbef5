/*
 * Cancels a booking after a question and ties that flow to a list view. Both storno_mit_frage
 * overloads run storno_flow, which shows its own boxes and reports only whether it succeeded. The
 * action from add_storno_action takes the id from the selected row, and storno_button merely
 * triggers that action, so context menu, Delete key and button share one path.
 */
#include "pages/books/storno_aktion.h"

#include "buchhaltung/storno.h"
#include "db/connection.h"
#include "kit/table.h"
#include "kit/widgets.h"
#include "pages/books/ui_common.h"
#include "verwaltung/rechte.h"

#include <QAction>
#include <QItemSelectionModel>
#include <QPushButton>
#include <QTreeView>

namespace velmora::books {
namespace {

template <class Key>
bool storno_flow(QWidget *parent, const UserRecord &user, const Key &key) {
    StornoKandidat k;
    // The lookup is finished before the question opens, so the database callback does not span the
    // wait for an answer.
    if (!guarded(parent, [&] { db_connection([&](Connection &c) { k = find_storno_kandidat(c, key); }); }))
        return false;
    if (!ask_yes_no(parent, QStringLiteral("Stornierung"), storno_frage(k)))
        return false;
    // The key is passed again, not the candidate found above; the result replaces k, so the
    // closing box describes the cancellation made.
    if (!guarded(parent, [&] { k = storno_buchung(user, key); }))
        return false;
    show_info(parent, QStringLiteral("OK"), storno_info(k));
    return true;
}

/// The booking id of the first selected row, 0 without one.
qint64 selected_id(QTreeView *view) {
    const QList<int> rows = selected_rows(view);
    auto *model = qobject_cast<TableModel *>(view->model());
    if (rows.isEmpty() || !model)
        return 0;
    bool ok = false;
    // The row id is read through its text; one that does not parse as a number becomes 0, the same
    // as no selection.
    const qint64 id = model->rowId(rows.first()).toString().toLongLong(&ok);
    return ok ? id : 0;
}

} // namespace

bool storno_mit_frage(QWidget *parent, const UserRecord &user, const QString &belegnr) {
    return storno_flow(parent, user, belegnr.trimmed());
}

bool storno_mit_frage(QWidget *parent, const UserRecord &user, qint64 buchungId) {
    return storno_flow(parent, user, buchungId);
}

QAction *add_storno_action(QTreeView *view, const UserRecord &user, std::function<void(qint64)> done) {
    if (!has_recht(user, Recht::Stornieren))
        return nullptr;
    auto *action = new QAction(QStringLiteral("Stornieren …"), view);
    action->setShortcut(QKeySequence(Qt::Key_Delete));
    // Delete fires only while the list itself has the focus, so text fields on the page keep the
    // key.
    action->setShortcutContext(Qt::WidgetShortcut);
    action->setToolTip(QStringLiteral("Die gewählte Buchung stornieren (Entf)"));
    view->addAction(action);
    view->setContextMenuPolicy(Qt::ActionsContextMenu);
    QObject::connect(action, &QAction::triggered, view, [view, user, done = std::move(done)] {
        const qint64 id = selected_id(view);
        if (id == 0) {
            show_warning(view, QStringLiteral("Hinweis"), QStringLiteral("Bitte zuerst eine Buchung auswählen."));
            return;
        }
        if (storno_mit_frage(view, user, id) && done)
            done(id);
    });
    return action;
}

// Needs a non-null action, so callers must test the result of add_storno_action first, and a view
// that already has its model.
QPushButton *storno_button(QTreeView *view, QAction *action) {
    QPushButton *b = make_button(action->text(), QStringLiteral("danger"), 12, false, 30, [action] { action->trigger(); });
    b->setToolTip(action->toolTip());
    const auto follow = [view, b] { b->setEnabled(!selected_rows(view).isEmpty()); };
    follow();
    // the model replaces its selection model only with the model; both stay
    QObject::connect(view->selectionModel(), &QItemSelectionModel::selectionChanged, b, follow);
    // A model reset drops the selection without selectionChanged; without this connection the
    // button would stay enabled after a reload.
    QObject::connect(view->model(), &QAbstractItemModel::modelReset, b, follow);
    return b;
}

void select_row_id(QTreeView *view, qint64 id) {
    auto *model = qobject_cast<TableModel *>(view->model());
    if (!model)
        return;
    for (int r = 0; r < model->rowCount(); ++r)
        if (model->rowId(r).toString().toLongLong() == id) {
            const QModelIndex i = model->index(r, 0);
            view->selectionModel()->setCurrentIndex(i, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
            view->scrollTo(i);
            return;
        }
}

} // namespace velmora::books
