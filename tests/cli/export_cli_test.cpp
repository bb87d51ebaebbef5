/*
 * Checks the commands that carry personal data out of the program or remove it: CSV and JSON
 * export, the information file about a member, anonymisation and deletion. The suite prepares one
 * data directory once, and its tests then call the program in turn as the administrator or as a
 * plain member, so records of an earlier test are still there in a later one. Each step is judged
 * by exit code and message, and exported files are opened where their content matters.
 */
#include "cli_runner.h"
#include "db/connection.h"
#include "encrypted_session.h"
#include "temp_data_dir.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace velmora;

namespace {

using test::CliResult;

/// One data directory for the suite: the administrator has replaced the
/// initial password; a plain member account exists.
class ExportCli : public ::testing::Test {
protected:
    // A pointer, because the directory has to exist from the suite's setup to its teardown and not
    // for a single test. The static run() reads it, so it must be set before the first call.
    static QTemporaryDir *tmp;
    static void SetUpTestSuite() {
        tmp = new QTemporaryDir;
        // The programs inherit this variable, so it has to be set before init creates the keys;
        // later runs must find the same ones.
        qputenv("VELMORA_KEY_DIR", (tmp->path() + "/keys").toUtf8());
        run({"init"});
        // The change needs the initial password, and until it is done the other commands are
        // refused.
        run({"passwd"}, "Start#Pass1", {{"VELMORA_NEW_PASSWORD", "Neu#Pass123"}});
        // Declared before the connection, so the connection closes first. Both end with this
        // function, before a test starts the program on the same data.
        test::EncryptedSession session(tmp->path() + "/daten");
        Connection c(tmp->path() + "/daten/velmoraverein.db");
        // The account is written straight into the table with a ready hash for "Mitglied#1", the
        // password als_mia() logs in with.
        c.exec("INSERT INTO benutzer (benutzername, passwort_hash, anzeigename, rolle) VALUES ('mia', ?, 'Mia', 'Mitglied')",
               {test::quick_hash("Mitglied#1")});
        // The programs are other processes and see the row only once it is committed.
        c.commit();
    }
    static void TearDownTestSuite() { delete tmp; }

    // Defaults to the administrator with the changed password, so a test names a user or password
    // only where it differs.
    static CliResult run(const QStringList &args, const QString &password = "Neu#Pass123",
                         const QMap<QString, QString> &env = {}, const QString &user = "admin") {
        return test::run_cli_as(tmp->path() + "/daten", user, password, args, env);
    }
    static CliResult als_mia(const QStringList &args) { return run(args, "Mitglied#1", {}, "mia"); }
};
QTemporaryDir *ExportCli::tmp = nullptr;

} // namespace

TEST_F(ExportCli, ExportsAndGdprCommandsWithRightsAndExitCodes) {
    QTemporaryDir out;
    CliResult r = run({"member", "add", "--vorname", "Anna", "--nachname", "Berger"});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    // The number is fixed because this is the first test of the suite to add a member; a member
    // added earlier would shift it.
    EXPECT_EQ(r.out, "M-0001\n");

    // The same export ends in three ways: 2 without a target, 5 for a role without the right, 0
    // for the administrator.
    r = run({"export", "csv"});
    EXPECT_EQ(r.code, 2);
    r = als_mia({"export", "csv", "--out", out.filePath("csv")});
    EXPECT_EQ(r.code, 5);
    r = run({"export", "csv", "--out", out.filePath("csv")});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains("Passwort-Hashes wurden maskiert.")) << r.out.toStdString();
    // The file names have a changing part, so they are matched by pattern, and exactly one of each
    // is expected from one export.
    EXPECT_EQ(QDir(out.filePath("csv")).entryList({"mitglieder_*.csv"}).size(), 1);
    EXPECT_EQ(QDir(out.filePath("csv")).entryList({"_export_meta_*.json"}).size(), 1);
    r = run({"export", "json", "--out", out.filePath("alles.json")});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_TRUE(QFile::exists(out.filePath("alles.json")));

    r = run({"member", "auskunft", "M-0001", "--out", out.filePath("auskunft")});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    // Standard output holds just the path of the written file, so a script can use it directly.
    EXPECT_EQ(r.out.trimmed(), QDir(out.filePath("auskunft")).filePath("dsgvo_auskunft_M-0001.json"));
    r = run({"member", "auskunft", "M-0099", "--out", out.filePath("auskunft")});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "Mitglied 'M-0099' nicht gefunden.\n");

    // --yes answers only the question. It does not lift the reasons against a deletion, here the
    // active membership.
    r = run({"member", "delete", "M-0001", "--yes"});
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.err.contains("• Mitglied ist noch aktiv. Bitte zuerst den Austritt eintragen.\n")) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains("Früheste vollständige Löschung: ")) << r.err.toStdString();
    r = als_mia({"member", "anonymise", "M-0001", "--yes"});
    EXPECT_EQ(r.code, 5);
    r = run({"member", "anonymise", "M-0001", "--yes"});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, "Personenbezogene Daten von \"Anna Berger\" wurden anonymisiert.\n");
    // Anonymisation sets the status to "ausgetreten": now the member can go.
    r = run({"member", "delete", "M-0001", "--yes"});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, "Mitglied und alle zugehörigen Daten gelöscht.\n");
    // The member is gone after the first deletion, so repeating it is an error with exit code 1,
    // not a silent success.
    r = run({"member", "delete", "M-0001", "--yes"});
    EXPECT_EQ(r.code, 1);
}

// A member typed in as a formula leaves the real program's CSV export as
// text: the cell starts with an apostrophe (read back with Python's csv).
TEST_F(ExportCli, AFormulaNameLeavesTheCsvExportAsText) {
    // Both names start with a character that makes a spreadsheet read the cell as a formula: @ and
    // =.
    CliResult r = run({"member", "add", "--vorname", "@SUMME(A1)", "--nachname", "=1+1"});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    QTemporaryDir out;
    r = run({"export", "csv", "--out", out.filePath("csv")});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    const QStringList files = QDir(out.filePath("csv")).entryList({"mitglieder_*.csv"});
    ASSERT_EQ(files.size(), 1);
    QProcess p;
    // An independent CSV reader shows what another program gets: utf-8-sig removes a byte order
    // mark, newline='' leaves line ends to the csv module, and columns are found by header name,
    // not by position.
    p.start("python3", {"-c",
                        "import csv,sys\n"
                        "rows=list(csv.reader(open(sys.argv[1],encoding='utf-8-sig',newline=''),delimiter=';'))\n"
                        "h=rows[0]\n"
                        "for r in rows[1:]:\n"
                        "  print(r[h.index('vorname')] + '|' + r[h.index('nachname')])",
                        QDir(out.filePath("csv")).filePath(files.first())});
    ASSERT_TRUE(p.waitForFinished(60000));
    // One whole line has to match, because members of the other tests may be in the same export.
    EXPECT_TRUE(QString::fromUtf8(p.readAllStandardOutput()).split('\n').contains("'@SUMME(A1)|'=1+1"));
}

// A PRAE recipient linked to a member (--member) is part of the member's
// GDPR request: the retention of the payments blocks the deletion with its
// date, the question names what goes and what stays, the anonymisation
// reaches the recipient, and the information file is named by the number.
TEST_F(ExportCli, LinkedPraeRecordsFollowTheMembersDeletion) {
    // The member has left already, so active membership is no reason against the deletion and the
    // retention of the payment is what remains to be tested.
    CliResult r = run({"member", "add", "--vorname", "Sepp", "--nachname", "Mair", "--status", "ausgetreten"});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    const QString nr = r.out.trimmed();
    r = run({"prae", "recipient", "add", "--first", "Sepp", "--last", "Mair", "--member", "M-9999"});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "Mitglied 'M-9999' nicht gefunden.\n");
    r = run({"prae", "recipient", "add", "--first", "Sepp", "--last", "Mair", "--svnr", "1234010180", "--member", nr});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    // The identifier is taken from the last line of the output, as everything after its first
    // space.
    const QString empf = r.out.split('\n', Qt::SkipEmptyParts).last().section(' ', 1);
    r = run({"prae", "payment", "add", "--recipient", empf, "--date", "01.03.2026", "--amount", "30", "--days", "1"});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();

    r = run({"member", "delete", nr, "--yes"});
    EXPECT_EQ(r.code, 1);
    // The payment is from 2026 and the retention runs to the end of the seventh year after it:
    // 2026 + 7 gives 31.12.2033.
    EXPECT_TRUE(r.err.contains("• PRAE-Aufzeichnungspflicht: Daten müssen bis 31.12.2033 aufbewahrt werden.\n"))
        << r.err.toStdString();
    EXPECT_TRUE(r.err.contains("Früheste vollständige Löschung: 31.12.2033")) << r.err.toStdString();

    // the question names the scope; "n" changes nothing
    r = test::run_cli({"--data-dir", tmp->path() + "/daten", "--user", "admin", "member", "anonymise", nr},
                      {{"VELMORA_PASSWORD", "Neu#Pass123"}}, "n\n");
    EXPECT_EQ(r.code, 1);
    for (const char *teil : {"Entfernt werden:\n• Name, Adresse, E-Mail, Telefon, Geburtsdatum und Notiz des Mitglieds\n"
                             "• Name, Adresse, Geburtsdatum und SV-Nummer von 1 verknüpften PRAE-Empfänger(n)\n",
                             "Erhalten bleiben:\n• Beträge, Nummern und Daten der 1 PRAE-Auszahlung(en)",
                             "• verschlüsselte Backups, bis sie durch neuere ersetzt werden"})
        EXPECT_TRUE(r.err.contains(QString::fromUtf8(teil))) << teil << "\n" << r.err.toStdString();
    // The name is still listed, so the refused question has changed nothing.
    EXPECT_TRUE(run({"prae", "recipient", "list"}).out.contains("Sepp Mair"));

    r = run({"member", "anonymise", nr, "--yes"});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    const QString liste = run({"prae", "recipient", "list"}).out;
    EXPECT_FALSE(liste.contains("Sepp")) << liste.toStdString();
    // The list masks an insurance number except for its last two digits: 1234010180 would show as
    // eight dots and 80.
    EXPECT_FALSE(liste.contains("••••••••80")) << liste.toStdString(); // the insurance number is gone
    QTemporaryDir out;
    // The information file can still be requested after the anonymisation. It is named by the
    // member number, which stays, and still contains the section for the payments, whose records
    // are kept.
    r = run({"member", "auskunft", nr, "--out", out.path()});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_EQ(QFileInfo(r.out.trimmed()).fileName(), "dsgvo_auskunft_" + nr + ".json");
    QFile f(r.out.trimmed());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_TRUE(f.readAll().contains("\"prae_auszahlungen\""));
}
