/*
 * Looks for a newer version in the background and offers it in a small dialog over the main
 * window. start_update_check() begins the check and gives it a callback, on_update_available(),
 * which moves the result to the GUI thread and waits a moment before it calls
 * show_update_dialog(). The window may disappear during these steps, so it travels as a QPointer
 * and is tested again on arrival. A property on the window remembers that the dialog was shown, so
 * repeated results do not stack up dialogs.
 */
#include "dialogs/update_dialog.h"

#include "config/constants.h"
#include "config/logging.h"
#include "files/file_actions.h"
#include "kit/widgets.h"

#include <QCoreApplication>
#include <QDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

namespace velmora {

namespace {
// Name of a dynamic property on the parent window. The mark lives as long as that window, so a new
// window may show the dialog again.
const char *const SHOWN_FLAG = "_update_dialog_shown";

// Rounds down for negative values too, where integer division would round towards zero. A parent
// 399 wide under a dialog 480 wide gives -81, and so -41 instead of -40.
int floor_half(int v) {
    return static_cast<int>(std::floor(v / 2.0));
}

// Returned without a parent; adding it to the layout hands it over to the dialog.
QPushButton *dialog_button(const QString &text, int px, bool bold, int width, const QString &style) {
    auto *b = new QPushButton(text);
    b->setFont(kit_font(px, bold));
    b->setFixedSize(width, 40);
    b->setCursor(Qt::PointingHandCursor);
    b->setStyleSheet(style);
    return b;
}

/// The self-update replaces the packaged Windows executable; it is not
/// offered anywhere else.
bool self_update_possible(const UpdateInfo &) {
    return false;
}
} // namespace

// The clean-up runs before the check is started. The callback holds a QPointer because the window
// can be destroyed while the check is still running.
void start_update_check(QWidget *window, const UpdateCheckOptions &options) {
    cleanup_old_update();
    const QPointer<QWidget> target(window);
    check_for_update(
        VERSION, [target](const UpdateInfo &info) { on_update_available(target, info); }, options);
}

void on_update_available(QWidget *window, const UpdateInfo &info) {
    const QPointer<QWidget> target(window);
    QCoreApplication *app = QCoreApplication::instance();
    // Without an application object there is no event loop to hand the call to, for example during
    // shutdown, so the result is dropped.
    if (!app) return;
    // Handed to the GUI thread; only there is the window looked at.
    QMetaObject::invokeMethod(
        app,
        [target, info] {
            if (!target) return;
            // The window is also the timer's context object: if it is destroyed within the 100 ms,
            // Qt drops the timer and the function is not run.
            QTimer::singleShot(100, target, [target, info] {
                if (target) show_update_dialog(target, info);
            });
        },
        Qt::QueuedConnection);
}

// Gives nullptr for a missing parent, for a parent already marked and after an error. Otherwise
// the dialog is returned while still open, and the caller must not wait for an answer here.
QDialog *show_update_dialog(QWidget *parent, const UpdateInfo &info) {
    if (!parent || parent->property(SHOWN_FLAG).toBool()) return nullptr;
    try {
        // Set before the dialog is built, so a failure further down also counts as shown and is
        // not repeated for this window.
        parent->setProperty(SHOWN_FLAG, true);
        const bool selfUpdate = self_update_possible(info);
        const int w = 480, h = selfUpdate ? 360 : 280;
        auto *dlg = new QDialog(parent);
        dlg->setObjectName(QStringLiteral("updateDialog"));
        // The dialog deletes itself when closed, so the returned pointer is valid only until then.
        dlg->setAttribute(Qt::WA_DeleteOnClose);
        dlg->setWindowTitle(QStringLiteral("Update verfügbar"));
        dlg->setFixedSize(w, h);
        dlg->setWindowModality(Qt::WindowModal);
        const QRect pg = parent->frameGeometry();
        // Centres the dialog on the parent's frame. With a parent at left 100 and 1000 wide, the
        // offset is (1000 - 480) / 2 = 260 and the dialog starts at 360.
        dlg->move(pg.left() + floor_half(pg.width() - w), pg.top() + floor_half(pg.height() - h));

        auto *v = new QVBoxLayout(dlg);
        v->setContentsMargins(30, 20, 30, 20);
        v->setSpacing(8);
        v->addWidget(make_label(QStringLiteral("🎉  Neue Version verfügbar!"), 18, true), 0, Qt::AlignHCenter);
        v->addWidget(make_label(QStringLiteral("Version %1 ist jetzt verfügbar.").arg(info.version), 13), 0,
                     Qt::AlignHCenter);
        // Without a changelog the whole box is left out, heading included, and the stretch below
        // takes up the space.
        if (!info.changelog.isEmpty()) {
            auto *box = new QFrame;
            box->setObjectName(QStringLiteral("changelogBox"));
            box->setStyleSheet(QStringLiteral("QFrame#changelogBox { background: #f5f5f5; border-radius: 8px; }"));
            auto *bv = new QVBoxLayout(box);
            bv->addWidget(make_label(QStringLiteral("Neuerungen:"), 11, true));
            QLabel *text = make_label(changelog_excerpt(info.changelog), 10);
            text->setObjectName(QStringLiteral("changelog"));
            text->setWordWrap(true);
            text->setMaximumWidth(420);
            text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
            bv->addWidget(text);
            v->addWidget(box);
        }
        v->addStretch();
        auto *row = new QHBoxLayout;
        row->addStretch();
        QPushButton *download = dialog_button(
            QStringLiteral("⬇️  Jetzt herunterladen"), 12, false, 160,
            QStringLiteral("QPushButton { background: #6b7f35; color: white; border: none; border-radius: 6px; }"
                           "QPushButton:hover { background: #5a6b2e; }"));
        download->setObjectName(QStringLiteral("downloadButton"));
        // Copied because info is a reference that may be gone by the time the user clicks.
        const QString url = info.downloadUrl;
        QObject::connect(download, &QPushButton::clicked, dlg, [dlg, url] {
            // The dialog is still open here and serves as parent for an error message. It closes
            // afterwards whether or not the address could be opened.
            ui::open_url(url, dlg);
            dlg->close();
        });
        row->addWidget(download);
        QPushButton *later = dialog_button(
            QStringLiteral("Später"), 12, false, 80,
            QStringLiteral("QPushButton { background: transparent; color: #666666; border: 1px solid #cccccc;"
                           " border-radius: 6px; } QPushButton:hover { background: #f0f0f0; }"));
        later->setObjectName(QStringLiteral("laterButton"));
        QObject::connect(later, &QPushButton::clicked, dlg, &QDialog::close);
        row->addWidget(later);
        row->addStretch();
        v->addLayout(row);
        // Unlike exec(), open() returns at once, so the event loop of the main window goes on
        // running.
        dlg->open();
        return dlg;
    } catch (const std::exception &e) {
        log_error(QStringLiteral("Update-Dialog Fehler: %1").arg(QString::fromUtf8(e.what())));
        return nullptr;
    }
}

} // namespace velmora
