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

# vrx4620_add_gtests(TARGET LABEL threaded|unit [TIMEOUT seconds] [ENVIRONMENT var=value])
function(vrx4620_add_gtests target)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "LABEL;TIMEOUT;ENVIRONMENT" "")
  if(NOT ARG_LABEL MATCHES "^(threaded|unit)$")
    message(FATAL_ERROR "vrx4620_add_gtests(${target}): LABEL must be threaded or unit")
  endif()
  set(properties LABELS ${ARG_LABEL})
  if(ARG_TIMEOUT)
    list(APPEND properties TIMEOUT ${ARG_TIMEOUT})
  endif()
  if(ARG_ENVIRONMENT)
    list(APPEND properties ENVIRONMENT "${ARG_ENVIRONMENT}")
  endif()
  # Test names without the printed parameter: a parameter printed as its
  # bytes holds addresses, which differ from run to run.
  gtest_discover_tests(${target} DISCOVERY_TIMEOUT 30 NO_PRETTY_VALUES PROPERTIES ${properties})
  if(NOT TARGET ${ARG_LABEL}_tests)
    add_custom_target(${ARG_LABEL}_tests)
  endif()
  add_dependencies(${ARG_LABEL}_tests ${target})
endfunction()
