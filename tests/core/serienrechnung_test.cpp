/*
 * Turns selections of members into invoices and checks the outcome against a database that the
 * DbTest fixture provides. Members go in through mitglied_roh, vorlage() names their ids in a
 * SerienInput, and erstellen() runs the batch as Kassier on a fixed day. Results are read twice:
 * from the returned SerienErgebnis and by SQL from the tables, so that message and stored data
 * cannot drift apart. Members have to exist before the batch runs, and schreibstand() has to be
 * read before the call that is to write nothing.
 */
#include "mitglieder_support.h"

#include "db/connection.h"
#include "mitglieder/rechnungen.h"
#include "mitglieder/serienrechnung.h"

#include <gtest/gtest.h>

using namespace velmora;
using namespace velmora::test;

namespace {

// The batch, the payment and the unpaid filter get this day passed in, so the results do not
// depend on when the tests run.
const QDate kHeute(2026, 3, 1);

// Sets only ids, position text and date; the other fields keep the defaults of SerienInput. The
// tests below show these as the member's own fee, quantity 1, unit Jahr and a term of 14 days, so
// 01.03.2026 falls due on 15.03.2026.
SerienInput vorlage(const QSet<qint64> &ids) {
    SerienInput in;
    in.mitgliedIds = ids;
    in.bezeichnung = QStringLiteral("Mitgliedsbeitrag 2026");
    in.datum = QStringLiteral("01.03.2026");
    return in;
}

SerienErgebnis erstellen(const SerienInput &in) { return serien_rechnungen_erstellen(rolle("Kassier"), in, kHeute); }

// Turns ids into the records that serien_vorschau takes. The order is that of serien_mitglieder,
// since a QSet has none; an id that the list lacks is dropped silently and would make the preview
// count one less.
QList<SerienMitglied> auswahl(const QSet<qint64> &ids) {
    Connection c;
    QList<SerienMitglied> r;
    for (const auto &m : serien_mitglieder(c))
        if (ids.contains(m.id))
            r << m;
    return r;
}

} // namespace

// The preview counts selected members, the batch counts invoices made: fees of 50, 0 and 30
// preview as 3 invoices, yet only 2 are made. The member without a fee uses up no number, so 0008
// and 0009 follow each other.
TEST_F(DbTest, FeesFiftyZeroThirtyMakeTwoConsecutiveInvoicesAndOneProblem) {
    // The stored number 0007 makes the batch continue from what the table holds: 7 + 1 gives
    // RE-2026-0008 for the first member.
    db_connection([](Connection &c) {
        c.exec("INSERT INTO rechnungen (rechnungsnr, datum, kunde_name, erstellt_am) VALUES ('RE-2026-0007', '2026-01-01', 'X', 'x')");
        c.commit();
    });
    const qint64 a = mitglied_roh("M-0001", "Anna", "Auer", 50);
    const qint64 b = mitglied_roh("M-0002", "Bernd", "Bauer", 0);
    const qint64 c = mitglied_roh("M-0003", "Clara", "Cerny", 30);
    EXPECT_EQ(serien_vorschau(auswahl({a, b, c}), Preisoption::Mitglied, {}), "📋 3 Rechnungen\n💰 Gesamtsumme: 80,00 €");
    const SerienErgebnis e = erstellen(vorlage({a, b, c}));
    EXPECT_EQ(serien_zusammenfassung(e), "✅ 2 Rechnungen erstellt\n\nGesamtsumme: 80,00 €\n\n"
                                         "  • RE-2026-0008: Anna Auer – 50,00 €\n  • RE-2026-0009: Clara Cerny – 30,00 €\n\n"
                                         "⚠️ 1 Fehler:\n  • Bernd Bauer: Kein Beitrag hinterlegt");
    // The inner join drops the seeded invoice 0007, which has no position, so only the batch's own
    // rows appear. The date typed as 01.03.2026 is stored in ISO form.
    EXPECT_EQ(zeilen("SELECT r.rechnungsnr, r.datum, r.kunde_name, r.faellig_am, r.brutto_summe, r.mitglied_id, "
                     "p.pos_nr, p.bezeichnung, p.menge, p.einheit, p.einzelpreis FROM rechnungen r "
                     "JOIN rechnungspositionen p ON p.rechnung_id = r.id ORDER BY r.id"),
              QStringList({QStringLiteral("RE-2026-0008|2026-03-01|Anna Auer|2026-03-15|50.0|%1|1|Mitgliedsbeitrag 2026|1.0|Jahr|50.0").arg(a),
                           QStringLiteral("RE-2026-0009|2026-03-01|Clara Cerny|2026-03-15|30.0|%1|1|Mitgliedsbeitrag 2026|1.0|Jahr|30.0").arg(c)}));
    // One entry per invoice made, none for the member who was turned down.
    EXPECT_EQ(zeilen("SELECT details FROM audit_log WHERE tabelle = 'rechnungen' ORDER BY id"),
              QStringList({"Serien-Rechnung RE-2026-0008 für Anna Auer: 50,00 €",
                           "Serien-Rechnung RE-2026-0009 für Clara Cerny: 30,00 €"}));
}

// A fixed price replaces the member's fee, so Bernd with fee 0 is billed too. Each invoice comes
// to 2 × 25,00 = 50,00 net, plus 20 % = 10,00, which makes 60,00 gross.
TEST_F(DbTest, FixedAmountTimesQuantityWithVat) {
    const qint64 a = mitglied_roh("M-0001", "Anna", "Auer", 50);
    const qint64 b = mitglied_roh("M-0002", "Bernd", "Bauer", 0);
    SerienInput in = vorlage({a, b});
    in.option = Preisoption::Fix;
    in.fixbetrag = QStringLiteral("25,00");
    in.menge = QStringLiteral("2");
    in.ustSatz = 20;
    // The preview is given neither quantity nor VAT: 2 members × 25,00 = 50,00, while the two
    // invoices below add up to 120,00 gross.
    EXPECT_EQ(serien_vorschau(auswahl({a, b}), Preisoption::Fix, in.fixbetrag), "📋 2 Rechnungen\n💰 Gesamtsumme: 50,00 €");
    const SerienErgebnis e = erstellen(in);
    EXPECT_TRUE(e.probleme.isEmpty());
    EXPECT_EQ(zeilen("SELECT netto_summe, ust_satz, ust_betrag, brutto_summe FROM rechnungen"),
              QStringList({"50.0|20.0|10.0|60.0", "50.0|20.0|10.0|60.0"}));
    EXPECT_EQ(zeilen("SELECT menge, einzelpreis, gesamtpreis FROM rechnungspositionen"),
              QStringList({"2.0|25.0|50.0", "2.0|25.0|50.0"}));
    // an empty fixed amount: every member without fee, nothing made
    in.fixbetrag.clear();
    // Read after the first batch, which did write, so that the comparison below speaks for the
    // second one alone.
    const qint64 vorher = schreibstand();
    const SerienErgebnis leer = erstellen(in);
    // With no invoice the sum and the list are left out but their line breaks partly stay, hence
    // three in a row before the problems.
    EXPECT_EQ(serien_zusammenfassung(leer), "✅ 0 Rechnungen erstellt\n\n\n⚠️ 2 Fehler:\n"
                                            "  • Anna Auer: Kein Beitrag hinterlegt\n  • Bernd Bauer: Kein Beitrag hinterlegt");
    EXPECT_EQ(schreibstand(), vorher);
}

// The summary has ten lines: head, blank, sum, blank (0 to 3), five invoices (4 to 8) and the line
// for the remaining 7 − 5 = 2.
TEST_F(DbTest, SevenInvoicesListFiveAndCountTheRest) {
    QSet<qint64> ids;
    for (int i = 1; i <= 7; ++i)
        ids << mitglied_roh(QStringLiteral("M-%1").arg(i, 4, 10, QLatin1Char('0')), QStringLiteral("V%1").arg(i),
                            QStringLiteral("N%1").arg(i), 10);
    const SerienErgebnis e = erstellen(vorlage(ids));
    ASSERT_EQ(e.rechnungen.size(), 7);
    const QStringList lines = serien_zusammenfassung(e).split(u'\n');
    EXPECT_EQ(lines.mid(0, 4), QStringList({"✅ 7 Rechnungen erstellt", "", "Gesamtsumme: 70,00 €", ""}));
    // The fifth number belongs to the fifth member although the ids came in as an unordered set,
    // so the batch must not number in the order of the set.
    EXPECT_EQ(lines[8], "  • RE-2026-0005: V5 N5 – 10,00 €");
    EXPECT_EQ(lines.last(), "  ... und 2 weitere");
    EXPECT_EQ(lines.size(), 10);
    EXPECT_EQ(anzahl("SELECT COUNT(DISTINCT rechnungsnr) FROM rechnungen"), 7);
}

TEST_F(DbTest, MembersWhoAreNotActiveGetNoInvoice) {
    const qint64 a = mitglied_roh("M-0001", "Anna", "Auer", 50);
    // The fee of 50 matters: with 0 the member could also be turned down for the missing fee, and
    // the status check would go untested.
    const qint64 x = mitglied_roh("M-0002", "Xaver", "Alt", 50, "ausgetreten");
    const SerienErgebnis e = erstellen(vorlage({a, x}));
    EXPECT_EQ(e.rechnungen.size(), 1);
    EXPECT_EQ(e.probleme, QStringList({"Xaver Alt: Mitglied ist nicht aktiv"}));
}

// Each case spoils one thing in an otherwise valid input, so the message tells which check spoke.
// One comparison of schreibstand() at the end covers all refusals, the one for the role included.
TEST_F(DbTest, SerialChecksComeBeforeAnyWrite) {
    const qint64 a = mitglied_roh("M-0001", "Anna", "Auer", 50);
    // aendern is a plain function pointer; the lambdas below fit it only as long as they capture
    // nothing.
    const struct {
        const char *name;
        void (*aendern)(SerienInput &);
        const char *meldung;
    } faelle[] = {
        {"keine Auswahl", [](SerienInput &i) { i.mitgliedIds.clear(); }, "Bitte mindestens ein Mitglied auswählen."},
        {"Bezeichnung", [](SerienInput &i) { i.bezeichnung = "  "; }, "Bitte eine Bezeichnung eingeben."},
        {"Datum", [](SerienInput &i) { i.datum = "1.13.2026"; }, "Ungültiges Datum (TT.MM.JJJJ)."},
        {"Zahlungsziel", [](SerienInput &i) { i.zahlungsziel = "2 Wochen"; },
         "Zahlungsziel ungültig: bitte eine ganze Zahl von Tagen eingeben (z.B. 14)."},
        {"Menge Text", [](SerienInput &i) { i.menge = "ein"; },
         "Menge ungültig: bitte eine Zahl größer als 0 eingeben (z.B. 1 oder 0,5)."},
        {"Menge 0", [](SerienInput &i) { i.menge = "0"; },
         "Menge ungültig: bitte eine Zahl größer als 0 eingeben (z.B. 1 oder 0,5)."},
        {"fester Betrag", [](SerienInput &i) {
             // The option is set along with the amount, because under the default the price comes
             // from the member's fee.
             i.option = Preisoption::Fix;
             i.fixbetrag = "zwanzig";
         },
         "Fester Betrag ungültig: bitte einen Betrag wie 25,00 eingeben."},
        // beyond a billion the product with the quantity would overflow
        {"fester Betrag zu groß", [](SerienInput &i) {
             i.option = Preisoption::Fix;
             i.fixbetrag = "10000000000000000";
         },
         "Betrag '10000000000000000' ist zu groß: höchstens 999.999.999,99 €."},
        {"fester Betrag Zehntelcent", [](SerienInput &i) {
             // Three places after the comma are refused rather than rounded to a whole cent.
             i.option = Preisoption::Fix;
             i.fixbetrag = "25,005";
         },
         "Betrag '25,005' hat mehr als zwei Nachkommastellen.\nBitte in Euro und Cent ohne Tausenderpunkt eingeben "
         "(z. B. 1234,50)."},
    };
    const qint64 vorher = schreibstand();
    for (const auto &f : faelle) {
        // Built anew in each pass, so that a field spoiled by one case does not reach the next.
        SerienInput in = vorlage({a});
        f.aendern(in);
        EXPECT_EQ(ablehnung([&] { erstellen(in); }), QString::fromUtf8(f.meldung)) << f.name;
    }
    // The input is valid here, which leaves the role as the only reason to refuse.
    EXPECT_EQ(ablehnung([&] { serien_rechnungen_erstellen(rolle("Rechnungspruefer"), vorlage({a}), kHeute); }),
              "Keine Berechtigung für diese Aktion.");
    EXPECT_EQ(schreibstand(), vorher);
    // The counterpart to the refusals: the untouched template passes the check, and a single
    // member gives the singular "1 Rechnung".
    SerienInput in = vorlage({a});
    EXPECT_EQ(serien_frage(pruefe_serien_input(in)),
              "1 Rechnung erstellen?\n\nPosition: Mitgliedsbeitrag 2026\nDatum: 01.03.2026\nFällig: 15.03.2026");
}

TEST_F(DbTest, SerialListSearchAndUnpaidFilter) {
    mitglied_roh("M-0001", "Anna", "Auer", 50);
    mitglied_roh("M-0002", "Bernd", "Bauer", 0);
    db_connection([](Connection &c) {
        // The two members cover the gaps a cell must cope with: this one has street and town but
        // no postcode, the next a postcode alone and no fee.
        c.exec("UPDATE mitglieder SET beitrag_bezahlt_bis = '2026-12-31', adresse = 'Weg 1', ort = 'Graz' WHERE mitgliedsnr = 'M-0001'");
        c.exec("UPDATE mitglieder SET beitrag_bezahlt_bis = '2026-02-28', plz = '8010' WHERE mitgliedsnr = 'M-0002'");
        c.commit();
    });
    Connection c;
    const auto liste = serien_mitglieder(c);
    ASSERT_EQ(liste.size(), 2);
    // The missing postcode leaves two blanks before the town. In the next row a fee of 0 shows as
    // a dash, not as 0.00.
    EXPECT_EQ(serien_zellen(liste[0], true).join(u'|'), "☑|M-0001|Anna Auer|Weg 1,  Graz|50.00|31.12.2026");
    EXPECT_EQ(serien_zellen(liste[1], false).join(u'|'), "☐|M-0002|Bernd Bauer|8010|–|28.02.2026");
    // Search runs over number and name as one text, whatever the case: "m-0001 an" spans the end
    // of the number and the start of Anna.
    EXPECT_TRUE(serien_sichtbar(liste[0], "m-0001 an", false, kHeute));
    EXPECT_TRUE(serien_sichtbar(liste[1], "BAUER", false, kHeute));
    EXPECT_FALSE(serien_sichtbar(liste[1], "Anna", false, kHeute));
    EXPECT_FALSE(serien_sichtbar(liste[0], "", true, kHeute)); // paid until the end of the year
    EXPECT_TRUE(serien_sichtbar(liste[1], "", true, kHeute));  // paid until before today
    EXPECT_EQ(serien_auswahl_text(1), "1 Mitglied ausgewählt");
    EXPECT_EQ(serien_auswahl_text(0), "0 Mitglieder ausgewählt");
    // An empty selection gives a hint instead of a preview with 0 invoices.
    EXPECT_EQ(serien_vorschau({}, Preisoption::Mitglied, {}), "Wählen Sie links Mitglieder aus.");
    EXPECT_EQ(serien_vorlage("Kursgebühr", 2026).einheit, "Kurs");
    EXPECT_EQ(serien_vorlage("Jahresbeitrag", 2027).bezeichnung, "Jahresbeitrag 2027");
}

TEST_F(DbTest, AFailingMemberIsReportedAndTheBatchGoesOn) {
    const qint64 a = mitglied_roh("M-0001", "Anna", "Auer", 50);
    const qint64 b = mitglied_roh("M-0002", "Bernd", "Bauer", 40);
    const qint64 c = mitglied_roh("M-0003", "Clara", "Cerny", 30);
    // the position of one member cannot be stored: its invoice must go too
    db_connection([](Connection &conn) {
        // The trigger finds the member through the invoice that the position points to, which
        // works because the invoice row is written first. In SQLite, ABORT undoes only the failing
        // statement, so taking back that invoice row is up to the batch.
        conn.exec("CREATE TRIGGER kaputt BEFORE INSERT ON rechnungspositionen WHEN "
                  "(SELECT kunde_name FROM rechnungen WHERE id = NEW.rechnung_id) = 'Bernd Bauer' "
                  "BEGIN SELECT RAISE(ABORT, 'Datenträger voll'); END");
        conn.commit();
    });
    const SerienErgebnis e = erstellen(vorlage({a, b, c}));
    EXPECT_EQ(e.probleme, QStringList({"Bernd Bauer: Datenträger voll"}));
    // The LEFT JOIN would show an invoice left without position as a row with count 0; an inner
    // join would hide it. Clara gets 0002, so the failed member leaves no gap.
    EXPECT_EQ(zeilen("SELECT r.rechnungsnr, r.kunde_name, COUNT(p.id) FROM rechnungen r "
                     "LEFT JOIN rechnungspositionen p ON p.rechnung_id = r.id GROUP BY r.id ORDER BY r.id"),
              QStringList({"RE-2026-0001|Anna Auer|1", "RE-2026-0002|Clara Cerny|1"}));
    EXPECT_EQ(anzahl("SELECT COUNT(*) FROM audit_log WHERE tabelle = 'rechnungen'"), 2);
    EXPECT_TRUE(dir.logText().contains("Serien-Rechnung Fehler: Bernd Bauer – Datenträger voll")) << dir.logText().toStdString();
    EXPECT_TRUE(dir.logText().contains("Serien-Rechnungen: 2 erstellt, 1 Fehler"));
}

// The account shows only once an invoice is paid, so each case runs the batch, pays and looks at
// the booking. A price taken from the member's fee leads to 4000 whatever the text; with a fixed
// price the text decides, so Mitgliedsbeitrag and Jahresbeitrag go to 4000 and Kursgebühr to 4900.
TEST_F(DbTest, AFeeRunBooksOnMembershipFeesEveryOtherRunOn4900) {
    const qint64 a = mitglied_roh("M-0001", "Anna", "Berger", 40);
    const struct {
        const char *name;
        const char *bezeichnung;
        Preisoption option;
        const char *konto;
    } faelle[] = {
        {"Beitrag aus dem Mitgliederstamm", "Kursgebühr", Preisoption::Mitglied, "4000"},
        {"fester Mitgliedsbeitrag", "Mitgliedsbeitrag 2026", Preisoption::Fix, "4000"},
        {"fester Jahresbeitrag", "Jahresbeitrag 2026", Preisoption::Fix, "4000"},
        {"feste Kursgebühr", "Kursgebühr", Preisoption::Fix, "4900"},
    };
    for (const auto &f : faelle) {
        SerienInput in = vorlage({a});
        in.bezeichnung = QString::fromUtf8(f.bezeichnung);
        in.option = f.option;
        in.fixbetrag = QStringLiteral("12");
        // Compares two truth values: ist_beitragslauf has to hold for the rows that expect 4000
        // and fail for the others.
        EXPECT_TRUE(ist_beitragslauf(in) == (QString::fromUtf8(f.konto) == "4000")) << f.name;
        const SerienErgebnis e = erstellen(in);
        // Has to be an ASSERT, because the next line reads element 0.
        ASSERT_EQ(e.rechnungen.size(), 1) << f.name;
        const Zahlungseingang z = rechnung_bezahlt(rolle("Kassier"), e.rechnungen[0].id, Zahlungsweg::Bank, kHeute);
        EXPECT_EQ(zeilen("SELECT k.kontonr FROM buchungen b JOIN konten k ON k.id = b.konto_id WHERE b.id = ?", {z.buchungId}),
                  QStringList{QString::fromUtf8(f.konto)})
            << f.name;
    }
}

// The batch tells each member before it; stopped at the second, it rolls
// back whole: no invoice, no entry, and the next batch starts at the same
// number.
TEST_F(DbTest, SerialBatchReportsEachMemberAndAStopLeavesNothing) {
    const qint64 a = mitglied_roh("M-0001", "Anna", "Auer", 50);
    const qint64 b = mitglied_roh("M-0002", "Bernd", "Bauer", 20);
    const qint64 c = mitglied_roh("M-0003", "Clara", "Cerny", 30);
    QStringList steps;
    // Steps count from 1, and returning false stops the batch: 1 < 2 lets Anna pass, 2 < 2 stops
    // at Bernd, so Clara is never announced.
    const SerienErgebnis stopped = serien_rechnungen_erstellen(
        rolle("Kassier"), vorlage({a, b, c}), kHeute, [&](int schritt, int schritte, const QString &name) {
            steps << QString("%1/%2 %3").arg(schritt).arg(schritte).arg(name);
            return schritt < 2;
        });
    EXPECT_TRUE(stopped.abgebrochen);
    EXPECT_TRUE(stopped.rechnungen.isEmpty());
    EXPECT_EQ(steps, QStringList({"1/3 Anna Auer", "2/3 Bernd Bauer"}));
    EXPECT_EQ(zeilen("SELECT COUNT(*) FROM rechnungen"), QStringList{"0"});
    EXPECT_EQ(zeilen("SELECT COUNT(*) FROM audit_log WHERE tabelle = 'rechnungen'"), QStringList{"0"});
    const SerienErgebnis e = erstellen(vorlage({a}));
    ASSERT_EQ(e.rechnungen.size(), 1);
    EXPECT_FALSE(e.abgebrochen);
    EXPECT_EQ(e.rechnungen[0].rechnungsnr, "RE-2026-0001");
}
