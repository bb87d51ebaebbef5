/*
 * Checks the report, export and stichprobe commands by running the program against a prepared book
 * for 2025. The suite setup changes the initial password, fills the database through a shared
 * fixture and adds two accounts with lesser roles. The tests then compare text previews, read PDFs
 * back through pdftotext and look up in the database what an export and a sample drawing have
 * recorded. They share one directory, so the counts checked at the end cover everything the
 * administrator did before.
 */
#include "bericht_expected.h"
#include "bericht_fixture.h"
#include "db/connection.h"
#include "security/passwords.h"
#include "temp_data_dir.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include "cli_runner.h"
#include "encrypted_session.h"

#include <gtest/gtest.h>

using namespace velmora;

namespace {

using CliOut = test::CliResult;

// One data directory for all tests of this file: set up once (bcrypt and
// the first password change take a while), then only read or appended to.
class ReportCliTest : public ::testing::Test {
protected:
    static QTemporaryDir *tmp;
    static QString dataDir() { return tmp->path() + "/daten"; }
    static QString db() { return dataDir() + "/velmoraverein.db"; }

    // The global options go in front of the command, and the password travels in the environment
    // instead of the arguments.
    static CliOut cli(const QStringList &args, const QString &user = "admin", const QString &pw = "Neu#Pass12") {
        return test::run_cli(QStringList{"--data-dir", dataDir(), "--user", user} + args, {{"VELMORA_PASSWORD", pw}});
    }

    static void SetUpTestSuite() {
        tmp = new QTemporaryDir;
        // The initial password must be replaced first, since cli() logs in with the new one by
        // default.
        const CliOut r = test::run_cli({"--data-dir", dataDir(), "passwd"},
                                       {{"VELMORA_PASSWORD", "Start#Pass1"}, {"VELMORA_NEW_PASSWORD", "Neu#Pass12"}});
        ASSERT_EQ(r.code, 0) << r.err.toStdString();
        velmora::test::EncryptedSession session(dataDir()); // the CLI leaves only the encrypted file
        // Runs inside the session and before the connection below is opened. The expected texts
        // and amounts in the tests belong to the bookings entered here.
        velmora::test::statement_book(db());
        Connection c(db());
        c.exec("INSERT INTO benutzer (benutzername, passwort_hash, anzeigename, rolle, aktiv, erstellt_am) "
               "VALUES ('mitglied', ?, 'Mitglied', 'Mitglied', 1, '2025-01-01 00:00:00'), "
               "('obmann', ?, 'Obmann', 'Obmann', 1, '2025-01-01 00:00:00')",
               {velmora::test::quick_hash("Mit#Glied12"), velmora::test::quick_hash("Ob#Mann1234")});
        c.commit();
    }
    static void TearDownTestSuite() { delete tmp; }
};
QTemporaryDir *ReportCliTest::tmp = nullptr;

// The expected constants lack the final line break that the program prints, so it is added here;
// fromUtf8 keeps umlauts and the euro sign intact.
QString text(const char *t) { return QString::fromUtf8(t) + "\n"; }

} // namespace

TEST_F(ReportCliTest, PreviewsOnStandardOutputCharacterForCharacter) {
    CliOut r = cli({"report", "ea", "--year", "2025"});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, text(velmora::test::kEa));
    // For 2025, --wj and --year must give the same text. The kassabuch call below also covers the
    // spelling with an equals sign.
    EXPECT_EQ(cli({"report", "ea", "--wj", "2025"}).out, text(velmora::test::kEa));
    EXPECT_EQ(cli({"report", "vermoegen", "--year", "2025"}).out, text(velmora::test::kVermoegen));
    EXPECT_EQ(cli({"report", "kassabuch", "--year=2025"}).out, text(velmora::test::kKassabuch));
    // For these two reports only a telling part is compared: the closing balance, and the line
    // stating that the voucher numbers have no gaps.
    r = cli({"report", "bankbuch", "--year", "2025"});
    EXPECT_TRUE(r.out.endsWith("Aktueller Bankstand: 3.722,50 €\n")) << r.out.toStdString();
    r = cli({"report", "pruefbericht", "--year", "2025"});
    EXPECT_EQ(r.code, 0);
    EXPECT_TRUE(r.out.contains("    ✓  Keine Lücken in der Belegnummerierung erkannt\n"));
}

TEST_F(ReportCliTest, BadPeriodsAndRoles) {
    // 1850 is a well-formed value for which no business year exists, so it ends with 1. The
    // two-digit year below already fails the format check and ends with 2.
    CliOut r = cli({"report", "ea", "--wj", "1850"});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err.trimmed(), "Unbekanntes Wirtschaftsjahr: 1850");
    r = cli({"report", "ea", "--year", "25"});
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.err.trimmed(), "Ungültiges Jahr: 25 (vierstellig, 1900 bis 9998, z.B. 2025)");
    // --year and --wj exclude each other, even when both name the same year, and --pdf needs a
    // file name.
    EXPECT_EQ(cli({"report", "ea", "--year", "2025", "--wj", "2025"}).code, 2);
    EXPECT_EQ(cli({"report", "ea", "--pdf"}).code, 2);
    // a member may open none of the reports; the chair no audit report
    r = cli({"report", "ea", "--year", "2025"}, "mitglied", "Mit#Glied12");
    EXPECT_EQ(r.code, 5);
    EXPECT_EQ(r.err.trimmed(), "Keine Berechtigung: Die Rolle Mitglied darf diesen Befehl nicht ausführen.");
    EXPECT_EQ(cli({"export", "bao", "--year", "2025", "--out", tmp->path() + "/m.csv"}, "mitglied", "Mit#Glied12").code, 5);
    // The refusal has to come before the target is opened; otherwise an empty file would remain.
    EXPECT_FALSE(QFile::exists(tmp->path() + "/m.csv"));
    // The same account may open the income statement but neither the audit report nor the sample
    // drawing, so the right depends on the command.
    EXPECT_EQ(cli({"report", "ea", "--year", "2025"}, "obmann", "Ob#Mann1234").code, 0);
    EXPECT_EQ(cli({"report", "pruefbericht", "--year", "2025"}, "obmann", "Ob#Mann1234").code, 5);
    EXPECT_EQ(cli({"stichprobe", "draw", "--year", "2025"}, "obmann", "Ob#Mann1234").code, 5);
}

TEST_F(ReportCliTest, PdfFiles) {
    const QString ea = tmp->path() + "/ea.pdf";
    CliOut r = cli({"report", "ea", "--year", "2025", "--pdf", ea});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    // With --pdf the standard output holds just the confirmation with the path, not the preview.
    EXPECT_EQ(r.out.trimmed(), "E/A-Rechnung als PDF exportiert: " + ea);
    QProcess p;
    p.start("pdftotext", {"-raw", ea, "-"});
    // Waiting here makes the output complete and lets the same process object be started again
    // below.
    p.waitForFinished(30000);
    EXPECT_TRUE(QString::fromUtf8(p.readAllStandardOutput()).contains("ÜBERSCHUSS: 1.861,60 €"));

    const QString kb = tmp->path() + "/kassa.pdf";
    r = cli({"report", "kassabuch", "--year", "2025", "--pdf", kb});
    EXPECT_EQ(r.out.trimmed(), "Kassabuch als PDF exportiert: " + kb);
    EXPECT_TRUE(QFile::exists(kb));
    const QString pb = tmp->path() + "/pb.pdf";
    // For the audit report only the exit code and the existence of the file are checked, not its
    // content.
    EXPECT_EQ(cli({"report", "pruefbericht", "--year", "2025", "--pdf", pb}).code, 0);
    EXPECT_TRUE(QFile::exists(pb));
    const QString vm = tmp->path() + "/v.pdf";
    r = cli({"report", "vermoegen", "--year", "2025", "--pdf", vm});
    EXPECT_EQ(r.out.trimmed(), "Vermögensübersicht als PDF exportiert: " + vm);
    p.start("pdftotext", {"-raw", vm, "-"});
    p.waitForFinished(30000);
    const QString vmText = QString::fromUtf8(p.readAllStandardOutput());
    EXPECT_TRUE(vmText.contains("Vermögensübersicht per 31.12.2025")) << vmText.toStdString();
    EXPECT_TRUE(vmText.contains("Unterschrift Kassier/in")) << vmText.toStdString();
    // an unwritable target is an error, not a success
    r = cli({"report", "vermoegen", "--year", "2025", "--pdf", tmp->path() + "/fehlt/v.pdf"});
    EXPECT_EQ(r.code, 4);
    EXPECT_TRUE(r.err.startsWith("Fehler: ")) << r.err.toStdString();
}

TEST_F(ReportCliTest, BaoExportAndSampleDrawing) {
    const QString out = tmp->path() + "/BAO.csv";
    CliOut r = cli({"export", "bao", "--year", "2025", "--out", out});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    // A single --out yields two files: the name of the audit log is formed by putting _auditlog
    // before the extension, so BAO.csv leads to BAO_auditlog.csv in the same directory.
    EXPECT_EQ(r.out, "Export gem. §§131, 132 BAO erstellt:\n\nBuchungen: " + out + "\nAudit-Log: " + tmp->path() +
                         "/BAO_auditlog.csv\n");
    EXPECT_EQ(cli({"export", "bao", "--year", "2025"}).code, 2);

    r = cli({"stichprobe", "draw", "--year", "2025"});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    const QStringList lines = r.out.trimmed().split('\n');
    // One heading plus ten bookings. The check is fatal because the lines below are accessed by
    // index.
    ASSERT_EQ(lines.size(), 11);
    EXPECT_EQ(lines[0], "✅  10 Buchungen gezogen – bitte mit Originalbelegen vergleichen:");
    // The draw may pick income or expense first, so either arrow is accepted.
    EXPECT_TRUE(lines[1].startsWith("⬆  ") || lines[1].startsWith("⬇  "));
    EXPECT_EQ(cli({"stichprobe", "draw", "--year", "2031"}).out, "Keine Buchungen im gewählten Zeitraum.\n");

    // Opened only after the last command of the test, because the database is now read directly.
    velmora::test::EncryptedSession session(dataDir());
    Connection c(db());
    // Only the completed export counts: the call without --out leaves no entry, and neither do the
    // reports written as PDF.
    EXPECT_EQ(c.scalar("SELECT COUNT(*) FROM audit_log WHERE aktion = 'EXPORT' AND benutzer = 'admin'").toInt(), 1);
    // Ten rows match the ten bookings drawn; the draw for 2031 found nothing and must not add a
    // row.
    EXPECT_EQ(c.scalar("SELECT COUNT(*) FROM stichproben WHERE erstellt_von = 'admin'").toInt(), 10);
}
