#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace velmora {

class Connection;

/// One booking as the journal and the search list it.
struct BuchungsZeile {
    qint64 id = 0;
    QString datum;        // DD.MM.YYYY
    QString belegnr;
    QString symbol;       // ⛔ 🔄 ⬆ ⬇
    QString konto;        // "{number} {name}"
    QString gegenkonto;   // the same, or empty
    QString beschreibung;
    QString projekt;
    QString betrag;       // "+12,50 €", "-12,50 €" or "12,50 €"
    QString zahlung;      // payment type name or empty
    int belegAnzahl = 0;
    QString belegNamen;   // original names joined by ", "

    /// The journal's cells: Datum, Beleg-Nr., symbol, Konto, Gegenkonto,
    /// Beschreibung, Projekt, Betrag, Zahlung, 📎.
    QStringList journalCells() const;
    /// The search's cells: Datum, Beleg-Nr., symbol, Konto, Beschreibung,
    /// Betrag, 📎 Belege.
    QStringList sucheCells() const;
};

/// The symbol and the shown amount of a booking.
QString buchung_symbol(bool storniert, const QString &buchungstyp, const QString &kontoTyp);
QString buchung_betrag_text(double betrag, const QString &buchungstyp, const QString &kontoTyp);

/// The journal's type filter entries: "Alle", "E/A", "Umbuchungen".
const QStringList &journal_typen();

/// Every booking, cancelled ones included, dated within the bounds (ISO,
/// inclusive), of the chosen type, by date and id.
QList<BuchungsZeile> journal_rows(Connection &conn, const QString &vonIso, const QString &bisIso,
                                  const QString &typ = QStringLiteral("Alle"));
/// "{n} Buchungen"
QString journal_count_line(int n);

inline constexpr int SUCHE_MAX = 200;

/// The search: the term (trimmed; "%" and "_" act as wildcards) in receipt
/// number, description, note, account number or name or an attachment's
/// name, ignoring the case of A–Z; "von"/"bis" are dates as typed (DD.MM.YYYY
/// or ISO), an invalid one sets no bound. Newest first, at most 200 rows.
QList<BuchungsZeile> search_rows(Connection &conn, const QString &term, const QString &von = {},
                                 const QString &bis = {});
/// "{n} Treffer", with " (max. 200)" at the cap.
QString search_count_line(int n);

/// A typed date bound as ISO, or empty when the text is no valid date.
QString date_bound(const QString &text);

} // namespace velmora
