#pragma once

#include "pages/page.h"
#include "security/login.h"

#include <QMainWindow>
#include <QMap>
#include <QPointer>
#include <QSet>
#include <QStringList>

#include <functional>

#include <QFrame>
#include <QKeySequence>
class QLabel;
class QPushButton;
class QScrollArea;
class QTimer;
class QVBoxLayout;

namespace velmora {

class HandbuchDialog;
class Toast;

/// Writes a backup for the user name; returns the path or empty on failure.
using BackupFunction = std::function<QString(const QString &benutzername)>;

/// Wrap length for labels: the content width minus the extra space; below
/// 400 the window width minus 300 minus the extra space; at least 500.
int wrap_length(int contentWidth, int windowWidth, int extra);

/// The main window: sidebar, content area and the page host.
class VereinsBuchhaltung : public QMainWindow, public PageServices {
    Q_OBJECT
  public:
    /// Pages that stay in memory once built.
    static const QStringList CACHED_PAGES;

    VereinsBuchhaltung();
    ~VereinsBuchhaltung() override;

    /// The delayed start-up: database, legal texts, login, wizard, then the
    /// window is built and shown. Emits startupFinished.
    void _do_startup();
    /// Steps after the login: fills the window for `user` and shows the
    /// dashboard (the window stays hidden; `_show_window` makes it visible).
    void buildForUser(const UserRecord &user);
    void _show_window();

    /// "🚪 Abmelden": LOGOUT entry, the window hides and the login dialog
    /// opens; a login fills the window for that user, a cancelled one ends
    /// the program as at the start.
    void _logout();
    /// "🔑 Passwort": the user's own password change.
    void _change_password();
    QPushButton *logoutButton() const { return m_logoutButton; }
    QPushButton *passwordButton() const { return m_passwordButton; }

    void setBackupFunction(BackupFunction fn) { m_backup = std::move(fn); }
    void _auto_backup();

    // Page host.
    void _show_page(const QString &key);
    int _safe_after(int ms, std::function<void()> fn);
    bool _is_page_active(const QString &key, int generation = -1) const;
    static bool _safe_widget_exists(const QWidget *w) { return w != nullptr; }
    int _get_wrap(int extra = 100) const;
    void _toggle_nav_group(const QString &title);
    QSet<QString> _get_menu_visibility() const;
    void _rebuild_sidebar();

    // PageServices.
    const UserRecord &user() const override { return m_user; }
    QString vereinsname() const override { return m_vereinsname; }
    void setVereinsname(const QString &name) override;
    void showPage(const QString &key) override { _show_page(key); }
    void reloadCurrentPage() override;
    /// Rebuilds the dashboard when it is showing, once no modal dialog is
    /// open: a dialog opened by the page would go with the page it lives in.
    void reloadDashboardWhenFree();
    void safeAfter(int ms, std::function<void()> fn) override { _safe_after(ms, std::move(fn)); }
    bool isPageActive(const QWidget *page) const override;
    void showSaveFeedback(const QString &text) override;
    void rebuildSidebar() override { _rebuild_sidebar(); }
    int wrapWidth() const override { return _get_wrap(); }

    // State, for tests and the screenshot tool.
    QString currentPage() const { return m_currentPage; }
    int pageGeneration() const { return m_generation; }
    QWidget *currentContainer() const;
    int pendingPageTimers() const;
    QStringList sidebarGroups() const;
    QStringList sidebarKeys() const;
    QPushButton *navButton(const QString &key) const { return m_navButtons.value(key); }
    bool isGroupCollapsed(const QString &title) const;
    QString activeNavKey() const;
    QWidget *sidebar() const { return m_sidebar; }
    QWidget *contentArea() const { return m_contentArea; }
    /// The save confirmation floating over the page.
    QLabel *saveFeedback() const;
    QStringList cachedKeys() const { return m_pageCache.keys(); }
    bool startupCompleted() const { return m_started; }
    /// F1: the handbook at the section of the page shown.
    HandbuchDialog *showHandbuch();
    /// The page shown (nullptr before the first or when it failed).
    Page *currentPageWidget() const;

  Q_SIGNALS:
    /// true when the window is up; false when a dialog was cancelled or the
    /// start-up failed, and when the login after "Abmelden" was cancelled.
    void startupFinished(bool completed);

  protected:
    void closeEvent(QCloseEvent *e) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

  private:
    struct NavGroup {
        QWidget *items = nullptr;
        QLabel *arrow = nullptr;
        bool collapsed = false;
        QStringList keys;
    };

    void end_startup(const QString &logLine);
    void _build_ui();
    void _build_fallback_sidebar(const QList<QPair<QString, QStringList>> &groups);
    void _build_sidebar_header(QVBoxLayout *v);
    QScrollArea *_build_nav_groups(const QList<QPair<QString, QStringList>> &groups);
    void _build_sidebar_footer(QVBoxLayout *v);
    void _add_nav_group(QVBoxLayout *lv, const QString &title, const QStringList &keys,
                        const QMap<QString, QString> &labels);
    void _update_nav(const QString &key);
    void _bind_shortcuts();
    void bind_standard_shortcuts();
    void _build_help_row(QVBoxLayout *foot);
    void _maximize_window();
    void show_error_panel(QWidget *container, const QString &key, const QString &error);
    void cancel_page_timers();

    UserRecord m_user;
    QString m_vereinsname;
    BackupFunction m_backup;
    bool m_started = false;

    QFrame *m_sidebar = nullptr;
    QWidget *m_contentArea = nullptr;
    QLabel *m_lblVerein = nullptr;
    Toast *m_feedback = nullptr;
    QMap<QString, QPushButton *> m_navButtons;
    QMap<QString, NavGroup> m_navGroups;
    QStringList m_groupOrder;

    QString m_currentPage;
    int m_generation = 0;
    QMap<QString, QPointer<QWidget>> m_pageCache;
    QList<QPointer<QTimer>> m_pageAfters;
    QTimer *m_autoBackup = nullptr;
    QPushButton *m_logoutButton = nullptr;
    QPushButton *m_passwordButton = nullptr;
    bool m_shortcutsBound = false;
    /// The window's keys with what they do, for fields that keep them.
    QList<QPair<QKeySequence, std::function<void()>>> m_windowKeys;
};

} // namespace velmora
