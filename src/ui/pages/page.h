#pragma once

#include "security/login.h"

#include <QMap>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>

namespace velmora {

/// What the main window offers its pages. The window implements it; tests
/// may implement it with a small fake.
class PageServices {
  public:
    virtual ~PageServices() = default;
    /// The logged-in user for the whole run.
    virtual const UserRecord &user() const = 0;
    /// The association's name as the window keeps it.
    virtual QString vereinsname() const = 0;
    virtual void setVereinsname(const QString &name) = 0;
    /// Shows a page by its navigation key (role check included).
    virtual void showPage(const QString &key) = 0;
    /// Rebuilds the page that is shown now (after a change).
    virtual void reloadCurrentPage() = 0;
    /// Runs `fn` after `ms` unless the page has been left by then.
    virtual void safeAfter(int ms, std::function<void()> fn) = 0;
    /// True while `page` is the page on screen.
    virtual bool isPageActive(const QWidget *page) const = 0;
    /// The 3-second confirmation bar after a save.
    virtual void showSaveFeedback(const QString &text) = 0;
    /// Rebuilds the sidebar (after the menu visibility changed).
    virtual void rebuildSidebar() = 0;
    /// Width for wrapped labels in the content area.
    virtual int wrapWidth() const = 0;
};

/// One page of the content area. It reads the database afresh when built.
class Page : public QWidget {
    Q_OBJECT
  public:
    Page(PageServices &services, QWidget *parent = nullptr) : QWidget(parent), m_services(services) {}

    /// False while a page that renders in stages has not finished. A cached
    /// page left half-built is built anew at the next visit.
    virtual bool buildComplete() const { return true; }

    /// The field that takes the keyboard focus when the page is shown
    /// (empty: the focus stays where it is).
    QWidget *initialFocus() const { return m_initialFocus; }

    /// Whether the page shows a report that Ctrl+P prints.
    virtual bool printable() const { return false; }
    /// Prints the report in view ("Drucken"); nothing on other pages.
    virtual void print() {}

  protected:
    PageServices &services() const { return m_services; }
    void setInitialFocus(QWidget *w) { m_initialFocus = w; }

  private:
    PageServices &m_services;
    QPointer<QWidget> m_initialFocus;
};

using PageFactory = std::function<Page *(PageServices &, QWidget *parent)>;

/// Registers the builder of the page with this navigation key.
void register_page(const QString &key, PageFactory factory);
/// The builder of a key, or an empty function when none is built yet.
PageFactory page_factory(const QString &key);
/// Registers every page the program has (called once at start).
void register_all_pages();

} // namespace velmora
