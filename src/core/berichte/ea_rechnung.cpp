/*
 * Builds the income and expense statement of a period and renders it as monospaced text.
 * ea_rechnung() runs one grouped query per section through abschnitt(), subtracts the two exact
 * section totals and adds the cash and bank positions at the end date. ea_rechnung_text() then
 * works from the filled EaRechnung alone, without the database. exakte_summe keeps the Decimal
 * total beside its double, because the result is computed from it.
 */
#include "berichte/ea_rechnung.h"

#include "berichte/textformat.h"
#include "db/formats.h"
#include "buchhaltung/positionen.h"
#include "db/connection.h"

namespace velmora {

using namespace bericht;

// Starts a new group whenever the category differs from the one before, so it relies on konten
// being sorted by category: the order A, A, B gives two groups, while A, B, A would give three.
QList<EaKategorie> EaAbschnitt::kategorien() const {
    QList<EaKategorie> out;
    for (const EaKonto &k : konten) {
        if (out.isEmpty() || out.last().kategorie != k.kategorie)
            out.append(EaKategorie{k.kategorie, {}, 0});
        out.last().konten.append(k);
        // the account sums are exact to their digits; their sum is taken exactly too
        out.last().summe = (Decimal::from_double(out.last().summe) + Decimal::from_double(k.summe)).to_double();
    }
    return out;
}

namespace {

EaAbschnitt abschnitt(Connection &conn, const QString &typ, const QString &titel, const QString &von,
                      const QString &bis) {
    EaAbschnitt a;
    a.titel = titel;
    // Each account's amounts are read grouped by value and summed exactly;
    // only accounts whose exact sum is above 0 are listed. An account made
    // inactive keeps its bookings, and the statement must hold all of them:
    // inactive accounts with bookings in the period are listed too.
    // SQLite compares text byte by byte (binary order of UTF-8).
    Query q = conn.query(QStringLiteral("SELECT k.id, k.kontonr, k.bezeichnung, COALESCE(k.kategorie, '') AS kategorie, "
                                        "b.betrag, COUNT(*) FROM buchungen b JOIN konten k ON k.id = b.konto_id "
                                        "WHERE b.buchungstyp = 'EA' AND +b.storniert = 0 AND b.datum >= ? AND b.datum <= ? "
                                        "AND k.typ = ? "
                                        "GROUP BY k.id, b.betrag ORDER BY kategorie, k.kontonr, k.id"),
                         {von, bis, typ});
    // -1 stands for no account read yet, so that the first call of abschliessen() adds nothing.
    qint64 current = -1;
    EaKonto konto;
    Decimal summe, gesamt;
    // Closes the account collected so far. gesamt grows here and not per row, so the section total
    // covers exactly the accounts that are listed.
    auto abschliessen = [&] {
        if (current >= 0 && summe > Decimal()) {
            konto.summe = summe.to_double();
            a.konten.append(konto);
            gesamt += summe;
        }
    };
    while (q.next()) {
        // The ORDER BY keeps the rows of an account together, which makes a change of id the end
        // of the previous account. An order that split an account would list it twice with partial
        // sums.
        if (q.integer(0) != current) {
            abschliessen();
            current = q.integer(0);
            konto = EaKonto{q.text(1), q.text(2), q.text(3), 0};
            summe = Decimal();
        }
        // Three bookings of 0.10 arrive as one row with amount 0.10 and count 3 and add 0.30.
        summe += exakter_betrag(q.real(4), q.integer(5));
    }
    // The last account has no following row that would close it.
    abschliessen();
    a.summe = gesamt.to_double();
    a.exakte_summe = gesamt;
    return a;
}

} // namespace

EaRechnung ea_rechnung(Connection &conn, const QString &von, const QString &bis) {
    EaRechnung r;
    r.von = von;
    r.bis = bis;
    r.einnahmen = abschnitt(conn, QStringLiteral("Einnahme"), QStringLiteral("EINNAHMEN"), von, bis);
    r.ausgaben = abschnitt(conn, QStringLiteral("Ausgabe"), QStringLiteral("AUSGABEN"), von, bis);
    const Decimal ergebnis = r.einnahmen.exakte_summe - r.ausgaben.exakte_summe;
    r.ergebnis = ergebnis.to_double();
    r.ueberschuss = !ergebnis.is_negative();
    // geldstand takes the end date alone: these are positions on that day, not movements of the
    // period, so they need not match ergebnis.
    const Decimal kassa = geldstand(conn, QStringLiteral("Kassa"), bis);
    const Decimal bank = geldstand(conn, QStringLiteral("Bank"), bis);
    r.kassenstand = kassa.to_double();
    r.bankstand = bank.to_double();
    r.geldvermoegen = (kassa + bank).to_double();
    return r;
}

QStringList ea_rechnung_text(const EaRechnung &r, const QString &vereinsname, const QString &wjLabel) {
    QStringList l;
    l << repeat("=", 72) << QStringLiteral("  ") + vereinsname << QStringLiteral("  Einnahmen-Ausgaben-Rechnung")
      << QStringLiteral("  Wirtschaftsjahr: ") + wjLabel << repeat("=", 72) << QString();
    for (const EaAbschnitt *a : {&r.einnahmen, &r.ausgaben}) {
        l << QStringLiteral("  ") + a->titel << QStringLiteral("  ") + repeat("-", 62);
        QString previous;
        bool shown = false;
        for (const EaKonto &k : a->konten) {
            // previous starts empty and accounts without a category sort first, so those stand at
            // the top without a heading.
            if (k.kategorie != previous) {
                if (shown)
                    l << QString();
                l << QStringLiteral("    [") + k.kategorie + u']';
                shown = true;
                previous = k.kategorie;
            }
            l << QStringLiteral("    ") + k.kontonr + QStringLiteral("  ") + pad(k.bezeichnung, 36) + u' ' +
                     num(k.summe) + QStringLiteral(" €");
        }
        l << QStringLiteral("  ") + repeat("-", 62);
        l << QStringLiteral("  ") + pad(QStringLiteral("SUMME ") + a->titel, 46) + u' ' + num(a->summe) +
                 QStringLiteral(" €");
        l << QString();
    }
    l << QStringLiteral("  ") + repeat("=", 62);
    l << QStringLiteral("  ") +
             pad(r.ueberschuss ? QStringLiteral("ÜBERSCHUSS") : QStringLiteral("FEHLBETRAG"), 46) + u' ' +
             num(r.ergebnis) + QStringLiteral(" €");
    l << QStringLiteral("  ") + repeat("=", 62) << QString();
    l << QStringLiteral("  Kassenstand per %1:    ").arg(format_datum(r.bis)) + num(r.kassenstand) + QStringLiteral(" €");
    l << QStringLiteral("  Bankstand per %1:      ").arg(format_datum(r.bis)) + num(r.bankstand) + QStringLiteral(" €");
    l << QStringLiteral("  ") + repeat("─", 46);
    l << QStringLiteral("  Gesamtvermögen (Geld):     ") + num(r.geldvermoegen) + QStringLiteral(" €");
    return l;
}

} // namespace velmora
