# SPDX-License-Identifier: MIT
# Floating-point flags that the keystream's exactness depends on.
#
# Target options come after CMAKE_CXX_FLAGS and directory options on the
# command line, so these win over a user's -ffast-math or -ffp-contract=fast.
# -Ofast cannot be undone at link time (GCC links crtfastmath.o, whose
# constructor turns on flush-to-zero for the whole process), so it is refused.

function(moire_refuse_unfixable_flags)
  string(TOUPPER "${CMAKE_BUILD_TYPE}" _config)
  foreach(_var CMAKE_C_FLAGS CMAKE_CXX_FLAGS CMAKE_CXX_FLAGS_${_config}
               CMAKE_C_FLAGS_${_config} CMAKE_SHARED_LINKER_FLAGS
               CMAKE_EXE_LINKER_FLAGS)
    if(" ${${_var}} " MATCHES "[ \t]-Ofast[ \t]")
      message(FATAL_ERROR
        "moire: ${_var} contains -Ofast. It links code that changes "
        "floating-point behaviour for the whole process, which changes the "
        "keystream; use -O3 instead.")
    endif()
  endforeach()
endfunction()

function(moire_strict_float target)
  if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    # -fno-fast-math resets everything -ffast-math implies, except
    # -ffp-contract, which is pinned separately; on the link line it keeps
    # crtfastmath.o out.
    target_compile_options(${target} PRIVATE
      -fno-fast-math -fno-unsafe-math-optimizations -ffp-contract=off)
    target_link_options(${target} PRIVATE
      -fno-fast-math -fno-unsafe-math-optimizations)
  endif()
endfunction()

# Options of every build of the generator's source: the library and the
# tests' hooked copies.
function(moire_generator_options target)
  if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    # -fno-math-errno lets sqrt compile to a plain square root instead of a
    # call that could set errno for a negative argument, which never occurs
    # here. It changes no result.
    target_compile_options(${target} PRIVATE -fno-exceptions -fno-rtti -fno-math-errno)
    # The library needs libm alone. A stack protector, on by default in some
    # distributions' compilers and in their package flags, would import
    # __stack_chk_fail from libc; the library's stack holds only fixed-size
    # arrays indexed by its own loop counters, never by caller data.
    target_compile_options(${target} PRIVATE -fno-stack-protector)
  endif()
endfunction()

function(moire_warnings target)
  if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    target_compile_options(${target} PRIVATE
      -Wall -Wextra -Wpedantic -Wconversion -Wsign-conversion -Wshadow
      -Wcast-qual -Wundef)
    if(MOIRE_WERROR)
      target_compile_options(${target} PRIVATE -Werror)
    endif()
  endif()
endfunction()
