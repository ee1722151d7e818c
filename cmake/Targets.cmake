# Small helpers so that each subsystem's CMake file stays a few lines long.
include(GoogleTest OPTIONAL)

# kelvane_library(<target> [SOURCES_DIR dir] [EXCLUDE regex] [PUBLIC libs...] [PRIVATE libs...])
# A static library of every .cpp directly inside SOURCES_DIR (default: the
# current source folder); that folder is the library's public include root.
function(kelvane_library target)
  cmake_parse_arguments(ARG "" "SOURCES_DIR;EXCLUDE" "PUBLIC;PRIVATE;EXTRA_SOURCES" ${ARGN})
  if(NOT ARG_SOURCES_DIR)
    set(ARG_SOURCES_DIR ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
  file(GLOB _src CONFIGURE_DEPENDS ${ARG_SOURCES_DIR}/*.cpp)
  if(ARG_EXCLUDE)
    list(FILTER _src EXCLUDE REGEX "${ARG_EXCLUDE}")
  endif()
  if(NOT _src AND NOT ARG_EXTRA_SOURCES)
    # Headers only (so far).
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${ARG_SOURCES_DIR})
    target_link_libraries(${target} INTERFACE ${ARG_PUBLIC} ${ARG_PRIVATE})
    return()
  endif()
  add_library(${target} STATIC ${_src} ${ARG_EXTRA_SOURCES})
  target_include_directories(${target} PUBLIC ${ARG_SOURCES_DIR})
  target_link_libraries(${target} PUBLIC ${ARG_PUBLIC} PRIVATE kelvane_warnings ${ARG_PRIVATE})
endfunction()

# kelvane_program(<name> SOURCES files... LIBS libs...)
function(kelvane_program name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE kelvane_warnings ${ARG_LIBS})
  install(TARGETS ${name} RUNTIME DESTINATION bin)
endfunction()

# kelvane_gtests(LABEL label LIBS libs... [DIR dir] [PATTERN glob] [MAIN lib]
#                [EMULATOR cmd] [RESOURCE_LOCK name] [EXTRA_LABELS ...])
# One GoogleTest executable per file matching PATTERN (default *_test.cpp) in
# DIR (default: the current folder), each test discovered into CTest with the
# label. EMULATOR wraps both discovery and runs (the Xvfb wrapper for GUI
# tests); RESOURCE_LOCK serialises tests that share something (port 3000).
function(kelvane_gtests)
  cmake_parse_arguments(ARG "" "LABEL;DIR;TIMEOUT;PATTERN;MAIN;EMULATOR;RESOURCE_LOCK"
    "LIBS;EXTRA_LABELS;ENVIRONMENT" ${ARGN})
  if(NOT ARG_DIR)
    set(ARG_DIR ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  if(NOT ARG_PATTERN)
    set(ARG_PATTERN "*_test.cpp")
  endif()
  if(NOT ARG_MAIN)
    set(ARG_MAIN GTest::gtest_main)
  endif()
  file(GLOB _tests CONFIGURE_DEPENDS ${ARG_DIR}/${ARG_PATTERN})
  foreach(_t ${_tests})
    get_filename_component(_n ${_t} NAME_WE)
    set(_exe ${ARG_LABEL}_${_n})
    add_executable(${_exe} ${_t})
    target_link_libraries(${_exe} PRIVATE kelvane_warnings kelvane_test_support ${ARG_LIBS} ${ARG_MAIN} GTest::gmock)
    if(ARG_EMULATOR)
      set_target_properties(${_exe} PROPERTIES CROSSCOMPILING_EMULATOR "${ARG_EMULATOR}")
    endif()
    if(ARG_EXTRA_LABELS OR ARG_RESOURCE_LOCK)
      # gtest_discover_tests cannot carry list-valued properties (CMake 3.25
      # splits them), so a program whose tests need several labels or a lock
      # runs as one CTest test; GoogleTest still reports each case.
      add_test(NAME ${ARG_LABEL}.${_n} COMMAND ${ARG_EMULATOR} $<TARGET_FILE:${_exe}>)
      set_tests_properties(${ARG_LABEL}.${_n} PROPERTIES
        LABELS "${ARG_LABEL};${ARG_EXTRA_LABELS}" TIMEOUT ${ARG_TIMEOUT})
      if(ARG_RESOURCE_LOCK)
        set_tests_properties(${ARG_LABEL}.${_n} PROPERTIES RESOURCE_LOCK ${ARG_RESOURCE_LOCK})
      endif()
      if(ARG_ENVIRONMENT)
        set_tests_properties(${ARG_LABEL}.${_n} PROPERTIES ENVIRONMENT "${ARG_ENVIRONMENT}")
      endif()
      continue()
    endif()
    set(_props LABELS ${ARG_LABEL} TIMEOUT ${ARG_TIMEOUT})
    if(ARG_ENVIRONMENT)
      list(APPEND _props ENVIRONMENT "${ARG_ENVIRONMENT}")
    endif()
    gtest_discover_tests(${_exe}
      TEST_PREFIX "${ARG_LABEL}."
      PROPERTIES ${_props}
      DISCOVERY_TIMEOUT 120)
  endforeach()
endfunction()

# kelvane_benchmarks(LIBS libs...): one Google Benchmark program per *_bench.cpp
# in the current folder. Benchmarks are built, never run by CTest.
function(kelvane_benchmarks)
  cmake_parse_arguments(ARG "" "PREFIX" "LIBS" ${ARGN})
  file(GLOB _benches CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_bench.cpp)
  foreach(_b ${_benches})
    get_filename_component(_n ${_b} NAME_WE)
    add_executable(${ARG_PREFIX}${_n} ${_b})
    target_link_libraries(${ARG_PREFIX}${_n} PRIVATE kelvane_warnings ${ARG_LIBS} benchmark::benchmark)
    target_include_directories(${ARG_PREFIX}${_n} PRIVATE ${PROJECT_SOURCE_DIR}/bench/support)
  endforeach()
endfunction()

# kelvane_octave_tests([DIR dir] [PATTERN glob] [LABEL label] [TIMEOUT s]
#                      [WILL_FAIL] [PATH dirs...] [WRAPPER programs...])
# One CTest test per Octave script matching PATTERN (default *_test.m) in DIR
# (default: the current folder), named <label>.<script minus _test>, label
# LABEL (default mex). The script runs in octave-cli --norc -q with the
# modules (<build>/mexbin, <build>/tests/mexbin), tests/mex/support and PATH
# on the path, OPENBLAS_NUM_THREADS=1, in a work folder of its own, under a
# timeout (default 120 s). It passes when Octave ends with status 0 and the
# last line on standard output is "PASS". KELVANE_SOURCE_DIR and
# KELVANE_BINARY_DIR are set in its environment. WRAPPER runs Octave through
# programs, each running the next (scripts/with-address-cap to cap its memory,
# scripts/with-xvfb for modules that open windows).
function(kelvane_octave_tests)
  cmake_parse_arguments(ARG "WILL_FAIL" "DIR;PATTERN;LABEL;TIMEOUT" "PATH;WRAPPER" ${ARGN})
  if(NOT KELVANE_BUILD_MEX OR NOT OCTAVE_CLI_PROGRAM)
    return()
  endif()
  if(NOT ARG_DIR)
    set(ARG_DIR ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
  if(NOT ARG_PATTERN)
    set(ARG_PATTERN "*_test.m")
  endif()
  if(NOT ARG_LABEL)
    set(ARG_LABEL mex)
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  set(_path ${CMAKE_BINARY_DIR}/mexbin ${CMAKE_BINARY_DIR}/tests/mexbin
    ${PROJECT_SOURCE_DIR}/tests/mex/support ${ARG_PATH})
  string(REPLACE ";" "|" _path "${_path}")
  string(REPLACE ";" "|" _wrapper "${ARG_WRAPPER}")
  file(GLOB _scripts CONFIGURE_DEPENDS ${ARG_DIR}/${ARG_PATTERN})
  foreach(_script ${_scripts})
    get_filename_component(_n ${_script} NAME_WE)
    string(REGEX REPLACE "_test$" "" _n ${_n})
    set(_work ${CMAKE_CURRENT_BINARY_DIR}/octave-work/${_n})
    file(MAKE_DIRECTORY ${_work})
    # The runner's own timeout ends Octave a little before CTest would end
    # the runner, so that no Octave outlives its test.
    math(EXPR _inner "${ARG_TIMEOUT} - 5")
    add_test(NAME ${ARG_LABEL}.${_n} COMMAND ${CMAKE_COMMAND}
      -DOCTAVE=${OCTAVE_CLI_PROGRAM} -DSCRIPT=${_script} -DPATHS=${_path}
      -DWORKDIR=${_work} -DTIMEOUT=${_inner} -DWRAPPER=${_wrapper}
      -P ${PROJECT_SOURCE_DIR}/cmake/RunOctaveTest.cmake)
    set_tests_properties(${ARG_LABEL}.${_n} PROPERTIES LABELS ${ARG_LABEL} TIMEOUT ${ARG_TIMEOUT}
      ENVIRONMENT "KELVANE_SOURCE_DIR=${PROJECT_SOURCE_DIR};KELVANE_BINARY_DIR=${CMAKE_BINARY_DIR}")
    if(ARG_WILL_FAIL)
      set_tests_properties(${ARG_LABEL}.${_n} PROPERTIES WILL_FAIL TRUE)
    endif()
  endforeach()
endfunction()
