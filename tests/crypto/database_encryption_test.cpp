/*
 * Runs the encrypted books through whole sessions on real files: a session opens or creates the
 * working file, takes bookings, and at its end writes the token and removes the working file.
 * Between sessions the tests alter what lies on disk, such as the token, the working file, the
 * lock or the key, and check what the next start accepts, refuses or sets aside. Fingerprints of
 * the folder tree before and after a refused start show that it changed nothing. Sessions hold the
 * data exclusively, so one has to end before the next begins, hence the inner blocks.
 */
#include "crypto/database_encryption.h"

#include "config/paths.h"
#include "crypto/encryption_startup.h"
#include "crypto/fernet.h"
#include "db/audit.h"
#include "db/connection.h"
#include "db/hash_kette.h"
#include "db/schema.h"
#include "encrypted_session.h"
#include "files/db_file.h"
#include "security/kettenschluessel.h"
#include "temp_data_dir.h"

#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

#include <sys/stat.h>

using namespace velmora;
using test::EncryptedSession;

namespace {

// The zeroed struct makes a failed stat come back as 0, which matches none of the expected modes.
int mode_of(const QString &path) {
    struct stat st {};
    ::stat(QFile::encodeName(path).constData(), &st);
    // The mask drops the file type: a regular file with st_mode 0100600 gives 0600, a folder with
    // 040700 gives 0700.
    return st.st_mode & 0777;
}

// A file that cannot be opened reads as empty, so a missing file and an empty one look alike to
// the caller.
QByteArray read(const QString &path) {
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

// googletest builds a new fixture for each test, so each starts in a fresh tmp. The folders data
// and keys are only named here, not created; a test that writes into one before any session has to
// make it first.
class EncryptionTest : public ::testing::Test {
  protected:
    QTemporaryDir tmp;
    QString data;
    QString keys;

    // Both variables must be set before a session looks for its key. With "datei" the key ends up
    // in velmora.fallback.key below keys. They outlive the test, but are set again here each time,
    // so a test may unset or change them.
    void SetUp() override {
        data = tmp.filePath("daten");
        keys = tmp.filePath("schluessel");
        qputenv("VELMORA_KEY_DIR", keys.toUtf8());
        qputenv("VELMORA_SECRET_STORE", "datei");
    }
    // Runs after a failed ASSERT too, so an installed encryption does not reach the next test. tmp
    // still exists at this point, because members are destroyed after TearDown.
    void TearDown() override {
        uninstall_database_encryption();
        logger::reset();
    }
    QString file(const QString &name) const { return QDir(data).filePath(name); }
    QString enc() const { return file("velmoraverein.db.db.enc"); }
    QString work() const { return file("velmoraverein.db"); }

    /// Plain books of a version before the encryption, with one booking
    /// (2025-0042), as the working file of the data folder.
    void plain_books_of_an_older_version() {
        // While plain lives, paths() points into its folder and init_db works unencrypted there.
        // An ASSERT that fails in here leaves only this helper, not the calling test.
        test::TempDataDir plain;
        init_db();
        test::insert_booking("2025-0042");
        QDir().mkpath(data);
        // SQLite may still hold the booking in the -wal file. The checkpoint moves it into the
        // main file, the only one copied; without it the copy could lack the booking.
        Connection(paths().dbPath).exec("PRAGMA wal_checkpoint(TRUNCATE)");
        ASSERT_TRUE(QFile::copy(paths().dbPath, work()));
    }

    /// A first run: creates the database with one booking and closes it.
    void first_run(const QString &belegnr = "2026-0001") {
        // The destructor at the end of the function closes and encrypts, so callers find the token
        // on disk and no working file.
        EncryptedSession s(data);
        init_db();
        test::insert_booking(belegnr);
    }
    // Reads through the current session, so one must be open. The order by id makes the result
    // comparable with a list in order of entry.
    static QStringList belegnummern() {
        QStringList out;
        db_connection([&](Connection &c) {
            Query q = c.query("SELECT belegnr FROM buchungen ORDER BY id");
            while (q.next())
                out << q.text(0);
        });
        return out;
    }
    // Joins the log files of all sessions the test has run so far, so a count on it covers the
    // whole test and not just the last session.
    QString logText() const {
        QString all;
        for (const QString &f : QDir(file("logs")).entryList(QDir::Files))
            all += QString::fromUtf8(read(file("logs/" + f)));
        return all;
    }
};

} // namespace

TEST_F(EncryptionTest, OrderlyEndLeavesOnlyTheEncryptedFile) {
    first_run();
    EXPECT_EQ(test::file_names(data), QStringList{"velmoraverein.db.db.enc"});
    const QByteArray token = read(enc());
    // A Fernet token is one line of base64, and an SQLite file begins with "SQLite format 3".
    // Either check would fail if the plain database were stored under the encrypted name.
    EXPECT_FALSE(token.contains('\n'));
    EXPECT_FALSE(token.contains("SQLite"));
    EXPECT_EQ(mode_of(enc()), 0600);

    // the key lies outside the data directory, readable by the owner only
    EXPECT_EQ(mode_of(keys), 0700);
    EXPECT_EQ(mode_of(keys + "/velmora.fallback.key"), 0600);
    EXPECT_TRUE(is_valid_fernet_key(read(keys + "/velmora.fallback.key")));
    // Only one session has run so far, so the warning has to appear once per run and not once per
    // access to the key.
    EXPECT_EQ(logText().count("Kein Schlüsselspeicher des Systems erreichbar"), 1);

    {
        EncryptedSession s(data);
        EXPECT_TRUE(is_db_encrypted());
        EXPECT_EQ(get_encryption_mode(), "legacy_fallback");
        EXPECT_EQ(belegnummern(), QStringList{"2026-0001"});
        test::insert_booking("2026-0002");
        // a snapshot writes the encrypted file and keeps working
        ASSERT_TRUE(save_db_snapshot());
        // Unlike a close, the snapshot leaves the working file in place for the bookings that
        // follow.
        EXPECT_TRUE(QFile::exists(work()));
        EXPECT_TRUE(verify_file(enc(), read(keys + "/velmora.fallback.key")));
        // closing twice encrypts once
        shutdown_db();
        // Each Fernet encryption draws a new random IV, so encrypting the same books again would
        // give different bytes. Equal bytes after the second shutdown therefore prove that nothing
        // was written anew.
        const QByteArray once = read(enc());
        shutdown_db();
        EXPECT_EQ(read(enc()), once);
    }
    EXPECT_EQ(test::file_names(data), QStringList{"velmoraverein.db.db.enc"});
    EncryptedSession s(data);
    EXPECT_EQ(belegnummern(), (QStringList{"2026-0001", "2026-0002"}));
}

TEST_F(EncryptionTest, PlainDatabaseOfAnOlderVersionIsEncryptedAtFirstClose) {
    plain_books_of_an_older_version();
    {
        EncryptedSession s(data);
        // Checked while the session is open: the migration is announced at the start, but the
        // token is first looked for after the close.
        EXPECT_TRUE(logText().contains("Migration: Bestehende DB wird verschlüsselt…"));
    }
    EXPECT_EQ(test::file_names(data), QStringList{"velmoraverein.db.db.enc"});
    EncryptedSession s(data);
    EXPECT_EQ(belegnummern(), QStringList{"2025-0042"});
}

// Two starts at the same moment on plain books without a key: the one that
// finds the data in use must not make a key of its own, or the other would
// encrypt the books under a key stored nowhere.
TEST_F(EncryptionTest, AStartThatFindsTheDataInUseMakesNoKey) {
    plain_books_of_an_older_version();
    QLockFile other(work() + ".lock"); // the other program, a moment earlier
    ASSERT_TRUE(other.tryLock(0));
    // Taken after tryLock, so the lock file itself belongs to the state that must stay unchanged.
    const QStringList before = test::tree_fingerprint(tmp.path());
    try {
        EncryptedSession s(data);
        // Reached only if the constructor did not throw. FAIL returns from the test, so the checks
        // below do not run on an open session.
        FAIL() << "zweimal geöffnet";
    } catch (const VereinError &e) {
        EXPECT_TRUE(e.message().startsWith("VelmoraVerein ist mit diesen Daten bereits geöffnet."))
            << e.message().toStdString();
    }
    // Uninstalling comes before the comparison, so anything it might write would show up in the
    // fingerprint as well.
    uninstall_database_encryption();
    EXPECT_EQ(test::tree_fingerprint(tmp.path()), before);
    // An empty key folder is accepted here; a key in it is not.
    EXPECT_FALSE(QDir(keys).exists() && !QDir(keys).isEmpty());
    other.unlock();
    {
        // This session makes the key and encrypts at its end. The next one can read the booking
        // only if that same key was stored.
        EncryptedSession s(data);
        EXPECT_EQ(belegnummern(), QStringList{"2025-0042"});
    }
    EncryptedSession s(data);
    EXPECT_EQ(belegnummern(), QStringList{"2025-0042"});
}

TEST_F(EncryptionTest, MasterPasswordModeAsksThreeTimesAndWrongEndsWithoutTouchingFiles) {
    first_run();
    {
        EncryptedSession s(data);
        // A refused new password throws, whereas a wrong old password in change_password further
        // down is reported by returning false.
        EXPECT_THROW(change_to_password_mode("kurz"), InputError);
        ASSERT_TRUE(change_to_password_mode("Obfrau#2026"));
        EXPECT_EQ(get_encryption_mode(), "password");
        // Entered after the change of mode, so this booking is encrypted under the new key when
        // the block ends; the later unlock must bring back both bookings.
        test::insert_booking("2026-0002");
    }
    const QString meta = keys + "/velmora.keymeta";
    EXPECT_EQ(mode_of(meta), 0600);
    const QByteArray json = read(meta);
    // Compares the raw text, so the order and indentation of the members are part of the format. A
    // QJsonObject sorts its keys and would put kdf_iterations before version.
    EXPECT_TRUE(json.startsWith("{\n  \"version\": 2,\n  \"mode\": \"password\",\n")) << json.constData();
    const QJsonObject o = QJsonDocument::fromJson(json).object();
    EXPECT_EQ(o.value("kdf_iterations").toInt(), 600000);
    // The size is checked after decoding: 16 bytes of salt are 24 characters of base64.
    EXPECT_EQ(QByteArray::fromBase64(o.value("kdf_salt").toString().toLatin1()).size(), 16);
    // A leftover temporary file would show here. QDir::Hidden is needed to catch one whose name
    // begins with a dot.
    EXPECT_EQ(QDir(keys).entryList({"*.tmp"}, QDir::Files | QDir::Hidden), QStringList());

    // three wrong answers: the third ends loading, nothing on disk changes
    const QStringList before = test::tree_fingerprint(tmp.path());
    QStringList asked;
    // The prompt gets the attempt, counted from 1, and the error of the attempt before. It returns
    // a password, or nullopt to cancel.
    auto wrong = [&](int attempt, const QString &error) -> std::optional<QString> {
        asked << QString::number(attempt) + ":" + error;
        return QString("falsch%1").arg(attempt);
    };
    try {
        EncryptedSession s(data, wrong);
        FAIL() << "falsches Passwort angenommen";
    } catch (const KeyUnlockError &e) {
        EXPECT_EQ(e.message(), "Falsches Master-Passwort");
    }
    // The first call has no error yet and gives "1:"; the next two carry the message. There is no
    // fourth entry: the third wrong answer ends in the exception caught above.
    EXPECT_EQ(asked, (QStringList{"1:", "2:Falsches Master-Passwort", "3:Falsches Master-Passwort"}));
    EXPECT_EQ(test::tree_fingerprint(tmp.path()), before);

    // cancelling likewise; without a prompt the password is required
    EXPECT_THROW(EncryptedSession(data, [](int, const QString &) { return std::nullopt; }), KeyUnlockError);
    // Called directly and without a prompt, so it cannot ask and throws a type of its own. The
    // reset then drops what this call may have left in the process before the files are compared.
    EXPECT_THROW(init_db_encryption(data, "velmoraverein.db"), PasswordRequired);
    reset_db_encryption();
    EXPECT_EQ(test::tree_fingerprint(tmp.path()), before);

    // right on the second attempt
    {
        EncryptedSession s(data, [](int attempt, const QString &) -> std::optional<QString> {
            return attempt == 1 ? QString("daneben") : QString("Obfrau#2026");
        });
        EXPECT_EQ(belegnummern(), (QStringList{"2026-0001", "2026-0002"}));
        // changing it needs the old one
        EXPECT_FALSE(change_password("daneben", "Kassier#2027"));
        EXPECT_TRUE(change_password("Obfrau#2026", "Kassier#2027"));
    }
    // The first answer is the former password, the second cancels. Had the former one still
    // worked, the session would have opened and nothing been thrown.
    EXPECT_THROW(EncryptedSession(data,
                                  [](int attempt, const QString &) -> std::optional<QString> {
                                      if (attempt == 1) return QString("Obfrau#2026");
                                      return std::nullopt;
                                  }),
                 KeyUnlockError);
    EncryptedSession s(data, [](int, const QString &) { return QString("Kassier#2027"); });
    EXPECT_EQ(belegnummern().size(), 2);
}

// The master password brings a new database key, and with it a new chain
// key: the books are chained anew, the entry keeps what the check under the
// old key said, and the next start checks under the key the password unlocks.
TEST_F(EncryptionTest, PasswordModeChainsTheBooksAnewUnderTheNewKey) {
    // Declared outside the block, so the key from before the change can still be compared after
    // the restart.
    QByteArray former;
    {
        EncryptedSession s(data);
        init_db();
        db_connection([](Connection &c) {
            audit_log(c, "admin", "UPDATE", "config", QVariant(), "Vereinsname geändert");
            // verify_chain_file is given a path and not this connection, so the entry has to be
            // committed before the check can see it.
            c.commit();
        });
        former = chain_key();
        // If the former key were empty, the later comparisons for inequality would prove nothing.
        ASSERT_FALSE(former.isEmpty());
        ASSERT_TRUE(verify_chain_file(work()).intakt());
        ASSERT_TRUE(change_to_password_mode("Obfrau#2026"));
        EXPECT_NE(chain_key(), former);
        const KettenPruefung r = verify_chain_file(work());
        EXPECT_TRUE(r.intakt()) << r.text().toStdString();
        // The check under the former key has to report a foreign key, a status of its own, and not
        // a broken chain.
        EXPECT_EQ(verify_chain_file(work(), former).status, KettenPruefung::Status::FremderSchluessel);
        // The highest id is the newest entry. Its text ends with the result of the check under the
        // old key, so only the beginning is compared.
        const QString last = db_connection(
            [](Connection &c) { return c.scalar("SELECT details FROM audit_log ORDER BY id DESC LIMIT 1").toString(); });
        EXPECT_TRUE(last.startsWith("Hash-Kette mit neuem Schlüssel neu berechnet – Prüfung davor: Hash-Kette intakt"))
            << last.toStdString();
    }
    EncryptedSession s(data, [](int, const QString &) { return QString("Obfrau#2026"); });
    const KettenPruefung r = verify_chain_file(work());
    EXPECT_TRUE(r.intakt()) << r.text().toStdString();
    EXPECT_NE(chain_key(), former);
}

TEST_F(EncryptionTest, DamagedEncryptedFileWithoutWorkingFileStopsTheStart) {
    first_run();
    QByteArray token = read(enc());
    // Swaps one character for another of the base64 alphabet: 'Q' becomes 'R', anything else 'Q'.
    // The byte always changes while length and alphabet stay valid, so the signature has to catch
    // it.
    token[token.size() / 2] = token[token.size() / 2] == 'Q' ? 'R' : 'Q';
    {
        QFile f(enc());
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(token);
    }
    const QStringList before = test::tree_fingerprint(tmp.path());
    try {
        EncryptedSession s(data);
        FAIL() << "beschädigte Datei geöffnet";
    } catch (const VereinError &e) {
        EXPECT_EQ(e.message(),
                  "Datenbank konnte nicht entschlüsselt werden.\nSchlüssel-Verzeichnis: " + keys);
    }
    // The damaged token must still be there as it was, neither deleted nor replaced by a new,
    // empty database.
    EXPECT_EQ(test::tree_fingerprint(tmp.path()), before);
}

TEST_F(EncryptionTest, IntactWorkingFileOfACrashedRunIsUsedAndTheOlderStateKept) {
    first_run();
    // Kept to show at the end that the set-aside file holds this state byte for byte and was not
    // encrypted again.
    const QByteArray older = read(enc());
    {
        EncryptedSession s(data);
        test::insert_booking("2026-0002"); // committed, then the process dies
        // With the encryption state gone, the end of the block has nothing to encrypt, and the
        // plain working file stays beside the older token.
        reset_db_encryption();             // no close: what a crash leaves
    }
    ASSERT_TRUE(QFile::exists(work()));
    {
        EncryptedSession s(data);
        EXPECT_EQ(belegnummern(), (QStringList{"2026-0001", "2026-0002"}));
        ASSERT_EQ(s.notices().size(), 1);
        // Only the beginning is compared, because the name in the notice goes on with the time of
        // day.
        EXPECT_TRUE(s.notices().first().startsWith(
            "Die Arbeitsdatei der letzten Sitzung ist unverschlüsselt zurückgeblieben (das Programm wurde nicht "
            "ordnungsgemäß beendet, oder die Verschlüsselung beim Beenden ist fehlgeschlagen). Sie wird "
            "weiterverwendet; der ältere verschlüsselte Stand wurde als velmoraverein.db.db.enc.alt-"))
            << s.notices().first().toStdString();
        EXPECT_TRUE(is_db_encrypted());
    }
    const QStringList names = test::file_names(data);
    ASSERT_EQ(names.size(), 2) << names.join(", ").toStdString();
    // The shorter name sorts first, as it is the beginning of the other. The suffix has a form
    // such as .alt-20260131_235959.
    EXPECT_EQ(names[0], "velmoraverein.db.db.enc");
    EXPECT_TRUE(
        QRegularExpression("^velmoraverein\\.db\\.db\\.enc\\.alt-\\d{8}_\\d{6}$").match(names[1]).hasMatch());
    EXPECT_EQ(read(file(names[1])), older);
    EncryptedSession s(data);
    EXPECT_EQ(belegnummern().size(), 2);
}

TEST_F(EncryptionTest, DamagedWorkingFileIsKeptAsideAndTheEncryptedStateOpened) {
    first_run();
    {
        QFile f(work());
        f.open(QIODevice::WriteOnly);
        // The length is given because the text contains a zero byte, at which a plain C string
        // would end after 15 bytes. 15 for the header, 1 for the zero and 22 for the rest, with ü
        // as two bytes, make 38.
        f.write("SQLite format 3\0 aber danach nur Müll", 38);
    }
    {
        EncryptedSession s(data);
        EXPECT_EQ(belegnummern(), QStringList{"2026-0001"});
        ASSERT_EQ(s.notices().size(), 1);
        EXPECT_TRUE(s.notices().first().contains("beschädigt"));
    }
    const QStringList names = test::file_names(data);
    ASSERT_EQ(names.size(), 2) << names.join(", ").toStdString();
    // Here the set-aside file comes first, since "beschaedigt" sorts before "db.enc"; in the test
    // with the foreign file "fremd" sorts after it.
    EXPECT_TRUE(
        QRegularExpression("^velmoraverein\\.db\\.beschaedigt-\\d{8}_\\d{6}$").match(names[0]).hasMatch());
    EXPECT_EQ(read(file(names[0])).left(15), QByteArray("SQLite format 3"));
    EXPECT_EQ(names[1], "velmoraverein.db.db.enc");
}

TEST_F(EncryptionTest, AWorkingFileDeletedOrReplacedDuringTheSessionNeverReplacesTheBooks) {
    struct Fall {
        const char *name;
        std::function<void(const QString &)> tun;
        bool beiseite; // a file is left at the working path at the end
    };
    // SQLite keeps -wal and -shm beside the database. They go too, so a new file of the same name
    // does not meet the log of the old one.
    const auto loeschen = [](const QString &w) {
        for (const char *s : {"", "-wal", "-shm"})
            QFile::remove(w + s);
    };
    const Fall faelle[] = {
        {"gelöscht", loeschen, false},
        // the next connection makes a new, empty file under the old name: it holds nothing and goes
        {"gelöscht, dann neu angelegt", [&](const QString &w) { loeschen(w); Connection neu(w); }, false},
        // an export saved under the working file's name
        {"durch ein PDF ersetzt",
         [](const QString &w) {
             // Written under another name and then moved, so a different file takes the path.
             // Writing to the path itself would change the file the session has open. The remove
             // is needed because QFile::rename does not overwrite.
             QFile f(w + ".neu");
             f.open(QIODevice::WriteOnly);
             f.write("%PDF-1.4\nkein Buch\n");
             f.close();
             QFile::remove(w);
             QFile::rename(w + ".neu", w);
         },
         true},
    };
    for (const Fall &f : faelle) {
        // Each case starts from nothing, keys included. The folder is made again under the same
        // path, so data and keys keep pointing to the right place.
        tmp.remove();
        ASSERT_TRUE(QDir().mkpath(tmp.path()));
        first_run();
        const QByteArray vorher = read(enc());
        QStringList notices;
        {
            EncryptedSession s(data);
            test::insert_booking("2026-0002");
            f.tun(work());
            // The encryption object has to be asked while the session still holds it, so the
            // shutdown comes first and s.close() after the check.
            shutdown_db();
            EXPECT_TRUE(db_encryption()->closeFailed()) << f.name;
            s.close();
            notices = s.notices();
        }
        // the books keep the state of the session's start, and say so
        EXPECT_EQ(read(enc()), vorher) << f.name;
        // An ASSERT, because last() must not be called on an empty list.
        ASSERT_FALSE(notices.isEmpty()) << f.name;
        EXPECT_TRUE(notices.last().contains("Die verschlüsselte Datenbank wurde nicht überschrieben")) << f.name;
        const QStringList names = test::file_names(data);
        ASSERT_EQ(names.size(), f.beiseite ? 2 : 1) << f.name << ": " << names.join(", ").toStdString();
        EXPECT_EQ(names.first(), "velmoraverein.db.db.enc") << f.name;
        if (f.beiseite) {
            EXPECT_TRUE(names.last().startsWith("velmoraverein.db.fremd-")) << f.name;
            EXPECT_TRUE(notices.last().contains(names.last())) << f.name;
        }
        // the next start opens the books, not the foreign file
        EncryptedSession s(data);
        // 2026-0002 is missing on purpose: its working file was gone before the close, so the
        // state of the session's start is what counts.
        EXPECT_EQ(belegnummern(), QStringList{"2026-0001"}) << f.name;
        EXPECT_TRUE(s.notices().isEmpty()) << f.name << ": " << s.notices().join(" | ").toStdString();
    }
}

TEST_F(EncryptionTest, KeyFileOfTheEarlierVersionMovesIntoTheStore) {
    // an earlier version kept the bare key in velmora.key
    const QByteArray key = generate_fernet_key();
    {
        test::TempDataDir plain;
        init_db();
        test::insert_booking("2024-0007");
        // encrypt_file below gets just the main file, so the booking must have left the -wal file
        // by then.
        Connection(paths().dbPath).exec("PRAGMA wal_checkpoint(TRUNCATE)");
        QDir().mkpath(data);
        ASSERT_TRUE(encrypt_file(paths().dbPath, enc(), key));
    }
    QDir().mkpath(keys);
    {
        QFile f(keys + "/velmora.key");
        f.open(QIODevice::WriteOnly);
        // The file ends in a line break that is not part of the key. The comparison at the end is
        // with the bare key, so moving it has to strip the break.
        f.write(key + "\n");
    }
    {
        EncryptedSession s(data);
        EXPECT_EQ(belegnummern(), QStringList{"2024-0007"});
    }
    EXPECT_FALSE(QFile::exists(keys + "/velmora.key"));
    EXPECT_EQ(read(keys + "/velmora.fallback.key"), key);
}

// A new key could not open the existing token. The start therefore has to fail and leave the
// folder as it is, so that the right key can still be put back.
TEST_F(EncryptionTest, MissingKeyNeverMakesANewOneForAnExistingFile) {
    first_run();
    QFile::remove(keys + "/velmora.fallback.key");
    const QStringList before = test::tree_fingerprint(tmp.path());
    EXPECT_THROW(EncryptedSession s(data), VereinError);
    EXPECT_EQ(test::tree_fingerprint(tmp.path()), before);
    EXPECT_FALSE(QFile::exists(keys + "/velmora.fallback.key"));
}

TEST_F(EncryptionTest, ModeIsReportedWithoutAnInstance) {
    EXPECT_EQ(get_encryption_mode(), "none");
    QDir().mkpath(keys);
    QFile f(keys + "/velmora.key");
    f.open(QIODevice::WriteOnly);
    f.write(generate_fernet_key());
    // QFile buffers what is written. Without the close the mode would be read from a file that may
    // still be empty.
    f.close();
    EXPECT_EQ(get_encryption_mode(), "legacy");
    QFile m(keys + "/velmora.keymeta");
    m.open(QIODevice::WriteOnly);
    m.write("{\"version\": 2}");
    m.close();
    // velmora.key still exists, yet the answer is no longer "legacy": the keymeta file takes
    // precedence, and one without a mode counts as "unknown".
    EXPECT_EQ(get_encryption_mode(), "unknown");
}

TEST_F(EncryptionTest, WithoutAnAnsweringKeyringTheKeyGoesToTheOwnerOnlyFile) {
    // a bus that does not exist: the system store cannot answer
    const QByteArray bus = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    const QByteArray display = qgetenv("DISPLAY");
    qputenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + tmp.filePath("kein-bus")).toUtf8());
    qunsetenv("DISPLAY");
    // Removes the "datei" from SetUp; otherwise the system store would not be asked at all.
    qunsetenv("VELMORA_SECRET_STORE");
    first_run();
    qputenv("DBUS_SESSION_BUS_ADDRESS", bus);
    if (!display.isEmpty()) qputenv("DISPLAY", display);
    EXPECT_EQ(mode_of(keys + "/velmora.fallback.key"), 0600);
    // The opening bracket is part of the text searched for, so the log entry must go on in
    // brackets after the message.
    EXPECT_EQ(logText().count("Kein Schlüsselspeicher des Systems erreichbar ("), 1);
    EXPECT_FALSE(test::file_names(data).contains("velmora.fallback.key"));
}
