/*
 * Stands in for the main window in page tests: it supplies a fixed user and an offscreen host
 * widget, builds registered pages into that host and runs their delayed calls only while
 * pageActive is set.
 */
#include "fake_page_services.h"

#include <QTimer>
#include <QVBoxLayout>

#include "kit/wj_chooser.h"
#include <QWidget>

namespace velmora::test {

FakePageServices::FakePageServices(const QString &rolle) : m_host(std::make_unique<QWidget>()) {
    m_user.id = 1;
    m_user.benutzername = QStringLiteral("admin");
    m_user.anzeigename = QStringLiteral("Administrator");
    m_user.rolle = rolle;
    m_user.aktiv = 1;
    m_host->resize(1200, 800);
    new QVBoxLayout(m_host.get());
    WjChooser::vergessen(); // a new login: the choosers start in the running year
}

FakePageServices::~FakePageServices() = default;

void FakePageServices::safeAfter(int ms, std::function<void()> fn) {
    // The host is the timer's context object, so a call still pending when the host is destroyed
    // is dropped.
    QTimer::singleShot(ms, m_host.get(), [this, fn] {
        if (pageActive) fn();
    });
}

Page *FakePageServices::buildPage(const QString &key) {
    register_all_pages();
    const PageFactory f = page_factory(key);
    if (!f) return nullptr;
    Page *p = f(*this, m_host.get());
    m_host->layout()->addWidget(p);
    return p;
}

} // namespace velmora::test
