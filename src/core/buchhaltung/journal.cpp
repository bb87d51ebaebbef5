#include "buchhaltung/journal.h"

#include "db/connection.h"
#include "db/formats.h"
#include "db/suchindex.h"

#include <QDate>
#include <QSet>

#include <algorithm>
#include <limits>
#include <optional>

#include <SQLiteCpp/Column.h>
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

namespace velmora {
namespace {

// One statement for the whole list: the accounts, payment type and project
// by join, the attachments through their index on buchung_id.
const char *const kSelect = R"(
SELECT b.id, b.datum, b.belegnr, b.buchungstyp, b.storniert, b.betrag, b.beschreibung,
       k.kontonr AS k_nr, k.bezeichnung AS k_name, k.typ AS k_typ,
       g.kontonr AS g_nr, g.bezeichnung AS g_name,
       z.bezeichnung AS za, p.name AS projekt,
       (SELECT COUNT(*) FROM belege bl WHERE bl.buchung_id = b.id) AS n_belege
       %1
FROM buchungen b
LEFT JOIN konten k ON k.id = b.konto_id
LEFT JOIN konten g ON g.id = b.gegenkonto_id
LEFT JOIN zahlungsarten z ON z.id = b.zahlungsart_id
LEFT JOIN projekte p ON p.id = b.projekt_id
)";

QString konto_text(const QString &nr, const QString &name) {
    if (nr.isEmpty() && name.isEmpty())
        return {};
    return nr + u' ' + name;
}

/// The date of a stored ISO text; the common case without a parser.
QDate iso_date(const QString &iso) {
    if (iso.size() == 10 && iso[4] == u'-' && iso[7] == u'-') {
        bool okY = false, okM = false, okD = false;
        const QDate d(iso.left(4).toInt(&okY), iso.mid(5, 2).toInt(&okM), iso.mid(8, 2).toInt(&okD));
        if (okY && okM && okD)
            return d;
    }
    return QDate::fromString(iso, Qt::ISODate);
}

/// The date of a stored text in exactly the form YYYY-MM-DD, else invalid.
QDate strict_iso_date(QByteArrayView t) {
    if (t.size() != 10 || t[4] != '-' || t[7] != '-')
        return {};
    int v[3] = {0, 0, 0};
    const int from[3] = {0, 5, 8}, to[3] = {4, 7, 10};
    for (int k = 0; k < 3; ++k)
        for (int i = from[k]; i < to[k]; ++i) {
            const char ch = t[i];
            if (ch < '0' || ch > '9')
                return {};
            v[k] = v[k] * 10 + (ch - '0');
        }
    return QDate(v[0], v[1], v[2]);
}

Richtung richtung_of(const QString &buchungstyp, const QString &kontoTyp) {
    if (buchungstyp == QStringLiteral("UM"))
        return Richtung::Umbuchung;
    if (kontoTyp == QStringLiteral("Einnahme") || kontoTyp == QStringLiteral("Aktiv"))
        return Richtung::Zufluss;
    return Richtung::Abfluss;
}

BuchungsZeile read_row(Query &q, bool withNames) {
    BuchungsZeile z;
    z.id = q.integer(0);
    z.datumGespeichert = q.text(1);
    z.datum = iso_date(z.datumGespeichert);
    z.belegnr = q.text(2);
    z.richtung = richtung_of(q.text(3), q.text(9));
    z.storniert = q.integer(4) != 0;
    z.betrag = Decimal::from_double(q.real(5));
    z.beschreibung = q.text(6);
    z.konto = konto_text(q.text(7), q.text(8));
    z.gegenkonto = konto_text(q.text(10), q.text(11));
    z.zahlung = q.text(12);
    z.projekt = q.text(13);
    z.belegAnzahl = static_cast<int>(q.integer(14));
    if (withNames)
        z.belegNamen = q.text(15);
    return z;
}

} // namespace

Decimal BuchungsZeile::betragMitVorzeichen() const { return richtung == Richtung::Abfluss ? -betrag : betrag; }

QString buchung_symbol(const BuchungsZeile &z) {
    if (z.storniert)
        return QStringLiteral("⛔");
    switch (z.richtung) {
    case Richtung::Umbuchung: return QStringLiteral("🔄");
    case Richtung::Zufluss: return QStringLiteral("⬆");
    case Richtung::Abfluss: break;
    }
    return QStringLiteral("⬇");
}

QString buchung_datum_text(const BuchungsZeile &z) {
    if (!z.datum.isValid())
        return format_datum(z.datumGespeichert);
    return z.datum.toString(QStringLiteral("dd.MM.yyyy"));
}

QString buchung_betrag_text(const BuchungsZeile &z) {
    // back to the stored double (QString reads "." whatever the C locale
    // says), formatted as everywhere else in the program
    const QString text = format_eur(z.betrag.to_string().toDouble());
    switch (z.richtung) {
    case Richtung::Umbuchung: return text;
    case Richtung::Zufluss: return u'+' + text;
    case Richtung::Abfluss: break;
    }
    return u'-' + text;
}

QString journal_cell(const BuchungsZeile &z, JournalSpalte spalte) {
    switch (spalte) {
    case JournalSpalte::Datum: return buchung_datum_text(z);
    case JournalSpalte::Belegnr: return z.belegnr;
    case JournalSpalte::Typ: return buchung_symbol(z);
    case JournalSpalte::Konto: return z.konto;
    case JournalSpalte::Gegenkonto: return z.gegenkonto;
    case JournalSpalte::Beschreibung: return z.beschreibung;
    case JournalSpalte::Projekt: return z.projekt;
    case JournalSpalte::Betrag: return buchung_betrag_text(z);
    case JournalSpalte::Zahlung: return z.zahlung;
    case JournalSpalte::Beleg: return z.belegAnzahl > 0 ? QStringLiteral("📎%1").arg(z.belegAnzahl) : QString();
    }
    return {};
}

QStringList journal_cells(const BuchungsZeile &z) {
    QStringList cells;
    cells.reserve(JOURNAL_SPALTEN);
    for (int c = 0; c < JOURNAL_SPALTEN; ++c)
        cells << journal_cell(z, static_cast<JournalSpalte>(c));
    return cells;
}

QStringList suche_cells(const BuchungsZeile &z) {
    return {buchung_datum_text(z), z.belegnr,    buchung_symbol(z), z.konto,
            z.beschreibung,        buchung_betrag_text(z), z.belegNamen};
}

const QStringList &journal_typen() {
    static const QStringList t{QStringLiteral("Alle"), QStringLiteral("E/A"), QStringLiteral("Umbuchungen")};
    return t;
}

QDate JournalListe::datum(int i) const {
    const qint64 t = m_rows[i].tag;
    return t == kKeinDatum ? QDate() : QDate::fromJulianDay(t);
}

double JournalListe::betragMitVorzeichen(int i) const {
    const Eintrag &e = m_rows[i];
    return e.richtung == Richtung::Abfluss ? -e.betrag : e.betrag;
}

int JournalListe::indexOf(qint64 id) const {
    for (int i = 0; i < size(); ++i)
        if (m_rows[i].id == id)
            return i;
    return -1;
}

BuchungsZeile JournalListe::zeile(int i) const {
    const Eintrag &e = m_rows[i];
    BuchungsZeile z;
    z.id = e.id;
    if (e.tag == kKeinDatum)
        z.datumGespeichert = m_rohDatum.value(i);
    else {
        z.datum = QDate::fromJulianDay(e.tag);
        z.datumGespeichert = z.datum.toString(Qt::ISODate);
    }
    z.belegnr = QString::fromUtf8(m_text.constData() + e.textPos, e.belegnrLen);
    z.richtung = e.richtung;
    z.storniert = e.storniert;
    z.konto = m_konten.value(e.konto);
    z.gegenkonto = m_konten.value(e.gegenkonto);
    z.beschreibung = QString::fromUtf8(m_text.constData() + e.textPos + e.belegnrLen, e.beschreibungLen);
    z.projekt = m_projekte.value(e.projekt);
    z.betrag = Decimal::from_double(e.betrag);
    z.zahlung = m_zahlungen.value(e.zahlung);
    z.belegAnzahl = e.belege;
    return z;
}

JournalListe journal_liste(Connection &conn, const QString &vonIso, const QString &bisIso, const QString &typ) {
    JournalListe l;
    // The few accounts, payment types and projects once, by id; the rows
    // carry only the ids.
    QHash<qint64, Richtung> kontoRichtung; // of an "EA" booking on the account
    {
        Query q = conn.query(QStringLiteral("SELECT id, kontonr, bezeichnung, typ FROM konten"));
        while (q.next()) {
            l.m_konten.insert(q.integer(0), konto_text(q.text(1), q.text(2)));
            kontoRichtung.insert(q.integer(0), richtung_of(QString(), q.text(3)));
        }
    }
    {
        Query q = conn.query(QStringLiteral("SELECT id, bezeichnung FROM zahlungsarten"));
        while (q.next())
            l.m_zahlungen.insert(q.integer(0), q.text(1));
    }
    {
        Query q = conn.query(QStringLiteral("SELECT id, name FROM projekte"));
        while (q.next())
            l.m_projekte.insert(q.integer(0), q.text(1));
    }
    QString sql = QStringLiteral(
        "SELECT b.id, b.datum, b.belegnr, b.buchungstyp, b.storniert, b.betrag, b.beschreibung, "
        "b.konto_id, b.gegenkonto_id, b.zahlungsart_id, b.projekt_id, "
        "(SELECT COUNT(*) FROM belege bl WHERE bl.buchung_id = b.id) "
        "FROM buchungen b WHERE b.datum >= ? AND b.datum <= ?");
    if (typ == QStringLiteral("E/A"))
        sql += QStringLiteral(" AND b.buchungstyp = 'EA'");
    else if (typ == QStringLiteral("Umbuchungen"))
        sql += QStringLiteral(" AND b.buchungstyp = 'UM'");
    sql += QStringLiteral(" ORDER BY b.datum, b.id");
    // Stepped through SQLite's own statement: the texts are copied as UTF-8
    // straight into the list, no QString per value.
    SQLite::Statement q(conn.raw(), sql.toStdString());
    q.bind(1, vonIso.toStdString());
    q.bind(2, bisIso.toStdString());
    const auto utf8 = [&q](int column) {
        const SQLite::Column c = q.getColumn(column);
        return QByteArrayView(c.getText(), c.getBytes());
    };
    while (q.executeStep()) {
        JournalListe::Eintrag e;
        e.id = q.getColumn(0).getInt64();
        const QDate d = strict_iso_date(utf8(1));
        if (d.isValid()) {
            e.tag = d.toJulianDay();
        } else {
            e.tag = JournalListe::kKeinDatum;
            l.m_rohDatum.insert(l.size(), QString::fromUtf8(utf8(1)));
        }
        const QByteArrayView belegnr = utf8(2), beschreibung = utf8(6);
        e.textPos = static_cast<quint32>(l.m_text.size());
        e.belegnrLen = static_cast<quint32>(belegnr.size());
        e.beschreibungLen = static_cast<quint32>(beschreibung.size());
        l.m_text.append(belegnr);
        l.m_text.append(beschreibung);
        e.storniert = q.getColumn(4).getInt64() != 0;
        e.betrag = q.getColumn(5).getDouble();
        e.konto = q.getColumn(7).getInt64();
        e.gegenkonto = q.getColumn(8).getInt64();
        e.zahlung = q.getColumn(9).getInt64();
        e.projekt = q.getColumn(10).getInt64();
        e.belege = static_cast<qint32>(q.getColumn(11).getInt64());
        const QByteArrayView art = utf8(3);
        e.richtung = art.size() == 2 && art[0] == 'U' && art[1] == 'M' ? Richtung::Umbuchung : kontoRichtung.value(e.konto, Richtung::Abfluss);
        l.m_rows.push_back(e);
    }
    l.m_rows.shrink_to_fit();
    l.m_text.squeeze();
    return l;
}

QList<BuchungsZeile> journal_rows(Connection &conn, const QString &vonIso, const QString &bisIso, const QString &typ) {
    const JournalListe l = journal_liste(conn, vonIso, bisIso, typ);
    QList<BuchungsZeile> rows;
    rows.reserve(l.size());
    for (int i = 0; i < l.size(); ++i)
        rows << l.zeile(i);
    return rows;
}

int beleg_anzahl(Connection &conn, qint64 buchungId) {
    return conn.scalar(QStringLiteral("SELECT COUNT(*) FROM belege WHERE buchung_id = ?"), {buchungId}).toInt();
}

QString journal_count_line(int n) { return QStringLiteral("%1 Buchungen").arg(n); }

QString date_bound(const QString &text) {
    const QString t = text.trimmed();
    const QDate iso = QDate::fromString(t, Qt::ISODate);
    if (iso.isValid() && t.size() == 10)
        return iso.toString(Qt::ISODate);
    return try_parse_datum(t);
}

namespace {

/// For a term the search index cannot take (no run of three characters
/// between wildcards) the search probes the newest bookings: with at least
/// 200 hits among them
/// (a term in one booking of 25 or more) it walks the date index, else it
/// reads the whole table. Walking costs about 3.5 times as much per booking
/// as reading the table, so the walk pays only where hits are frequent, and
/// a probe that fails costs a small share of the table read that follows.
constexpr int kSuchFenster = 5000;

} // namespace

namespace {

/// The characters of a term between its wildcards ("%", "_"), run by run;
/// empty runs left out.
QList<QList<char32_t>> laeufe_von(const QString &term) {
    QList<QList<char32_t>> laeufe{{}};
    for (const char32_t c : term.toUcs4()) {
        if (c == U'%' || c == U'_')
            laeufe << QList<char32_t>();
        else
            laeufe.last() << c;
    }
    laeufe.removeIf([](const QList<char32_t> &l) { return l.isEmpty(); });
    return laeufe;
}

/// A text in each of its A–Z case variants (other characters as they are),
/// the lower-case one first.
QStringList ascii_varianten(const char32_t *zeichen, qsizetype n) {
    QStringList varianten{QString()};
    for (qsizetype k = 0; k < n; ++k) {
        const char32_t c = zeichen[k];
        const bool buchstabe = (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z');
        QStringList weiter;
        for (const QString &v : varianten) {
            if (buchstabe)
                weiter << v + QChar(char16_t(c | 0x20)) << v + QChar(char16_t(c & ~char32_t(0x20)));
            else
                weiter << v + QString::fromUcs4(&c, 1);
        }
        varianten = weiter;
    }
    return varianten;
}

QString quoted(QString trigramm) { return u'"' + trigramm.replace(u'"', QStringLiteral("\"\"")) + u'"'; }

} // namespace

QString suchindex_abfrage(const QString &term) {
    QStringList teile, gesehen;
    for (const QList<char32_t> &lauf : laeufe_von(term)) {
        for (qsizetype i = 0; i + 3 <= lauf.size(); ++i) {
            const QStringList varianten = ascii_varianten(lauf.constData() + i, 3);
            if (gesehen.contains(varianten.first()))
                continue;
            gesehen << varianten.first();
            QStringList oder;
            for (const QString &v : varianten)
                oder << quoted(v);
            teile << u'(' + oder.join(QStringLiteral(" OR ")) + u')';
        }
    }
    return teile.join(QStringLiteral(" AND "));
}

namespace {

/// The trigram query of a term without a run of three characters, from
/// the index's own trigrams: each run of one or two characters as any
/// trigram that begins with it in any of its A–Z case variants, all runs
/// required. None when the term has no run or a run begins more trigrams
/// than a query should name (such a run is frequent: the table read is as
/// good); an empty text when some run begins none (no row holds it).
std::optional<QString> kurz_abfrage(Connection &conn, const QString &woerter, const QString &term) {
    constexpr int kMaxTrigramme = 1000;
    static const QString kBisEnde = QString::fromUcs4(U"\U0010FFFF\U0010FFFF");
    const QList<QList<char32_t>> laeufe = laeufe_von(term);
    if (laeufe.isEmpty())
        return std::nullopt;
    QStringList teile;
    for (const QList<char32_t> &lauf : laeufe) {
        if (lauf.size() > 2)
            return std::nullopt; // a longer run is asked for by its own trigrams
        const QStringList varianten = ascii_varianten(lauf.constData(), lauf.size());
        QStringList oder;
        for (const QString &v : varianten) {
            // the trigrams in the range of those that begin with the run
            Query q = conn.query(QStringLiteral("SELECT term FROM %1 WHERE term >= ?1 AND term <= ?2").arg(woerter),
                                 {v, v + kBisEnde});
            while (q.next()) {
                QString g = q.text(0);
                if (!g.startsWith(v))
                    continue;
                if (oder.size() >= kMaxTrigramme)
                    return std::nullopt;
                oder << quoted(g);
            }
        }
        if (oder.isEmpty())
            return QString();
        teile << u'(' + oder.join(QStringLiteral(" OR ")) + u')';
    }
    return teile.join(QStringLiteral(" AND "));
}

/// The ids of at least the 200 newest hits of a term through the search
/// index (fewer when there are no more), possibly with more: the caller
/// sorts and cuts. `muster` is the LIKE pattern, the queries its trigram
/// queries on the bookings' and the attachments' index (empty: no row of
/// that table can match), `lo`/`hi` ISO date bounds or empty.
QSet<qint64> suchindex_treffer(Connection &conn, const QString &abfrageBuchungen, const QString &abfrageBelege,
                               const QString &muster, const QString &lo, const QString &hi) {
    // the real bounds, confirmed on the booking (the keys hold them too),
    // numbered after the statement's own parameters
    const auto mit_grenzen = [&lo, &hi](QVariantList params, QString sql, const QString &ende = {}) {
        if (!lo.isEmpty()) {
            params << lo;
            sql += QStringLiteral(" AND b.datum >= ?%1").arg(params.size());
        }
        if (!hi.isEmpty()) {
            params << hi;
            sql += QStringLiteral(" AND b.datum <= ?%1").arg(params.size());
        }
        return std::pair{sql + ende, params};
    };
    const qint64 keyLo = lo.isEmpty() ? SUCHSCHLUESSEL_MIN : std::max(SUCHSCHLUESSEL_MIN, suchschluessel(lo, 0));
    const qint64 keyHi = hi.isEmpty() ? std::numeric_limits<qint64>::max() : suchschluessel(hi, 0xFFFFFFFF);
    // keyed entries within the bounds, newest first; the others all
    const QString geschluesselt = QStringLiteral("f.rowid BETWEEN ?2 AND ?3 AND %1 = (f.rowid & 4294967295)");
    const QString ungeschluesselt = QStringLiteral("f.rowid < ?2 AND ?3 = 0 AND %1 = -f.rowid");
    const auto mit_schluessel = [&](const QString &abfrage) { return QVariantList{abfrage, keyLo, keyHi, muster}; };
    const auto ohne_schluessel = [&](const QString &abfrage) {
        return QVariantList{abfrage, SUCHSCHLUESSEL_MIN, 0, muster};
    };

    QSet<qint64> ids;
    // Bookings: their keys run in the search's order, so the first 200
    // confirmed are the newest.
    const QString buchungTreffer =
        QStringLiteral("SELECT b.id FROM %1 f CROSS JOIN buchungen b WHERE f.%1 MATCH ?1 AND %2 "
                       "AND (b.belegnr LIKE ?4 OR b.beschreibung LIKE ?4 OR b.notiz LIKE ?4)");
    for (const bool schluessel : {true, false}) {
        if (abfrageBuchungen.isEmpty())
            break;
        const auto [sql, params] = mit_grenzen(
            schluessel ? mit_schluessel(abfrageBuchungen) : ohne_schluessel(abfrageBuchungen),
            buchungTreffer.arg(SUCHINDEX_BUCHUNGEN, (schluessel ? geschluesselt : ungeschluesselt).arg(QStringLiteral("b.id"))),
            schluessel ? QStringLiteral(" ORDER BY f.rowid DESC LIMIT %1").arg(SUCHE_MAX) : QString());
        Query q = conn.query(sql, params);
        while (q.next())
            ids.insert(q.integer(0));
    }
    // Attachments, keyed by their booking's date and their own id: newest
    // first until 200 bookings are found and that day is complete (within
    // a day the attachment ids need not follow the booking ids).
    const QString belegTreffer =
        QStringLiteral("SELECT b.id, f.rowid >> 32 FROM %1 f CROSS JOIN belege x CROSS JOIN buchungen b "
                       "WHERE f.%1 MATCH ?1 AND %2 AND x.original_name LIKE ?4 AND b.id = x.buchung_id");
    for (const bool schluessel : {true, false}) {
        if (abfrageBelege.isEmpty())
            break;
        const auto [sql, params] = mit_grenzen(
            schluessel ? mit_schluessel(abfrageBelege) : ohne_schluessel(abfrageBelege),
            belegTreffer.arg(SUCHINDEX_BELEGE, (schluessel ? geschluesselt : ungeschluesselt).arg(QStringLiteral("x.id"))),
            schluessel ? QStringLiteral(" ORDER BY f.rowid DESC") : QString());
        QSet<qint64> gefunden;
        qint64 letzterTag = -1;
        Query q = conn.query(sql, params);
        while (q.next()) {
            if (letzterTag >= 0 && q.integer(1) != letzterTag)
                break;
            gefunden.insert(q.integer(0));
            if (schluessel && letzterTag < 0 && gefunden.size() >= SUCHE_MAX)
                letzterTag = q.integer(1);
        }
        ids.unite(gefunden);
    }
    // Accounts whose number or name holds the term: the 200 newest
    // bookings of each through the index by account and date.
    QList<qint64> konten;
    {
        Query k = conn.query(QStringLiteral("SELECT id FROM konten WHERE kontonr LIKE ?1 OR bezeichnung LIKE ?1"),
                             {muster});
        while (k.next())
            konten << k.integer(0);
    }
    for (const qint64 konto : konten) {
        const auto [sql, params] =
            mit_grenzen({konto}, QStringLiteral("SELECT b.id FROM buchungen b WHERE b.konto_id = ?1"),
                        QStringLiteral(" ORDER BY b.datum DESC, b.id DESC LIMIT %1").arg(SUCHE_MAX));
        Query q = conn.query(sql, params);
        while (q.next())
            ids.insert(q.integer(0));
    }
    return ids;
}

} // namespace

QList<BuchungsZeile> search_rows(Connection &conn, const QString &term, const QString &von, const QString &bis) {
    return search_rows(conn, term, von, bis, SuchWeg::Auto);
}

QList<BuchungsZeile> search_rows(Connection &conn, const QString &term, const QString &von, const QString &bis,
                                 SuchWeg weg) {
    // Every value goes in as a numbered parameter; the term's "%" and "_"
    // are wildcards by design, but it never becomes part of a statement.
    QVariantList params;
    const auto param = [&params](const QVariant &v) {
        params << v;
        return QStringLiteral("?%1").arg(params.size());
    };
    QString bounds;
    const QString lo = date_bound(von), hi = date_bound(bis);
    if (!lo.isEmpty())
        bounds += QStringLiteral(" AND b.datum >= ") + param(lo);
    if (!hi.isEmpty())
        bounds += QStringLiteral(" AND b.datum <= ") + param(hi);
    const QString limit = QStringLiteral(" LIMIT %1").arg(SUCHE_MAX);
    const QString t = term.trimmed();
    // First the ids of the 200 newest hits, then the shown columns for just
    // those: a term that matches every booking must not build 100,000 rows.
    QString hits;
    if (t.isEmpty()) {
        hits = QStringLiteral("SELECT b.id FROM buchungen b WHERE 1=1") + bounds +
               QStringLiteral(" ORDER BY b.datum DESC, b.id DESC") + limit;
    } else {
        const QString muster = u'%' + t + u'%';
        const bool mitIndex = (weg == SuchWeg::Auto || weg == SuchWeg::Suchindex) && suchindex_vorhanden(conn);
        // the hits found through the index, sorted and cut here; the ids come
        // from the books themselves and go in as numbers
        const auto ueber_index = [&](const QString &abfrageBuchungen, const QString &abfrageBelege) {
            const QSet<qint64> ids = suchindex_treffer(conn, abfrageBuchungen, abfrageBelege, muster, lo, hi);
            QStringList liste;
            liste.reserve(ids.size());
            for (const qint64 id : ids)
                liste << QString::number(id);
            params.clear();
            return QStringLiteral("SELECT b.id FROM buchungen b WHERE b.id IN (") + liste.join(u',') +
                   QStringLiteral(") ORDER BY b.datum DESC, b.id DESC") + limit;
        };
        const QString abfrage = mitIndex ? suchindex_abfrage(t) : QString();
        if (!abfrage.isEmpty()) {
            hits = ueber_index(abfrage, abfrage);
        } else {
            const QString p = param(muster);
            const QString textMatch =
                QStringLiteral("b.belegnr LIKE %1 OR b.beschreibung LIKE %1 OR b.notiz LIKE %1 "
                               "OR b.konto_id IN (SELECT ks.id FROM konten ks WHERE ks.kontonr LIKE %1 OR ks.bezeichnung LIKE %1)")
                    .arg(p);
            const QString belegExists =
                QStringLiteral("EXISTS (SELECT 1 FROM belege bs WHERE bs.buchung_id = b.id AND bs.original_name LIKE %1)").arg(p);
            bool walk = weg == SuchWeg::Datumsindex;
            if (weg == SuchWeg::Auto) {
                // The probe: the date of the window's oldest booking (from the
                // index alone), then the hits within the window, up to 200.
                const QVariantList boundParams = params.mid(0, params.size() - 1);
                const QVariant cutoff = conn.scalar(QStringLiteral("SELECT b.datum FROM buchungen b WHERE 1=1") + bounds +
                                                        QStringLiteral(" ORDER BY b.datum DESC LIMIT 1 OFFSET %1").arg(kSuchFenster),
                                                    boundParams);
                if (!cutoff.isValid()) {
                    walk = true; // no more bookings in range than the window holds
                } else {
                    QVariantList probeParams = params;
                    probeParams << cutoff;
                    const QString probe = QStringLiteral("SELECT COUNT(*) FROM (SELECT 1 FROM buchungen b WHERE b.datum >= ?%1")
                                              .arg(probeParams.size()) +
                                          bounds + QStringLiteral(" AND (") + textMatch + QStringLiteral(" OR ") + belegExists +
                                          QStringLiteral(")") + limit + QStringLiteral(")");
                    walk = conn.scalar(probe, probeParams).toInt() >= SUCHE_MAX;
                }
            }
            // a rare term of short runs: through the trigrams that begin with them
            std::optional<QString> kurzBuchungen, kurzBelege;
            if (!walk && mitIndex) {
                kurzBuchungen = kurz_abfrage(conn, SUCHWOERTER_BUCHUNGEN, t);
                if (kurzBuchungen)
                    kurzBelege = kurz_abfrage(conn, SUCHWOERTER_BELEGE, t);
            }
            if (walk) {
                // newest first along the date index, each booking's attachments
                // looked up through their own index, until 200 hits are found
                hits = QStringLiteral("SELECT b.id FROM buchungen b WHERE 1=1") + bounds + QStringLiteral(" AND (") + textMatch +
                       QStringLiteral(" OR ") + belegExists + QStringLiteral(") ORDER BY b.datum DESC, b.id DESC") + limit;
            } else if (kurzBuchungen && kurzBelege) {
                hits = ueber_index(*kurzBuchungen, *kurzBelege);
            } else {
                // every row is tested anyway: reading the table in its own order
                // with the matching attachments gathered once, and sorting the
                // hits, beats walking the date index row by row
                hits = QStringLiteral("SELECT b.id FROM buchungen b WHERE 1=1") + bounds + QStringLiteral(" AND (") + textMatch +
                       QStringLiteral(" OR b.id IN (SELECT bs.buchung_id FROM belege bs WHERE bs.original_name LIKE %1)) "
                                      "ORDER BY +b.datum DESC, b.id DESC")
                           .arg(p) +
                       limit;
            }
        }
    }
    const QString names = QStringLiteral(
        ", (SELECT GROUP_CONCAT(original_name, ', ') FROM "
        "(SELECT original_name FROM belege bn WHERE bn.buchung_id = b.id ORDER BY bn.id)) AS beleg_namen");
    const QString sql = QString::fromUtf8(kSelect).arg(names) + QStringLiteral("WHERE b.id IN (") + hits +
                        QStringLiteral(") ORDER BY b.datum DESC, b.id DESC");
    QList<BuchungsZeile> rows;
    Query q = conn.query(sql, params);
    while (q.next())
        rows << read_row(q, true);
    return rows;
}

QString search_count_line(int n) {
    QString s = QStringLiteral("%1 Treffer").arg(n);
    if (n == SUCHE_MAX)
        s += QStringLiteral(" (max. 200)");
    return s;
}

} // namespace velmora
