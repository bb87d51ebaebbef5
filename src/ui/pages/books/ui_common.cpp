/*
 * Sends message boxes, file choices and the opening of files through desktop(), and builds the
 * page frame and table block the pages share. guarded wraps an action: it turns an exception into
 * a box and a false return, so callers can simply stop on false.
 */
#include "pages/books/ui_common.h"

#include "config/logging.h"
#include "util/errors.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>
#include "kit/widgets.h"

#include <QFileInfo>

namespace velmora::books {
namespace {
bool box(QWidget *parent, MsgKind kind, const QString &title, const QString &text) {
    return desktop().message(parent, kind, title, text);
}
} // namespace

void show_info(QWidget *p, const QString &t, const QString &x) { box(p, MsgKind::Info, t, x); }
void show_warning(QWidget *p, const QString &t, const QString &x) { box(p, MsgKind::Warning, t, x); }
void show_error(QWidget *p, const QString &t, const QString &x) { box(p, MsgKind::Error, t, x); }
bool ask_yes_no(QWidget *p, const QString &t, const QString &x) { return box(p, MsgKind::Question, t, x); }

QStringList pick_files(QWidget *parent, const QString &title, const QStringList &filters) {
    return desktop().openFiles(parent, title, QString(), filters.join(QStringLiteral(";;")), true);
}

QString pick_file(QWidget *parent, const QString &title, const QStringList &filters) {
    // An empty list yields an empty string here, so callers test isEmpty() and need no index
    // check.
    return desktop().openFiles(parent, title, QString(), filters.join(QStringLiteral(";;")), false).value(0);
}

bool guarded(QWidget *parent, const std::function<void()> &fn) {
    try {
        fn();
        return true;
    } catch (const InputError &e) {
        // An InputError brings its own title, and its severity picks the box; the branches below
        // use a fixed title.
        if (e.severity() == Severity::Hinweis)
            show_warning(parent, e.title(), e.message());
        else
            show_error(parent, e.title(), e.message());
    } catch (const VereinError &e) {
        show_error(parent, QStringLiteral("Fehler"), e.message());
    } catch (const std::exception &e) {
        // Only failures outside the two types above are logged.
        log_error(QStringLiteral("Aktion fehlgeschlagen: %1").arg(error_text(e)));
        show_error(parent, QStringLiteral("Fehler"), error_text(e));
    }
    return false;
}

void open_file_external(QWidget *parent, const QString &path) {
    // isFile() is false for a folder as well as for a missing path, so neither is handed to
    // desktop().
    if (!QFileInfo(path).isFile()) {
        show_error(parent, QStringLiteral("Fehler"), QStringLiteral("Datei nicht gefunden:\n%1").arg(path));
        return;
    }
    desktop().openFile(path, parent);
}

QVBoxLayout *page_layout(QWidget *page, QWidget *&inner) {
    // The outer layout is installed on the page itself, so the page must not have a layout yet.
    auto *outer = new QVBoxLayout(page);
    outer->setContentsMargins(0, 0, 0, 0);
    PageFrame pf = make_page_frame(page, 20);
    outer->addWidget(pf.scroll);
    inner = pf.inner;
    return pf.layout;
}

QLabel *place_table(QVBoxLayout *v, const TreeHandle &t, QTreeView *&view, TableModel *&model, QWidget *beside) {
    view = t.view;
    model = t.model;
    v->addWidget(t.frame);
    // The label starts empty; setting its text is left to the caller.
    QLabel *count = make_label(QString(), 11, false, QStringLiteral("grey"));
    if (!beside) {
        v->addWidget(count);
        return count;
    }
    auto *row = new QHBoxLayout;
    row->addWidget(count);
    row->addStretch();
    row->addWidget(beside);
    v->addLayout(row);
    return count;
}

} // namespace velmora::books
