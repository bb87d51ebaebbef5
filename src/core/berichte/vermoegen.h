#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace velmora {

class Connection;

struct VermoegenZeile {
    QString kontonr;
    QString bezeichnung;
    QString kategorie; // empty for the money lines after the asset rows
    double saldo = 0;
};

/// The asset overview at the last day of a fiscal year.
///
/// The money accounts 1000 (Kassa) and 1100 (Bank Girokonto) show the
/// position of their payment type (geldstand: all cash or bank income and
/// expenses, opening balances included, and the transfers between money
/// accounts), the same figure as the cash and bank book, the statement and
/// the dashboard. Every other account shows its balance over the bookings
/// that name it. All sums are exact; amounts are shown with format_eur.
struct Vermoegen {
    QString bis;
    QList<VermoegenZeile> aktiva;    // active Aktiv accounts with a balance
    QList<VermoegenZeile> geldzeilen; // "Kassastand"/"Bankstand" for a money account without its own row
    double summe_aktiva = 0;
    QList<VermoegenZeile> passiva;   // active Passiv accounts with a balance
    double vereinsvermoegen = 0;     // computed: assets minus the liability rows
    double summe_passiva = 0;
};

Vermoegen vermoegen(Connection &conn, const QString &bis);

QStringList vermoegen_text(const Vermoegen &v, const QString &vereinsname);

} // namespace velmora
