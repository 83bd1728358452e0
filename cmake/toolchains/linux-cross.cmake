# SPDX-License-Identifier: MIT
# Cross build for Linux with Debian's cross compilers, for the target
# named by its GNU triple (apt-get install g++-<triple>), run under
# emulation where qemu-user is installed (apt-get install qemu-user):
#
#   cmake --preset armhf       or
#   cmake -S . -B build-armhf -DMOIRE_CROSS_TRIPLE=arm-linux-gnueabihf \
#         -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/linux-cross.cmake
#
# Each architecture and its triple is a configure preset in
# CMakePresets.json, inheriting "cross".
if(NOT MOIRE_CROSS_TRIPLE)
  message(FATAL_ERROR "linux-cross.cmake: set MOIRE_CROSS_TRIPLE, e.g. arm-linux-gnueabihf")
endif()
# CMake reads this file again for each try_compile; the triple goes along.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES MOIRE_CROSS_TRIPLE)

# The CPU as CMake names it, and the qemu-user program that runs it.
string(REGEX MATCH "^[^-]+" _cpu "${MOIRE_CROSS_TRIPLE}")
set(_qemu ${_cpu})
if(_cpu MATCHES "^i.86$")
  set(_qemu i386)
elseif(_cpu STREQUAL "powerpc64le")
  set(_cpu ppc64le)
  set(_qemu ppc64le)
endif()

set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${_cpu})

set(MOIRE_CROSS_SYSROOT /usr/${MOIRE_CROSS_TRIPLE})
set(CMAKE_C_COMPILER ${MOIRE_CROSS_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${MOIRE_CROSS_TRIPLE}-g++)
# The cross binutils, for the ELF check.
set(MOIRE_BINUTILS_PREFIX ${MOIRE_CROSS_TRIPLE}-)

set(CMAKE_FIND_ROOT_PATH ${MOIRE_CROSS_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# ctest, and gtest's test discovery, run the target's programs through this.
# The guest's libraries all come from the cross sysroot: where dpkg also
# has the architecture's own libc6 (as cross-building Debian packages
# needs), the host's ld.so.cache would hand the guest that libc beside the
# sysroot's ld.so, and a threaded program then hangs.
# qemu-mips64el's default CPU ignores writes to FCSR, so the rounding mode
# could not be set: it emulates Debian's baseline, MIPS64 release 2.
find_program(MOIRE_QEMU qemu-${_qemu})
if(MOIRE_QEMU)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${MOIRE_QEMU} -L ${MOIRE_CROSS_SYSROOT}
    -E LD_LIBRARY_PATH=${MOIRE_CROSS_SYSROOT}/lib)
  if(_cpu STREQUAL "mips64el")
    list(APPEND CMAKE_CROSSCOMPILING_EMULATOR -cpu MIPS64R2-generic)
  endif()
  # For scripts that run the build's programs by hand.
  list(JOIN CMAKE_CROSSCOMPILING_EMULATOR " " _emulator)
  set(MOIRE_CROSS_EMULATOR "${_emulator}" CACHE INTERNAL "How to run the target's programs")
endif()
