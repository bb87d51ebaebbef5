// Runs against a real Secret Service: tests/run_with_keyring.sh starts a
// private D-Bus session with an unlocked gnome-keyring around this binary.

#include "crypto/database_encryption.h"
#include "crypto/fernet.h"
#include "crypto/secret_store.h"
#include "db/connection.h"
#include "db/schema.h"
#include "encrypted_session.h"
#include "temp_data_dir.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace velmora;

namespace {

// When SetUp skips, googletest does not run the test body, so the tests may use store without
// checking for null.
class KeychainTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // GTEST_SKIP returns from SetUp, so no store is created unless both variables are set as
        // needed.
        if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
            GTEST_SKIP() << "keine D-Bus-Sitzung – Schlüsselbund-Test übersprungen";
        // the store must never be a real user's: the wrapper gives a scratch HOME
        if (qEnvironmentVariable("VELMORA_TEST_KEYRING") != "1")
            GTEST_SKIP() << "nur im privaten Schlüsselbund (tests/run_with_keyring.sh)";
        store = make_system_secret_store("VelmoraVerein-Test", "probe");
        // The read is a probe: an entry that is not found is an answer too, and only Unavailable
        // leads to a skip.
        const SecretStore::Result probe = store->read();
        if (probe.status == SecretStore::Status::Unavailable)
            GTEST_SKIP() << "Schlüsselbund antwortet nicht: " << probe.error.toStdString();
    }
    std::unique_ptr<SecretStore> store;
};

} // namespace

TEST_F(KeychainTest, SecretRoundTrip) {
    const QByteArray key = generate_fernet_key();
    ASSERT_EQ(store->write(key).status, SecretStore::Status::Ok);
    const SecretStore::Result back = store->read();
    ASSERT_EQ(back.status, SecretStore::Status::Ok);
    EXPECT_EQ(back.data, key);
    EXPECT_EQ(store->remove().status, SecretStore::Status::Ok);
    // After the removal the store must report NotFound, which is different from a keyring that
    // does not answer.
    EXPECT_EQ(store->read().status, SecretStore::Status::NotFound);
}

TEST_F(KeychainTest, DatabaseKeyLivesInTheKeyringNotInAFile) {
    QTemporaryDir tmp;
    const QString data = tmp.filePath("daten");
    const QString keys = tmp.filePath("keys");
    qputenv("VELMORA_KEY_DIR", keys.toUtf8());
    // Without the variable the system store is used; a value left from outside could send the key
    // to a file.
    qunsetenv("VELMORA_SECRET_STORE");
    {
        test::EncryptedSession s(data);
        init_db();
        test::insert_booking("2026-0001");
    }
    EXPECT_FALSE(QFile::exists(keys + "/velmora.fallback.key"));
    EXPECT_EQ(test::file_names(data), QStringList{"velmoraverein.db.db.enc"});
    {
        test::EncryptedSession s(data);
        EXPECT_EQ(Connection().scalar("SELECT COUNT(*) FROM buchungen").toInt(), 1);
    }

    // a key that had to go to the fallback file moves into the keyring once it answers
    auto entry =
        make_system_secret_store("VelmoraVerein", "datenbank-schluessel:" + QDir::toNativeSeparators(keys));
    // The entry's name contains the key folder, so it must be built from the same path the session
    // was given.
    const QByteArray key = entry->read().data;
    ASSERT_TRUE(is_valid_fernet_key(key));
    // The key leaves the keyring before the next start, so the books can be opened only with the
    // one in the file.
    ASSERT_EQ(entry->remove().status, SecretStore::Status::Ok);
    ASSERT_EQ(make_key_file_store(keys + "/velmora.fallback.key")->write(key).status,
              SecretStore::Status::Ok);
    {
        test::EncryptedSession s(data);
        EXPECT_EQ(Connection().scalar("SELECT COUNT(*) FROM buchungen").toInt(), 1);
    }
    EXPECT_FALSE(QFile::exists(keys + "/velmora.fallback.key"));
    // The same key must return: a new one could not have opened the existing books.
    EXPECT_EQ(entry->read().data, key);
}
