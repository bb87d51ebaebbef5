/*
 * Checks the parts around the daily bookkeeping: dashboard figures and layout, the first-run setup
 * with its example data, the acceptance of the legal texts and the crash report. The database
 * tests build on DbTest and mostly write in one db_connection call and read in a later one. Tests
 * whose results depend on the day pass a date in, since fiscal year, receipt numbers and report
 * names are derived from it. Receipt numbers link two areas: the dashboard warns of gaps in them,
 * and the example bookings must not cause one. Layout, text catalogue and crash report are tested
 * without DbTest.
 */
#include "app/crash_report.h"
#include "app/dashboard.h"
#include "app/onboarding.h"
#include "buchhaltung/belegnr.h"
#include "config/constants.h"
#include "db/audit.h"
#include "db/config_store.h"
#include "db/connection.h"
#include "legal/rechtstexte.h"
#include "temp_data_dir.h"
#include "util/errors.h"

#include <QDir>
#include <QFile>
#include <QUrl>

#include <gtest/gtest.h>

using namespace velmora;
using velmora::test::DbTest;

namespace {

// A booking with a chosen payment type (by name) and account number.
void book(Connection &c, const QString &datum, const QString &belegnr, double betrag, const QString &konto,
          const QString &za, int storniert = 0, const QString &typ = QStringLiteral("EA")) {
    // Values follow the question marks, not the parameter list: typ is third here but last in the
    // signature. Account and payment type are looked up by subquery, so a name that matches
    // nothing gives NULL. An empty za is bound as NULL, which equals no row, and the booking then
    // has no payment type, as the transfer below needs.
    c.exec(QStringLiteral(
               "INSERT INTO buchungen (datum, belegnr, buchungstyp, konto_id, betrag, zahlungsart_id, "
               "storniert, erstellt_am) VALUES (?, ?, ?, (SELECT id FROM konten WHERE kontonr = ?), ?, "
               "(SELECT id FROM zahlungsarten WHERE bezeichnung = ?), ?, '2026-01-01 00:00:00')"),
           {datum, belegnr, typ, konto, betrag, za.isEmpty() ? QVariant() : QVariant(za), storniert});
}

} // namespace

class DashboardDataTest : public DbTest {};

// Each of the seven bookings stands for one rule. Income, expenses and balance cover the fiscal
// year 2026, in which the given day lies, while cash and bank run over all years.
TEST_F(DashboardDataTest, FiguresOnKnownData) {
    db_connection([](Connection &c) {
        // The opening balance goes on whichever asset account comes first. It must raise the cash
        // figure by 20.00 without turning up in the income of 100.10.
        const QString aktiv =
            c.scalar(QStringLiteral("SELECT kontonr FROM konten WHERE typ = 'Aktiv' LIMIT 1")).toString();
        book(c, QStringLiteral("2026-01-01"), QStringLiteral("ERÖFFNUNG-KASSA"), 20.00, aktiv,
             QStringLiteral("Kassa"));
        // Last year's booking: absent from income, but its 50.00 is still in the cash box.
        book(c, QStringLiteral("2025-12-31"), QStringLiteral("2025-0001"), 50.00, QStringLiteral("4000"),
             QStringLiteral("Kassa"));
        book(c, QStringLiteral("2026-01-10"), QStringLiteral("2026-0001"), 100.10, QStringLiteral("4000"),
             QStringLiteral("Bank"));
        book(c, QStringLiteral("2026-02-01"), QStringLiteral("2026-0002"), 30.05, QStringLiteral("5000"),
             QStringLiteral("Kassa"));
        // Cancelled, with an amount so large that it would stand out in any sum it slipped into.
        book(c, QStringLiteral("2026-03-01"), QStringLiteral("2026-0009"), 999.00, QStringLiteral("4000"),
             QStringLiteral("Bank"), 1);
        // A transfer on an income account without payment type: it adds nothing to income, cash or
        // bank, but counts as a booking.
        book(c, QStringLiteral("2026-03-02"), QStringLiteral("UM2026-0001"), 10.00, QStringLiteral("4000"),
             QString(), 0, QStringLiteral("UM"));
        // Lies after the given day and outside its fiscal year, so expenses ignore it, yet the
        // bank figure still loses 7.00.
        book(c, QStringLiteral("2027-01-05"), QStringLiteral("2027-0001"), 7.00, QStringLiteral("5000"),
             QStringLiteral("Bank"));
        c.exec(QStringLiteral("INSERT INTO mitglieder (mitgliedsnr, vorname, nachname, status) VALUES "
                              "('M-0001','A','B','aktiv'), ('M-0002','C','D','ausgetreten')"));
        c.exec(QStringLiteral(
            "INSERT INTO rechnungen (rechnungsnr, datum, kunde_name, status) VALUES "
            "('RE-2026-0001','2026-01-01','X','offen'), ('RE-2026-0002','2026-01-01','Y','bezahlt')"));
        // Only 2026-0001 gets a file, which leaves the other bookings for the count of missing
        // receipts.
        c.exec(QStringLiteral("INSERT INTO belege (buchung_id, dateiname, original_name) "
                              "SELECT id, 'a.pdf', 'a.pdf' FROM buchungen WHERE belegnr = '2026-0001'"));
        c.commit();
    });
    const DashData d = db_connection([](Connection &c) { return dash_data(c, QDate(2026, 3, 25)); });
    EXPECT_DOUBLE_EQ(d.einnahmen, 100.10);
    EXPECT_DOUBLE_EQ(d.ausgaben, 30.05);
    // Binary fractions rarely add up exactly, so computed figures get a tolerance. By hand: 100.10
    // − 30.05 = 70.05 here, 39.95 in cash and 93.10 at the bank.
    EXPECT_NEAR(d.saldo, 70.05, 1e-9);
    EXPECT_NEAR(d.kassa, 20.00 + 50.00 - 30.05, 1e-9) << "all-time, opening balance added, transfer ignored";
    EXPECT_NEAR(d.bank, 100.10 - 7.00, 1e-9) << "cancelled booking left out";
    EXPECT_EQ(d.anz_wj, 4) << "opening, two bookings and the transfer in 2026";
    // Seven bookings less the cancelled one.
    EXPECT_EQ(d.anz_gesamt, 6);
    EXPECT_EQ(d.anz_mitgl, 1);
    EXPECT_EQ(d.offene_re, 1);
    // The six bookings that are not cancelled, less the one with a file. Opening balance, transfer
    // and the other years count here too.
    EXPECT_EQ(d.fehl_belege, 5);
}

// Between 0002 and 0009 six numbers are missing, 0003 to 0008: five are named and the sixth
// becomes "+1 weitere".
TEST_F(DashboardDataTest, GapWarningListsFiveAndCountsTheRest) {
    db_connection([](Connection &c) {
        for (const char *nr : {"2026-0001", "2026-0002", "2026-0009"})
            book(c, QStringLiteral("2026-02-01"), QString::fromLatin1(nr), 1, QStringLiteral("4000"),
                 QStringLiteral("Bank"));
        c.commit();
    });
    const DashData d = db_connection([](Connection &c) { return dash_data(c, QDate(2026, 3, 25)); });
    EXPECT_EQ(luecken_text(d.luecken), QStringLiteral("⚠️  Belegnummern-Lücken: 2026-0003, 2026-0004, "
                                                      "2026-0005, 2026-0006, 2026-0007 (+1 weitere)"));
    EXPECT_TRUE(luecken_text({}).isEmpty());
}

// With a start in July, 25.03.2026 belongs to the fiscal year that began in 2025, so the numbers
// of 2025 are checked and 0002 without 0001 is a gap. The booking 2026-0003 lies in the same
// fiscal year but bears another year, so 2026-0001 and 2026-0002 are not reported.
TEST_F(DashboardDataTest, GapCheckUsesTheYearTheFiscalYearStartsIn) {
    db_connection([](Connection &c) {
        set_config(c, QStringLiteral("wj_start_monat"), QStringLiteral("7"));
        book(c, QStringLiteral("2025-08-01"), QStringLiteral("2025-0002"), 1, QStringLiteral("4000"),
             QStringLiteral("Bank"));
        book(c, QStringLiteral("2026-02-01"), QStringLiteral("2026-0003"), 1, QStringLiteral("4000"),
             QStringLiteral("Bank"));
        c.commit();
    });
    const DashData d = db_connection([](Connection &c) { return dash_data(c, QDate(2026, 3, 25)); });
    EXPECT_EQ(d.luecken, QStringList{QStringLiteral("2025-0001")});
}

// Nothing stored, JSON that is no object, and an object without kpis all fall back to the whole
// default, even if tiles are given. Once kpis is there it counts, an empty list included, and just
// the missing tiles are filled in.
TEST(DashboardLayoutTest, StoredLayoutCountsOnlyWithKpis) {
    const DashboardLayout def{DASHBOARD_DEFAULT_KPIS(), DASHBOARD_DEFAULT_TILES()};
    EXPECT_EQ(parse_dashboard_layout(QString()), def);
    EXPECT_EQ(parse_dashboard_layout(QStringLiteral("[1,2]")), def);
    EXPECT_EQ(parse_dashboard_layout(QStringLiteral("{\"tiles\":[\"nav_suche\"]}")), def);
    EXPECT_EQ(parse_dashboard_layout(QStringLiteral("{\"kpis\":[]}")),
              (DashboardLayout{{}, DASHBOARD_DEFAULT_TILES()}));
    const DashboardLayout own{{QStringLiteral("kpi_saldo")},
                              {QStringLiteral("nav_suche"), QStringLiteral("nav_buchung")}};
    // Writing and reading back must give the same layout, the order of the tiles included.
    EXPECT_EQ(parse_dashboard_layout(dashboard_layout_json(own)), own);
    // Pins the number of tiles on offer, so adding or removing one means changing this figure.
    EXPECT_EQ(DASHBOARD_TILES().size(), 31);
}

class OnboardingTest : public DbTest {};

// Day and month stand or fall together: for 5 and 13 the valid day is dropped as well, and the
// result is 1 January, not the 5th of some month.
TEST_F(OnboardingTest, FiscalYearInputIsBoundedOrFallsBackToFirstJanuary) {
    struct Case {
        const char *tag, *monat;
        int t, m;
    };
    for (const Case c :
         {Case{"31", "04", 1, 1}, Case{"15", "7", 15, 7}, Case{"", "", 1, 1}, Case{"x", "3", 1, 1},
          Case{"28", "12", 28, 12}, Case{"0", "5", 1, 1}, Case{"5", "13", 1, 1}}) {
        // No case expects 0, so a call that left the outputs untouched would fail.
        int t = 0, m = 0;
        onboarding_wj_start(QString::fromLatin1(c.tag), QString::fromLatin1(c.monat), t, m);
        EXPECT_EQ(t, c.t) << c.tag << "." << c.monat;
        EXPECT_EQ(m, c.m) << c.tag << "." << c.monat;
    }
    // The blanks around the name have to be gone in the stored value. The last argument turns the
    // example data off, so bookings and members stay empty.
    db_connection([](Connection &c) {
        finish_onboarding(c, QStringLiteral(" Turnverein "), QStringLiteral("15"), QStringLiteral("7"),
                          false);
    });
    db_connection([](Connection &c) {
        EXPECT_EQ(get_config(c, QStringLiteral("vereinsname")), QStringLiteral("Turnverein"));
        EXPECT_EQ(get_config(c, QStringLiteral("wj_start_tag")), QStringLiteral("15"));
        EXPECT_EQ(get_config(c, QStringLiteral("wj_start_monat")), QStringLiteral("7"));
        EXPECT_EQ(c.scalar(QStringLiteral("SELECT COUNT(*) FROM buchungen")).toInt(), 0);
        EXPECT_EQ(c.scalar(QStringLiteral("SELECT COUNT(*) FROM mitglieder")).toInt(), 0);
        // Even the admin, who is asked before the setup, is not asked again.
        EXPECT_FALSE(needs_onboarding(c, test::user_of("Admin", "admin")));
    });
}

// Sixty days before 10.02.2026 is 12.12.2025, so the first example booking takes a number of 2025
// although the setup runs in 2026.
TEST_F(OnboardingTest, ExampleDataAcrossTheYearBoundary) {
    const QDate today(2026, 2, 10);
    const auto r = db_connection([&](Connection &c) {
        // offered to who may change the settings (Admin, Kassier), not to the chair, a member or an auditor
        EXPECT_TRUE(needs_onboarding(c, test::user_of("Admin", "admin")));
        EXPECT_FALSE(needs_onboarding(c, test::user_of("Obmann", "obmann"))); // sets name and fiscal year
        EXPECT_TRUE(needs_onboarding(c, test::user_of("Kassier", "kassier")));
        EXPECT_FALSE(needs_onboarding(c, test::user_of("Mitglied", "mitglied")));
        EXPECT_FALSE(needs_onboarding(c, test::user_of("Rechnungspruefer", "pruefer")));
        // Has to come after the role checks: once the setup is finished, needs_onboarding is false
        // for the admin too, and the checks would prove nothing.
        return finish_onboarding(c, QStringLiteral("Verein"), QStringLiteral("1"), QStringLiteral("1"), true,
                                 today);
    });
    EXPECT_EQ(r.buchungen, 14);
    EXPECT_EQ(r.mitglieder, 5);
    db_connection([&](Connection &c) {
        Query q = c.query(QStringLiteral("SELECT datum, belegnr, benutzer_id, beschreibung FROM buchungen ORDER BY id"));
        // An ASSERT, since the lines below read from this row.
        ASSERT_TRUE(q.next());
        EXPECT_EQ(q.text("datum"), today.addDays(-60).toString(Qt::ISODate));
        EXPECT_EQ(q.text("belegnr"), QStringLiteral("2025-0001"));
        EXPECT_EQ(q.integer("benutzer_id"), 1);
        EXPECT_EQ(q.text("beschreibung"), QStringLiteral("Mitgliedsbeiträge Jänner (Beispiel)"));
        EXPECT_EQ(
            c.scalar(QStringLiteral("SELECT COUNT(*) FROM audit_log WHERE tabelle = 'buchungen' AND aktion = 'INSERT'"))
                .toInt(),
            14); // each example booking has its INSERT entry, which seals it into the hash chain
        EXPECT_EQ(
            c.scalar(QStringLiteral("SELECT eintrittsdatum FROM mitglieder WHERE mitgliedsnr = 'M-0003'"))
                .toString(),
            today.addDays(-365).toString(Qt::ISODate));
    });
}

// The examples take the normal receipt numbers of the year they are dated
// in: no year they touch shows a gap (in January they used to flag 13).
TEST_F(OnboardingTest, ExampleBookingsRunWithoutGapsInEveryYear) {
    // The 14 bookings split by the day given: all in 2026 for June, 4 and 10 for 10.02.2026, 13
    // and 1 for 05.01.2027. A year with a single booking lists its number twice, as first and as
    // last.
    const struct {
        QDate heute;
        QStringList nummern; // first and last number per year, in booking order
    } faelle[] = {
        {QDate(2026, 6, 1), {"2026-0001", "2026-0014"}},
        {QDate(2026, 2, 10), {"2025-0001", "2025-0004", "2026-0001", "2026-0010"}},
        {QDate(2027, 1, 5), {"2026-0001", "2026-0013", "2027-0001", "2027-0001"}},
    };
    for (const auto &f : faelle) {
        db_connection([&](Connection &c) {
            // The cases share one database, so bookings and members of the previous pass must go;
            // otherwise the numbers would run on from them.
            c.exec(QStringLiteral("DELETE FROM buchungen"));
            c.exec(QStringLiteral("DELETE FROM mitglieder"));
            finish_onboarding(c, QStringLiteral("Verein"), {}, {}, true, f.heute);
        });
        Connection c;
        QStringList grenzen;
        QString jahr, letzte;
        Query q = c.query(QStringLiteral("SELECT belegnr, beschreibung FROM buchungen ORDER BY id"));
        while (q.next()) {
            const QString nr = q.text(0);
            EXPECT_TRUE(q.text(1).endsWith(QStringLiteral(" (Beispiel)"))) << q.text(1).toStdString();
            // jahr starts empty, so the first row opens a year, and the empty letzte keeps a year
            // that never was from being closed.
            if (nr.left(4) != jahr) {
                if (!letzte.isEmpty()) grenzen << letzte;
                grenzen << nr;
                jahr = nr.left(4);
            }
            letzte = nr;
        }
        // No change of year follows the last booking, so its year is closed here.
        grenzen << letzte;
        EXPECT_EQ(grenzen, f.nummern) << f.heute.toString(Qt::ISODate).toStdString();
        // All three years are checked in every pass; one without bookings must report no gap
        // either.
        for (const QString &j : {QStringLiteral("2025"), QStringLiteral("2026"), QStringLiteral("2027")})
            EXPECT_TRUE(check_belegnr_luecken(c, j).isEmpty()) << j.toStdString();
    }
}

// One of the 14 bookings needs account 4220, and one of the 5 example members clashes with the
// M-0002 already there. Each is left out alone, which gives 13 and 4, and the rest goes in.
TEST_F(OnboardingTest, MissingAccountSkipsOnlyItsBooking) {
    db_connection([](Connection &c) {
        c.exec(QStringLiteral("DELETE FROM konten WHERE kontonr = '4220'"));
        c.exec(QStringLiteral(
            "INSERT INTO mitglieder (mitgliedsnr, vorname, nachname) VALUES ('M-0002', 'Schon', 'Da')"));
        c.commit();
    });
    const auto r = db_connection([](Connection &c) {
        return finish_onboarding(c, QStringLiteral("Verein"), {}, {}, true, QDate(2026, 6, 1));
    });
    EXPECT_EQ(r.buchungen, 13);
    EXPECT_EQ(r.mitglieder, 4);
    db_connection([](Connection &c) {
        // the skipped booking leaves no gap
        EXPECT_TRUE(c.exists(QStringLiteral("SELECT 1 FROM buchungen WHERE belegnr = '2026-0013'")));
        EXPECT_FALSE(c.exists(QStringLiteral("SELECT 1 FROM buchungen WHERE belegnr = '2026-0014'")));
        EXPECT_TRUE(check_belegnr_luecken(c, QStringLiteral("2026")).isEmpty());
    });
}

// A name of blanks counts as empty. Example data is asked for, so the zero bookings below show
// that the refusal came first.
TEST_F(OnboardingTest, EmptyNameIsRefusedBeforeWriting) {
    EXPECT_THROW(
        db_connection([](Connection &c) { finish_onboarding(c, QStringLiteral("   "), {}, {}, true); }),
        InputError);
    db_connection([](Connection &c) {
        EXPECT_TRUE(get_config(c, QStringLiteral("onboarding_done")).isEmpty());
        EXPECT_EQ(c.scalar(QStringLiteral("SELECT COUNT(*) FROM buchungen")).toInt(), 0);
    });
}

// Acceptance is tied to the version of the text, not just to having agreed once.
TEST_F(OnboardingTest, LegalAcceptanceAndOutdatedVersion) {
    db_connection([](Connection &c) {
        EXPECT_TRUE(needs_legal_acceptance(c));
        // The time is passed in, so the stored stamp can be compared to the second.
        accept_legal_texts(c, QDateTime(QDate(2026, 3, 1), QTime(9, 30)));
    });
    db_connection([](Connection &c) {
        EXPECT_FALSE(needs_legal_acceptance(c));
        EXPECT_EQ(get_config(c, QStringLiteral("eula_accepted_at")), QStringLiteral("2026-03-01 09:30:00"));
        // The texts are accepted before login, so no user can be named: this text stands in place
        // of one, and the audit entry runs under System.
        EXPECT_EQ(get_config(c, QStringLiteral("eula_accepted_by")),
                  QStringLiteral("Erstakzeptanz (vor Login)"));
        EXPECT_EQ(c.scalar(QStringLiteral(
                               "SELECT details FROM audit_log WHERE aktion = 'INSERT' AND tabelle = 'config' "
                               "AND benutzer = 'System'"))
                      .toString(),
                  QStringLiteral("Rechtliche Hinweise akzeptiert (EULA v3.1)"));
        // Puts the stored version behind the 3.1 of the current text, which alone must bring the
        // question back.
        set_config(c, QStringLiteral("eula_version"), QStringLiteral("3.0"));
        c.commit();
        EXPECT_TRUE(needs_legal_acceptance(c));
    });
}

TEST(RechtstexteTest, CatalogueAndAllInOne) {
    for (const char *k :
         {"haftungsausschluss", "eula", "agb", "dsgvo", "widerruf", "drittanbieter", "kurzhinweis"})
        EXPECT_FALSE(get_rechtstext(QString::fromLatin1(k)).isEmpty()) << k;
    // An unknown key gives an empty text, not an exception.
    EXPECT_TRUE(get_rechtstext(QStringLiteral("gibtsnicht")).isEmpty());
    EXPECT_TRUE(get_rechtstext(QStringLiteral("eula")).contains(QStringLiteral("Version 3.1")));
    const QString all = get_all_rechtstexte();
    // Each character of the rule is U+2550, a double horizontal line, and the heading follows it
    // without a line break.
    EXPECT_TRUE(all.startsWith(QStringLiteral("\n\n") + QString(80, QChar(0x2550)) +
                               QStringLiteral("HAFTUNGSAUSSCHLUSS")));
    // In the joined text the privacy notice comes before the general terms.
    EXPECT_LT(all.indexOf(QStringLiteral("DATENSCHUTZHINWEIS")),
              all.indexOf(QStringLiteral("ALLGEMEINE GESCHÄFTSBEDINGUNGEN")));
}

TEST(CrashReportTest, ReportFileMailLinkAndLogLines) {
    test::TempDataDir dir;
    const Paths &p = paths();
    // No log file yet: a fresh folder of its own.
    const QString emptyLogs = dir.file(QStringLiteral("leer"));
    QDir().mkpath(emptyLogs);
    // An empty folder and an empty path give the same notice, so the caller gets readable text in
    // both cases.
    EXPECT_EQ(recent_log_lines(emptyLogs), QStringLiteral("(keine Logdateien gefunden)"));
    EXPECT_EQ(recent_log_lines(QString()), QStringLiteral("(keine Logdateien gefunden)"));

    // Two months: the newer one counts, last 50 lines only.
    QFile older(QDir(emptyLogs).filePath(QStringLiteral("velmoraverein_202601.log")));
    older.open(QIODevice::WriteOnly);
    older.write("alt\n");
    older.close();
    QFile newer(QDir(emptyLogs).filePath(QStringLiteral("velmoraverein_202602.log")));
    newer.open(QIODevice::WriteOnly);
    for (int i = 1; i <= 60; ++i)
        newer.write(QStringLiteral("Zeile %1\n").arg(i).toUtf8());
    // Closing writes out what QFile still buffers; otherwise the lines read next could be
    // incomplete.
    newer.close();
    const QString lines = recent_log_lines(emptyLogs);
    // Of 60 lines the last 50 start at 11, and "alt" from the older month does not appear. The
    // line break at the end of the file is dropped.
    EXPECT_TRUE(lines.startsWith(QStringLiteral("Zeile 11\n")));
    EXPECT_TRUE(lines.endsWith(QStringLiteral("Zeile 60")));

    // generate_error_report is handed only the crash and the time; data folder and log folder come
    // from these settings, so they have to be set first.
    set_crash_settings({p.baseDir, VERSION, p.logDir});
    // Longer than the 200 characters that the mail allows, so the report and the mail can be told
    // apart: the file keeps all 500.
    const QString longMsg = QString(500, QLatin1Char('x'));
    const CrashInfo info{QStringLiteral("std::runtime_error"), longMsg, QStringLiteral("  #0 irgendwo")};
    const QDateTime when(QDate(2026, 3, 15), QTime(10, 15, 0));
    const QString path = generate_error_report(info, when);
    // The name carries the time down to the second, here 2026-03-15 10:15:00.
    EXPECT_EQ(path, QDir(p.logDir).filePath(QStringLiteral("error_report_20260315_101500.txt")));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(f.readAll());
    EXPECT_TRUE(text.contains(QStringLiteral("std::runtime_error: ") + longMsg))
        << "whole message in the file";
    EXPECT_TRUE(text.contains(QStringLiteral("  Erstellt am: 15.03.2026 10:15:00")));
    EXPECT_TRUE(text.contains(QStringLiteral("Datenverzeichnis: ") + p.baseDir));
    EXPECT_TRUE(text.contains(QStringLiteral("LETZTE LOG-EINTRÄGE:\n") + QString(80, QChar(0x2500))));
    EXPECT_TRUE(text.contains(QStringLiteral("  Bitte senden Sie diesen Bericht an: ") + SUPPORT_EMAIL));

    // A second crash in the same second replaces the report.
    // (closed first: Windows replaces no file that is open)
    f.close();
    generate_error_report(CrashInfo{QStringLiteral("X"), QStringLiteral("zweiter"), {}}, when);
    // f still points to the first path, so finding the second message there shows that both
    // reports share one name.
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QString::fromUtf8(f.readAll()).contains(QStringLiteral("X: zweiter")));

    const QString mail = crash_mailto(info, path, VERSION);
    // Blanks must be encoded as %20. The version is written out here, so this text has to change
    // along with VERSION.
    EXPECT_TRUE(mail.startsWith(QStringLiteral("mailto:") + SUPPORT_EMAIL +
                                QStringLiteral("?subject=Fehlerbericht%20VelmoraVerein%20v6.1.0&body=")));
    // The 5 skips "body=" itself. Decoding first lets the checks below compare plain text, line
    // breaks included.
    const QString body =
        QUrl::fromPercentEncoding(mail.mid(mail.indexOf(QStringLiteral("body=")) + 5).toUtf8());
    // The message is cut to 200 characters and the line ends right there; the next check makes
    // sure that no 201st got through.
    EXPECT_TRUE(body.contains(QStringLiteral("Fehler: std::runtime_error: ") +
                              QString(200, QLatin1Char('x')) + QStringLiteral("\n")));
    EXPECT_FALSE(body.contains(QString(201, QLatin1Char('x'))));
    // The body opens with the path of the report, so the reader of the mail text sees which file
    // belongs to it.
    EXPECT_TRUE(
        body.startsWith(QStringLiteral("Fehlerbericht im Anhang:\n") + path + QStringLiteral("\n\n")));
}
