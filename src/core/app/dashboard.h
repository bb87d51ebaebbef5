#pragma once

#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>

namespace velmora {

class Connection;

/// One element of the dashboard: a key figure or a navigation tile.
struct DashboardTile {
    QString key;
    QString icon;
    QString label;
    QString page;        // tiles only
    QString description; // tiles only
    bool isKpi() const { return key.startsWith(QLatin1String("kpi_")); }
};

/// Nine key figures followed by twenty-two tiles, in dialog order.
const QList<DashboardTile> &DASHBOARD_TILES();
const QStringList &DASHBOARD_DEFAULT_KPIS();
const QStringList &DASHBOARD_DEFAULT_TILES();
/// The element of a key, or null.
const DashboardTile *dashboard_tile(const QString &key);

/// The figures of the dashboard (all over non-cancelled bookings), each an
/// exact sum; cash and bank are the all-time positions (geldstand).
struct DashData {
    double einnahmen = 0;
    double ausgaben = 0;
    double saldo = 0;
    double kassa = 0;
    double bank = 0;
    int anz_wj = 0;
    int anz_gesamt = 0;
    int anz_mitgl = 0;
    int offene_re = 0;
    int fehl_belege = 0;
    QStringList luecken;
};

/// Computes the figures on one connection; `today` fixes the fiscal year
/// (the local date when invalid). Sums and counts come from the monthly
/// booking totals, so the time does not grow with the books.
DashData dash_data(Connection &conn, const QDate &today = {});
/// The same figures read from the bookings themselves (every booking once).
DashData dash_data_aus_buchungen(Connection &conn, const QDate &today = {});

/// A user's dashboard layout.
struct DashboardLayout {
    QStringList kpis;
    QStringList tiles;
    bool operator==(const DashboardLayout &o) const { return kpis == o.kpis && tiles == o.tiles; }
};

/// Reads a stored layout: it counts only as a JSON object with "kpis";
/// otherwise the defaults. A missing "tiles" means the default tiles.
DashboardLayout parse_dashboard_layout(const QString &json);
QString dashboard_layout_json(const DashboardLayout &layout);
DashboardLayout get_dashboard_config(Connection &conn, qint64 userId);
/// Stores the layout (does not commit).
void save_dashboard_config(Connection &conn, qint64 userId, const DashboardLayout &layout);

/// The gap warning text, or empty when there are no gaps.
QString luecken_text(const QStringList &luecken);

} // namespace velmora
