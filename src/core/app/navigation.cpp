#include "app/navigation.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace velmora {
namespace {
const QString A = QStringLiteral("Admin"), K = QStringLiteral("Kassier"), O = QStringLiteral("Obmann"),
              R = QStringLiteral("Rechnungspruefer"), M = QStringLiteral("Mitglied");
} // namespace

const QStringList &ALL_ROLES() {
    static const QStringList r{A, K, O, R, M};
    return r;
}

const QList<NavItem> &ALL_NAV_ITEMS() {
    static const QList<NavItem> items{
        {"dashboard", "🏠  Dashboard", "Dashboard", false},
        {"buchung", "➕  Neue Buchung", "Tägliche Arbeit", false},
        {"journal", "📖  Buchungen", "Tägliche Arbeit", false},
        {"pruefbericht", "📋  Prüfbericht", "Tägliche Arbeit", false},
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

const QList<SidebarGroup> &SIDEBAR_GROUPS() {
    static const QList<SidebarGroup> groups{
        {"DASHBOARD", {{"dashboard", "🏠  Dashboard          Strg+D", {A, K, O, R, M}}}},
        {"TÄGLICHE ARBEIT",
         {{"buchung", "➕  Neue Buchung    Strg+N", {A, K, O}},
          {"journal", "📖  Buchungen         Strg+J", {A, K, O, R, M}},
          {"pruefbericht", "📋  Prüfbericht", {A, K, R}}}},
        {"BERICHTE",
         {{"ea_rechnung", "📊  E/A-Rechnung", {A, K, O, R}},
          {"vermoegen", "🏛️  Vermögen", {A, K, O, R}},
          {"kassabuch", "💰  Kassabuch", {A, K, O, R}},
          {"bankbuch", "🏦  Bankbuch", {A, K, O, R}},
          {"stichprobe", "🎲  Stichprobe", {A, K, R}}}},
        {"FINANZEN",
         {{"umbuchung", "🔄  Umbuchung", {A, K, O}},
          {"fakturierung", "🧾  Fakturierung", {A, K}},
          {"spenden", "🎗️  Spendenbestätigung", {A, K}},
          {"prae", "💶  PRAE-Verwaltung", {A, K}},
          {"steuer", "📊  Steuer-Übersicht", {A, K}}}},
        {"STAMMDATEN",
         {{"mitglieder", "👥  Mitglieder", {A, K, O, R, M}},
          {"projekte", "📁  Projekte", {A, K, O, R, M}},
          {"suche", "🔍  Suche", {A, K, O, R, M}}}},
        {"WISSEN & RECHT",
         {{"pflichten", "📜  Vereinspflichten", {A, K, O, R, M}},
          {"vereinswissen", "🎓  Vereinswissen", {A, K, O, R, M}}}},
        {"VERWALTUNG",
         {{"konten", "📂  Kontenrahmen", {A, K, O, R, M}},
          {"audit", "📜  Änderungsprotokoll", {A, K}},
          {"benutzer", "👤  Benutzer", {A}},
          {"einstellungen", "⚙️  Einstellungen", {A, K, O, R, M}}}},
    };
    return groups;
}

QStringList nav_keys_for_role(const QString &rolle) {
    QStringList keys;
    for (const auto &g : SIDEBAR_GROUPS())
        for (const auto &e : g.entries)
            if (e.roles.contains(rolle))
                keys << e.key;
    return keys;
}

bool role_may_open(const QString &rolle, const QString &key) { return nav_keys_for_role(rolle).contains(key); }

QStringList visible_menu_keys(const QString &storedJson) {
    QStringList keys;
    const QJsonDocument doc = QJsonDocument::fromJson(storedJson.toUtf8());
    if (storedJson.isEmpty() || !doc.isArray()) {
        for (const auto &item : ALL_NAV_ITEMS())
            keys << item.key;
        return keys;
    }
    for (const auto &v : doc.array())
        if (v.isString())
            keys << v.toString();
    if (!keys.contains(QStringLiteral("einstellungen")))
        keys << QStringLiteral("einstellungen");
    return keys;
}

} // namespace velmora
