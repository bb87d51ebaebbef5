#include "berichte/vermoegen.h"

#include "berichte/textformat.h"
#include "buchhaltung/positionen.h"
#include "db/connection.h"

#include <QHash>

namespace velmora {

using namespace bericht;

namespace {

struct Konto {
    QString kontonr, bezeichnung, typ, kategorie;
    bool aktiv = true;
    double saldo = 0;
};

// Balance of every asset and liability account named by a counted booking,
// as account (konto_id) or as counter-account (gegenkonto_id).
QList<Konto> kontosalden(Connection &conn, const QString &bis) {
    Query q = conn.query(QStringLiteral(
        "WITH f AS ("
        "  SELECT b.konto_id AS kid, b.buchungstyp AS bt, -1 AS seite, b.betrag AS betrag, ko.typ AS eigen_typ "
        "  FROM buchungen b JOIN konten ko ON ko.id = b.konto_id "
        "  WHERE +b.storniert = 0 AND b.datum <= ?1 AND ko.typ IN ('Aktiv','Passiv') "
        "  UNION ALL "
        "  SELECT b.gegenkonto_id, b.buchungstyp, 1, b.betrag, ko.typ "
        "  FROM buchungen b JOIN konten ko ON ko.id = b.konto_id "
        "  WHERE +b.storniert = 0 AND b.datum <= ?1 AND b.gegenkonto_id IS NOT NULL) "
        "SELECT k.kontonr, k.bezeichnung, k.typ, COALESCE(k.kategorie, '') AS kategorie, k.aktiv, "
        "  TOTAL(CASE WHEN f.bt = 'UM' THEN f.seite * f.betrag "
        "             WHEN k.typ = 'Passiv' THEN f.betrag "
        "             WHEN f.eigen_typ IN ('Einnahme','Aktiv') THEN f.betrag ELSE -f.betrag END) AS saldo "
        "FROM konten k JOIN f ON f.kid = k.id WHERE k.typ IN ('Aktiv','Passiv') "
        "GROUP BY k.id ORDER BY kategorie, k.kontonr"),
        {bis});
    QList<Konto> out;
    while (q.next())
        out.append({q.text(0), q.text(1), q.text(2), q.text(3), q.integer(4) == 1, q.real(5)});
    return out;
}

// The part of an account's balance that its payment type's position holds
// as well: "EA" bookings of that payment type naming the account.
double doppelt(Connection &conn, const QString &kontonr, const QString &zahlungsart, const QString &bis) {
    return conn
        .scalar(QStringLiteral("SELECT TOTAL(((b.konto_id = a.id) + (COALESCE(b.gegenkonto_id, -1) = a.id)) * (%1)) "
                               "FROM buchungen b JOIN konten k ON k.id = b.konto_id "
                               "JOIN zahlungsarten z ON z.id = b.zahlungsart_id "
                               "JOIN konten a ON a.kontonr = ? "
                               "WHERE b.buchungstyp = 'EA' AND +b.storniert = 0 AND b.datum <= ? AND z.bezeichnung = ? "
                               "AND (b.konto_id = a.id OR b.gegenkonto_id = a.id)")
                    .arg(signed_betrag_sql()),
                {kontonr, bis, zahlungsart})
        .toDouble();
}

} // namespace

Vermoegen vermoegen(Connection &conn, const QString &bis) {
    Vermoegen v;
    v.bis = bis;
    const QList<Konto> konten = kontosalden(conn, bis);
    struct Geld {
        QString kontonr, zahlungsart, label;
    };
    const Geld geld[] = {{QStringLiteral("1000"), QStringLiteral("Kassa"), QStringLiteral("Kassastand")},
                         {QStringLiteral("1100"), QStringLiteral("Bank"), QStringLiteral("Bankstand")}};
    QHash<QString, double> stand;
    for (const Geld &g : geld)
        stand[g.kontonr] = zahlungsart_stand(conn, g.zahlungsart, bis);

    for (const Konto &k : konten) {
        if (!k.aktiv || k.saldo == 0)
            continue;
        VermoegenZeile z{k.kontonr, k.bezeichnung, k.kategorie, k.saldo};
        if (k.typ == QLatin1String("Aktiv")) {
            for (const Geld &g : geld)
                if (k.kontonr == g.kontonr)
                    z.saldo = k.saldo + stand[g.kontonr] - doppelt(conn, g.kontonr, g.zahlungsart, bis);
            v.aktiva.append(z);
            v.summe_aktiva += z.saldo;
        } else {
            v.passiva.append(z);
        }
    }
    for (const Geld &g : geld) {
        bool hasRow = false;
        for (const VermoegenZeile &z : v.aktiva)
            hasRow = hasRow || z.kontonr == g.kontonr;
        if (!hasRow && stand[g.kontonr] != 0) {
            v.geldzeilen.append({g.kontonr, g.label, QString(), stand[g.kontonr]});
            v.summe_aktiva += stand[g.kontonr];
        }
    }
    double schulden = 0;
    for (const VermoegenZeile &z : v.passiva)
        schulden += z.saldo;
    v.vereinsvermoegen = v.summe_aktiva - schulden;
    v.summe_passiva = schulden + v.vereinsvermoegen;
    return v;
}

namespace {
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
        l << QStringLiteral("    ") + z.kontonr + QStringLiteral("  ") + pad(z.bezeichnung, 36) + u' ' + num(z.saldo) +
                 QStringLiteral(" €");
    }
}
} // namespace

QStringList vermoegen_text(const Vermoegen &v, const QString &vereinsname) {
    QStringList l;
    l << repeat("=", 72) << QStringLiteral("  ") + vereinsname << QStringLiteral("  Vermögensübersicht per ") + v.bis
      << QStringLiteral("  (gemäß §21 Vereinsgesetz 2002)") << repeat("=", 72) << QString();
    l << QStringLiteral("  A K T I V A  (Vermögen)") << QStringLiteral("  ") + repeat("-", 62);
    gruppen(l, v.aktiva);
    for (const VermoegenZeile &z : v.geldzeilen)
        l << QStringLiteral("    ") + z.kontonr + QStringLiteral("  ") + pad(z.bezeichnung, 36) + u' ' + num(z.saldo) +
                 QStringLiteral(" €");
    l << QStringLiteral("  ") + repeat("-", 62)
      << QStringLiteral("  ") + pad(QStringLiteral("SUMME AKTIVA"), 46) + u' ' + num(v.summe_aktiva) + QStringLiteral(" €")
      << QString();
    l << QStringLiteral("  P A S S I V A  (Schulden & Eigenkapital)") << QStringLiteral("  ") + repeat("-", 62);
    gruppen(l, v.passiva);
    l << QString()
      << QStringLiteral("    2000  ") + pad(QStringLiteral("Vereinsvermögen (rechnerisch)"), 36) + u' ' +
             num(v.vereinsvermoegen) + QStringLiteral(" €");
    l << QStringLiteral("  ") + repeat("-", 62)
      << QStringLiteral("  ") + pad(QStringLiteral("SUMME PASSIVA"), 46) + u' ' + num(v.summe_passiva) +
             QStringLiteral(" €")
      << QString() << QStringLiteral("  ") + repeat("=", 62);
    return l;
}

} // namespace velmora
