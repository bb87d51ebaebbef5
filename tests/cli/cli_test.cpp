/*
 * Runs the command-line program as a separate process and checks it from outside: exit code,
 * standard output, standard error, and the database it leaves behind. Tests build on the same
 * path: the fixture makes an empty temporary directory, a run creates or changes the encrypted
 * data there, and some tests then open that database directly to read the audit log. Login secrets
 * and the current moment go in through environment variables, prompt answers through standard
 * input. The last test starts no process and calls the table's text functions itself.
 */
#include "db/migrations.h"
#include "db/connection.h"
#include "db/schema.h"
#include "db/migrations.h"
#include "cli_runner.h"
#include "cli_table.h"
#include "encrypted_session.h"

#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace velmora;

// GoogleTest finds PrintTo by argument-dependent lookup, so it has to stand in the namespace of
// QString. The Qt macros open that namespace when Qt was built with one and expand to nothing
// otherwise.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString &s, std::ostream *os) { *os << '"' << s.toStdString() << '"'; }
QT_END_NAMESPACE

namespace {

using CliRun = test::CliResult;

// GoogleTest builds a new fixture object for each test, so every test starts with no database, no
// lock and the initial password, and what one test changes cannot reach the next.
class CliTest : public ::testing::Test {
protected:
    QTemporaryDir tmp;
    // The subdirectory is only named here, not created, so the first program run in a test has to
    // create it.
    QString dataDir() const { return tmp.path() + "/daten"; }
    // each test its own keys; the programs started inherit the variable
    void SetUp() override { qputenv("VELMORA_KEY_DIR", (tmp.path() + "/keys").toUtf8()); }

    // No user or password is added here. A test that needs a login passes VELMORA_PASSWORD in env
    // or types the answer through input.
    CliRun cli(const QStringList &args, const QMap<QString, QString> &env = {}, const QByteArray &input = {}) {
        return test::run_cli(args, env, input);
    }
    // These two arguments go in front of the command, as in dd() << "init", which gives
    // --data-dir, the path, init.
    QStringList dd() const { return {"--data-dir", dataDir()}; }
};

} // namespace

TEST_F(CliTest, VersionHelpAndUsageErrors) {
    CliRun r = cli({"--version"});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, "VelmoraVerein 6.1.0\n");
    r = cli({"--help"});
    EXPECT_EQ(r.code, 0);
    EXPECT_TRUE(r.out.contains("passwd"));
    EXPECT_TRUE(r.out.contains("stichprobe mark BELEGNR --result ok|fehler [--note T]"));
    EXPECT_TRUE(r.out.contains("3 Anmeldung abgelehnt oder gesperrt, 4 sonstiger Fehler, 5 keine Berechtigung, "
                               "6 Schlüssel-Metadatei beschädigt oder nicht lesbar."));
    // Exit code 2 stands for a malformed call: no command, an unknown command, an unknown option,
    // or an option without its value.
    EXPECT_EQ(cli({}).code, 2);
    EXPECT_EQ(cli(dd() << "zaubern").code, 2);
    EXPECT_EQ(cli({"--unsinn"}).code, 2);
    EXPECT_EQ(cli({"--data-dir"}).code, 2);
    // The longer spelling must not pass as --data-dir, or the program would accept an option it
    // does not have.
    EXPECT_EQ(cli({"--data-directory", dataDir(), "init"}).code, 2);

    // an empty directory (an unset variable in a script) never means the
    // association's own books
    const QString home = tmp.path() + "/home";
    // Three ways to hand over nothing: an empty separate argument, an empty value after the equals
    // sign, and a value of blanks only.
    for (const QStringList &args : {QStringList{"--data-dir", "", "init"}, QStringList{"--data-dir=", "init"},
                                    QStringList{"--data-dir", "  ", "init"}}) {
        // HOME points to a directory that does not exist yet, so a fallback to a default location
        // below it would create it and fail the existence check after the loop.
        r = cli(args, {{"HOME", home}});
        EXPECT_EQ(r.code, 2) << args.join(' ').toStdString();
        EXPECT_EQ(r.err, "Option --data-dir braucht ein Verzeichnis.\n");
    }
    EXPECT_FALSE(QFileInfo::exists(home));

    // version and help that cannot be written are no success
    for (const char *option : {"--version", "--help"}) {
        // The process is started directly because its output has to go to a device. On Linux every
        // write to /dev/full fails with "no space left", which must turn into exit code 4.
        QProcess p;
        p.setProcessEnvironment(test::cli_environment());
        p.setStandardOutputFile("/dev/full");
        p.start(QStringLiteral(VELMORA_CLI_PATH), {option});
        ASSERT_TRUE(p.waitForFinished(60000));
        EXPECT_EQ(p.exitCode(), 4) << option;
    }
}

TEST_F(CliTest, InitPreparesTheDatabaseWithoutLogin) {
    CliRun r = cli(dd() << "init");
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_TRUE(QFile::exists(dataDir() + "/velmoraverein.db.db.enc"));
    {
        // The session is declared before the connection, so it is destroyed after it: the
        // connection is closed while the session still exists. The inner block ends both before
        // the program runs again.
        test::EncryptedSession s(dataDir());
        Connection c(dataDir() + "/velmoraverein.db");
        EXPECT_EQ(c.scalar("SELECT value FROM config WHERE key = 'db_version'").toString(), QString::number(DB_VERSION));
        // Not even a failed login may be recorded, which shows that init asks for no account at
        // all.
        EXPECT_EQ(c.scalar("SELECT COUNT(*) FROM audit_log WHERE aktion LIKE 'LOGIN%'").toInt(), 0);
    }
    // the environment variable names the data directory as well
    const QString other = tmp.path() + "/anders";
    // No --data-dir is given here, so the directory can only come from the variable.
    EXPECT_EQ(cli({"init"}, {{"VELMORA_DATA_DIR", other}}).code, 0);
    EXPECT_TRUE(QFile::exists(other + "/velmoraverein.db.db.enc"));
}

TEST_F(CliTest, PasswdReplacesTheInitialPasswordAndLoginIsChecked) {
    // wrong password: exit 3, a LOGIN_FAIL entry
    CliRun r = cli(dd() << "passwd", {{"VELMORA_PASSWORD", "falsch"}, {"VELMORA_NEW_PASSWORD", "Neu#Pass12"}});
    EXPECT_EQ(r.code, 3);
    EXPECT_EQ(r.err.trimmed(), "Benutzername oder Passwort falsch");
    // the policy refuses with exit 1 and nothing written
    r = cli(dd() << "passwd", {{"VELMORA_PASSWORD", "Start#Pass1"}, {"VELMORA_NEW_PASSWORD", "kurz"}});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err.trimmed(), "Mindestens 8 Zeichen erforderlich (aktuell: 4).");
    // every other command is refused while the change is pending
    r = cli(dd() << "--user" << "admin" << "passwd", {{"VELMORA_PASSWORD", "Start#Pass1"}, {"VELMORA_NEW_PASSWORD", "Neu#Pass12"}});
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    // The initial password no longer counts after the change, so the same call now ends as a
    // failed login.
    r = cli(dd() << "passwd", {{"VELMORA_PASSWORD", "Start#Pass1"}, {"VELMORA_NEW_PASSWORD", "Neu#Pass13"}});
    EXPECT_EQ(r.code, 3);
    // the prompt reads from standard input when no variable is set; a later
    // change is the user's own and is recorded as such
    r = cli(dd() << "passwd", {}, "Neu#Pass12\nNeu#Pass13\nNeu#Pass13\n");
    EXPECT_EQ(r.code, 0) << r.err.toStdString();

    test::EncryptedSession s(dataDir());
    Connection c(dataDir() + "/velmoraverein.db");
    QStringList rows;
    // COALESCE is needed because joining NULL with || makes the whole row NULL. IS NOT instead of
    // <> keeps rows whose tabelle is NULL, while the entries for the schema are left out.
    Query q = c.query("SELECT aktion || '|' || benutzer || '|' || COALESCE(feld,'') || '|' || details FROM audit_log "
                      "WHERE tabelle IS NOT 'schema' ORDER BY id");
    while (q.next())
        rows << q.text(0);
    // Five runs give seven rows: failure; login with the policy refusal; login and forced change;
    // failure with the old password; login and the user's own change. The order by id makes the
    // sequence part of the check.
    EXPECT_EQ(rows, QStringList({"LOGIN_FAIL|admin||Fehlgeschlagener Login-Versuch", "LOGIN|admin||Rolle: Admin",
                                 "LOGIN|admin||Rolle: Admin",
                                 "UPDATE|admin|passwort_hash|Pflicht-Passwortänderung nach erstem Login",
                                 "LOGIN_FAIL|admin||Fehlgeschlagener Login-Versuch", "LOGIN|admin||Rolle: Admin",
                                 "UPDATE|admin|passwort_hash|Passwort vom Benutzer selbst geändert"}));
    EXPECT_EQ(c.scalar("SELECT pw_change_required FROM benutzer").toInt(), 0);
}

TEST_F(CliTest, LockedUserGetsExitThree) {
    // Five wrong passwords are what it takes to lock the account. Each run is its own process, so
    // the count has to survive in the stored data.
    for (int i = 0; i < 5; ++i)
        cli(dd() << "passwd", {{"VELMORA_PASSWORD", "falsch"}});
    // The password is right this time, so only the lock can refuse it. Exit code 3 also covers a
    // wrong password, which is why the text is checked too.
    const CliRun r = cli(dd() << "passwd", {{"VELMORA_PASSWORD", "Start#Pass1"}});
    EXPECT_EQ(r.code, 3);
    EXPECT_TRUE(r.err.startsWith("🔒 Konto gesperrt wegen zu vieler Fehlversuche.")) << r.err.toStdString();
}

TEST_F(CliTest, LockHoldsInEveryTimeZoneAndAgainstAClockSetBack) {
    // the runs share one moment in UTC; only the zone or the clock differs
    const auto run = [&](const QString &password, const QString &tz, const QString &moment) {
        return cli(dd() << "journal", {{"VELMORA_PASSWORD", password}, {"TZ", tz}, {"VELMORA_TEST_HEUTE", moment}});
    };
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(run("falsch", "UTC", "2026-06-15T12:00:00Z").code, 3);
    // The signs in the Etc names are reversed: Etc/GMT-14 is 14 hours ahead of UTC, where it is
    // already 02:00 on 16 June, and Etc/GMT+12 is 12 hours behind, at 00:00 on 15 June. A lock
    // time read as local time would be hours off in one of them.
    for (const QString tz : {"Etc/GMT-14", "Etc/GMT+12", "Europe/Vienna"}) {
        const CliRun r = run("Start#Pass1", tz, "2026-06-15T12:00:00Z");
        EXPECT_EQ(r.code, 3) << tz.toStdString();
        EXPECT_EQ(r.err.trimmed(), "🔒 Konto gesperrt wegen zu vieler Fehlversuche. Noch 15 Minute(n) warten.")
            << tz.toStdString();
    }
    // the clock set back 50 minutes: the lock ends 15 minutes later, not 65
    CliRun r = run("Start#Pass1", "UTC", "2026-06-15T11:10:00Z");
    EXPECT_EQ(r.err.trimmed(), "🔒 Konto gesperrt wegen zu vieler Fehlversuche. Noch 15 Minute(n) warten.");
    // This is 15 and a half minutes after the previous run. The lock has to be over, so the
    // shortened end must have been kept by that run; counted from the old end, 49 minutes would
    // still be left.
    r = run("Start#Pass1", "UTC", "2026-06-15T11:25:30Z");
    EXPECT_EQ(r.code, 3);
    // A pending password change also exits with 3. This message shows that the login itself got
    // through and the lock is gone.
    EXPECT_EQ(r.err.trimmed(), "Das Passwort muss vor jeder anderen Aktion geändert werden (velmoraverein-cli passwd).")
        << r.err.toStdString();
}

TEST_F(CliTest, PendingPasswordChangeRefusesEveryOtherCommand) {
    const CliRun r = cli(dd() << "journal", {{"VELMORA_PASSWORD", "Start#Pass1"}});
    EXPECT_EQ(r.code, 3);
    EXPECT_EQ(r.err.trimmed(), "Das Passwort muss vor jeder anderen Aktion geändert werden (velmoraverein-cli passwd).");
    // Nothing of the journal may reach standard output before the refusal.
    EXPECT_TRUE(r.out.isEmpty());
}

// Stored texts and typed arguments with ESC, BEL, the single-byte CSI and
// an OSC title sequence: every command shows them as visible escapes and
// writes no control character but line breaks and the tabs of its tables.
TEST_F(CliTest, NoStoredOrTypedTextSendsControlSequences) {
    const QString pw = "Neu#Pass123";
    // With the change still pending, every command below would be refused before it could store or
    // show anything.
    ASSERT_EQ(test::change_start_password(dataDir(), pw).code, 0);
    // U+009B and U+202E are appended as QChar, since a lone byte 0x9b in a literal is not valid
    // UTF-8. U+202E, the right-to-left override, is no control character in the narrow sense but
    // can reorder the text shown around it.
    const QString evil = QString("X\x1b[31m\x07") + QChar(0x9b) + "2J\x1b]2Titel\x07" + QChar(0x202e) + "Y";
    const auto as_admin = [&](const QStringList &args) { return test::run_cli_as(dataDir(), "admin", pw, args); };
    // The texts are accepted as typed: escaping is expected when they are shown, not when they are
    // stored. The list commands below depend on these records, so a failure ends the test.
    for (const QStringList &args : {
             QStringList{"member", "add", "--vorname", "Eva" + evil, "--nachname", "Nagl", "--beitrag", "10"},
             QStringList{"invoice", "add", "--customer", "Kunde" + evil, "--position", "Pos" + evil + ";1;Stk;5"},
             QStringList{"prae", "recipient", "add", "--first", "Paul" + evil, "--last", "Pe"},
             QStringList{"account", "add", "4999", "--name", "Konto" + evil, "--type", "Einnahme"},
             QStringList{"booking", "add", "--kind", "einnahme", "--amount", "10", "--date", "01.03.2026", "--account",
                         "4999", "--payment", "Bank", "--text", "Text" + evil},
         }) {
        const CliRun r = as_admin(args);
        ASSERT_EQ(r.code, 0) << args.join(' ').toStdString() << ": " << r.err.toStdString();
    }
    const QString shown = "X\\x1b[31m\\x07\\x9b2J\\x1b]2Titel\\x07\\u202eY";
    const struct {
        QStringList args;
        // True runs as the administrator with the right password. False is for calls refused
        // because of their arguments or at the login; there "falsch" answers a password prompt, if
        // one comes.
        bool login;
    } cases[] = {
        {{"member", "list"}, true},
        {{"invoice", "list"}, true},
        {{"invoice", "serial", "--all-active", "--text", "Beitrag" + evil, "--fixed", "10", "--yes"}, true},
        {{"prae", "recipient", "list"}, true},
        {{"tax", "--year", "2026"}, true},
        {{"member", "edit", "M-" + evil, "--ort", "Graz"}, true},
        {{"invoice", "pay", "RE-" + evil, "--payment", "bank"}, true},
        {{"account", "add", "49" + evil, "--name", "N", "--type", "Einnahme"}, true},
        {{"journal", "--wj", evil}, true},
        {{"storno", "2026-" + evil, "--yes"}, true},
        {{"--" + evil}, false},
        {{evil}, false},
        {{"member", evil}, false},
        {{"journal", "--" + evil}, false},
        {{"--user", evil, "journal"}, false}, // the password prompt names the user
    };
    for (const auto &c : cases) {
        const CliRun r = c.login ? as_admin(c.args) : cli(dd() << c.args, {}, "falsch\n");
        const QString all = r.out + r.err;
        const std::string name = c.args.join(' ').toStdString();
        for (const QChar ch : all) {
            const char16_t u = ch.unicode();
            // Refused are the characters below 0x20 except line break and tab, DEL with the C1
            // range up to 0x9f, and U+202E. Everything else may appear.
            ASSERT_FALSE((u < 0x20 && u != u'\n' && u != u'\t') || (u >= 0x7f && u <= 0x9f) || u == 0x202e)
                << name << ": raw U+" << std::hex << int(u) << " in " << all.toStdString();
        }
        // Without this check a command that silently dropped the text would pass as well.
        EXPECT_TRUE(all.contains(shown)) << name << ": " << all.toStdString();
    }
}

// Tabs and line breaks are escaped too, because a raw one inside a cell would split the column or
// the row. A backslash is not doubled, so the shown form cannot be turned back: a typed backslash
// followed by t looks the same as a tab.
TEST(CliTable, ControlCharactersAreShownNotSent) {
    const struct {
        const char *name;
        QString in;
        QString out;
    } cases[] = {
        {"plain", "Büro – 12,50 € 📎", "Büro – 12,50 € 📎"},
        {"tab", "a\tb", "a\\tb"},
        {"line breaks", "a\r\nb", "a\\r\\nb"},
        {"escape sequence", "\x1b[2J\x1b]0;x\x07", "\\x1b[2J\\x1b]0;x\\x07"},
        {"nul and delete", QString(QChar(0)) + "\x7f", "\\x00\\x7f"},
        {"c1 control", QString(QChar(0x9b)) + "31m" + QChar(0x85), "\\x9b31m\\x85"},
        {"backslash stays", "C:\\temp", "C:\\temp"},
        {"direction and line separators", QString(QChar(0x202e)) + "a" + QChar(0x2028), "\\u202ea\\u2028"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(cli::cell_text(c.in), c.out) << c.name;
    // For running text the line breaks stay, so several lines remain readable; a tab is still
    // escaped.
    EXPECT_EQ(cli::safe_lines("Zeile 1\nZeile\t2"), "Zeile 1\nZeile\\t2");
}
