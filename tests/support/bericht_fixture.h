/*
 * Fills a database with two fixed sets of bookings whose totals can be worked out by hand. The
 * small helpers each insert one row, and statement_book() and audit_book() combine them inside a
 * db_connection callback and commit at the end. They build on accounts, payment methods and the
 * user 'admin' that must already be there. Since dates, amounts and numbers are tuned to edge
 * cases of the reports, changing one row usually changes several expected figures.
 */
#pragma once

// Small books for the report tests: written straight into the database.

#include "db/connection.h"

#include <QString>
#include <QVariant>

namespace velmora::test {

// Filled by position in the tables below, so the order of the fields must stay as it is. Accounts
// are given by number, payment method and project by name; buchen() looks up the ids.
struct Buchung {
    QString datum;
    QString belegnr;
    QString konto;
    double betrag;
    QString zahlungsart = QStringLiteral("Kassa"); // empty: none
    QString beschreibung;
    QString typ = QStringLiteral("EA");
    QString gegenkonto;
    int storniert = 0;
    QString projekt;
    QString notiz;
};

// Returns the id of the new row, which receipts and samples need to refer to it. The lookups are
// subselects: a name or number that doesn't exist ends up as NULL instead of raising an error at
// the lookup, so a typo can show first as a wrong total. The creation time is set to 10:00 on the
// booking date to keep it fixed.
inline qint64 buchen(Connection &c, const Buchung &b) {
    c.exec(QStringLiteral(
               "INSERT INTO buchungen (datum, belegnr, buchungstyp, konto_id, gegenkonto_id, beschreibung, betrag, "
               "zahlungsart_id, notiz, benutzer_id, storniert, erstellt_am, projekt_id) VALUES (?, ?, ?, "
               "(SELECT id FROM konten WHERE kontonr = ?), (SELECT id FROM konten WHERE kontonr = ?), ?, ?, "
               "(SELECT id FROM zahlungsarten WHERE bezeichnung = ?), ?, (SELECT id FROM benutzer WHERE benutzername = 'admin'), "
               "?, ?, (SELECT id FROM projekte WHERE name = ?))"),
           {b.datum, b.belegnr, b.typ, b.konto, b.gegenkonto.isEmpty() ? QVariant() : QVariant(b.gegenkonto),
            b.beschreibung, b.betrag, b.zahlungsart, b.notiz, b.storniert, b.datum + QStringLiteral(" 10:00:00"),
            b.projekt});
    // Has to be read before the next insert on this connection, which would replace the value.
    return c.lastInsertId();
}

// Adds just the database row; no file is written, so this suits reports that count receipts but
// not code that opens them.
inline void beleg(Connection &c, qint64 buchung) {
    c.exec(QStringLiteral("INSERT INTO belege (buchung_id, dateiname, original_name, dateityp, hochgeladen_am) "
                          "VALUES (?, 'x.pdf', 'x.pdf', '.pdf', '2025-01-01 10:00:00')"),
           {buchung});
}

/// The statement book: income in several categories, an account without
/// category, an inactive account, a cancelled booking, a transfer, opening
/// balances, a booking on the last day of 2025 and one a day later, and one
/// of 2024 that is carried forward.
inline void statement_book(const QString &dbPath = {}) {
    db_connection([](Connection &c) {
        // The one account added here. The other numbers used below must come with the database.
        c.exec("INSERT INTO konten (kontonr, bezeichnung, typ, kategorie) VALUES ('4990', 'Diverses', 'Einnahme', '')");
        // Where values follow the description they are type, counter account and cancelled flag.
        // In the transfer the first account gives the money and the counter account receives it:
        // 200 leave cash (1000) for the bank (1100).
        const Buchung bs[] = {
            {"2024-11-01", "2024-0001", "4100", 20.00, "Kassa", "Spende Advent"},
            {"2025-01-01", "ERÖFFNUNG-KASSA", "1000", 500.00, "Kassa", "Eröffnungssaldo Kassa", "EA", "2000"},
            {"2025-01-01", "ERÖFFNUNG-BANK", "1100", 2000.00, "Bank", "Eröffnungssaldo Bank", "EA", "2000"},
            {"2025-01-15", "2025-0001", "4000", 1234.50, "Bank", "Beiträge Jänner"},
            {"2025-02-01", "2025-0002", "4100", 250.00, "Kassa", "Spende Fest"},
            {"2025-03-10", "2025-0003", "4310", 80.00, "Kassa", "Eintritt Konzert"},
            {"2025-03-12", "2025-0004", "4990", 15.00, "Kassa", "Flohmarkt"},
            {"2025-04-01", "2025-0005", "4710", 300.00, "Bank", "Miete Saal"},
            {"2025-05-05", "2025-0006", "5100", 45.90, "Kassa", "Druckerpapier; Toner"},
            {"2025-06-01", "2025-0007", "5170", 12.00, "Bank", "Kontoführung"},
            {"2025-07-01", "2025-0008", "5000", 600.00, "Bank", "Miete Juli", "EA", "", 1},
            {"2025-08-01", "UM-2025-0001", "1000", 200.00, "", "Einzahlung auf Bank", "UM", "1100"},
            {"2025-12-31", "2025-0009", "4000", 40.00, "Kassa", "Nachzahlung"},
            {"2026-01-01", "2026-0001", "4000", 100.00, "Kassa", "Beitrag 2026"},
        };
        for (const Buchung &b : bs)
            buchen(c, b);
        // Done after the bookings, so the account is inactive but has 300 of income in the year,
        // which the statement must still show.
        c.exec("UPDATE konten SET aktiv = 0 WHERE kontonr = '4710'");
        c.commit();
    }, dbPath);
}

// Empty field, old and new values are stored as NULL, while empty details stay an empty text.
inline void audit_at(Connection &c, const QString &zeit, const QString &aktion, const QString &details,
              const QString &feld = {}, const QString &alt = {}, const QString &neu = {}) {
    c.exec("INSERT INTO audit_log (zeitpunkt, benutzer, aktion, tabelle, feld, alter_wert, neuer_wert, details) "
           "VALUES (?, 'kassier', ?, 'buchungen', ?, ?, ?, ?)",
           {zeit, aktion, feld.isEmpty() ? QVariant() : QVariant(feld), alt.isEmpty() ? QVariant() : QVariant(alt),
            neu.isEmpty() ? QVariant() : QVariant(neu), details});
}

// The checked mark and the result are separate values, so a sample can be marked as checked and
// still have a result the report doesn't know.
inline void sample(Connection &c, qint64 buchung, const QString &am, int geprueft, const QString &ergebnis,
            const QString &anmerkung = {}) {
    c.exec("INSERT INTO stichproben (buchung_id, erstellt_am, erstellt_von, geprueft, ergebnis, anmerkung) "
           "VALUES (?, ?, 'pruefer', ?, ?, ?)",
           {buchung, am, geprueft, ergebnis, anmerkung});
}

// Eleven gaps, a re-entered opening balance, changes just before and just
// after the end of the year, samples in every state, an inactive project.
inline void audit_book() {
    db_connection([](Connection &c) {
        c.exec("INSERT INTO projekte (name, aktiv, erstellt_am) VALUES ('Sommerfest', 1, '2025-01-01'), "
               "('Altprojekt', 0, '2025-01-01')");
        // The same receipt number twice, first cancelled with 300 and then entered again with 350.
        // The report must list the number as a duplicate although one of the two is cancelled.
        buchen(c, Buchung{"2025-01-01", "ERÖFFNUNG-KASSA", "1000", 300, "Kassa", "Eröffnungssaldo Kassa", "EA", "2000", 1});
        buchen(c, Buchung{"2025-01-01", "ERÖFFNUNG-KASSA", "1000", 350, "Kassa", "Eröffnungssaldo Kassa", "EA", "2000"});
        const qint64 b3 = buchen(c, Buchung{"2025-02-01", "2025-0001", "4000", 100, "Kassa", "Beitrag Huber", "EA", "", 0, "Sommerfest"});
        // Jumps from 0001 to 0013 and so leaves 0002 to 0012 open, one more than the report
        // prints. The booking is cancelled but its number counts as used, otherwise there would be
        // a twelfth gap.
        const qint64 b4 = buchen(c, Buchung{"2025-03-01", "2025-0013", "5100", 20, "Kassa", "Papier", "EA", "", 1});
        const qint64 b5 = buchen(c, Buchung{"2025-04-01", "2025-0014", "4300", 500, "Bank", "Sommerfest Eintritt", "EA", "", 0, "Sommerfest"});
        buchen(c, Buchung{"2025-05-01", "UM-2025-0001", "1000", 50, "", "Umbuchung", "UM", "1100"});
        const qint64 b7 = buchen(c, Buchung{"2025-06-01", "2025-0015", "5300", 120, "Bank", "Bühne", "EA", "", 0, "Sommerfest"});
        const qint64 b8 = buchen(c, Buchung{"2026-01-01", "2026-0001", "4000", 10, "Kassa", "Neujahr"});
        // Lies outside 2025 and belongs to the inactive project, which must not appear among the
        // project results.
        buchen(c, Buchung{"2026-02-01", "2026-0002", "4300", 5, "Kassa", "Altprojekt-Rest", "EA", "", 0, "Altprojekt"});
        // Two receipts for one booking: the report counts receipts, so the total is 3 and not 2.
        beleg(c, b3);
        beleg(c, b3);
        beleg(c, b5);
        // Half a minute before the year ends, so it counts; the next entry is ten seconds into
        // 2026 and doesn't. With the change of June that makes 2, as the INSERT is not a change.
        audit_at(c, "2025-12-31 23:59:30", "STORNO", "Buchung storniert");
        audit_at(c, "2026-01-01 00:00:10", "UPDATE", "zu spät");
        audit_at(c, "2025-06-01 10:00:00", "UPDATE", "", "beschreibung", "Buehne", "Bühne");
        audit_at(c, "2025-03-01 09:00:00", "INSERT", "neu");
        sample(c, b3, "2025-07-01 10:00:00", 1, "OK");
        sample(c, b5, "2025-07-01 10:00:00", 1, "FEHLER", "Beleg fehlt im Ordner");
        sample(c, b4, "2025-07-01 10:00:00", 0, "");
        // Marked as checked, but "i.o." is neither OK nor FEHLER, so it joins the unchecked sample
        // of b4 as open. The sample after it concerns a booking of 2026 and is not counted for
        // 2025.
        sample(c, b7, "2025-08-01 09:00:00", 1, "i.o.");
        sample(c, b8, "2026-01-02 09:00:00", 1, "OK");
        c.commit();
    });
}


} // namespace velmora::test
