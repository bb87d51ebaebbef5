#pragma once

#include "verwaltung/rechte.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace velmora {

/// One navigation item: key, label, group and whether it can be hidden.
struct NavItem {
    QString key;
    QString label;
    QString gruppe;
    bool pflicht = false;
};

/// Every navigation item, in the order of the settings page's visibility card.
const QList<NavItem> &ALL_NAV_ITEMS();

/// One sidebar entry of the role table.
struct SidebarEntry {
    QString key;
    QString label; // with the keyboard hint where there is one
    Recht recht;   // the right that opens the page; its roles see the entry
};

struct SidebarGroup {
    QString title;
    QList<SidebarEntry> entries;
};

/// The sidebar groups and their items by role, in order.
const QList<SidebarGroup> &SIDEBAR_GROUPS();

/// The keys a role may see and open.
QStringList nav_keys_for_role(const QString &rolle);
/// Whether a role may open the page with this key at all.
bool role_may_open(const QString &rolle, const QString &key);
/// The roles that may open the page with this key (none for an unknown key).
QStringList roles_for_page(const QString &key);

/// The keys the user wants to see from the stored JSON array (all when it
/// is absent or unreadable); "einstellungen" is always included.
QStringList visible_menu_keys(const QString &storedJson);

} // namespace velmora
