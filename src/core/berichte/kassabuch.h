#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace velmora {

class Connection;

/// One row of the cash or bank book; the carry-forward row has no booking.
struct BuchZeile {
    qint64 buchung_id = 0; // 0 for the "📌 Vortrag" row
    QString datum;         // ISO; empty for the carry-forward
    QString belegnr;
    QString konto;         // "4000 Mitgliedsbeiträge"
    QString beschreibung;
    double einnahme = 0;   // 0 when the booking is an outflow
    double ausgabe = 0;
    bool zufluss = false;
    bool umbuchung = false; // a transfer to or from another money account
    double saldo = 0;      // running balance after the row (exact sum, as a double)
    /// The seven cell texts as the table shows them.
    QStringList zellen() const;
};

struct Buch {
    QString zahlungsart; // "Kassa" or "Bank"
    QString von, bis;
    double vortrag = 0;
    QList<BuchZeile> zeilen; // the carry-forward row first when it is not 0
    double endsaldo = 0;
    /// "Aktueller Kassastand: 1.234,50 €"
    QString saldozeile() const;
};

/// The book of a payment type for a period: its money movements (see
/// geldbewegungen: "EA" bookings of the payment type and transfers between
/// its money account and another money account), by date and entry, with
/// carry-forward and running balance summed exactly. A transfer's row names
/// the other account.
Buch kassabuch(Connection &conn, const QString &zahlungsart, const QString &von, const QString &bis);

/// The help line of the cash and bank book pages: which transfers they list.
QString buch_hilfetext();

/// The report text for PDF and print.
QStringList buch_text(const Buch &b, const QString &vereinsname);

/// The CSV file: BOM, ";" separated, quoted only where needed, CR LF.
QByteArray buch_csv(const Buch &b);

} // namespace velmora
