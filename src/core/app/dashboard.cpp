/*
 * Computes the dashboard's figures from the database and turns a user's choice of tiles into JSON
 * and back. dash_data fixes the fiscal year, lets wj_teile split it into whole months and edge
 * days, and adds the monthly totals of the former to booking queries over the latter;
 * dash_data_aus_buchungen fills the same fields from the bookings alone. Money stays in Decimal
 * until a figure is stored as double. Layouts hold nothing but keys, which dashboard_tile looks up
 * in one static table.
 */
#include "app/dashboard.h"

#include "buchhaltung/belegnr.h"
#include "buchhaltung/positionen.h"
#include "buchhaltung/wirtschaftsjahr.h"
#include "db/config_store.h"
#include "db/settings.h"
#include "db/connection.h"
#include "db/monatssummen.h"
#include "util/heute.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace velmora {

// The list is built on the first call and never changes, so references and pointers into it stay
// valid. The key identifies an element; the page does not, since "nav_berichte" and
// "nav_ea_rechnung" both lead to "ea_rechnung". Saved layouts refer to these keys, so a renamed
// key is no longer found for users who stored the old one.
const QList<DashboardTile> &DASHBOARD_TILES() {
    static const QList<DashboardTile> t{
        {"kpi_bank", "🏦", "Bankstand", {}, {}},
        {"kpi_kassa", "💰", "Kassenstand", {}, {}},
        {"kpi_einnahmen", "⬆", "Einnahmen WJ", {}, {}},
        {"kpi_ausgaben", "⬇", "Ausgaben WJ", {}, {}},
        {"kpi_saldo", "📊", "Saldo WJ", {}, {}},
        {"kpi_offene_re", "📬", "Offene Rechnungen", {}, {}},
        {"kpi_mitglieder", "👥", "Aktive Mitglieder", {}, {}},
        {"kpi_buchungen", "📝", "Buchungen WJ", {}, {}},
        {"kpi_fehl_belege", "📎", "Fehlende Belege", {}, {}},
        {"nav_buchung", "📖", "Buchungen", "journal", "Einnahmen und Ausgaben erfassen und ansehen."},
        {"nav_neue_buchung", "➕", "Neue Buchung", "buchung", "Einnahme oder Ausgabe erfassen."},
        {"nav_fakturierung", "🧾", "Ausgangsrechnungen", "fakturierung",
         "Rechnungen anlegen und Status verfolgen."},
        {"nav_konten", "🏛", "Konten / Kassen", "konten", "Bankkonten, Handkassen und Stände verwalten."},
        {"nav_projekte", "📁", "Projekte", "projekte", "Projekte anlegen und Buchungen zuordnen."},
        {"nav_mitglieder", "👥", "Mitglieder", "mitglieder", "Mitglieder anlegen, bearbeiten und verwalten."},
        {"nav_pruefbericht", "📋", "Kassaprüfung", "stichprobe", "Stichproben für die Prüfung erzeugen."},
        {"nav_berichte", "📊", "Berichte", "ea_rechnung", "Finanzstatus und letzte Buchungen ansehen."},
        {"nav_ea_rechnung", "📊", "E/A-Rechnung", "ea_rechnung", "Einnahmen-Ausgaben-Rechnung erstellen."},
        {"nav_vermoegen", "🏛️", "Vermögensübersicht", "vermoegen",
         "Vermögenswerte und Verbindlichkeiten."},
        {"nav_kassabuch", "💰", "Kassabuch", "kassabuch", "Alle Kassa-Bewegungen auf einen Blick."},
        {"nav_bankbuch", "🏦", "Bankbuch", "bankbuch", "Alle Bank-Bewegungen auf einen Blick."},
        {"nav_umbuchung", "🔄", "Umbuchung", "umbuchung", "Zwischen Konten umbuchen."},
        {"nav_spenden", "🎗️", "Spendenbestätigung", "spenden",
         "Bestätigungen gem. § 4a EStG erstellen."},
        {"nav_prae", "💶", "PRAE-Verwaltung", "prae", "Pauschale Reiseaufwandsentschädigung."},
        {"nav_steuer", "📊", "Steuer-Übersicht", "steuer", "KöSt/USt-Datenaufbereitung."},
        {"nav_vorstand", "👤", "Benutzer", "benutzer", "Vorstandsmitglieder und Kontakte anzeigen."},
        {"nav_pflichten", "📜", "Vereinspflichten", "pflichten", "Gesetzliche Pflichten im Überblick."},
        {"nav_wissen", "🎓", "Vereinswissen", "vereinswissen", "Gesetze, Checklisten und FAQ."},
        {"nav_audit", "📜", "Änderungsprotokoll", "audit", "Lückenlose Protokollierung aller Änderungen."},
        {"nav_einstellungen", "⚙️", "Einstellungen", "einstellungen",
         "Vereinsdaten und Programmkonfiguration."},
        {"nav_suche", "🔍", "Suche", "suche", "Buchungen und Belege suchen."},
    };
    return t;
}

// These keys must match entries of DASHBOARD_TILES exactly; nothing checks them here.
const QStringList &DASHBOARD_DEFAULT_KPIS() {
    static const QStringList k{"kpi_bank", "kpi_kassa", "kpi_offene_re", "kpi_fehl_belege"};
    return k;
}

const QStringList &DASHBOARD_DEFAULT_TILES() {
    static const QStringList t{"nav_buchung",    "nav_neue_buchung", "nav_fakturierung", "nav_projekte",
                               "nav_mitglieder", "nav_konten",       "nav_pruefbericht", "nav_berichte"};
    return t;
}

// Linear search that returns a pointer into the static list, so the caller must not delete it.
// Null is a normal result: parse_dashboard_layout lets unknown keys through.
const DashboardTile *dashboard_tile(const QString &key) {
    for (const DashboardTile &t : DASHBOARD_TILES())
        if (t.key == key) return &t;
    return nullptr;
}

namespace {

// A figure that must not stop the page: a read failure counts as 0.
int count_or_zero(Connection &conn, const QString &sql) {
    // The caller cannot tell a failed read from a true count of 0.
    try {
        return static_cast<int>(conn.scalar(sql).toLongLong());
    } catch (const std::exception &) {
        return 0;
    }
}

// "+b.storniert" keeps SQLite off the storniert index (it matches nearly
// every booking) and on the date index, which narrows to the fiscal year.
// Equal amounts are grouped so that the exact sum reads each once.
Decimal sum_by_type(Connection &conn, const QString &typ, const WjRange &wj) {
    // Each row is an amount and how often it occurs: three bookings of 12.50 and one of 3.00 give
    // (12.50, 3) and (3.00, 1). ISO dates sort as text in calendar order, so plain comparisons
    // bound the range, both ends included.
    Query q = conn.query(QStringLiteral("SELECT b.betrag, COUNT(*) FROM buchungen b JOIN konten k ON k.id = b.konto_id "
                                        "WHERE +b.storniert = 0 AND b.buchungstyp = 'EA' AND k.typ = ? "
                                        "AND b.datum >= ? AND b.datum <= ? GROUP BY b.betrag"),
                         {typ, wj.startIso(), wj.endIso()});
    return exakte_summe(q);
}

// A fiscal year as whole calendar months (read from the monthly totals) and
// the days before and after them (read from the bookings through the date
// index). Months are "YYYY-MM"; an empty range has von > bis.
struct WjTeile {
    QString monatVon, monatBis;
    QList<std::pair<QString, QString>> randtage; // ISO, inclusive
};

// Example: 2024-03-15 to 2025-03-14 gives the months 2024-04 to 2025-02 and the edge spans
// 2024-03-15 to 2024-03-31 and 2025-03-01 to 2025-03-14. A year from 2024-07-01 to 2025-06-30
// gives twelve months and no edge days.
WjTeile wj_teile(const WjRange &wj) {
    WjTeile t;
    QDate erster = wj.start.day() == 1 ? wj.start : QDate(wj.start.year(), wj.start.month(), 1).addMonths(1);
    const QDate naechster = wj.end.addDays(1);
    // Exclusive end of the whole months. Looking at the day after the end shows whether the last
    // month is complete, whatever its length: an end of 30 June gives 1 July, so June counts as
    // whole; an end of 14 March gives 1 March, so March is left to the edge days.
    QDate bisMonat = naechster.day() == 1 ? naechster : QDate(naechster.year(), naechster.month(), 1);
    // whole months: [erster, bisMonat)
    if (erster >= bisMonat) {
        // No complete month fits, as with 10 March to 20 April, where both bounds are 1 April. The
        // reversed month range matches no row, so callers can run their monthly query unchanged
        // and get 0, and the full range becomes a single edge span.
        t.monatVon = QStringLiteral("9999-99");
        t.monatBis = QStringLiteral("0000-00");
        t.randtage.append({wj.startIso(), wj.endIso()});
        return t;
    }
    t.monatVon = erster.toString(QStringLiteral("yyyy-MM"));
    t.monatBis = bisMonat.addMonths(-1).toString(QStringLiteral("yyyy-MM"));
    // The spans stop the day before the first whole month and start the day after the last one, so
    // every day is counted exactly once.
    if (wj.start < erster) t.randtage.append({wj.startIso(), erster.addDays(-1).toString(Qt::ISODate)});
    if (bisMonat <= wj.end) t.randtage.append({bisMonat.toString(Qt::ISODate), wj.endIso()});
    return t;
}

// The exact income or expense sum of the fiscal year: whole months from the
// totals, edge days from the bookings. Amounts that are not whole cents are
// not in the totals' cents: then the whole year is read from the bookings.
Decimal summe_wj(Connection &conn, const QString &typ, const WjRange &wj, const WjTeile &teile) {
    // SUM over no rows is NULL, hence IFNULL: a year without matching totals counts as 0 cents.
    // The table name is inserted as text because SQL cannot bind identifiers.
    Query q = conn.query(QStringLiteral("SELECT IFNULL(SUM(s.cent), 0), IFNULL(SUM(s.ungenau), 0) FROM %1 s "
                                        "JOIN konten k ON k.id = s.konto_id WHERE s.buchungstyp = 'EA' AND k.typ = ? "
                                        "AND s.monat >= ? AND s.monat <= ?")
                             .arg(MONATSSUMMEN_TABELLE),
                         {typ, teile.monatVon, teile.monatBis});
    // An aggregate without GROUP BY yields exactly one row, even when nothing matches.
    q.next();
    // One inexact amount in these months discards the cent sum altogether; adding edge days to it
    // would give a wrong total.
    if (q.integer(1) != 0) return sum_by_type(conn, typ, wj);
    Decimal sum = Decimal::from_cents(q.integer(0));
    for (const auto &[von, bis] : teile.randtage)
        sum += sum_by_type(conn, typ, WjRange{QDate::fromString(von, Qt::ISODate), QDate::fromString(bis, Qt::ISODate)});
    return sum;
}

} // namespace


DashData dash_data(Connection &conn, const QDate &todayArg) {
    const QDate today = todayArg.isValid() ? todayArg : heute();
    const WjRange wj = get_wj_range(conn, 0, today);
    const WjTeile teile = wj_teile(wj);
    DashData d;
    const Decimal einnahmen = summe_wj(conn, QStringLiteral("Einnahme"), wj, teile);
    const Decimal ausgaben = summe_wj(conn, QStringLiteral("Ausgabe"), wj, teile);
    d.einnahmen = einnahmen.to_double();
    d.ausgaben = ausgaben.to_double();
    // Subtracted as Decimal before the conversion: in double, 0.3 - 0.1 gives 0.19999999999999998.
    d.saldo = (einnahmen - ausgaben).to_double();
    // all-time positions, from the monthly totals
    const QList<Decimal> stand = geldstaende(conn, QStringLiteral("9999-12-31"));
    // Position i of the result belongs to position i of GELD_ZAHLUNGSARTEN(), so the two lists
    // must keep the same order. Other payment types are ignored here.
    for (qsizetype i = 0; i < stand.size(); ++i) {
        const QString &art = GELD_ZAHLUNGSARTEN().at(i).zahlungsart;
        if (art == QStringLiteral("Kassa")) d.kassa = stand[i].to_double();
        else if (art == QStringLiteral("Bank")) d.bank = stand[i].to_double();
    }
    // Unlike the sums, this count has no filter on buchungstyp or account type, so it also
    // includes bookings that enter neither income nor expenses.
    qint64 anzWj = conn.scalar(QStringLiteral("SELECT IFNULL(SUM(anzahl), 0) FROM %1 WHERE monat >= ? AND monat <= ?")
                                   .arg(MONATSSUMMEN_TABELLE),
                               {teile.monatVon, teile.monatBis})
                       .toLongLong();
    for (const auto &[von, bis] : teile.randtage)
        anzWj += conn.scalar(QStringLiteral(
                                 "SELECT COUNT(*) FROM buchungen WHERE +storniert = 0 AND datum >= ? AND datum <= ?"),
                             {von, bis})
                     .toLongLong();
    d.anz_wj = static_cast<int>(anzWj);
    {
        // No month bounds here: both figures cover all years, not just the fiscal year.
        Query q = conn.query(
            QStringLiteral("SELECT IFNULL(SUM(anzahl), 0), IFNULL(SUM(ohne_beleg), 0) FROM %1").arg(MONATSSUMMEN_TABELLE));
        q.next();
        d.anz_gesamt = static_cast<int>(q.integer(0));
        d.fehl_belege = static_cast<int>(q.integer(1));
    }
    // Only these two counts fall back to 0 on a read error; a failure in the other queries leaves
    // the function as an exception.
    d.anz_mitgl =
        count_or_zero(conn, QStringLiteral("SELECT COUNT(*) FROM mitglieder WHERE status = 'aktiv'"));
    d.offene_re =
        count_or_zero(conn, QStringLiteral("SELECT COUNT(*) FROM rechnungen WHERE status = 'offen'"));
    // The gap check gets the year in which the fiscal year starts: "2024" for 2024-07-01 to
    // 2025-06-30.
    d.luecken = check_belegnr_luecken(conn, QString::number(wj.start.year()));
    return d;
}

// Reads the whole fiscal year by date, without the month split. Its filters mirror those behind
// dash_data, so a changed definition of a figure has to be made in both.
DashData dash_data_aus_buchungen(Connection &conn, const QDate &todayArg) {
    const QDate today = todayArg.isValid() ? todayArg : heute();
    const WjRange wj = get_wj_range(conn, 0, today);
    DashData d;
    const Decimal einnahmen = sum_by_type(conn, QStringLiteral("Einnahme"), wj);
    const Decimal ausgaben = sum_by_type(conn, QStringLiteral("Ausgabe"), wj);
    d.einnahmen = einnahmen.to_double();
    d.ausgaben = ausgaben.to_double();
    d.saldo = (einnahmen - ausgaben).to_double();
    // All-time positions: every date up to the last possible one, the same
    // figures as the cash and bank book, both from one pass.
    const QList<Decimal> stand = geldstaende_aus_buchungen(conn, QStringLiteral("9999-12-31"));
    for (qsizetype i = 0; i < stand.size(); ++i) {
        const QString &art = GELD_ZAHLUNGSARTEN().at(i).zahlungsart;
        if (art == QStringLiteral("Kassa")) d.kassa = stand[i].to_double();
        else if (art == QStringLiteral("Bank")) d.bank = stand[i].to_double();
    }
    d.anz_wj = static_cast<int>(
        conn.scalar(QStringLiteral(
                        "SELECT COUNT(*) FROM buchungen WHERE +storniert = 0 AND datum >= ? AND datum <= ?"),
                    {wj.startIso(), wj.endIso()})
            .toLongLong());
    d.anz_gesamt = static_cast<int>(
        conn.scalar(QStringLiteral("SELECT COUNT(*) FROM buchungen WHERE storniert = 0")).toLongLong());
    d.anz_mitgl =
        count_or_zero(conn, QStringLiteral("SELECT COUNT(*) FROM mitglieder WHERE status = 'aktiv'"));
    d.offene_re =
        count_or_zero(conn, QStringLiteral("SELECT COUNT(*) FROM rechnungen WHERE status = 'offen'"));
    // NOT EXISTS counts a booking once if it has no receipt and not at all if it has one or more.
    d.fehl_belege =
        count_or_zero(conn, QStringLiteral("SELECT COUNT(*) FROM buchungen b WHERE b.storniert = 0 AND "
                                           "NOT EXISTS (SELECT 1 FROM belege x WHERE x.buchung_id = b.id)"));
    d.luecken = check_belegnr_luecken(conn, QString::number(wj.start.year()));
    return d;
}

DashboardLayout parse_dashboard_layout(const QString &json) {
    DashboardLayout l{DASHBOARD_DEFAULT_KPIS(), DASHBOARD_DEFAULT_TILES()};
    const QJsonDocument doc = QJsonDocument::fromJson(json.toUtf8());
    // Malformed or empty text gives a null document, which is not an object, so the defaults are
    // returned.
    if (!doc.isObject() || !doc.object().contains(QStringLiteral("kpis"))) return l;
    const QJsonObject o = doc.object();
    // Entries that are not strings are dropped, and a value that is not an array gives an empty
    // list. Order, duplicates and unknown keys are kept.
    auto keys = [](const QJsonValue &v) {
        QStringList out;
        for (const QJsonValue &x : v.toArray())
            if (x.isString()) out.append(x.toString());
        return out;
    };
    l.kpis = keys(o.value(QStringLiteral("kpis")));
    // An empty "tiles" array is kept as a choice of no tiles; only a missing member leaves the
    // defaults.
    if (o.contains(QStringLiteral("tiles"))) l.tiles = keys(o.value(QStringLiteral("tiles")));
    return l;
}

// Both members are written even when empty, so that parse_dashboard_layout restores an empty list
// instead of the defaults.
QString dashboard_layout_json(const DashboardLayout &layout) {
    QJsonObject o;
    o.insert(QStringLiteral("kpis"), QJsonArray::fromStringList(layout.kpis));
    o.insert(QStringLiteral("tiles"), QJsonArray::fromStringList(layout.tiles));
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

DashboardLayout get_dashboard_config(Connection &conn, qint64 userId) {
    return parse_dashboard_layout(setting::dashboard_tiles(userId).get(conn));
}

void save_dashboard_config(Connection &conn, qint64 userId, const DashboardLayout &layout) {
    setting::dashboard_tiles(userId).set(conn, dashboard_layout_json(layout));
}

// At most five gaps are named: seven give the first five and " (+2 weitere)", exactly five give no
// suffix.
QString luecken_text(const QStringList &luecken) {
    if (luecken.isEmpty()) return {};
    QString t =
        QStringLiteral("⚠️  Belegnummern-Lücken: ") + luecken.mid(0, 5).join(QStringLiteral(", "));
    if (luecken.size() > 5) t += QStringLiteral(" (+%1 weitere)").arg(luecken.size() - 5);
    return t;
}

} // namespace velmora
