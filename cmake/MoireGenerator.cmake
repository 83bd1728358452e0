# SPDX-License-Identifier: MIT
# Flags that the keystream's exactness depends on, and the one function
# that builds a copy of the generator: the library, the tests' hooked
# copies, the benchmark's portable copy, the fuzz targets and the Python
# module.
#
# Target options come after CMAKE_CXX_FLAGS and directory options on the
# command line, so these win over a user's -ffast-math or -ffp-contract=fast.
# -Ofast cannot be undone at link time (GCC links crtfastmath.o, whose
# constructor turns on flush-to-zero for the whole process), so it is refused.

# The sections of generator-flags.txt, as lists MOIRE_FLAGS_<SECTION>; a
# section [NAME:CPU] joins MOIRE_FLAGS_<NAME> when the target is that CPU.
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(i.86|x86|x86_64|AMD64|amd64)$" AND CMAKE_SIZEOF_VOID_P EQUAL 4)
  set(_moire_cpu i386)
else()
  set(_moire_cpu "${CMAKE_SYSTEM_PROCESSOR}")
endif()
file(STRINGS "${CMAKE_CURRENT_LIST_DIR}/generator-flags.txt" _moire_flag_lines)
set(_moire_section "")
foreach(_line IN LISTS _moire_flag_lines)
  string(STRIP "${_line}" _line)
  if(_line MATCHES "^\\[([a-z]+)(:([a-z0-9_]+))?\\]$")
    string(TOUPPER "${CMAKE_MATCH_1}" _moire_section)
    if(CMAKE_MATCH_3 AND NOT CMAKE_MATCH_3 STREQUAL _moire_cpu)
      set(_moire_section "")  # another CPU's flags
    endif()
  elseif(_line MATCHES "^-" AND _moire_section)
    list(APPEND MOIRE_FLAGS_${_moire_section} "${_line}")
  endif()
endforeach()

function(moire_refuse_unfixable_flags)
  string(TOUPPER "${CMAKE_BUILD_TYPE}" _config)
  foreach(_var CMAKE_C_FLAGS CMAKE_CXX_FLAGS CMAKE_CXX_FLAGS_${_config}
               CMAKE_C_FLAGS_${_config} CMAKE_SHARED_LINKER_FLAGS
               CMAKE_EXE_LINKER_FLAGS)
    if(" ${${_var}} " MATCHES "[ \t]-Ofast[ \t]")
      message(FATAL_ERROR
        "moire: ${_var} contains -Ofast. GCC then links crtfastmath.o, which "
        "switches the whole process to flush-to-zero at start-up, something "
        "the library's callers did not ask for; use -O3 instead.")
    endif()
  endforeach()
endfunction()

# For every target that computes the stream or compares its values.
function(moire_strict_float target)
  if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    target_compile_options(${target} PRIVATE ${MOIRE_FLAGS_FLOAT})
    target_link_options(${target} PRIVATE ${MOIRE_FLAGS_LINK})
  endif()
endfunction()

# moire_generator(<target> [PORTABLE] [HOOKS])
#
# Compiles the generator's source into <target>, an existing library or
# executable, with the pinned flags. PORTABLE builds the scalar lanes in
# place of SSE2 ones (same stream); HOOKS adds moire_keystream_values,
# declared in src/values_hook.h, which the target then offers its users.
function(moire_generator target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "PORTABLE;HOOKS" "" "")
  target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/src/keystream.cpp)
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/include)
  target_compile_features(${target} PRIVATE cxx_std_17)
  set_property(TARGET ${target} PROPERTY CXX_EXTENSIONS OFF)
  moire_strict_float(${target})
  if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    target_compile_options(${target} PRIVATE ${MOIRE_FLAGS_GENERATOR})
  endif()
  if(arg_PORTABLE)
    target_compile_definitions(${target} PRIVATE MOIRE_PORTABLE)
  endif()
  if(arg_HOOKS)
    target_compile_definitions(${target} PRIVATE MOIRE_TEST_HOOKS)
    target_include_directories(${target} PUBLIC
      ${PROJECT_SOURCE_DIR}/include ${PROJECT_SOURCE_DIR}/src)
  endif()
endfunction()

# The warnings every target of the project is held to; ERROR makes them
# errors whatever MOIRE_WERROR says.
function(moire_warnings target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "ERROR" "" "")
  if(CMAKE_C_COMPILER_ID MATCHES "GNU|Clang" OR CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    target_compile_options(${target} PRIVATE
      -Wall -Wextra -Wpedantic -Wconversion -Wsign-conversion -Wshadow
      -Wcast-qual -Wundef)
    if(MOIRE_WERROR OR arg_ERROR)
      target_compile_options(${target} PRIVATE -Werror)
    endif()
  endif()
endfunction()

# A shared object built with moire_generator that exports the entry point
# alone and needs libm alone: the library, and the benchmark's portable
# copy of it.
function(moire_shared_object target)
  set_target_properties(${target} PROPERTIES
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON
    POSITION_INDEPENDENT_CODE ON
    LINK_DEPENDS ${PROJECT_SOURCE_DIR}/src/moire.map)
  if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    # --as-needed keeps libstdc++, libgcc_s and libc out of NEEDED on
    # toolchains that do not drop unused libraries by default; where the
    # compiler calls libgcc's helpers (soft-float arithmetic on armel),
    # -static-libgcc links them in instead of importing them.
    target_link_options(${target} PRIVATE
      -static-libgcc -Wl,--as-needed -Wl,--no-undefined -Wl,-z,relro -Wl,-z,now
      -Wl,-z,noexecstack
      -Wl,--version-script=${PROJECT_SOURCE_DIR}/src/moire.map)
  endif()
  target_link_libraries(${target} PRIVATE m)
endfunction()
