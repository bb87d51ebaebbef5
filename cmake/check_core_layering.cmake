# Fails when a source below CORE_DIR includes a header of a Qt module that
# the core library must not use (QtGui, QtWidgets and what is built on them).
#
#   cmake -DCORE_DIR=<dir> -DQT_INCLUDE_ROOT=<qt6 include dir> [-DSTAMP=<file>]
#         -P check_core_layering.cmake
#
# Two forms are caught: the module path (<QtGui/QImage>, <QtWidgets>) and
# the bare class header (<QImage>), whose names are read from the forbidden
# modules' include directories, so a new Qt class needs no list update.

if(NOT CORE_DIR)
  message(FATAL_ERROR "check_core_layering: CORE_DIR fehlt")
endif()
get_filename_component(CORE_DIR "${CORE_DIR}" ABSOLUTE)

set(_forbidden_modules QtGui QtWidgets QtPrintSupport QtOpenGL QtOpenGLWidgets QtSvg QtSvgWidgets QtPdf
                       QtQuick QtQml QtMultimedia)

# Bare header names of the forbidden modules (QImage, QPainter, qpainter.h …).
set(_bare_headers "")
if(QT_INCLUDE_ROOT)
  foreach(_m IN LISTS _forbidden_modules)
    if(IS_DIRECTORY "${QT_INCLUDE_ROOT}/${_m}")
      file(GLOB _hs RELATIVE "${QT_INCLUDE_ROOT}/${_m}" "${QT_INCLUDE_ROOT}/${_m}/*")
      list(APPEND _bare_headers ${_hs})
    endif()
  endforeach()
endif()
# Names a core header may carry as well (QtCore has none of these).
list(REMOVE_ITEM _bare_headers ${_forbidden_modules})

file(GLOB_RECURSE _sources "${CORE_DIR}/*.h" "${CORE_DIR}/*.hpp" "${CORE_DIR}/*.cpp" "${CORE_DIR}/*.cc")
set(_modules_regex "")
string(JOIN "|" _modules_regex ${_forbidden_modules})

set(_violations "")
foreach(_src IN LISTS _sources)
  file(STRINGS "${_src}" _includes REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
  foreach(_line IN LISTS _includes)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*[<\"]([^>\"]+)[>\"].*$" "\\1" _hdr "${_line}")
    set(_bad FALSE)
    if(_hdr MATCHES "^(${_modules_regex})(/|$)")
      set(_bad TRUE)
    elseif(NOT _hdr MATCHES "/")
      list(FIND _bare_headers "${_hdr}" _idx)
      if(_idx GREATER -1)
        set(_bad TRUE)
      endif()
    endif()
    if(_bad)
      file(RELATIVE_PATH _rel "${CORE_DIR}" "${_src}")
      string(APPEND _violations "\n  ${_rel}: #include <${_hdr}>")
    endif()
  endforeach()
endforeach()

if(_violations)
  message(FATAL_ERROR "velmora_core darf nur QtCore verwenden; gefunden:${_violations}")
endif()
if(STAMP)
  file(WRITE "${STAMP}" "ok\n")
endif()
