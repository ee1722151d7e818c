# Runs one Octave test script (see kelvane_octave_tests in Targets.cmake):
#   cmake -DOCTAVE=octave-cli -DSCRIPT=file.m -DPATHS=dir|dir -DWORKDIR=dir
#         -DTIMEOUT=s [-DWRAPPER=program|program] -P RunOctaveTest.cmake
# Passes when Octave ends with status 0 and its last line on standard output
# is "PASS". Standard error is shown without the line Octave 7.3 prints at
# every exit ("error: ignoring const execution_exception& while preparing to
# exit"), which is harmless and says nothing about the test.
set(ENV{OPENBLAS_NUM_THREADS} 1)
set(ENV{OMP_NUM_THREADS} 1)
string(REPLACE "|" ";" _paths "${PATHS}")
string(REPLACE "|" ";" _wrapper "${WRAPPER}")
set(_args --norc -q)
foreach(_p ${_paths})
  list(APPEND _args -p ${_p})
endforeach()
execute_process(COMMAND ${_wrapper} ${OCTAVE} ${_args} ${SCRIPT}
  WORKING_DIRECTORY ${WORKDIR}
  TIMEOUT ${TIMEOUT}
  RESULT_VARIABLE _status
  OUTPUT_VARIABLE _out
  ERROR_VARIABLE _err)
string(REPLACE "error: ignoring const execution_exception& while preparing to exit" "" _err "${_err}")
string(STRIP "${_err}" _err)
if(_out)
  message(NOTICE "${_out}")
endif()
if(_err)
  message(NOTICE "--- standard error:\n${_err}")
endif()
string(STRIP "${_out}" _stripped)
set(_last "")
if(_stripped MATCHES "(^|\n)([^\n]+)$")
  set(_last "${CMAKE_MATCH_2}")
endif()
if(NOT _status STREQUAL "0")
  # A script that prints what it is about to do names the step that crashed or hung.
  set(_after "")
  if(_last)
    set(_after "; its last line: ${_last}")
  endif()
  message(FATAL_ERROR "${SCRIPT}: Octave ended with status ${_status}${_after}")
endif()
if(NOT _last STREQUAL "PASS")
  message(FATAL_ERROR "${SCRIPT}: the last line was not PASS")
endif()
