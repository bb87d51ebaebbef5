/*
 * Runs the main window from an invisible start to the last close. _do_startup() opens the books,
 * then asks for legal consent, login and onboarding, and buildForUser() fills the window for that
 * user. The sidebar is built from the user's role and menu visibility; its buttons, the shortcuts
 * and the reloads all end in _show_page(), which hosts one page at a time in the content area.
 * m_currentPage, m_generation, m_pageCache and m_pageAfters describe that page and must change
 * together. A logout hides the window and goes through buildForUser() again with the next user.
 */
#include "mainwindow/main_window.h"

#include "app/navigation.h"
#include "app/onboarding.h"
#include "app_style.h"
#include "config/constants.h"
#include "config/logging.h"
#include "db/connection.h"
#include "db/hash_kette.h"
#include "db/settings.h"
#include "db/migrations.h"
#include "db/open_books.h"
#include "pages/books/ui_common.h"
#include "db/schema.h"
#include "dialogs/crash_dialog.h"
#include "dialogs/legal_dialog.h"
#include "dialogs/login_dialog.h"
#include "dialogs/onboarding_wizard.h"
#include "dialogs/update_dialog.h"
#include "files/file_actions.h"
#include "kit/toast.h"
#include "kit/widgets.h"
#include "pages/books/ui_common.h"
#include "prae/prae_schema.h"
#include "verwaltung/einstellungen.h"
#include "verwaltung/rechte.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QShortcut>

#include "help/handbuch_dialog.h"
#include "kit/wj_chooser.h"
#include "help/ueber_dialog.h"
#include <QStyleOptionButton>
#include <QStylePainter>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace velmora {

// Containers of these pages stay in m_pageCache when the user moves on and are shown again as they
// were. Any other page is dropped on leaving and built anew on the next visit, so it reads its
// data afresh.
const QStringList VereinsBuchhaltung::CACHED_PAGES{QStringLiteral("pflichten"),
                                                   QStringLiteral("vereinswissen")};

// Width for wrapped text. A content area that has not been laid out yet reports a tiny width, so
// below 400 the window's width less 300 stands in. With extra 40, a content width of 940 gives
// 900; a content width of 100 in a window of 1280 gives 1280 - 300 - 40 = 940; in a window of 700
// it would be 360, which the lower bound lifts to 500.
int wrap_length(int contentWidth, int windowWidth, int extra) {
    int w = contentWidth - extra;
    if (w < 400) w = windowWidth - 300 - extra;
    return std::max(500, w);
}

namespace {

/// A row that reacts to a click anywhere on it (group headers), and to
/// Return or Space when Tab has brought the focus to it.
class ClickRow : public QWidget {
  public:
    explicit ClickRow(std::function<void()> fn) : m_fn(std::move(fn)) {
        setCursor(Qt::PointingHandCursor);
        setProperty("transparent", true);
        setProperty("navGroupRow", true);
        setAttribute(Qt::WA_StyledBackground); // draws its focus frame
        setFocusPolicy(Qt::TabFocus);
    }

  protected:
    void mouseReleaseEvent(QMouseEvent *e) override {
        // Acts on release, and only inside the row: a user who pressed by mistake can drag off the
        // row and let go without toggling the group.
        if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint())) m_fn();
    }
    void keyPressEvent(QKeyEvent *e) override {
        if (is_activation_key(e)) {
            m_fn();
            // Returning without the base class keeps the key here; QWidget would ignore it and
            // pass it on to the parent.
            return;
        }
        QWidget::keyPressEvent(e);
    }

  private:
    std::function<void()> m_fn;
};

/// A sidebar entry: the page's name on the left and its keyboard hint
/// ("Strg+D") right-aligned, so that the hints of all entries line up. The
/// button's text stays the whole entry for tests and screen readers.
class NavButton : public QPushButton {
  public:
    explicit NavButton(const QString &label) : QPushButton(label) {
        const int at = label.indexOf(QStringLiteral("Strg+"));
        // "Dashboard  Strg+D" becomes the name "Dashboard" and the hint "Strg+D". A label without
        // a hint gives -1 and one that starts with it gives 0; both leave m_hint empty, and
        // paintEvent() then draws the button the ordinary way.
        if (at > 0) {
            m_name = label.left(at).trimmed();
            m_hint = label.mid(at).trimmed();
        }
    }
    QString hint() const { return m_hint; }

  protected:
    void keyPressEvent(QKeyEvent *e) override {
        // QPushButton clicks on Space by itself, but on Return only as a default button of a
        // dialog, so Return is handled here for users who reach the entry with Tab.
        if (is_return_key(e)) {
            click();
            return;
        }
        QPushButton::keyPressEvent(e);
    }
    void paintEvent(QPaintEvent *e) override {
        if (m_hint.isEmpty()) {
            QPushButton::paintEvent(e);
            return;
        }
        QStylePainter p(this);
        QStyleOptionButton opt;
        initStyleOption(&opt);
        // Only the copy in the style option is shortened. The style draws frame, background and
        // name from it, while text() still returns the whole entry.
        opt.text = m_name;
        p.drawControl(QStyle::CE_PushButton, opt);
        QFont f = font();
        // pixelSize() is -1 for a font that was set in points, which would give -2 here; the lower
        // bound of 8 keeps the size valid in that case too.
        f.setPixelSize(std::max(8, f.pixelSize() - 1));
        p.setFont(f);
        QColor c = opt.palette.color(QPalette::ButtonText);
        c.setAlphaF(0.75);
        p.setPen(c);
        p.drawText(rect().adjusted(0, 0, -12, 0), Qt::AlignRight | Qt::AlignVCenter, m_hint);
    }

  private:
    QString m_name;
    QString m_hint;
};

QFrame *sidebar_divider() {
    auto *d = new QFrame;
    d->setProperty("sidebarDivider", true);
    d->setFixedHeight(1);
    return d;
}

} // namespace

// Leaves a window of one pixel with no opacity, and touches neither database nor user.
// buildForUser() sets the real title and minimum size, and _show_window() brings back opacity and
// size.
VereinsBuchhaltung::VereinsBuchhaltung() {
    setWindowTitle(QStringLiteral("VelmoraVerein – Wird geladen..."));
    setGeometry(0, 0, 1, 1);
    setWindowOpacity(0.0);
    log_info(QStringLiteral("Hauptfenster erstellt, warte auf die Ereignisschleife"));
}

VereinsBuchhaltung::~VereinsBuchhaltung() = default;

// ---------------------------------------------------------------- start-up

void VereinsBuchhaltung::end_startup(const QString &logLine) {
    log_info(logLine);
    // The database is shut before the signal goes out, so whoever reacts to startupFinished(false)
    // by ending the program finds it closed already.
    shutdown_db();
    Q_EMIT startupFinished(false);
}

void VereinsBuchhaltung::_do_startup() {
    log_info(QStringLiteral("_do_startup gestartet (Ereignisschleife läuft)"));
    try {
        // Comes before the first message or dialog, so that these are drawn in the theme as well.
        apply_theme(Theme::Light);
        // the configuration was loaded before the window; the PRAE page
        // reports missing PRAE tables itself (prepare_books logs them)
        const BooksOpened opened = prepare_books();
        // These warnings do not stop the start: once the user has closed them, it goes on to the
        // legal notice and the login.
        for (const QString &hinweis : opened.schemaHinweise)
            books::show_warning(this, QStringLiteral("Hash-Kette"),
                         hinweis + QStringLiteral("\n\nDie Bücher wurden außerhalb des Programms verändert."));

        // From here each step is a gate: the dialog blocks in exec(), and a refusal leaves through
        // end_startup() before the window has been built or shown. The order matters, as
        // onboarding needs the user that the login returns.
        if (db_connection([](Connection &c) { return needs_legal_acceptance(c); })) {
            log_info(QStringLiteral("Rechtliche Hinweise…"));
            LegalDialog legal(this);
            center_on_screen(&legal);
            legal.exec();
            if (!legal.accepted()) {
                end_startup(QStringLiteral("Rechtliche Hinweise abgelehnt"));
                return;
            }
        }

        log_info(QStringLiteral("Login-Dialog…"));
        LoginDialog login(this);
        center_on_screen(&login);
        login.exec();
        if (!login.result().valid()) {
            end_startup(QStringLiteral("Login abgebrochen"));
            return;
        }
        // A copy of its own, because the onboarding check, the log and buildForUser() all work
        // with this user.
        const UserRecord user = login.result();
        log_info(QStringLiteral("Login OK: %1 (%2)").arg(user.benutzername, user.rolle));

        if (db_connection([&user](Connection &c) { return needs_onboarding(c, user); })) {
            log_info(QStringLiteral("Onboarding-Wizard…"));
            OnboardingWizard wizard(this);
            center_on_screen(&wizard);
            wizard.exec();
            if (!wizard.completed()) {
                end_startup(QStringLiteral("Onboarding abgebrochen"));
                return;
            }
        }

        buildForUser(user);
        _show_window();
        log_info(QStringLiteral("✅ Hauptfenster bereit und sichtbar"));
        m_autoBackup = new QTimer(this);
        // 1800000 ms are 30 minutes. The timer fires once and _auto_backup() starts it again when
        // it is done, so the pause counts from the end of a backup and a slow one cannot pile up
        // with the next.
        m_autoBackup->setSingleShot(true);
        connect(m_autoBackup, &QTimer::timeout, this, &VereinsBuchhaltung::_auto_backup);
        m_autoBackup->start(1800000);
        // plain backups of the older form: asked once the window stands
        if (m_backup)
            QTimer::singleShot(0, this, [this] {
                ui::offer_recovery_key(this, m_user);
                ui::offer_plain_backups(this, m_user);
            });
        // Set before the signal, so that a slot connected to startupFinished already sees the
        // window as started.
        m_started = true;
        Q_EMIT startupFinished(true);
    } catch (const std::exception &e) {
        // Nothing may leave an invisible window running.
        handle_crash(crash_info_from(e));
        Q_EMIT startupFinished(false);
    }
}

// Fills the window for one user, at the first login and again after each logout. m_user has to be
// set first, since the backup, the sidebar, the page rights and the shortcuts all read it.
// _build_ui() must precede _show_page(), which returns without doing anything while there is no
// content area.
void VereinsBuchhaltung::buildForUser(const UserRecord &user) {
    m_user = user;
    WjChooser::vergessen(); // whoever logs in starts in the running year
    log_info(QStringLiteral("Hauptfenster wird aufgebaut…"));
    m_currentPage.clear();
    m_generation = 0;
    // Drops the entries only. The containers are children of the old content area and go with it
    // when _build_ui() sets a new central widget.
    m_pageCache.clear();
    // This forgets the timers without stopping them. After a logout that has been done already by
    // cancel_page_timers() in _logout().
    m_pageAfters.clear();
    setWindowTitle(QStringLiteral("VelmoraVerein v%1 – %2").arg(VERSION, CLAIM));
    setMinimumSize(1200, 750);
    m_vereinsname = db_connection([](Connection &c) {
        return setting::VEREINSNAME.get(c);
    });
    if (m_backup) {
        // A failed backup is logged and swallowed here, because it must not keep the user from
        // logging in.
        try {
            m_backup(m_user.benutzername);
        } catch (const std::exception &e) {
            log_warning(QStringLiteral("Backup beim Start fehlgeschlagen: %1").arg(error_text(e)));
        }
    }
    start_update_check(this);
    // the hash chain is checked beside the work; a break is logged and the
    // dashboard shows it
    QPointer<VereinsBuchhaltung> self(this);
    // The result may come when this window is gone, hence the QPointer. The call is queued to qApp
    // and not to the window: it runs on the GUI thread, the result is logged in either case, and
    // only the dashboard reload depends on the window still being there.
    start_background_chain_check([self](const KettenPruefung &r) {
        QMetaObject::invokeMethod(
            qApp,
            [self, r] {
                if (r.nicht_bestanden())
                    log_error(r.text());
                else
                    log_info(r.text());
                if (self && !r.intakt())
                    self->reloadDashboardWhenFree();
            },
            Qt::QueuedConnection);
    });
    _build_ui();
    log_info(QStringLiteral("UI aufgebaut, lade Dashboard…"));
    _show_page(QStringLiteral("dashboard"));
    _bind_shortcuts();
}

// Makes the window visible after buildForUser(). The size of 1280 x 800 is what the user gets back
// on leaving the maximized state. Maximizing, raising and activating follow at 50, 200 and 300 ms,
// so each acts on a window that show() has already handed to the window system.
void VereinsBuchhaltung::_show_window() {
    setWindowOpacity(1.0);
    resize(1280, 800);
    show();
    QTimer::singleShot(50, this, &VereinsBuchhaltung::_maximize_window);
    QTimer::singleShot(200, this, [this] { raise(); });
    QTimer::singleShot(300, this, [this] { activateWindow(); });
}

void VereinsBuchhaltung::_maximize_window() {
    try {
        // Adds the flag to the present state instead of replacing it, so other state bits survive.
        setWindowState(windowState() | Qt::WindowMaximized);
    } catch (const std::exception &e) {
        log_warning(QStringLiteral("Fenster-Maximierung fehlgeschlagen: %1").arg(error_text(e)));
        resize(1600, 900);
    }
}

// Runs when the 30 minutes are up. An empty result of m_backup means that no success is logged,
// and an exception only becomes a warning; in both cases the timer is started again below, so one
// failure does not end the series.
void VereinsBuchhaltung::_auto_backup() {
    try {
        if (m_backup && !m_backup(m_user.benutzername).isEmpty())
            log_info(QStringLiteral("Auto-Backup erstellt"));
    } catch (const std::exception &e) {
        log_warning(QStringLiteral("Auto-Backup fehlgeschlagen: %1").arg(error_text(e)));
    }
    if (m_autoBackup) m_autoBackup->start(1800000);
}

void VereinsBuchhaltung::closeEvent(QCloseEvent *e) {
    // Every close event shuts the database, whether it comes from the window frame, from Ctrl+Q or
    // from a login cancelled after a logout. Nothing that needs the books may run in this window
    // afterwards.
    shutdown_db();
    e->accept();
}

// Ends the session and leads either to a new user or to the end of the program. The logout has to
// be recorded while m_user is still known; then the user is cleared, and the backup and page
// timers are stopped so that they do not fire for nobody while the login dialog runs its own event
// loop.
void VereinsBuchhaltung::_logout() {
    // With m_user cleared below, a second call during the login dialog stops here and no second
    // logout is recorded.
    if (!m_user.valid()) return;
    try {
        record_logout(m_user);
    } catch (const std::exception &e) {
        // logging out is the safe way: it goes on, the log says what is missing
        log_error(QStringLiteral("Abmeldung nicht im Änderungsprotokoll: %1").arg(error_text(e)));
    }
    m_user = UserRecord{};
    if (m_autoBackup) m_autoBackup->stop();
    cancel_page_timers();
    hide();
    LoginDialog login(this);
    center_on_screen(&login);
    login.exec();
    if (!login.result().valid()) {
        log_info(QStringLiteral("Login nach Abmeldung abgebrochen"));
        // Qt delivers the close event to a hidden window too, so closeEvent() still shuts the
        // database before the signal is sent.
        close();
        Q_EMIT startupFinished(false);
        return;
    }
    log_info(QStringLiteral("Login OK: %1 (%2)").arg(login.result().benutzername, login.result().rolle));
    buildForUser(login.result());
    _show_window();
    // The same timer object serves the next user and starts over with the full 30 minutes. It does
    // not exist if the window was built without _do_startup().
    if (m_autoBackup) m_autoBackup->start(1800000);
}

void VereinsBuchhaltung::_change_password() {
    OwnPasswordDialog d(m_user, this);
    center_on_screen(&d);
    d.exec();
    if (d.succeeded())
        books::show_info(this, QStringLiteral("OK"), QStringLiteral("Passwort geändert."));
}

// ---------------------------------------------------------------- layout

QSet<QString> VereinsBuchhaltung::_get_menu_visibility() const {
    const QStringList keys = db_connection([this](Connection &c) { return get_menu_visibility(c, m_user.id); });
    return QSet<QString>(keys.begin(), keys.end());
}

void VereinsBuchhaltung::_build_ui() {
    // Sidebar and content area are built from scratch on each call; nothing of an earlier layout
    // is reused.
    const QSet<QString> visible = _get_menu_visibility();
    QList<QPair<QString, QStringList>> groups;
    // An entry needs both the role's right and the user's own menu visibility, and a group left
    // with no entry is dropped together with its heading. With three entries, of which the role
    // allows two and the user has hidden one of those, the group keeps a single button.
    for (const SidebarGroup &g : SIDEBAR_GROUPS()) {
        QStringList keys;
        for (const SidebarEntry &e : g.entries)
            if (role_has(m_user.rolle, e.recht) && visible.contains(e.key)) keys.append(e.key);
        if (!keys.isEmpty()) groups.append({g.title, keys});
    }
    auto *central = new QWidget;
    central->setObjectName(QStringLiteral("velmoraContent"));
    auto *h = new QHBoxLayout(central);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(0);
    setCentralWidget(central); // replaces (and deletes) an earlier layout
    _build_fallback_sidebar(groups);
    h->addWidget(m_sidebar);

    auto *right = new QWidget;
    right->setProperty("transparent", true);
    auto *rv = new QVBoxLayout(right);
    rv->setContentsMargins(0, 0, 0, 0);
    rv->setSpacing(0);
    m_contentArea = new QWidget;
    m_contentArea->setObjectName(QStringLiteral("contentArea"));
    m_contentArea->setProperty("transparent", true);
    auto *cl = new QVBoxLayout(m_contentArea);
    cl->setContentsMargins(0, 0, 0, 0);
    cl->setSpacing(0);
    // The stretch factors here and below give all spare width and height to the page, while the
    // sidebar keeps its fixed width.
    rv->addWidget(m_contentArea, 1);
    h->addWidget(right, 1);
    // over the page, outside every layout: fast entry does not push the form
    m_feedback = new Toast(right);
}

void VereinsBuchhaltung::_build_fallback_sidebar(const QList<QPair<QString, QStringList>> &groups) {
    // The three containers still point at widgets of the previous sidebar, which Qt deletes along
    // with the old central widget. They must be empty before the new groups are entered.
    m_navButtons.clear();
    m_navGroups.clear();
    m_groupOrder.clear();
    m_sidebar = new QFrame;
    m_sidebar->setObjectName(QStringLiteral("velmoraSidebar"));
    m_sidebar->setFixedWidth(SIDEBAR_WIDTH);
    auto *v = new QVBoxLayout(m_sidebar);
    v->setContentsMargins(0, 0, 0, 8);
    v->setSpacing(0);

    _build_sidebar_header(v);
    // The stretch of 1 gives the page list all the height that header and footer leave, so a long
    // list scrolls while logo and session buttons stay in view.
    v->addWidget(_build_nav_groups(groups), 1);
    _build_sidebar_footer(v);
}

// Logo card, version badge, the association's name and the user, a divider.
void VereinsBuchhaltung::_build_sidebar_header(QVBoxLayout *v) {
    auto *header = new QFrame;
    header->setObjectName(QStringLiteral("velmoraSidebarHeader"));
    auto *hl = new QVBoxLayout(header);
    hl->setContentsMargins(8, 8, 8, 8);
    hl->addWidget(make_logo(210, 16), 0, Qt::AlignCenter);
    auto *headerWrap = new QVBoxLayout;
    headerWrap->setContentsMargins(10, 12, 10, 8);
    headerWrap->addWidget(header);
    v->addLayout(headerWrap);

    auto *info = new QVBoxLayout;
    info->setContentsMargins(14, 0, 14, 8);
    info->setSpacing(4);
    auto *badgeRow = new QHBoxLayout;
    badgeRow->setSpacing(0);
    auto *badge = make_label(QStringLiteral("v") + VERSION, 9, true);
    badge->setObjectName(QStringLiteral("velmoraVersionBadge"));
    badge->setFixedSize(60, 20);
    badge->setAlignment(Qt::AlignCenter);
    badgeRow->addWidget(badge);
    badgeRow->addWidget(make_label(QStringLiteral("  BAO-berücksichtigt"), 9));
    badgeRow->addStretch();
    info->addLayout(badgeRow);
    // Kept as a member because setVereinsname() changes the text later without rebuilding the
    // sidebar. With a fixed width and word wrap, a long name grows downwards.
    m_lblVerein = make_label(m_vereinsname, 10);
    m_lblVerein->setWordWrap(true);
    m_lblVerein->setFixedWidth(210);
    m_lblVerein->setObjectName(QStringLiteral("lblVerein"));
    info->addWidget(m_lblVerein);
    info->addWidget(make_label(QStringLiteral("👤 %1 (%2)").arg(m_user.anzeigename, rolle_anzeige(m_user.rolle)), 9));
    v->addLayout(info);
    auto *divWrap = new QHBoxLayout;
    divWrap->setContentsMargins(12, 0, 12, 6);
    divWrap->addWidget(sidebar_divider());
    v->addLayout(divWrap);
}

// One collapsible group per title with a button per page, in a scroll area.
QScrollArea *VereinsBuchhaltung::_build_nav_groups(const QList<QPair<QString, QStringList>> &groups) {
    auto *scroll = new QScrollArea;
    // The inner list follows the width of the viewport, which is why it needs no horizontal scroll
    // bar.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *list = new QWidget;
    auto *lv = new QVBoxLayout(list);
    lv->setContentsMargins(0, 0, 0, 0);
    lv->setSpacing(2);
    // The items of all sidebar entries, for the labels with keyboard hints.
    QMap<QString, QString> labels;
    for (const SidebarGroup &g : SIDEBAR_GROUPS())
        for (const SidebarEntry &e : g.entries)
            labels.insert(e.key, e.label);
    for (const auto &[title, keys] : groups)
        _add_nav_group(lv, title, keys, labels);
    // Takes up the rest of the height, so that collapsed groups stay together at the top instead
    // of spreading out.
    lv->addStretch();
    scroll->setWidget(list);
    return scroll;
}

// A header row with arrow and title that toggles the group, and a button per
// page; only "DASHBOARD" and "TÄGLICHE ARBEIT" start expanded.
void VereinsBuchhaltung::_add_nav_group(QVBoxLayout *lv, const QString &title, const QStringList &keys,
                                        const QMap<QString, QString> &labels) {
    // Filled step by step and put into m_navGroups only at the end: the map stores a copy, so
    // arrow, items and state have to be complete by then.
    NavGroup grp;
    grp.keys = keys;
    grp.collapsed = !(title == QStringLiteral("DASHBOARD") || title == QStringLiteral("TÄGLICHE ARBEIT"));
    const QString t = title;
    // The row remembers the title and not the group, and _toggle_nav_group() looks it up at the
    // time of the click.
    auto *row = new ClickRow([this, t] { _toggle_nav_group(t); });
    auto *rl = new QHBoxLayout(row);
    rl->setContentsMargins(14, 8, 10, 2);
    rl->setSpacing(2);
    grp.arrow = make_label(grp.collapsed ? QStringLiteral("▸") : QStringLiteral("▾"), 11);
    grp.arrow->setFixedWidth(16);
    rl->addWidget(grp.arrow);
    rl->addWidget(make_label(title, 9, true), 1);
    lv->addWidget(row);
    // One widget holds all buttons of the group, so folding means hiding just this one.
    grp.items = new QWidget;
    auto *il = new QVBoxLayout(grp.items);
    il->setContentsMargins(6, 0, 6, 0);
    il->setSpacing(1);
    for (const QString &key : keys) {
        auto *b = new NavButton(labels.value(key));
        b->setProperty("nav", true);
        b->setFont(kit_font(12));
        b->setFixedHeight(BTN_HEIGHT_NAV);
        // The sidebar's width rules, not the label's.
        b->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        b->setCursor(Qt::PointingHandCursor);
        // reached with Tab, never taken by a click from the page's fields
        b->setFocusPolicy(Qt::TabFocus);
        // The key is captured by value, because the loop's reference is gone long before the first
        // click.
        connect(b, &QPushButton::clicked, this, [this, key] { _show_page(key); });
        il->addWidget(b);
        m_navButtons.insert(key, b);
    }
    grp.items->setVisible(!grp.collapsed);
    lv->addWidget(grp.items);
    m_navGroups.insert(title, grp);
    // The map does not keep the order of insertion; this list does, and sidebarGroups() and
    // sidebarKeys() rely on it.
    m_groupOrder.append(title);
}

// Theme switch and the maker's notice.
void VereinsBuchhaltung::_build_sidebar_footer(QVBoxLayout *v) {
    auto *foot = new QVBoxLayout;
    foot->setContentsMargins(12, 6, 12, 0);
    foot->setSpacing(6);
    foot->addWidget(sidebar_divider());
    auto *switchRow = new QHBoxLayout;
    switchRow->setSpacing(0);
    // A button group is exclusive by default: checking one of the two themes unchecks the other.
    auto *grp = new QButtonGroup(m_sidebar);
    // the object names stay English; the user reads German
    for (const QString &name : {QStringLiteral("Light"), QStringLiteral("Dark")}) {
        auto *b = new QPushButton(name == QLatin1String("Dark") ? QStringLiteral("Dunkel") : QStringLiteral("Hell"));
        b->setProperty("segment", true);
        b->setCheckable(true);
        b->setFixedSize(100, 26);
        b->setFont(kit_font(11));
        b->setFocusPolicy(Qt::TabFocus);
        b->setObjectName(QStringLiteral("theme") + name);
        // True when both sides agree. In the dark theme "Dark" gives true == true and is checked,
        // "Light" gives false == true and is not. The sidebar is rebuilt while the program runs,
        // so the state has to come from the current theme.
        b->setChecked((name == QLatin1String("Dark")) == (current_theme() == Theme::Dark));
        grp->addButton(b);
        switchRow->addWidget(b);
        connect(b, &QPushButton::clicked, this,
                [name] { apply_theme(name == QLatin1String("Dark") ? Theme::Dark : Theme::Light); });
    }
    switchRow->addStretch();
    foot->addLayout(switchRow);
    // the session: the own password and the way back to the login
    auto *sessionRow = new QHBoxLayout;
    sessionRow->setSpacing(0);
    auto sessionButton = [this](const QString &text, const QString &name) {
        auto *b = new QPushButton(text);
        b->setProperty("segment", true);
        b->setFixedSize(100, 26);
        b->setFont(kit_font(11));
        b->setFocusPolicy(Qt::TabFocus);
        b->setObjectName(name);
        return b;
    };
    m_passwordButton = sessionButton(QStringLiteral("🔑 Passwort"), QStringLiteral("btnPasswort"));
    m_passwordButton->setToolTip(QStringLiteral("Eigenes Passwort ändern"));
    connect(m_passwordButton, &QPushButton::clicked, this, &VereinsBuchhaltung::_change_password);
    sessionRow->addWidget(m_passwordButton);
    m_logoutButton = sessionButton(QStringLiteral("🚪 Abmelden"), QStringLiteral("btnAbmelden"));
    connect(m_logoutButton, &QPushButton::clicked, this, &VereinsBuchhaltung::_logout);
    sessionRow->addWidget(m_logoutButton);
    sessionRow->addStretch();
    foot->addLayout(sessionRow);
    _build_help_row(foot);
    // Shows the address without its scheme. After "https:" the slashes stand at index 6, so the
    // text begins at 8. The constant has to contain "//": without it indexOf() gives -1 and the
    // text would begin at index 1.
    auto *notice = make_label(
        QStringLiteral("© Velmora Software · ") + WEBSITE.mid(WEBSITE.indexOf(QLatin1String("//")) + 2), 8);
    notice->setStyleSheet(QStringLiteral("color: %1;").arg(C(QStringLiteral("sidebar_muted"))));
    foot->addWidget(notice);
    v->addLayout(foot);
}

// The handbook (F1) and "Über VelmoraVerein", where the sidebar ends.
void VereinsBuchhaltung::_build_help_row(QVBoxLayout *foot) {
    auto *row = new QHBoxLayout;
    row->setSpacing(0);
    // The captures by reference are used only while this method runs; each button gets its own
    // handler moved into the connection.
    const auto add = [&](const QString &text, const QString &name, const QString &tip, std::function<void()> fn) {
        auto *b = new QPushButton(text);
        b->setProperty("segment", true);
        b->setFixedSize(100, 26);
        b->setFont(kit_font(11));
        b->setFocusPolicy(Qt::TabFocus);
        b->setObjectName(name);
        b->setToolTip(tip);
        connect(b, &QPushButton::clicked, this, std::move(fn));
        row->addWidget(b);
    };
    add(QStringLiteral("❓ Handbuch"), QStringLiteral("helpHandbook"), QStringLiteral("Handbuch zu dieser Seite (F1)"),
        [this] { showHandbuch(); });
    add(QStringLiteral("ℹ️ Über"), QStringLiteral("helpAbout"), QStringLiteral("Über VelmoraVerein"),
        [this] { show_ueber_dialog(this); });
    row->addStretch();
    foot->addLayout(row);
}

// Turns the state round and brings the widgets in line with it. Clicks on the heading and
// _update_nav() both come through here, so flag, visibility and arrow cannot drift apart. An
// unknown title is ignored.
void VereinsBuchhaltung::_toggle_nav_group(const QString &title) {
    auto it = m_navGroups.find(title);
    if (it == m_navGroups.end()) return;
    it->collapsed = !it->collapsed;
    it->items->setVisible(!it->collapsed);
    it->arrow->setText(it->collapsed ? QStringLiteral("▸") : QStringLiteral("▾"));
}

void VereinsBuchhaltung::_update_nav(const QString &key) {
    // Goes over all buttons, because the one marked before has to lose its mark. The group holding
    // the page is unfolded if need be, as after a shortcut; other groups stay as the user left
    // them.
    for (auto it = m_navButtons.begin(); it != m_navButtons.end(); ++it)
        set_style_prop(it.value(), "active", it.key() == key);
    for (auto it = m_navGroups.begin(); it != m_navGroups.end(); ++it)
        if (it->keys.contains(key) && it->collapsed) _toggle_nav_group(it.key());
}

// Builds the whole layout again, for instance to apply another menu visibility. Timers and cache
// go first, because the page containers vanish with the old central widget. The shortcuts belong
// to the window itself and survive, so they are not bound again.
void VereinsBuchhaltung::_rebuild_sidebar() {
    cancel_page_timers();
    m_pageCache.clear();
    m_currentPage.clear();
    _build_ui();
    _show_page(QStringLiteral("einstellungen"));
}

void VereinsBuchhaltung::_bind_shortcuts() {
    // anew for every login: the next user may have another role
    for (QShortcut *old : findChildren<QShortcut *>(Qt::FindDirectChildrenOnly))
        if (old->objectName().startsWith(QStringLiteral("shortcut_"))) delete old;
    const QList<QPair<QKeySequence, QString>> map{
        {QKeySequence(Qt::CTRL | Qt::Key_D), QStringLiteral("dashboard")},
        {QKeySequence(Qt::CTRL | Qt::Key_J), QStringLiteral("journal")},
        {QKeySequence(Qt::CTRL | Qt::Key_F), QStringLiteral("suche")},
        {QKeySequence(Qt::CTRL | Qt::Key_N), QStringLiteral("buchung")},
        {QKeySequence(Qt::CTRL | Qt::Key_U), QStringLiteral("umbuchung")},
        {QKeySequence(Qt::CTRL | Qt::Key_R), QStringLiteral("fakturierung")},
    };
    // The standard keys come without a role check; the page keys below are filtered by role.
    bind_standard_shortcuts();
    for (const auto &[seq, key] : map) {
        // A role without the page gets no shortcut at all.
        if (!role_may_open(m_user.rolle, key)) continue;
        auto *sc = new QShortcut(seq, this);
        sc->setContext(Qt::WindowShortcut);
        // The prefix is what the clean-up at the top of _bind_shortcuts() looks for. A shortcut
        // without it would outlive its user's session.
        sc->setObjectName(QStringLiteral("shortcut_") + key);
        const QString k = key;
        connect(sc, &QShortcut::activated, this, [this, k] { _show_page(k); });
        // The same key and action are noted for eventFilter(), which steps in where the QShortcut
        // is not triggered.
        m_windowKeys.append({seq, [this, k] { _show_page(k); }});
    }
    // A text field keeps some of these keys for itself (Ctrl+U erases the
    // line in a field on Linux): in this window they belong to the window.
    qApp->installEventFilter(this);
}

// Sits on qApp and therefore sees the events of all widgets; type and window are tested first to
// let the others through. A dialog is a window of its own, so its keys are left alone. When a
// QShortcut takes a key, Qt sends no KeyPress for it, so an action does not run twice; a KeyPress
// arrives here when a field has claimed the key for itself.
bool VereinsBuchhaltung::eventFilter(QObject *watched, QEvent *event) {
    if (event->type() == QEvent::KeyPress && watched->isWidgetType() &&
        static_cast<QWidget *>(watched)->window() == this) {
        const QKeySequence pressed(static_cast<QKeyEvent *>(event)->keyCombination());
        // Key and modifiers must match exactly: Ctrl+Shift+D does not open what Ctrl+D opens.
        for (const auto &[seq, fn] : std::as_const(m_windowKeys))
            if (seq == pressed) {
                fn();
                // Swallows the key, so that the field does not also carry out its own meaning of
                // it.
                return true;
            }
    }
    return QMainWindow::eventFilter(watched, event);
}

// F1 help, Ctrl+P print, Ctrl+Q quit: the keys every desktop program has.
void VereinsBuchhaltung::bind_standard_shortcuts() {
    const auto bind = [this](const QKeySequence &seq, const QString &name, std::function<void()> fn) {
        auto *sc = new QShortcut(seq, this);
        sc->setContext(Qt::WindowShortcut);
        sc->setObjectName(name);
        connect(sc, &QShortcut::activated, this, fn);
        m_windowKeys.append({seq, std::move(fn)});
    };
    bind(QKeySequence(Qt::Key_F1), QStringLiteral("shortcut_hilfe"), [this] { showHandbuch(); });
    bind(QKeySequence(Qt::CTRL | Qt::Key_P), QStringLiteral("shortcut_drucken"), [this] {
        // Without a page in the container, or with one that cannot be printed, the key does
        // nothing.
        if (Page *p = currentPageWidget(); p && p->printable()) p->print();
    });
    bind(QKeySequence(Qt::CTRL | Qt::Key_Q), QStringLiteral("shortcut_beenden"), [this] { close(); });
}

HandbuchDialog *VereinsBuchhaltung::showHandbuch() { return show_handbuch(this, m_currentPage); }

Page *VereinsBuchhaltung::currentPageWidget() const {
    // Finds the Page at any depth below the container. The result is null before the first page
    // and while the error panel stands in its place.
    const QWidget *c = currentContainer();
    return c ? c->findChild<Page *>() : nullptr;
}

// ---------------------------------------------------------------- page host

void VereinsBuchhaltung::cancel_page_timers() {
    // A timer that has fired deletes itself, and its QPointer then reads null. One still waiting
    // is stopped at once, since deleteLater() alone would leave it time to fire.
    for (const QPointer<QTimer> &t : std::as_const(m_pageAfters))
        if (t) {
            t->stop();
            t->deleteLater();
        }
    m_pageAfters.clear();
}

int VereinsBuchhaltung::pendingPageTimers() const {
    int n = 0;
    for (const QPointer<QTimer> &t : m_pageAfters)
        if (t && t->isActive()) ++n;
    return n;
}

// Runs fn after ms milliseconds unless the user changes the page first: _show_page() cancels the
// timers collected here. Work on a page's widgets should be delayed this way, because a plain
// QTimer::singleShot would still run after the page has been dropped.
int VereinsBuchhaltung::_safe_after(int ms, std::function<void()> fn) {
    auto *t = new QTimer(this);
    t->setSingleShot(true);
    connect(t, &QTimer::timeout, this, [t, fn] {
        // Deferred, as this very function object belongs to the timer's connection and must live
        // until fn has returned. It comes before fn, so the timer is cleared away even if fn
        // throws.
        t->deleteLater();
        fn();
    });
    // Started before timerId() is read below, because a timer that is not running has no valid id.
    t->start(ms);
    m_pageAfters.append(t);
    return t->timerId();
}

bool VereinsBuchhaltung::_is_page_active(const QString &key, int generation) const {
    // The generation is the sharper test. If a page is opened as number 4 and then again as number
    // 5, its key still matches for a late callback of number 4, but 4 == 5 does not. A negative
    // generation means that only the key is compared.
    if (generation >= 0) return generation == m_generation;
    return key == m_currentPage;
}

QWidget *VereinsBuchhaltung::currentContainer() const {
    return m_pageCache.value(m_currentPage);
}

bool VereinsBuchhaltung::isPageActive(const QWidget *page) const {
    const QWidget *c = currentContainer();
    // Walks up the parents, so any widget inside the page can be asked about. Null gives false.
    for (const QWidget *w = page; w; w = w->parentWidget())
        if (w == c) return true;
    return false;
}

// The one way to change the page. It settles the key, marks the navigation, clears away the old
// page and then shows a cached container or builds a new one. It may be called from inside the
// page that is being replaced, which is why old containers are deleted later and not at once.
void VereinsBuchhaltung::_show_page(const QString &keyIn) {
    if (!m_contentArea) return;
    QString key = keyIn;
    // A page the role may not open, or a key without a factory, leads to the dashboard instead of
    // an empty area.
    if (!role_may_open(m_user.rolle, key) || !page_factory(key)) key = QStringLiteral("dashboard");
    m_currentPage = key;
    // Raised before the page is built, so callbacks of the old page count as outdated from here
    // on, and the new page sees its own number.
    ++m_generation;
    _update_nav(key);
    // Has to come before the factory runs; afterwards it would also stop the timers of the new
    // page.
    cancel_page_timers();
    for (QWidget *child : m_contentArea->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        child->hide();
    // Tidies the cache: entries whose widget is gone are erased, and so are pages that are not
    // cached, except the one being opened, which is dealt with below. erase() returns the next
    // entry, so the iterator advances only in the last branch.
    for (auto it = m_pageCache.begin(); it != m_pageCache.end();) {
        if (!it.value()) {
            it = m_pageCache.erase(it);
        } else if (!CACHED_PAGES.contains(it.key()) && it.key() != key) {
            it.value()->deleteLater();
            // Takes the container out of the content area right away, although it lives on until
            // the event loop deletes it.
            it.value()->setParent(nullptr);
            it = m_pageCache.erase(it);
        } else {
            ++it;
        }
    }
    if (CACHED_PAGES.contains(key) && m_pageCache.value(key)) {
        QWidget *c = m_pageCache.value(key);
        const Page *p = c->findChild<Page *>();
        // A cached page left before its build was complete is not shown again: steps it still had
        // waiting in _safe_after() were cancelled above and would never come. It falls through and
        // is built anew.
        if (!p || p->buildComplete()) {
            c->show();
            if (p && p->initialFocus()) p->initialFocus()->setFocus(Qt::OtherFocusReason);
            return;
        }
    }
    // Reached with an entry when an uncached page is opened while it is already showing, or when a
    // cached one is incomplete. Opening the current page again therefore reloads it.
    if (QPointer<QWidget> old = m_pageCache.take(key)) {
        old->setParent(nullptr);
        old->deleteLater();
    }

    auto *container = new QWidget(m_contentArea);
    container->setProperty("transparent", true);
    container->setObjectName(QStringLiteral("page_") + key);
    auto *cl = new QVBoxLayout(container);
    cl->setContentsMargins(0, 0, 0, 0);
    m_contentArea->layout()->addWidget(container);
    // Entered before the factory runs, so that currentContainer() and isPageActive() already
    // answer for the new page while it is being built.
    m_pageCache.insert(key, container);
    Page *page = nullptr;
    try {
        const PageFactory factory = page_factory(key);
        page = factory(*this, container);
        if (page) cl->addWidget(page);
    } catch (const std::exception &e) {
        log_error(QStringLiteral("Fehler beim Laden der Seite '%1': %2\n%3")
                      .arg(key, error_text(e), current_stack_trace()));
        show_error_panel(container, key, error_text(e));
        // show_error_panel() has deleted the container's children, and a page created before the
        // exception may be among them; the focus step below must not touch it.
        page = nullptr;
    }
    // A widget added to a visible parent stays hidden until it is shown, and it has to be visible
    // for the focus to take effect right away.
    container->show();
    // typing right after a shortcut such as Ctrl+F lands in the page's field
    if (page && page->initialFocus()) page->initialFocus()->setFocus(Qt::OtherFocusReason);
}

void VereinsBuchhaltung::show_error_panel(QWidget *container, const QString &key, const QString &error) {
    // Removes what a half-built page left behind. The layout is not a widget, so it stays and can
    // take the panel.
    for (QWidget *w : container->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        delete w;
    // Relies on _show_page(), which gives each container a QVBoxLayout; a container with another
    // layout must not be passed in.
    auto *cl = static_cast<QVBoxLayout *>(container->layout());
    auto *panel = new QWidget;
    panel->setObjectName(QStringLiteral("errorPanel"));
    panel->setProperty("transparent", true);
    auto *v = new QVBoxLayout(panel);
    v->setContentsMargins(40, 40, 40, 40);
    v->setSpacing(10);
    v->addWidget(make_label(QStringLiteral("⚠️  Fehler beim Laden der Seite '%1'").arg(key), 18, true,
                            QStringLiteral("danger")));
    auto *details = make_label(QStringLiteral("Details: ") + error, 12, false, QStringLiteral("grey"));
    details->setWordWrap(true);
    details->setMaximumWidth(700);
    details->setAlignment(Qt::AlignLeft);
    v->addWidget(details);
    auto *back =
        make_button(QStringLiteral("🏠  Zurück zum Dashboard"), QStringLiteral("primary"), 13, false, 36);
    back->setFixedWidth(260);
    connect(back, &QPushButton::clicked, this, [this] { _show_page(QStringLiteral("dashboard")); });
    v->addWidget(back);
    v->addStretch();
    cl->addWidget(panel);
}

void VereinsBuchhaltung::reloadDashboardWhenFree() {
    // Nothing to do on another page: the dashboard is not among CACHED_PAGES, so the next visit
    // builds it with the new result anyway.
    if (currentPage() != QStringLiteral("dashboard"))
        return;
    // A reload under an open dialog could remove the page that the dialog belongs to, so it is
    // tried again every 300 ms. Each try starts with the page check, so the waiting also ends once
    // the user has left the dashboard.
    if (QApplication::activeModalWidget()) {
        QTimer::singleShot(300, this, [this] { reloadDashboardWhenFree(); });
        return;
    }
    reloadCurrentPage();
}

void VereinsBuchhaltung::reloadCurrentPage() {
    // A copy, since _show_page() changes m_currentPage while it works.
    const QString key = m_currentPage;
    // A cached page must leave the cache first, or _show_page() would just show the old container
    // again. Other pages are replaced there without help.
    if (CACHED_PAGES.contains(key))
        if (QPointer<QWidget> c = m_pageCache.take(key)) {
            c->setParent(nullptr);
            c->deleteLater();
        }
    // The key is empty before the first page and after a rebuild of the sidebar has cleared it.
    _show_page(key.isEmpty() ? QStringLiteral("dashboard") : key);
}

void VereinsBuchhaltung::setVereinsname(const QString &name) {
    // The member feeds the next sidebar build, the label shows the name at once; both are needed
    // to keep the name after _build_ui().
    m_vereinsname = name;
    if (m_lblVerein) m_lblVerein->setText(name);
}

void VereinsBuchhaltung::showSaveFeedback(const QString &text) {
    // A second save within 3 s shows its text for the full 3 s.
    if (m_feedback) m_feedback->showText(text);
}

QLabel *VereinsBuchhaltung::saveFeedback() const {
    return m_feedback;
}

int VereinsBuchhaltung::_get_wrap(int extra) const {
    // Before the layout exists there is no width to measure, so a fixed 700 is returned.
    if (!m_contentArea) return 700;
    return wrap_length(m_contentArea->width(), width(), extra);
}

QStringList VereinsBuchhaltung::sidebarGroups() const {
    return m_groupOrder;
}

QStringList VereinsBuchhaltung::sidebarKeys() const {
    // Lists the keys as they stand in the sidebar from top to bottom, including those in collapsed
    // groups.
    QStringList keys;
    for (const QString &g : m_groupOrder)
        keys += m_navGroups.value(g).keys;
    return keys;
}

bool VereinsBuchhaltung::isGroupCollapsed(const QString &title) const {
    return m_navGroups.value(title).collapsed;
}

QString VereinsBuchhaltung::activeNavKey() const {
    // Reads the mark that _update_nav() has set. The result is empty when the current page has no
    // button, for example one opened by shortcut that the user has hidden from the menu.
    for (auto it = m_navButtons.begin(); it != m_navButtons.end(); ++it)
        if (it.value()->property("active").toBool()) return it.key();
    return {};
}

} // namespace velmora
