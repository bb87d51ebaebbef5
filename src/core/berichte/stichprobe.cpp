/*
 * Draws random samples of bookings for the auditors, records the verdicts and lists them.
 * stichprobe_ziehen() writes one row per drawn booking into stichproben with geprueft = 0;
 * stichprobe_ok() or stichprobe_fehler() later sets it to 1 with the result, user and time. Until
 * then offene_stichproben() returns the sample. The functions that take a UserRecord check the
 * permission first and then hand over to those that take a plain user name.
 */
#include "berichte/stichprobe.h"

#include "db/audit.h"
#include "db/connection.h"
#include "db/formats.h"
#include "util/errors.h"
#include "verwaltung/rechte.h"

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

namespace {

// The booking columns of a card; karte() reads them from column `ab` on.
const char *const kKartenSpalten = "b.id, b.datum, b.belegnr, b.beschreibung, b.betrag, k.kontonr, k.bezeichnung, k.typ, "
                                   "(SELECT COUNT(*) FROM belege be WHERE be.buchung_id = b.id)";

// Reads nine columns in exactly the order of kKartenSpalten, so a change to one needs the same
// change in the other. ab skips what a query selects before them: offene_stichproben() has s.id in
// column 0 and passes 1, the drawing passes 0. The list also expects the aliases b for buchungen
// and k for konten.
GezogeneBuchung karte(Query &q, int ab) {
    GezogeneBuchung g;
    g.buchung_id = q.integer(ab);
    g.datum = q.text(ab + 1);
    g.belegnr = q.text(ab + 2);
    g.beschreibung = q.text(ab + 3);
    g.betrag = q.real(ab + 4);
    g.kontonr = q.text(ab + 5);
    g.kontoname = q.text(ab + 6);
    g.kontotyp = q.text(ab + 7);
    g.belege = static_cast<int>(q.integer(ab + 8));
    return g;
}

} // namespace

QList<GezogeneBuchung> offene_stichproben(Connection &conn, const QString &von, const QString &bis) {
    QList<GezogeneBuchung> out;
    // The column list replaces %1 as text, while the dates are bound as parameters. storniert is
    // not tested: a booking cancelled after it was drawn stays in the list until it is marked.
    Query q = conn.query(QStringLiteral("SELECT s.id, %1 FROM stichproben s JOIN buchungen b ON b.id = s.buchung_id "
                                        "JOIN konten k ON k.id = b.konto_id WHERE s.geprueft = 0 "
                                        "AND b.datum >= ? AND b.datum <= ? ORDER BY s.id")
                             .arg(QLatin1String(kKartenSpalten)),
                         {von, bis});
    while (q.next()) {
        GezogeneBuchung g = karte(q, 1);
        g.stichprobe_id = q.integer(0);
        out.append(g);
    }
    return out;
}

QString offene_stichproben_ueberschrift(int n) {
    return QStringLiteral("⏳  %1 früher gezogene Buchung(en) noch nicht geprüft:").arg(n);
}

QList<GezogeneBuchung> stichprobe_ziehen(Connection &conn, const QString &von, const QString &bis,
                                         const QString &benutzer, int anzahl) {
    QList<GezogeneBuchung> out;
    {
        // RANDOM() shuffles the eligible bookings and LIMIT cuts the list, so with 6 eligible and
        // anzahl 10 all 6 are drawn. Earlier samples are not excluded; a later drawing can pick
        // the same booking again. The block ends the query before the inserts begin.
        Query q = conn.query(QStringLiteral("SELECT %1 FROM buchungen b JOIN konten k ON k.id = b.konto_id "
                                            "WHERE b.buchungstyp = 'EA' AND +b.storniert = 0 "
                                            "AND b.datum >= ? AND b.datum <= ? ORDER BY RANDOM() LIMIT ?")
                                 .arg(QLatin1String(kKartenSpalten)),
                             {von, bis, anzahl});
        while (q.next())
            out.append(karte(q, 0));
    }
    if (out.isEmpty())
        return out;
    // By reference, because the id of the new row is written back for the caller. lastInsertId()
    // has to be read before another insert replaces it.
    for (GezogeneBuchung &g : out) {
        conn.exec(QStringLiteral("INSERT INTO stichproben (buchung_id, erstellt_am, erstellt_von, geprueft) "
                                 "VALUES (?, jetzt(), ?, 0)"),
                  {g.buchung_id, benutzer});
        g.stichprobe_id = conn.lastInsertId();
    }
    // One entry with the number drawn covers the whole drawing. The commit comes after it, so
    // samples and entry are committed together.
    audit_log(conn, benutzer, QStringLiteral("INSERT"), QStringLiteral("stichproben"), QVariant(),
              QStringLiteral("Stichprobe: %1 Buchungen gezogen (WJ %2 bis %3)").arg(out.size()).arg(von, bis));
    conn.commit();
    return out;
}

void stichprobe_ok(Connection &conn, qint64 id, const QString &benutzer) {
    // An unknown id matches no row, and the error is then thrown before the commit. The id is the
    // sole condition, so marking a sample again replaces the earlier result, user and time.
    if (conn.exec(QStringLiteral("UPDATE stichproben SET geprueft = 1, ergebnis = 'OK', "
                                 "geprueft_am = jetzt(), geprueft_von = ? WHERE id = ?"),
                  {benutzer, id}) != 1)
        throw InputError(QStringLiteral("Stichprobe %1 nicht gefunden.").arg(id));
    conn.commit();
}

void stichprobe_fehler(Connection &conn, qint64 id, const QString &benutzer, const QString &anmerkung) {
    // Blanks alone count as empty, and the check runs before the update so that a refused fault
    // changes nothing. The remark is stored as typed, not trimmed.
    if (anmerkung.trimmed().isEmpty())
        throw InputError(QStringLiteral("Bitte Beanstandung beschreiben."));
    if (conn.exec(QStringLiteral("UPDATE stichproben SET geprueft = 1, ergebnis = 'FEHLER', anmerkung = ?, "
                                 "geprueft_am = jetzt(), geprueft_von = ? WHERE id = ?"),
                  {anmerkung, benutzer, id}) != 1)
        throw InputError(QStringLiteral("Stichprobe %1 nicht gefunden.").arg(id));
    conn.commit();
}

QString stichprobe_zusammenfassung(Connection &conn) {
    // TOTAL adds up comparisons that are 1 or 0 and passes over NULL. Unlike SUM it gives 0.0 and
    // not NULL when nothing was added, and it returns a real, hence the casts below. Ten samples
    // with 7 OK, 1 FEHLER and 2 open read 10, 8, 7, 1.
    Query q = conn.query(QStringLiteral("SELECT COUNT(*), TOTAL(geprueft = 1), TOTAL(ergebnis = 'OK'), "
                                        "TOTAL(ergebnis = 'FEHLER') FROM stichproben"));
    // An aggregate without GROUP BY yields one row even for an empty table, so the result of
    // next() needs no test.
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

// The order must match stichprobe_spalten(). A gezogenAm shorter than 16 characters has no full
// date and minute to cut out and is shown unchanged.
QStringList StichprobeZeile::cells() const {
    // The same rule as GezogeneBuchung::zufluss(); both must change together, or card and table
    // would show different signs.
    const bool zu = kontotyp == QLatin1String("Einnahme") || kontotyp == QLatin1String("Aktiv");
    // "2026-12-16 04:42:29" reads "16.12.2026 04:42"
    const QString gezogen = gezogenAm.size() >= 16 ? format_datum(gezogenAm.left(10)) + gezogenAm.mid(10, 6) : gezogenAm;
    return {QString::number(id),
            gezogen,
            format_datum(datum),
            belegnr,
            kontonr + u' ' + kontoname,
            beschreibung,
            (zu ? QStringLiteral("+") : QStringLiteral("-")) + format_eur(betrag),
            geprueft ? ergebnis : QStringLiteral("offen"),
            anmerkung,
            geprueftVon};
}

QStringList stichprobe_spalten() {
    return {QStringLiteral("Nr."),          QStringLiteral("Gezogen am"), QStringLiteral("Datum"),
            QStringLiteral("Beleg-Nr."),    QStringLiteral("Konto"),      QStringLiteral("Beschreibung"),
            QStringLiteral("Betrag"),       QStringLiteral("Ergebnis"),   QStringLiteral("Anmerkung"),
            QStringLiteral("Geprüft von")};
}

QList<StichprobeZeile> stichprobe_liste(Connection &conn, const QString &von, const QString &bis) {
    QList<StichprobeZeile> rows;
    // Returns checked samples as well as open ones. The column numbers below follow this SELECT,
    // so a column added in the middle shifts those after it.
    Query q = conn.query(QStringLiteral("SELECT s.id, s.erstellt_am, s.erstellt_von, b.datum, b.belegnr, b.beschreibung, "
                                        "b.betrag, k.kontonr, k.bezeichnung, k.typ, s.geprueft, s.ergebnis, s.anmerkung, "
                                        "s.geprueft_von FROM stichproben s JOIN buchungen b ON b.id = s.buchung_id "
                                        "JOIN konten k ON k.id = b.konto_id WHERE b.datum >= ? AND b.datum <= ? "
                                        "ORDER BY s.id"),
                         {von, bis});
    while (q.next()) {
        StichprobeZeile z;
        z.id = q.integer(0);
        z.gezogenAm = q.text(1);
        z.gezogenVon = q.text(2);
        z.datum = q.text(3);
        z.belegnr = q.text(4);
        z.beschreibung = q.text(5);
        z.betrag = q.real(6);
        z.kontonr = q.text(7);
        z.kontoname = q.text(8);
        z.kontotyp = q.text(9);
        z.geprueft = q.integer(10) == 1;
        z.ergebnis = q.text(11);
        z.anmerkung = q.text(12);
        z.geprueftVon = q.text(13);
        rows << z;
    }
    return rows;
}

// Blanks around the given number are ignored. A booking drawn several times has several samples,
// and the highest id is taken as the latest.
qint64 stichprobe_id_for_belegnr(Connection &conn, const QString &belegnr) {
    return conn
        .scalar(QStringLiteral("SELECT s.id FROM stichproben s JOIN buchungen b ON b.id = s.buchung_id "
                               "WHERE b.belegnr = ? ORDER BY s.id DESC LIMIT 1"),
                {belegnr.trimmed()})
        .toLongLong();
}

void stichprobe_markieren(const UserRecord &user, qint64 stichprobeId, bool ok, const QString &anmerkung) {
    // Comes first so that a refused user changes nothing. The commit happens inside the function
    // called below; anmerkung is ignored when ok is true.
    require_page(user, QStringLiteral("stichprobe"));
    db_connection([&](Connection &c) {
        if (ok)
            stichprobe_ok(c, stichprobeId, user.benutzername);
        else
            stichprobe_fehler(c, stichprobeId, user.benutzername, anmerkung);
    });
}

QList<GezogeneBuchung> stichprobe_ziehen(const UserRecord &user, Connection &conn, const QString &von,
                                         const QString &bis, int anzahl) {
    // Must stay ahead of the drawing, which writes and commits at once. benutzername ends up in
    // erstellt_von and in the audit entry.
    require_recht(user, Recht::Pruefen);
    return stichprobe_ziehen(conn, von, bis, user.benutzername, anzahl);
}

} // namespace velmora
