/*
 * Builds the cash or bank book of a period and turns it into report text and CSV. kassabuch()
 * starts from the position on the day before the period and adds the effect of each movement in
 * the order geldbewegungen() delivers them. BuchZeile::zellen() turns a row into display text for
 * both buch_text() and buch_csv(), so a change there shows in both outputs.
 */
#include "berichte/kassabuch.h"

#include "util/csv.h"

#include "berichte/textformat.h"
#include "buchhaltung/positionen.h"
#include "db/connection.h"
#include "db/formats.h"

#include <QDate>

namespace velmora {

using namespace bericht;

// buchung_id 0 marks the carry-forward, whose row holds a label and a balance and nothing else.
// For a booking, zufluss decides which of the two amount cells is filled; the other stays blank
// instead of showing a zero amount.
QStringList BuchZeile::zellen() const {
    if (buchung_id == 0)
        return {QString(), QString(), QString(), QStringLiteral("📌 Vortrag"), QString(), QString(), format_eur(saldo)};
    return {format_datum(datum),
            belegnr,
            konto,
            beschreibung,
            zufluss ? format_eur(einnahme) : QString(),
            zufluss ? QString() : format_eur(ausgabe),
            format_eur(saldo)};
}

QString Buch::saldozeile() const {
    return QStringLiteral("Aktueller %1stand: %2").arg(zahlungsart, format_eur(endsaldo));
}

Buch kassabuch(Connection &conn, const QString &zahlungsart, const QString &von, const QString &bis) {
    Buch b;
    b.zahlungsart = zahlungsart;
    b.von = von;
    b.bis = bis;
    const QDate start = QDate::fromString(von, Qt::ISODate);
    // The carry-forward is the position at the close of the day before: a period from 2026-01-01
    // takes the one of 2025-12-31. von must be an ISO date for this step.
    const Decimal vortrag = geldstand(conn, zahlungsart, start.addDays(-1).toString(Qt::ISODate));
    b.vortrag = vortrag.to_double();
    Decimal saldo = vortrag;
    if (!vortrag.is_zero()) {
        BuchZeile v;
        v.saldo = b.vortrag;
        b.zeilen.append(v);
    }
    for (const Geldbewegung &g : geldbewegungen(conn, zahlungsart, von, bis)) {
        BuchZeile z;
        z.buchung_id = g.buchung_id;
        z.datum = g.datum;
        z.belegnr = g.belegnr;
        z.konto = g.kontonr + u' ' + g.kontoname;
        z.beschreibung = g.beschreibung;
        z.zufluss = g.zufluss;
        z.umbuchung = g.umbuchung;
        (z.zufluss ? z.einnahme : z.ausgabe) = g.betrag;
        // The balance runs on as a Decimal and each row gets a converted copy, so no rounding is
        // passed from row to row. From 100.00, an inflow of 25.50 and an outflow of 10.00 give
        // 125.50 and then 115.50.
        saldo += g.wirkung();
        z.saldo = saldo.to_double();
        b.zeilen.append(z);
    }
    b.endsaldo = saldo.to_double();
    return b;
}

QString buch_hilfetext() {
    return QStringLiteral("Umbuchungen zwischen Kassa bzw. Bank und einem anderen Geld- oder Aktivkonto (z. B. Kassa → "
                          "Bank, Kassa → Sportgeräte) stehen als eigene Zeile im Kassabuch und im Bankbuch und ändern den "
                          "Kassen- bzw. Bankstand, sind aber weder Einnahme noch Ausgabe; Umbuchungen auf Passivkonten "
                          "(z. B. Rücklagen) widmen Geld nur zu und erscheinen hier nicht.");
}

QStringList buch_text(const Buch &b, const QString &vereinsname) {
    // Expects seven cells; the heading and zellen() both supply them in the same order.
    auto zeile = [](const QStringList &c) {
        return pad(c[0], 12) + u' ' + pad(c[1], 14) + u' ' + pad(c[2], 28) + u' ' + pad(c[3], 28) + u' ' +
               rjust(c[4], 12) + u' ' + rjust(c[5], 12) + u' ' + rjust(c[6], 12);
    };
    QStringList l;
    l << vereinsname + QStringLiteral(" – ") + b.zahlungsart + QStringLiteral("buch");
    l << QStringLiteral("Zeitraum: %1 bis %2").arg(format_datum(b.von), format_datum(b.bis));
    l << repeat("=", 90);
    l << zeile({QStringLiteral("Datum"), QStringLiteral("Beleg-Nr."), QStringLiteral("Konto"),
                QStringLiteral("Beschreibung"), QStringLiteral("Einnahme"), QStringLiteral("Ausgabe"),
                QStringLiteral("Saldo")});
    l << repeat("-", 90);
    for (const BuchZeile &z : b.zeilen)
        l << zeile(z.zellen());
    l << repeat("=", 90);
    l << b.saldozeile();
    return l;
}

QByteArray buch_csv(const Buch &b) {
    QByteArray out = CSV_BOM;
    auto record = [&](const QStringList &cells) { out += csv_datensatz(cells).toUtf8(); };
    record({QStringLiteral("Datum"), QStringLiteral("Beleg-Nr."), QStringLiteral("Konto"),
            QStringLiteral("Beschreibung"), QStringLiteral("Einnahme"), QStringLiteral("Ausgabe"),
            QStringLiteral("Saldo")});
    for (const BuchZeile &z : b.zeilen)
        record(z.zellen());
    return out;
}

} // namespace velmora
