#pragma once

#include "util/decimal.h"

#include <QDate>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <limits>
#include <vector>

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

/// The journal's columns, in order: Datum, Beleg-Nr., symbol, Konto,
/// Gegenkonto, Beschreibung, Projekt, Betrag, Zahlung, 📎.
enum class JournalSpalte { Datum, Belegnr, Typ, Konto, Gegenkonto, Beschreibung, Projekt, Betrag, Zahlung, Beleg };
inline constexpr int JOURNAL_SPALTEN = 10;
/// One cell of the journal; journal_cells gives the whole row.
QString journal_cell(const BuchungsZeile &z, JournalSpalte spalte);
QStringList journal_cells(const BuchungsZeile &z);
/// The search's cells: Datum, Beleg-Nr., symbol, Konto, Beschreibung,
/// Betrag, 📎 Belege.
QStringList suche_cells(const BuchungsZeile &z);

/// The journal's type filter entries: "Alle", "E/A", "Umbuchungen".
const QStringList &journal_typen();

/// The journal of a period in compact form: per booking only its typed
/// values (receipt numbers and descriptions back to back in one text, the
/// accounts, payment types and projects by id with their names once).
/// A year of 100,000 bookings takes a few MB; zeile() makes the full row of
/// one booking when it is shown.
class JournalListe {
public:
    int size() const { return static_cast<int>(m_rows.size()); }
    qint64 id(int i) const { return m_rows[i].id; }
    bool storniert(int i) const { return m_rows[i].storniert; }
    /// The date; invalid when the stored text is no ISO date.
    QDate datum(int i) const;
    /// The stored amount with the sign of its direction (none for a transfer).
    double betragMitVorzeichen(int i) const;
    int belegAnzahl(int i) const { return m_rows[i].belege; }
    void setBelegAnzahl(int i, int n) { m_rows[i].belege = n; }
    /// The row of the booking with this id, or -1.
    int indexOf(qint64 id) const;
    BuchungsZeile zeile(int i) const;

private:
    friend JournalListe journal_liste(Connection &, const QString &, const QString &, const QString &);
    struct Eintrag {
        qint64 id = 0;
        double betrag = 0;
        qint64 tag = 0;      // Julian day; kKeinDatum when not an ISO date
        quint32 textPos = 0; // belegnr, then beschreibung, in m_text (bytes)
        quint32 belegnrLen = 0;
        quint32 beschreibungLen = 0;
        qint32 belege = 0;
        qint64 konto = 0, gegenkonto = 0, zahlung = 0, projekt = 0; // ids, 0 = none
        Richtung richtung = Richtung::Abfluss;
        bool storniert = false;
    };
    static constexpr qint64 kKeinDatum = std::numeric_limits<qint64>::min();
    std::vector<Eintrag> m_rows;
    QByteArray m_text; // UTF-8, as stored
    QHash<int, QString> m_rohDatum; // stored date texts that are no ISO date, by row
    QHash<qint64, QString> m_konten, m_zahlungen, m_projekte;
};

/// Every booking, cancelled ones included, dated within the bounds (ISO,
/// inclusive), of the chosen type, by date and id.
JournalListe journal_liste(Connection &conn, const QString &vonIso, const QString &bisIso,
                           const QString &typ = QStringLiteral("Alle"));
/// The same as full rows.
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
/// How the search finds its rows: `Suchindex` takes the candidates of a
/// term from the trigram index, newest first, and confirms each on the
/// booking itself (a term whose runs between wildcards are all shorter than
/// three characters through the trigrams that begin with them);
/// `Datumsindex` walks the date index from the newest booking; `Tabelle`
/// reads the whole table. `Auto` takes the index for a term with a run of
/// three or more characters; for a shorter one it walks the date index when
/// the term turns up often enough among the newest bookings, else takes the
/// index. Every way gives the same rows (the index ways read the table
/// where the index cannot answer: a term of wildcards only, a short run
/// that begins very many trigrams, books without the index).
enum class SuchWeg { Auto, Datumsindex, Tabelle, Suchindex };
QList<BuchungsZeile> search_rows(Connection &conn, const QString &term, const QString &von, const QString &bis,
                                 SuchWeg weg);

/// The query of the search index for a term: every run of three or more
/// characters between its wildcards gives its trigrams, all required, each
/// as any of its A–Z case variants (the index keeps case; LIKE folds only
/// A–Z), so every booking the term matches as LIKE matches the query.
/// Empty when the term has no such run.
QString suchindex_abfrage(const QString &term);

/// The number of attachments of a booking.
int beleg_anzahl(Connection &conn, qint64 buchungId);

/// "{n} Treffer", with " (max. 200)" at the cap.
QString search_count_line(int n);

/// A typed date bound as ISO, or empty when the text is no valid date.
QString date_bound(const QString &text);

} // namespace velmora
