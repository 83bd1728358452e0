# SPDX-License-Identifier: MIT
# The two ways a test is registered. Every test carries a label, since the
# test presets and tools/test-all select tests by label alone, and every
# test program is built with the strict floating-point flags: the tests
# compare doubles and test for NaN, so a user's -ffast-math must not reach
# them either.

# moire_gtest(TARGET SOURCES file... LABEL label [LIBRARIES lib...]
#             [DEFINITIONS def...] [PREFIX prefix]
#             [WHOLE name [TIMEOUT s] [RUN_WITH command...]])
#
# A GoogleTest program linked with the transcription in reference/. Each of
# its cases becomes a ctest test, named PREFIX followed by the case's name;
# with WHOLE, the program runs as the one test NAME instead, for a program
# whose cases share work too long to repeat, or, with RUN_WITH, one run by
# that command (a loader, say) in place of a cross build's emulator.
function(moire_gtest target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "LABEL;PREFIX;WHOLE;TIMEOUT"
    "SOURCES;LIBRARIES;DEFINITIONS;RUN_WITH")
  if(NOT arg_LABEL OR NOT arg_SOURCES)
    message(FATAL_ERROR "moire_gtest(${target}): SOURCES and LABEL are required")
  endif()
  add_executable(${target} ${arg_SOURCES})
  target_link_libraries(${target} PRIVATE ${arg_LIBRARIES} moire_reference GTest::gtest_main)
  target_compile_definitions(${target} PRIVATE ${arg_DEFINITIONS})
  moire_strict_float(${target})
  moire_warnings(${target})
  if(arg_LABEL STREQUAL "arch")
    # Every program of the arch label, which a cross build builds alone
    # (the cross presets' targets).
    if(NOT TARGET moire_arch_programs)
      add_custom_target(moire_arch_programs)
    endif()
    add_dependencies(moire_arch_programs ${target})
  endif()
  if(arg_WHOLE)
    set(_command ${target})
    if(arg_RUN_WITH)
      set(_command ${arg_RUN_WITH} $<TARGET_FILE:${target}>)
    endif()
    moire_test(NAME ${arg_WHOLE} LABEL ${arg_LABEL} COMMAND ${_command} TIMEOUT ${arg_TIMEOUT})
  else()
    set(_prefix "")
    if(arg_PREFIX)
      set(_prefix TEST_PREFIX ${arg_PREFIX})
    endif()
    gtest_discover_tests(${target} ${_prefix} DISCOVERY_TIMEOUT 60
      PROPERTIES LABELS ${arg_LABEL})
  endif()
endfunction()

# moire_test(NAME name LABEL label (CHECK module | NODE file | COMMAND command...)
#            [ARGS arg...] [TIMEOUT s] [ENVIRONMENT var=value...]
#            [FIXTURES_SETUP fixture...] [FIXTURES_REQUIRED fixture...]
#            [RESOURCE_LOCK lock] [PASS_REGULAR_EXPRESSION regex]
#            [WORKING_DIRECTORY dir])
#
# Any other test. CHECK runs module of the tests/checks package with the
# build machine's Python, never through a cross build's emulator, from the
# directory that holds the package, and without writing bytecode into the
# source tree. NODE runs the JavaScript test file (node --test, with
# MOIRE_NODE), named from the calling directory's source folder, with the
# environment that directory sets in MOIRE_NODE_ENVIRONMENT before the
# test's own. A test's fixtures are named here, never inferred: those it
# sets up, and those that must have run first.
function(moire_test)
  cmake_parse_arguments(PARSE_ARGV 0 arg ""
    "NAME;LABEL;CHECK;NODE;TIMEOUT;RESOURCE_LOCK;PASS_REGULAR_EXPRESSION;WORKING_DIRECTORY"
    "COMMAND;ARGS;ENVIRONMENT;FIXTURES_SETUP;FIXTURES_REQUIRED")
  if(NOT arg_NAME OR NOT arg_LABEL OR (NOT arg_CHECK AND NOT arg_NODE AND NOT arg_COMMAND))
    message(FATAL_ERROR "moire_test: NAME, LABEL and CHECK, NODE or COMMAND are required")
  endif()
  if(arg_CHECK)
    set(arg_COMMAND ${Python3_EXECUTABLE} -m checks.${arg_CHECK})
    set(arg_WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}/tests)
    list(APPEND arg_ENVIRONMENT PYTHONDONTWRITEBYTECODE=1)
  elseif(arg_NODE)
    set(arg_COMMAND ${MOIRE_NODE} --test ${CMAKE_CURRENT_SOURCE_DIR}/${arg_NODE})
    list(PREPEND arg_ENVIRONMENT ${MOIRE_NODE_ENVIRONMENT})
  endif()
  set(_where "")
  if(arg_WORKING_DIRECTORY)
    set(_where WORKING_DIRECTORY ${arg_WORKING_DIRECTORY})
  endif()
  add_test(NAME ${arg_NAME} COMMAND ${arg_COMMAND} ${arg_ARGS} ${_where})
  set(_properties LABELS ${arg_LABEL})
  foreach(_property TIMEOUT RESOURCE_LOCK PASS_REGULAR_EXPRESSION)
    if(arg_${_property})
      list(APPEND _properties ${_property} "${arg_${_property}}")
    endif()
  endforeach()
  set_tests_properties(${arg_NAME} PROPERTIES ${_properties})
  # Each a list of its own: expanded with the others, it would split apart.
  foreach(_property ENVIRONMENT FIXTURES_SETUP FIXTURES_REQUIRED)
    if(arg_${_property})
      set_tests_properties(${arg_NAME} PROPERTIES ${_property} "${arg_${_property}}")
    endif()
  endforeach()
endfunction()
