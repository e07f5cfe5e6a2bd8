# Every test program carries a CTest label, and each label has a build target
# of the same name plus "_tests" that builds its programs. A sanitizer run
# chooses suites by label, so a new program is in it as soon as it is
# labelled:
#   ninja threaded_tests && ctest -L threaded
#
# Labels: "threaded" for programs whose tests run more than one thread (the
# library's receiver, the simulated board, callbacks), which ThreadSanitizer
# runs; "unit" for the single-threaded rest.
find_package(GTest REQUIRED)
include(GoogleTest)

# The library traces every byte to the controlling terminal unless
# VRX4620_TRACE names a file, so every test gets one: a file of its program's
# in test-traces/ of the build folder (each run adds to it), unless the test
# sets VRX4620_TRACE itself; the programs and scripts a test starts inherit it.
set(VRX4620_TEST_TRACES ${PROJECT_BINARY_DIR}/test-traces)
file(MAKE_DIRECTORY ${VRX4620_TEST_TRACES})

# A service a test starts keeps its decisions in the state directory its
# configuration names, else in $STATE_DIRECTORY, else in /var/lib/vrx4620: a
# folder that does not exist keeps every test's service away from the
# machine's (and from each other's) unless the test gives one of its own.
set(VRX4620_TEST_NO_STATE ${PROJECT_BINARY_DIR}/test-traces/no-state-directory)

# The ENVIRONMENT of a test named NAME: ENVIRONMENT with the trace's and the
# state directory's defaults added.
function(vrx4620_test_environment out name)
  set(result ${ARGN})
  foreach(default IN ITEMS "VRX4620_TRACE=${VRX4620_TEST_TRACES}/${name}.log" "STATE_DIRECTORY=${VRX4620_TEST_NO_STATE}")
    string(REGEX REPLACE "=.*" "" variable "${default}")
    set(given ${ARGN})
    list(FILTER given INCLUDE REGEX "^${variable}=")
    if(NOT given)
      list(APPEND result "${default}")
    endif()
  endforeach()
  set(${out} "${result}" PARENT_SCOPE)
endfunction()

function(vrx4620_check_label label who)
  if(NOT label MATCHES "^(threaded|unit)$")
    message(FATAL_ERROR "${who}: LABEL must be threaded or unit")
  endif()
endfunction()

# vrx4620_add_gtests(TARGET LABEL threaded|unit [TIMEOUT seconds] [ENVIRONMENT var=value...])
function(vrx4620_add_gtests target)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "LABEL;TIMEOUT" "ENVIRONMENT")
  vrx4620_check_label("${ARG_LABEL}" "vrx4620_add_gtests(${target})")
  set(properties LABELS ${ARG_LABEL})
  if(ARG_TIMEOUT)
    list(APPEND properties TIMEOUT ${ARG_TIMEOUT})
  endif()
  # Test names without the printed parameter: a parameter printed as its
  # bytes holds addresses, which differ from run to run.
  gtest_discover_tests(${target} DISCOVERY_TIMEOUT 30 NO_PRETTY_VALUES PROPERTIES ${properties})
  # The environment is set by a script that ctest reads after the discovered
  # tests (a list in gtest_discover_tests' PROPERTIES comes out split).
  vrx4620_test_environment(environment ${target} ${ARG_ENVIRONMENT})
  set(script ${CMAKE_CURRENT_BINARY_DIR}/${target}_environment.cmake)
  file(CONFIGURE OUTPUT ${script} @ONLY CONTENT [=[
foreach(test IN LISTS @target@_TESTS)
  set_tests_properties("${test}" PROPERTIES ENVIRONMENT "@environment@")
endforeach()
]=])
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${script})
  if(NOT TARGET ${ARG_LABEL}_tests)
    add_custom_target(${ARG_LABEL}_tests)
  endif()
  add_dependencies(${ARG_LABEL}_tests ${target})
endfunction()

# vrx4620_add_test(NAME name LABEL threaded|unit COMMAND command...): a test
# that is no GoogleTest program, with its label and the trace's default.
function(vrx4620_add_test)
  cmake_parse_arguments(PARSE_ARGV 0 ARG "" "NAME;LABEL" "COMMAND")
  vrx4620_check_label("${ARG_LABEL}" "vrx4620_add_test(${ARG_NAME})")
  add_test(NAME ${ARG_NAME} COMMAND ${ARG_COMMAND})
  vrx4620_test_environment(environment ${ARG_NAME})
  set_tests_properties(${ARG_NAME} PROPERTIES LABELS ${ARG_LABEL} ENVIRONMENT "${environment}")
endfunction()
