# SPDX-License-Identifier: MIT
# Cross build for aarch64 Linux with Debian's cross compilers
# (apt-get install g++-aarch64-linux-gnu), run under emulation where
# qemu-user is installed (apt-get install qemu-user):
#
#   cmake --preset aarch64     or
#   cmake -S . -B build-aarch64 -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/aarch64-linux-gnu.cmake
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(MOIRE_CROSS_TRIPLE aarch64-linux-gnu)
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
find_program(MOIRE_QEMU qemu-aarch64)
if(MOIRE_QEMU)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${MOIRE_QEMU} -L ${MOIRE_CROSS_SYSROOT})
endif()
