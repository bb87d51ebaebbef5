#pragma once

#include <QString>

namespace velmora::test {

/// The date every test takes for today: the test programs set it into
/// VELMORA_TEST_HEUTE before the first test, and every program a test
/// starts gets it too, so that no expectation depends on the real calendar.
inline const QString kTestHeute = QStringLiteral("2026-06-15");
inline const QString kTestJahr = QStringLiteral("2026");

/// Fixes today's date for this process and the programs it starts.
inline void fix_test_heute() { qputenv("VELMORA_TEST_HEUTE", kTestHeute.toLatin1()); }

} // namespace velmora::test
