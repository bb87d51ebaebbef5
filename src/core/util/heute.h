#pragma once

#include <QDate>

namespace velmora {

/// Today's local date. Builds with tests (VELMORA_TEST_CLOCK) read a fixed
/// date from VELMORA_TEST_HEUTE (YYYY-MM-DD) when it is set, so that tests
/// of whole program runs never depend on the real calendar; other builds
/// ignore the variable.
QDate heute();

} // namespace velmora
