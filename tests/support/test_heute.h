#pragma once

#include <QString>

#include "util/heute.h"

namespace velmora::test {

/// The date every test takes for today: the test programs set it into
/// VELMORA_TEST_HEUTE before the first test, and every program a test
/// starts gets it too, so that no expectation depends on the real calendar.
inline const QString kTestHeute = QStringLiteral("2026-06-15");
inline const QString kTestJahr = QStringLiteral("2026");

/// Fixes today's date for this process and the programs it starts. The
/// first reading of the clock starts the test clock's run (12:00 of that
/// day), which the programs started later inherit.
inline void fix_test_heute() {
    qputenv("VELMORA_TEST_HEUTE", kTestHeute.toLatin1());
    qunsetenv("VELMORA_TEST_SEIT");
    (void)velmora::jetzt();
}

} // namespace velmora::test
