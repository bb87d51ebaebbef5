/*
 * Exercises the SEPA direct debit code from single rules up to whole runs and stored mandates. The
 * rule tests compare functions for check digits, character sets and collection days with tables of
 * inputs and expected results. The pain.008 tests build runs with one shared builder, validate the
 * XML with the external xmllint program and the schemas in the source tree, then parse it again to
 * check the sums. The mandate test works on a database and depends on its order, since later steps
 * use the mandates created earlier. The dates are fixed and passed in, so results don't depend on
 * the day of the test run.
 */
#include "db/connection.h"
#include "mitglieder_support.h"
#include "sepa/mandate.h"
#include "sepa/pain008.h"
#include "sepa/sepa_regeln.h"
#include "temp_data_dir.h"
#include "util/errors.h"
#include "verwaltung/bankverbindung.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QXmlStreamReader>

#include <functional>

#include <gtest/gtest.h>

using namespace velmora;
using velmora::test::DbTest;

// Creditor identifiers and MOD 97-10, against published identifiers: the
// Bundesbank's test identifier and the IBAN example of ISO 13616.
TEST(SepaRegeln, CreditorIdentifierAndMod97BothWays) {
    // MOD 97-10 takes 98 minus the remainder of the number followed by the country letters as
    // digits (D=13, E=14) and 00. Here 09999999999131400 leaves 0, so the check digits are 98. The
    // business code ZZZ takes no part.
    EXPECT_EQ(glaeubiger_id_pruefziffern("DE", "09999999999"), "98"); // DE98ZZZ09999999999
    // The IBAN is passed already rearranged, with country and check digits at the end. A valid one
    // leaves the remainder 1.
    EXPECT_EQ(mod97_10("1904300234573201AT61"), 1);                   // AT61 1904 3002 3457 3201
    // A character that is neither letter nor digit gives -1, which can't be confused with a
    // remainder from 0 to 96.
    EXPECT_EQ(mod97_10("AT-1"), -1);
    // 01234567890 followed by AT00, read as 102900, leaves 37, and 98 - 37 = 61.
    const QString gut = "AT" + glaeubiger_id_pruefziffern("AT", "01234567890") + "ZZZ01234567890";
    EXPECT_EQ(gut, "AT61ZZZ01234567890");
    const struct {
        const char *id;
        bool gueltig;
    } cases[] = {
        {"AT61ZZZ01234567890", true},
        {"at61 zzz0 1234 5678 90", true},  // as printed on a letter
        {"AT62ZZZ01234567890", false},     // check digits
        {"AT61ZZZ01234567809", false},     // two digits swapped
        {"AT61ZZZ0123456789", false},      // 17 characters
        {"AT61ABC01234567890", false},     // business code other than ZZZ
        {"AT61ZZZ11234567890", false},     // the national part begins with 0
        {"DE98ZZZ09999999999", false},     // not Austrian
        {"", false},
    };
    // An empty message means the identifier is accepted. AT61ABC… and DE98ZZZ… carry correct check
    // digits, so they are refused for the business code and the country alone.
    for (const auto &c : cases)
        EXPECT_EQ(glaeubiger_id_fehler(c.id).isEmpty(), c.gueltig) << c.id;
    EXPECT_TRUE(glaeubiger_id_fehler("AT62ZZZ01234567890").startsWith("Die Prüfziffern der Gläubiger-ID"));
}

// Two different treatments: a reference is accepted or refused as it stands, because it must match
// later, while free text is rewritten to fit.
TEST(SepaRegeln, CharacterSets) {
    const struct {
        const char *ref;
        bool gueltig;
    } refs[] = {{"M-0001-1", true},        {"RE-2026-0042", true}, {"A/B", true},  {"/AB", false},
                {"AB/", false},            {"A//B", false},        {"Müller", false}, {"A_B", false},
                {"", false},               {"A+B?(1).2,3'x: y", true}};
    // A slash is allowed inside a reference, but not at either end and not doubled.
    for (const auto &r : refs)
        EXPECT_EQ(sepa_referenz_gueltig(QString::fromUtf8(r.ref)), r.gueltig) << r.ref;
    const struct {
        const char *in;
        const char *out;
    } texte[] = {
        {"Müller & Söhne", "Müller & Söhne"},   // the Austrian set keeps umlauts
        {"Zoë Čapek-Ødegård", "Zoe Capek- degard"},
        {"Beitrag 2026 – Jänner", "Beitrag 2026 - Jänner"},
        {"„Verein“ 🎉  Gala", "\"Verein\" Gala"},
    };
    // Accented letters outside the set lose their accent (Č becomes C, å becomes a), while Ø
    // becomes a space. The emoji and the spaces around it shrink to one space, so "„Verein“ 🎉
    // Gala" ends with a single gap.
    for (const auto &t : texte)
        EXPECT_EQ(sepa_text(QString::fromUtf8(t.in), 70), QString::fromUtf8(t.out)) << t.in;
    // Text over the limit is cut, not refused: 80 characters come back as 70.
    EXPECT_EQ(sepa_text(QString(80, u'x'), 70).size(), 70);
}

// Collection days around Easter and Christmas.
TEST(SepaRegeln, TargetCalendar) {
    // The years include both ends of the Easter range: 22 March (2285) is the earliest possible
    // date and 25 April (2038) the latest.
    const struct {
        int jahr;
        QDate ostern;
    } ostern[] = {{2024, {2024, 3, 31}}, {2025, {2025, 4, 20}}, {2026, {2026, 4, 5}},  {2027, {2027, 3, 28}},
                  {2028, {2028, 4, 16}}, {2031, {2031, 4, 13}}, {2038, {2038, 4, 25}}, {2285, {2285, 3, 22}}};
    for (const auto &o : ostern)
        EXPECT_EQ(ostersonntag(o.jahr), o.ostern) << o.jahr;
    // A day that is itself a business day is returned unchanged. Holidays falling on a weekend
    // aren't made up for: 25 December 2027 is a Saturday, and Monday the 27th is open.
    const struct {
        QDate ab, naechster;
    } tage[] = {
        {{2026, 4, 3}, {2026, 4, 7}},    // Good Friday, the weekend, Easter Monday
        {{2026, 4, 2}, {2026, 4, 2}},    // Maundy Thursday is a business day
        {{2026, 12, 24}, {2026, 12, 24}},
        {{2026, 12, 25}, {2026, 12, 28}}, // Christmas, St Stephen's day on a Saturday, Sunday
        {{2027, 12, 24}, {2027, 12, 24}},
        {{2027, 12, 25}, {2027, 12, 27}}, // Christmas and St Stephen's day at the weekend
        {{2026, 12, 31}, {2026, 12, 31}},
        {{2027, 1, 1}, {2027, 1, 4}},
        {{2026, 5, 1}, {2026, 5, 4}},
        {{2028, 4, 14}, {2028, 4, 18}},
    };
    for (const auto &t : tage)
        EXPECT_EQ(naechster_target_tag(t.ab), t.naechster) << t.ab.toString(Qt::ISODate).toStdString();
}

namespace {

// Builds a run of n debits that passes the checks, so a test can spoil single fields and know the
// cause of each message. With gemischt, each third debit is a first one: of seven, numbers 3 and
// 6. The given name goes to the first debtor, and without alleMitBic the even numbers have no BIC.
Lastschriftlauf lauf_mit(int n, bool gemischt, const QString &name = QStringLiteral("Anna Berger"),
                         bool alleMitBic = true) {
    Lastschriftlauf l;
    l.nachrichtId = "VV-20260615-120000";
    l.erstellt = QDateTime(QDate(2026, 6, 15), QTime(12, 0));
    // A Wednesday and a business day; a closed day would add a refusal to each run built here.
    l.faellig = QDate(2026, 7, 1);
    // At 73 characters, with umlauts, a dash and an ampersand, the name tests length, character
    // set and XML escaping in each document.
    l.glaeubigerName = QString::fromUtf8("Sportverein Velmora Wörthersee – Sektion Tennis & Fußball, gegründet 1921");
    l.glaeubigerIban = "AT611904300234573201";
    l.glaeubigerBic = "BKAUATWW";
    l.glaeubigerId = "AT61ZZZ01234567890";
    for (int i = 1; i <= n; ++i) {
        Lastschrift d;
        d.endToEndId = QString("RE-2026-%1").arg(i, 4, 10, QLatin1Char('0'));
        // Amounts run from 50.00 to 50.06, so a sum depends on which debits it covers. Seven
        // debits come to 350.21.
        d.betrag = Decimal::from_cents(5000 + i % 7);
        d.mandatsreferenz = QString("M-%1-1").arg(i, 4, 10, QLatin1Char('0'));
        d.unterschrieben = QDate(2025, 1, 10);
        d.sequenz = gemischt && i % 3 == 0 ? Sequenz::Erst : Sequenz::Folge;
        d.schuldnerName = i == 1 ? name : QString("Mitglied %1").arg(i);
        d.schuldnerIban = "AT483200000012345864";
        d.schuldnerBic = alleMitBic || i % 2 ? QString("RLNWATWW") : QString();
        d.verwendungszweck = QString::fromUtf8("Mitgliedsbeitrag 2026 – Jänner bis Dezember");
        l.lastschriften << d;
    }
    return l;
}

// The macro must be a string literal, since the compiler joins it with the path that follows.
QString schema(const char *file) { return QStringLiteral(VELMORA_SOURCE_DIR "/tests/data/sepa/") + file; }

/// xmllint's verdict on a document; empty when it validates.
QString xmllint(const QByteArray &xml, const QString &xsd) {
    QTemporaryDir d;
    const QString f = d.filePath("lauf.xml");
    QFile out(f);
    out.open(QIODevice::WriteOnly);
    out.write(xml);
    // Closing flushes the buffer; xmllint is a separate process and would otherwise read an
    // incomplete file.
    out.close();
    QProcess p;
    p.start("xmllint", {"--noout", "--schema", xsd, f});
    p.waitForFinished(60000);
    // The text is cut to 400 characters because a faulty run of 2,000 debits could repeat the same
    // error for each of them. The temporary directory goes away with d on return.
    return p.exitCode() == 0 ? QString() : QString::fromUtf8(p.readAllStandardError()).left(400);
}

} // namespace

// Every run validates against the ISO schema and the banks' subsets, and
// its numbers of transactions and control sums add up per block and file.
TEST(Pain008, RunsValidateAgainstTheSchemasAndAddUp) {
    const struct {
        const char *name;
        Lastschriftlauf lauf;
    } laeufe[] = {
        {"Erst- und Folgelastschriften", lauf_mit(7, true)},
        {"ein Mitglied", lauf_mit(1, false)},
        {"2.000 Mitglieder", lauf_mit(2000, true)},
        {"Umlaute und lange Namen",
         lauf_mit(3, false, QString::fromUtf8("Maximiliane Österreicher-Übelhör von und zu Großwaldstätten am See, Dr."))},
    };
    for (const auto &l : laeufe) {
        SCOPED_TRACE(l.name);
        const QByteArray v02 = pain008_xml(l.lauf, Pain008Version::V001_02);
        EXPECT_EQ(xmllint(v02, schema("pain.008.001.02.xsd")).toStdString(), "");
        // The Austrian schema has its own target namespace, so the same document is relabelled
        // before validating. One output must therefore satisfy both schemas.
        QByteArray at = v02;
        at.replace("urn:iso:std:iso:20022:tech:xsd:pain.008.001.02", "ISO:pain.008.001.02:APC:STUZZA:payments:003");
        EXPECT_EQ(xmllint(at, schema("pain.008.001.02.austrian.003.xsd")).toStdString(), "");
        // in .001.08 a debtor may be named by the IBAN alone
        Lastschriftlauf ohneBic = l.lauf;
        // Clears the BIC of the debits at indexes 0, 2, 4 and so on in a copy, which leaves l.lauf
        // intact for the counts below. The run with one member then has no BIC at all.
        for (int i = 0; i < ohneBic.lastschriften.size(); i += 2)
            ohneBic.lastschriften[i].schuldnerBic.clear();
        const Lastschriftlauf *beide[] = {&l.lauf, &ohneBic};
        for (const Lastschriftlauf *x : beide) {
            const QByteArray v08 = pain008_xml(*x, Pain008Version::V001_08);
            EXPECT_EQ(xmllint(v08, schema("pain.008.001.08_GBIC_4.xsd")).toStdString(), "");
        }

        // read back: counts and sums per block and for the file
        QXmlStreamReader r(v02);
        // Header and blocks use the same element names for count and sum. pfad holds "GrpHdr"
        // while inside the header and is empty elsewhere, which tells the two apart.
        QString pfad;
        qint64 dateiSumme = 0, blockSumme = 0, n = 0, blockN = 0;
        QString blockCtrl, blockNb, dateiCtrl, dateiNb;
        // Sums are kept in whole cents, so 2,000 additions can't drift. Rounding matters because
        // 50.01 * 100 may fall just below 5001 as a double.
        auto cents = [](const QString &t) { return qRound64(t.toDouble() * 100); };
        while (!r.atEnd()) {
            r.readNext();
            if (r.isStartElement()) {
                const QString e = r.name().toString();
                if (e == "PmtInf") {
                    // Reset at the start of each block, so that a block lacking its own count or
                    // sum can't pass with the values of the one before.
                    blockSumme = 0;
                    blockN = 0;
                    blockNb.clear();
                    blockCtrl.clear();
                } else if (e == "InstdAmt") {
                    // readElementText also consumes the end tag, so the branch for end elements
                    // sees just the enclosing GrpHdr and PmtInf.
                    const qint64 c = cents(r.readElementText());
                    blockSumme += c;
                    dateiSumme += c;
                    ++blockN;
                    ++n;
                } else if (e == "NbOfTxs") {
                    (pfad == "GrpHdr" ? dateiNb : blockNb) = r.readElementText();
                } else if (e == "CtrlSum") {
                    (pfad == "GrpHdr" ? dateiCtrl : blockCtrl) = r.readElementText();
                } else if (e == "GrpHdr") {
                    pfad = "GrpHdr";
                }
            } else if (r.isEndElement()) {
                if (r.name() == QStringLiteral("GrpHdr")) pfad.clear();
                if (r.name() == QStringLiteral("PmtInf")) {
                    EXPECT_EQ(blockNb.toLongLong(), blockN);
                    EXPECT_EQ(cents(blockCtrl), blockSumme);
                }
            }
        }
        // The blocks could agree with themselves and still lack a debit, so the count is also held
        // against the run that went in.
        EXPECT_EQ(n, l.lauf.lastschriften.size());
        EXPECT_EQ(dateiNb.toLongLong(), n);
        EXPECT_EQ(cents(dateiCtrl), dateiSumme);
    }
}

// What the bank would refuse is named before a file is written.
TEST(Pain008, RefusalsNameEachCause) {
    EXPECT_TRUE(lastschriftlauf_fehler(lauf_mit(3, true), Pain008Version::V001_02).isEmpty());
    // Starts from a valid run and spoils one thing at a time; the third debit gets two faults, to
    // show that the first doesn't hide the second.
    Lastschriftlauf l = lauf_mit(3, false);
    l.faellig = QDate(2026, 12, 25);
    l.lastschriften[0].betrag = Decimal();
    l.lastschriften[1].mandatsreferenz = QString::fromUtf8("Müller-1");
    l.lastschriften[2].unterschrieben = QDate();
    l.lastschriften[2].schuldnerBic.clear();
    const QStringList f = lastschriftlauf_fehler(l, Pain008Version::V001_02);
    // The whole list is compared, so the order counts too: first the run's own faults, then those
    // of the debits in their sequence.
    EXPECT_EQ(f, (QStringList{
                     QString::fromUtf8("Der 25.12.2026 ist kein Bankarbeitstag für Lastschriften; frühestens möglich ist "
                                       "der 28.12.2026."),
                     QString::fromUtf8("RE-2026-0001 (Anna Berger): Der Betrag muss größer als 0 sein."),
                     QString::fromUtf8("RE-2026-0002 (Mitglied 2): Die Referenz „Müller-1“ enthält Zeichen außerhalb des "
                                       "SEPA-Zeichensatzes oder ist länger als 35 Zeichen."),
                     QString::fromUtf8("RE-2026-0003 (Mitglied 3): Das Mandat hat kein Unterschriftsdatum."),
                     QString::fromUtf8("RE-2026-0003 (Mitglied 3): Der BIC fehlt; pain.008.001.02 verlangt ihn (mit "
                                       "Version 001.08 genügt die IBAN)."),
                 }));
    // 001.08 takes the IBAN alone
    EXPECT_EQ(lastschriftlauf_fehler(l, Pain008Version::V001_08).size(), 4);
    // A fault of the creditor adds one message to the four that remain.
    l.glaeubigerId = "AT62ZZZ01234567890";
    EXPECT_EQ(lastschriftlauf_fehler(l, Pain008Version::V001_08).size(), 5);
}

// ------------------------------------------------------------------ mandates


namespace {
// Runs f and returns the message of its InputError, or "angenommen" if nothing was thrown. Other
// exceptions pass through and fail the test.
QString ablehnung(const std::function<void()> &f) {
    try {
        f();
    } catch (const InputError &e) {
        return e.message();
    }
    return QStringLiteral("angenommen");
}
} // namespace

TEST_F(DbTest, MandatesAreCheckedProposedRevokedAndLapse) {
    const qint64 anna = velmora::test::mitglied_roh("M-0007", "Anna", "Berger", 50);
    const UserRecord k = velmora::test::user_of("Kassier");
    const QDate heute(2026, 6, 15);
    MandatInput in;
    in.mitgliedId = anna;
    in.unterschrieben = QDate(2026, 1, 10);
    // Lower case and spaces are accepted on input; the stored IBAN is compact and in capitals.
    in.iban = "at48 3200 0000 1234 5864";
    // the first proposal: member number and a running number
    const qint64 id = mandat_anlegen(k, in, heute);
    QList<Mandat> l = db_connection([&](Connection &c) { return mandate(k, c, anna, heute); });
    ASSERT_EQ(l.size(), 1);
    EXPECT_EQ(l[0].referenz, "M-0007-1");
    EXPECT_EQ(l[0].name, "Anna Berger");
    EXPECT_EQ(l[0].iban, "AT483200000012345864");
    EXPECT_EQ(mandat_status_text(l[0]), "aktiv");
    EXPECT_GT(id, 0);

    // Each case changes one field of a valid input. Where meldung is nullptr, the test requires a
    // refusal but leaves its wording open.
    const struct {
        const char *name;
        std::function<void(MandatInput &)> aendern;
        const char *meldung;
    } faelle[] = {
        {"Referenz vergeben, andere Schreibung", [](MandatInput &m) { m.referenz = "m-0007-1"; },
         "Die Mandatsreferenz „m-0007-1“ ist schon vergeben."},
        {"Umlaut in der Referenz", [](MandatInput &m) { m.referenz = "Müller-1"; }, nullptr},
        {"36 Zeichen", [](MandatInput &m) { m.referenz = QString(36, u'A'); }, nullptr},
        {"ohne Unterschrift", [](MandatInput &m) { m.unterschrieben = QDate(); }, "Das Datum der Unterschrift fehlt."},
        {"Unterschrift in der Zukunft", [](MandatInput &m) { m.unterschrieben = QDate(2026, 6, 16); },
         "Das Datum der Unterschrift (16.06.2026) liegt in der Zukunft."},
        {"falsche IBAN", [](MandatInput &m) { m.iban = "AT483200000012345865"; }, nullptr},
        {"ohne IBAN", [](MandatInput &m) { m.iban = ""; }, "Die IBAN des Kontos fehlt."},
        {"falscher BIC", [](MandatInput &m) { m.bic = "RLNW"; }, nullptr},
        {"unbekanntes Mitglied", [](MandatInput &m) { m.mitgliedId = 999; }, "Mitglied nicht gefunden."},
    };
    for (const auto &f : faelle) {
        // A fresh copy for each case, so no change carries over; in itself is used again for the
        // second mandate.
        MandatInput x = in;
        f.aendern(x);
        const QString m = ablehnung([&] { mandat_anlegen(k, x, heute); });
        EXPECT_NE(m, "angenommen") << f.name;
        if (f.meldung) {
            EXPECT_EQ(m, QString::fromUtf8(f.meldung)) << f.name;
        }
    }
    // The refusals left no trace: one mandate and one audit entry, both from the first creation.
    EXPECT_EQ(db_connection([](Connection &c) { return c.scalar("SELECT COUNT(*) FROM sepa_mandate").toInt(); }), 1);
    EXPECT_EQ(db_connection([](Connection &c) {
                  return c.scalar("SELECT COUNT(*) FROM audit_log WHERE tabelle = 'sepa_mandate'").toInt();
              }),
              1);

    // a second mandate gets the next number; revoking is recorded
    in.bic = "rlnwatww";
    // in.referenz is still empty, so a reference is proposed again. It is M-0007-2, as the refused
    // attempts used up no number.
    mandat_anlegen(k, in, heute);
    // The day lies before the signature. The refusal leaves the mandate active, so the next call
    // can still revoke it.
    EXPECT_EQ(ablehnung([&] { mandat_widerrufen(k, "M-0007-2", QDate(2025, 12, 31), heute); }),
              "Das Datum des Widerrufs muss zwischen der Unterschrift (10.01.2026) und heute liegen.");
    // The reference is found regardless of case, as in the check for duplicates.
    mandat_widerrufen(k, "m-0007-2", QDate(2026, 3, 1), heute);
    EXPECT_EQ(ablehnung([&] { mandat_widerrufen(k, "M-0007-2", QDate(2026, 3, 2), heute); }),
              "Das Mandat „M-0007-2“ ist schon widerrufen (am 01.03.2026).");
    EXPECT_EQ(ablehnung([&] { mandat_widerrufen(k, "M-9", QDate(2026, 3, 2), heute); }),
              "Kein Mandat mit der Referenz „M-9“.");
    // 36 months after the signature (never used) it lapses
    l = db_connection([&](Connection &c) { return mandate(k, c, anna, QDate(2029, 1, 10)); });
    ASSERT_EQ(l.size(), 2);
    EXPECT_EQ(mandat_status_text(l[0]), "verfallen seit 10.01.2029");
    // Both mandates have the same signature date, so this one is past its 36 months as well; the
    // revocation takes precedence in the status.
    EXPECT_EQ(mandat_status_text(l[1]), "widerrufen am 01.03.2026");
    EXPECT_EQ(l[1].bic, "RLNWATWW");
    l = db_connection([&](Connection &c) { return mandate(k, c, anna, QDate(2029, 1, 9)); });
    EXPECT_EQ(mandat_status_text(l[0]), "aktiv");
    // a member's role may not see the mandates
    EXPECT_THROW(db_connection([&](Connection &c) { return mandate(velmora::test::user_of("Mitglied"), c, 0, heute); }),
                 RechtError);
}
