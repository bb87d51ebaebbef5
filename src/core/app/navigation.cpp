/*
 * Holds the two fixed page tables, one for the visibility settings and one for the sidebar with
 * the right each page needs, and answers questions about them. Role checks read only the sidebar
 * table, so the right stored on an entry decides both whether a role sees the page and whether it
 * may open it. The user's own choice of visible pages comes from a stored JSON array and is worked
 * out without looking at roles. The two tables are linked by nothing but their key strings, so a
 * page added, renamed or removed has to be changed in both.
 */
#include "app/navigation.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace velmora {

// Built on the first call and shared from then on, so the returned reference stays valid while the
// program runs. The last value of a row is pflicht; it is true for "einstellungen" alone.
const QList<NavItem> &ALL_NAV_ITEMS() {
    static const QList<NavItem> items{
        {"dashboard", "🏠  Dashboard", "Dashboard", false},
        {"buchung", "➕  Neue Buchung", "Tägliche Arbeit", false},
        {"journal", "📖  Buchungen", "Tägliche Arbeit", false},
        {"pruefbericht", "📋  Prüfbericht", "Tägliche Arbeit", false},
        {"kontoauszug", "🏦  Kontoauszug", "Tägliche Arbeit", false},
        {"ea_rechnung", "📊  E/A-Rechnung", "Berichte", false},
        {"vermoegen", "🏛️  Vermögen", "Berichte", false},
        {"kassabuch", "💰  Kassabuch", "Berichte", false},
        {"bankbuch", "🏦  Bankbuch", "Berichte", false},
        {"stichprobe", "🎲  Stichprobe", "Berichte", false},
        {"umbuchung", "🔄  Umbuchung", "Finanzen", false},
        {"fakturierung", "🧾  Fakturierung", "Finanzen", false},
        {"spenden", "🎗️  Spendenbestätigung", "Finanzen", false},
        {"prae", "💶  PRAE-Verwaltung", "Finanzen", false},
        {"steuer", "📊  Steuer-Übersicht", "Finanzen", false},
        {"mitglieder", "👥  Mitglieder", "Stammdaten", false},
        {"projekte", "📁  Projekte", "Stammdaten", false},
        {"suche", "🔍  Suche", "Stammdaten", false},
        {"pflichten", "📜  Vereinspflichten", "Wissen & Recht", false},
        {"vereinswissen", "🎓  Vereinswissen", "Wissen & Recht", false},
        {"konten", "📂  Kontenrahmen", "Verwaltung", false},
        {"audit", "📜  Änderungsprotokoll", "Verwaltung", false},
        {"benutzer", "👤  Benutzer", "Verwaltung", false},
        {"einstellungen", "⚙️  Einstellungen", "Verwaltung", true},
    };
    return items;
}

// The order here is the order in which nav_keys_for_role returns its keys. A page that is missing
// from this table can be opened by no role, because role_may_open finds its answer here.
const QList<SidebarGroup> &SIDEBAR_GROUPS() {
    static const QList<SidebarGroup> groups{
        {"DASHBOARD", {{"dashboard", "🏠  Dashboard          Strg+D", Recht::Lesen}}},
        {"TÄGLICHE ARBEIT",
         {{"buchung", "➕  Neue Buchung    Strg+N", Recht::Buchen},
          {"journal", "📖  Buchungen         Strg+J", Recht::Lesen},
          {"pruefbericht", "📋  Prüfbericht", Recht::Pruefen},
          {"kontoauszug", "🏦  Kontoauszug", Recht::Finanzen}}},
        {"BERICHTE",
         {{"ea_rechnung", "📊  E/A-Rechnung", Recht::BerichteLesen},
          {"vermoegen", "🏛️  Vermögen", Recht::BerichteLesen},
          {"kassabuch", "💰  Kassabuch", Recht::BerichteLesen},
          {"bankbuch", "🏦  Bankbuch", Recht::BerichteLesen},
          {"stichprobe", "🎲  Stichprobe", Recht::Pruefen}}},
        {"FINANZEN",
         {{"umbuchung", "🔄  Umbuchung", Recht::Buchen},
          {"fakturierung", "🧾  Fakturierung", Recht::Finanzen},
          {"spenden", "🎗️  Spendenbestätigung", Recht::Finanzen},
          {"prae", "💶  PRAE-Verwaltung", Recht::Finanzen},
          {"steuer", "📊  Steuer-Übersicht", Recht::Finanzen}}},
        {"STAMMDATEN",
         {{"mitglieder", "👥  Mitglieder", Recht::Lesen},
          {"projekte", "📁  Projekte", Recht::Lesen},
          {"suche", "🔍  Suche", Recht::Lesen}}},
        {"WISSEN & RECHT",
         {{"pflichten", "📜  Vereinspflichten", Recht::Lesen},
          {"vereinswissen", "🎓  Vereinswissen", Recht::Lesen}}},
        {"VERWALTUNG",
         {{"konten", "📂  Kontenrahmen", Recht::Lesen},
          {"audit", "📜  Änderungsprotokoll", Recht::Aenderungsprotokoll},
          {"benutzer", "👤  Benutzer", Recht::Benutzerverwaltung},
          {"einstellungen", "⚙️  Einstellungen", Recht::Lesen}}},
    };
    return groups;
}

// Walks the groups from top to bottom and keeps the keys whose right the role holds; a role
// without any of these rights gets an empty list.
QStringList nav_keys_for_role(const QString &rolle) {
    QStringList keys;
    for (const auto &g : SIDEBAR_GROUPS())
        for (const auto &e : g.entries)
            if (role_has(rolle, e.recht))
                keys << e.key;
    return keys;
}

// An unknown key is refused for every role, since it can never be in the list.
bool role_may_open(const QString &rolle, const QString &key) { return nav_keys_for_role(rolle).contains(key); }

// The reverse lookup: the first entry with this key supplies the right, and roles_with turns it
// into roles.
QStringList roles_for_page(const QString &key) {
    for (const auto &g : SIDEBAR_GROUPS())
        for (const auto &e : g.entries)
            if (e.key == key)
                return roles_with(e.recht);
    return {};
}

// The result is the user's wish, not a permission: keys are neither checked against the tables nor
// against a role.
QStringList visible_menu_keys(const QString &storedJson) {
    QStringList keys;
    const QJsonDocument doc = QJsonDocument::fromJson(storedJson.toUtf8());
    // Unreadable text and JSON that is no array, such as an object, both fall back to showing
    // everything. A stored "[]" is a valid array and therefore hides all pages but the settings.
    if (storedJson.isEmpty() || !doc.isArray()) {
        for (const auto &item : ALL_NAV_ITEMS())
            keys << item.key;
        return keys;
    }
    for (const auto &v : doc.array())
        if (v.isString())
            keys << v.toString();
    // Without this a user could hide the page on which hidden pages are switched on again. For
    // example, ["journal", 5] drops the number and gives "journal", "einstellungen".
    if (!keys.contains(QStringLiteral("einstellungen")))
        keys << QStringLiteral("einstellungen");
    return keys;
}

} // namespace velmora
