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
/// The money accounts 1000 (Kassa) and 1100 (Bank Girokonto) are shown with
/// their full balance: the position of their payment type (all cash or bank
/// income and expenses, opening balances included) plus what only the
/// account itself carries (transfers, and bookings on the account with
/// another payment type). A booking that is in both is counted once.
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
