#include "app_style.h"
#include "config/logging.h"

#include "dialogs/crash_dialog.h"
#include "test_heute.h"

#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char **argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qunsetenv("VELMORA_INITIAL_ADMIN_PASSWORD");
    velmora::test::fix_test_heute();
    // The same application object as the program: escaped errors reach the crash reporter.
    velmora::VelmoraApplication app(argc, argv);
    velmora::logger::set_stderr_enabled(qEnvironmentVariableIntValue("VELMORA_TEST_LOG") == 1);
    velmora::apply_theme(velmora::Theme::Light);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
