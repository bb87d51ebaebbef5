#pragma once

#include "util/decimal.h"

#include <QList>
#include <QString>

namespace velmora {

class Connection;
class Query;

/// A payment type whose money is held on an account of the chart ("Kassa"
/// on 1000, "Bank" on 1100), with the word of its position line.
struct Geldzahlungsart {
    QString zahlungsart;
    QString kontonr;
    QString standwort; // "Kassastand", "Bankstand"
};

/// "Kassa" (1000) and "Bank" (1100), in this order.
const QList<Geldzahlungsart> &GELD_ZAHLUNGSARTEN();
/// The account number of the payment type's money account, or empty.
QString geldkonto_der_zahlungsart(const QString &zahlungsart);

/// The category that marks the money accounts of the chart. A transfer
/// between such an account and another money or asset account moves money
/// (cash to the bank, cash spent on equipment kept as an asset, a claim
/// paid into the bank); a transfer to a liability or equity account (a
/// reserve) only earmarks money and moves none.
inline const QString GELDKONTEN_KATEGORIE = QStringLiteral("Geldkonten");

/// The SQL factor (1, -1 or 0) with which a booking counts towards the money
/// of one payment type: an "EA" booking of that payment type in the direction
/// of its account's type, a transfer out of (-1) or into (+1) its money
/// account. `buchung` is the alias of the booking (or summary) row carrying
/// `buchungstyp`; `z`, `k` and `g` are the joined payment type, account and
/// counter account; `art` and `nr` are the placeholders holding the payment
/// type's name and its account number.
QString geld_faktor_sql(const QString &buchung, const QString &art, const QString &nr);

/// One movement of a payment type's money: an "EA" booking of the payment
/// type, or a transfer between the payment type's money account and another
/// money account.
struct Geldbewegung {
    qint64 buchung_id = 0;
    QString datum; // ISO
    QString belegnr;
    QString kontonr;    // the booking's account; for a transfer the other money account
    QString kontoname;
    QString beschreibung;
    double betrag = 0;  // as stored, positive
    bool zufluss = false;
    bool umbuchung = false;
    /// The stored amount as an exact decimal, signed by direction.
    Decimal wirkung() const;
};

/// The movements of a payment type dated from `von` to `bis` (ISO, both
/// inclusive; an empty `von` means from the first booking on), non-cancelled
/// only, by date and entry. "EA" bookings follow the direction rule (accounts
/// of type Einnahme or Aktiv bring money in, all others take it out); a
/// transfer with another money or asset account brings money in when the
/// money account is its target and takes it out when it is its source.
/// Transfers to or from liability, equity, income or expense accounts are
/// not movements.
QList<Geldbewegung> geldbewegungen(Connection &conn, const QString &zahlungsart, const QString &von,
                                   const QString &bis);

/// The position of a payment type at a date (ISO, inclusive): the exact sum
/// of all its movements up to that date, read from the bookings. The one
/// figure behind the cash and bank book, the statement and the asset
/// overview: what is printed, exported or signed never comes from the
/// monthly totals, which serve the dashboard only.
Decimal geldstand(Connection &conn, const QString &zahlungsart, const QString &bisDatum);

/// The position of every money payment type at a date (ISO, inclusive), in
/// the order of GELD_ZAHLUNGSARTEN, for the dashboard: the months before the date's month from
/// the monthly booking totals, that month's days from the bookings. Reads
/// every booking instead where the totals cannot give the exact figure (books
/// without them, amounts that are not whole cents).
QList<Decimal> geldstaende(Connection &conn, const QString &bisDatum);

/// The same figures read from every booking up to the date, in one pass.
QList<Decimal> geldstaende_aus_buchungen(Connection &conn, const QString &bisDatum);

/// geldstand as a double, as the report rows carry it.
double zahlungsart_stand(Connection &conn, const QString &zahlungsart, const QString &bisDatum);

/// The exact sum over a grouped query's rows: each row holds a stored amount
/// (REAL, column `betragSpalte`) and how often it counts, signed (integer,
/// column `faktorSpalte`). Each amount enters through its shortest decimal
/// text, so the sum does not suffer binary rounding. Reads the query to its
/// end.
Decimal exakte_summe(Query &q, int betragSpalte = 0, int faktorSpalte = 1);

/// One row's contribution to such a sum.
Decimal exakter_betrag(double betrag, qint64 faktor = 1);

/// The SQL expression of a booking's signed amount under the direction rule
/// (needs the booking as `b` and its account as `k`).
QString signed_betrag_sql();

} // namespace velmora
