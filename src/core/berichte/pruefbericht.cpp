/*
 * Collects the figures of the auditors' report for a period, draws random bookings for spot checks
 * and checks the hash chain of the audit log. pruefbericht fills one struct through a series of
 * independent read queries, and pruefbericht_text lays that struct out without touching the
 * database. pruefbericht_kette is a separate step whose result is put into words by nachtrag_text
 * and fingerabdruck_text. Bookings are read through the shared column list kBuchungFelder and its
 * reader read_buchung, which depend on the same column order.
 */
#include "berichte/pruefbericht.h"

#include "berichte/textformat.h"
#include "buchhaltung/belegnr.h"
#include "buchhaltung/positionen.h"
#include "db/connection.h"
#include "db/formats.h"

#include <algorithm>

namespace velmora {

using namespace bericht;

// The sign comes from the plus flag and is put in front of the formatted amount, so 50 reads
// "+50,00 €" or "-50,00 €".
QString PruefBuchung::betrag_text() const { return (plus ? QStringLiteral("+") : QStringLiteral("-")) + format_eur(betrag); }

QString PruefAenderung::detailtext() const {
    // A details text takes precedence; the line "field: old → new" is composed only when there is
    // none.
    if (!details.isEmpty())
        return details;
    return feld + QStringLiteral(": ") + alter_wert + QStringLiteral(" → ") + neuer_wert;
}

// Compares the stored text exactly, including case. What is neither "OK" nor "FEHLER" is counted
// by neither method and appears as still open in the report.
int Pruefbericht::stichproben_ok() const {
    return static_cast<int>(std::count_if(stichproben.begin(), stichproben.end(),
                                          [](const PruefStichprobe &s) { return s.ergebnis == QLatin1String("OK"); }));
}

int Pruefbericht::stichproben_fehler() const {
    return static_cast<int>(std::count_if(stichproben.begin(), stichproben.end(), [](const PruefStichprobe &s) {
        return s.ergebnis == QLatin1String("FEHLER");
    }));
}

// Accepts the three spellings in any case, so "ok" and "i.O." both pass. Blanks around the text
// are not removed, and an empty result is not in order.
bool ergebnis_in_ordnung(const QString &ergebnis) {
    const QString u = ergebnis.toUpper();
    return u == QLatin1String("OK") || u == QLatin1String("I.O.") || u == QLatin1String("IN ORDNUNG");
}

namespace {

// Ten columns that read_buchung fetches by position; adding or moving one means changing both. The
// surrounding query must name bookings b and accounts k. Receipts are counted in a subquery
// because a join would repeat the booking once for each receipt.
const char *const kBuchungFelder =
    "b.id, b.datum, b.belegnr, b.beschreibung, b.betrag, "
    "(b.buchungstyp = 'EA' AND k.typ IN ('Einnahme','Aktiv')) AS plus, k.kontonr, k.bezeichnung, "
    "(SELECT COUNT(*) FROM belege be WHERE be.buchung_id = b.id) AS belege, b.storniert";

// at is the index of the first booking column: 0 when the list stands alone, 5 when the spot-check
// columns come before it.
PruefBuchung read_buchung(Query &q, int at) {
    PruefBuchung b;
    b.id = q.integer(at);
    b.datum = q.text(at + 1);
    b.belegnr = q.text(at + 2);
    b.beschreibung = q.text(at + 3);
    b.betrag = q.real(at + 4);
    b.plus = q.integer(at + 5) == 1;
    b.kontonr = q.text(at + 6);
    b.kontoname = q.text(at + 7);
    b.belege = static_cast<int>(q.integer(at + 8));
    b.storniert = q.integer(at + 9) == 1;
    return b;
}

} // namespace

Pruefbericht pruefbericht(Connection &conn, const QString &von, const QString &bis) {
    Pruefbericht p;
    p.von = von;
    p.bis = bis;
    {
        // TOTAL returns 0.0 for a period without bookings, where SUM would return NULL; it yields
        // a floating-point value, hence q.real below. Each condition counts as 1 or 0, so of ten
        // bookings with two cancelled, buchungen becomes 8 and storniert 2.
        Query q = conn.query(QStringLiteral("SELECT "
                                            "TOTAL(storniert = 0), TOTAL(storniert = 0 AND buchungstyp = 'EA'), "
                                            "TOTAL(storniert = 0 AND buchungstyp = 'UM'), TOTAL(storniert = 1) "
                                            "FROM buchungen WHERE datum >= ? AND datum <= ?"),
                             {von, bis});
        // An aggregate without GROUP BY gives exactly one row even for an empty period, so the row
        // can be read without a check.
        q.next();
        p.buchungen = static_cast<int>(q.real(0));
        p.ea = static_cast<int>(q.real(1));
        p.um = static_cast<int>(q.real(2));
        p.storniert = static_cast<int>(q.real(3));
    }
    // Receipts of cancelled bookings are included, unlike in the booking count above.
    p.belege = conn.scalar(QStringLiteral("SELECT COUNT(*) FROM belege be JOIN buchungen b ON b.id = be.buchung_id "
                                          "WHERE b.datum >= ? AND b.datum <= ?"),
                           {von, bis})
                   .toInt();
    {
        // exact sums: each distinct amount with its count per account type
        Query q = conn.query(QStringLiteral("SELECT k.typ, b.betrag, COUNT(*) "
                                            "FROM buchungen b JOIN konten k ON k.id = b.konto_id "
                                            "WHERE b.buchungstyp = 'EA' AND +b.storniert = 0 AND b.datum >= ? AND b.datum <= ? "
                                            "AND k.typ IN ('Einnahme','Ausgabe') GROUP BY k.typ, b.betrag"),
                             {von, bis});
        // Both sums stay exact until the end, and the balance is the difference of the exact
        // values, not of the two doubles.
        Decimal ein, aus;
        while (q.next())
            (q.text(0) == QLatin1String("Einnahme") ? ein : aus) += exakter_betrag(q.real(1), q.integer(2));
        p.einnahmen = ein.to_double();
        p.ausgaben = aus.to_double();
        p.saldo = (ein - aus).to_double();
    }
    // The gap check goes by the year in which the period begins: von "2024-07-01" passes "2024".
    p.luecken = check_belegnr_luecken(conn, von.left(4));
    {
        // Cancelled bookings take part here, so a number shared by a cancelled and a valid booking
        // is reported as duplicate. Only bookings dated in the period are compared with each
        // other.
        Query q = conn.query(QStringLiteral("SELECT belegnr FROM buchungen WHERE datum >= ? AND datum <= ? "
                                            "GROUP BY belegnr HAVING COUNT(*) > 1 ORDER BY belegnr"),
                             {von, bis});
        while (q.next())
            p.doppelte << q.text(0);
    }
    // Timestamps are compared as text, and "2024-12-31 10:00:00" sorts after the bare
    // "2024-12-31". Without the added time, entries of the last day would be left out.
    const QString ende = bis + QStringLiteral(" 23:59:59");
    // Counts by the time of the change, not by the date of the booking concerned, so a change made
    // in this period to an older booking is included.
    p.aenderungen = conn.scalar(QStringLiteral("SELECT COUNT(*) FROM audit_log WHERE aktion IN ('UPDATE','DELETE','STORNO') "
                                               "AND zeitpunkt >= ? AND zeitpunkt <= ?"),
                                {von, ende})
                        .toInt();
    {
        // At most the ten newest entries, so the list can be shorter than the count in
        // aenderungen. The id settles the order of entries with the same timestamp.
        Query q = conn.query(QStringLiteral("SELECT zeitpunkt, benutzer, aktion, COALESCE(details, ''), COALESCE(feld, ''), "
                                            "COALESCE(alter_wert, ''), COALESCE(neuer_wert, '') FROM audit_log "
                                            "WHERE aktion IN ('UPDATE','DELETE','STORNO') AND zeitpunkt >= ? AND zeitpunkt <= ? "
                                            "ORDER BY zeitpunkt DESC, id DESC LIMIT 10"),
                             {von, ende});
        while (q.next())
            p.neueste_aenderungen.append(
                {q.text(0), q.text(1), q.text(2), q.text(3), q.text(4), q.text(5), q.text(6)});
    }
    {
        // Spot checks are chosen by the date of their booking, whenever they were drawn. Five
        // columns of their own come first, which is why read_buchung starts at 5.
        Query q = conn.query(QStringLiteral("SELECT s.id, s.erstellt_am, s.geprueft, COALESCE(s.ergebnis, ''), "
                                            "COALESCE(s.anmerkung, ''), %1 FROM stichproben s "
                                            "JOIN buchungen b ON b.id = s.buchung_id JOIN konten k ON k.id = b.konto_id "
                                            "WHERE b.datum >= ? AND b.datum <= ? ORDER BY s.erstellt_am DESC, s.id DESC")
                                 .arg(QLatin1String(kBuchungFelder)),
                             {von, bis});
        while (q.next()) {
            PruefStichprobe s;
            s.id = q.integer(0);
            s.erstellt_am = q.text(1);
            s.geprueft = q.integer(2) == 1;
            s.ergebnis = q.text(3);
            s.anmerkung = q.text(4);
            s.buchung = read_buchung(q, 5);
            p.stichproben.append(s);
        }
    }
    {
        // The conditions on the booking stand in the ON clause: in WHERE they would remove active
        // projects without bookings in the period, which are to appear with zeros.
        Query q = conn.query(QStringLiteral("SELECT p.id, p.name, k.typ, b.betrag, COUNT(b.id) "
                                            "FROM projekte p LEFT JOIN buchungen b ON b.projekt_id = p.id "
                                            "AND b.buchungstyp = 'EA' AND +b.storniert = 0 AND b.datum >= ? AND b.datum <= ? "
                                            "LEFT JOIN konten k ON k.id = b.konto_id "
                                            "WHERE p.aktiv = 1 GROUP BY p.id, k.typ, b.betrag ORDER BY p.name, p.id"),
                             {von, bis});
        qint64 current = -1;
        Decimal ein, aus;
        // Writes the sums into the project appended last, so it has to run before the next one is
        // appended. Before the first project there is nothing to write to, hence the guard.
        auto abschliessen = [&] {
            if (current < 0)
                return;
            p.projekte.last().einnahmen = ein.to_double();
            p.projekte.last().ausgaben = aus.to_double();
            p.projekte.last().ergebnis = (ein - aus).to_double();
        };
        while (q.next()) {
            if (q.integer(0) != current) {
                abschliessen();
                current = q.integer(0);
                // The project enters the list at its first row, with sums of 0. Two receipts of
                // 100 and an expense of 30 later turn it into 200, 30 and a result of 170.
                p.projekte.append({q.text(1), 0, 0});
                ein = aus = Decimal();
            }
            // No amount means that the outer join found no booking; the row has done its work by
            // adding the project.
            if (q.isNull(3))
                continue;
            // Bookings on accounts of other types change neither sum.
            if (q.text(2) == QLatin1String("Einnahme"))
                ein += exakter_betrag(q.real(3), q.integer(4));
            else if (q.text(2) == QLatin1String("Ausgabe"))
                aus += exakter_betrag(q.real(3), q.integer(4));
        }
        // The last project is followed by no row that would trigger this.
        abschliessen();
    }
    return p;
}

QList<PruefBuchung> zufallsauswahl(Connection &conn, const QString &von, const QString &bis, int n) {
    // Cancelled bookings are never drawn. A period with fewer than n bookings returns all of them,
    // in random order; a negative n would lift the limit in SQLite. Nothing is stored here, and
    // earlier draws are not taken into account. The unary plus keeps SQLite from using an index on
    // storniert for this condition.
    Query q = conn.query(QStringLiteral("SELECT %1 FROM buchungen b JOIN konten k ON k.id = b.konto_id "
                                        "WHERE +b.storniert = 0 AND b.datum >= ? AND b.datum <= ? "
                                        "ORDER BY RANDOM() LIMIT ?")
                             .arg(QLatin1String(kBuchungFelder)),
                         {von, bis, n});
    QList<PruefBuchung> out;
    while (q.next())
        out.append(read_buchung(q, 0));
    return out;
}

QStringList pruefbericht_text(const Pruefbericht &p, const QString &vereinsname, const QString &wjLabel,
                              const QDateTime &erstellt) {
    // The width n includes the four leading blanks, so it is the column at which the value field
    // begins.
    auto label = [](const QString &text, int n) { return pad(QStringLiteral("    ") + text, n); };
    auto zahl = [&](const QString &text, int n, int value) {
        return label(text, n) + rjust(QString::number(value), 8);
    };
    auto betrag = [&](const QString &text, int n, double value) {
        return label(text, n) + num(value, 12) + QStringLiteral(" €");
    };
    const QString linie = QStringLiteral("  ") + repeat("-", 50);
    QStringList l;
    l << repeat("=", 72) << QStringLiteral("  ") + vereinsname << QStringLiteral("  Bericht für die Rechnungsprüfer")
      << QStringLiteral("  Wirtschaftsjahr: ") + wjLabel
      << QStringLiteral("  Erstellt am: ") + erstellt.toString(QStringLiteral("dd.MM.yyyy HH:mm")) << repeat("=", 72)
      << QString();

    l << QStringLiteral("  1. ECKDATEN") << linie;
    l << zahl(QStringLiteral("Buchungen gesamt:"), 29, p.buchungen);
    l << zahl(QStringLiteral("davon E/A-Buchungen:"), 29, p.ea);
    l << zahl(QStringLiteral("davon Umbuchungen:"), 30, p.um);
    l << zahl(QStringLiteral("Stornierte Buchungen:"), 30, p.storniert);
    l << zahl(QStringLiteral("Angehängte Belege:"), 30, p.belege);
    l << betrag(QStringLiteral("Einnahmen:"), 24, p.einnahmen);
    l << betrag(QStringLiteral("Ausgaben:"), 24, p.ausgaben);
    l << betrag(QStringLiteral("Saldo:"), 24, p.saldo);
    l << QString();

    l << QStringLiteral("  2. BELEGNUMMERN-PRÜFUNG") << linie;
    if (!p.luecken.isEmpty()) {
        // Only the first ten gaps are named: with 13 gaps the line lists ten and the next one says
        // "(+3 weitere)". Duplicate numbers below are listed in full.
        l << QStringLiteral("    ⚠️  LÜCKEN ERKANNT: ") + p.luecken.mid(0, 10).join(QStringLiteral(", "));
        if (p.luecken.size() > 10)
            l << QStringLiteral("       (+%1 weitere)").arg(p.luecken.size() - 10);
    } else {
        l << QStringLiteral("    ✓  Keine Lücken in der Belegnummerierung erkannt");
    }
    if (!p.doppelte.isEmpty())
        l << QStringLiteral("    ⚠️  DOPPELTE BELEGNUMMERN: ") + p.doppelte.join(QStringLiteral(", "));
    else
        l << QStringLiteral("    ✓  Keine doppelten Belegnummern");
    l << QString();

    l << QStringLiteral("  3. ÄNDERUNGSPROTOKOLL (§131 BAO)") << linie;
    l << zahl(QStringLiteral("Änderungen/Stornierungen:"), 33, p.aenderungen);
    if (p.aenderungen > 0)
        l << QStringLiteral("    (Details im Änderungsprotokoll einsehbar)");

    l << QStringLiteral("  4. STICHPROBENPRÜFUNG") << linie;
    const int gesamt = static_cast<int>(p.stichproben.size());
    const int ok = p.stichproben_ok(), fehler = p.stichproben_fehler();
    l << zahl(QStringLiteral("Gezogene Stichproben:"), 30, gesamt);
    l << zahl(QStringLiteral("Geprüft – OK:"), 30, ok);
    l << zahl(QStringLiteral("Geprüft – Beanstandung:"), 30, fehler);
    // Open checks are what remains: 12 drawn, 7 OK and 2 with objections leave 3. This holds
    // because no check can be counted as both.
    l << zahl(QStringLiteral("Noch offen:"), 30, gesamt - ok - fehler);
    if (fehler > 0) {
        l << QString() << QStringLiteral("    ⚠️  BEANSTANDETE BUCHUNGEN:");
        // Sorts a copy, since the report is const and keeps its checks newest first; here the
        // objections are listed by ascending id.
        QList<PruefStichprobe> order = p.stichproben;
        std::sort(order.begin(), order.end(), [](const auto &a, const auto &b) { return a.id < b.id; });
        for (const PruefStichprobe &s : order) {
            if (s.ergebnis != QLatin1String("FEHLER"))
                continue;
            l << QStringLiteral("      • ") + s.buchung.belegnr + QStringLiteral(": ") + s.buchung.beschreibung;
            l << QStringLiteral("        Anmerkung: ") + s.anmerkung;
        }
    }
    l << QString();

    // The whole section is dropped when there is no active project. A project with only zero sums
    // still gets its line.
    if (!p.projekte.isEmpty()) {
        l << QStringLiteral("  5. PROJEKTERGEBNISSE") << linie;
        for (const PruefProjekt &pr : p.projekte)
            l << QStringLiteral("    ") + pad(pr.name, 28) + QStringLiteral(" E: ") + num(pr.einnahmen, 10) +
                     QStringLiteral(" €  A: ") + num(pr.ausgaben, 10) + QStringLiteral(" €  = ") +
                     num(pr.ergebnis, 10) + QStringLiteral(" €");
        l << QString();
    }

    l << QStringLiteral("  ") + repeat("=", 50);
    l << QStringLiteral("  Unterschrift Rechnungsprüfer 1: ________________");
    l << QStringLiteral("  Unterschrift Rechnungsprüfer 2: ________________");
    l << QStringLiteral("  Datum: ________________");
    return l;
}

// Joins two views: the state of the hash chain, and what was done after the last day to bookings
// dated in the period. verify_chain is given no period, while the fingerprint depends on the chain
// value reached by bis. That fixes the log at the end of the period, so a later call can be
// compared with a printed fingerprint.
PruefKette pruefbericht_kette(Connection &conn, const QString &von, const QString &bis) {
    PruefKette k;
    k.bis = bis;
    k.pruefung = verify_chain(conn);
    k.fingerabdruck = chain_fingerprint(chain_value_until(conn, bis));
    // entries after the last day ("YYYY-MM-DD HH:MM:SS" sorts below
    // "YYYY-MM-DD~"), but not those that took bookings the log never
    // recorded into the chain when it was first laid
    Query q = conn.query(QStringLiteral("SELECT a.aktion AS aktion, COUNT(DISTINCT b.id) AS n FROM audit_log a "
                                        "JOIN buchungen b ON b.id = a.datensatz_id "
                                        "WHERE a.tabelle = 'buchungen' AND a.zeitpunkt > ? AND b.datum >= ? "
                                        "AND b.datum <= ? AND NOT (a.benutzer = 'System' AND a.details LIKE "
                                        "'Bestehende % in die Hash-Kette aufgenommen: %') GROUP BY a.aktion"),
                         {bis + QStringLiteral("~"), von, bis});
    // Each row holds the number of different bookings for one action, so a booking updated three
    // times counts once. One that was both entered and cancelled after the last day counts under
    // both headings.
    while (q.next()) {
        const QString aktion = q.text(0);
        const int n = static_cast<int>(q.integer(1));
        if (aktion == QStringLiteral("INSERT"))
            k.spaeterErfasst += n;
        else if (aktion == QStringLiteral("STORNO"))
            k.spaeterStorniert += n;
        else if (aktion != QStringLiteral("EXPORT"))
            k.spaeterGeaendert += n;
    }
    return k;
}

QString PruefKette::nachtrag_text() const {
    const QString datum = QDate::fromString(bis, Qt::ISODate).toString(QStringLiteral("dd.MM.yyyy"));
    QStringList teile;
    // Adds a part only for counts above 0 and picks singular or plural. Counts of 1, 0 and 3 give
    // "1 Buchung erfasst, 3 Buchungen geändert".
    auto teil = [&teile](int n, const char *was) {
        if (n > 0)
            teile << QStringLiteral("%1 %2 %3").arg(n).arg(n == 1 ? QStringLiteral("Buchung") : QStringLiteral("Buchungen"),
                                                       QString::fromUtf8(was));
    };
    teil(spaeterErfasst, "erfasst");
    teil(spaeterStorniert, "storniert");
    teil(spaeterGeaendert, "geändert");
    // The absence of later entries is stated outright, so that the reader does not have to infer
    // it from a missing line.
    if (teile.isEmpty())
        return QStringLiteral("Nach dem %1 wurde keine Buchung dieses Zeitraums erfasst, storniert oder geändert.")
            .arg(datum);
    return QStringLiteral("⚠ Nach dem %1 nachträglich zu diesem Zeitraum: %2 (siehe Änderungsprotokoll).")
        .arg(datum, teile.join(QStringLiteral(", ")));
}

QString PruefKette::fingerabdruck_text() const {
    const QString datum = QDate::fromString(bis, Qt::ISODate).toString(QStringLiteral("dd.MM.yyyy"));
    // An empty fingerprint means that no entry up to this day carries a chain value; it gets its
    // own sentence instead of a label with nothing after it.
    if (fingerabdruck.isEmpty())
        return QStringLiteral("Kein Fingerabdruck zum %1: keine Einträge mit Kettenwert").arg(datum);
    return QStringLiteral("Fingerabdruck zum %1: %2").arg(datum, fingerabdruck);
}

} // namespace velmora
