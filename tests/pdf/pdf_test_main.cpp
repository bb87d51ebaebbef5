#include "config/logging.h"
#include "test_heute.h"

#include <QGuiApplication>

#include <gtest/gtest.h>

// PDF output needs a GUI application object; the offscreen platform gives
// one without a display.
int main(int argc, char **argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qunsetenv("VELMORA_INITIAL_ADMIN_PASSWORD");
    velmora::test::fix_test_heute();
    QGuiApplication app(argc, argv);
    velmora::logger::set_stderr_enabled(qEnvironmentVariableIntValue("VELMORA_TEST_LOG") == 1);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
