#include "berichte/ea_rechnung.h"

#include "berichte/textformat.h"
#include "buchhaltung/positionen.h"
#include "db/connection.h"

namespace velmora {

using namespace bericht;

QList<EaKategorie> EaAbschnitt::kategorien() const {
    QList<EaKategorie> out;
    for (const EaKonto &k : konten) {
        if (out.isEmpty() || out.last().kategorie != k.kategorie)
            out.append(EaKategorie{k.kategorie, {}, 0});
        out.last().konten.append(k);
        out.last().summe += k.summe;
    }
    return out;
}

namespace {

EaAbschnitt abschnitt(Connection &conn, const QString &typ, const QString &titel, const QString &von,
                      const QString &bis) {
    EaAbschnitt a;
    a.titel = titel;
    // SQLite compares text byte by byte (binary order of UTF-8).
    Query q = conn.query(QStringLiteral("SELECT k.kontonr, k.bezeichnung, COALESCE(k.kategorie, '') AS kategorie, "
                                        "TOTAL(b.betrag) AS summe FROM buchungen b JOIN konten k ON k.id = b.konto_id "
                                        "WHERE b.buchungstyp = 'EA' AND +b.storniert = 0 AND b.datum >= ? AND b.datum <= ? "
                                        "AND k.typ = ? AND k.aktiv = 1 "
                                        "GROUP BY k.id HAVING summe > 0 ORDER BY kategorie, k.kontonr"),
                         {von, bis, typ});
    while (q.next()) {
        EaKonto k{q.text(0), q.text(1), q.text(2), q.real(3)};
        a.summe += k.summe;
        a.konten.append(k);
    }
    return a;
}

} // namespace

EaRechnung ea_rechnung(Connection &conn, const QString &von, const QString &bis) {
    EaRechnung r;
    r.von = von;
    r.bis = bis;
    r.einnahmen = abschnitt(conn, QStringLiteral("Einnahme"), QStringLiteral("EINNAHMEN"), von, bis);
    r.ausgaben = abschnitt(conn, QStringLiteral("Ausgabe"), QStringLiteral("AUSGABEN"), von, bis);
    r.ergebnis = r.einnahmen.summe - r.ausgaben.summe;
    r.kassenstand = zahlungsart_stand(conn, QStringLiteral("Kassa"), bis);
    r.bankstand = zahlungsart_stand(conn, QStringLiteral("Bank"), bis);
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
             pad(r.ergebnis >= 0 ? QStringLiteral("ÜBERSCHUSS") : QStringLiteral("FEHLBETRAG"), 46) + u' ' +
             num(r.ergebnis) + QStringLiteral(" €");
    l << QStringLiteral("  ") + repeat("=", 62) << QString();
    l << QStringLiteral("  Kassenstand per %1:    ").arg(r.bis) + num(r.kassenstand) + QStringLiteral(" €");
    l << QStringLiteral("  Bankstand per %1:      ").arg(r.bis) + num(r.bankstand) + QStringLiteral(" €");
    l << QStringLiteral("  ") + repeat("─", 46);
    l << QStringLiteral("  Gesamtvermögen (Geld):     ") + num(r.kassenstand + r.bankstand) + QStringLiteral(" €");
    return l;
}

} // namespace velmora
