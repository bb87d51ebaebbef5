/*
 * Exercises the donation functions directly, without the command line or the page. Each kind of
 * document follows the same path: a check function turns typed text into a validated value or
 * throws InputError, helpers derive the file name and the audit text from that value, and
 * issue_bestaetigung() runs the writer and records the export. The tests run on the bookings of
 * spenden_buch() with a fixed date as today. Refusals are compared by their exact message, since
 * that is what the user gets to read.
 */
#include "spenden_fixture.h"

#include "db/config_store.h"
#include "db/connection.h"
#include "db/formats.h"
#include "spenden/spenden.h"
#include "temp_data_dir.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace velmora;
using namespace velmora::test;

namespace {

class SpendenCoreTest : public DbTest {
protected:
    // The base class must run first: it provides the database that spenden_buch() without a path
    // then fills.
    void SetUp() override {
        DbTest::SetUp();
        spenden_buch();
    }
    // Expected amounts are written as text and parsed, so no binary floating-point value enters
    // the comparison. EXPECT is used because ASSERT works only in functions that return void.
    static Decimal dec(const char *text) {
        Decimal d;
        EXPECT_TRUE(Decimal::parse(QString::fromUtf8(text), d)) << text;
        return d;
    }
};

// Passed in wherever a function needs today's date, so the results do not change with the day the
// tests run.
const QDate HEUTE(2026, 3, 14);

} // namespace

// The collective search: names as part of the description, letters without
// case, only non-cancelled bookings on 4100/4110 of the calendar year, sums
// exact to the last digit.
TEST_F(SpendenCoreTest, CollectiveSearchAndExactSums) {
    // The first row adds up 3,00 + 50,00 + 20,50 + 0,10 + 0,20 + 7,00 = 80,80. Left out are the
    // cancelled 999,00, the membership fee on 4000 and the expense on 5100, although they carry
    // the same name. "Max" adds Huber's 100,00 and gives 180,80; "Mustermann" adds Erika's 30,00
    // and gives 110,80. "M_x" would find Max if the underscore reached an SQL LIKE as a pattern,
    // and "Huber Maximilian" finds nothing because the name must appear in the typed word order.
    const struct {
        const char *name;
        int jahr;
        int anzahl;
        const char *summe;
    } cases[] = {
        {"Max Mustermann", 2025, 6, "80.8"},        // first and last day of the year included
        {"max mustermann", 2025, 6, "80.8"},        // letters without case
        {"  Max Mustermann ", 2025, 6, "80.8"},     // trimmed
        {"Max", 2025, 7, "180.8"},                  // also Maximilian Huber
        {"Mustermann", 2025, 7, "110.8"},           // also Erika Mustermann
        {"Erika Mustermann", 2025, 1, "30"},
        {"Max Mustermann", 2024, 1, "11"},          // neighbouring years apart
        {"Max Mustermann", 2026, 1, "12"},
        {"Kleinspender", 2025, 2, "0.3"},           // 0,10 + 0,20 is exactly 0,30
        {"JÖRG MÜLLER", 2025, 1, "25"},             // umlauts fold like other letters
        {"M_x", 2025, 0, "0"},                      // "_" is a letter of the name, no wildcard
        {"%", 2025, 0, "0"},
        {"Huber Maximilian", 2025, 0, "0"},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.name);
        // The input is filled by position: the name comes second, the birth date fourth and the
        // year last. A new member in between would shift these values.
        const Sammelbestaetigung b =
            check_sammelbestaetigung(admin(), {{}, QString::fromUtf8(k.name), {}, {}, k.jahr}, HEUTE);
        // Count and sum are both checked, because a wrong selection of bookings could still happen
        // to give the right number.
        EXPECT_EQ(b.spenden.size(), k.anzahl);
        EXPECT_EQ(b.summe, dec(k.summe)) << b.summe.to_string().toStdString();
    }
}

// Checks what each line of a collective confirmation carries, not just the total.
TEST_F(SpendenCoreTest, CollectiveEntriesInDateOrderWithKindAndPurpose) {
    const Sammelbestaetigung b = check_sammelbestaetigung(admin(), {{}, "Max Mustermann", {}, {}, 2025}, HEUTE);
    QStringList zeilen;
    // Each entry is flattened to one string, so a single comparison covers order, date, amount,
    // kind and purpose.
    for (const SpendenEintrag &e : b.spenden)
        zeilen << QStringLiteral("%1 %2 %3 %4").arg(e.datum, format_eur(e.betrag), spendenart_text(e.art), e.zweck);
    // The booking on 4110 comes out as Sachspende, those on 4100 as Geldspende. The purpose is the
    // booking's whole description in its original spelling, even where the search matched it
    // without regard to case.
    EXPECT_EQ(zeilen, (QStringList{
                          "2025-01-01 3,00 € Geldspende Spende Max Mustermann Neujahr",
                          "2025-02-01 50,00 € Geldspende Spende Max Mustermann",
                          "2025-03-01 20,50 € Sachspende Sachspende Max Mustermann Tombola",
                          "2025-04-01 0,10 € Geldspende Spende max mustermann",
                          "2025-04-02 0,20 € Geldspende Spende MAX MUSTERMANN",
                          "2025-12-31 7,00 € Geldspende Spende Max Mustermann Silvester",
                      }));
    // File name and audit text use the name from the request, not the spelling found in the
    // bookings. Spaces become underscores in the file name only.
    EXPECT_EQ(sammelbestaetigung_dateiname(b), "Sammelbestaetigung_Max_Mustermann_2025.pdf");
    EXPECT_EQ(sammelbestaetigung_audit_text(b), "Sammelbestätigung: Max Mustermann, 2025, 6 Spenden");
}

// Separates two outcomes: invalid input throws, while a valid search without a match returns an
// empty result.
TEST_F(SpendenCoreTest, CollectiveRefusalsAndNothingFound) {
    const struct {
        const char *name;
        int jahr;
        const char *geb;
        const char *meldung;
    } cases[] = {
        {"", 2025, "", "Spendername eingeben."},
        {"   ", 2025, "", "Spendername eingeben."},
        {"Max", 25, "", "Ungültiges Jahr: 25 (vierstellig, z.B. 2025)"},
        {"Max", 2025, "30.02.1980", "Ungültiges Geburtsdatum: '30.02.1980' (erwartet TT.MM.JJJJ)"},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.name);
        // A try block instead of EXPECT_THROW, because the message has to be compared as well. The
        // failure after the call is reached only if nothing was thrown.
        try {
            check_sammelbestaetigung(admin(), {{}, k.name, {}, k.geb, k.jahr}, HEUTE);
            ADD_FAILURE() << "accepted";
        } catch (const InputError &e) {
            EXPECT_EQ(e.message(), QString::fromUtf8(k.meldung));
        }
    }
    // Finding nothing is no exception at this level. The caller has to look at the empty list and
    // show keine_spenden_text() itself.
    const Sammelbestaetigung leer = check_sammelbestaetigung(admin(), {{}, "Niemand", {}, {}, 2025}, HEUTE);
    EXPECT_TRUE(leer.spenden.isEmpty());
    EXPECT_EQ(keine_spenden_text("Niemand", 2025),
              "Keine Buchungen auf Konto 4100/4110 mit 'Niemand' im Jahr 2025 gefunden.\n\n"
              "Tipp: Tragen Sie den Spendernamen in die Beschreibung der Buchung ein,\n"
              "damit die Sammelbestätigung die Spenden automatisch findet.");
    // the years that hold donations, however old, and the running one
    Connection c;
    // Newest first. The running year is listed even without donations: with a date in 2031 the
    // list starts with 2031, although no booking exists for it, and the empty years 2027 to 2030
    // are skipped.
    EXPECT_EQ(sammel_jahre(c, HEUTE), (QList<int>{2026, 2025, 2024}));
    EXPECT_EQ(sammel_jahre(c, QDate(2031, 3, 1)), (QList<int>{2031, 2026, 2025, 2024}));
}

// Refused input writes no document and no audit entry.
TEST_F(SpendenCoreTest, SingleRefusalsWriteNothing) {
    // The amounts mark the borders of what is accepted. "0,001" and "12,999" are numbers with too
    // many decimals and get a message of their own, "1e3" shows that exponents are no valid
    // notation, and 1000000000 lies one cent above the highest amount of 999.999.999,99.
    const struct {
        const char *name;
        const char *betrag;
        const char *geb;
        const char *meldung;
    } cases[] = {
        {"", "100", "", "Spendername ist ein Pflichtfeld."},
        {"  ", "100", "", "Spendername ist ein Pflichtfeld."},
        {"Anna", "0", "", "Gültigen Betrag > 0 eingeben."},
        {"Anna", "-5", "", "Gültigen Betrag > 0 eingeben."},
        {"Anna", "abc", "", "Gültigen Betrag > 0 eingeben."},
        {"Anna", "1.000,00", "", "Gültigen Betrag > 0 eingeben."},
        {"Anna", "", "", "Gültigen Betrag > 0 eingeben."},
        {"Anna", "0,001", "", "Betrag '0,001' hat mehr als zwei Nachkommastellen.\nBitte in Euro und Cent ohne "
                              "Tausenderpunkt eingeben (z. B. 1234,50)."},
        {"Anna", "12,999", "", "Betrag '12,999' hat mehr als zwei Nachkommastellen.\nBitte in Euro und Cent ohne "
                               "Tausenderpunkt eingeben (z. B. 1234,50)."},
        {"Anna", "1e3", "", "Gültigen Betrag > 0 eingeben."},
        {"Anna", "1000000000", "", "Betrag ist zu groß (höchstens 999.999.999,99 €)."},
        {"Anna", "10", "31.02.1990", "Ungültiges Geburtsdatum: '31.02.1990' (erwartet TT.MM.JJJJ)"},
    };
    const int vorher = audit_count();
    const QString pfad = dir.file("spende.pdf");
    for (const auto &k : cases) {
        SCOPED_TRACE(std::string(k.name) + " / " + k.betrag);
        EinzelbestaetigungInput in;
        in.spenderName = k.name;
        in.betrag = k.betrag;
        in.spenderGebdatum = k.geb;
        try {
            // The check is expected to throw here, so the call after it is never reached. Were the
            // input accepted, the writer would create the file and the export would be recorded,
            // and the two checks after the loop would fail as well.
            const Einzelbestaetigung b = check_einzelbestaetigung(admin(), in, HEUTE);
            issue_bestaetigung(admin(), "Spendenbestätigung", b.blanko, einzelbestaetigung_audit_text(b),
                               [&] { QFile(pfad).open(QIODevice::WriteOnly); });
            ADD_FAILURE() << "accepted";
        } catch (const InputError &e) {
            EXPECT_EQ(e.message(), QString::fromUtf8(k.meldung));
        }
    }
    // Checked once after the loop, as the cases share the path and the count.
    EXPECT_FALSE(QFile::exists(pfad));
    EXPECT_EQ(audit_count(), vorher);
}

// The accepted counterpart to the refusals: comma or dot as decimal separator, a trailing euro
// sign and outer spaces. The last value is the highest amount allowed, the one before it the
// lowest.
TEST_F(SpendenCoreTest, SingleAmountsAsTyped) {
    const struct {
        const char *typed;
        const char *wert;
    } cases[] = {{"1000,5", "1000.5"}, {"1000.50", "1000.5"}, {"1000,50 €", "1000.5"}, {" 12 ", "12"},
                 {"0,01", "0.01"},     {"999999999,99", "999999999.99"}};
    for (const auto &k : cases) {
        SCOPED_TRACE(k.typed);
        EinzelbestaetigungInput in;
        in.spenderName = "Anna Maria Muster";
        in.betrag = k.typed;
        // Compared as a number, so "1000,50 €" equals 1000.5 regardless of the trailing zero.
        EXPECT_EQ(check_einzelbestaetigung(admin(), in, HEUTE).betrag, dec(k.wert));
    }
}

// A filled confirmation writes its document, then exactly one EXPORT entry;
// a blank one none; a failed document none, and the failure is logged.
TEST_F(SpendenCoreTest, IssuingWritesOneExportEntryAfterTheDocument) {
    EinzelbestaetigungInput in;
    in.spenderName = " Anna Maria Muster ";
    in.betrag = "1000,5";
    // The name is typed with outer spaces. They must be gone from the file name and the audit
    // text, where they would otherwise show as extra underscores or blanks.
    const Einzelbestaetigung b = check_einzelbestaetigung(admin(), in, HEUTE);
    EXPECT_EQ(einzelbestaetigung_dateiname(b), "Spendenbestaetigung_Anna_Maria_Muster.pdf");

    const int vorher = audit_count();
    bool geschrieben = false;
    // The document is written by the callback. issue_bestaetigung() calls it first and adds the
    // audit entry only after it has returned, so the trail never claims an export that was not
    // written.
    issue_bestaetigung(admin(), "Spendenbestätigung", b.blanko, einzelbestaetigung_audit_text(b), [&] {
        EXPECT_EQ(audit_count(), vorher); // the entry follows the document
        geschrieben = true;
    });
    // Proves that the callback ran. Without this the comparison inside it could be skipped
    // unnoticed.
    EXPECT_TRUE(geschrieben);
    EXPECT_EQ(audit_count(), vorher + 1);
    EXPECT_EQ(last_audit(), "admin|EXPORT||Spendenbestätigung: Anna Maria Muster, 1.000,50 €");

    const Einzelbestaetigung blanko = blanko_einzelbestaetigung(admin(), {"Verein", "", ""});
    EXPECT_EQ(einzelbestaetigung_dateiname(blanko), "Spendenbestaetigung_Blanko.pdf");
    // The writer does nothing here; what counts is that the blanko flag keeps the audit entry
    // away.
    issue_bestaetigung(admin(), "Spendenbestätigung", blanko.blanko, einzelbestaetigung_audit_text(blanko), [] {});
    EXPECT_EQ(audit_count(), vorher + 1);

    // The flag is false, so the missing entry below is due to the failed writer and not to a blank
    // form. The exception must also reach the caller, which has to tell the user.
    EXPECT_THROW(issue_bestaetigung(admin(), "Spendenbestätigung", false, "x",
                                    [] { throw VereinError("Datei gesperrt"); }),
                 VereinError);
    EXPECT_EQ(audit_count(), vorher + 1);
    // The log line joins the title passed as second argument with the message of the exception.
    EXPECT_TRUE(dir.logText().contains("Spendenbestätigung fehlgeschlagen: Datei gesperrt"));
}

TEST_F(SpendenCoreTest, RolesWithoutTheDonationPageAreRefused) {
    for (const char *rolle : {"Obmann", "Rechnungspruefer", "Mitglied"}) {
        SCOPED_TRACE(rolle);
        // Only the role differs from the administrator's record. The user name stays the same, so
        // the refusal must come from rolle.
        UserRecord u = admin();
        u.rolle = rolle;
        EinzelbestaetigungInput in;
        in.spenderName = "Anna";
        in.betrag = "10";
        EXPECT_THROW(check_einzelbestaetigung(u, in, HEUTE), InputError);
        EXPECT_THROW(save_spenden_vereinsdaten(u, "Gasse 1", "SO 1"), InputError);
        // Even a blank form is refused, and before the writer runs: the callback would record a
        // failure.
        EXPECT_THROW(issue_bestaetigung(u, "Spendenbestätigung", true, {}, [] { ADD_FAILURE(); }), InputError);
    }
    // The other role that may use the donation functions. The blank sponsorship form serves as the
    // probe because it needs no valid input.
    UserRecord kassier = admin();
    kassier.rolle = "Kassier";
    EXPECT_NO_THROW(blanko_werbebestaetigung(kassier, {}));
    Connection c;
    // Each refused role tried to store "SO 1". The number is still empty, so none of these calls
    // wrote before it threw.
    EXPECT_EQ(get_config(c, "so_nummer"), "");
}

TEST_F(SpendenCoreTest, AssociationDataSavedWithOneUpdateEntry) {
    const int vorher = audit_count();
    EXPECT_EQ(save_spenden_vereinsdaten(admin(), "  Hauptplatz 1, 2700 Wr. Neustadt ", " SO 12345 "),
              "Vereinsdaten gespeichert.");
    EXPECT_EQ(audit_count(), vorher + 1);
    EXPECT_EQ(last_audit(), "admin|UPDATE|config|Spendenbestätigung-Daten aktualisiert");
    // one line each, as in the master data
    try {
        // The line break sits inside the text, where trimming does not reach it. If it were kept,
        // the stored address could add a line of its own to the printed document.
        save_spenden_vereinsdaten(admin(), "Musterstraße 1\nKontonr: AT99", "SO 1");
        ADD_FAILURE() << "Zeilenumbruch angenommen";
    } catch (const InputError &e) {
        EXPECT_EQ(e.message(), "Vereinsadresse: Zeilenumbrüche und Steuerzeichen sind nicht erlaubt.");
    }
    // The refused call left no entry, and the values loaded next are still those of the first
    // save.
    EXPECT_EQ(audit_count(), vorher + 1);
    Connection c;
    const Aussteller a = load_spenden_vereinsdaten(c);
    EXPECT_EQ(a.adresse, "Hauptplatz 1, 2700 Wr. Neustadt");
    EXPECT_EQ(a.so_nummer, "SO 12345");
    // the stored name, or the window's when none is stored
    EXPECT_EQ(aussteller(c, "Fenstername", " Neu 2 ", "").name, get_config(c, "vereinsname"));
    set_config(c, "vereinsname", "");
    c.commit();
    const Aussteller b = aussteller(c, "Fenstername", " Neu 2 ", "");
    EXPECT_EQ(b.name, "Fenstername");
    EXPECT_EQ(b.adresse, "Neu 2");
}

TEST_F(SpendenCoreTest, SponsorshipVat) {
    // The VAT is rounded to cents first and then added to the net amount. For 0,10 at 13 % that is
    // 0,013, rounded to 0,01, gross 0,11; for 333,33 at 10 % it is 33,333, rounded to 33,33, gross
    // 366,66. In the second row the small-business setting overrides the requested 20 %. A rate of
    // 0 without that setting is labelled plainly, without the reference to the law.
    const struct {
        const char *netto;
        int satz;
        bool klein;
        const char *ust;
        const char *brutto;
        const char *bezeichnung;
    } cases[] = {
        {"500", 20, false, "100,00 €", "600,00 €", "20% USt"},
        {"500", 20, true, "0,00 €", "500,00 €", "USt-frei (Kleinunternehmer gem. § 6 Abs. 1 Z 27 UStG)"},
        {"500", 0, false, "0,00 €", "500,00 €", "USt-frei"},
        {"0,10", 13, false, "0,01 €", "0,11 €", "13% USt"},
        {"333,33", 10, false, "33,33 €", "366,66 €", "10% USt"},
        {"0,05", 10, false, "0,01 €", "0,06 €", "10% USt"}, // 0,005 half-up, and net + VAT = gross
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(std::string(k.netto) + " " + std::to_string(k.satz));
        {
            // check_werbebestaetigung() is given no connection, so the setting must be committed
            // before the call. The block closes this connection first.
            Connection c;
            set_config(c, "kleinunternehmer", k.klein ? "1" : "0");
            c.commit();
        }
        WerbebestaetigungInput in;
        in.firma = "Muster GmbH";
        in.netto = k.netto;
        in.ustSatz = k.satz;
        const Werbebestaetigung b = check_werbebestaetigung(admin(), in, HEUTE);
        EXPECT_EQ(format_eur(b.ust()), QString::fromUtf8(k.ust));
        EXPECT_EQ(format_eur(b.brutto()), QString::fromUtf8(k.brutto));
        EXPECT_EQ(b.ustBezeichnung(), QString::fromUtf8(k.bezeichnung));
    }
}

TEST_F(SpendenCoreTest, SponsorshipRefusals) {
    // Each row breaks one rule and keeps the other fields valid, so the message shows which check
    // refused it. The period in the last row ends one day before it begins.
    const struct {
        const char *firma;
        const char *netto;
        int satz;
        const char *leistung;
        const char *von;
        const char *bis;
        const char *meldung;
    } cases[] = {
        {"", "500", 20, "Bandenwerbung", "", "", "Firmenname ist ein Pflichtfeld."},
        {"X", "0", 20, "Bandenwerbung", "", "", "Gültigen Netto-Betrag > 0 eingeben."},
        {"X", "-5", 20, "Bandenwerbung", "", "", "Gültigen Netto-Betrag > 0 eingeben."},
        {"X", "abc", 20, "Bandenwerbung", "", "", "Gültigen Netto-Betrag > 0 eingeben."},
        {"X", "1.000,00", 20, "Bandenwerbung", "", "", "Gültigen Netto-Betrag > 0 eingeben."},
        {"X", "500", 15, "Bandenwerbung", "", "", "Ungültiger USt-Satz: 15 (0, 10, 13 oder 20)"},
        {"X", "500", 20, "Luftwerbung", "", "", "Unbekannte Werbeleistung: 'Luftwerbung'"},
        {"X", "500", 20, "Bandenwerbung", "1.3.25", "", "Ungültiges Datum (Zeitraum von): '1.3.25' (erwartet TT.MM.JJJJ)"},
        {"X", "500", 20, "Bandenwerbung", "01.03.2025", "28.02.2025", "Der Leistungszeitraum endet vor seinem Beginn."},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.meldung);
        WerbebestaetigungInput in;
        in.firma = k.firma;
        in.netto = k.netto;
        in.ustSatz = k.satz;
        in.werbeleistung = k.leistung;
        in.zeitraumVon = k.von;
        in.zeitraumBis = k.bis;
        try {
            check_werbebestaetigung(admin(), in, HEUTE);
            ADD_FAILURE() << "accepted";
        } catch (const InputError &e) {
            EXPECT_EQ(e.message(), QString::fromUtf8(k.meldung));
        }
    }
    // Rate, kind of advertising and end date are left at their defaults. That this input passes
    // shows that a period may have a start and no end.
    WerbebestaetigungInput ok;
    ok.firma = "Muster GmbH / Wien";
    ok.netto = "500";
    ok.zeitraumVon = "01.03.2025";
    const Werbebestaetigung b = check_werbebestaetigung(admin(), ok, HEUTE);
    // Blank, slash and blank are replaced one by one, which gives three underscores in a row. The
    // slash must not stay, as it would act as a directory separator; the audit text keeps the name
    // as typed.
    EXPECT_EQ(werbebestaetigung_dateiname(b), "Werbebestaetigung_Muster_GmbH___Wien.pdf");
    EXPECT_EQ(werbebestaetigung_audit_text(b), "Werbebestätigung: Muster GmbH / Wien, 500,00 € netto");
    EXPECT_TRUE(b.kleinunternehmer); // the stored default
}
