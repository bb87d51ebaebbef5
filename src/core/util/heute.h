#pragma once

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QString>

namespace velmora {

// The program's one clock. Nothing else reads the system's date or time:
// every timestamp written to the books, every file name with a time in it,
// every "Erstellt am" of a document and every default date of a form comes
// from here (a build check refuses other reads of the clock).
//
// Builds with tests (VELMORA_TEST_CLOCK) read a fixed start from
// VELMORA_TEST_HEUTE, either a date (YYYY-MM-DD, taken at 12:00:00), a
// local date and time (YYYY-MM-DDTHH:MM:SS) or a moment in UTC
// (YYYY-MM-DDTHH:MM:SSZ, the same moment in every time zone). The clock then runs on from
// that start by the time that has passed since the first reading, which is
// passed on to the programs a test starts (VELMORA_TEST_SEIT), so that the
// timestamps of a whole test run still follow one another. Other builds
// ignore both variables.

/// Today's local date.
QDate heute();

/// The local date and time now.
QDateTime jetzt();

/// The same moment as jetzt() in UTC: for everything that must not move
/// with the time zone (the end of a login lock).
QDateTime jetzt_utc();

/// jetzt() as the books store it: "YYYY-MM-DD HH:MM:SS", local time.
QString jetzt_text();

/// "YYYY-MM-DD HH:MM:SS,mmm" of this moment on the system's own clock, for
/// log lines only (they record when something really happened, also in a
/// test run). Taken from the C library: the last lines of a run are written
/// from the process-exit hook, when Qt's own date and locale data may
/// already be gone.
QByteArray log_zeitstempel();

/// The form in which the books store a timestamp.
inline constexpr const char *kZeitstempelFormat = "yyyy-MM-dd HH:mm:ss";

} // namespace velmora
