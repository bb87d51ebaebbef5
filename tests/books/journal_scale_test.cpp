// The journal and the search on a generated book of an association: the
// compact journal list against a plain joined statement, and the search's
// ways of finding rows against each other.

#include "books_support.h"
#include "buchhaltung/journal.h"
#include "buchhaltung/belege.h"
#include "buchhaltung/buchungen.h"
#include "buchhaltung/storno.h"
#include "buchungs_generator.h"
#include "db/migrations.h"
#include "db/suchindex.h"

#include <QDir>
#include <QFile>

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

/// Every way gives the rows the table read gives; returns those.
QStringList same_rows_every_way(const QString &term, const QString &von = {}, const QString &bis = {}) {
    const QStringList scan = search_lines(term, von, bis, SuchWeg::Tabelle);
    for (const SuchWeg weg : {SuchWeg::Suchindex, SuchWeg::Datumsindex, SuchWeg::Auto})
        EXPECT_EQ(search_lines(term, von, bis, weg), scan) << "Weg " << static_cast<int>(weg);
    return scan;
}

qint64 konto(const char *nr) { return konto_id_of(QString::fromLatin1(nr)); }

/// Rows the generator never makes: a day of 201 bookings whose attachments
/// were entered in reverse order, a booking entered late for an old date,
/// a date not stored as YYYY-MM-DD, and letters whose case only Unicode folds.
void add_edge_rows() {
    Connection c;
    const QString insert = QStringLiteral(
        "INSERT INTO buchungen (datum, belegnr, buchungstyp, konto_id, beschreibung, betrag, notiz, erstellt_am) "
        "VALUES (?, ?, 'EA', ?, ?, 12.5, ?, '2025-01-01 10:00:00')");
    QList<qint64> sammel;
    for (int i = 0; i < 201; ++i) {
        c.exec(insert, {"2019-07-01", QStringLiteral("SB-%1").arg(i), konto("4100"), "Spende", ""});
        sammel << c.lastInsertId();
    }
    for (int i = sammel.size() - 1; i >= 0; --i)
        c.exec("INSERT INTO belege (buchung_id, dateiname, original_name) VALUES (?, 'x.pdf', 'Sammelbeleg Juli.pdf')",
               {sammel[i]});
    c.exec(insert, {"2017-02-03", "NT-1", konto("5100"), "Nachtrag Toner", "nachgereicht"});
    c.exec("INSERT INTO belege (buchung_id, dateiname, original_name) VALUES (?, 'y.pdf', 'Nachtragsbeleg.pdf')",
           {c.lastInsertId()});
    c.exec(insert, {"15.03.2021", "ALT-1", konto("5100"), "Altdaten Übernahme", ""});
    c.exec(insert, {"0000-00-00", "ALT-0", konto("5100"), "Altdaten ohne Datum", ""});
    c.exec("INSERT INTO belege (buchung_id, dateiname, original_name) VALUES (?, 'z.pdf', 'Altbeleg Übernahme.pdf')",
           {c.lastInsertId()});
    c.exec(insert, {"2024-05-06", "AE-1", konto("5100"), "Ärger mit Lieferant", "Straßenfest"});
    c.exec(insert, {"2024-05-07", "AE-2", konto("5100"), "ärger mit Lieferant", "STRASSENFEST"});
    c.commit();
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
        const QStringList scan = same_rows_every_way(k.term, k.von, k.bis);
        EXPECT_GE(scan.size(), k.mindestens);
        EXPECT_LE(scan.size(), k.hoechstens);
    }
}

// The index way on rows that test its order and its case folding: ties of
// one day whose attachments run against the booking ids, a late entry, a
// stored date of another form, letters beyond A–Z, wildcards, terms too
// short for trigrams, and terms that only an account's name holds.
TEST_F(GeneratedBookTest, TheIndexGivesTheSameRowsOnEdgeRows) {
    generate(3000);
    add_edge_rows();
    struct Case {
        const char *name;
        QString term, von, bis;
        int treffer; // -1: only "some"
    };
    const QList<Case> cases = {
        {"ein_tag_201_belege", "Sammelbeleg", {}, {}, 200},
        {"ein_tag_201_belege_begrenzt", "sammelbeleg", "2019-07-01", "01.07.2019", 200},
        {"nachtrag", "Nachtrag", {}, {}, 1},
        {"nachtrag_beleg", "achtragsbel", {}, {}, 1},
        {"nachtrag_notiz", "nachgereicht", "2017-01-01", "2017-12-31", 1},
        {"anderes_datum", "Altdaten", {}, {}, 2},
        {"nulldatum", "ohne Datum", {}, {}, 1},
        {"anderes_datum_beleg", "Altbeleg", {}, {}, 1},
        {"anderes_datum_begrenzt", "Altdaten", "2021-01-01", {}, 0},
        {"umlaut_gross_trifft_gross", "ÄRGER", {}, {}, 1},
        {"umlaut_klein_trifft_klein", "ärger MIT", {}, {}, 1},
        {"umlaut_gross_klein_nie", "GETRÄNKE", {}, {}, 0},
        {"umlaut_klein", "getränke", {}, {}, 200},
        {"gross_klein_gemischt", "sPENDE wEIH", {}, {}, -1},
        {"eszett", "straßen", {}, {}, 1},
        {"eszett_ss", "STRASSEN", {}, {}, 1},
        {"platzhalter_unterstrich", "_pende Wei", {}, {}, -1},
        {"platzhalter_prozent", "Rech%50%pdf", {}, {}, -1},
        {"nur_platzhalter", "%_%", {}, {}, 200},
        {"ein_zeichen", "Ü", {}, {}, -1},
        {"zwei_zeichen", "zi", {}, {}, -1},
        {"zwei_zeichen_selten", "ÄR", {}, {}, 1},
        {"zwei_zeichen_am_ende", "nt", "2024-01-01", {}, -1},
        {"zwei_zeichen_fehlt", "yq", {}, {}, 0},
        {"kurze_laeufe", "Ü%me", {}, {}, -1},
        {"kurz_nur_beleg", "Ü_e%f", {}, {}, 1},
        {"nur_konto_selten", "Zinserträge", {}, {}, -1},
        {"nur_konto_klein", "bekleidung", "2018-01-01", "2019-12-31", -1},
        {"nur_konto_nummer", "652", {}, {}, -1},
        {"anfuehrungszeichen", "\"Spende\"", {}, {}, 0},
        {"fehlt", "xyzxyz", {}, {}, 0},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        const QStringList rows = same_rows_every_way(k.term, k.von, k.bis);
        if (k.treffer >= 0)
            EXPECT_EQ(rows.size(), k.treffer);
        else
            EXPECT_GT(rows.size(), 0);
    }
    // the 200 of the day of 201 are its highest booking ids
    const QStringList tag = search_lines("Sammelbeleg", {}, {}, SuchWeg::Suchindex);
    ASSERT_EQ(tag.size(), 200);
    EXPECT_TRUE(tag.last().contains(QStringLiteral("|SB-1|")));
}

// The triggers keep the index in step: after new bookings, cancellations,
// edits of every searched field and of the date, attachments added, moved
// and removed, and bookings deleted, the index way still gives what the
// table read gives.
TEST_F(GeneratedBookTest, TheIndexFollowsEveryChange) {
    generate(2000);
    const QStringList terms = {"Quittung Hallo", "Hallo", "Welt",      "Umzug",      "Kistenbeleg",
                               "Spende",         "Turnhalle", "2026-77", "Bekleidung", "Rechnung"};
    const auto check = [&](const char *stand) {
        SCOPED_TRACE(stand);
        for (const QString &t : terms) {
            SCOPED_TRACE(t.toStdString());
            same_rows_every_way(t);
        }
    };
    BuchungInput in;
    in.art = QStringLiteral("Einnahme");
    in.datumIso = QStringLiteral("2026-03-04");
    in.kontoId = konto("4100");
    in.betrag = QStringLiteral("20,00");
    in.belegnr = QStringLiteral("2026-7701");
    in.beschreibung = QStringLiteral("Hallo Welt");
    in.notiz = QStringLiteral("Umzug der Turnhalle");
    in.zahlungsartId = zahlungsart_id_of(QStringLiteral("Kassa"));
    const qint64 neu = save_buchung(admin(), in).id;
    in.belegnr = QStringLiteral("2026-7702");
    in.datumIso = QStringLiteral("2018-03-04");
    const qint64 alt = save_buchung(admin(), in).id;
    QTemporaryDir tmp;
    QFile f(QDir(tmp.path()).filePath(QStringLiteral("Quittung Hallo.pdf")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("%PDF-1.4\n");
    f.close();
    ASSERT_EQ(attach_belege(admin(), neu, {f.fileName()}), 1);
    ASSERT_EQ(attach_belege(admin(), alt, {f.fileName()}), 1);
    check("neu");
    ASSERT_EQ(same_rows_every_way("Hallo").size(), 2);

    storno_buchung(admin(), QStringLiteral("2026-7701"));
    check("storniert");

    {
        Connection c;
        // every searched field and the date of one booking
        c.exec("UPDATE buchungen SET beschreibung = 'Kistenbeleg', notiz = NULL, belegnr = '2026-7799', "
               "datum = '2016-01-02' WHERE id = ?",
               {neu});
        // the oldest booking with an attachment and the oldest donation
        // become the newest: frequent terms must list them first
        c.exec("UPDATE buchungen SET datum = '2027-01-01' WHERE id = (SELECT MIN(buchung_id) FROM belege)");
        c.exec("UPDATE buchungen SET datum = '2027-01-02' WHERE id = (SELECT MIN(id) FROM buchungen WHERE "
               "beschreibung LIKE 'Spende%')");
        // an attachment renamed and moved to another booking
        c.exec("UPDATE belege SET original_name = 'Kistenbeleg Umzug.pdf', buchung_id = ? WHERE buchung_id = ?",
               {alt, neu});
        c.commit();
    }
    check("geaendert");
    EXPECT_TRUE(same_rows_every_way("Rechnung").value(0).contains(QStringLiteral("|01.01.2027|")));
    EXPECT_TRUE(same_rows_every_way("Spende").value(0).contains(QStringLiteral("|02.01.2027|")));
    EXPECT_EQ(same_rows_every_way("Hallo Welt").size(), 1);
    EXPECT_EQ(same_rows_every_way("Kistenbeleg Umzug").size(), 1);
    {
        Connection c;
        c.exec("DELETE FROM belege WHERE original_name = 'Quittung Hallo.pdf'");
        c.commit();
    }
    check("beleg_entfernt");
    EXPECT_EQ(same_rows_every_way("Quittung Hallo").size(), 0);
    {
        Connection c;
        // the booking goes, its attachment with it
        c.exec("DELETE FROM buchungen WHERE id = ?", {alt});
        c.commit();
    }
    check("buchung_entfernt");
    EXPECT_EQ(same_rows_every_way("Kistenbeleg Umzug").size(), 0);
    // and a rebuild from scratch gives the same index
    {
        Connection c;
        suchindex_neu_aufbauen(c);
        c.commit();
    }
    check("neu_aufgebaut");
}

// Books of the version before the index get it in their migration, with
// its own entry in the change log, and find what they found before.
TEST_F(GeneratedBookTest, MigratedBooksFindTheSameRows) {
    generate(3000);
    add_edge_rows();
    const QStringList terms = {"Sammelbeleg", "Spende", "Altdaten", "ÄRGER", "bekleidung", "gibtsnicht", "Rechnung 1"};
    QList<QStringList> vorher;
    {
        Connection c;
        for (const char *t : {"buchung_neu", "buchung_weg", "buchung_geaendert", "beleg_neu", "beleg_weg",
                              "beleg_geaendert"})
            c.exec(QStringLiteral("DROP TRIGGER trg_suche_%1").arg(QString::fromLatin1(t)));
        c.exec("DROP TABLE " + SUCHWOERTER_BUCHUNGEN);
        c.exec("DROP TABLE " + SUCHWOERTER_BELEGE);
        c.exec("DROP TABLE " + SUCHINDEX_BUCHUNGEN);
        c.exec("DROP TABLE " + SUCHINDEX_BELEGE);
        c.exec("DROP INDEX idx_buch_konto_datum");
        set_db_version(c, 6); // before the search index's migration
        c.commit();
        ASSERT_FALSE(suchindex_vorhanden(c));
    }
    for (const QString &t : terms)
        vorher << search_lines(t, {}, {}, SuchWeg::Tabelle);
    const auto eintraege = [] {
        return count_of("SELECT COUNT(*) FROM audit_log WHERE tabelle = 'schema' AND details = ?",
                        {QStringLiteral("Migration 7: Suchindex für Buchungen und Belege")});
    };
    const qint64 eintraegeVorher = eintraege();
    {
        Connection c;
        run_migrations(c);
        EXPECT_EQ(get_db_version(c), DB_VERSION);
        EXPECT_TRUE(suchindex_vorhanden(c));
    }
    EXPECT_EQ(eintraege(), eintraegeVorher + 1);
    for (int i = 0; i < terms.size(); ++i) {
        SCOPED_TRACE(terms[i].toStdString());
        EXPECT_EQ(same_rows_every_way(terms[i]), vorher[i]);
    }
}
