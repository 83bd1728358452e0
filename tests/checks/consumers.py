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
package, the pkg-config file and moire-dump --version all agree, and that
find_package(moire MAJOR.0) finds the install where another major version
does not.

    python3 -m checks.consumers BUILD_DIR SOURCE_DIR CMAKE C_COMPILER [LIBDIR]

LIBDIR is the install's library directory below the prefix (lib, or
lib/x86_64-linux-gnu in a Debian build).
"""
import os
import re
import shlex
import subprocess
import sys
import tempfile

from checks.report import Report

HERE = os.path.dirname(os.path.abspath(__file__))
# The outside project these checks build.
PROJECT = os.path.join(HERE, "consumer")
sys.path.insert(0, os.path.join(HERE, "..", "..", "reference"))
import moire_vectors  # noqa: E402  (reference/moire_vectors.py)


def run(cmd, **kw):
    print("+", " ".join(shlex.quote(c) for c in cmd), flush=True)
    subprocess.run(cmd, check=True, **kw)


def check(report, name, exe):
    """Runs exe on each committed vector; reports the count that match."""
    vectors = moire_vectors.load()
    wrong = []
    for length, phase, angle, stream, result in vectors:
        args = [str(length), f"{phase:x}", f"{moire_vectors.bits(angle):x}"]
        out = subprocess.run([exe, *args], check=True, capture_output=True).stdout
        bits_line, data = out.split(b"\n", 1)
        if not (moire_vectors.stream_field(data) == stream and moire_vectors.result_matches(
                length, moire_vectors.from_bits(int(bits_line, 16)), result)):
            wrong.append(" ".join(args))
    report.check(not wrong, f"{name}: {len(vectors) - len(wrong)}/{len(vectors)} vectors match"
                 + "".join(f"\n     wrong: {line}" for line in wrong))


def check_versions(report, prefix, libdir):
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
    for what, v in found.items():
        report.check(v == version, f"versions: {what} says {v}, the header's numbers {version}")
    report.check(soname == f"libmoire.so.{parts[0]}" and f"({soname})" in dump[1],
                 f"versions: SONAME {soname}, moire-dump says {dump[1]!r}, "
                 f"header major {parts[0]}")


def check_usr_pc(report, pc, multiarch, in_usr):
    """moire.pc at pc is Debian's form, prefix=/usr with multiarch's
    library directory; where it is installed in /usr itself (in_usr),
    pkg-config gives no -I or -L for it."""
    with open(pc) as f:
        paths = [l for l in f.read().splitlines()
                 if l.split("=")[0] in ("prefix", "libdir", "includedir")]
    report.check(paths == ["prefix=/usr", f"libdir=${{prefix}}/lib/{multiarch}",
                           "includedir=${prefix}/include"], f"moire.pc says {paths}")
    if in_usr:
        flags = [subprocess.run(["pkg-config", option, "moire"], capture_output=True,
                                text=True).stdout.strip() for option in ("--cflags", "--libs")]
        report.check(flags == ["", "-lmoire"],
                     f"pkg-config --cflags and --libs moire give {flags}: nothing for /usr")


def build_pkg_config(report, name, out, cc, pc_dir=None, prefix=None):
    """Compiles consumer.c to out with the flags moire.pc gives, as the
    README's pkg-config snippet does, and checks it. pc_dir is moire.pc's
    directory, None for pkg-config's own search path; prefix, if given,
    stands for the file's prefix (for an install unpacked elsewhere)."""
    env = dict(os.environ)
    if pc_dir:
        env["PKG_CONFIG_PATH"] = pc_dir
    define = [f"--define-variable=prefix={prefix}"] if prefix else []

    def query(*args):
        return subprocess.run(["pkg-config", *define, *args, "moire"], env=env, check=True,
                              capture_output=True, text=True).stdout.strip()

    libdir = query("--variable=libdir")
    run([cc, os.path.join(PROJECT, "consumer.c"), "-o", out,
         *query("--cflags", "--libs").split(), f"-Wl,-rpath,{libdir}"])
    check(report, name, out)


def build_find_package(report, name, out, cmake, cc, prefix=None):
    """Builds the CMake project in out with find_package(moire), from
    prefix or, if None, from where CMake looks by default, and checks its C
    and C++ programs."""
    where = [f"-DCMAKE_PREFIX_PATH={prefix}"] if prefix else []
    run([cmake, "-S", PROJECT, "-B", out, "-DMOIRE_USE=find_package", *where,
         "-DCMAKE_C_COMPILER=" + cc])
    run([cmake, "--build", out])
    check(report, name, os.path.join(out, "consumer"))
    check(report, f"{name} C++", os.path.join(out, "consumer_cxx"))
    report.check(
        subprocess.run([os.path.join(out, "consumer_cxx"), "--oversized"]).returncode == 0,
        f"{name} C++: an oversized range throws std::length_error")


def check_version_requests(report, out, cmake, cc, prefix, major):
    """find_package(moire VERSION) from prefix finds the install for its
    own major version alone: the major version is the stream's."""
    for want, found in ((f"{major}.0", True), (str(major + 1), False), (str(major - 1), False)):
        r = subprocess.run([cmake, "-S", PROJECT, "-B", os.path.join(out, want),
                            "-DMOIRE_USE=find_package", f"-DMOIRE_WANT={want}",
                            f"-DCMAKE_PREFIX_PATH={prefix}", "-DCMAKE_C_COMPILER=" + cc],
                           capture_output=True, text=True)
        report.check((r.returncode == 0) == found,
                     f"find_package(moire {want}) {'finds' if found else 'refuses'} version "
                     f"{major}'s install" + ("" if (r.returncode == 0) == found else
                                             f":\n{r.stdout[-1000:]}{r.stderr[-1000:]}"))


def main(build, source, cmake, cc, libdir_name="lib"):
    report = Report("consumers")
    with tempfile.TemporaryDirectory() as tmp:
        prefix = os.path.join(tmp, "prefix")
        run([cmake, "--install", build, "--prefix", prefix])
        build_find_package(report, "find_package", os.path.join(tmp, "find_package"), cmake, cc,
                           prefix)
        check_versions(report, prefix, os.path.join(prefix, libdir_name))
        with open(os.path.join(prefix, "include", "moire", "keystream.h")) as f:
            major = int(re.search(r"#define MOIRE_VERSION_MAJOR (\d+)", f.read()).group(1))
        check_version_requests(report, os.path.join(tmp, "versions"), cmake, cc, prefix, major)
        build_pkg_config(report, "pkg-config", os.path.join(tmp, "pkg-config-consumer"), cc,
                         os.path.join(prefix, libdir_name, "pkgconfig"))

        sub = os.path.join(tmp, "subdirectory")
        run([cmake, "-S", PROJECT, "-B", sub, "-DMOIRE_USE=subdirectory",
             f"-DMOIRE_SOURCE_DIR={source}", "-DCMAKE_C_COMPILER=" + cc])
        run([cmake, "--build", sub])
        for extra in ("tests", "bench", "examples"):
            report.check(not os.path.exists(os.path.join(sub, "moire", extra)),
                         f"subdirectory: moire's {extra} are left out")
        check(report, "subdirectory", os.path.join(sub, "consumer"))
        check(report, "subdirectory C++", os.path.join(sub, "consumer_cxx"))
    return report.status()


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:6]))
