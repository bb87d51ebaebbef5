#include "buchhaltung/journal.h"

#include "db/connection.h"
#include "db/formats.h"

#include <QDate>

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

QStringList journal_cells(const BuchungsZeile &z) {
    return {buchung_datum_text(z), z.belegnr,     buchung_symbol(z),       z.konto,   z.gegenkonto,
            z.beschreibung,        z.projekt,     buchung_betrag_text(z),  z.zahlung,
            z.belegAnzahl > 0 ? QStringLiteral("📎%1").arg(z.belegAnzahl) : QString()};
}

QStringList suche_cells(const BuchungsZeile &z) {
    return {buchung_datum_text(z), z.belegnr,    buchung_symbol(z), z.konto,
            z.beschreibung,        buchung_betrag_text(z), z.belegNamen};
}

const QStringList &journal_typen() {
    static const QStringList t{QStringLiteral("Alle"), QStringLiteral("E/A"), QStringLiteral("Umbuchungen")};
    return t;
}

QList<BuchungsZeile> journal_rows(Connection &conn, const QString &vonIso, const QString &bisIso, const QString &typ) {
    QString sql = QString::fromUtf8(kSelect).arg(QString()) + QStringLiteral("WHERE b.datum >= ? AND b.datum <= ?");
    if (typ == QStringLiteral("E/A"))
        sql += QStringLiteral(" AND b.buchungstyp = 'EA'");
    else if (typ == QStringLiteral("Umbuchungen"))
        sql += QStringLiteral(" AND b.buchungstyp = 'UM'");
    sql += QStringLiteral(" ORDER BY b.datum, b.id");
    QList<BuchungsZeile> rows;
    Query q = conn.query(sql, {vonIso, bisIso});
    while (q.next())
        rows << read_row(q, false);
    return rows;
}

QString journal_count_line(int n) { return QStringLiteral("%1 Buchungen").arg(n); }

QString date_bound(const QString &text) {
    const QString t = text.trimmed();
    const QDate iso = QDate::fromString(t, Qt::ISODate);
    if (iso.isValid() && t.size() == 10)
        return iso.toString(Qt::ISODate);
    return try_parse_datum(t);
}

QList<BuchungsZeile> search_rows(Connection &conn, const QString &term, const QString &von, const QString &bis) {
    // First the ids of the 200 newest hits, then the shown columns for just
    // those: a term that matches every booking must not build 100,000 rows.
    QString hits = QStringLiteral("SELECT b.id FROM buchungen b WHERE 1=1");
    QVariantList params;
    const QString lo = date_bound(von), hi = date_bound(bis);
    if (!lo.isEmpty()) {
        hits += QStringLiteral(" AND b.datum >= ?");
        params << lo;
    }
    if (!hi.isEmpty()) {
        hits += QStringLiteral(" AND b.datum <= ?");
        params << hi;
    }
    const QString t = term.trimmed();
    if (!t.isEmpty()) {
        // The term goes in as a bound LIKE pattern: its "%" and "_" are
        // wildcards by design, but it never becomes part of the statement.
        const QString p = QStringLiteral("?%1").arg(params.size() + 1);
        hits += QStringLiteral(" AND (b.belegnr LIKE %1 OR b.beschreibung LIKE %1 OR b.notiz LIKE %1 "
                               "OR b.konto_id IN (SELECT ks.id FROM konten ks WHERE ks.kontonr LIKE %1 OR ks.bezeichnung LIKE %1) "
                               "OR b.id IN (SELECT bs.buchung_id FROM belege bs WHERE bs.original_name LIKE %1))")
                    .arg(p);
        params << u'%' + t + u'%';
        // every row is tested anyway: reading the table in its own order and
        // sorting the hits beats walking the date index row by row
        hits += QStringLiteral(" ORDER BY +b.datum DESC, b.id DESC");
    } else {
        hits += QStringLiteral(" ORDER BY b.datum DESC, b.id DESC");
    }
    hits += QStringLiteral(" LIMIT %1").arg(SUCHE_MAX);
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
