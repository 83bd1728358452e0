#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Builds outside projects against moire and checks their streams against
the committed vectors:

  find_package  a CMake project against an install prefix;
  pkg-config    a plain compiler command from moire.pc;
  subdirectory  a CMake project that vendors the source tree, which must
                leave moire's own tests, benchmarks and examples out.

    run.py BUILD_DIR SOURCE_DIR CMAKE C_COMPILER
"""
import os
import shlex
import struct
import subprocess
import sys
import tempfile

here = os.path.dirname(os.path.abspath(__file__))


def run(cmd, **kw):
    print("+", " ".join(shlex.quote(c) for c in cmd), flush=True)
    subprocess.run(cmd, check=True, **kw)


def fnv1a64(data):
    h = 0xcbf29ce484222325
    for b in data:
        h = ((h ^ b) * 0x100000001b3) & 0xFFFFFFFFFFFFFFFF
    return h


def stream_field(data):
    if len(data) > 64:
        return f"fnv1a64:{fnv1a64(data):016x}"
    return data.hex() or "-"


def result_matches(length, got_bits, want_bits):
    is_nan = lambda b: (b >> 52) & 0x7FF == 0x7FF and b & ((1 << 52) - 1)
    if length > 0 and is_nan(want_bits):
        return bool(is_nan(got_bits))
    return got_bits == want_bits


def check(name, exe, vectors):
    failures = 0
    for line in vectors:
        length, phase, angle, stream, result = line.split()
        out = subprocess.run([exe, length, phase, angle], check=True,
                             capture_output=True).stdout
        bits_line, data = out.split(b"\n", 1)
        ok = stream_field(data) == stream and \
            result_matches(int(length), int(bits_line, 16), int(result, 16))
        if not ok:
            print(f"FAIL {name}: {line}")
            failures += 1
    print(f"{name}: {len(vectors) - failures}/{len(vectors)} vectors match")
    return failures


def main(build, source, cmake, cc):
    with open(os.path.join(source, "tests", "vectors.txt")) as f:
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

        env = dict(os.environ, PKG_CONFIG_PATH=os.path.join(prefix, "lib", "pkgconfig"))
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
    print("consumers: " + ("failed" if failures else "ok"))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:5]))
