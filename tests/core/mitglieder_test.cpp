/*
 * Tests the member register from number assignment through saving, editing and exit to the list
 * and the statistics. Input starts from anna() and goes through save_mitglied; where a test needs
 * a particular stored state, mitglied_roh puts the row there directly. Results are mostly compared
 * as whole rows joined by "|", together with the audit entry, so a change in the stored form of a
 * date or fee shows up here.
 */
#include "mitglieder_support.h"

#include "db/connection.h"
#include "mitglieder/mitglieder.h"
#include "util/decimal.h"

#include <gtest/gtest.h>

using namespace velmora;
using namespace velmora::test;

namespace {

// The blanks around title, first name and note and the one-digit day and month are part of the
// test data: the creation test expects " Dr. " to be stored as "Dr." and 5.3.1980 as 1980-03-05.
// Tidying the values would leave that conversion untested.
MitgliedInput anna() {
    MitgliedInput in;
    in.titel = QStringLiteral(" Dr. ");
    in.vorname = QStringLiteral(" Anna ");
    in.nachname = QStringLiteral("Berger");
    in.geburtsdatum = QStringLiteral("5.3.1980");
    in.beitrag = QStringLiteral("12,50");
    in.notiz = QStringLiteral("  Gründungsmitglied ");
    return in;
}

} // namespace

TEST_F(DbTest, MemberNumberFollowsTheNewestNumberedMember) {
    // The next number is the one of the last created M- member plus one, not the highest plus one:
    // M-0100 followed by M-0042 gives M-0043. Members with no number or with another prefix are
    // passed over, but M-abc does match the pattern, reads as 0 and so gives M-0001. Four digits
    // are a minimum width, hence M-10000 after M-9999.
    const struct {
        const char *name;
        QStringList vorhanden; // numbers in creation order ("" = none)
        const char *naechste;
    } faelle[] = {
        {"leer", {}, "M-0001"},
        {"nach 9 kommt 10", {"M-0008", "M-0009"}, "M-0010"},
        {"neueste, nicht größte", {"M-0100", "M-0042"}, "M-0043"},
        {"ohne Nummer zählt nicht", {"M-0005", ""}, "M-0006"},
        {"fremdes Muster zählt nicht", {"M-0003", "X-0099"}, "M-0004"},
        {"Kleinbuchstaben passen (LIKE)", {"m-0007"}, "M-0008"},
        {"unlesbar gibt 0", {"M-0004", "M-abc"}, "M-0001"},
        {"fünfstellig", {"M-9999"}, "M-10000"},
    };
    for (const auto &f : faelle) {
        db_connection([](Connection &c) {
            // Each case needs an empty table, because the rule looks at creation order and a
            // member from the previous case would count. The delete is committed before
            // mitglied_roh writes through a connection of its own.
            c.exec("DELETE FROM mitglieder");
            c.commit();
        });
        for (const QString &nr : f.vorhanden)
            mitglied_roh(nr, "A", "B");
        Connection c;
        EXPECT_EQ(naechste_mitgliedsnr(c), QString::fromUtf8(f.naechste)) << f.name;
    }
}

TEST_F(DbTest, CreatingAMemberStoresTrimmedValuesAndItsAuditEntry) {
    const auto m = save_mitglied(rolle("Mitglied", "maria"), anna());
    EXPECT_EQ(m.mitgliedsnr, "M-0001");
    // The two adjoining separators after the birth date stand for the entry date, which anna()
    // leaves open.
    EXPECT_EQ(zeilen("SELECT mitgliedsnr, titel, vorname, nachname, geburtsdatum, eintrittsdatum, mitgliedsbeitrag, "
                     "status, notiz, erstellt_von FROM mitglieder"),
              QStringList({"M-0001|Dr.|Anna|Berger|1980-03-05||12.5|aktiv|Gründungsmitglied|maria"}));
    // The entry has to carry the id of the new row, and its text uses the trimmed names without
    // the title.
    EXPECT_EQ(zeilen("SELECT benutzer, aktion, tabelle, datensatz_id, details FROM audit_log WHERE tabelle = 'mitglieder'"),
              QStringList({QStringLiteral("maria|INSERT|mitglieder|%1|Mitglied angelegt: M-0001 – Anna Berger").arg(m.id)}));
    // a number an older member already holds is passed over
    mitglied_roh("M-0003", "C", "D");
    // The newest member now holds M-0002, so the rule proposes M-0003. That number is taken, so
    // the next save has to go on to M-0004.
    mitglied_roh("M-0002", "E", "F");
    EXPECT_EQ(save_mitglied(rolle("Admin"), anna()).mitgliedsnr, "M-0004");
}

TEST_F(DbTest, RefusedMemberInputWritesNothing) {
    // Each case changes one field of the otherwise valid anna(), so the message can be traced to
    // that field. 31.02.1980 has the right shape but is no calendar day, and 2020-01-01 is refused
    // because input takes the day first. The functions are plain pointers, so their lambdas cannot
    // capture anything.
    const struct {
        const char *name;
        void (*aendern)(MitgliedInput &);
        const char *meldung;
    } faelle[] = {
        {"Vorname leer", [](MitgliedInput &i) { i.vorname = "  "; }, "Vor- und Nachname sind Pflichtfelder."},
        {"Nachname leer", [](MitgliedInput &i) { i.nachname.clear(); }, "Vor- und Nachname sind Pflichtfelder."},
        {"Geburtsdatum", [](MitgliedInput &i) { i.geburtsdatum = "31.02.1980"; }, "Geburtsdatum ungültig (TT.MM.JJJJ)."},
        {"Eintrittsdatum", [](MitgliedInput &i) { i.eintrittsdatum = "2020-01-01"; }, "Eintrittsdatum ungültig (TT.MM.JJJJ)."},
        {"Beitrag Text", [](MitgliedInput &i) { i.beitrag = "abc"; },
         "Mitgliedsbeitrag ungültig: bitte einen Betrag wie 12,50 eingeben."},
        {"Beitrag negativ", [](MitgliedInput &i) { i.beitrag = "-5"; },
         "Mitgliedsbeitrag ungültig: bitte einen Betrag wie 12,50 eingeben."},
        {"Beitrag zu groß", [](MitgliedInput &i) { i.beitrag = "10000000000000000"; },
         "Betrag '10000000000000000' ist zu groß: höchstens 999.999.999,99 €."},
        {"Beitrag Zehntelcent", [](MitgliedInput &i) { i.beitrag = "12,505"; },
         "Betrag '12,505' hat mehr als zwei Nachkommastellen.\nBitte in Euro und Cent ohne Tausenderpunkt eingeben "
         "(z. B. 1234,50)."},
        {"Status", [](MitgliedInput &i) { i.status = "weg"; },
         "Ungültiger Status: bitte aktiv, inaktiv oder ausgetreten wählen."},
    };
    // Taken once around the whole loop. The figure includes audit_log, so a refusal must not leave
    // an entry there either.
    const qint64 vorher = schreibstand();
    for (const auto &f : faelle) {
        MitgliedInput in = anna();
        f.aendern(in);
        EXPECT_EQ(ablehnung([&] { save_mitglied(rolle("Kassier"), in); }), QString::fromUtf8(f.meldung)) << f.name;
    }
    EXPECT_EQ(schreibstand(), vorher);
}

TEST_F(DbTest, EditingKeepsNumberAndPrefillsWhatIsStored) {
    const auto m = save_mitglied(rolle("Kassier"), anna());
    Connection c;
    // The result is dereferenced unchecked, which is fine for a member saved just above. The birth
    // date comes back with leading zeros, 05.03.1980, and is passed to save_mitglied again below,
    // so the prefilled form has to be one the date check accepts.
    MitgliedInput in = mitglied_input_aus(*lade_mitglied(c, m.id));
    EXPECT_EQ(in.geburtsdatum, "05.03.1980");
    EXPECT_EQ(in.beitrag, "12.5");
    EXPECT_EQ(in.eintrittsdatum, "");
    in.nachname = QStringLiteral("Berger-Huber");
    in.beitrag = QStringLiteral("0");
    in.status = QStringLiteral("ausgetreten");
    save_mitglied(rolle("Kassier"), in, m.id);
    // Setting the status through the edit path leaves austrittsdatum empty; the exit date is
    // recorded by mitglied_austritt.
    EXPECT_EQ(zeilen("SELECT mitgliedsnr, nachname, geburtsdatum, mitgliedsbeitrag, status, austrittsdatum FROM mitglieder"),
              QStringList({"M-0001|Berger-Huber|1980-03-05|0.0|ausgetreten|"}));
    EXPECT_EQ(mitglied_input_aus(*lade_mitglied(c, m.id)).beitrag, ""); // a fee of 0 is not prefilled
    // The entry from creating the member is in the table as well, so the newest row is picked.
    EXPECT_EQ(zeilen("SELECT aktion, details FROM audit_log WHERE tabelle = 'mitglieder' ORDER BY id DESC LIMIT 1"),
              QStringList({"UPDATE|Mitglied bearbeitet: Anna Berger-Huber"}));
    // An id without a member is refused instead of being saved as a new member.
    EXPECT_EQ(ablehnung([&] { save_mitglied(rolle("Kassier"), in, 999); }), "Das Mitglied existiert nicht mehr.");
}

TEST_F(DbTest, ExitRecordsTheOldStatusAndToday) {
    const qint64 id = mitglied_roh("M-0001", "Ida", "Inaktiv", 0, "inaktiv");
    // The day is passed in, so the result does not depend on the clock.
    mitglied_austritt(rolle("Obmann", "obmann"), id, QDate(2026, 4, 7));
    EXPECT_EQ(zeilen("SELECT status, austrittsdatum FROM mitglieder"), QStringList({"ausgetreten|2026-04-07"}));
    // Here the change is logged as field, old value and new value, with details left empty. The
    // old value is inaktiv, so the status has to be read before it is overwritten.
    EXPECT_EQ(zeilen("SELECT benutzer, aktion, tabelle, datensatz_id, feld, alter_wert, neuer_wert, details FROM audit_log "
                     "WHERE tabelle = 'mitglieder'"),
              QStringList({QStringLiteral("obmann|UPDATE|mitglieder|%1|status|inaktiv|ausgetreten|").arg(id)}));
    // a member who left already gets the new date again
    mitglied_austritt(rolle("Obmann"), id, QDate(2026, 5, 1));
    EXPECT_EQ(zeilen("SELECT austrittsdatum FROM mitglieder"), QStringList({"2026-05-01"}));
}

TEST_F(DbTest, MemberListFiltersSortsAndFormatsCells) {
    mitglied_roh("M-0002", "Zoe", "Berger", 30, "inaktiv");
    mitglied_roh("", "Max", "Adam", 0, "ausgetreten");
    MitgliedInput in = anna();
    in.email = QStringLiteral("anna@example.at");
    in.funktion = QStringLiteral("Obfrau");
    in.beitrag = QStringLiteral("1234,5");
    // Becomes M-0003: Max was created last but has no number, so counting goes on from Zoe's
    // M-0002.
    save_mitglied(rolle("Admin"), in);
    Connection c;
    auto zellen = [&](MitgliedFilter f) {
        QStringList rows;
        for (const auto &m : mitglieder_liste(c, f))
            rows << mitglied_zellen(m).join(u'|');
        return rows;
    };
    // The input 1234,5 is shown with thousands point and two decimals; the missing phone value
    // becomes a dash.
    EXPECT_EQ(zellen(MitgliedFilter::Aktiv), QStringList({"M-0003|Dr. Anna Berger|anna@example.at|–|Obfrau|1.234,50 €|✅ Aktiv"}));
    // Sorted by last name, then first name: Adam comes first, and Anna Berger precedes Zoe Berger
    // although Zoe was inserted earlier. A fee of 0 is shown as a dash, not as 0,00 €.
    EXPECT_EQ(zellen(MitgliedFilter::Alle),
              QStringList({"–|Max Adam|–|–|–|–|🚪 Austritt", "M-0003|Dr. Anna Berger|anna@example.at|–|Obfrau|1.234,50 €|✅ Aktiv",
                           "M-0002|Zoe Berger|–|–|–|30,00 €|⏸ Inaktiv"}));
    EXPECT_EQ(zellen(MitgliedFilter::Ausgetreten).size(), 1);
    EXPECT_EQ(mitglied_filter_aus_text("AUSGETRETEN"), MitgliedFilter::Ausgetreten);
    // Text that matches no filter gives an empty result, which a caller has to check before using
    // the value.
    EXPECT_FALSE(mitglied_filter_aus_text("aktiv' OR 1=1 --").has_value());
}

TEST_F(DbTest, StatisticsCountEveryStatusAndSumActiveFeesExactly) {
    // In binary floating point 0.1 + 0.2 gives 0.30000000000000004, so the expected "0.3" holds
    // only if the fees are added as decimals. The two fees of 100 belong to an inactive and a
    // former member and would stand out if they were included.
    mitglied_roh("M-0001", "A", "A", 0.1);
    mitglied_roh("M-0002", "B", "B", 0.2);
    mitglied_roh("M-0003", "C", "C", 100, "inaktiv");
    mitglied_roh("M-0004", "D", "D", 100, "ausgetreten");
    Connection c;
    const MitgliederStatistik s = mitglieder_statistik(c);
    EXPECT_EQ(s.aktiv, 2);
    EXPECT_EQ(s.inaktiv, 1);
    EXPECT_EQ(s.ausgetreten, 1);
    EXPECT_EQ(s.beitraegeAktiv.to_string(), "0.3");
}

TEST_F(DbTest, EveryRoleKeepsTheRegister) {
    for (const char *r : {"Admin", "Kassier", "Obmann", "Rechnungspruefer", "Mitglied"})
        EXPECT_EQ(ablehnung([&] { save_mitglied(rolle(r), anna()); }), "(ausgeführt)") << r;
    // A role outside the five is refused. ablehnung catches InputError only, so the permission
    // error has to be one as well.
    EXPECT_EQ(ablehnung([&] { save_mitglied(rolle("Gast"), anna()); }), "Keine Berechtigung für diese Aktion.");
}
