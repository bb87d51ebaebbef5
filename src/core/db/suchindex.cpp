#include "db/suchindex.h"

#include "db/connection.h"

namespace velmora {
namespace {

// The key of a row (see the header) as an SQL expression over a date and
// an id. A missing booking (NULL date) gives -id like any other date, and
// so does "0000-00-00", whose key would fall below SUCHSCHLUESSEL_MIN.
QString schluessel(const QString &datum, const QString &id) {
    return QStringLiteral("(CASE WHEN %1 GLOB '[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]' AND %1 <> '0000-00-00' "
                          "AND %2 BETWEEN 1 AND 4294967295 "
                          "THEN (CAST(substr(%1, 1, 4) || substr(%1, 6, 2) || substr(%1, 9, 2) AS INTEGER) << 32) + %2 "
                          "ELSE -%2 END)")
        .arg(datum, id);
}

// Every text is indexed with two characters U+0001 after it, so that each
// of its characters starts a trigram: a run of one or two characters is
// then found through the trigrams that begin with it.
QString text(const QString &spalte) { return QStringLiteral("(%1 || char(1, 1))").arg(spalte); }

QString buchung_eintragen(const QString &r) {
    return QStringLiteral("INSERT INTO %1 (rowid, belegnr, beschreibung, notiz) VALUES (%2, %3, %4, %5);")
        .arg(SUCHINDEX_BUCHUNGEN, schluessel(r + QStringLiteral(".datum"), r + QStringLiteral(".id")),
             text(r + QStringLiteral(".belegnr")), text(r + QStringLiteral(".beschreibung")),
             text(r + QStringLiteral(".notiz")));
}

// A contentless table forgets an entry when it is given the texts it was
// made from.
QString buchung_austragen(const QString &r) {
    return QStringLiteral("INSERT INTO %1 (%1, rowid, belegnr, beschreibung, notiz) VALUES ('delete', %2, %3, %4, %5);")
        .arg(SUCHINDEX_BUCHUNGEN, schluessel(r + QStringLiteral(".datum"), r + QStringLiteral(".id")),
             text(r + QStringLiteral(".belegnr")), text(r + QStringLiteral(".beschreibung")),
             text(r + QStringLiteral(".notiz")));
}

// The attachments of booking `buchungId` as dated by `datum`, entered or
// forgotten, where `bedingung` holds.
QString belege_der_buchung(bool eintragen, const QString &datum, const QString &buchungId, const QString &bedingung) {
    return QStringLiteral("INSERT INTO %1 (%2rowid, original_name) SELECT %3%4, %5 FROM belege x "
                          "WHERE x.buchung_id = %6 AND %7;")
        .arg(SUCHINDEX_BELEGE, eintragen ? QString() : SUCHINDEX_BELEGE + QStringLiteral(", "),
             eintragen ? QString() : QStringLiteral("'delete', "), schluessel(datum, QStringLiteral("x.id")),
             text(QStringLiteral("x.original_name")), buchungId, bedingung);
}

// One attachment row `r` (NEW or OLD), dated by its booking. Entering it
// also works for an attachment without booking; forgetting it only while
// its booking exists: a booking that goes has forgotten its attachments
// before the cascade deletes them.
QString beleg_eintragen(const QString &r) {
    return QStringLiteral("INSERT INTO %1 (rowid, original_name) SELECT %2, %3 FROM (SELECT 1) "
                          "LEFT JOIN buchungen y ON y.id = %4.buchung_id;")
        .arg(SUCHINDEX_BELEGE, schluessel(QStringLiteral("y.datum"), r + QStringLiteral(".id")),
             text(r + QStringLiteral(".original_name")), r);
}

QString beleg_austragen(const QString &r) {
    return QStringLiteral("INSERT INTO %1 (%1, rowid, original_name) SELECT 'delete', %2, %3 "
                          "FROM buchungen y WHERE y.id = %4.buchung_id;")
        .arg(SUCHINDEX_BELEGE, schluessel(QStringLiteral("y.datum"), r + QStringLiteral(".id")),
             text(r + QStringLiteral(".original_name")), r);
}

QStringList schema_sql() {
    const QString neu = QStringLiteral("NEW"), alt = QStringLiteral("OLD");
    const QString datumGeaendert = QStringLiteral("(OLD.datum IS NOT NEW.datum OR OLD.id IS NOT NEW.id)");
    return {
        QStringLiteral("CREATE VIRTUAL TABLE IF NOT EXISTS %1 USING fts5(belegnr, beschreibung, notiz, content='', "
                       "tokenize='trigram case_sensitive 1', detail=none, columnsize=0)")
            .arg(SUCHINDEX_BUCHUNGEN),
        QStringLiteral("CREATE VIRTUAL TABLE IF NOT EXISTS %1 USING fts5(original_name, content='', "
                       "tokenize='trigram case_sensitive 1', detail=none, columnsize=0)")
            .arg(SUCHINDEX_BELEGE),
        // the trigrams of each table, read by range for runs of one or two
        // characters
        QStringLiteral("CREATE VIRTUAL TABLE IF NOT EXISTS %1 USING fts5vocab(%2, 'row')")
            .arg(SUCHWOERTER_BUCHUNGEN, SUCHINDEX_BUCHUNGEN),
        QStringLiteral("CREATE VIRTUAL TABLE IF NOT EXISTS %1 USING fts5vocab(%2, 'row')")
            .arg(SUCHWOERTER_BELEGE, SUCHINDEX_BELEGE),
        // the bookings of an account newest first, for a term that names it
        QStringLiteral("CREATE INDEX IF NOT EXISTS idx_buch_konto_datum ON buchungen(konto_id, datum)"),
        QStringLiteral("CREATE TRIGGER IF NOT EXISTS trg_suche_buchung_neu AFTER INSERT ON buchungen BEGIN %1 END")
            .arg(buchung_eintragen(neu)),
        QStringLiteral("CREATE TRIGGER IF NOT EXISTS trg_suche_buchung_weg BEFORE DELETE ON buchungen BEGIN %1 %2 END")
            .arg(buchung_austragen(alt),
                 belege_der_buchung(false, QStringLiteral("OLD.datum"), QStringLiteral("OLD.id"), QStringLiteral("1"))),
        QStringLiteral("CREATE TRIGGER IF NOT EXISTS trg_suche_buchung_geaendert AFTER UPDATE OF "
                       "id, datum, belegnr, beschreibung, notiz ON buchungen BEGIN %1 %2 %3 %4 END")
            .arg(buchung_austragen(alt), buchung_eintragen(neu),
                 belege_der_buchung(false, QStringLiteral("OLD.datum"), QStringLiteral("OLD.id"), datumGeaendert),
                 belege_der_buchung(true, QStringLiteral("NEW.datum"), QStringLiteral("NEW.id"), datumGeaendert)),
        QStringLiteral("CREATE TRIGGER IF NOT EXISTS trg_suche_beleg_neu AFTER INSERT ON belege BEGIN %1 END")
            .arg(beleg_eintragen(neu)),
        QStringLiteral("CREATE TRIGGER IF NOT EXISTS trg_suche_beleg_weg AFTER DELETE ON belege BEGIN %1 END")
            .arg(beleg_austragen(alt)),
        QStringLiteral("CREATE TRIGGER IF NOT EXISTS trg_suche_beleg_geaendert AFTER UPDATE OF "
                       "id, buchung_id, original_name ON belege BEGIN %1 %2 END")
            .arg(beleg_austragen(alt), beleg_eintragen(neu)),
    };
}

} // namespace

qint64 suchschluessel(const QString &isoDatum, qint64 id) {
    if (isoDatum.size() != 10 || isoDatum[4] != u'-' || isoDatum[7] != u'-')
        return 0;
    qint64 tag = 0;
    for (int i = 0; i < 10; ++i) {
        if (i == 4 || i == 7)
            continue;
        const QChar c = isoDatum[i];
        if (c < u'0' || c > u'9')
            return 0;
        tag = tag * 10 + (c.unicode() - u'0');
    }
    return (tag << 32) + id;
}

bool suchindex_vorhanden(Connection &conn) {
    return conn.hasTable(SUCHINDEX_BUCHUNGEN);
}

void suchindex_anlegen(Connection &conn) {
    const bool neu = !suchindex_vorhanden(conn);
    for (const QString &sql : schema_sql())
        conn.exec(sql);
    if (neu)
        suchindex_neu_aufbauen(conn);
}

void suchindex_neu_aufbauen(Connection &conn) {
    conn.exec(QStringLiteral("INSERT INTO %1 (%1) VALUES ('delete-all')").arg(SUCHINDEX_BUCHUNGEN));
    conn.exec(QStringLiteral("INSERT INTO %1 (%1) VALUES ('delete-all')").arg(SUCHINDEX_BELEGE));
    conn.exec(QStringLiteral("INSERT INTO %1 (rowid, belegnr, beschreibung, notiz) SELECT %2, %3, %4, %5 FROM buchungen b")
                  .arg(SUCHINDEX_BUCHUNGEN, schluessel(QStringLiteral("b.datum"), QStringLiteral("b.id")),
                       text(QStringLiteral("b.belegnr")), text(QStringLiteral("b.beschreibung")),
                       text(QStringLiteral("b.notiz"))));
    conn.exec(QStringLiteral("INSERT INTO %1 (rowid, original_name) SELECT %2, %3 FROM belege x "
                             "LEFT JOIN buchungen y ON y.id = x.buchung_id")
                  .arg(SUCHINDEX_BELEGE, schluessel(QStringLiteral("y.datum"), QStringLiteral("x.id")),
                       text(QStringLiteral("x.original_name"))));
}

} // namespace velmora
