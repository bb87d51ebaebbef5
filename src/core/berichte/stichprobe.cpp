#include "berichte/stichprobe.h"

#include "db/audit.h"
#include "db/connection.h"
#include "db/formats.h"
#include "util/errors.h"

namespace velmora {

bool GezogeneBuchung::zufluss() const {
    return kontotyp == QLatin1String("Einnahme") || kontotyp == QLatin1String("Aktiv");
}

QString GezogeneBuchung::kartentext() const {
    const QString sep = QStringLiteral("  |  ");
    QString t = (zufluss() ? QStringLiteral("⬆") : QStringLiteral("⬇")) + QStringLiteral("  ") + format_datum(datum) +
                sep + belegnr + sep + kontonr + u' ' + kontoname + sep + beschreibung + sep +
                (zufluss() ? QStringLiteral("+") : QStringLiteral("-")) + format_eur(betrag);
    if (belege > 0)
        t += QStringLiteral(" 📎%1").arg(belege);
    else
        t += QStringLiteral(" (kein Beleg!)");
    return t;
}

QString stichprobe_ueberschrift(int n) {
    return QStringLiteral("✅  %1 Buchungen gezogen – bitte mit Originalbelegen vergleichen:").arg(n);
}

QList<GezogeneBuchung> stichprobe_ziehen(Connection &conn, const QString &von, const QString &bis,
                                         const QString &benutzer, int anzahl) {
    QList<GezogeneBuchung> out;
    {
        Query q = conn.query(QStringLiteral("SELECT b.id, b.datum, b.belegnr, b.beschreibung, b.betrag, k.kontonr, "
                                            "k.bezeichnung, k.typ, "
                                            "(SELECT COUNT(*) FROM belege be WHERE be.buchung_id = b.id) "
                                            "FROM buchungen b JOIN konten k ON k.id = b.konto_id "
                                            "WHERE b.buchungstyp = 'EA' AND +b.storniert = 0 "
                                            "AND b.datum >= ? AND b.datum <= ? ORDER BY RANDOM() LIMIT ?"),
                             {von, bis, anzahl});
        while (q.next()) {
            GezogeneBuchung g;
            g.buchung_id = q.integer(0);
            g.datum = q.text(1);
            g.belegnr = q.text(2);
            g.beschreibung = q.text(3);
            g.betrag = q.real(4);
            g.kontonr = q.text(5);
            g.kontoname = q.text(6);
            g.kontotyp = q.text(7);
            g.belege = static_cast<int>(q.integer(8));
            out.append(g);
        }
    }
    if (out.isEmpty())
        return out;
    for (GezogeneBuchung &g : out) {
        conn.exec(QStringLiteral("INSERT INTO stichproben (buchung_id, erstellt_am, erstellt_von, geprueft) "
                                 "VALUES (?, datetime('now','localtime'), ?, 0)"),
                  {g.buchung_id, benutzer});
        g.stichprobe_id = conn.lastInsertId();
    }
    audit_log(conn, benutzer, QStringLiteral("INSERT"), QStringLiteral("stichproben"), QVariant(),
              QStringLiteral("Stichprobe: %1 Buchungen gezogen (WJ %2 bis %3)").arg(out.size()).arg(von, bis));
    conn.commit();
    return out;
}

void stichprobe_ok(Connection &conn, qint64 id, const QString &benutzer) {
    if (conn.exec(QStringLiteral("UPDATE stichproben SET geprueft = 1, ergebnis = 'OK', "
                                 "geprueft_am = datetime('now','localtime'), geprueft_von = ? WHERE id = ?"),
                  {benutzer, id}) != 1)
        throw InputError(QStringLiteral("Stichprobe %1 nicht gefunden.").arg(id));
    conn.commit();
}

void stichprobe_fehler(Connection &conn, qint64 id, const QString &benutzer, const QString &anmerkung) {
    if (anmerkung.trimmed().isEmpty())
        throw InputError(QStringLiteral("Bitte Beanstandung beschreiben."));
    if (conn.exec(QStringLiteral("UPDATE stichproben SET geprueft = 1, ergebnis = 'FEHLER', anmerkung = ?, "
                                 "geprueft_am = datetime('now','localtime'), geprueft_von = ? WHERE id = ?"),
                  {anmerkung, benutzer, id}) != 1)
        throw InputError(QStringLiteral("Stichprobe %1 nicht gefunden.").arg(id));
    conn.commit();
}

QString stichprobe_zusammenfassung(Connection &conn) {
    Query q = conn.query(QStringLiteral("SELECT COUNT(*), TOTAL(geprueft = 1), TOTAL(ergebnis = 'OK'), "
                                        "TOTAL(ergebnis = 'FEHLER') FROM stichproben"));
    q.next();
    const qint64 n = q.integer(0);
    if (n == 0)
        return QStringLiteral("Noch keine Stichproben durchgeführt.");
    return QStringLiteral("Gesamt gezogen: %1  |  Geprüft: %2  |  ✓ OK: %3  |  ✗ Fehler: %4")
        .arg(n)
        .arg(qint64(q.real(1)))
        .arg(qint64(q.real(2)))
        .arg(qint64(q.real(3)));
}

} // namespace velmora
