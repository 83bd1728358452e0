#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Builds outside projects against moire and checks their streams against
the committed vectors:

  find_package  a CMake project against an install prefix;
  pkg-config    a plain compiler command from moire.pc;
  subdirectory  a CMake project that vendors the source tree, which must
                leave moire's own tests, benchmarks and examples out.

Each CMake project builds a C program and a C++ one (moire/keystream.hpp).
It also checks that the installed header's version, the SONAME, the CMake
package, the pkg-config file and moire-dump --version all agree.

    run.py BUILD_DIR SOURCE_DIR CMAKE C_COMPILER [LIBDIR]

LIBDIR is the install's library directory below the prefix (lib, or
lib/x86_64-linux-gnu in a Debian build).
"""
import os
import re
import shlex
import subprocess
import sys
import tempfile

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "..", "reference"))
import moire_vectors  # noqa: E402  (reference/moire_vectors.py)


def run(cmd, **kw):
    print("+", " ".join(shlex.quote(c) for c in cmd), flush=True)
    subprocess.run(cmd, check=True, **kw)


def check(name, exe, vectors):
    failures = 0
    for line in vectors:
        length, phase, angle, stream, result = line.split()
        out = subprocess.run([exe, length, phase, angle], check=True,
                             capture_output=True).stdout
        bits_line, data = out.split(b"\n", 1)
        ok = moire_vectors.stream_field(data) == stream and \
            moire_vectors.result_matches(int(length), moire_vectors.from_bits(int(bits_line, 16)),
                                         int(result, 16))
        if not ok:
            print(f"FAIL {name}: {line}")
            failures += 1
    print(f"{name}: {len(vectors) - failures}/{len(vectors)} vectors match")
    return failures


def check_versions(prefix, libdir):
    """The installed files' versions, which must all agree."""
    with open(os.path.join(prefix, "include", "moire", "keystream.h")) as f:
        header = f.read()
    parts = [re.search(rf"#define MOIRE_VERSION_{p} (\d+)", header).group(1)
             for p in ("MAJOR", "MINOR", "PATCH")]
    version = ".".join(parts)
    string = re.search(r'#define MOIRE_VERSION_STRING "([^"]+)"', header).group(1)
    with open(os.path.join(libdir, "cmake", "moire", "moireConfigVersion.cmake")) as f:
        package = re.search(r'set\(PACKAGE_VERSION "([^"]+)"\)', f.read()).group(1)
    env = dict(os.environ, PKG_CONFIG_PATH=os.path.join(libdir, "pkgconfig"))
    pc = subprocess.run(["pkg-config", "--modversion", "moire"], env=env, check=True,
                        capture_output=True, text=True).stdout.strip()
    dynamic = subprocess.run(["readelf", "-d", os.path.join(libdir, "libmoire.so")],
                             check=True, capture_output=True, text=True).stdout
    soname = re.search(r"\(SONAME\).*\[(.*)\]", dynamic).group(1)
    dump = subprocess.run([os.path.join(prefix, "bin", "moire-dump"), "--version"],
                          check=True, capture_output=True, text=True).stdout.splitlines()
    found = {"MOIRE_VERSION_STRING": string, "CMake package": package, "pkg-config": pc,
             "moire-dump --version": dump[0].split()[-1]}
    failures = 0
    for what, v in found.items():
        if v != version:
            print(f"FAIL versions: {what} says {v}, the header's numbers {version}")
            failures += 1
    if soname != f"libmoire.so.{parts[0]}" or f"({soname})" not in dump[1]:
        print(f"FAIL versions: SONAME {soname}, moire-dump says {dump[1]!r}, "
              f"header major {parts[0]}")
        failures += 1
    print(f"versions: {version} everywhere" if not failures else "versions: differ")
    return failures


def main(build, source, cmake, cc, libdir_name="lib"):
    with open(os.path.join(source, "reference", "vectors.txt")) as f:
        vectors = [l.strip() for l in f if l.strip() and not l.startswith("#")]
    failures = 0
    with tempfile.TemporaryDirectory() as tmp:
        prefix = os.path.join(tmp, "prefix")
        run([cmake, "--install", build, "--prefix", prefix])

        fp = os.path.join(tmp, "find_package")
        run([cmake, "-S", here, "-B", fp, "-DMOIRE_USE=find_package",
             f"-DCMAKE_PREFIX_PATH={prefix}", "-DCMAKE_C_COMPILER=" + cc])
        run([cmake, "--build", fp])
        failures += check("find_package", os.path.join(fp, "consumer"), vectors)
        failures += check("find_package C++", os.path.join(fp, "consumer_cxx"), vectors)
        if subprocess.run([os.path.join(fp, "consumer_cxx"), "--oversized"]).returncode != 0:
            print("FAIL find_package C++: an oversized range did not throw std::length_error")
            failures += 1
        failures += check_versions(prefix, os.path.join(prefix, libdir_name))

        env = dict(os.environ, PKG_CONFIG_PATH=os.path.join(prefix, libdir_name, "pkgconfig"))
        flags = subprocess.run(["pkg-config", "--cflags", "--libs", "moire"], env=env,
                               check=True, capture_output=True, text=True).stdout.split()
        libdir = subprocess.run(["pkg-config", "--variable=libdir", "moire"], env=env,
                                check=True, capture_output=True, text=True).stdout.strip()
        pc = os.path.join(tmp, "pkg-config-consumer")
        run([cc, os.path.join(here, "consumer.c"), "-o", pc, *flags,
             f"-Wl,-rpath,{libdir}"])
        failures += check("pkg-config", pc, vectors)

        sub = os.path.join(tmp, "subdirectory")
        run([cmake, "-S", here, "-B", sub, "-DMOIRE_USE=subdirectory",
             f"-DMOIRE_SOURCE_DIR={source}", "-DCMAKE_C_COMPILER=" + cc])
        run([cmake, "--build", sub])
        for extra in ("tests", "bench", "examples"):
            if os.path.exists(os.path.join(sub, "moire", extra)):
                print(f"FAIL subdirectory: moire's {extra} were configured")
                failures += 1
        failures += check("subdirectory", os.path.join(sub, "consumer"), vectors)
        failures += check("subdirectory C++", os.path.join(sub, "consumer_cxx"), vectors)
    print("consumers: " + ("failed" if failures else "ok"))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:6]))
