/*
 * Proves that a club address typed into one field or into three ends up as the same street,
 * postcode and town, and that the documents, the donation card and a migration agree on them. The
 * first test works on plain values. The others use the fixture's database, where the parts live
 * under the config keys vereinsadresse, vereins_plz and vereins_ort. Settings written directly
 * through a Connection are committed before the code under test reads them. The last test sets a
 * chain key outside the fixture's database and resets it at its end.
 */
#include "db/audit.h"
#include "db/config_store.h"
#include "db/hash_kette.h"
#include "db/connection.h"
#include "db/migrations.h"
#include "mitglieder/rechnungen.h"
#include "prae/prae_verwaltung.h"
#include "security/kettenschluessel.h"
#include "spenden/spenden.h"
#include "steuer/steuer.h"
#include "temp_data_dir.h"
#include "verwaltung/vereinsadresse.h"

#include <gtest/gtest.h>

using namespace velmora;
using velmora::test::DbTest;

// The three results are joined with a bar so that an empty part stays visible: "Lange Gasse
// 1234||" shows that four digits at the end of a street are no postcode. If the text names another
// town than the separate fields, as with Wien, the fields win and the street text stays uncut, so
// nothing the user typed is lost.
TEST(Vereinsadresse, PartsAreMadeWholeHoweverTheyWereEntered) {
    const struct {
        const char *name;
        const char *strasse, *plz, *ort;
        const char *ergebnis; // "{strasse}|{plz}|{ort}"
    } faelle[] = {
        {"getrennt", "Hauptplatz 1", "9220", "Velden", "Hauptplatz 1|9220|Velden"},
        {"ganz im Straßenfeld", "Hauptplatz 1, 9220 Velden", "", "", "Hauptplatz 1|9220|Velden"},
        {"ganz mit Länderkürzel", "Hauptplatz 1, A-9220 Velden am Wörthersee", "", "",
         "Hauptplatz 1|9220|Velden am Wörthersee"},
        {"ganz, zweizeilig", "Hauptplatz 1\n9220 Velden", "", "", "Hauptplatz 1|9220|Velden"},
        {"Ort doppelt", "Hauptplatz 1, 9220 Velden", "9220", "Velden", "Hauptplatz 1|9220|Velden"},
        {"anderer Ort bleibt", "Hauptplatz 1, 9220 Velden", "1010", "Wien", "Hauptplatz 1, 9220 Velden|1010|Wien"},
        {"nur die Straße", " Hauptplatz 1 ", "", "", "Hauptplatz 1||"},
        {"Hausnummer ist keine PLZ", "Lange Gasse 1234", "", "", "Lange Gasse 1234||"},
        {"leer", "", "", "", "||"},
    };
    for (const auto &f : faelle) {
        const Vereinsadresse a =
            normalisiere_adresse(QString::fromUtf8(f.strasse), QString::fromUtf8(f.plz), QString::fromUtf8(f.ort));
        EXPECT_EQ(QStringList({a.strasse, a.plz, a.ort}).join(u'|'), QString::fromUtf8(f.ergebnis)) << f.name;
    }
    const Vereinsadresse a{"Hauptplatz 1", "9220", "Velden"};
    EXPECT_EQ(a.einzeilig(), "Hauptplatz 1, 9220 Velden");
    EXPECT_EQ(a.zeilen(), QStringList({"Hauptplatz 1", "9220 Velden"}));
    // An empty street takes its comma along, so the line does not begin with ", ".
    EXPECT_EQ((Vereinsadresse{"", "9220", "Velden"}).einzeilig(), "9220 Velden");
    // A street alone gives no value at all instead of a half-filled address, so a caller has to
    // test the result before using it.
    EXPECT_FALSE(zerlege_adresse("Hauptplatz 1").has_value());
}

// Every reader takes the one address: the invoice, the confirmations and
// the PRAE report print street, postcode and town once each.
TEST_F(DbTest, EveryDocumentReadsTheOneAddress) {
    {
        // The writing connection commits and closes before the readers get a new one, so they see
        // stored values and no pending ones.
        Connection c;
        set_config(c, "vereinsadresse", "Hauptplatz 1, 9220 Velden"); // entered the other way
        set_config(c, "vereins_plz", "9220");
        set_config(c, "vereins_ort", "Velden");
        c.commit();
    }
    Connection c;
    // The invoice keeps the parts separate. The street must have lost its ", 9220 Velden" here, or
    // postcode and town would appear twice beside the other two fields.
    const QMap<QString, QString> r = vereinsdaten_fuer_rechnung(c);
    EXPECT_EQ(QStringList({r["vereinsadresse"], r["vereins_plz"], r["vereins_ort"]}).join(u'|'), "Hauptplatz 1|9220|Velden");
    // These four carry the address as one line. Joining the stored fields without splitting the
    // street first would give "Hauptplatz 1, 9220 Velden, 9220 Velden".
    EXPECT_EQ(load_spenden_vereinsdaten(c).adresse, "Hauptplatz 1, 9220 Velden");
    EXPECT_EQ(prae_jahresmeldung(c, 2026).vereinsadresse, "Hauptplatz 1, 9220 Velden");
    EXPECT_EQ(get_steuer_daten(c, 2026).vereinsadresse, "Hauptplatz 1, 9220 Velden");
    EXPECT_EQ(get_quartal_daten(c, 2026, 1).vereinsadresse, "Hauptplatz 1, 9220 Velden");
}

TEST_F(DbTest, TheDonationCardStoresTheAddressInItsParts) {
    const UserRecord kassier = test::user_of("Kassier");
    save_spenden_vereinsdaten(kassier, "Seestraße 4, 9220 Velden", "SO 1");
    Connection c;
    EXPECT_EQ(QStringList({get_config(c, "vereinsadresse"), get_config(c, "vereins_plz"), get_config(c, "vereins_ort")})
                  .join(u'|'),
              "Seestraße 4|9220|Velden");
    try {
        save_spenden_vereinsdaten(kassier, "Seestraße 4", "SO 2");
        // ADD_FAILURE records the failure but does not leave the test, so the check of the SO
        // number below still runs.
        ADD_FAILURE() << "nur die Straße gespeichert";
    } catch (const InputError &e) {
        EXPECT_EQ(e.message(), "Vereinsadresse bitte vollständig als „Straße Nr., PLZ Ort“ eingeben (z.B. Hauptplatz 1, "
                               "9220 Velden).");
    }
    EXPECT_EQ(get_config(c, "so_nummer"), "SO 1"); // nothing written
}

/// The books as they were before the migration that splits the address.
int kVorAdressMigration() {
    // The migration is found by its text, not by a fixed number. Whoever changes that text has to
    // change it here too; a result of zero or less then fails at the next line.
    const int n = test::migration_nummer(
        QStringLiteral("Einnahmenkonto der Rechnungen, Konto 5450 für PRAE, Vereinsadresse getrennt"));
    EXPECT_GT(n, 0);
    // If the migration has number n, a db_version of n - 1 marks it as still to be done.
    return n - 1;
}

TEST_F(DbTest, TheMigrationSplitsAWholeAddress) {
    Connection c;
    set_config(c, "vereinsadresse", "Hauptplatz 1, 9220 Velden");
    set_config(c, "vereins_plz", "");
    set_config(c, "vereins_ort", "");
    // Just the version number goes back. The tables keep the layout the fixture gave them, so the
    // migrations run here must cope with a layout that is already newer.
    set_config(c, "db_version", QString::number(kVorAdressMigration()));
    c.commit();
    run_migrations(c, "admin");
    EXPECT_EQ(QStringList({get_config(c, "vereinsadresse"), get_config(c, "vereins_plz"), get_config(c, "vereins_ort")})
                  .join(u'|'),
              "Hauptplatz 1|9220|Velden");
    // Old and new state are joined in one audit entry under the field vereinsadresse, all three
    // parts on both sides. The empty old postcode and town leave the bare bars before the arrow.
    EXPECT_EQ(c.scalar("SELECT alter_wert || ' → ' || neuer_wert FROM audit_log WHERE feld = 'vereinsadresse'").toString(),
              "Hauptplatz 1, 9220 Velden |  |  → Hauptplatz 1 | 9220 | Velden");
}

// A street alone is refused as new input, but must pass when it equals what is stored. The
// comparison ignores blanks at the ends: " Hauptplatz 1 " counts as the stored "Hauptplatz 1".
TEST_F(DbTest, AnIncompleteAddressLeftAsShownKeepsTheSoNumberSavable) {
    {
        Connection c;
        set_config(c, "vereinsadresse", "Hauptplatz 1");
        c.commit();
    }
    save_spenden_vereinsdaten(test::user_of("Kassier"), " Hauptplatz 1 ", "SO 9");
    Connection c;
    EXPECT_EQ(get_config(c, "so_nummer"), "SO 9");
    EXPECT_EQ(get_config(c, "vereinsadresse"), "Hauptplatz 1");
}

// The migration, a payment under the invoice number and a PRAE payout with
// its cancellations all write through the one audit path: the hash chain
// and the seal of the chart stay intact.
TEST_F(DbTest, TheChainStaysIntactThroughMigrationPaymentAndPayout) {
    // The key has to be set before the first run_migrations, because the chain cannot be laid
    // without it.
    set_chain_key_from_database_key(QByteArrayLiteral("lZ0wJ8p8Jm9v3B2yXc4WQk1h6GkqvQ3u8c3fYxX2a1Q="));
    db_connection([](Connection &c) { run_migrations(c); }); // lays the chain that waited for its key
    db_connection([](Connection &c) {
        set_config(c, "vereinsadresse", "Hauptplatz 1, 9220 Velden");
        audit_log(c, "admin", "UPDATE", "config", QVariant(), "Vereinsstammdaten gespeichert");
        set_config(c, "db_version", QString::number(kVorAdressMigration()));
        c.commit();
        run_migrations(c, "admin");
    });
    const UserRecord kassier = test::user_of("Kassier");
    RechnungInput in;
    in.kundeName = "Gasthof Post";
    in.datum = "02.03.2026";
    in.positionen = {PositionInput{"Saalmiete", "1", "Stk", "80"}};
    const GespeicherteRechnung r = save_rechnung(kassier, in);
    rechnung_bezahlt(kassier, r.id, Zahlungsweg::Bank, QDate(2026, 3, 30));
    PraeEmpfaengerInput e;
    e.vorname = "Anna";
    e.nachname = "Berger";
    PraeAuszahlungInput p;
    p.empfaenger_id = save_prae_empfaenger(kassier, e);
    p.datum = "04.05.2026";
    p.betrag = "60";
    // The unnamed Connection ends with this statement, so it is closed before the payout is saved.
    p.zahlungsart_id = Connection().scalar("SELECT id FROM zahlungsarten WHERE bezeichnung = 'Kassa'").toLongLong();
    // Keeping the returned id in p makes the next save change this payout from 60 to 70 instead of
    // adding a second one. The delete then cancels that same payout.
    p.id = save_prae_auszahlung(kassier, p, true).id;
    p.betrag = "70";
    save_prae_auszahlung(kassier, p, true);
    delete_prae_auszahlung(kassier, p.id);
    Connection c;
    EXPECT_EQ(get_config(c, "vereins_plz"), "9220");
    const KettenPruefung k = verify_chain(c);
    EXPECT_TRUE(k.intakt()) << static_cast<int>(k.status);
    EXPECT_EQ(k.buchungen, 3); // the payment and the payout booked twice, cancellations included
    // The key was not stored with the fixture's data, so the test resets it itself; otherwise it
    // would still be set for tests that run later in the same process.
    set_chain_key({});
}
