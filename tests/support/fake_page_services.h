#pragma once

#include "pages/page.h"

#include <QStringList>

#include <memory>

class QWidget;

namespace velmora::test {

/// Page services without a main window, for page tests. It records what a
/// page asks of the window; timers run as plain single-shot timers.
class FakePageServices : public PageServices {
  public:
    /// A user of the given role (id 1, name "admin").
    explicit FakePageServices(const QString &rolle = QStringLiteral("Admin"));
    ~FakePageServices() override;

    const UserRecord &user() const override { return m_user; }
    QString vereinsname() const override { return m_vereinsname; }
    void setVereinsname(const QString &name) override { m_vereinsname = name; }
    void showPage(const QString &key) override { shownPages.append(key); }
    void reloadCurrentPage() override { ++reloads; }
    void safeAfter(int ms, std::function<void()> fn) override;
    bool isPageActive(const QWidget *page) const override { return pageActive; }
    void showSaveFeedback(const QString &text) override { feedback.append(text); }
    void rebuildSidebar() override { ++sidebarRebuilds; }
    int wrapWidth() const override { return 700; }

    /// Builds the page registered under `key` into a fresh host widget.
    Page *buildPage(const QString &key);
    QWidget *host() const { return m_host.get(); }

    UserRecord &mutableUser() { return m_user; }

    QStringList shownPages;
    QStringList feedback;
    int reloads = 0;
    int sidebarRebuilds = 0;
    bool pageActive = true;

  private:
    UserRecord m_user;
    QString m_vereinsname = QStringLiteral("Mein Verein");
    std::unique_ptr<QWidget> m_host;
};

} // namespace velmora::test
