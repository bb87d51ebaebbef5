#include "config/logging.h"
#include "test_heute.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

int main(int argc, char **argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Each test chooses its own data directory; nothing may reach the real one.
    qunsetenv("VELMORA_INITIAL_ADMIN_PASSWORD");
    velmora::test::fix_test_heute();
    QCoreApplication app(argc, argv);
    // No test may reach the user's real key directory or keyring; programs
    // started by a test inherit these.
    QTemporaryDir keyDir;
    if (!qEnvironmentVariableIsSet("VELMORA_KEY_DIR"))
        qputenv("VELMORA_KEY_DIR", (keyDir.path() + "/keys").toUtf8());
    if (!qEnvironmentVariableIsSet("VELMORA_SECRET_STORE"))
        qputenv("VELMORA_SECRET_STORE", "datei");
    velmora::logger::set_stderr_enabled(qEnvironmentVariableIntValue("VELMORA_TEST_LOG") == 1);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
