# SPDX-License-Identifier: MIT
# Decides whether the tests and the benchmark are built, from
# MOIRE_BUILD_TESTS and MOIRE_BUILD_BENCHMARKS (ON, OFF or AUTO), and finds
# their frameworks. Sets MOIRE_TESTS_ENABLED and MOIRE_BENCHMARKS_ENABLED.
#
# ON with a framework missing is an error that names the Debian package;
# AUTO with one missing leaves that part out and says so in one line, which
# also names the Python extension when MOIRE_PYTHON_SKIPPED is set.

macro(moire_resolve_checks)
  set(MOIRE_TESTS_ENABLED OFF)
  set(MOIRE_BENCHMARKS_ENABLED OFF)
  set(_moire_missing "")
  set(_moire_packages "")

  if(MOIRE_BUILD_TESTS OR MOIRE_BUILD_TESTS STREQUAL "AUTO")
    if(MOIRE_GTEST_SOURCE_DIR)
      # GoogleTest built from source for the target, as a cross build
      # needs: Debian's googletest package has it in /usr/src/googletest.
      set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
      set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
      add_subdirectory(${MOIRE_GTEST_SOURCE_DIR} ${PROJECT_BINARY_DIR}/googletest
                       EXCLUDE_FROM_ALL)
      if(NOT TARGET GTest::gtest_main)  # older GoogleTest trees lack the alias
        add_library(GTest::gtest_main ALIAS gtest_main)
      endif()
      set(GTest_FOUND TRUE)
    else()
      find_package(GTest QUIET)
    endif()
    find_package(Python3 QUIET COMPONENTS Interpreter)
    find_package(Threads QUIET)
    set(_moire_tests_missing "")
    if(NOT GTest_FOUND)
      list(APPEND _moire_tests_missing "GoogleTest")
      list(APPEND _moire_packages libgtest-dev)
    endif()
    if(NOT Python3_Interpreter_FOUND)
      list(APPEND _moire_tests_missing "Python 3")
      list(APPEND _moire_packages python3)
    endif()
    if(NOT Threads_FOUND)
      list(APPEND _moire_tests_missing "a threads library")
      list(APPEND _moire_packages libc6-dev)
    endif()
    if(NOT _moire_tests_missing)
      set(MOIRE_TESTS_ENABLED ON)
    elseif(MOIRE_BUILD_TESTS STREQUAL "AUTO")
      list(APPEND _moire_missing ${_moire_tests_missing})
    else()
      list(JOIN _moire_tests_missing ", " _what)
      list(JOIN _moire_packages " " _pkgs)
      message(FATAL_ERROR "moire: MOIRE_BUILD_TESTS=ON needs ${_what}, not found. "
        "On Debian: apt-get install ${_pkgs}")
    endif()
  endif()

  if(MOIRE_BUILD_BENCHMARKS OR MOIRE_BUILD_BENCHMARKS STREQUAL "AUTO")
    find_package(benchmark QUIET)
    if(NOT benchmark_FOUND)
      if(MOIRE_BUILD_BENCHMARKS STREQUAL "AUTO")
        list(APPEND _moire_missing "Google Benchmark")
        list(APPEND _moire_packages libbenchmark-dev)
      else()
        message(FATAL_ERROR "moire: MOIRE_BUILD_BENCHMARKS=ON needs Google Benchmark, "
          "not found. On Debian: apt-get install libbenchmark-dev")
      endif()
    elseif(NOT MOIRE_TESTS_ENABLED)
      # The benchmark's table comes from a Python script; Python is found
      # with the tests.
      if(NOT MOIRE_BUILD_BENCHMARKS STREQUAL "AUTO")
        message(FATAL_ERROR "moire: MOIRE_BUILD_BENCHMARKS=ON needs the tests too")
      endif()
    else()
      set(MOIRE_BENCHMARKS_ENABLED ON)
    endif()
  endif()

  if(MOIRE_PYTHON_SKIPPED)
    list(APPEND _moire_missing "Python's headers")
    list(APPEND _moire_packages python3-dev)
  endif()

  if(_moire_missing)
    list(REMOVE_DUPLICATES _moire_missing)
    list(REMOVE_DUPLICATES _moire_packages)
    list(JOIN _moire_missing ", " _what)
    list(JOIN _moire_packages " " _pkgs)
    set(_parts "")
    if(NOT MOIRE_TESTS_ENABLED AND MOIRE_BUILD_TESTS STREQUAL "AUTO")
      list(APPEND _parts tests)
    endif()
    if(NOT MOIRE_BENCHMARKS_ENABLED AND MOIRE_BUILD_BENCHMARKS STREQUAL "AUTO")
      list(APPEND _parts benchmark)
    endif()
    if(MOIRE_PYTHON_SKIPPED)
      list(APPEND _parts "Python extension")
    endif()
    list(POP_BACK _parts _last)
    list(JOIN _parts ", " _parts)
    if(_parts)
      set(_parts "${_parts} and ${_last}")
    else()
      set(_parts "${_last}")
    endif()
    message(STATUS "moire: ${_parts} not built: ${_what} not found "
      "(apt-get install ${_pkgs}, then reconfigure)")
  endif()
endmacro()
