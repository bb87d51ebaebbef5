/*
 * Attaches receipt files to a booking and lists the ones it has in a modal dialog. The file
 * picker, the dialog's button and files dropped on it all end in attach_files(), which returns how
 * many were attached. If that is more than zero the dialog closes with result 2, and
 * _show_belege_for_buchung() then builds a new one, which reads the list afresh. A replaceable
 * hook can take the dialog's place.
 */
#include "pages/books/belege_dialog.h"

#include "buchhaltung/belege.h"
#include "db/connection.h"
#include "kit/file_drop.h"
#include "kit/table.h"
#include "kit/widgets.h"
#include "pages/books/ui_common.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTreeView>
#include <QVBoxLayout>

namespace velmora::books {

int _attach_belege(QWidget *parent, const UserRecord &user, qint64 buchungId) {
    return attach_files(parent, user, buchungId, pick_files(parent, QStringLiteral("Belege auswählen"), beleg_filter()));
}

int attach_files(QWidget *parent, const UserRecord &user, qint64 buchungId, const QStringList &files) {
    if (files.isEmpty())
        return 0;
    // Declared outside the guarded call so that it is still 0 if attach_belege() throws before the
    // assignment; callers read that as nothing attached.
    int n = 0;
    guarded(parent, [&] {
        n = attach_belege(user, buchungId, files, [&](const QString &, const QString &error) {
            show_error(parent, QStringLiteral("Fehler"), QStringLiteral("Beleg konnte nicht kopiert werden:\n%1").arg(error));
        });
    });
    return n;
}

BelegeDialog::BelegeDialog(QWidget *parent, const UserRecord &user, qint64 buchungId)
    : QDialog(parent), m_user(user), m_id(buchungId) {
    resize(620, 480);
    setModal(true);
    build();
}

void BelegeDialog::build() {
    QList<BelegRow> belege;
    BuchungKopf kopf;
    db_connection([&](Connection &c) {
        belege = belege_for_buchung(c, m_id);
        kopf = buchung_kopf(c, m_id);
    });
    // If the booking is not found its id stands in for the receipt number, so id 57 gives the
    // title "Belege – 57".
    const QString nr = kopf.found ? kopf.belegnr : QString::number(m_id);
    setWindowTitle(QStringLiteral("Belege – %1").arg(nr));
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(16, 16, 16, 16);
    v->addWidget(make_label(QStringLiteral("📎  Belege zu Buchung %1").arg(nr), 16, true));
    v->addWidget(make_label(kopf.beschreibung, 12, false, QStringLiteral("grey")));
    if (belege.isEmpty()) {
        v->addWidget(make_label(QStringLiteral("Keine Belege vorhanden."), 13, false, QStringLiteral("grey")));
        v->addStretch();
    } else {
        auto *scroll = new QScrollArea(this);
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        auto *inner = new QWidget;
        auto *list = new QVBoxLayout(inner);
        for (const BelegRow &b : belege) {
            m_names << b.originalName;
            auto *card = new QFrame;
            card->setProperty("card", QStringLiteral("true"));
            auto *h = new QHBoxLayout(card);
            h->setContentsMargins(10, 6, 10, 6);
            h->addWidget(make_label(QStringLiteral("📄 ") + b.originalName, 12));
            h->addStretch();
            // Copied for the lambda, because b refers to an entry of the local list, which is gone
            // once build() returns.
            const QString path = b.path();
            auto *open = make_button(QStringLiteral("Öffnen"), QStringLiteral("primary"), 11, false, 28,
                                     [this, path] { open_file_external(this, path); });
            open->setFixedWidth(70);
            h->addWidget(open);
            list->addWidget(card);
        }
        list->addStretch();
        // The scroll area takes ownership of inner, which was created without a parent. The layout
        // must be in place before this call, or inner would not be shown.
        scroll->setWidget(inner);
        v->addWidget(scroll, 1);
    }
    v->addWidget(make_button(QStringLiteral("➕ Weitere Belege anhängen"), QStringLiteral("primary"), 13, false, 34, [this] {
        // Cancelling the picker gives 0 and leaves the dialog open. The 2 is distinct from
        // QDialog's own Rejected (0) and Accepted (1).
        if (_attach_belege(this, m_user, m_id) > 0)
            done(2); // reopen with the new list
    }));
    v->addWidget(make_label(QStringLiteral("Sie können Dateien auch hierher ziehen."), 10, false, QStringLiteral("grey")));
    accept_file_drops(this, [this](const QStringList &files, const QPoint &) {
        if (attach_files(this, m_user, m_id, files) > 0)
            done(2);
    });
}

namespace {
std::function<void(qint64)> &belege_hook() {
    static std::function<void(qint64)> h;
    return h;
}
} // namespace

// Passing an empty function brings the dialog back, since the hook is tested before use.
void set_belege_hook(std::function<void(qint64)> hook) { belege_hook() = std::move(hook); }

void _show_belege_for_buchung(QWidget *parent, const UserRecord &user, qint64 buchungId) {
    if (belege_hook()) {
        belege_hook()(buchungId);
        return;
    }
    // A new dialog is built per round because build() runs only in the constructor. Closing it in
    // the usual way gives a result other than 2 and ends the loop.
    for (;;) {
        BelegeDialog dlg(parent, user, buchungId);
        if (dlg.exec() != 2)
            return;
    }
}

qint64 _on_tree_dblclick(QWidget *parent, const UserRecord &user, QTreeView *view) {
    const QList<int> rows = selected_rows(view);
    if (rows.isEmpty())
        return 0;
    auto *model = qobject_cast<TableModel *>(view->model());
    if (!model)
        return 0;
    bool ok = false;
    // A row id of "12" gives 12, while an empty or non-numeric one clears ok and the double click
    // does nothing.
    const qint64 id = model->rowId(rows.first()).toString().toLongLong(&ok);
    if (!ok)
        return 0;
    _show_belege_for_buchung(parent, user, id);
    return id;
}

} // namespace velmora::books
