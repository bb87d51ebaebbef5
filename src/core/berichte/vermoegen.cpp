/*
 * Computes the statement of assets and liabilities at a date and renders it as text. kontosalden()
 * derives an exact balance per account from the bookings; vermoegen() replaces the balance of the
 * money accounts by geldstand(), drops zero balances and sums both sides, and vermoegen_text()
 * prints the result. The association's own assets are not read from an account but are the
 * difference between the two sides.
 */
#include "berichte/vermoegen.h"

#include "berichte/textformat.h"
#include "buchhaltung/positionen.h"
#include "db/connection.h"
#include "db/formats.h"

#include <QHash>
#include <QSet>

namespace velmora {

using namespace bericht;

namespace {

struct Konto {
    QString kontonr, bezeichnung, typ, kategorie;
    bool aktiv = true;
    // The balance from the bookings; vermoegen() does not use it for an asset account that belongs
    // to a payment type.
    Decimal saldo;
};

// Balance of every asset and liability account named by a counted booking,
// as account (konto_id) or as counter-account (gegenkonto_id), summed
// exactly: each account's amounts are read grouped by value with their
// signed count.
QList<Konto> kontosalden(Connection &conn, const QString &bis) {
    // A booking can reach two accounts, so f lists it once per side. A transfer takes its amount
    // from konto_id (-1) and adds it to gegenkonto_id (+1): 200 from Kassa to Bank gives -200 and
    // +200. In other bookings a liability account counts +1; an asset account counts +1 when the
    // booking's own account is of type Einnahme or Aktiv, else -1, so an expense lowers its asset
    // counter-account. faktor sums these signs per amount: three +1 and one -1 at 50.00 give 2 and
    // add 100.00.
    Query q = conn.query(QStringLiteral(
        "WITH f AS ("
        "  SELECT b.konto_id AS kid, b.buchungstyp AS bt, -1 AS seite, b.betrag AS betrag, ko.typ AS eigen_typ "
        "  FROM buchungen b JOIN konten ko ON ko.id = b.konto_id "
        "  WHERE +b.storniert = 0 AND b.datum <= ?1 AND ko.typ IN ('Aktiv','Passiv') "
        "  UNION ALL "
        "  SELECT b.gegenkonto_id, b.buchungstyp, 1, b.betrag, ko.typ "
        "  FROM buchungen b JOIN konten ko ON ko.id = b.konto_id "
        "  WHERE +b.storniert = 0 AND b.datum <= ?1 AND b.gegenkonto_id IS NOT NULL) "
        "SELECT k.id, k.kontonr, k.bezeichnung, k.typ, COALESCE(k.kategorie, '') AS kategorie, k.aktiv, f.betrag, "
        "  SUM(CASE WHEN f.bt = 'UM' THEN f.seite "
        "           WHEN k.typ = 'Passiv' THEN 1 "
        "           WHEN f.eigen_typ IN ('Einnahme','Aktiv') THEN 1 ELSE -1 END) AS faktor "
        "FROM konten k JOIN f ON f.kid = k.id WHERE k.typ IN ('Aktiv','Passiv') "
        "GROUP BY k.id, f.betrag ORDER BY kategorie, k.kontonr, k.id"),
        {bis});
    QList<Konto> out;
    qint64 current = -1;
    while (q.next()) {
        if (q.integer(0) != current) {
            current = q.integer(0);
            out.append({q.text(1), q.text(2), q.text(3), q.text(4), q.integer(5) == 1, Decimal()});
        }
        out.last().saldo += exakter_betrag(q.real(6), q.integer(7));
    }
    return out;
}

} // namespace

Vermoegen vermoegen(Connection &conn, const QString &bis) {
    Vermoegen v;
    v.bis = bis;
    const QList<Konto> konten = kontosalden(conn, bis);
    // The money account of a payment type shows the payment type's position,
    // the same figure as the cash or bank book and the statement.
    QHash<QString, Decimal> stand;
    for (const Geldzahlungsart &g : GELD_ZAHLUNGSARTEN())
        stand[g.kontonr] = geldstand(conn, g.zahlungsart, bis);

    Decimal aktiva, schulden;
    QSet<QString> mitZeile;
    for (const Konto &k : konten) {
        const bool aktiv = k.typ == QLatin1String("Aktiv");
        // The type test leaves a liability with the same number at its own balance. contains() is
        // asked first because operator[] would insert an entry for an unknown number.
        const Decimal saldo = aktiv && stand.contains(k.kontonr) ? stand[k.kontonr] : k.saldo;
        // an inactive account with a balance still holds or owes it
        if (saldo.is_zero())
            continue;
        const VermoegenZeile z{k.kontonr, k.bezeichnung, k.kategorie, saldo.to_double()};
        if (aktiv) {
            // Remembered so that the loop over the payment types does not count this money account
            // a second time.
            mitZeile.insert(k.kontonr);
            v.aktiva.append(z);
            aktiva += saldo;
        } else {
            v.passiva.append(z);
            schulden += saldo;
        }
    }
    for (const Geldzahlungsart &g : GELD_ZAHLUNGSARTEN()) {
        const Decimal s = stand[g.kontonr];
        if (mitZeile.contains(g.kontonr) || s.is_zero())
            continue;
        // no own row (the account names no booking, is inactive or missing):
        // the position still counts
        v.geldzeilen.append({g.kontonr, g.standwort, QString(), s.to_double()});
        aktiva += s;
    }
    v.summe_aktiva = aktiva.to_double();
    v.vereinsvermoegen = (aktiva - schulden).to_double();
    // Liabilities plus the computed difference equal the assets by construction: with assets of
    // 1500 and liabilities of 300 the difference is 1200, and 300 + 1200 is 1500 again.
    v.summe_passiva = aktiva.to_double();
    return v;
}

namespace {
// The amount in the program's money format, right-aligned where the
// report's amount column ends.
QString betrag(double value) { return rjust(format_eur(value), 14); }

// Needs rows sorted by category, since a heading is printed at each change. Rows with an empty
// category match the initial previous and, sorted first by the query, stand at the top without a
// heading.
void gruppen(QStringList &l, const QList<VermoegenZeile> &zeilen) {
    QString previous;
    bool shown = false;
    for (const VermoegenZeile &z : zeilen) {
        if (z.kategorie != previous) {
            if (shown)
                l << QString();
            l << QStringLiteral("    [") + z.kategorie + u']';
            shown = true;
            previous = z.kategorie;
        }
        l << QStringLiteral("    ") + z.kontonr + QStringLiteral("  ") + pad(z.bezeichnung, 36) + u' ' + betrag(z.saldo);
    }
}
} // namespace

QStringList vermoegen_text(const Vermoegen &v, const QString &vereinsname) {
    QStringList l;
    l << repeat("=", 72) << QStringLiteral("  ") + vereinsname << QStringLiteral("  Vermögensübersicht per ") + format_datum(v.bis)
      << QStringLiteral("  (gemäß §21 Vereinsgesetz 2002)") << repeat("=", 72) << QString();
    l << QStringLiteral("  A K T I V A  (Vermögen)") << QStringLiteral("  ") + repeat("-", 62);
    gruppen(l, v.aktiva);
    // Money positions without an account row of their own follow the groups; summe_aktiva already
    // contains them.
    for (const VermoegenZeile &z : v.geldzeilen)
        l << QStringLiteral("    ") + z.kontonr + QStringLiteral("  ") + pad(z.bezeichnung, 36) + u' ' + betrag(z.saldo);
    l << QStringLiteral("  ") + repeat("-", 62)
      << QStringLiteral("  ") + pad(QStringLiteral("SUMME AKTIVA"), 46) + u' ' + betrag(v.summe_aktiva)
      << QString();
    l << QStringLiteral("  P A S S I V A  (Schulden & Eigenkapital)") << QStringLiteral("  ") + repeat("-", 62);
    gruppen(l, v.passiva);
    l << QString()
      << QStringLiteral("    2000  ") + pad(QStringLiteral("Vereinsvermögen (rechnerisch)"), 36) + u' ' +
             betrag(v.vereinsvermoegen);
    l << QStringLiteral("  ") + repeat("-", 62)
      << QStringLiteral("  ") + pad(QStringLiteral("SUMME PASSIVA"), 46) + u' ' + betrag(v.summe_passiva)
      << QString() << QStringLiteral("  ") + repeat("=", 62);
    return l;
}

} // namespace velmora
