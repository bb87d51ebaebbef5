/*
 * Keeps a summary table of the bookings in step by triggers, and can compare it with the bookings
 * or fill it anew. The SQL fragments for key, cents, inexact amounts and missing receipts go into
 * the triggers as well as into the full count, so both follow one definition. The triggers add
 * signed differences to the rows, while frisch_sql computes the rows from scratch for the
 * comparison and the rebuild. Committing is left to the caller.
 */
#include "db/monatssummen.h"

#include "config/logging.h"
#include "db/connection.h"

namespace velmora {
namespace {

// The key of a booking row `r` in the summary table.
QString schluessel(const QString &r) {
    // A date of 2024-03-15 gives the month 2024-03. IFNULL is needed because the key columns are
    // NOT NULL and the upsert has to find its row again: in SQLite two NULLs do not conflict. The
    // order must match the first five names in kSpalten.
    return QStringLiteral("substr(%1.datum, 1, 7), %1.buchungstyp, %1.konto_id, IFNULL(%1.gegenkonto_id, 0), "
                          "IFNULL(%1.zahlungsart_id, 0)")
        .arg(r);
}

// Cents of an amount: exact whenever the amount has at most two decimals,
// which `round(x, 2) = x` tells (SQLite rounds through the decimal text).
QString cent(const QString &r) { return QStringLiteral("CAST(round(%1.betrag * 100) AS INTEGER)").arg(r); }
QString ungenau(const QString &r) { return QStringLiteral("(round(%1.betrag, 2) <> %1.betrag)").arg(r); }
// Takes an SQL expression for the id, such as NEW.id or b.id, and yields 1 while no receipt points
// to it.
QString ohne_beleg(const QString &id) {
    return QStringLiteral("(NOT EXISTS (SELECT 1 FROM belege x WHERE x.buchung_id = %1))").arg(id);
}

// The inserts and the EXCEPT comparison match columns by position, so each SELECT must deliver
// five key values and then four figures in exactly this order.
const char *const kSpalten = "monat, buchungstyp, konto_id, gegenkonto_id, zahlungsart_id, anzahl, cent, ungenau, ohne_beleg";

// The figures in excluded already carry their sign, so adding them also subtracts: anzahl 5 and
// excluded.anzahl -1 give 4. A row that sinks to zero stays in the table. The final semicolon is
// required inside a trigger body.
QString upsert_ende() {
    return QStringLiteral(
        " ON CONFLICT (monat, buchungstyp, konto_id, gegenkonto_id, zahlungsart_id) DO UPDATE SET "
        "anzahl = anzahl + excluded.anzahl, cent = cent + excluded.cent, "
        "ungenau = ungenau + excluded.ungenau, ohne_beleg = ohne_beleg + excluded.ohne_beleg;");
}

// Adds (sign +1) or removes (sign -1) booking row `r` (NEW or OLD) when it
// is not cancelled.
QString buchung_zaehlen(const QString &r, const QString &vorzeichen) {
    // The sign stands before each figure: removing a booking of 12.50 without receipt selects -1,
    // -1250, -0 and -1. A cancelled row selects nothing, so a cancellation runs through the OLD
    // half of the update trigger only.
    return QStringLiteral("INSERT INTO %1 (%2) SELECT %3, %4 1, %4 %5, %4 %6, %4 %7 WHERE %8.storniert = 0")
               .arg(MONATSSUMMEN_TABELLE, QLatin1String(kSpalten), schluessel(r), vorzeichen, cent(r), ungenau(r),
                    ohne_beleg(r + QStringLiteral(".id")), r) +
           upsert_ende();
}

// Counts booking `buchungId` as with (+1) or without (-1) receipt, when
// `bedingung` holds for it.
QString beleg_zaehlen(const QString &buchungId, const QString &vorzeichen, const QString &bedingung) {
    // The three zeros leave the other figures alone. Once a booking is deleted the SELECT finds no
    // row, so receipts removed by the cascade change nothing. The WHERE clause also keeps SQLite
    // from reading the following ON as a join condition.
    return QStringLiteral("INSERT INTO %1 (%2) SELECT %3, 0, 0, 0, %4 1 FROM buchungen b "
                          "WHERE b.id = %5 AND b.storniert = 0 AND %6")
               .arg(MONATSSUMMEN_TABELLE, QLatin1String(kSpalten), schluessel(QStringLiteral("b")), vorzeichen,
                    buchungId, bedingung) +
           upsert_ende();
}

// The triggers ask this after the change: 1 after an insert means the first receipt has arrived, 0
// after a delete means the last one has gone. A second receipt gives 2 and counts nothing.
QString anzahl_belege(const QString &buchungId) {
    return QStringLiteral("(SELECT COUNT(*) FROM belege x WHERE x.buchung_id = %1)").arg(buchungId);
}

// The update trigger takes the OLD booking out and puts the NEW one in, which also moves it
// between rows: a date changed from 2024-01-31 to 2024-02-01 lowers one month and raises the next.
QStringList schema_sql() {
    const QString t = MONATSSUMMEN_TABELLE;
    const QString neu = QStringLiteral("NEW"), alt = QStringLiteral("OLD");
    const QString plus = QStringLiteral("+"), minus = QStringLiteral("-");
    // A booking is deleted before its receipts (the cascade comes after):
    // its receipts are counted before it goes.
    return {
        QStringLiteral("CREATE TABLE IF NOT EXISTS %1 ("
                       "monat TEXT NOT NULL, buchungstyp TEXT NOT NULL, konto_id INTEGER NOT NULL, "
                       "gegenkonto_id INTEGER NOT NULL, zahlungsart_id INTEGER NOT NULL, "
                       "anzahl INTEGER NOT NULL DEFAULT 0, cent INTEGER NOT NULL DEFAULT 0, "
                       "ungenau INTEGER NOT NULL DEFAULT 0, ohne_beleg INTEGER NOT NULL DEFAULT 0, "
                       "PRIMARY KEY (monat, buchungstyp, konto_id, gegenkonto_id, zahlungsart_id)) WITHOUT ROWID")
            .arg(t),
        QStringLiteral("CREATE TRIGGER IF NOT EXISTS trg_%1_buchung_neu AFTER INSERT ON buchungen BEGIN %2 END")
            .arg(t, buchung_zaehlen(neu, plus)),
        QStringLiteral("CREATE TRIGGER IF NOT EXISTS trg_%1_buchung_weg BEFORE DELETE ON buchungen BEGIN %2 END")
            .arg(t, buchung_zaehlen(alt, minus)),
        QStringLiteral("CREATE TRIGGER IF NOT EXISTS trg_%1_buchung_geaendert AFTER UPDATE OF "
                       "id, datum, buchungstyp, konto_id, gegenkonto_id, betrag, zahlungsart_id, storniert "
                       "ON buchungen BEGIN %2 %3 END")
            .arg(t, buchung_zaehlen(alt, minus), buchung_zaehlen(neu, plus)),
        QStringLiteral("CREATE TRIGGER IF NOT EXISTS trg_%1_beleg_neu AFTER INSERT ON belege BEGIN %2 END")
            .arg(t, beleg_zaehlen(QStringLiteral("NEW.buchung_id"), minus,
                                  anzahl_belege(QStringLiteral("NEW.buchung_id")) + QStringLiteral(" = 1"))),
        QStringLiteral("CREATE TRIGGER IF NOT EXISTS trg_%1_beleg_weg AFTER DELETE ON belege BEGIN %2 END")
            .arg(t, beleg_zaehlen(QStringLiteral("OLD.buchung_id"), plus,
                                  anzahl_belege(QStringLiteral("OLD.buchung_id")) + QStringLiteral(" = 0"))),
        QStringLiteral("CREATE TRIGGER IF NOT EXISTS trg_%1_beleg_geaendert AFTER UPDATE OF buchung_id ON belege "
                       "WHEN OLD.buchung_id IS NOT NEW.buchung_id BEGIN %2 %3 END")
            .arg(t,
                 beleg_zaehlen(QStringLiteral("OLD.buchung_id"), plus,
                               anzahl_belege(QStringLiteral("OLD.buchung_id")) + QStringLiteral(" = 0")),
                 beleg_zaehlen(QStringLiteral("NEW.buchung_id"), minus,
                               anzahl_belege(QStringLiteral("NEW.buchung_id")) + QStringLiteral(" = 1"))),
    };
}

// The table's rows as the bookings give them.
QString frisch_sql() {
    // The numbers 1 to 5 in GROUP BY refer to the five key expressions that schluessel puts first.
    // Without any uncancelled booking the result has no rows.
    return QStringLiteral("SELECT %1, COUNT(*), SUM(%2), SUM(%3), SUM(%4) FROM buchungen b WHERE b.storniert = 0 "
                          "GROUP BY 1, 2, 3, 4, 5")
        .arg(schluessel(QStringLiteral("b")), cent(QStringLiteral("b")), ungenau(QStringLiteral("b")),
             ohne_beleg(QStringLiteral("b.id")));
}

} // namespace

bool monatssummen_vorhanden(Connection &conn) {
    return conn.hasTable(MONATSSUMMEN_TABELLE);
}

void monatssummen_anlegen(Connection &conn) {
    // Must be asked before the statements below create the table. A table that already existed
    // gets missing triggers back but keeps its figures; checking those is left to
    // monatssummen_pruefen_und_reparieren.
    const bool neu = !monatssummen_vorhanden(conn);
    for (const QString &sql : schema_sql())
        conn.exec(sql);
    if (neu) monatssummen_neu_aufbauen(conn);
}

void monatssummen_neu_aufbauen(Connection &conn) {
    // The insert that follows has no conflict clause, so rows left in place would violate the
    // primary key.
    conn.exec(QStringLiteral("DELETE FROM %1").arg(MONATSSUMMEN_TABELLE));
    conn.exec(QStringLiteral("INSERT INTO %1 (%2) ").arg(MONATSSUMMEN_TABELLE, QLatin1String(kSpalten)) +
              frisch_sql());
}

// EXCEPT runs in both directions, so a row missing on one side counts once and a row with the same
// key but other figures counts twice: cent 500 against 600 gives 2.
int monatssummen_abweichungen(Connection &conn) {
    // Rows whose figures all went back to zero carry nothing.
    const QString gespeichert =
        QStringLiteral("SELECT %1 FROM %2 WHERE anzahl <> 0 OR cent <> 0 OR ungenau <> 0 OR ohne_beleg <> 0")
            .arg(QLatin1String(kSpalten), MONATSSUMMEN_TABELLE);
    const QString frisch = frisch_sql();
    // the bookings are read once (materialised), not once per direction
    return static_cast<int>(
        conn.scalar(QStringLiteral("WITH f AS MATERIALIZED (%1), g AS MATERIALIZED (%2) "
                                   "SELECT (SELECT COUNT(*) FROM (SELECT * FROM f EXCEPT SELECT * FROM g)) + "
                                   "(SELECT COUNT(*) FROM (SELECT * FROM g EXCEPT SELECT * FROM f))")
                        .arg(frisch, gespeichert))
            .toLongLong());
}

bool monatssummen_pruefen_und_reparieren(Connection &conn) {
    // The comparison needs the table. One created here is filled at once, so it normally agrees
    // and the result is false.
    monatssummen_anlegen(conn);
    const int n = monatssummen_abweichungen(conn);
    if (n == 0) return false;
    log_warning(QStringLiteral("Monatssummen der Buchungen weichen in %1 Zeile(n) ab und werden neu aufgebaut").arg(n));
    monatssummen_neu_aufbauen(conn);
    return true;
}

} // namespace velmora
