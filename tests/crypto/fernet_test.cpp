/*
 * Checks Fernet encryption in memory and on files, with Python's cryptography package, run as a
 * child process, as the independent second implementation. The fixture gives each test its own
 * temporary directory, so fixed file names can recur from test to test, and a data directory whose
 * log is read back. The in-memory calls refuse bad input by throwing FernetError, while the file
 * calls return false and put the reason in the log. A refused file operation must leave no
 * plaintext, no .tmp file and an unchanged destination.
 */
#include "crypto/fernet.h"

#include "temp_data_dir.h"

#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace velmora;

namespace {

const char *kPython = "/usr/bin/python3";

bool python_has_fernet() {
    QProcess p;
    p.start(kPython, {"-c", "from cryptography.fernet import Fernet"});
    // waitForFinished is false when the interpreter could not be started or ran over 30 seconds; a
    // failed import gives a non-zero exit code. Either way the cross-check is skipped, not failed.
    return p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

/// Runs a Python snippet with arguments; returns its exit code.
int python(const QString &code, const QStringList &args, QByteArray *err = nullptr) {
    QProcess p;
    // The snippet goes in as one argument without a shell, so it needs no shell quoting; args
    // arrive in it as sys.argv[1] onwards.
    p.start(kPython, QStringList{"-c", code} + args);
    p.waitForFinished(120000);
    if (err) *err = p.readAllStandardError();
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

QByteArray random_bytes(qsizetype n) {
    QByteArray b(n, Qt::Uninitialized);
    auto *g = QRandomGenerator::global();
    for (qsizetype i = 0; i < n; ++i)
        b[i] = static_cast<char>(g->bounded(256));
    return b;
}

QByteArray read(const QString &path) {
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

void write(const QString &path, const QByteArray &bytes) {
    QFile f(path);
    // ASSERT_TRUE returns from this helper and not from the calling test, which carries on. The
    // destructor closes the file, so the bytes are flushed before the caller opens the path again.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

class FernetTest : public ::testing::Test {
  protected:
    test::TempDataDir dir; // gives the log a place
    QTemporaryDir tmp;
    QString file(const QString &name) const { return tmp.filePath(name); }
};

} // namespace

TEST_F(FernetTest, TokensCrossCheckWithPythonBothWays) {
    if (!python_has_fernet())
        GTEST_SKIP() << "/usr/bin/python3 mit cryptography fehlt – Gegenprobe übersprungen";
    // a file that spans several read chunks and ends off a block boundary
    const QByteArray plain = random_bytes(2 * 1024 * 1024 + 12345);
    // 2109497 bytes are 131843 whole blocks of 16 and 9 bytes more, so the last block needs
    // padding.
    write(file("klar.bin"), plain);
    const QByteArray key = generate_fernet_key();

    // ours → Python
    ASSERT_TRUE(encrypt_file(file("klar.bin"), file("unser.enc"), key));
    EXPECT_FALSE(QFile::exists(file("unser.enc.tmp")));
    QByteArray err;
    EXPECT_EQ(python("import sys; from cryptography.fernet import Fernet\n"
                     "t = open(sys.argv[2], 'rb').read()\n"
                     "assert b'\\n' not in t\n"
                     "open(sys.argv[3], 'wb').write(Fernet(sys.argv[1].encode()).decrypt(t))",
                     {QString::fromLatin1(key), file("unser.enc"), file("von_python.bin")}, &err),
              0)
        << err.toStdString();
    EXPECT_TRUE(read(file("von_python.bin")) == plain);
    // one changed character deep inside a large token is found
    QByteArray token = read(file("unser.enc"));
    // The replacement always differs from the old character and stays within the Base64 alphabet,
    // so the token still decodes and the refusal has to come from the signature.
    token[token.size() / 3] = token[token.size() / 3] == 'a' ? 'b' : 'a';
    write(file("kaputt.enc"), token);
    EXPECT_FALSE(verify_file(file("kaputt.enc"), key));
    EXPECT_FALSE(decrypt_file(file("kaputt.enc"), file("kaputt.bin"), key));
    EXPECT_FALSE(QFile::exists(file("kaputt.bin")));

    // Python → ours, including the small in-memory form
    ASSERT_EQ(python("import sys; from cryptography.fernet import Fernet\n"
                     "open(sys.argv[3], 'wb').write(Fernet(sys.argv[1].encode()).encrypt(open(sys.argv[2], "
                     "'rb').read()))",
                     {QString::fromLatin1(key), file("klar.bin"), file("python.enc")}, &err),
              0)
        << err.toStdString();
    ASSERT_TRUE(decrypt_file(file("python.enc"), file("zurueck.bin"), key));
    EXPECT_TRUE(read(file("zurueck.bin")) == plain);
    EXPECT_FALSE(QFile::exists(file("zurueck.bin.tmp")));

    // a key made by Python works here as well
    ASSERT_EQ(python("import sys; from cryptography.fernet import Fernet\n"
                     "k = Fernet.generate_key(); open(sys.argv[1], 'wb').write(k)\n"
                     "open(sys.argv[2], 'wb').write(Fernet(k).encrypt(b''))",
                     {file("py.key"), file("leer.token")}),
              0);
    EXPECT_TRUE(is_valid_fernet_key(read(file("py.key"))));
    // Fernet pads even an empty message to one full block, so the token is not empty. Failure is
    // reported by an exception, so an empty result here means success.
    EXPECT_EQ(fernet_decrypt(read(file("py.key")), read(file("leer.token"))), QByteArray());
}

TEST_F(FernetTest, InMemoryRoundTripAtBlockEdges) {
    const QByteArray key = generate_fernet_key();
    EXPECT_EQ(key.size(), 44);
    // Sizes around multiples of 16: 15 bytes pad to one block, 16 already need a second, 32 a
    // third. The raw token is 57 bytes plus the blocks, so one, two and three blocks also leave
    // two, one and no "=" at the end of the Base64 text.
    for (qsizetype n : {0, 1, 2, 3, 15, 16, 17, 31, 32, 33, 1000}) {
        const QByteArray plain = random_bytes(n);
        const QByteArray token = fernet_encrypt(key, plain);
        // 0x80 is the version byte that opens a Fernet token. The cast matters where char is
        // signed: there the byte would compare as -128.
        EXPECT_EQ(static_cast<unsigned char>(QByteArray::fromBase64(token, QByteArray::Base64UrlEncoding)[0]),
                  0x80);
        EXPECT_EQ(fernet_decrypt(key, token), plain) << n;
    }
}

TEST_F(FernetTest, WrongKeyAndTamperedTokensAreRefused) {
    const QByteArray key = generate_fernet_key();
    const QByteArray token = fernet_encrypt(key, "Kassabuch 2026: 1.234,56 €");
    EXPECT_THROW(fernet_decrypt(generate_fernet_key(), token), FernetError);
    EXPECT_THROW(fernet_decrypt("kein-schluessel", token), FernetError);
    EXPECT_THROW(fernet_decrypt(QByteArray(), token), FernetError);

    auto flipped = [&](qsizetype at) {
        QByteArray t = token;
        t[at] = t[at] == 'A' ? 'B' : 'A';
        return t;
    };
    // 28 bytes of text give two blocks, 89 raw bytes and a token of 120 characters. Positions 0,
    // 5, 60 and 114 then fall in the version byte, the timestamp, the ciphertext and the
    // signature. The last character before "=" is avoided because its two low bits carry no data,
    // so changing it need not change the decoded token.
    for (qsizetype at : {qsizetype(0), qsizetype(5), token.size() / 2, token.size() - 6})
        EXPECT_THROW(fernet_decrypt(key, flipped(at)), FernetError) << at;
    // Four characters less is still well-formed Base64, so the signature check has to refuse it;
    // the four added below stand after the padding and break the encoding itself.
    EXPECT_THROW(fernet_decrypt(key, token.left(token.size() - 4)), FernetError);
    EXPECT_THROW(fernet_decrypt(key, token + "AAAA"), FernetError);
    EXPECT_THROW(fernet_decrypt(key, QByteArray()), FernetError);
    EXPECT_THROW(fernet_decrypt(key, "nicht base64!"), FernetError);
    // a trailing line break does no harm
    EXPECT_NO_THROW(fernet_decrypt(key, token + "\n"));
    EXPECT_NO_THROW(fernet_decrypt(key, token + " \r\n"));
    // strict Base64: padding and white space only at the end, no other alphabet
    const qsizetype mid = token.size() / 2 / 4 * 4;
    // mid is rounded down to a whole group of four (60 for this token), so the inserted or
    // replaced pieces start on a group boundary. The two-character replacements keep the length,
    // which leaves the characters themselves as the reason to refuse.
    const struct {
        const char *name;
        QByteArray text;
    } strict[] = {
        {"Füllzeichen mitten im Token", token.left(mid) + "==" + token.mid(mid + 2)},
        {"Zeilenumbruch mitten im Token", token.left(mid) + "\n" + token.mid(mid)},
        {"Zeichen nach dem Zeilenumbruch", token + "\nA"},
        {"Standard-Base64 statt URL-sicher", token.left(mid) + "+/" + token.mid(mid + 2)},
        {"ohne Füllzeichen", token.endsWith('=') ? token.left(token.indexOf('=')) : token + "A"},
    };
    for (const auto &c : strict)
        EXPECT_THROW(fernet_decrypt(key, c.text), FernetError) << c.name;
    // keys: 43 characters of URL-safe Base64 and one "="
    QByteArray zweiFuell = key;
    // Index 42 holds the last data character, so the key now ends in "==" and would decode to 31
    // bytes. The "+" below belongs to the standard alphabet, where the URL-safe one has "-".
    zweiFuell[42] = '=';
    QByteArray plus = key;
    plus[0] = '+';
    for (const QByteArray &k : {zweiFuell, plus, key.left(43), key + "=", QByteArray(44, 'A')})
        EXPECT_FALSE(is_valid_fernet_key(k)) << k.toStdString();
    EXPECT_TRUE(is_valid_fernet_key(QByteArray(43, 'A') + "="));
}

TEST_F(FernetTest, FailedFileOperationsLeaveTheDestinationAlone) {
    const QByteArray key = generate_fernet_key();
    write(file("klar.bin"), "Mitgliedsbeiträge");
    ASSERT_TRUE(encrypt_file(file("klar.bin"), file("ziel.enc"), key));
    // Kept byte for byte: encrypting the same text again would give another token, because Fernet
    // draws a new IV, so equality later proves that nothing was rewritten.
    const QByteArray good = read(file("ziel.enc"));

    // decrypting with the wrong key does not touch an existing destination
    write(file("arbeit.db"), "neuere Arbeit");
    EXPECT_FALSE(decrypt_file(file("ziel.enc"), file("arbeit.db"), generate_fernet_key()));
    EXPECT_EQ(read(file("arbeit.db")), QByteArray("neuere Arbeit"));
    EXPECT_FALSE(QFile::exists(file("arbeit.db.tmp")));

    // a damaged token likewise
    QByteArray bad = good;
    bad[bad.size() / 2] = bad[bad.size() / 2] == 'x' ? 'y' : 'x';
    write(file("kaputt.enc"), bad);
    EXPECT_FALSE(decrypt_file(file("kaputt.enc"), file("arbeit.db"), key));
    EXPECT_EQ(read(file("arbeit.db")), QByteArray("neuere Arbeit"));

    // encrypting a missing source or with no key keeps the older token
    EXPECT_FALSE(encrypt_file(file("fehlt.bin"), file("ziel.enc"), key));
    EXPECT_FALSE(encrypt_file(file("klar.bin"), file("ziel.enc"), QByteArray()));
    EXPECT_EQ(read(file("ziel.enc")), good);
    EXPECT_FALSE(QFile::exists(file("ziel.enc.tmp")));
    EXPECT_TRUE(dir.logText().contains("Verschlüsselung fehlgeschlagen: "));
    EXPECT_TRUE(dir.logText().contains("Entschlüsselung fehlgeschlagen: "));

    EXPECT_TRUE(verify_file(file("ziel.enc"), key));
    EXPECT_FALSE(verify_file(file("ziel.enc"), generate_fernet_key()));
    EXPECT_FALSE(verify_file(file("kaputt.enc"), key));
}

TEST_F(FernetTest, SecureDeleteRemovesTheFile) {
    write(file("geheim.db"), random_bytes(3000));
    secure_delete(file("geheim.db"));
    EXPECT_FALSE(QFile::exists(file("geheim.db")));
    secure_delete(file("gibt_es_nicht")); // quietly nothing
}

TEST_F(FernetTest, TruncatedTokensAreRefusedWithoutCrashOrPlaintext) {
    // Big enough to be read and decoded in several pieces; cut at small
    // offsets and within 100–256 kB.
    const QByteArray key = generate_fernet_key();
    const QByteArray plain = random_bytes(400 * 1024);
    write(file("klar.bin"), plain);
    ASSERT_TRUE(encrypt_file(file("klar.bin"), file("voll.enc"), key));
    const QByteArray token = read(file("voll.enc"));
    // Guarantees that the largest fixed cut, 262144, really shortens the token; an uncut token
    // would be accepted and fail the expectations below.
    ASSERT_GT(token.size(), 300 * 1024);
    const QString target = file("arbeit.db");
    const QString missingDir = file("fehlt/arbeit.db");

    // Some cuts fall on a group of four characters, such as 4096, and leave well-formed Base64;
    // others, such as 180001, split a group. The signature is the last 32 bytes, so the cut at
    // size - 44 removes exactly that, while size - 1 drops just the final "=" and must still be
    // refused.
    const qsizetype cuts[] = {0,      1,      57,     100,    4096,   65536,          100 * 1024,
                              131072, 150000, 180001, 200000, 230000, 256 * 1024 - 1, 256 * 1024,
                              token.size() - 45, token.size() - 44, token.size() - 1};
    for (int round = 0; round < 3; ++round) {
        for (const qsizetype cut : cuts) {
            SCOPED_TRACE(testing::Message() << "Schnitt bei " << cut << ", Durchgang " << round);
            write(file("kurz.enc"), token.left(cut));
            EXPECT_FALSE(verify_file(file("kurz.enc"), key));
            EXPECT_FALSE(decrypt_file(file("kurz.enc"), target, key));
            EXPECT_FALSE(QFile::exists(target));
            EXPECT_FALSE(QFile::exists(target + ".tmp"));
            EXPECT_THROW(fernet_decrypt(key, token.left(cut)), FernetError);
        }
    }
    // The signature is proven before any file is opened for the plaintext:
    // with a destination that cannot be created, the refusal names the token.
    write(file("kurz.enc"), token.left(200000));
    EXPECT_FALSE(decrypt_file(file("kurz.enc"), missingDir, key));
    const QString log = dir.logText();
    const QString last = log.trimmed().section('\n', -1);
    EXPECT_TRUE(last.contains("Entschlüsselung fehlgeschlagen: Ungültiges Token")) << last.toStdString();
    // Had the temporary file been opened first, the missing directory would have failed there and
    // the log would name that file.
    EXPECT_FALSE(last.contains("arbeit.db.tmp")) << last.toStdString();

    // the whole token still opens
    EXPECT_TRUE(decrypt_file(file("voll.enc"), target, key));
    EXPECT_EQ(read(target), plain);
}
