# cmake -DSOURCES=<dir> -P CheckHostArrays.cmake: fails when a module source
# under <dir> (outside the host layer, <dir>/common/host) makes or resizes a
# host array of its own: every output goes through the host layer's checked
# path, whose sizes are tested for overflow before the host is asked.
file(GLOB_RECURSE _files ${SOURCES}/*.cpp ${SOURCES}/*.h)
set(_bad "")
foreach(_f ${_files})
  if(_f MATCHES "/common/host/")
    continue()
  endif()
  file(STRINGS ${_f} _hits REGEX "mx(Create[A-Za-z]*|Malloc|Calloc|Realloc|SetDimensions|SetM|SetN|SetPr|SetPi|SetData)[ \t]*\\(")
  foreach(_h ${_hits})
    list(APPEND _bad "${_f}: ${_h}")
  endforeach()
endforeach()
if(_bad)
  string(REPLACE ";" "\n" _bad "${_bad}")
  message(FATAL_ERROR "host arrays made outside the host layer:\n${_bad}")
endif()
