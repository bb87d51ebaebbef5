#include "buchhaltung/positionen.h"

#include "db/connection.h"
#include "db/monatssummen.h"

#include <unordered_map>
#include <vector>

namespace velmora {

const QList<Geldzahlungsart> &GELD_ZAHLUNGSARTEN() {
    static const QList<Geldzahlungsart> g{
        {QStringLiteral("Kassa"), QStringLiteral("1000"), QStringLiteral("Kassastand")},
        {QStringLiteral("Bank"), QStringLiteral("1100"), QStringLiteral("Bankstand")},
    };
    return g;
}

QString geld_faktor_sql(const QString &buchung, const QString &art, const QString &nr) {
    return QStringLiteral("(CASE WHEN %1.buchungstyp = 'EA' THEN (z.bezeichnung = %2) * "
                          "(CASE WHEN k.typ IN ('Einnahme','Aktiv') THEN 1 ELSE -1 END) "
                          "ELSE (g.kontonr = %3) - (k.kontonr = %3) END)")
        .arg(buchung, art, nr);
}

QString geldkonto_der_zahlungsart(const QString &zahlungsart) {
    for (const Geldzahlungsart &g : GELD_ZAHLUNGSARTEN())
        if (g.zahlungsart == zahlungsart)
            return g.kontonr;
    return {};
}

QString signed_betrag_sql() {
    return QStringLiteral("CASE WHEN k.typ IN ('Einnahme','Aktiv') THEN b.betrag ELSE -b.betrag END");
}

Decimal exakter_betrag(double betrag, qint64 faktor) { return Decimal::from_double(betrag) * faktor; }

Decimal exakte_summe(Query &q, int betragSpalte, int faktorSpalte) {
    Decimal sum;
    while (q.next())
        sum += exakter_betrag(q.real(betragSpalte), q.integer(faktorSpalte));
    return sum;
}

Decimal Geldbewegung::wirkung() const {
    const Decimal d = Decimal::from_double(betrag);
    return zufluss ? d : -d;
}

namespace {

// The movements of payment type ?1 with money account number ?2 dated from
// ?3 to ?4. Columns: id, datum, belegnr, kontonr, bezeichnung,
// beschreibung, betrag, zufluss, umbuchung.
// "+b.storniert" keeps SQLite off the storniert index, which matches nearly
// every row; the date index is the one that narrows a year. A position
// reads nearly every booking up to its date: there the table is read in its
// own order ("+b.datum"), which is ten times faster than through the index.
const char *const kBewegungen =
    "SELECT b.id AS id, b.datum AS datum, b.belegnr, k.kontonr, k.bezeichnung, b.beschreibung, b.betrag AS betrag, "
    "  k.typ IN ('Einnahme','Aktiv') AS zufluss, 0 AS umbuchung "
    "FROM buchungen b JOIN konten k ON k.id = b.konto_id JOIN zahlungsarten z ON z.id = b.zahlungsart_id "
    "WHERE b.buchungstyp = 'EA' AND +b.storniert = 0 AND z.bezeichnung = ?1 AND b.datum >= ?3 AND b.datum <= ?4 "
    "UNION ALL "
    "SELECT b.id, b.datum, b.belegnr, g.kontonr, g.bezeichnung, b.beschreibung, b.betrag, "
    "  b.gegenkonto_id = a.id, 1 "
    "FROM konten a JOIN buchungen b ON (b.konto_id = a.id OR b.gegenkonto_id = a.id) "
    "JOIN konten g ON g.id = CASE WHEN b.konto_id = a.id THEN b.gegenkonto_id ELSE b.konto_id END "
    "WHERE a.kontonr = ?2 AND g.id <> a.id "
    "AND ((a.kategorie = ?5 AND (g.kategorie = ?5 OR g.typ = 'Aktiv')) OR (g.kategorie = ?5 AND a.typ = 'Aktiv')) "
    "AND b.buchungstyp = 'UM' AND +b.storniert = 0 AND b.datum >= ?3 AND b.datum <= ?4";

QVariantList params(const QString &zahlungsart, const QString &von, const QString &bis) {
    const QString konto = geldkonto_der_zahlungsart(zahlungsart);
    // an empty account number matches no account: only the "EA" part counts
    return {zahlungsart, konto, von, bis, GELDKONTEN_KATEGORIE};
}

} // namespace

QList<Geldbewegung> geldbewegungen(Connection &conn, const QString &zahlungsart, const QString &von,
                                   const QString &bis) {
    Query q = conn.query(QLatin1String(kBewegungen) + QStringLiteral(" ORDER BY datum, id, umbuchung"),
                         params(zahlungsart, von, bis));
    QList<Geldbewegung> out;
    while (q.next()) {
        Geldbewegung g;
        g.buchung_id = q.integer(0);
        g.datum = q.text(1);
        g.belegnr = q.text(2);
        g.kontonr = q.text(3);
        g.kontoname = q.text(4);
        g.beschreibung = q.text(5);
        g.betrag = q.real(6);
        g.zufluss = q.integer(7) == 1;
        g.umbuchung = q.integer(8) == 1;
        out.append(g);
    }
    return out;
}

namespace {

// The same position read from every booking of the payment type up to its
// date: the path for payment types outside GELD_ZAHLUNGSARTEN.
Decimal geldstand_aus_buchungen(Connection &conn, const QString &zahlungsart, const QString &bisDatum) {
    // Equal amounts are summed as a count, so that the exact sum reads each
    // distinct amount once.
    QString bewegungen = QLatin1String(kBewegungen);
    bewegungen.replace(QStringLiteral("b.datum >= ?3 AND b.datum <= ?4"), QStringLiteral("+b.datum >= ?3 AND +b.datum <= ?4"));
    Query q = conn.query(QStringLiteral("SELECT betrag, SUM(CASE WHEN zufluss THEN 1 ELSE -1 END) FROM (") + bewegungen +
                             QStringLiteral(") GROUP BY betrag"),
                         params(zahlungsart, QString(), bisDatum));
    return exakte_summe(q);
}

// The factor columns of geldstaende, one per money payment type, and the
// parameters they need: ?1 is free for the caller, ?2 holds the category of
// the money accounts. `zeile` is the alias of the booking or summary row.
struct Geldfaktoren {
    QVariantList params;
    QStringList spalten;
    QString namen; // the placeholders of the payment types' names, for IN (...)
};

Geldfaktoren geldfaktoren(const QString &zeile, const QVariant &erster) {
    Geldfaktoren f;
    f.params = {erster, GELDKONTEN_KATEGORIE};
    QStringList namen;
    for (const Geldzahlungsart &g : GELD_ZAHLUNGSARTEN()) {
        const QString art = QStringLiteral("?%1").arg(f.params.size() + 1);
        const QString nr = QStringLiteral("?%1").arg(f.params.size() + 2);
        f.params << g.zahlungsart << g.kontonr;
        f.spalten << geld_faktor_sql(zeile, art, nr);
        namen << art;
    }
    f.namen = namen.join(QStringLiteral(", "));
    return f;
}

// The rows (booking or summary row `zeile` with its payment type `z`,
// account `k` and counter account `g` joined) that move money: "EA" bookings
// of a money payment type, and transfers between a money account and another
// money or asset account (which of the two is the payment type's own account
// the factor decides).
QString geld_bedingung(const QString &zeile, const QString &namen) {
    return QStringLiteral("((%1.buchungstyp = 'EA' AND z.bezeichnung IN (%2)) OR "
                          "(%1.buchungstyp = 'UM' AND g.id <> k.id AND "
                          "((k.kategorie = ?2 AND (g.kategorie = ?2 OR g.typ = 'Aktiv')) OR "
                          "(g.kategorie = ?2 AND k.typ = 'Aktiv'))))")
        .arg(zeile, namen);
}

QString geld_joins(const QString &zeile) {
    return QStringLiteral("JOIN konten k ON k.id = %1.konto_id LEFT JOIN zahlungsarten z ON z.id = %1.zahlungsart_id "
                          "LEFT JOIN konten g ON g.id = %1.gegenkonto_id ")
        .arg(zeile);
}

// The positions added up from the bookings dated within `datumBedingung`
// (on b.datum, with ?1 bound to `datumParam`).
QList<Decimal> geldstaende_gelesen(Connection &conn, const QString &datumBedingung, const QVariant &datumParam,
                                   const QVariant &zweiterParam = {}) {
    // Equal amounts are gathered here rather than by a GROUP BY: SQLite's
    // sort for the grouping costs several times the scan itself. The exact
    // sum then reads each distinct amount once.
    Geldfaktoren f = geldfaktoren(QStringLiteral("b"), datumParam);
    QString bedingung = datumBedingung;
    if (zweiterParam.isValid()) {
        const QString platz = QStringLiteral("?%1").arg(f.params.size() + 1);
        f.params << zweiterParam;
        bedingung.replace(QStringLiteral("?Z"), platz);
    }
    Query q = conn.query(QStringLiteral("SELECT b.betrag, %1 FROM buchungen b %2 WHERE +b.storniert = 0 AND %3 AND %4")
                             .arg(f.spalten.join(QStringLiteral(", ")), geld_joins(QStringLiteral("b")), bedingung,
                                  geld_bedingung(QStringLiteral("b"), f.namen)),
                         f.params);
    const qsizetype n = GELD_ZAHLUNGSARTEN().size();
    std::unordered_map<double, std::vector<qint64>> faktoren; // amount -> factor per type
    while (q.next()) {
        std::vector<qint64> &v = faktoren[q.real(0)];
        v.resize(static_cast<size_t>(n));
        for (qsizetype i = 0; i < n; ++i)
            v[static_cast<size_t>(i)] += q.integer(static_cast<int>(i) + 1);
    }
    QList<Decimal> out(n);
    for (const auto &[betrag, v] : faktoren)
        for (qsizetype i = 0; i < n; ++i)
            out[i] += exakter_betrag(betrag, v[static_cast<size_t>(i)]);
    return out;
}

} // namespace

Decimal geldstand(Connection &conn, const QString &zahlungsart, const QString &bisDatum) {
    const QList<Geldzahlungsart> &arten = GELD_ZAHLUNGSARTEN();
    for (qsizetype i = 0; i < arten.size(); ++i)
        if (arten.at(i).zahlungsart == zahlungsart) return geldstaende_aus_buchungen(conn, bisDatum).at(i);
    return geldstand_aus_buchungen(conn, zahlungsart, bisDatum);
}

QList<Decimal> geldstaende_aus_buchungen(Connection &conn, const QString &bisDatum) {
    // A position reads nearly every booking up to its date: the table is
    // read in its own order ("+b.datum"), not through the date index.
    return geldstaende_gelesen(conn, QStringLiteral("+b.datum <= ?1"), bisDatum);
}

QList<Decimal> geldstaende(Connection &conn, const QString &bisDatum) {
    if (!monatssummen_vorhanden(conn)) return geldstaende_aus_buchungen(conn, bisDatum);
    // Every date before the month of `bisDatum` sorts below that month's
    // "YYYY-MM", every later one above it: whole months below it come from
    // the totals, the month itself from its bookings (through the date index).
    const QString monat = bisDatum.left(7);
    Geldfaktoren f = geldfaktoren(QStringLiteral("s"), monat);
    QStringList spalten;
    for (const QString &faktor : std::as_const(f.spalten))
        spalten << QStringLiteral("IFNULL(SUM(s.cent * %1), 0), IFNULL(SUM(s.ungenau * abs(%1)), 0)").arg(faktor);
    Query q = conn.query(QStringLiteral("SELECT %1 FROM %2 s %3 WHERE s.monat < ?1 AND %4")
                             .arg(spalten.join(QStringLiteral(", ")), MONATSSUMMEN_TABELLE,
                                  geld_joins(QStringLiteral("s")), geld_bedingung(QStringLiteral("s"), f.namen)),
                         f.params);
    q.next();
    QList<Decimal> out;
    for (qsizetype i = 0; i < f.spalten.size(); ++i) {
        // an amount that counts and is not whole cents is not in the totals' cents
        if (q.integer(static_cast<int>(2 * i + 1)) != 0) return geldstaende_aus_buchungen(conn, bisDatum);
        out.append(Decimal::from_cents(q.integer(static_cast<int>(2 * i))));
    }
    const QList<Decimal> rest =
        geldstaende_gelesen(conn, QStringLiteral("b.datum >= ?1 AND b.datum <= ?Z"), monat, bisDatum);
    for (qsizetype i = 0; i < out.size(); ++i)
        out[i] += rest.at(i);
    return out;
}

double zahlungsart_stand(Connection &conn, const QString &zahlungsart, const QString &bisDatum) {
    return geldstand(conn, zahlungsart, bisDatum).to_double();
}

} // namespace velmora
