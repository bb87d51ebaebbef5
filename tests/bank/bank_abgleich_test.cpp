// The matching cascade on a book with invoices, members and rules: what each
// level proposes, and what confirming books.

#include "bank/bank_abgleich.h"
#include "bank/bank_import.h"
#include "db/connection.h"
#include "mitglieder/rechnungen.h"
#include "temp_data_dir.h"
#include "util/errors.h"

#include <QFile>

#include <gtest/gtest.h>

#include <ostream>

// Runs the matching of bank statement lines against a test database and checks both the proposals
// and the rows that confirming leaves behind. The fixture stores members, invoices and one rule,
// then imports a generated statement of ten entries, whose order fixes the line ids 1 to 10 that
// the tests name. Proposals are read back as one text per open line and stored rows as joined
// text, so a whole state is compared at once. The booking functions take a user, not a connection,
// so the tests read results through connections of their own.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString &s, std::ostream *os) { *os << '"' << s.toStdString() << '"'; }
QT_END_NAMESPACE

using namespace velmora;
using namespace velmora::bank;

namespace {

// The accounts of three counterparties. Each appears in two entries of the fixture's statement, so
// that booking one entry can change what is proposed for the other.
const char *kIbanMaria = "AT611904300234573201";
const char *kIbanJosef = "AT022011100000000001";
const char *kIbanDruck = "AT133200000000000002";

// One statement entry, put into the XML unescaped, so the values must not contain & or <. iban,
// ustrd, ref and code are dereferenced and must not be null; when empty they leave their element
// out, while the name element is written even when empty.
struct Eintrag {
    // Without a sign, as in 7.45; the direction comes from cdi, where auszug treats everything but
    // CRDT as a debit.
    const char *betrag;
    const char *cdi;
    const char *name;
    const char *iban;
    const char *ustrd;
    const char *ref;
    // Written as domain/family|subfamily, for example ACMT/MDOP|CHRG.
    const char *code;
};

/// A camt.053 statement of the association's account with these entries,
/// booked on 11.06.2026.
QByteArray auszug(const std::vector<Eintrag> &e) {
    // The IBAN has to equal the vereins_iban stored by SetUp, or the import refuses the statement
    // as one of another account.
    QByteArray x = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Document xmlns=\"urn:iso:std:iso:20022:tech:xsd:"
                   "camt.053.001.02\"><BkToCstmrStmt><Stmt><Id>T-1</Id><LglSeqNb>1</LglSeqNb><Acct><Id><IBAN>"
                   "AT483200000012345678</IBAN></Id></Acct>";
    int n = 0;
    for (const Eintrag &i : e) {
        const bool gut = QByteArray(i.cdi) == "CRDT";
        // The arg() with two texts fills %1 and %2 in one pass, the next one fills %3. The counter
        // gives the entries the bank references T1, T2 and so on, which tells similar payments
        // apart.
        x += QStringLiteral("<Ntry><Amt Ccy=\"EUR\">%1</Amt><CdtDbtInd>%2</CdtDbtInd><Sts>BOOK</Sts><BookgDt><Dt>2026-06-11"
                            "</Dt></BookgDt><AcctSvcrRef>T%3</AcctSvcrRef>")
                 .arg(QString::fromLatin1(i.betrag), QString::fromLatin1(i.cdi))
                 .arg(++n)
                 .toUtf8();
        // The slash is replaced before the bar, because the text put in for the bar contains a
        // slash itself. The closing tags fit only a code with all three parts: ACMT/MDOP|CHRG
        // becomes Cd ACMT, then Fmly with Cd MDOP and SubFmlyCd CHRG.
        if (*i.code) x += QByteArray("<BkTxCd><Domn><Cd>") + QByteArray(i.code).replace("/", "</Cd><Fmly><Cd>").replace("|", "</Cd><SubFmlyCd>") + "</SubFmlyCd></Fmly></Domn></BkTxCd>";
        x += "<NtryDtls><TxDtls><RltdPties>";
        // The counterparty of a credit is the debtor, that of a debit the creditor, so the
        // elements for name and account both depend on the direction.
        x += QByteArray(gut ? "<Dbtr><Nm>" : "<Cdtr><Nm>") + i.name + (gut ? "</Nm></Dbtr>" : "</Nm></Cdtr>");
        if (*i.iban) x += QByteArray(gut ? "<DbtrAcct>" : "<CdtrAcct>") + "<Id><IBAN>" + i.iban + "</IBAN></Id>" + (gut ? "</DbtrAcct>" : "</CdtrAcct>");
        x += "</RltdPties><RmtInf>";
        if (*i.ustrd) x += QByteArray("<Ustrd>") + i.ustrd + "</Ustrd>";
        if (*i.ref) x += QByteArray("<Strd><CdtrRefInf><Ref>") + i.ref + "</Ref></CdtrRefInf></Strd>";
        x += "</RmtInf></TxDtls></NtryDtls></Ntry>";
    }
    return x + "</Stmt></BkToCstmrStmt></Document>";
}

// The book is rebuilt before each test, so line ids and receipt numbers start afresh and no test
// depends on another.
class BankAbgleich : public test::DbTest {
protected:
    void SetUp() override {
        DbTest::SetUp();
        {
            Connection c;
            c.exec("INSERT OR REPLACE INTO config (key, value) VALUES ('vereins_iban', 'AT483200000012345678')");
            for (const char *m : {"M-0001|Maria|Huber", "M-0002|Josef|Gruber"}) {
                const QStringList f = QString::fromUtf8(m).split(u'|');
                c.exec("INSERT INTO mitglieder (mitgliedsnr, vorname, nachname, status, erstellt_am) VALUES (?, ?, ?, 'aktiv', 'x')",
                       {f[0], f[1], f[2]});
            }
            // Uncommitted members would be invisible to other connections, and the invoices below
            // refer to them by the ids 1 and 2.
            c.commit();
        }
        // The order gives the invoice numbers noted at the right. Josef's two open invoices over
        // 50 show which one is proposed first and what follows once it is paid. Anna has no row in
        // mitglieder, so her invoice passes 0.
        rechnung(1, "Maria Huber", "120");   // RE-2026-0001
        rechnung(2, "Josef Gruber", "50");   // RE-2026-0002
        rechnung(0, "Anna Berger", "30");    // RE-2026-0003
        rechnung(2, "Josef Gruber", "50");   // RE-2026-0004
        RegelInput r;
        r.name = QStringLiteral("Strom");
        // Case does not matter here: the entry reads "Strom Vereinsheim", and the rule still
        // proposes account 5010 for it.
        r.textEnthaelt = QStringLiteral("strom");
        r.richtung = QStringLiteral("aus");
        r.kontonr = QStringLiteral("5010");
        r.textVorlage = QStringLiteral("Strom {name} ({datum})");
        bank_regel_anlegen(kassier, r);
        const ImportErgebnis e = bank_import(kassier,
                                             auszug({
                                                 {"120.00", "CRDT", "Maria Huber", kIbanMaria, "", "RF40RE20260001", ""},
                                                 {"50.00", "CRDT", "Josef Gruber", kIbanJosef, "Beitrag RE-2026-0002", "", ""},
                                                 {"50.00", "CRDT", "Josef Gruber", kIbanJosef, "Mitgliedsbeitrag 2. Halbjahr", "", ""},
                                                 {"7.45", "DBIT", "Raiffeisenbank", "", "Kontoführung", "", "ACMT/MDOP|CHRG"},
                                                 {"20.00", "DBIT", "Stadtwerke", "AT483200000000000003", "Strom Vereinsheim", "", ""},
                                                 {"35.00", "DBIT", "Druckerei Muster", kIbanDruck, "Flyer", "", ""},
                                                 {"40.00", "DBIT", "Druckerei Muster", kIbanDruck, "Plakate", "", ""},
                                                 {"30.00", "CRDT", "Anna Berger", "", "Kursbeitrag", "", ""},
                                                 {"99.00", "CRDT", "Unbekannt", "", "", "", ""},
                                                 {"100.00", "CRDT", "Maria Huber", kIbanMaria, "", "RF40RE20260001", ""},
                                             }),
                                             "t.xml");
        // After a failed ASSERT in SetUp, GoogleTest skips the test body, so wrong line ids do not
        // cause a string of later failures.
        ASSERT_EQ(e.neu, 10);
    }
    // One position with quantity 1 makes the invoice total equal to the price. The date lies ten
    // days before the statement's.
    void rechnung(qint64 mitglied, const char *kunde, const char *preis) {
        RechnungInput in;
        in.mitgliedId = mitglied;
        in.kundeName = QString::fromUtf8(kunde);
        in.datum = QStringLiteral("01.06.2026");
        in.positionen = {PositionInput{QStringLiteral("Mitgliedsbeitrag"), QStringLiteral("1"), QStringLiteral("Stk"),
                                       QString::fromLatin1(preis)}};
        save_rechnung(kassier, in, QDate(2026, 6, 1));
    }
    /// Each open line's proposal: "level sure? | what | why".
    QStringList vorschlaege() {
        Connection c;
        // Built anew on each call, so that bookings made since the last call count.
        const Abgleich a(c);
        QStringList r;
        // Booked lines drop out of this list, so an index into the result is not a line id.
        for (const BankZeile &z : bank_zeilen(c, true)) {
            const auto v = a.vorschlag(z);
            r << (v ? QStringLiteral("%1 %2%3 | %4 | %5")
                          .arg(z.id)
                          .arg(int(v->stufe))
                          .arg(v->sicher ? QStringLiteral(" sicher") : QString(), v->text(), v->grund)
                    : QStringLiteral("%1 –").arg(z.id));
        }
        return r;
    }
    // Columns are joined with | and rows with a line break, in the order the database returns
    // them. A query that yields several rows therefore needs an ORDER BY to be comparable.
    static QString zeile(const QString &sql, const QVariantList &p = {}) {
        Connection c;
        Query q = c.query(sql, p);
        QStringList r;
        while (q.next()) {
            QStringList f;
            for (int i = 0; i < q.columnCount(); ++i) f << q.text(i);
            r << f.join(u'|');
        }
        return r.join(u'\n');
    }
    UserRecord kassier = test::user_of(QStringLiteral("Kassier"));
};

} // namespace

TEST_F(BankAbgleich, EachLevelProposesWhatItShould) {
    EXPECT_EQ(vorschlaege(),
              QStringList({
                  "1 1 sicher | Rechnung RE-2026-0001 bezahlen | Zahlungsreferenz RF40RE20260001 = Rechnung RE-2026-0001, Betrag stimmt",
                  "2 1 sicher | Rechnung RE-2026-0002 bezahlen | Rechnungsnummer RE-2026-0002 = Rechnung RE-2026-0002, Betrag stimmt",
                  "3 5 | Rechnung RE-2026-0002 bezahlen | Name und Betrag wie Rechnung RE-2026-0002 (nur Vorschlag)",
                  "4 6 sicher | Buchung auf 5170 Bankspesen / Kontoführung | Entgelt der Bank (Buchungscode ACMT/MDOP/CHRG)",
                  "5 3 | Buchung auf 5010 Betriebskosten (Strom, Wasser, Heizung) | Regel „Strom“",
                  "6 –",
                  "7 –",
                  "8 5 | Rechnung RE-2026-0003 bezahlen | Name und Betrag wie Rechnung RE-2026-0003 (nur Vorschlag)",
                  "9 –",
                  "10 1 | Rechnung RE-2026-0001 bezahlen | Zahlungsreferenz RF40RE20260001 = Rechnung RE-2026-0001, aber der "
                  "Betrag weicht ab (Rechnung 120,00 €)",
              }));
}

TEST_F(BankAbgleich, ConfirmingBooksOnTheStatementsDate) {
    const QList<Bestaetigung> b = bank_alle_sicheren(kassier);
    QStringList t;
    for (const auto &x : b) t << x.text();
    EXPECT_EQ(t, QStringList({"Zeile 1: Rechnung RE-2026-0001 bezahlt, Buchung RE-2026-0001",
                              "Zeile 2: Rechnung RE-2026-0002 bezahlt, Buchung RE-2026-0002",
                              "Zeile 4: Buchung 2026-0001"}));
    // the invoices paid on the line's date through Bank; the charge on 5170
    EXPECT_EQ(zeile("SELECT r.rechnungsnr, r.status, b.datum, b.betrag, z.bezeichnung FROM rechnungen r "
                    "JOIN buchungen b ON b.id = r.buchung_id JOIN zahlungsarten z ON z.id = b.zahlungsart_id "
                    "WHERE r.status = 'bezahlt' ORDER BY r.id"),
              "RE-2026-0001|bezahlt|2026-06-11|120.0|Bank\nRE-2026-0002|bezahlt|2026-06-11|50.0|Bank");
    // The debit is stored as a positive amount on an expense account. Its description joins
    // counterparty and text, as no rule with a template was involved.
    EXPECT_EQ(zeile("SELECT b.belegnr, b.datum, b.buchungstyp, k.kontonr, b.betrag, z.bezeichnung, b.beschreibung "
                    "FROM buchungen b JOIN konten k ON k.id = b.konto_id JOIN zahlungsarten z ON z.id = b.zahlungsart_id "
                    "WHERE b.belegnr = '2026-0001'"),
              "2026-0001|2026-06-11|EA|5170|7.45|Bank|Raiffeisenbank: Kontoführung");
    // The third column is 1 where the line points to its booking, so status and link are checked
    // together.
    EXPECT_EQ(zeile("SELECT id, status, buchung_id IS NOT NULL FROM bank_zeilen WHERE status = 'gebucht' ORDER BY id"),
              "1|gebucht|1\n2|gebucht|1\n4|gebucht|1");
    // Josef's IBAN is known now from line 2: his second invoice of the same
    // amount is proposed by level 2; the line with the wrong amount has no
    // invoice left
    const QStringList v = vorschlaege();
    EXPECT_EQ(v[0], "3 2 | Rechnung RE-2026-0004 bezahlen | IBAN AT022011100000000001 gehört dem Mitglied von Rechnung "
                    "RE-2026-0004, Betrag stimmt");
    EXPECT_EQ(v.last(), "10 –");
    // a line booked by hand teaches level 4 for the counterparty's next line
    EXPECT_EQ(bank_bestaetigen(kassier, 6, QStringLiteral("5110")).text(), "Zeile 6: Buchung 2026-0002");
    EXPECT_EQ(vorschlaege()[2], "7 4 | Buchung auf 5110 Druckkosten / Kopien | IBAN AT133200000000000002 wurde zuletzt am "
                                "11.06.2026 so gebucht");
    // the rule's text template
    EXPECT_EQ(bank_bestaetigen(kassier, 5).text(), "Zeile 5: Buchung 2026-0003");
    // {name} became Stadtwerke and {datum} became 11.06.2026. The note leads from the booking back
    // to its statement line.
    EXPECT_EQ(zeile("SELECT beschreibung, notiz FROM buchungen WHERE belegnr = '2026-0003'"),
              "Strom Stadtwerke (11.06.2026)|Kontoauszug-Zeile 5");
}

TEST_F(BankAbgleich, RefusalsWriteNothingAndSkipsAreAudited) {
    const auto stand = [] {
        Connection c;
        // Counts of bookings and audit rows plus the statuses of lines and invoices in one text,
        // so a refused call that left a booking, a log entry or a changed status would show.
        return c.scalar("SELECT (SELECT COUNT(*) FROM buchungen) || '/' || (SELECT COUNT(*) FROM audit_log) || '/' || "
                        "(SELECT group_concat(status) FROM bank_zeilen) || '/' || (SELECT group_concat(status) FROM rechnungen)")
            .toString();
    };
    const QString vorher = stand();
    // Returns the message of the InputError. A call that goes through yields "(ausgeführt)"
    // instead, which fails the comparison rather than passing unnoticed.
    const auto fehler = [&](auto f) {
        try {
            f();
        } catch (const InputError &e) {
            return e.message();
        }
        return QStringLiteral("(ausgeführt)");
    };
    EXPECT_EQ(fehler([&] { bank_bestaetigen(kassier, 9); }),
              "Für Kontoauszugszeile 9 gibt es keinen Vorschlag; bitte ein Konto angeben.");
    EXPECT_EQ(fehler([&] { bank_bestaetigen(kassier, 10); }),
              "Der Betrag der Zeile (100,00 €) passt nicht zu Rechnung RE-2026-0001 (120,00 €); bitte ein Konto angeben.");
    EXPECT_EQ(fehler([&] { bank_bestaetigen(kassier, 9, "5170"); }),
              "Die Zeile ist eine Gutschrift; Konto 5170 ist ein Konto der Art „Ausgabe“.");
    EXPECT_EQ(fehler([&] { bank_bestaetigen(kassier, 99); }), "Kontoauszugszeile 99 gibt es nicht.");
    // A lone blank counts as no reason.
    EXPECT_EQ(fehler([&] { bank_zurueckstellen(kassier, 9, " ", true); }),
              "Bitte einen Grund angeben, warum die Zeile kein Buchungsfall ist.");
    EXPECT_THROW(bank_bestaetigen(test::user_of("Obmann"), 1), RechtError);
    EXPECT_THROW(bank_alle_sicheren(test::user_of("Rechnungspruefer")), RechtError);
    // The booking at the end of this test still gets 2026-0001, so the refused calls used up no
    // receipt number either.
    EXPECT_EQ(stand(), vorher);

    bank_zurueckstellen(kassier, 9, "Rückfrage beim Obmann", false);
    bank_zurueckstellen(kassier, 8, "Barauszahlung vom eigenen Konto", true);
    EXPECT_EQ(fehler([&] { bank_bestaetigen(kassier, 8); }), "Kontoauszugszeile 8 ist bereits erledigt (kein Buchungsfall).");
    EXPECT_EQ(zeile("SELECT id, status, status_grund FROM bank_zeilen WHERE id IN (8, 9) ORDER BY id"),
              "8|kein_buchungsfall|Barauszahlung vom eigenen Konto\n9|zurueckgestellt|Rückfrage beim Obmann");
    EXPECT_EQ(zeile("SELECT benutzer, aktion, tabelle, datensatz_id, feld, alter_wert, neuer_wert, details FROM audit_log "
                    "WHERE tabelle = 'bank_zeilen' ORDER BY id"),
              "kassier|UPDATE|bank_zeilen|9|status|offen|zurueckgestellt|Kontoauszug-Zeile 9 zurückgestellt: Rückfrage beim Obmann\n"
              "kassier|UPDATE|bank_zeilen|8|status|offen|kein_buchungsfall|Kontoauszug-Zeile 8: kein Buchungsfall – "
              "Barauszahlung vom eigenen Konto");
    // a set-aside line is still open and can be booked
    EXPECT_EQ(bank_bestaetigen(kassier, 9, "4900").text(), "Zeile 9: Buchung 2026-0001");
}

// A returned debit is shown with its reason and booked only on an account
// the treasurer names.
TEST_F(BankAbgleich, ReturnedDebitsAreAssignedByHand) {
    QFile f(QStringLiteral(VELMORA_SOURCE_DIR "/tests/data/bank/camt053_v08_hypo.xml"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // SetUp's lines hold the ids 1 to 10, so these two become 11 and 12.
    ASSERT_EQ(bank_import(kassier, f.readAll(), "h.xml").neu, 2);
    // Level 7 names no account, which is why the next call, without one, throws.
    EXPECT_EQ(vorschlaege().last(), "12 7 | von Hand zuordnen | Rücklastschrift (Grund AC04): bezahlte Rechnung prüfen");
    EXPECT_THROW(bank_bestaetigen(kassier, 12), InputError);
    EXPECT_EQ(bank_bestaetigen(kassier, 12, "5300").text(), "Zeile 12: Buchung 2026-0001");
}

TEST_F(BankAbgleich, RulesAreCheckedKeptAndDeleted) {
    const auto fehler = [&](const RegelInput &in) {
        try {
            bank_regel_anlegen(kassier, in);
        } catch (const InputError &e) {
            return e.message();
        }
        return QStringLiteral("(angelegt)");
    };
    RegelInput r;
    // One input is corrected step by step, so that a single cause is left for each refusal: first
    // no condition, then three decimals, then 500 above 400, then an account that is neither
    // income nor expense.
    r.name = "Miete";
    r.kontonr = "5000";
    EXPECT_EQ(fehler(r), "Eine Regel braucht mindestens eine Bedingung.");
    r.betragVon = "12,345";
    EXPECT_EQ(fehler(r), "Betrag '12,345' hat mehr als zwei Nachkommastellen.\nBitte in Euro und Cent ohne Tausenderpunkt "
                         "eingeben (z. B. 1234,50).");
    r.betragVon = "500";
    r.betragBis = "400";
    EXPECT_EQ(fehler(r), "Der Betrag „ab“ ist größer als der Betrag „bis“.");
    r.betragBis = "600";
    r.kontonr = "1100";
    EXPECT_EQ(fehler(r), "Konto 1100 ist kein aktives Einnahmen- oder Ausgabenkonto.");
    r.kontonr = "5000";
    r.richtung = "aus";
    r.gegenpartei = "Hausverwaltung";
    const qint64 id = bank_regel_anlegen(kassier, r);
    Connection c;
    const QList<Regel> alle = bank_regeln(c);
    // The rule from SetUp plus the new one. The ASSERT also guards the access to alle[1].
    ASSERT_EQ(alle.size(), 2);
    EXPECT_EQ(regel_text(c, alle[1]),
              "Wenn Gegenpartei enthält „Hausverwaltung“ und Betrag ab 500,00 € und Betrag bis 600,00 € und Ausgang → 5000 Miete / Pacht");
    // an account without bookings can still be deleted; its rule then
    // proposes nothing and says why
    RegelInput z = r;
    // The copy keeps the amounts and the direction of the first rule.
    z.name = "Zeitung";
    z.gegenpartei = "Verlag";
    z.kontonr = "5020";
    const qint64 zid = bank_regel_anlegen(kassier, z);
    c.exec("DELETE FROM konten WHERE kontonr = '5020'");
    // Without the commit the deletion would stay invisible to other connections, and SQLite's
    // single write lock would keep them from writing.
    c.commit();
    EXPECT_TRUE(regel_text(c, bank_regeln(c).last()).endsWith("→ (Konto gelöscht – Regel wirkt nicht)"));
    // "Zeitung" goes first, so that the newest audit row below belongs to "Miete".
    bank_regel_loeschen(kassier, zid);
    bank_regel_loeschen(kassier, id);
    EXPECT_EQ(bank_regeln(c).size(), 1);
    // The log spells out the whole rule, because its row can no longer be looked up.
    EXPECT_EQ(zeile("SELECT aktion, details FROM audit_log WHERE tabelle = 'bank_regeln' ORDER BY id DESC LIMIT 1"),
              "DELETE|Zuordnungsregel „Miete“ gelöscht: Wenn Gegenpartei enthält „Hausverwaltung“ und Betrag ab 500,00 € und "
              "Betrag bis 600,00 € und Ausgang → 5000 Miete / Pacht");
}
