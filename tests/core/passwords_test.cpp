/*
 * Holds the program's password hashes against Python's bcrypt and hashlib and pins the messages of
 * the password policy. The bcrypt check runs both ways: Python must accept what hash_password
 * writes, and verify_password must accept what Python writes. On Windows the tests that start
 * Python skip, and a test over exchange files covers bcrypt there. The tests of the PBKDF2
 * fallback switch bcrypt off through set_bcrypt_available_for_tests; the setting lasts beyond the
 * call, so they switch it on again before they end.
 */
#include "security/passwords.h"

#include <QFile>
#include <QProcess>

#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace velmora;

namespace {

/// Runs Python's bcrypt (an independent implementation) with the password on
/// standard input.
QString python_bcrypt(const QString &script, const QString &password) {
    QProcess p;
    p.start("/usr/bin/python3", {"-c", script});
    p.write(password.toUtf8());
    // The scripts read standard input up to its end, so without closing the channel Python would
    // wait until the 30 seconds are over.
    p.closeWriteChannel();
    p.waitForFinished(30000);
    // EXPECT and not ASSERT, because a fatal assertion returns without a value and cannot stand in
    // a function that returns a QString.
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

} // namespace

TEST(Passwords, BcryptHashVerifiesWithAnIndependentImplementation) {
#ifdef Q_OS_WIN
    GTEST_SKIP() << "unter Windows läuft Python nicht im Test: die Gegenprobe über Dateien macht "
                    "Passwords.BcryptCrossCheckWithPythonThroughFiles";
#endif
    // Umlauts and ß take two bytes in UTF-8, so a hash made from another encoding would not verify
    // on the Python side.
    const QString pw = QStringLiteral("Grüße#Kassa2026");
    const QString hash = hash_password(pw);
    ASSERT_TRUE(hash.startsWith("$2b$12$")) << hash.toStdString();
    // 7 characters of prefix and cost, 22 of salt and 31 of digest make 60.
    EXPECT_EQ(hash.size(), 60);
    // One arg call fills both places marked %1. The second check appends a byte to the password
    // and must print False.
    const QString ok = python_bcrypt(
        QStringLiteral("import sys,bcrypt; pw=sys.stdin.buffer.read(); "
                       "print(bcrypt.checkpw(pw, b'%1'), bcrypt.checkpw(pw + b'x', b'%1'))")
            .arg(hash),
        pw);
    EXPECT_EQ(ok, "True False");
}

TEST(Passwords, IndependentBcryptHashVerifiesInTheProgram) {
#ifdef Q_OS_WIN
    GTEST_SKIP() << "unter Windows läuft Python nicht im Test: die Gegenprobe über Dateien macht "
                    "Passwords.BcryptCrossCheckWithPythonThroughFiles";
#endif
    const QString pw = QStringLiteral("Vereinsheim 7 ß");
    // Hashes from elsewhere may carry either prefix, and both must verify. Four rounds keep the
    // run short and show that the cost is taken from the hash, since the program's own hashes use
    // 12.
    for (const char *prefix : {"2b", "2a"}) {
        const QString hash = python_bcrypt(
            QStringLiteral("import sys,bcrypt; print(bcrypt.hashpw(sys.stdin.buffer.read(), "
                           "bcrypt.gensalt(rounds=4, prefix=b'%1')).decode())")
                .arg(QLatin1String(prefix)),
            pw);
        // Fatal, so that a failed Python run with empty output stops here and does not show up as
        // a verification error.
        ASSERT_TRUE(hash.startsWith(QStringLiteral("$%1$04$").arg(QLatin1String(prefix))));
        EXPECT_TRUE(verify_password(pw, hash));
        EXPECT_FALSE(verify_password(pw + "!", hash));
    }
}

#ifdef Q_OS_WIN
// Under Wine no Python runs inside the test: scripts/windows/test.sh hands
// over hashes made by python3-bcrypt (VELMORA_BCRYPT_GEGENPROBE_EIN, lines
// "password<TAB>hash") and checks with python3-bcrypt the hashes written
// here (VELMORA_BCRYPT_GEGENPROBE_AUS), so that books moved between Linux
// and Windows keep their logins.
TEST(Passwords, BcryptCrossCheckWithPythonThroughFiles) {
    const QString in = qEnvironmentVariable("VELMORA_BCRYPT_GEGENPROBE_EIN");
    const QString out = qEnvironmentVariable("VELMORA_BCRYPT_GEGENPROBE_AUS");
    if (in.isEmpty() || out.isEmpty()) GTEST_SKIP() << "nur mit scripts/windows/test.sh";
    QFile f(in);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << in.toStdString();
    int n = 0;
    // The newline at the end of the file yields an empty last piece, which is skipped; trimming
    // also removes a carriage return.
    for (const QByteArray &line : f.readAll().split('\n')) {
        if (line.trimmed().isEmpty()) continue;
        const QList<QByteArray> parts = line.trimmed().split('\t');
        ASSERT_EQ(parts.size(), 2);
        const QString pw = QString::fromUtf8(parts[0]), hash = QString::fromLatin1(parts[1]);
        EXPECT_TRUE(verify_password(pw, hash)) << hash.toStdString();
        EXPECT_FALSE(verify_password(pw + "x", hash)) << hash.toStdString();
        ++n;
    }
    // An empty exchange file would pass the loop without a single check.
    EXPECT_GE(n, 3);
    QFile o(out);
    ASSERT_TRUE(o.open(QIODevice::WriteOnly | QIODevice::Truncate));
    for (const QString &pw : {QStringLiteral("Grüße#Kassa2026"), QStringLiteral("Vereinsheim 7 ß")}) {
        const QString hash = hash_password(pw);
        ASSERT_TRUE(hash.startsWith("$2b$12$")) << hash.toStdString();
        o.write(pw.toUtf8() + '\t' + hash.toLatin1() + '\n');
    }
}
#endif

TEST(Passwords, TwoHashesOfOnePasswordDiffer) {
    // With bcrypt off, hash_password falls back to the PBKDF2 form. Bcrypt is on again before the
    // checks, so verify_password has to recognise that form by the stored value alone.
    set_bcrypt_available_for_tests(false);
    const QString a = hash_password("Abcdefg1"), b = hash_password("Abcdefg1");
    set_bcrypt_available_for_tests(true);
    EXPECT_NE(a, b);
    // 32 hex digits are a salt of 16 bytes, 64 are a SHA-256 result of 32 bytes.
    EXPECT_TRUE(QRegularExpression("^pbkdf2\\$[0-9a-f]{32}\\$[0-9a-f]{64}$").match(a).hasMatch()) << a.toStdString();
    EXPECT_TRUE(verify_password("Abcdefg1", a));
    EXPECT_FALSE(verify_password("Abcdefg2", a));
}

TEST(Passwords, Pbkdf2MatchesOpenSslCommandLine) {
#ifdef Q_OS_WIN
    GTEST_SKIP() << "unter Windows läuft Python nicht im Test: die Gegenprobe über Dateien macht "
                    "Passwords.BcryptCrossCheckWithPythonThroughFiles";
#endif
    // hashlib.pbkdf2_hmac is a second implementation of the same derivation
    const QByteArray salt = QByteArray::fromHex("00112233445566778899aabbccddeeff");
    // A fixed salt makes the result repeatable; the Python call below must use the same password,
    // salt and 600000 iterations. If Python fails, its output is empty and the comparison fails
    // too.
    const QString ours = pbkdf2_hash_with_salt("Mitglied#1", salt);
    QProcess p;
    p.start("/usr/bin/python3", {"-c", "import hashlib;print(hashlib.pbkdf2_hmac('sha256', 'Mitglied#1'.encode(), "
                              "bytes.fromhex('00112233445566778899aabbccddeeff'), 600000).hex())"});
    p.waitForFinished(30000);
    EXPECT_EQ(ours, "pbkdf2$00112233445566778899aabbccddeeff$" + QString::fromLatin1(p.readAllStandardOutput()).trimmed());
}

TEST(Passwords, LegacyFormsVerify) {
    const QString pw = QStringLiteral("altesPasswort9");
    // Two older forms are accepted: the bare hex digest of the password, and "sha256$salt$digest"
    // with the salt put before the password. A digest made without the salt must not pass in the
    // salted form.
    EXPECT_TRUE(verify_password(pw, legacy_sha256_hex(pw)));
    EXPECT_TRUE(verify_password(pw, "sha256$salz$" + legacy_sha256_hex("salz" + pw)));
    EXPECT_FALSE(verify_password(pw, "sha256$salz$" + legacy_sha256_hex(pw)));
    // malformed prefixed values fall back to the unsalted comparison and fail
    EXPECT_FALSE(verify_password(pw, "sha256$a$b$c"));
    EXPECT_FALSE(verify_password(pw, "pbkdf2$zz"));
    EXPECT_FALSE(verify_password(pw, ""));
    EXPECT_FALSE(verify_password(pw, "$2b$12$kaputt"));
    // a bcrypt value while bcrypt is unavailable does not verify
    const QString bc = hash_password(pw);
    // The hash above was made while bcrypt was on; made after this line it would be a PBKDF2 value
    // and would verify.
    set_bcrypt_available_for_tests(false);
    EXPECT_FALSE(verify_password(pw, bc));
    set_bcrypt_available_for_tests(true);
}

TEST(PasswordPolicy, MessagesInRuleOrder) {
    // Length is checked first, then the list of simple passwords without regard to case, then the
    // character classes. "12345678" stops at the list, while "12345679" gets as far as the
    // classes. Length counts code points: "😀😀aB1" is 5, although a QString holds it in 7 units. Ä
    // counts as a capital letter, É does not.
    const struct {
        const char *pw;
        bool ok;
        const char *msg;
    } cases[] = {
        {"admin", false, "Mindestens 8 Zeichen erforderlich (aktuell: 5)."},
        {"123456", false, "Mindestens 8 Zeichen erforderlich (aktuell: 6)."},
        {"Abcdef1", false, "Mindestens 8 Zeichen erforderlich (aktuell: 7)."},
        {"Passwort", false, "Dieses Passwort ist zu einfach und nicht zulässig."},
        {"PASSWORD", false, "Dieses Passwort ist zu einfach und nicht zulässig."},
        {"12345678", false, "Dieses Passwort ist zu einfach und nicht zulässig."},
        {"Abcdefgh", false, "Passwort muss enthalten: Ziffern."},
        {"12345679", false, "Passwort muss enthalten: Großbuchstaben, Kleinbuchstaben."},
        {"abcdefg1", false, "Passwort muss enthalten: Großbuchstaben."},
        {"!!!!!!!!", false, "Passwort muss enthalten: Großbuchstaben, Kleinbuchstaben, Ziffern."},
        {"ÄÖÜäöüß1", true, "Passwort ist sicher."},
        {"Abcdefg1", true, "Passwort ist sicher."},
        {"Éabcdefg1", false, "Passwort muss enthalten: Großbuchstaben."},
        {"😀😀😀😀😀😀aB1", true, "Passwort ist sicher."},
        {"😀😀aB1", false, "Mindestens 8 Zeichen erforderlich (aktuell: 5)."},
    };
    for (const auto &c : cases) {
        const PasswordCheck r = validate_password(QString::fromUtf8(c.pw));
        EXPECT_EQ(r.accepted, c.ok) << c.pw;
        EXPECT_EQ(r.message, QString::fromUtf8(c.msg)) << c.pw;
    }
    // bcrypt reads 72 bytes: what goes beyond would not count
    const QString zuLang = "Das Passwort darf höchstens 72 Byte lang sein (Umlaute und Sonderzeichen zählen doppelt "
                           "oder mehrfach).";
    const QString basis = QString("Aa1").repeated(24); // 72 bytes
    // The limit is in bytes, not characters: "Ää1" has 5 bytes, so 14 of them and "Aa" make 72
    // bytes with only 44 characters, and one more letter is refused.
    const struct {
        QString pw;
        bool ok;
    } laengen[] = {{basis, true}, {basis + "x", false}, {QString("Ää1").repeated(14) + "Aa", true} /* 72 bytes */,
                   {QString("Ää1").repeated(14) + "Aaa", false}};
    for (const auto &c : laengen) {
        const PasswordCheck r = validate_password(c.pw);
        EXPECT_EQ(r.accepted, c.ok) << c.pw.toStdString() << " " << c.pw.toUtf8().size();
        EXPECT_EQ(r.message, c.ok ? QString("Passwort ist sicher.") : zuLang) << c.pw.toStdString();
        // password_length_problem must agree with the full check: its text is empty exactly when
        // the password fits.
        EXPECT_EQ(password_length_problem(c.pw).isEmpty(), c.ok);
    }
}
