/*
 * Turns the groups of CHECKLISTEN() and a period key into rows of checkliste_status, and reads
 * those rows back for display. A tick is identified by the pair of item id and period key, so the
 * same item can be ticked again for another fiscal year or project. periode_key() builds the key;
 * set_check() and reset_checkliste() test it with periode_fits() before they touch the database.
 * load_check_status() reads the done pairs in one go, and CheckStatus then answers from memory.
 */
#include "wissen/wissen.h"

#include "buchhaltung/wirtschaftsjahr.h"
#include "db/connection.h"
#include "verwaltung/rechte.h"

#include <algorithm>

namespace velmora {

namespace {
const QString WISSEN_KEY = QStringLiteral("vereinswissen");
const QString EINMALIG = QStringLiteral("einmalig");
// The prefixes are part of the stored periode values: changing one would leave existing rows
// unmatched.
const QString WJ_PREFIX = QStringLiteral("wj:");
const QString PROJEKT_PREFIX = QStringLiteral("projekt:");

const CheckGruppe *gruppe_of_item(const QString &checkId) {
    for (const CheckGruppe &g : CHECKLISTEN())
        for (const CheckItem &i : g.items)
            if (i.id == checkId) return &g;
    return nullptr;
}

// Checks only the form of the key: "wj:" alone is refused, but whether the year or project exists
// is not looked up.
bool periode_fits(CheckArt art, const QString &periode) {
    switch (art) {
    case CheckArt::Einmalig: return periode == EINMALIG;
    case CheckArt::ProWj: return periode.startsWith(WJ_PREFIX) && periode.size() > WJ_PREFIX.size();
    case CheckArt::ProProjekt:
        return periode.startsWith(PROJEKT_PREFIX) && periode.size() > PROJEKT_PREFIX.size();
    }
    return false;
}
} // namespace

const CheckGruppe *checkliste_gruppe(const QString &gruppeId) {
    for (const CheckGruppe &g : CHECKLISTEN())
        if (g.id == gruppeId) return &g;
    return nullptr;
}

QString periode_key(CheckArt art, const QString &wjLabel, const QString &projektName) {
    switch (art) {
    case CheckArt::Einmalig: return EINMALIG;
    // Without a label the key is empty, which periode_fits() refuses for each kind of group.
    case CheckArt::ProWj: return wjLabel.isEmpty() ? QString() : WJ_PREFIX + wjLabel;
    case CheckArt::ProProjekt: return projektName.isEmpty() ? QString() : PROJEKT_PREFIX + projektName;
    }
    return {};
}

QString periode_badge(CheckArt art, const QString &wjLabel, const QString &projektName) {
    switch (art) {
    case CheckArt::Einmalig: return QStringLiteral("📌 Einmalig");
    case CheckArt::ProWj: return QStringLiteral("🔄 ") + wjLabel;
    case CheckArt::ProProjekt: return QStringLiteral("🎪 ") + projektName;
    }
    return {};
}

QString periode_anzeige(const QString &periode) {
    if (periode.startsWith(PROJEKT_PREFIX)) return QStringLiteral("Projekt: ") + periode.mid(PROJEKT_PREFIX.size());
    if (periode.startsWith(WJ_PREFIX)) return QStringLiteral("WJ ") + periode.mid(WJ_PREFIX.size());
    return periode;
}

int fortschritt_prozent(int erledigt, int gesamt) {
    // Multiplying first keeps the integer division useful: 2 of 3 gives 200 / 3 = 66, whereas 2 /
    // 3 would already be 0. An empty group shows 0.
    return gesamt > 0 ? erledigt * 100 / gesamt : 0;
}

QString fortschritt_text(int erledigt, int gesamt) {
    return QStringLiteral("  %1/%2 – %3%").arg(erledigt).arg(gesamt).arg(fortschritt_prozent(erledigt, gesamt));
}

QStringList checkliste_wj_labels(Connection &conn, const QDate &today, QString *aktuell) {
    QList<WjRange> jahre = wj_auswahl(conn, today);
    // a year with ticks stays reachable even when it holds no bookings
    Query q = conn.query(QStringLiteral("SELECT DISTINCT periode FROM checkliste_status WHERE erledigt = 1"));
    while (q.next()) {
        const QString periode = q.text(0);
        if (!periode.startsWith(WJ_PREFIX))
            continue;
        const std::optional<WjRange> r = wj_range_for_label(conn, periode.mid(WJ_PREFIX.size()));
        // Years are compared by start date, so a year already offered is not added twice. A label
        // that resolves to no range is skipped.
        if (r && std::none_of(jahre.cbegin(), jahre.cend(), [&](const WjRange &j) { return j.start == r->start; }))
            jahre.append(*r);
    }
    // Years found through ticks were appended at the end, so the list needs sorting again.
    std::sort(jahre.begin(), jahre.end(), [](const WjRange &a, const WjRange &b) { return a.start < b.start; });
    QStringList labels;
    for (const WjRange &r : std::as_const(jahre))
        labels.append(wj_label(r));
    if (aktuell) *aktuell = wj_label(get_wj_range(conn, 0, today));
    return labels;
}

QStringList checkliste_projekte(Connection &conn) {
    QStringList aktiv, inaktiv;
    // A project whose aktiv is NULL counts as active.
    Query q = conn.query(QStringLiteral("SELECT name, COALESCE(aktiv, 1) FROM projekte"));
    while (q.next()) (q.integer(1) != 0 ? aktiv : inaktiv).append(q.text(0));
    auto byName = [](const QString &a, const QString &b) { return QString::localeAwareCompare(a, b) < 0; };
    std::sort(aktiv.begin(), aktiv.end(), byName);
    std::sort(inaktiv.begin(), inaktiv.end(), byName);
    return aktiv + inaktiv;
}

int CheckStatus::anzahl(const CheckGruppe &g, const QString &periode) const {
    int n = 0;
    // Walks the group's items, not the stored ticks, so the result cannot exceed the number of
    // items.
    for (const CheckItem &i : g.items)
        if (erledigt(i.id, periode)) ++n;
    return n;
}

CheckStatus load_check_status(Connection &conn) {
    CheckStatus s;
    Query q = conn.query(QStringLiteral("SELECT check_id, periode FROM checkliste_status WHERE erledigt = 1"));
    while (q.next()) s.add(q.text(0), q.text(1));
    return s;
}

void set_check(const UserRecord &user, const CheckTick &tick) {
    // Permission, item and period are checked before the connection is opened, so a refused tick
    // writes nothing.
    require_page(user, WISSEN_KEY);
    const CheckGruppe *g = gruppe_of_item(tick.checkId);
    if (!g) throw InputError(QStringLiteral("Unbekannter Checklisten-Punkt '%1'.").arg(tick.checkId));
    if (!periode_fits(g->art, tick.periode))
        throw InputError(QStringLiteral("Der Zeitraum '%1' passt nicht zu Checkliste %2.").arg(tick.periode, g->id));
    db_connection([&](Connection &c) {
        c.exec(QStringLiteral("INSERT OR REPLACE INTO checkliste_status (check_id, periode, erledigt, erledigt_am, "
                              "erledigt_von) VALUES (?, ?, ?, jetzt(), ?)"),
               {tick.checkId, tick.periode, tick.erledigt ? 1 : 0, user.benutzername});
        c.commit();
    });
}

int reset_checkliste(const UserRecord &user, const QString &gruppeId, const QString &periode) {
    require_page(user, WISSEN_KEY);
    const CheckGruppe *g = checkliste_gruppe(gruppeId);
    if (!g) throw InputError(QStringLiteral("Unbekannte Checkliste '%1'.").arg(gruppeId));
    if (!periode_fits(g->art, periode))
        throw InputError(QStringLiteral("Der Zeitraum '%1' passt nicht zu Checkliste %2.").arg(periode, g->id));
    // The period comes first because its placeholder stands first in the statement; the ids follow
    // in the order of the marks. Two items give "IN (?,?)" and three parameters.
    QVariantList params{periode};
    QStringList marks;
    for (const CheckItem &i : g->items) {
        params.append(i.id);
        marks.append(QStringLiteral("?"));
    }
    return db_connection([&](Connection &c) {
        // Rows with erledigt 0 match as well, so the returned number can be higher than the number
        // of visible ticks.
        const int n = c.exec(QStringLiteral("DELETE FROM checkliste_status WHERE periode = ? AND check_id IN (%1)")
                                 .arg(marks.join(QLatin1Char(','))),
                             params);
        c.commit();
        return n;
    });
}

} // namespace velmora
