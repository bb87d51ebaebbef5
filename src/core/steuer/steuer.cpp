/*
 * Works out the tax figures of an association for a fiscal year or a calendar quarter and turns
 * them into text lines. Invoices supply the VAT sums per rate. Bookings supply income, expenses
 * and the corporate-tax split, and both together give the turnover held against the small-business
 * limit. get_steuer_daten and get_quartal_daten fill plain structs through shared row helpers, and
 * steuer_text and quartal_text only format those structs without touching the database. Sums stay
 * in Decimal from the row to the struct.
 */
#include "steuer/steuer.h"

#include "buchhaltung/wirtschaftsjahr.h"
#include "db/config_store.h"
#include "db/connection.h"
#include "db/formats.h"
#include "util/errors.h"
#include "verwaltung/rechte.h"
#include "verwaltung/vereinsadresse.h"

#include <QDate>
#include <QSet>

#include <algorithm>
#include <cmath>

namespace velmora {

Decimal KU_GRENZE_2025() {
    return Decimal::from_int(55000);
}
Decimal KU_GRENZE_ALT() {
    return Decimal::from_int(35000);
}
// The year passed in is the one whose turnover is judged: 2024 gives 35000, 2025 and later give
// 55000.
Decimal ku_grenze_fuer(int jahr) {
    return jahr >= 2025 ? KU_GRENZE_2025() : KU_GRENZE_ALT();
}

// One list serves the SQL filter in einnahmen_ohne_rechnung, the loop in get_steuer_daten and the
// explanatory text in ku_zeilen, so a change here moves all three. The entries are compared with
// konten.kategorie as exact text.
const QStringList &KU_KATEGORIEN() {
    static const QStringList k{QStringLiteral("Veranstaltungen"), QStringLiteral("Sponsoring"),
                               QStringLiteral("Zweckbetrieb"), QStringLiteral("Wirtschaftl. Betrieb")};
    return k;
}

// Returns the first hit in list order, which is the earliest year, since get_steuer_daten appends
// the years ascending. The pointer leads into ku_jahre, so it holds only while this object lives
// and the list is unchanged; nullptr means no year is over its limit.
const KuJahr *SteuerDaten::ku_ueberschritten_jahr() const {
    for (const KuJahr &k : ku_jahre)
        if (k.ueberschritten()) return &k;
    return nullptr;
}

// Asks the same year that ku_ueberschritten_jahr() reports, so the consequence printed next to
// that year's turnover belongs to it. Without an exceeded year the answer is false.
bool SteuerDaten::ku_sofort() const {
    const KuJahr *k = ku_ueberschritten_jahr();
    return k ? k->sofort() : false;
}

// The short form gives one line per calendar year plus a note when the fiscal year does not start
// in January. The long form adds a heading, the split of the turnover, a mark on exceeded years
// and the categories counted.
QStringList SteuerDaten::ku_zeilen(bool kurz) const {
    QStringList l;
    if (kurz) {
        for (const KuJahr &k : ku_jahre)
            l << QStringLiteral("Kleinunternehmergrenze %1: %2 – Umsatz %3 (davon ohne Rechnung %4)")
                     .arg(QString::number(k.jahr), format_eur(k.grenze), format_eur(k.umsatz()),
                          format_eur(k.umsatz_ohne_rechnung));
        if (!wj_ab_jaenner)
            l << QStringLiteral("Das Wirtschaftsjahr beginnt nicht im Jänner: Die Grenze gilt je Kalenderjahr.");
        return l;
    }
    l << QStringLiteral("Kleinunternehmergrenze (§ 6 Abs. 1 Z 27 UStG) je Kalenderjahr:");
    // Collects the years while their lines are written, for the closing sentence: a fiscal year
    // from July 2025 yields "2025 und 2026".
    QStringList jahre;
    for (const KuJahr &k : ku_jahre) {
        jahre << QString::number(k.jahr);
        l << QStringLiteral("  %1: Grenze %2 (%3) – Umsatz %4 (Rechnungen %5, Einnahmen ohne Rechnung %6)%7")
                 .arg(QString::number(k.jahr), format_eur(k.grenze),
                      k.jahr >= 2025 ? QStringLiteral("gilt ab 2025") : QStringLiteral("gilt bis 2024"),
                      format_eur(k.umsatz()), format_eur(k.umsatz_rechnungen), format_eur(k.umsatz_ohne_rechnung),
                      k.ueberschritten() ? QStringLiteral(" – überschritten") : QString());
    }
    if (!wj_ab_jaenner)
        l << QStringLiteral("  Das Wirtschaftsjahr beginnt nicht im Jänner: Die Kleinunternehmergrenze gilt je "
                            "Kalenderjahr, nicht je Wirtschaftsjahr. Maßgeblich sind die Umsätze der Kalenderjahre %1.")
                 .arg(jahre.join(QStringLiteral(" und ")));
    l << QStringLiteral("  Einnahmen ohne Rechnung: Buchungen auf Einnahmenkonten der Kategorien %1, die keine "
                        "Rechnungszahlung sind.")
             .arg(KU_KATEGORIEN().join(QStringLiteral(", ")));
    return l;
}

// Empty unless a small business has invoices with a positive VAT total in the period; steuer_text
// relies on the empty string to leave the line out.
QString SteuerDaten::ku_ust_warnung() const {
    if (!is_kleinunternehmer || !(ust_gesamt > Decimal())) return {};
    return QStringLiteral("Achtung: Rechnungen dieses Zeitraums weisen dennoch Umsatzsteuer aus (%1). Ausgewiesene "
                          "Umsatzsteuer wird auf Grund der Rechnung geschuldet (§ 11 Abs. 12 UStG).")
        .arg(format_eur(ust_gesamt.to_double()));
}

QString SteuerDaten::ku_folge_kurz() const {
    return ku_sofort() ? QStringLiteral("mehr als 10 % darüber: USt-Pflicht sofort, ab dem Umsatz, der die Grenze "
                                        "um mehr als 10 % überschreitet!")
                       : QStringLiteral("Ab Folgejahr USt-Pflicht!");
}

const QList<UstSatz> &UST_SAETZE() {
    static const QList<UstSatz> saetze{
        {0, QStringLiteral("Befreit / Kleinunternehmer")},
        {10, QStringLiteral("Ermäßigt (Lebensmittel, Bücher, etc.)")},
        {13, QStringLiteral("Ermäßigt (Beherbergung, Kultur)")},
        {20, QStringLiteral("Normalsteuersatz")},
    };
    return saetze;
}

// Matches whole rates only. A rate outside UST_SAETZE, such as 12, gives an empty string rather
// than an error.
QString ust_bezeichnung(int satz) {
    for (const UstSatz &s : UST_SAETZE())
        if (s.satz == satz) return s.bezeichnung;
    return {};
}

QString vorsteuer_hinweis() {
    return QStringLiteral("Vorsteuerabzug ist nur bei Regelbesteuerung (nicht Kleinunternehmer) möglich. "
                          "Belege mit ausgewiesener USt aufbewahren.");
}

namespace {

// Shared by the yearly and the quarterly struct, so both totals are the sum of the same per-rate
// entries. An empty map gives 0.
Decimal netto_summe(const QMap<int, UstSumme> &saetze) {
    Decimal n;
    for (const UstSumme &s : saetze)
        n += s.netto;
    return n;
}

/// A stored amount as an exact decimal through its shortest text; NULL is 0.
Decimal betrag(const Query &q, int column) {
    return q.isNull(column) ? Decimal() : Decimal::from_double(q.real(column));
}

/// The whole-number rate of a stored rate (12.5 → 12); NULL is 0.
int ganzer_satz(const Query &q, int column) {
    if (q.isNull(column)) return 0;
    const double s = q.real(column);
    // NaN and infinity are caught before the cast, because converting them to int is undefined in
    // C++. Since the fraction is cut off, 12.5 and 12 end up in the same entry of ust_nach_satz.
    return std::isfinite(s) ? static_cast<int>(std::trunc(s)) : 0;
}

// A setting that is absent counts as month 1. Surrounding blanks are tolerated, so " 7 " gives 7,
// while "13", "abc" or an empty text throws, because every date range of the yearly figures is
// built on this month.
int start_monat(Connection &conn) {
    const QString text = get_config(conn, QStringLiteral("wj_start_monat"), QStringLiteral("1")).trimmed();
    bool ok = false;
    const int m = text.toInt(&ok);
    if (!ok || m < 1 || m > 12)
        throw InputError(QStringLiteral("Ungültiger Beginn des Wirtschaftsjahres (Monat): „%1“. Bitte in den "
                                        "Einstellungen korrigieren.")
                             .arg(text));
    return m;
}

/// The counted invoices of a period (not cancelled), in date order.
/// Calls `f(rate, netto, ust, brutto, query)` for each.
template <class F>
void rechnungen_im_zeitraum(Connection &conn, const QString &von, const QString &bis, F &&f) {
    // Both bounds are inclusive. IS NOT also keeps rows whose status is NULL, which a plain <>
    // would drop. The callers read columns by position, so the order of the selected columns must
    // stay as it is.
    Query q =
        conn.query(QStringLiteral("SELECT rechnungsnr, datum, kunde_name, netto_summe, ust_satz, ust_betrag, "
                                  "brutto_summe FROM rechnungen WHERE datum >= ? AND datum <= ? "
                                  "AND status IS NOT 'storniert' ORDER BY datum, id"),
                   {von, bis});
    // The query is passed along so that the callback can read number, date and customer from
    // columns 0 to 2. It stands on the current row only during the call, so values must be taken
    // out there.
    while (q.next())
        f(ganzer_satz(q, 4), betrag(q, 3), betrag(q, 5), betrag(q, 6), q);
}

/// The bookings that are an invoice's payment.
QSet<qint64> rechnungszahlungen(Connection &conn) {
    // Loaded once so that get_steuer_daten can test each booking against the set instead of
    // running a query per row. No status is filtered, just as in the NOT EXISTS of
    // einnahmen_ohne_rechnung, so both exclude the same bookings.
    QSet<qint64> ids;
    Query q = conn.query(QStringLiteral("SELECT buchung_id FROM rechnungen WHERE buchung_id IS NOT NULL"));
    while (q.next())
        ids.insert(q.integer(0));
    return ids;
}

/// Income of the business categories booked without an invoice: not
/// cancelled, not the payment booking of an invoice.
Decimal einnahmen_ohne_rechnung(Connection &conn, const QString &von, const QString &bis) {
    // Builds one placeholder per category and appends the values after the two dates, in the order
    // in which the SQL binds them. With four categories that is "?,?,?,?" and six parameters; the
    // values themselves never enter the SQL text.
    QStringList marken;
    QVariantList params{von, bis};
    for (const QString &k : KU_KATEGORIEN()) {
        marken << QStringLiteral("?");
        params << k;
    }
    // These conditions mirror the test in the booking loop of get_steuer_daten. They have to
    // change together, or a fiscal year from January would be judged by other rules than one that
    // spans two calendar years.
    Query q = conn.query(QStringLiteral("SELECT b.betrag FROM buchungen b JOIN konten k ON k.id = b.konto_id "
                                        "WHERE b.datum >= ? AND b.datum <= ? AND b.storniert = 0 "
                                        "AND b.buchungstyp = 'EA' AND k.typ = 'Einnahme' AND k.kategorie IN (%1) "
                                        "AND NOT EXISTS (SELECT 1 FROM rechnungen r WHERE r.buchung_id = b.id)")
                             .arg(marken.join(u',')),
                         params);
    Decimal summe;
    while (q.next())
        summe += betrag(q, 0);
    return summe;
}

/// The small-business check of calendar year `jahr`.
KuJahr ku_jahr(Connection &conn, int jahr) {
    KuJahr k;
    k.jahr = jahr;
    k.grenze = ku_grenze_fuer(jahr);
    // The year is padded to four digits because the bounds are compared as ISO text.
    const QString von = QStringLiteral("%1-01-01").arg(jahr, 4, 10, QLatin1Char('0'));
    const QString bis = QStringLiteral("%1-12-31").arg(jahr, 4, 10, QLatin1Char('0'));
    // Counts invoices by gross amount and by invoice date; whether they have been paid plays no
    // part.
    rechnungen_im_zeitraum(conn, von, bis,
                           [&](int, const Decimal &, const Decimal &, const Decimal &brutto, const Query &) {
                               k.umsatz_rechnungen += brutto;
                           });
    k.umsatz_ohne_rechnung = einnahmen_ohne_rechnung(conn, von, bis);
    return k;
}

} // namespace

Decimal SteuerDaten::netto_gesamt() const {
    return netto_summe(ust_nach_satz);
}
Decimal QuartalDaten::netto_gesamt() const {
    return netto_summe(ust_nach_satz);
}

// `jahr` is the year in which the fiscal year starts. Start month 7 and 2025 give 2025-07-01 to
// 2026-06-30; start month 1 gives 2025-01-01 to 2025-12-31.
void steuer_zeitraum(int startMonat, int jahr, QString &von, QString &bis) {
    const QDate start(jahr, startMonat, 1);
    von = start.toString(Qt::ISODate);
    bis = start.addYears(1).addDays(-1).toString(Qt::ISODate);
}

// Reads the settings, then the bookings, then the invoices, and derives the limit check last
// because it needs the sums of both passes. An invalid start month throws before any booking is
// read.
SteuerDaten get_steuer_daten(Connection &conn, int jahr) {
    SteuerDaten d;
    d.jahr = jahr;
    steuer_zeitraum(start_monat(conn), jahr, d.von, d.bis);
    d.vereinsname = get_config(conn, QStringLiteral("vereinsname"), QStringLiteral("Verein"));
    d.vereinsadresse = vereinsadresse(conn).einzeilig();
    // Both flags default to "1", so an association that has never stored them counts as a small
    // business and as exempt from corporate tax. Any stored value other than "1" means no.
    d.is_kleinunternehmer =
        get_config(conn, QStringLiteral("kleinunternehmer"), QStringLiteral("1")) == QStringLiteral("1");
    d.is_koest_befreit_default =
        get_config(conn, QStringLiteral("koest_befreit"), QStringLiteral("1")) == QStringLiteral("1");
    d.vorsteuer_hinweis = vorsteuer_hinweis();

    // Every booking that is not cancelled, transfers included, on active and
    // inactive accounts alike.
    Query q =
        conn.query(QStringLiteral("SELECT b.datum, b.belegnr, b.beschreibung, b.betrag, b.koest_befreit, "
                                  "k.kontonr, k.bezeichnung, k.typ, k.kategorie, b.buchungstyp, b.id FROM buchungen b "
                                  "JOIN konten k ON k.id = b.konto_id "
                                  "WHERE b.datum >= ? AND b.datum <= ? AND b.storniert = 0 "
                                  "ORDER BY b.datum, b.id"),
                   {d.von, d.bis});
    const QString einnahme = QStringLiteral("Einnahme"), ausgabe = QStringLiteral("Ausgabe");
    const QSet<qint64> zahlungen = rechnungszahlungen(conn);
    while (q.next()) {
        const QString typ = q.text(7);
        const bool istEinnahme = typ == einnahme;
        // Accounts of other types are skipped before konten_summen is touched, since operator[]
        // would otherwise create an empty entry for them.
        if (!istEinnahme && typ != ausgabe) continue;
        const QString key = q.text(5) + u' ' + q.text(6);
        const Decimal b = betrag(q, 3);
        KontoSummen &k = d.konten_summen[key];
        if (!istEinnahme) {
            d.ausgaben_gesamt += b;
            k.ausgaben += b;
            // Expenses end here: turnover and the corporate-tax split below concern income alone.
            continue;
        }
        d.einnahmen_gesamt += b;
        k.einnahmen += b;
        // Payment bookings of invoices are left out because the invoice itself is counted further
        // down; otherwise the same money would enter the turnover twice. Bookings of a type other
        // than EA still count as income above, but not as turnover.
        if (q.text(9) == QLatin1String("EA") && KU_KATEGORIEN().contains(q.text(8)) && !zahlungen.contains(q.integer(10)))
            d.umsatz_ohne_rechnung += b;
        // A booking's own mark wins over the association's default, which applies when the mark is
        // NULL or empty. With the default at exempt, a stored 0 still makes the booking taxable
        // and lists it in koest_details.
        const bool befreit =
            q.isNull(4) || q.text(4).isEmpty() ? d.is_koest_befreit_default : q.integer(4) != 0;
        if (befreit) {
            d.koest_befreit += b;
        } else {
            d.koest_pflichtig += b;
            d.koest_details.append({q.text(0), q.text(1), q.text(2), b, key});
        }
    }

    // Adds up the invoices by their own date, independent of the bookings above. Those without VAT
    // enter the sums, under rate 0 for instance, but not the detail list.
    rechnungen_im_zeitraum(
        conn, d.von, d.bis,
        [&](int satz, const Decimal &netto, const Decimal &ust, const Decimal &brutto, const Query &r) {
            UstSumme &s = d.ust_nach_satz[satz];
            s.netto += netto;
            s.ust += ust;
            s.brutto += brutto;
            d.ust_gesamt += ust;
            d.umsatz_brutto += brutto;
            if (ust > Decimal())
                d.rechnungen_details.append({r.text(0), r.text(1), r.text(2), netto, satz, ust, brutto});
        });

    // Keeps the invoice share before the next line adds the rest. With 40000 from invoices and
    // 5000 without, umsatz_brutto becomes 45000, while KuJahr needs 40000 and 5000 as separate
    // parts.
    const Decimal rechnungenBrutto = d.umsatz_brutto;
    d.umsatz_brutto += d.umsatz_ohne_rechnung;
    d.ku_grenze = ku_grenze_fuer(jahr);
    // the limit is judged per calendar year, whatever the fiscal year; a
    // fiscal year from January is its calendar year
    d.wj_ab_jaenner = d.von.mid(5, 2) == QStringLiteral("01");
    // From January the sums already at hand cover the calendar year, so no further query is
    // needed. Otherwise both calendar years touched are read in full: a start in July 2025 gives
    // whole 2025 and whole 2026, beyond the fiscal year at either end.
    if (d.wj_ab_jaenner)
        d.ku_jahre << KuJahr{jahr, d.ku_grenze, rechnungenBrutto, d.umsatz_ohne_rechnung};
    else
        for (int y = d.von.left(4).toInt(); y <= d.bis.left(4).toInt(); ++y)
            d.ku_jahre << ku_jahr(conn, y);
    // Must follow the filling of ku_jahre, which the lookup searches.
    d.ku_ueberschritten = d.ku_ueberschritten_jahr() != nullptr;
    d.gewinn_verlust = d.einnahmen_gesamt - d.ausgaben_gesamt;
    return d;
}

// Quarters follow the calendar and ignore the fiscal start month. A quarter outside 1 to 4 throws
// before anything is read.
QuartalDaten get_quartal_daten(Connection &conn, int jahr, int quartal) {
    if (quartal < 1 || quartal > 4)
        throw InputError(QStringLiteral("Ungültiges Quartal: %1 (1 bis 4)").arg(quartal));
    QuartalDaten d;
    d.quartal = quartal;
    d.jahr = jahr;
    d.vereinsadresse = vereinsadresse(conn).einzeilig();
    // The first month is (quartal - 1) * 3 + 1, so quarter 2 starts in month 4 and runs from 04-01
    // to 06-30. Going back one day from the next quarter's start gives the right month length.
    const QDate start(jahr, (quartal - 1) * 3 + 1, 1);
    d.von = start.toString(Qt::ISODate);
    d.bis = start.addMonths(3).addDays(-1).toString(Qt::ISODate);
    rechnungen_im_zeitraum(
        conn, d.von, d.bis,
        [&](int satz, const Decimal &netto, const Decimal &ust, const Decimal &, const Query &) {
            UstSumme &s = d.ust_nach_satz[satz];
            s.netto += netto;
            s.ust += ust;
            d.ust_gesamt += ust;
        });
    return d;
}

// The page right is checked before a connection is asked for. The call's result is not used, so a
// refusal has to arrive as an exception. get_steuer_daten itself checks no rights.
SteuerDaten steuer_daten(const UserRecord &user, int jahr) {
    require_page(user, QStringLiteral("steuer"));
    return db_connection([&](Connection &c) { return get_steuer_daten(c, jahr); });
}

QuartalDaten quartal_daten(const UserRecord &user, int jahr, int quartal) {
    require_page(user, QStringLiteral("steuer"));
    return db_connection([&](Connection &c) { return get_quartal_daten(c, jahr, quartal); });
}

// Returns month and year only; quartal_text puts the "15." in front. Quarter 4 falls due in the
// following year, so 2025 and 4 give "Februar 2026". Values out of range are pulled to 1 or 4,
// which keeps the array index valid.
QString uva_abgabetermin(int jahr, int quartal) {
    static const char *const monate[] = {"Mai", "August", "November", "Februar"};
    const int q = std::clamp(quartal, 1, 4);
    return QStringLiteral("%1 %2").arg(QString::fromUtf8(monate[q - 1])).arg(q == 4 ? jahr + 1 : jahr);
}

// A limit of zero gives 0 instead of a division by zero. The result is capped for display: 66000
// against 55000 would be 120 and comes out as 100, so whether the limit is exceeded must be taken
// from KuJahr, not from here.
double ku_prozent(const Decimal &umsatz, const Decimal &grenze) {
    if (grenze.is_zero()) return 0;
    return std::clamp(umsatz.to_double() / grenze.to_double() * 100.0, 0.0, 100.0);
}

QStringList steuer_text(const SteuerDaten &d) {
    QStringList l;
    l << QStringLiteral("Steuer-Übersicht %1 – %2").arg(d.jahr).arg(d.vereinsname)
      << QStringLiteral("Zeitraum: %1 – %2").arg(format_datum(d.von), format_datum(d.bis)) << QString()
      << QStringLiteral("💰 Einnahmen:      %1").arg(format_eur(d.einnahmen_gesamt))
      << QStringLiteral("💸 Ausgaben:       %1").arg(format_eur(d.ausgaben_gesamt))
      << QStringLiteral("📈 Überschuss:     %1").arg(format_eur(d.gewinn_verlust))
      << QStringLiteral("🏷️ USt-Zahllast:   %1").arg(format_eur(d.ust_gesamt)) << QString()
      << QStringLiteral("📋 Status %1").arg(d.jahr)
      << (d.is_kleinunternehmer ? QStringLiteral("✅ Kleinunternehmer (keine USt-Pflicht)")
                                : QStringLiteral("❌ Regelbesteuerung (USt-pflichtig)"))
      << (d.is_koest_befreit_default ? QStringLiteral("✅ KöSt-befreit (gemeinnützig)")
                                     : QStringLiteral("❌ KöSt-pflichtig"));
    if (!d.ku_ust_warnung().isEmpty()) l << QStringLiteral("⚠️  ") + d.ku_ust_warnung();
    // Warns about the first exceeded year only, with that year's own limit and turnover, which may
    // differ from the fiscal-year figures; ku_zeilen below lists every year.
    if (const KuJahr *k = d.ku_ueberschritten_jahr())
        l << QString()
          << QStringLiteral("⚠️  ACHTUNG: Kleinunternehmergrenze %1 (%2) überschritten!")
                 .arg(QString::number(k->jahr), format_eur(k->grenze))
          << QStringLiteral("    Umsatz: %1 – %2").arg(format_eur(k->umsatz()), d.ku_folge_kurz());
    l << QString() << d.ku_zeilen();
    l << QString() << QStringLiteral("📂 Einnahmen/Ausgaben nach Konten");
    bool any = false;
    for (auto it = d.konten_summen.cbegin(); it != d.konten_summen.cend(); ++it) {
        const KontoSummen &k = it.value();
        // Accounts whose sums are both zero or negative get no line. If that leaves none at all,
        // `any` stays false and the placeholder line appears.
        if (k.einnahmen > Decimal() || k.ausgaben > Decimal()) {
            any = true;
            l << QStringLiteral("  %1  Einnahmen: %2  Ausgaben: %3")
                     .arg(it.key(), k.einnahmen > Decimal() ? format_eur(k.einnahmen) : QStringLiteral("–"),
                          k.ausgaben > Decimal() ? format_eur(k.ausgaben) : QStringLiteral("–"));
        }
    }
    if (!any) l << QStringLiteral("  (keine Buchungen)");
    l << QString() << QStringLiteral("🏛️ Körperschaftsteuer (KöSt)")
      << QStringLiteral("  KöSt-befreite Einnahmen:   %1").arg(format_eur(d.koest_befreit))
      << QStringLiteral("  KöSt-pflichtige Einnahmen: %1").arg(format_eur(d.koest_pflichtig));
    l << QString() << QStringLiteral("💶 Umsatzsteuer (USt)");
    for (auto it = d.ust_nach_satz.cbegin(); it != d.ust_nach_satz.cend(); ++it)
        l << QStringLiteral("  %1 %  Netto: %2  USt: %3  Brutto: %4")
                 .arg(it.key())
                 .arg(format_eur(it.value().netto), format_eur(it.value().ust),
                      format_eur(it.value().brutto));
    // Sets the fiscal year's turnover against the limit of its starting year. The percentage has
    // one decimal and a comma, so 27500 of 55000 reads "50,0%".
    l << QStringLiteral("  💰 USt-Zahllast gesamt: %1").arg(format_eur(d.ust_gesamt))
      << QStringLiteral("  Umsatz: %1 von %2 (%3%)")
             .arg(format_eur(d.umsatz_brutto), format_eur(d.ku_grenze),
                  QString::number(ku_prozent(d.umsatz_brutto, d.ku_grenze), 'f', 1).replace(u'.', u','));
    return l;
}

QStringList quartal_text(const QuartalDaten &d) {
    QStringList l;
    l << QStringLiteral("USt-Voranmeldung (UVA) – Q%1 %2").arg(d.quartal).arg(d.jahr)
      << QStringLiteral("Zeitraum: %1 – %2").arg(format_datum(d.von), format_datum(d.bis));
    // The map is walked in ascending key order, so the rates appear from lowest to highest. A
    // quarter without invoices prints just the sum line, with zeros, and the due date.
    for (auto it = d.ust_nach_satz.cbegin(); it != d.ust_nach_satz.cend(); ++it)
        l << QStringLiteral("  %1 %  Netto: %2  USt: %3")
                 .arg(it.key())
                 .arg(format_eur(it.value().netto), format_eur(it.value().ust));
    l << QStringLiteral("  SUMME  Netto: %1  USt: %2")
             .arg(format_eur(d.netto_gesamt()), format_eur(d.ust_gesamt))
      << QStringLiteral("Abgabetermin UVA Q%1: 15. %2")
             .arg(d.quartal)
             .arg(uva_abgabetermin(d.jahr, d.quartal));
    return l;
}

// Takes the start year of each selectable fiscal year. Prepending reverses the order in which
// wj_auswahl delivers them.
QList<int> steuer_jahre(Connection &conn, const QDate &today) {
    QList<int> jahre;
    for (const WjRange &r : wj_auswahl(conn, today))
        jahre.prepend(r.start.year());
    return jahre;
}

} // namespace velmora
