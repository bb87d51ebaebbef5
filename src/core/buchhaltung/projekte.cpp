/*
 * Works out income, expenses and result per project from the bookings, shows them as table rows or
 * as a fixed-width text report, and creates new projects. Both ways of reading load the master
 * data first and then let summen() fill in the money, so a row straight from read() still has
 * income and expenses of zero. Amounts are added up as Decimal and become double only for storage
 * in the row and for display. Creating a project checks page right and input before a connection
 * is opened, then does duplicate check, insert and audit entry in one write transaction.
 */
#include "buchhaltung/projekte.h"

#include "buchhaltung/betrag.h"
#include "db/audit.h"
#include "db/connection.h"
#include "db/write_lock.h"
#include "db/formats.h"
#include "util/errors.h"
#include "verwaltung/rechte.h"

#include "berichte/textformat.h"
#include "buchhaltung/positionen.h"

#include <QHash>
#include <QPair>

namespace velmora {
namespace {

/// Fills with blanks to n characters (code points), never cuts.
QString pad(const QString &s, int n) {
    // Counted in code points because size() counts UTF-16 units, where a character outside the
    // basic plane takes two and the column would come out one blank short.
    const int len = static_cast<int>(s.toUcs4().size());
    return len >= n ? s : s + QString(n - len, u' ');
}

/// Two decimals, "," between thousands, right-aligned in 10 characters.
QString num(double v) { return bericht::num(v, 10); }

// The column order is fixed by the indexes in read(). The trailing blank matters, as callers
// append ORDER BY or WHERE directly.
const QString kProjekte = QStringLiteral("SELECT p.id, p.name, p.beschreibung, p.budget, p.aktiv FROM projekte p ");

ProjektZeile read(Query &q) {
    ProjektZeile z;
    z.id = q.integer(0);
    z.name = q.text(1);
    z.beschreibung = q.text(2);
    z.budget = q.real(3);
    z.aktiv = q.integer(4) != 0;
    return z;
}

/// The exact income and expense sums of the projects (all, or the one given).
void summen(Connection &conn, QList<ProjektZeile> &rows, qint64 nur = 0) {
    // Equal amounts come back as one row with their count, so three bookings of 19.99 arrive as
    // (19.99, 3) and the adding is done in Decimal, not in SQL. With nur = 0 the first half of the
    // OR is true for each row and the project filter drops out.
    Query q = conn.query(QStringLiteral("SELECT b.projekt_id, k.typ, b.betrag, COUNT(*) FROM buchungen b "
                                        "JOIN konten k ON k.id = b.konto_id "
                                        "WHERE b.projekt_id IS NOT NULL AND (?1 = 0 OR b.projekt_id = ?1) "
                                        "AND b.storniert = 0 AND b.buchungstyp = 'EA' AND k.typ IN ('Einnahme','Ausgabe') "
                                        "GROUP BY b.projekt_id, k.typ, b.betrag"),
                         {nur});
    QHash<qint64, QPair<Decimal, Decimal>> s;
    while (q.next()) {
        auto &p = s[q.integer(0)];
        (q.text(1) == QLatin1String("Einnahme") ? p.first : p.second) += exakter_betrag(q.real(2), q.integer(3));
    }
    // value() yields a default pair for a project without matching bookings, which therefore gets
    // 0 for both sums.
    for (ProjektZeile &z : rows) {
        z.einnahmen = s.value(z.id).first.to_double();
        z.ausgaben = s.value(z.id).second.to_double();
    }
}

} // namespace

// Subtracts in Decimal because plain doubles leave residues: 0.3 - 0.1 gives 0.19999999999999998.
double ProjektZeile::ergebnis() const {
    return (Decimal::from_double(einnahmen) - Decimal::from_double(ausgaben)).to_double();
}

// The order must match the column titles listed at the declaration. A budget of 0 stands for
// "none" and shows as a dash.
QStringList ProjektZeile::cells() const {
    return {name,
            beschreibung,
            format_eur(einnahmen),
            format_eur(ausgaben),
            format_eur(ergebnis()),
            budget != 0 ? format_eur(budget) : QStringLiteral("–"),
            aktiv ? QStringLiteral("✓") : QStringLiteral("✗")};
}

QList<ProjektZeile> list_projekte(Connection &conn) {
    QList<ProjektZeile> rows;
    Query q = conn.query(kProjekte + QStringLiteral("ORDER BY p.name"));
    while (q.next())
        rows << read(q);
    summen(conn, rows);
    return rows;
}

// Returns a null string for an unknown id. Otherwise the report is collected in `lines`: head,
// income section, expense section, result and, with a budget, its use.
QString projekt_auswertung(Connection &conn, qint64 projektId) {
    QList<ProjektZeile> eine;
    {
        Query pq = conn.query(kProjekte + QStringLiteral("WHERE p.id = ?"), {projektId});
        if (!pq.next())
            return {};
        eine << read(pq);
    }
    summen(conn, eine, projektId);
    const ProjektZeile p = eine.first();
    // Counts each booking of the project that is not cancelled, without the 'EA' and account type
    // filters of the sections, so the number can be higher than that of the bookings behind the
    // sums.
    const qint64 anzahl =
        conn.scalar(QStringLiteral("SELECT COUNT(*) FROM buchungen WHERE projekt_id = ? AND storniert = 0"), {projektId})
            .toLongLong();
    QStringList lines;
    const QString eq60(60, u'='), dash50(50, u'-');
    lines << eq60 << QStringLiteral("  Projekt: ") + p.name << QStringLiteral("  ") + p.beschreibung
          << QStringLiteral("  Buchungen: %1").arg(anzahl) << eq60 << QString();
    // Prints one section with a line per account. The query delivers one row per account and
    // amount, and k.id at the end of the ORDER BY keeps the rows of an account together, which the
    // change of account in the loop relies on.
    auto section = [&](const QString &title, const QString &typ, const QString &summeText, double summe) {
        lines << QStringLiteral("  %1  %2").arg(title, dash50);
        Query q = conn.query(QStringLiteral("SELECT k.id, k.kontonr, k.bezeichnung, b.betrag, COUNT(*) FROM buchungen b "
                                            "JOIN konten k ON k.id = b.konto_id "
                                            "WHERE b.projekt_id = ? AND b.storniert = 0 AND b.buchungstyp = 'EA' AND k.typ = ? "
                                            "GROUP BY k.id, b.betrag ORDER BY k.kategorie, k.kontonr, k.id"),
                             {projektId, typ});
        qint64 konto = -1;
        QString nr, name;
        Decimal summeKonto;
        // Writes the account collected so far. It prints nothing before the first row (konto is
        // -1) and leaves out accounts whose sum is not above zero; the section total comes from
        // summen() and still includes them.
        auto zeile = [&] {
            if (konto >= 0 && summeKonto > Decimal())
                lines << QStringLiteral("    %1  %2 %3 €").arg(nr, pad(name, 30), num(summeKonto.to_double()));
        };
        while (q.next()) {
            if (q.integer(0) != konto) {
                zeile();
                konto = q.integer(0);
                nr = q.text(1);
                name = q.text(2);
                summeKonto = Decimal();
            }
            summeKonto += exakter_betrag(q.real(3), q.integer(4));
        }
        // The last account has no following row to trigger its line, so it is written here.
        zeile();
        lines << QStringLiteral("  %1 %2 €").arg(pad(summeText, 40), num(summe)) << QString();
    };
    section(QStringLiteral("EINNAHMEN"), QStringLiteral("Einnahme"), QStringLiteral("SUMME EINNAHMEN"), p.einnahmen);
    section(QStringLiteral("AUSGABEN"), QStringLiteral("Ausgabe"), QStringLiteral("SUMME AUSGABEN"), p.ausgaben);
    const double ergebnis = p.ergebnis();
    // The sign is taken from the exact difference, and a result of exactly 0 counts as ÜBERSCHUSS.
    const bool ueberschuss = !(Decimal::from_double(p.einnahmen) - Decimal::from_double(p.ausgaben)).is_negative();
    lines << QStringLiteral("  ") + QString(50, u'=')
          << QStringLiteral("  %1 %2 €")
                 .arg(pad(ueberschuss ? QStringLiteral("ÜBERSCHUSS ✓") : QStringLiteral("FEHLBETRAG ⚠️"), 40), num(ergebnis));
    // Also guards the division. Expenses of 250 on a budget of 1000 print as "25.0%".
    if (p.budget > 0) {
        const QString prozent = QString::number(p.ausgaben / p.budget * 100.0, 'f', 1);
        lines << QStringLiteral("  Budgetverbrauch: %1% von %2").arg(prozent, format_eur(p.budget));
    }
    return lines.join(u'\n');
}

qint64 create_projekt(const UserRecord &user, const QString &nameIn, const QString &beschreibung, const QString &budgetText) {
    require_page(user, QStringLiteral("projekte"));
    const QString name = nameIn.trimmed();
    if (name.isEmpty())
        throw InputError(QStringLiteral("Projektname eingeben"));
    double budget = 0;
    if (!budgetText.trimmed().isEmpty()) {
        // a budget that does not read as an amount is refused, never taken as 0
        budget = nicht_negativer_betrag(
            budgetText, QStringLiteral("Budget ist kein gültiger Betrag: %1").arg(budgetText.trimmed()), false);
    }
    return db_connection([&](Connection &c) {
        // The write transaction begins before the name is looked up, so that the check and the
        // insert see the same state of the table.
        begin_write(c);
        if (c.exists(QStringLiteral("SELECT 1 FROM projekte WHERE name = ?"), {name}))
            throw InputError(QStringLiteral("Projekt '%1' existiert bereits").arg(name));
        c.exec(QStringLiteral("INSERT INTO projekte (name, beschreibung, budget, aktiv, erstellt_am, erstellt_von) "
                              "VALUES (?, ?, ?, 1, jetzt(), ?)"),
               {name, beschreibung.trimmed(), budget, user.benutzername});
        // Read before audit_log, because another insert on this connection would replace the
        // value.
        const qint64 id = c.lastInsertId();
        audit_log(c, user.benutzername, QStringLiteral("INSERT"), QStringLiteral("projekte"), QVariant(),
                  QStringLiteral("Projekt: %1").arg(name));
        c.commit();
        return id;
    });
}

QString projekt_info(const QString &name) { return QStringLiteral("Projekt '%1' angelegt").arg(name); }

} // namespace velmora
