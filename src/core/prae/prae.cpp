/*
 * Checks a single payment against the daily and monthly limits and totals a year's payments per
 * recipient. Both read the payments row by row and add them as Decimal instead of using SQL sums.
 * Nothing is written here: the check only returns its errors, warnings and remaining amount.
 */
#include "prae/prae.h"

#include "db/connection.h"

#include <QDate>

namespace velmora {

QString prae_monat_text(int jahr, int monat) {
    static const char *const names[] = {"Jänner", "Februar", "März",      "April",   "Mai",      "Juni",
                                        "Juli",   "August",  "September", "Oktober", "November", "Dezember"};
    // `monat` must be at least 1, since 0 would give index -1; 3 gives index 2, "März".
    return QStringLiteral("%1 %2").arg(QString::fromUtf8(names[(monat - 1) % 12])).arg(jahr);
}

// With zero days the daily limit is not checked, but the amount still counts towards the month.
PraeValidierung validate_prae_auszahlung(Connection &conn, qint64 empfaenger_id, const QString &datum,
                                         double betrag, int einsatztage, qint64 exclude_id) {
    PraeValidierung r;
    const Decimal amount = Decimal::from_double(betrag).rounded(2);

    // daily rate, exact: amount / days > 120  ⇔  amount > 120 × days
    if (einsatztage > 0 && amount > PRAE_MAX_TAG * einsatztage) {
        // For example 360,01 for 3 days: the rate rounds to 120,00, so the message shows 120,01.
        Decimal rate = amount.divided_by(einsatztage).rounded(2);
        // a rate a fraction of a cent above the maximum is shown rounded up,
        // not as "120,00 € überschreitet Maximum von 120,00 €"
        if (rate <= PRAE_MAX_TAG)
            rate = PRAE_MAX_TAG + Decimal::from_cents(1);
        r.errors << QStringLiteral("Tagessatz %1 überschreitet Maximum von %2 pro Tag!")
                        .arg(format_eur(rate), format_eur(PRAE_MAX_TAG));
    }

    const QDate d = QDate::fromString(datum, Qt::ISODate);
    const QDate first(d.year(), d.month(), 1);
    // Stepping back from the first of the next month finds the right last day, such as 2024-02-29.
    const QDate last = first.addMonths(1).addDays(-1);

    // Each stored amount enters through its shortest decimal text and the
    // sum is exact: a binary SUM() can land a hair above the limit
    // (6 × 16,01 + 623,94 gives 720.0000000000001) and refuse a legal payment.
    QString sql = QStringLiteral("SELECT betrag FROM prae_auszahlungen "
                                 "WHERE empfaenger_id = ? AND datum >= ? AND datum <= ?");
    QVariantList params{empfaenger_id, first.toString(Qt::ISODate), last.toString(Qt::ISODate)};
    // Without this, an edited payment would count twice, with its stored and its new amount.
    if (exclude_id > 0) {
        sql += QStringLiteral(" AND id != ?");
        params << exclude_id;
    }
    Decimal bisher;
    Query q = conn.query(sql, params);
    while (q.next())
        if (!q.isNull(0))
            bisher += Decimal::from_double(q.real(0));
    const Decimal neu = bisher + amount;
    const QString monat = prae_monat_text(d.year(), d.month());

    // Exactly 720,00 is still allowed. With 600,00 paid so far, another 50,00 gives 650,00, which
    // passes with a warning that 70,00 remain.
    if (neu > PRAE_MAX_MONAT) {
        r.errors << QStringLiteral("Monatssumme %1 überschreitet Maximum von %2!\n(Bisherige Auszahlungen im %3: %4)")
                        .arg(format_eur(neu), format_eur(PRAE_MAX_MONAT), monat, format_eur(bisher));
    } else if (neu > PRAE_WARNSCHWELLE) {
        r.warnings << QStringLiteral("Fast am Monatslimit: Noch %1 verfügbar im %2")
                          .arg(format_eur(PRAE_MAX_MONAT - neu), monat);
    }
    // Warnings leave the payment valid; only errors refuse it.
    r.valid = r.errors.isEmpty();
    r.monat_summe = neu;
    r.monat_rest = neu > PRAE_MAX_MONAT ? Decimal() : PRAE_MAX_MONAT - neu;
    return r;
}

// The year is matched in the join, not in WHERE, so active recipients without payments stay in the
// list with zero. Payments to inactive recipients are missing from the totals.
PraeStatistik get_prae_statistik(Connection &conn, int jahr) {
    PraeStatistik s;
    s.jahr = jahr;
    // The year's payments per recipient; amounts are summed as exact decimals.
    Query q = conn.query(QStringLiteral(
                             "SELECT e.id, COALESCE(e.vorname, ''), COALESCE(e.nachname, ''), a.betrag, "
                             "a.einsatztage FROM prae_empfaenger e "
                             "LEFT JOIN prae_auszahlungen a ON a.empfaenger_id = e.id "
                             "AND substr(a.datum, 1, 4) = ? "
                             "WHERE e.aktiv = 1 ORDER BY e.nachname, e.vorname, e.id"),
                         {QString::number(jahr)});
    while (q.next()) {
        const qint64 id = q.integer(0);
        // A new entry starts when the id changes. This needs each recipient's rows side by side,
        // which e.id in the sort order ensures even for equal names.
        if (s.empfaenger.isEmpty() || s.empfaenger.last().id != id) {
            PraeEmpfaengerStatistik e;
            e.id = id;
            e.name = q.text(1) + u' ' + q.text(2);
            s.empfaenger << e;
        }
        if (!q.isNull(3)) {
            auto &e = s.empfaenger.last();
            e.jahres_summe += Decimal::from_double(q.real(3));
            e.tage_gesamt += q.integer(4);
            e.anzahl += 1;
        }
    }
    for (const auto &e : s.empfaenger) {
        s.gesamt += e.jahres_summe;
        // Counts recipients who were paid something, so it can be smaller than the list.
        if (e.jahres_summe > Decimal())
            ++s.anzahl_empfaenger;
    }
    return s;
}

} // namespace velmora
