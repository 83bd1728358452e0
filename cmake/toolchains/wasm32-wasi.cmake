# SPDX-License-Identifier: MIT
# WebAssembly build of the generator for the JavaScript package (js/),
# with Debian's clang and wasi-libc (apt-get install lld-14 wasi-libc
# libclang-rt-14-dev-wasm32 libc++-14-dev-wasm32 libc++abi-14-dev-wasm32):
#
#   cmake -S . -B build-wasm32 --toolchain cmake/toolchains/wasm32-wasi.cmake \
#         -DCMAKE_BUILD_TYPE=Release
#
# Debian installs wasi-libc multiarch-style below /usr (headers in
# /usr/include/wasm32-wasi, libc.a and libm.a in /usr/lib/wasm32-wasi),
# which is where its clang looks for the wasm32-wasi target: the sysroot is
# the system's own. The module links wasi-libc's libm in and imports
# nothing, so no WASI runtime is needed to run it.
# CMake 3.25 knows no WASI platform; Generic is a system with no
# conventions of its own, and the build tells a WebAssembly target by its
# processor.
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR wasm32)

set(CMAKE_C_COMPILER clang)
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_C_COMPILER_TARGET wasm32-wasi)
set(CMAKE_CXX_COMPILER_TARGET wasm32-wasi)
# A module is linked as a whole; the compiler checks need not link one.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

# Programs (Node, Python, the browsers) are the build machine's.
set(CMAKE_FIND_ROOT_PATH /usr/lib/wasm32-wasi /usr/include/wasm32-wasi)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
