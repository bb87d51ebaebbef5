/*
 * Turns donation and sponsorship data into PDF files, reads their text back and compares it with
 * the German sentences that must stand on the page. The usual path is an input struct that goes
 * through a check_ or blanko_ function, whose result goes to the matching export_ function;
 * pruefe_pdf then tests the file and fliesstext supplies the text. Settings that decide about VAT
 * do not travel in the input, so the tests commit them to the database before they call
 * check_werbebestaetigung.
 */
#include "pdf_tools.h"
#include "spenden_fixture.h"

#include "db/config_store.h"
#include "db/connection.h"
#include "spenden/spenden.h"
#include "betrag_in_worten.h"
#include "spenden_pdf.h"
#include "temp_data_dir.h"
#include "util/errors.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace velmora;
using namespace velmora::test;

namespace {

// Handed in as today's date and expected back as "Ausstellungsdatum: 14.03.2026", so the tests do
// not depend on the clock; a change here has to be repeated in those texts.
const QDate HEUTE(2026, 3, 14);
// The fifty underscores a blank form prints for handwriting. QString::count counts overlapping
// matches, so a run of 51 would count as two and upset the total in BlankSingleConfirmation.
const QString LEER = QString(50, u'_');

class SpendenPdfTest : public DbTest {
protected:
    /// The text with all runs of blanks made one (line breaks included), so
    /// that sentences can be found whole wherever the layout broke them.
    static QString fliesstext(const QString &path) { return pdf_lines(path).join(u' '); }

    // Asks for a well-formed file of exactly one page; a list that may run over needs its own
    // calls of qpdf_ok and pdf_pages. It uses EXPECT, so after a failure the caller still goes on
    // to check the text.
    static void pruefe_pdf(const QString &path) {
        // VELMORA_KEEP_PDF=dir keeps a copy of every document for a look
        if (const QString keep = qEnvironmentVariable("VELMORA_KEEP_PDF"); !keep.isEmpty()) {
            const QString ziel = keep + u'/' + QFileInfo(path).fileName();
            // QFile::copy refuses to overwrite, so without this removal the copy from an earlier
            // run would stay and be taken for the new one.
            QFile::remove(ziel);
            QFile::copy(path, ziel);
        }
        QString meldung;
        EXPECT_TRUE(qpdf_ok(path, &meldung)) << meldung.toStdString();
        EXPECT_EQ(pdf_pages(path).size(), 1);
    }

    // Yields the checked data of one complete donation in which only the SO number varies. The
    // amount is given as a user types it: "1000,50" is printed as "1.000,50 €". The kind is left
    // at its default, which prints as Geldspende.
    Einzelbestaetigung einzel(const QString &so) {
        EinzelbestaetigungInput in;
        in.verein = {"Sportverein Velmora", "Hauptplatz 1, 2700 Wr. Neustadt", so};
        in.spenderName = "Anna Maria Muster";
        in.spenderAdresse = "Musterstraße 1, 1010 Wien";
        in.spenderGebdatum = "01.02.1980";
        in.betrag = "1000,50";
        in.spendendatum = "05.03.2026";
        in.zweck = "Jugendarbeit";
        return check_einzelbestaetigung(admin(), in, HEUTE);
    }
};

} // namespace

TEST_F(SpendenPdfTest, FilledSingleConfirmation) {
    const QString pfad = dir.file("Spendenbestaetigung_Anna_Maria_Muster.pdf");
    export_spendenbestaetigung_pdf(pfad, einzel("SO 12345"));
    pruefe_pdf(pfad);
    const QString t = fliesstext(pfad);
    for (const char *s : {
             "Sportverein Velmora",
             "Hauptplatz 1, 2700 Wr. Neustadt",
             "Registrierungsnummer (BMF): SO 12345",
             "SPENDENBESTÄTIGUNG",
             "gemäß § 4a Abs. 1 iVm § 18 Abs. 1 Z 7 Einkommensteuergesetz (EStG)",
             "Spender/in (Vor- und Nachname): Anna Maria Muster",
             "Adresse des Spenders / der Spenderin: Musterstraße 1, 1010 Wien",
             "Geburtsdatum: 01.02.1980",
             "Art der Zuwendung: Geldspende",
             "Datum der Spende: 05.03.2026",
             "Betrag in Euro: 1.000,50 €",
             "Betrag in Worten: eintausend Euro und 50 Cent",
             "Spendenzweck: Jugendarbeit",
             "Hiermit bestätigt Sportverein Velmora, dass die oben genannte Zuwendung ausschließlich für "
             "gemeinnützige bzw. mildtätige Zwecke im Sinne der §§ 34 ff Bundesabgabenordnung (BAO) verwendet wird.",
             "Sportverein Velmora verfügt über einen aufrechten Spendenbegünstigungsbescheid gemäß § 4a "
             "Einkommensteuergesetz (EStG) und ist in der Liste der begünstigten Spendenempfänger des "
             "Bundesministeriums für Finanzen (BMF) eingetragen (SO-Nr. SO 12345).",
             "Hinweis zur automatischen Datenübermittlung (§ 18 Abs. 8 EStG): Sofern der/die Spender/in",
             "Einer gesonderten Geltendmachung durch den/die Spender/in bedarf es nicht.",
             "Sachspenden: Sachzuwendungen sind im Rahmen der Spendenbestätigung durch den Spendenempfänger nicht "
             "zu bewerten. Die Bewertung hat durch den/die Spender/in zu erfolgen (EStR 2000 Rz 1341).",
             "Ausstellungsdatum: 14.03.2026",
             "Unterschrift des/der Vertretungsbefugten (Sportverein Velmora)",
             "Die steuerliche Absetzbarkeit setzt voraus, dass der Verein zum Zeitpunkt der Spende in der BMF-Liste "
             "der begünstigten Spendenempfänger eingetragen ist.",
             "Erstellt mit VelmoraVerein",
         })
        EXPECT_TRUE(t.contains(QString::fromUtf8(s))) << s << "\n" << t.toStdString();
}

// A number word longer than its cell breaks between its parts, with a
// hyphen, never inside one of them.
TEST_F(SpendenPdfTest, LongAmountInWordsBreaksBetweenItsParts) {
    for (const char *betrag : {"777777,77", "999999,99"}) {
        SCOPED_TRACE(betrag);
        EinzelbestaetigungInput in;
        in.verein = {"Sportverein Velmora", "Hauptplatz 1, 2700 Wr. Neustadt", "SO 12345"};
        in.spenderName = "Anna Maria Muster";
        in.betrag = betrag;
        const QString pfad = dir.file("lang.pdf");
        export_spendenbestaetigung_pdf(pfad, check_einzelbestaetigung(admin(), in, HEUTE));
        pruefe_pdf(pfad);
        const QStringList zeilen = pdf_lines(pfad);
        // indexOf with a regular expression wants the whole entry to match, so the trailing .* is
        // needed to find a line that goes on after the label.
        const qsizetype i = zeilen.indexOf(QRegularExpression("^Betrag in Worten: .*"));
        ASSERT_GE(i, 0) << zeilen.join('\n').toStdString();
        // The words must have been broken, so a next line has to exist; ASSERT leaves the test
        // before zeilen[i + 1] could be read out of range.
        ASSERT_LT(i + 1, zeilen.size());
        const QString erste = zeilen[i].mid(QString("Betrag in Worten: ").size());
        EXPECT_TRUE(QRegularExpression("(tausend|hundert|und)-$").match(erste).hasMatch()) << erste.toStdString();
        const QString worte = _betrag_in_worten(QString(betrag).replace(',', '.').toDouble());
        // Without its hyphen, the first line and the next must give the words without a gap, which
        // allows exactly one break. The expected value comes from _betrag_in_worten, so this tests
        // the break and not the spelling.
        EXPECT_EQ(erste.chopped(1) + zeilen[i + 1], worte) << zeilen[i + 1].toStdString();
    }
}

// Without an SO number the document states no listing it cannot prove.
TEST_F(SpendenPdfTest, WithoutSoNumberNoRegistrationLineAndNoListingSentence) {
    const QString pfad = dir.file("ohne_so.pdf");
    // The document is altered after the check, so the export also meets a donation in kind without
    // a purpose.
    Einzelbestaetigung b = einzel("");
    b.art = Spendenart::Sachspende;
    b.zweck.clear();
    export_spendenbestaetigung_pdf(pfad, b);
    pruefe_pdf(pfad);
    const QString t = fliesstext(pfad);
    EXPECT_FALSE(t.contains("Registrierungsnummer"));
    EXPECT_FALSE(t.contains("SO-Nr."));
    EXPECT_FALSE(t.contains("Spendenzweck"));
    EXPECT_TRUE(t.contains("Art der Zuwendung: Sachspende"));
    EXPECT_FALSE(t.contains("Spendenbegünstigungsbescheid")) << t.toStdString();
    EXPECT_FALSE(t.contains("Bundesministeriums für Finanzen (BMF) eingetragen")) << t.toStdString();
}

TEST_F(SpendenPdfTest, BlankSingleConfirmation) {
    const QString pfad = dir.file("Spendenbestaetigung_Blanko.pdf");
    export_spendenbestaetigung_pdf(pfad, blanko_einzelbestaetigung(admin(), {"Sportverein Velmora", "", "SO 777"}));
    pruefe_pdf(pfad);
    const QStringList zeilen = pdf_lines(pfad);
    const QString t = zeilen.join(u' ');
    EXPECT_TRUE(t.contains("Registrierungsnummer (BMF): SO 777"));
    for (const char *label : {"Spender/in (Vor- und Nachname):", "Adresse des Spenders / der Spenderin:",
                              "Geburtsdatum:", "Art der Zuwendung:", "Datum der Spende:", "Betrag in Euro:",
                              "Betrag in Worten:", "Ausstellungsdatum:"})
        EXPECT_TRUE(t.contains(QString::fromUtf8(label) + u' ' + LEER)) << label;
    // The purpose gets no line at all in the blank form, where the other fields get underscores to
    // write on.
    EXPECT_FALSE(t.contains("Spendenzweck"));
    EXPECT_FALSE(t.contains("Geldspende"));
    EXPECT_FALSE(t.contains("€"));
    EXPECT_FALSE(t.contains("14.03.2026"));
    // seven field lines, the issue date and the signature line
    EXPECT_EQ(t.count(LEER), 9);
}

TEST_F(SpendenPdfTest, CollectiveConfirmation) {
    // The donations have to be in the books before the check, because its input names only donor
    // and year and b.spenden comes back filled.
    spenden_buch();
    Sammelbestaetigung b = check_sammelbestaetigung(
        admin(), {{"Sportverein Velmora", "", "SO 12345"}, "Max Mustermann", "Gasse 3, 1010 Wien", "", 2025}, HEUTE);
    // the example of one money donation of 50 and one in kind of 20.50
    b.spenden = b.spenden.mid(1, 2);
    // summe was worked out for the full list and has to follow the shortened one: 50,00 + 20,50 =
    // 70,50, the total expected below.
    b.summe = b.spenden[0].betrag + b.spenden[1].betrag;
    const QString pfad = dir.file(sammelbestaetigung_dateiname(b));
    export_sammelbestaetigung_pdf(pfad, b);
    pruefe_pdf(pfad);
    const QString t = fliesstext(pfad);
    // A table row is read as one line with its cells in column order, so number, date, kind,
    // purpose and amount can be compared in a single string.
    for (const char *s : {
             "Registrierungsnummer (BMF): SO 12345",
             "SAMMELBESTÄTIGUNG ÜBER SPENDEN 2025",
             "gemäß § 4a Abs. 1 iVm § 18 Abs. 1 Z 7 EStG",
             "Spender/in: Max Mustermann",
             "Adresse: Gasse 3, 1010 Wien",
             "Nr. Datum Art Zweck Betrag",
             "1 01.02.2025 Geldspende Spende Max Mustermann 50,00 €",
             "2 01.03.2025 Sachspende Sachspende Max Mustermann Tombola 20,50 €",
             "GESAMTSUMME 70,50 €",
             "Gesamtbetrag in Worten: siebzig Euro und 50 Cent",
             "Hiermit bestätigt Sportverein Velmora, dass alle oben genannten Zuwendungen im Kalenderjahr 2025 "
             "ausschließlich für gemeinnützige bzw. mildtätige Zwecke im Sinne der §§ 34 ff BAO verwendet werden.",
             "Sportverein Velmora verfügt über einen aufrechten Spendenbegünstigungsbescheid gemäß § 4a EStG und ist "
             "in der BMF-Liste eingetragen (SO-Nr. SO 12345).",
             "Hinweis (§ 18 Abs. 8 EStG): Die Spenderdaten werden automatisch an die Finanzverwaltung übermittelt, "
             "sofern der/die Spender/in Vor-/Nachname und Geburtsdatum bekannt gegeben hat.",
             "Ausstellungsdatum: 14.03.2026",
             "Unterschrift des/der Vertretungsbefugten (Sportverein Velmora)",
         })
        EXPECT_TRUE(t.contains(QString::fromUtf8(s))) << s << "\n" << t.toStdString();
    // The colon matters: the notice on data transfer also contains the word Geburtsdatum. Only the
    // field line is left out when no date of birth is given.
    EXPECT_FALSE(t.contains("Geburtsdatum:"));

    // the whole year with the cent donations, and a date of birth
    b = check_sammelbestaetigung(admin(), {{"V", "", ""}, "Max Mustermann", "", "01.02.1980", 2025}, HEUTE);
    // The same path is written again, so the text has to be read anew. The uncut year holds 10,30
    // more: 70,50 + 10,30 = 80,80.
    export_sammelbestaetigung_pdf(pfad, b);
    const QString t2 = fliesstext(pfad);
    EXPECT_TRUE(t2.contains("GESAMTSUMME 80,80 €"));
    EXPECT_TRUE(t2.contains("achtzig Euro und 80 Cent"));
    EXPECT_TRUE(t2.contains("Geburtsdatum: 01.02.1980"));
    EXPECT_FALSE(t2.contains("Spendenbegünstigungsbescheid")); // no SO number, no listing sentence
    EXPECT_FALSE(t2.contains("Registrierungsnummer"));
}

TEST_F(SpendenPdfTest, SponsorshipConfirmationVatForms) {
    // Three ways to treat VAT on a net amount of 500: 20 % adds 100 and gives 600 gross; a small
    // business shows none although the rate is set to 20; rate 0 without that status shows none
    // either but prints a different notice.
    const struct {
        bool klein;
        int satz;
        const char *ustZeile;
        const char *brutto;
        const char *hinweis; // empty: none
    } cases[] = {
        {false, 20, "Umsatzsteuer (20% USt): 100,00 €", "Bruttobetrag: 600,00 €", ""},
        {true, 20, "Umsatzsteuer (USt-frei (Kleinunternehmer gem. § 6 Abs. 1 Z 27 UStG)): € 0,00",
         "Bruttobetrag: 500,00 €",
         "Hinweis: Der Verein ist Kleinunternehmer gemäß § 6 Abs. 1 Z 27 UStG und daher von der Umsatzsteuer "
         "befreit. In der Bestätigung ist keine Umsatzsteuer ausgewiesen."},
        {false, 0, "Umsatzsteuer (USt-frei): € 0,00", "Bruttobetrag: 500,00 €",
         "Hinweis: Diese Leistung ist umsatzsteuerfrei (nicht aufgrund der Kleinunternehmerregelung). Es ist keine "
         "Umsatzsteuer ausgewiesen."},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.ustZeile);
        {
            // The status is a setting and not part of the input, so it must be committed before
            // check_werbebestaetigung runs; the block also closes the connection by then.
            Connection c;
            set_config(c, "kleinunternehmer", k.klein ? "1" : "0");
            c.commit();
        }
        WerbebestaetigungInput in;
        in.verein = {"Sportverein Velmora", "Hauptplatz 1", "SO 12345"};
        in.firma = "Muster GmbH";
        in.firmaAdresse = "Industriestr. 1, 2700 Wr. Neustadt";
        in.uid = "ATU12345678";
        in.werbeleistung = "Bandenwerbung";
        // Only the start of the period is given, so the line ends after "bis"; the last check of
        // the loop rules out that the start date is repeated there.
        in.zeitraumVon = "01.03.2025";
        in.netto = "500";
        in.ustSatz = k.satz;
        const QString pfad = dir.file("Werbebestaetigung_Muster_GmbH.pdf");
        export_werbebestaetigung_pdf(pfad, check_werbebestaetigung(admin(), in, HEUTE));
        pruefe_pdf(pfad);
        const QString t = fliesstext(pfad);
        for (const char *s : {
                 "BESTÄTIGUNG ÜBER WERBELEISTUNG",
                 "(Sponsoring-Bestätigung für Betriebsausgabennachweis)",
                 "Firma / Sponsor: Muster GmbH",
                 "Anschrift: Industriestr. 1, 2700 Wr. Neustadt",
                 "UID-Nummer: ATU12345678",
                 "Erbrachte Werbeleistung:",
                 "Art der Werbung: Bandenwerbung",
                 "Leistungszeitraum: 01.03.2025 bis",
                 "Vereinbartes Entgelt:",
                 "Nettobetrag: 500,00 €",
                 "Hiermit bestätigt Sportverein Velmora, dass die oben beschriebene Werbeleistung für Muster GmbH "
                 "vereinbarungsgemäß erbracht wurde bzw. wird. Die Zahlung dient als Gegenleistung für die erbrachte "
                 "Werbung und stellt keine Spende im Sinne des § 4a EStG dar.",
                 "Diese Bestätigung dient dem Sponsor als Nachweis einer Betriebsausgabe gemäß § 4 Abs. 4 EStG. Die "
                 "Werbeeinnahmen werden vom Verein dem wirtschaftlichen Geschäftsbetrieb zugeordnet.",
                 "Ausstellungsdatum: 14.03.2026",
                 "Unterschrift Verein",
                 "Unterschrift Sponsor",
                 "(zur Kenntnis)",
             })
            EXPECT_TRUE(t.contains(QString::fromUtf8(s))) << s << "\n" << t.toStdString();
        EXPECT_TRUE(t.contains(QString::fromUtf8(k.ustZeile))) << t.toStdString();
        EXPECT_TRUE(t.contains(QString::fromUtf8(k.brutto)));
        if (*k.hinweis)
            EXPECT_TRUE(t.contains(QString::fromUtf8(k.hinweis)));
        else
            EXPECT_FALSE(t.contains("Hinweis:"));
        // Contact and description were not given, so their lines are dropped, while the blank form
        // below prints both.
        EXPECT_FALSE(t.contains("Ansprechpartner"));
        EXPECT_FALSE(t.contains("Beschreibung"));
        EXPECT_FALSE(t.contains("SO 12345")); // the sponsorship form names no SO number
        EXPECT_FALSE(t.contains("Leistungszeitraum: 01.03.2025 bis 0"));
    }
}

TEST_F(SpendenPdfTest, BlankSponsorshipConfirmation) {
    const QString pfad = dir.file("Werbebestaetigung_Blanko.pdf");
    export_werbebestaetigung_pdf(pfad, blanko_werbebestaetigung(admin(), {"Sportverein Velmora", "", ""}));
    pruefe_pdf(pfad);
    const QString t = fliesstext(pfad);
    for (const char *label : {"Firma / Sponsor:", "Anschrift:", "UID-Nummer:", "Ansprechpartner:", "Art der Werbung:",
                              "Leistungszeitraum:", "Beschreibung:", "Ausstellungsdatum:"})
        EXPECT_TRUE(t.contains(QString::fromUtf8(label) + u' ' + LEER)) << label << "\n" << t.toStdString();
    // Amount lines have forty underscores, not the fifty of LEER. The blank that must follow makes
    // the length exact, since in a longer run another underscore would stand there.
    const QString betrag = QString(40, u'_');
    for (const char *label : {"Nettobetrag: ", "Umsatzsteuer ( %): ", "Bruttobetrag: "})
        EXPECT_TRUE(t.contains(QString::fromUtf8(label) + betrag + " ")) << label;
    EXPECT_TRUE(t.contains("Werbeleistung für " + LEER + " vereinbarungsgemäß"));
    EXPECT_FALSE(t.contains("€"));
    EXPECT_FALSE(t.contains("Hinweis:"));
}

// The document replaces an existing file in one step; a failed write leaves
// no file and passes the error on.
TEST_F(SpendenPdfTest, WrittenInOneStep) {
    const QString pfad = dir.file("alt.pdf");
    {
        QFile f(pfad);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("alter Inhalt");
    }
    export_spendenbestaetigung_pdf(pfad, einzel(""));
    pruefe_pdf(pfad);
    const QString fehlt = dir.file("kein/ordner/da.pdf");
    // einzel("") has just succeeded above, so the error must come from writing: the parent folders
    // are missing and the export does not create them.
    EXPECT_THROW(export_spendenbestaetigung_pdf(fehlt, einzel("")), VereinError);
    EXPECT_FALSE(QFile::exists(fehlt));
}

// A long year runs over pages; names with markup characters print as typed.
TEST_F(SpendenPdfTest, LongCollectiveListAndLiteralNames) {
    Sammelbestaetigung b;
    // This struct is filled by hand and skips the check, so total and day of issue have to be set
    // here too. The names hold < and &, which would be lost or garbled if the exporter took them
    // as markup.
    b.verein = {"Verein <Alt> & Jung", "", ""};
    b.spenderName = "Müller & Söhne <GmbH>";
    b.jahr = 2025;
    b.ausstellungsdatum = HEUTE;
    for (int i = 0; i < 80; ++i) {
        SpendenEintrag e;
        // One entry every fourth day: the last, with i = 79, is 316 days after 1 January, which is
        // 13.11.2025 and still inside the year.
        e.datum = QDate(2025, 1, 1).addDays(i * 4).toString(Qt::ISODate);
        e.betrag = Decimal::from_double(0.1);
        e.zweck = QStringLiteral("Spende Müller & Söhne <GmbH> Nr. %1").arg(i + 1);
        b.spenden.append(e);
        b.summe += e.betrag;
    }
    const QString pfad = dir.file("lang.pdf");
    export_sammelbestaetigung_pdf(pfad, b);
    QString meldung;
    EXPECT_TRUE(qpdf_ok(pfad, &meldung)) << meldung.toStdString();
    EXPECT_GE(pdf_pages(pfad).size(), 2);
    const QString t = fliesstext(pfad);
    EXPECT_TRUE(t.contains("Spender/in: Müller & Söhne <GmbH>"));
    EXPECT_TRUE(t.contains("Hiermit bestätigt Verein <Alt> & Jung, dass"));
    // Row number and number in the purpose are both i + 1, so finding 80 in both shows that the
    // last entry came through the page breaks. Its kind was not set and prints as Geldspende.
    EXPECT_TRUE(t.contains("80 13.11.2025 Geldspende Spende Müller & Söhne <GmbH> Nr. 80 0,10 €"));
    EXPECT_TRUE(t.contains("GESAMTSUMME 8,00 €"));
    EXPECT_TRUE(t.contains("Gesamtbetrag in Worten: acht Euro"));
    EXPECT_TRUE(t.contains("Seite 2"));
}

// The association's UID stands on every sponsorship confirmation that shows
// VAT; without one that confirmation is warned about.
TEST_F(SpendenPdfTest, SponsorshipWithVatPrintsTheAssociationsUid) {
    // VAT is shown when the rate is above 0 and the association is no small business. Then a known
    // UID is printed and a missing one gives the warning; without VAT neither happens, even if the
    // UID is known.
    const struct {
        bool klein;
        int satz;
        const char *uid;
        bool gedruckt;
        bool warnung;
    } cases[] = {
        {false, 20, "ATU99999999", true, false},
        {false, 10, "", false, true},
        {false, 0, "ATU99999999", false, false},
        {true, 20, "ATU99999999", false, false},
        {true, 20, "", false, false},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(testing::Message() << k.klein << "/" << k.satz << "/" << k.uid);
        {
            Connection c;
            set_config(c, "kleinunternehmer", k.klein ? "1" : "0");
            set_config(c, "uid_nummer", QString::fromLatin1(k.uid));
            c.commit();
            // This overload sees only the settings, so the rate of the case plays no part: it
            // warns when the UID is empty and the association is no small business.
            EXPECT_EQ(werbung_uid_warnung(c).isEmpty(), k.klein || *k.uid != 0);
        }
        WerbebestaetigungInput in;
        in.verein = {"Sportverein Velmora", "Hauptplatz 1, 9220 Velden", ""};
        in.firma = "Muster GmbH";
        in.netto = "500";
        in.ustSatz = k.satz;
        // Has to follow the commit above, because status and UID of the association come from the
        // settings. The second overload then judges this finished document, rate included.
        const Werbebestaetigung b = check_werbebestaetigung(admin(), in, HEUTE);
        EXPECT_EQ(!werbung_uid_warnung(b).isEmpty(), k.warnung);
        const QString pfad = dir.file("Werbebestaetigung_uid.pdf");
        export_werbebestaetigung_pdf(pfad, b);
        EXPECT_EQ(fliesstext(pfad).contains("UID-Nummer des Vereins: ATU99999999"), k.gedruckt);
    }
}
