#include "config/logging.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

int main(int argc, char **argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Each test chooses its own data directory; nothing may reach the real one.
    qunsetenv("VELMORA_INITIAL_ADMIN_PASSWORD");
    QCoreApplication app(argc, argv);
    velmora::logger::set_stderr_enabled(qEnvironmentVariableIntValue("VELMORA_TEST_LOG") == 1);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
