// The journal and the search on a generated book of an association: the
// compact journal list against a plain joined statement, and the search's
// two ways of finding rows against each other.

#include "books_support.h"
#include "buchhaltung/journal.h"
#include "buchungs_generator.h"

#include <gtest/gtest.h>

using namespace velmora;
using namespace velmora::test;

namespace {

class GeneratedBookTest : public DbTest {
protected:
    void generate(int buchungen) {
        GeneratorOptions o;
        o.buchungen = buchungen;
        o.audit = false;
        o.mitglieder = 20;
        Connection c;
        generate_bookings(c, o);
    }
};

QStringList search_lines(const QString &term, const QString &von, const QString &bis, SuchWeg weg) {
    Connection c;
    QStringList out;
    for (const auto &r : search_rows(c, term, von, bis, weg))
        out << QString::number(r.id) + u'|' + suche_cells(r).join(u'|');
    return out;
}

} // namespace

// Each cell of the compact list equals what a plain join of the same rows
// gives: account texts, payment type, project, attachment count, direction.
TEST_F(GeneratedBookTest, JournalListEqualsThePlainJoin) {
    generate(3000);
    const QStringList expected = rows_of(QStringLiteral(
        "SELECT b.id, b.belegnr, b.storniert, b.buchungstyp, "
        "CASE WHEN k.id IS NULL THEN '' ELSE k.kontonr || ' ' || k.bezeichnung END, k.typ, "
        "CASE WHEN g.id IS NULL THEN '' ELSE g.kontonr || ' ' || g.bezeichnung END, "
        "b.beschreibung, ifnull(p.name, ''), ifnull(z.bezeichnung, ''), "
        "(SELECT COUNT(*) FROM belege bl WHERE bl.buchung_id = b.id) "
        "FROM buchungen b LEFT JOIN konten k ON k.id = b.konto_id LEFT JOIN konten g ON g.id = b.gegenkonto_id "
        "LEFT JOIN zahlungsarten z ON z.id = b.zahlungsart_id LEFT JOIN projekte p ON p.id = b.projekt_id "
        "WHERE b.datum >= '2020-01-01' AND b.datum <= '2020-12-31' ORDER BY b.datum, b.id"));
    ASSERT_GT(expected.size(), 250);
    Connection c;
    const JournalListe l = journal_liste(c, QStringLiteral("2020-01-01"), QStringLiteral("2020-12-31"));
    ASSERT_EQ(l.size(), expected.size());
    int projekte = 0, transfers = 0, cancelled = 0;
    for (int i = 0; i < l.size(); ++i) {
        const BuchungsZeile z = l.zeile(i);
        const QStringList e = expected[i].split(u'|');
        const QString richtung = e[3] == QStringLiteral("UM") ? QStringLiteral("🔄")
                                 : (e[5] == QStringLiteral("Einnahme") || e[5] == QStringLiteral("Aktiv")) ? QStringLiteral("⬆")
                                                                                                             : QStringLiteral("⬇");
        const QString symbol = e[2] == QStringLiteral("1") ? QStringLiteral("⛔") : richtung;
        const QString got = QStringList{QString::number(z.id), z.belegnr, z.storniert ? "1" : "0", e[3], z.konto, e[5],
                                        z.gegenkonto, z.beschreibung, z.projekt, z.zahlung, QString::number(z.belegAnzahl)}
                                .join(u'|');
        ASSERT_EQ(got, expected[i]) << i;
        EXPECT_EQ(journal_cell(z, JournalSpalte::Typ), symbol) << i;
        EXPECT_EQ(l.datum(i), z.datum);
        EXPECT_EQ(l.betragMitVorzeichen(i), z.betragMitVorzeichen().to_double()) << i;
        projekte += !z.projekt.isEmpty();
        transfers += e[3] == QStringLiteral("UM");
        cancelled += z.storniert;
    }
    // the fixture holds every kind of row
    EXPECT_GT(projekte, 0);
    EXPECT_GT(transfers, 0);
    EXPECT_GT(cancelled, 0);
}

// Walking the date index and reading the whole table find the same rows in
// the same order, and the automatic choice agrees with both, for terms that
// are frequent, rare, absent, only in an attachment's name, with umlauts or
// wildcards, and within date bounds. The book is larger than the window the
// automatic choice probes, so both of its ways are taken.
TEST_F(GeneratedBookTest, BothSearchWaysGiveTheSameRows) {
    generate(8000);
    // one receipt's name, found in no other field
    const QStringList beleg = rows_of(QStringLiteral("SELECT bs.original_name, substr(b.datum, 1, 4) FROM belege bs "
                                                     "JOIN buchungen b ON b.id = bs.buchung_id ORDER BY bs.id LIMIT 1 OFFSET 1000"))
                                  .value(0)
                                  .split(u'|');
    const QString belegname = beleg.value(0), jahr = beleg.value(1);
    ASSERT_TRUE(belegname.startsWith(QStringLiteral("Rechnung ")));
    struct Case {
        const char *name;
        QString term, von, bis;
        int mindestens, hoechstens; // hits expected
    };
    const QList<Case> cases = {
        {"haeufig", "Spende", {}, {}, 200, 200},
        {"haeufig_klein", "spende", {}, {}, 200, 200},
        {"kontonummer", "4100", {}, {}, 200, 200},
        {"selten", "Trainingslager", {}, {}, 1, 200},
        {"nur_belegname", belegname, {}, {}, 1, 1},
        {"belegname_haeufig", "Rechnung 1", {}, {}, 200, 200},
        {"fehlt", "gibtsnicht", {}, {}, 0, 0},
        {"umlaut", "Würstel", {}, {}, 1, 200},
        {"umlaut_gross", "ÜBERWEISUNG", {}, {}, 1, 200},
        {"platzhalter", "Spe_de%fest", {}, {}, 1, 200},
        {"zeitraum", "Spende", "01.03.2019", "2019-03-31", 1, 200},
        {"zeitraum_selten", belegname, jahr + "-01-01", "31.12." + jahr, 1, 1},
        {"ohne_begriff", "", "2018-06-01", {}, 200, 200},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        const QStringList walk = search_lines(k.term, k.von, k.bis, SuchWeg::Datumsindex);
        const QStringList scan = search_lines(k.term, k.von, k.bis, SuchWeg::Tabelle);
        EXPECT_EQ(walk, scan);
        EXPECT_EQ(search_lines(k.term, k.von, k.bis, SuchWeg::Auto), scan);
        EXPECT_GE(scan.size(), k.mindestens);
        EXPECT_LE(scan.size(), k.hoechstens);
    }
}
