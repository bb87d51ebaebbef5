# Fails when a source reads the system's date or time anywhere but in the
# program's one clock (src/core/util/heute.cpp): every timestamp the books
# hold, every default date and every "Erstellt am" must come from heute()
# and jetzt(), so that the program, its database and its tests agree on
# what day it is.
#
#   cmake -DSOURCE_DIRS="<dir>;<dir>…" [-DEXCLUDE_DIRS="<dir>;…"] [-DSTAMP=<file>]
#         -P check_one_clock.cmake
#
# EXCLUDE_DIRS holds the bad samples of the check's own tests.
#
# Caught: QDate::currentDate, QDateTime::currentDateTime(Utc), the epoch
# readers of QDateTime, QTime::currentTime, std::chrono::system_clock, the C
# library's time(), localtime()/gmtime() of "now", gettimeofday,
# clock_gettime(CLOCK_REALTIME), the Windows clock calls, and 'now' in SQL.
# Monotonic timers (QElapsedTimer, steady_clock) measure durations and are
# not a clock of the calendar.

if(NOT SOURCE_DIRS)
  message(FATAL_ERROR "check_one_clock: SOURCE_DIRS fehlt")
endif()

# The clock itself, and the start-up measuring point of the benchmark, which
# prints the wall time for a script that compares it with its own.
set(_allowed "src/core/util/heute.cpp" "src/ui/kit/startup_probe.h")

set(_patterns
  "QDate::currentDate[ \t]*\\("
  "QDateTime::currentDateTime(Utc)?[ \t]*\\("
  "QDateTime::current(M)?[Ss]ecsSinceEpoch[ \t]*\\("
  "QTime::currentTime[ \t]*\\("
  "system_clock"
  "(^|[^A-Za-z0-9_.>])time[ \t]*\\([ \t]*(nullptr|NULL|0|&[A-Za-z_]+)?[ \t]*\\)"
  "(^|[^A-Za-z0-9_])(gettimeofday|GetSystemTime|GetLocalTime|GetSystemTimeAsFileTime)[ \t]*\\("
  "CLOCK_REALTIME"
  "'now'")

string(JOIN "|" _regex ${_patterns})
set(_violations "")
foreach(_dir IN LISTS SOURCE_DIRS)
  get_filename_component(_dir "${_dir}" ABSOLUTE)
  get_filename_component(_root "${_dir}/.." ABSOLUTE)
  file(GLOB_RECURSE _sources "${_dir}/*.h" "${_dir}/*.hpp" "${_dir}/*.cpp" "${_dir}/*.cc")
  foreach(_src IN LISTS _sources)
    set(_skip FALSE)
    foreach(_a IN LISTS _allowed)
      string(LENGTH "${_a}" _alen)
      string(LENGTH "${_src}" _slen)
      if(_slen GREATER_EQUAL _alen)
        math(EXPR _from "${_slen} - ${_alen}")
        string(SUBSTRING "${_src}" ${_from} -1 _tail)
        if(_tail STREQUAL _a)
          set(_skip TRUE)
        endif()
      endif()
    endforeach()
    foreach(_x IN LISTS EXCLUDE_DIRS)
      get_filename_component(_x "${_x}" ABSOLUTE)
      string(FIND "${_src}" "${_x}/" _at)
      if(_at EQUAL 0)
        set(_skip TRUE)
      endif()
    endforeach()
    if(_skip)
      continue()
    endif()
    file(STRINGS "${_src}" _hits REGEX "${_regex}")
    foreach(_line IN LISTS _hits)
      string(STRIP "${_line}" _shown)
      file(RELATIVE_PATH _rel "${_root}" "${_src}")
      string(APPEND _violations "\n  ${_rel}: ${_shown}")
    endforeach()
  endforeach()
endforeach()

if(_violations)
  message(FATAL_ERROR "Die Uhr wird nur in util/heute.cpp gelesen (heute(), jetzt(), in SQL jetzt()); gefunden:${_violations}")
endif()
if(STAMP)
  file(WRITE "${STAMP}" "ok\n")
endif()
