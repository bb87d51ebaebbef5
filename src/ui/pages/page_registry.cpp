/*
 * Keeps a table from navigation keys to page builders and fills it once at program start. The
 * registration functions of the page modules, called from register_all_pages(), are expected to
 * end in register_page(), and a later page_factory() call hands the builder back. The start-up run
 * also gives the books pages their backup callbacks, so it has to come before pages are looked up.
 */
#include "pages/page.h"

#include "pages/bank/bank_page.h"
#include "pages/berichte/berichte_pages.h"
#include "files/file_actions.h"
#include "pages/books/einstellungen_page.h"
#include "pages/books/verwaltung_pages.h"
#include "pages/dashboard_page.h"
#include "pages/prae/prae_page.h"
#include "pages/spenden/spenden_page.h"
#include "pages/mitglieder/mitglieder_ui.h"
#include "pages/steuer/steuer_page.h"
#include "pages/wissen/wissen_pages.h"

namespace velmora {
namespace {
// Built on the first call, so registration does not depend on the initialisation order of other
// static objects.
QMap<QString, PageFactory> &registry() {
    static QMap<QString, PageFactory> r;
    return r;
}
} // namespace

// A second registration under the same key replaces the first.
void register_page(const QString &key, PageFactory factory) {
    registry().insert(key, std::move(factory));
}

// An unknown key yields an empty function and adds no entry; test it before calling.
PageFactory page_factory(const QString &key) {
    return registry().value(key);
}

void register_all_pages() {
    static bool done = false;
    if (done) return;
    // Set before the work starts, so a repeated call returns at once.
    done = true;
    // Each page module adds its registration here.
    register_page(QStringLiteral("dashboard"),
                  [](PageServices &s, QWidget *parent) -> Page * { return new DashboardPage(s, parent); });
    register_report_pages();
    register_spenden_page();
    register_wissen_pages();
    books::register_books_pages();
    register_prae_page();
    mitglieder_ui::register_mitglieder_pages();
    register_steuer_page();
    bank_ui::register_bank_page();
    // The four callbacks are matched by position: backup, restore, verify, recovery key.
    books::set_backup_actions({
        [](QWidget *parent, const UserRecord &user) { ui::manual_backup(parent, user.benutzername); },
        [](QWidget *parent, const UserRecord &user) { ui::restore_backup(parent, user); },
        [](QWidget *parent, const UserRecord &user) { ui::verify_backup(parent, user); },
        [](QWidget *parent, const UserRecord &user) { ui::make_recovery_key(parent, user); },
    });
}

} // namespace velmora
