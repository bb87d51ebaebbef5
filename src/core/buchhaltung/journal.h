#pragma once

#include "util/decimal.h"

#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>

namespace velmora {

class Connection;

/// Which way a booking moves money: an "EA" booking on an income or asset
/// account flows in, on any other account out; a transfer moves it between
/// two accounts.
enum class Richtung { Zufluss, Abfluss, Umbuchung };

/// One booking as the journal and the search list it, with typed values;
/// journal_cells and suche_cells make the shown texts.
struct BuchungsZeile {
    qint64 id = 0;
    QDate datum;
    QString datumGespeichert; // the stored text, shown when it is no valid date
    QString belegnr;
    Richtung richtung = Richtung::Abfluss;
    bool storniert = false;
    QString konto;        // "{number} {name}"
    QString gegenkonto;   // the same, or empty
    QString beschreibung;
    QString projekt;
    Decimal betrag;       // as stored (always positive)
    QString zahlung;      // payment type name or empty
    int belegAnzahl = 0;
    QString belegNamen;   // original names joined by ", "

    /// The amount with the sign of its direction (none for a transfer).
    Decimal betragMitVorzeichen() const;
};

/// The shown texts of a booking: the symbol (⛔ 🔄 ⬆ ⬇), the date
/// (DD.MM.YYYY) and the amount ("+12,50 €", "-12,50 €" or "12,50 €").
QString buchung_symbol(const BuchungsZeile &z);
QString buchung_datum_text(const BuchungsZeile &z);
QString buchung_betrag_text(const BuchungsZeile &z);

/// The journal's cells: Datum, Beleg-Nr., symbol, Konto, Gegenkonto,
/// Beschreibung, Projekt, Betrag, Zahlung, 📎.
QStringList journal_cells(const BuchungsZeile &z);
/// The search's cells: Datum, Beleg-Nr., symbol, Konto, Beschreibung,
/// Betrag, 📎 Belege.
QStringList suche_cells(const BuchungsZeile &z);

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
