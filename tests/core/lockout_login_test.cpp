/*
 * Exercises login, account lockout, password migration and password changes end to end, with
 * results read back from the database rather than from return values alone. Failed attempts feed a
 * JSON record per name in the config store; the lockout check reads that record, shortens it or
 * removes it, and attempt_login consults it before looking at the password. The helpers open their
 * own connections, so they see what the tested calls have committed. Times are passed in where the
 * lock length matters, which keeps those tests free of real waiting. Audit rows are compared as
 * joined strings, in the order they were written.
 */
#include "db/config_store.h"
#include "db/connection.h"
#include "db/schema.h"
#include "security/lockout.h"
#include "security/login.h"
#include "security/passwords.h"
#include "temp_data_dir.h"
#include "verwaltung/benutzer.h"

#include <gtest/gtest.h>

using namespace velmora;
using velmora::test::DbTest;

namespace {

// The dash is the fallback for a missing key, so comparing with it proves that the record was
// deleted and not merely reset to a count of 0.
QString lockout_value(const QString &name) {
    Connection c;
    return get_config(c, lockout_key(name), "–");
}

// Schema rows are left out because migrations write to the same table. IS NOT also keeps rows
// whose tabelle is NULL, which a plain != would drop. COALESCE is needed since one NULL operand
// turns a whole || chain into NULL.
QStringList audit_rows() {
    Connection c;
    QStringList out;
    Query q = c.query("SELECT aktion || '|' || benutzer || '|' || COALESCE(tabelle,'') || '|' || COALESCE(feld,'') "
                      "|| '|' || details FROM audit_log WHERE tabelle IS NOT 'schema' ORDER BY id");
    while (q.next())
        out << q.text(0);
    return out;
}

// Stores the hash exactly as given, so the caller picks the format: bcrypt, old SHA-256 or PBKDF2.
// The role is fixed to Kassier, which the expected audit text relies on. The commit is needed
// because attempt_login takes no connection and could not see a pending insert.
void add_user(const QString &name, const QString &hash, int aktiv = 1, int pwChange = 0) {
    Connection c;
    c.exec("INSERT INTO benutzer (benutzername, passwort_hash, anzeigename, rolle, aktiv, pw_change_required) "
           "VALUES (?, ?, ?, 'Kassier', ?, ?)",
           {name, hash, name, aktiv, pwChange});
    c.commit();
}

} // namespace

// Four failures only raise the count; the fifth sets the end of the lock. It runs from that fifth
// attempt and not from the first: 10:00:00.250 plus 15 minutes gives 10:15:00.250, written with
// six decimals.
TEST_F(DbTest, LockoutRecordFormatAndTiming) {
    const QDateTime t0(QDate(2026, 3, 25), QTime(10, 0, 0), Qt::UTC);
    for (int i = 1; i <= 4; ++i) {
        record_login_attempt("kassier", false, t0);
        EXPECT_EQ(lockout_value("kassier"), QStringLiteral("{\"count\": %1, \"locked_until\": null}").arg(i));
        EXPECT_FALSE(check_login_lockout("kassier", t0).locked);
    }
    record_login_attempt("kassier", false, t0.addMSecs(250));
    EXPECT_EQ(lockout_value("kassier"), "{\"count\": 5, \"locked_until\": \"2026-03-25T10:15:00.250000Z\"}");
    EXPECT_TRUE(dir.logText().contains("Konto 'kassier' für 15 Minuten gesperrt nach 5 Fehlversuchen"));

    // The minutes are the whole minutes left plus one: after 1 s, 899 s are left, giving 14 + 1 =
    // 15; after 14:30, 30 s give 1; after 14:00, exactly 60 s give 2. The expired case has to stay
    // last, because checking it deletes the record and later rows would find no lock.
    const struct {
        int secondsLater;
        bool locked;
        int minutes;
    } cases[] = {{1, true, 15}, {14 * 60 + 30, true, 1}, {14 * 60, true, 2}, {15 * 60 + 1, false, 0}};
    for (const auto &c : cases) {
        const LockoutStatus s = check_login_lockout("kassier", t0.addMSecs(250).addSecs(c.secondsLater));
        EXPECT_EQ(s.locked, c.locked) << c.secondsLater;
        EXPECT_EQ(s.remaining_minutes, c.minutes) << c.secondsLater;
        if (c.locked) {
            EXPECT_EQ(s.message, QStringLiteral("Konto gesperrt wegen zu vieler Fehlversuche. Noch %1 Minute(n) warten.")
                                     .arg(c.minutes));
        }
    }
    // the expired lock was removed: five fresh attempts
    EXPECT_EQ(lockout_value("kassier"), "–");
}

// A success drops the record, so the next failure starts again at 1 instead of becoming the fifth.
// Four more then reach 5 and lock. With t0 on a whole second the stored end carries no decimals,
// unlike the lock set at 250 ms.
TEST_F(DbTest, SuccessClearsTheCountAndWholeSecondsHaveNoFraction) {
    const QDateTime t0(QDate(2026, 3, 25), QTime(10, 0, 0), Qt::UTC);
    for (int i = 0; i < 4; ++i)
        record_login_attempt("obmann", false, t0);
    record_login_attempt("obmann", true, t0);
    EXPECT_EQ(lockout_value("obmann"), "–");
    record_login_attempt("obmann", false, t0);
    EXPECT_EQ(lockout_value("obmann"), "{\"count\": 1, \"locked_until\": null}");
    for (int i = 0; i < 4; ++i)
        record_login_attempt("obmann", false, t0);
    EXPECT_EQ(lockout_value("obmann"), "{\"count\": 5, \"locked_until\": \"2026-03-25T10:15:00Z\"}");
}

TEST_F(DbTest, LockEndIsUtcAndNeverLongerThanTheLock) {
    const QDateTime t0(QDate(2026, 3, 25), QTime(10, 0, 0), Qt::UTC);
    // Five failures at the same instant are enough, since the count and not the spacing of the
    // attempts triggers the lock.
    const auto lock = [&] {
        for (int i = 0; i < 5; ++i)
            record_login_attempt("kassier", false, t0);
    };
    // toOffsetFromUtc keeps the instant and changes only its representation, so a comparison of
    // wall-clock digits would show up here as a wrong result.
    const auto in_zone = [](const QDateTime &utc, int hours) { return utc.toOffsetFromUtc(hours * 3600); };

    // the same moment seen from any time zone: still locked, 15 minutes
    lock();
    // 899 s are left at each offset. The offsets reach from -12 to +14 hours, far more than the 15
    // minutes of the lock, so one mistaken offset would either end it or stretch it.
    for (int hours : {-12, -1, 0, 1, 2, 14}) {
        const LockoutStatus s = check_login_lockout("kassier", in_zone(t0.addSecs(1), hours));
        EXPECT_TRUE(s.locked) << hours;
        EXPECT_EQ(s.remaining_minutes, 15) << hours;
    }
    EXPECT_EQ(lockout_value("kassier"), "{\"count\": 5, \"locked_until\": \"2026-03-25T10:15:00Z\"}");

    // a clock set back 50 minutes: 15 minutes from then, not 65, and the
    // record now ends there
    const QDateTime back = t0.addSecs(-50 * 60);
    LockoutStatus s = check_login_lockout("kassier", back);
    EXPECT_TRUE(s.locked);
    EXPECT_EQ(s.remaining_minutes, 15);
    EXPECT_EQ(lockout_value("kassier"), "{\"count\": 5, \"locked_until\": \"2026-03-25T09:25:00Z\"}");
    // 09:24:59 is one second before the shortened end and 09:25:01 one second after it. The order
    // matters, as the second call removes the record.
    EXPECT_TRUE(check_login_lockout("kassier", back.addSecs(14 * 60 + 59)).locked);
    EXPECT_FALSE(check_login_lockout("kassier", back.addSecs(15 * 60 + 1)).locked);
    EXPECT_EQ(lockout_value("kassier"), "–");

    // a record in local wall time, as earlier versions stored it, is read as
    // local time and stored again in UTC
    const QDateTime localEnd(QDate(2026, 3, 25), QTime(10, 15, 0), Qt::LocalTime);
    {
        // The block commits and closes this connection before the check reads and rewrites the
        // same key.
        Connection c;
        set_config(c, lockout_key("obmann"), "{\"count\": 5, \"locked_until\": \"2026-03-25T10:15:00.500000\"}");
        c.commit();
    }
    // The stored end has an extra half second, so 60.5 s are left, which is one whole minute plus
    // one: 2.
    s = check_login_lockout("obmann", localEnd.addSecs(-60));
    EXPECT_TRUE(s.locked);
    EXPECT_EQ(s.remaining_minutes, 2);
    EXPECT_EQ(lockout_value("obmann"),
              QStringLiteral("{\"count\": 5, \"locked_until\": \"%1.500000Z\"}")
                  .arg(localEnd.toUTC().toString("yyyy-MM-ddTHH:mm:ss")));
    // One second past 10:15:00 is half a second past the stored end of 10:15:00.5.
    EXPECT_FALSE(check_login_lockout("obmann", localEnd.addSecs(1)).locked);
}

// Covers text that is not JSON, JSON that is not an object, and an object whose date cannot be
// parsed. A damaged record must neither lock a user out nor stop later failures from being
// counted.
TEST_F(DbTest, MalformedRecordsCountAsNotLockedAndAreReplaced) {
    for (const char *bad : {"{kaputt", "[]", "{\"count\": 2, \"locked_until\": \"gestern\"}", ""}) {
        {
            Connection c;
            set_config(c, lockout_key("x"), QString::fromLatin1(bad));
            c.commit();
        }
        EXPECT_FALSE(check_login_lockout("x").locked) << bad;
        record_login_attempt("x", false);
        // Only the start is compared, which leaves open whether a readable count, such as the 2
        // beside the bad date, is carried on or restarted at 1.
        EXPECT_TRUE(lockout_value("x").startsWith("{\"count\": ")) << bad;
    }
}

// The padded name and the bare one share a single count, because the name is trimmed before it is
// used as key: four failures with blanks and one without make five. The fifth call already answers
// Locked, with the waiting time, instead of the general failure text.
TEST_F(DbTest, FifthFailureLocksEvenForUnknownNamesAndWritesAudit) {
    for (int i = 1; i <= 4; ++i) {
        const LoginResult r = attempt_login("  niemand ", "falsch");
        EXPECT_EQ(r.status, LoginStatus::Failed);
        EXPECT_EQ(r.message, "Benutzername oder Passwort falsch");
    }
    LoginResult r = attempt_login("niemand", "falsch");
    EXPECT_EQ(r.status, LoginStatus::Locked);
    EXPECT_EQ(r.message, "🔒 Konto gesperrt wegen zu vieler Fehlversuche. Noch 15 Minute(n) warten.");
    // The attempt that triggers the lock is logged as a failure too, hence five rows and not four.
    EXPECT_EQ(audit_rows().size(), 5);
    EXPECT_EQ(audit_rows().first(), "LOGIN_FAIL|niemand|||Fehlgeschlagener Login-Versuch");
    // a sixth attempt is refused before anything is checked or written
    r = attempt_login("niemand", "falsch");
    EXPECT_EQ(r.status, LoginStatus::Locked);
    EXPECT_EQ(audit_rows().size(), 5);
    EXPECT_EQ(attempt_login("", "x").message, "Benutzername eingeben");
}

// Once the lock is set, the right password neither logs in nor lifts it. Otherwise guessing could
// go on during the lock and a hit would still be rewarded.
TEST_F(DbTest, CorrectPasswordDuringLockIsRefused) {
    add_user("kassier", test::quick_hash("Kassier#1"));
    for (int i = 0; i < 5; ++i)
        attempt_login("kassier", "falsch");
    EXPECT_EQ(attempt_login("kassier", "Kassier#1").status, LoginStatus::Locked);
}

// The account exists with a valid hash but aktiv is 0. The answer must match that for an unknown
// name in status, text and amount of hashing, or it would reveal that the account exists.
TEST_F(DbTest, DeactivatedUserFailsLikeAnUnknownName) {
    add_user("alt", test::quick_hash("Kassier#1"), 0);
    // a name without an account takes a bcrypt check like a real one, so
    // the time taken does not tell whether the name exists
    EXPECT_TRUE(stand_in_hash().startsWith(QStringLiteral("$2b$%1$").arg(BCRYPT_COST)));
    for (const char *name : {"niemand", "alt"}) {
        // bcrypt_runs is a running counter, so only the difference across one login says anything;
        // it must be 1 for both names.
        const long vorher = bcrypt_runs();
        attempt_login(name, "falsch");
        EXPECT_EQ(bcrypt_runs() - vorher, 1) << name;
    }
    const LoginResult r = attempt_login("alt", "Kassier#1");
    EXPECT_EQ(r.status, LoginStatus::Failed);
    EXPECT_EQ(r.message, "Benutzername oder Passwort falsch");
    // One failure comes from the loop and one from the correct password just above: a refused
    // login of a deactivated user counts towards the lock like a wrong password.
    EXPECT_EQ(lockout_value("alt"), "{\"count\": 2, \"locked_until\": null}");
}

// A successful login is the moment when the plain password is at hand, so the old hash is replaced
// there. The name is trimmed while the password keeps its blanks, both when checked and when
// hashed anew. The migration goes to the log file and adds no audit row beside the login.
TEST_F(DbTest, OldHashIsMigratedToBcryptAtLogin) {
    add_user("kassier", legacy_sha256_hex(" Pass wort 1 "));
    const LoginResult r = attempt_login(" kassier ", " Pass wort 1 ");
    ASSERT_EQ(r.status, LoginStatus::Ok);
    EXPECT_TRUE(r.user.passwort_hash.startsWith("$2b$"));
    EXPECT_TRUE(verify_password(" Pass wort 1 ", r.user.passwort_hash));
    EXPECT_EQ(audit_rows(), QStringList({"LOGIN|kassier|||Rolle: Kassier"}));
    EXPECT_TRUE(dir.logText().contains("Passwort-Hash für 'kassier' auf bcrypt migriert"));
    // the password is used as typed, without trimming
    EXPECT_EQ(attempt_login("kassier", "Pass wort 1").status, LoginStatus::Failed);
}

// Without bcrypt, hash_password falls back to PBKDF2, and a login with such a hash leaves it as it
// is. After bcrypt is switched on again, the next login converts it.
TEST_F(DbTest, Pbkdf2HashIsMigratedOnceBcryptIsBack) {
    set_bcrypt_available_for_tests(false);
    add_user("kassier", hash_password("Kassier#1"));
    ASSERT_EQ(attempt_login("kassier", "Kassier#1").status, LoginStatus::Ok);
    {
        Connection c;
        EXPECT_TRUE(c.scalar("SELECT passwort_hash FROM benutzer WHERE benutzername='kassier'").toString().startsWith("pbkdf2$"));
    }
    set_bcrypt_available_for_tests(true);
    const LoginResult r = attempt_login("kassier", "Kassier#1");
    ASSERT_EQ(r.status, LoginStatus::Ok);
    EXPECT_TRUE(r.user.passwort_hash.startsWith("$2b$"));
}

// The record passed to forced_password_change is updated in place: its flag drops to 0 on success,
// so the caller can go on with the same object. An empty return value means success, any other
// text is the refusal to show.
TEST_F(DbTest, InitialAdministratorMustChangeThePassword) {
    LoginResult r = attempt_login("admin", initial_admin_password());
    ASSERT_EQ(r.status, LoginStatus::Ok);
    EXPECT_EQ(r.user.pw_change_required, 1);
    UserRecord user = r.user;
    EXPECT_EQ(forced_password_change(user, "kurz", "kurz"), "Mindestens 8 Zeichen erforderlich (aktuell: 4).");
    EXPECT_EQ(forced_password_change(user, "Neues#Pass1", "Neues#Pass2"), "Passwörter stimmen nicht überein.");
    EXPECT_EQ(audit_rows().size(), 1); // nothing written by the refusals
    EXPECT_EQ(forced_password_change(user, "Neues#Pass1", "Neues#Pass1"), "");
    EXPECT_EQ(user.pw_change_required, 0);
    EXPECT_EQ(audit_rows(), QStringList({"LOGIN|admin|||Rolle: Admin",
                                         "UPDATE|admin|benutzer|passwort_hash|Pflicht-Passwortänderung nach erstem Login"}));
    EXPECT_EQ(attempt_login("admin", "Neues#Pass1").status, LoginStatus::Ok);
    EXPECT_EQ(attempt_login("admin", initial_admin_password()).status, LoginStatus::Failed);
}

// A changed password nobody else knows: the initial password and the one
// in use (for an account made by the Admin, the Admin's) are refused, in
// the forced change and in the user's own one; refusals write nothing.
TEST_F(DbTest, NewPasswordsRefuseTheInitialAndTheCurrentOne) {
    UserRecord admin = attempt_login("admin", initial_admin_password()).user;
    ASSERT_TRUE(admin.valid());
    ASSERT_TRUE(validate_password(initial_admin_password()).accepted); // refused for what it is, not its form
    EXPECT_EQ(create_benutzer(admin, "rita", "Rita", "Vom#Admin1", "Rechnungspruefer"), "Benutzer 'rita' angelegt");
    const LoginResult rita = attempt_login("rita", "Vom#Admin1");
    ASSERT_EQ(rita.status, LoginStatus::Ok);
    EXPECT_EQ(rita.user.pw_change_required, 1); // the Admin knows it
    const QString start = "Das Start-Passwort darf nicht weiterverwendet werden. Bitte ein eigenes Passwort wählen.";
    const QString gleich = "Das neue Passwort muss sich vom bisherigen unterscheiden.";
    // The forced cases leave aktuell empty, since forced_password_change takes no current
    // password. The order of the checks shows in the texts: each row breaks one rule and expects
    // the message for that rule.
    const struct {
        const char *fall;
        UserRecord user;
        bool forced;
        QString aktuell, neu, fehler;
    } faelle[] = {
        {"Admin: Start-Passwort", admin, true, {}, initial_admin_password(), start},
        {"Prüferin: Start-Passwort", rita.user, true, {}, initial_admin_password(), start},
        {"Prüferin: vom Admin gesetztes", rita.user, true, {}, "Vom#Admin1", gleich},
        {"Prüferin: selbst, falsches aktuelles", rita.user, false, "Falsch#123", "Eigenes#Pw1", "Das aktuelle Passwort ist falsch."},
        {"Prüferin: selbst, dasselbe", rita.user, false, "Vom#Admin1", "Vom#Admin1", gleich},
        {"Prüferin: selbst, Start-Passwort", rita.user, false, "Vom#Admin1", initial_admin_password(), start},
    };
    const qsizetype before = audit_rows().size();
    for (const auto &f : faelle) {
        // A copy per row keeps one case from altering the record the next one starts with.
        UserRecord u = f.user;
        EXPECT_EQ(f.forced ? forced_password_change(u, f.neu, f.neu) : change_own_password(u, f.aktuell, f.neu, f.neu), f.fehler)
            << f.fall;
    }
    EXPECT_EQ(audit_rows().size(), before);
    // From here the changes succeed: the password set in the forced change becomes the current one
    // for the voluntary change. Taking audit_rows from before onwards leaves out the rows of the
    // preparation, and the two details texts tell the kinds of change apart.
    UserRecord r = rita.user;
    EXPECT_EQ(forced_password_change(r, "Eigenes#Pw1", "Eigenes#Pw1"), "");
    EXPECT_EQ(r.pw_change_required, 0);
    EXPECT_EQ(change_own_password(r, "Eigenes#Pw1", "Noch#Eins22", "Noch#Eins22"), "");
    EXPECT_EQ(audit_rows().mid(before), QStringList({"UPDATE|rita|benutzer|passwort_hash|Pflicht-Passwortänderung nach erstem Login",
                                                     "UPDATE|rita|benutzer|passwort_hash|Passwort vom Benutzer selbst geändert"}));
    // a reset by the Admin asks for a change again
    EXPECT_EQ(reset_passwort(admin, "rita", "Zweites#1"), "Passwort für 'rita' zurückgesetzt");
    EXPECT_EQ(attempt_login("rita", "Zweites#1").user.pw_change_required, 1);
    // the end of a session is recorded
    record_logout(r);
    EXPECT_EQ(audit_rows().last(), "LOGOUT|rita|||Abgemeldet");
    EXPECT_TRUE(dir.logText().contains("Logout: rita"));
}

// The rebuilt table has a CHECK list without LOGIN_FAIL, so SQLite rejects that action. The failed
// attempt must still be recorded: it is stored as LOGIN, and only the details text sets it apart
// from a real login.
TEST_F(DbTest, FailedLoginFallsBackToLoginWhenTheCheckListIsOld) {
    {
        Connection c;
        c.exec("DROP TABLE audit_log");
        c.exec("CREATE TABLE audit_log (id INTEGER PRIMARY KEY AUTOINCREMENT, zeitpunkt TEXT NOT NULL, benutzer TEXT "
               "NOT NULL DEFAULT 'System', aktion TEXT NOT NULL CHECK(aktion IN ('INSERT','UPDATE','DELETE','STORNO',"
               "'LOGIN','LOGOUT','BACKUP','EXPORT')), tabelle TEXT, datensatz_id INTEGER, feld TEXT, alter_wert TEXT, "
               "neuer_wert TEXT, details TEXT DEFAULT '')");
        c.commit();
    }
    attempt_login("admin", "falsch");
    EXPECT_EQ(audit_rows(), QStringList({"LOGIN|admin|||Fehlgeschlagener Login-Versuch"}));
}
