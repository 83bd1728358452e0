#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Builds the Debian packages with CPack and checks their contents listings
and control fields.

    check_deb.py BUILD_DIR CPACK MAJOR VERSION
"""
import glob
import os
import re
import subprocess
import sys
import tempfile


def expected(major, version):
    return {
        f"libmoire{major}": {
            f"./usr/lib/libmoire.so.{version}",
            f"./usr/lib/libmoire.so.{major} -> libmoire.so.{version}",
        },
        "libmoire-dev": {
            "./usr/bin/moire-dump",
            "./usr/include/moire/keystream.h",
            "./usr/include/moire/keystream.hpp",
            "./usr/lib/cmake/moire/moireConfig.cmake",
            "./usr/lib/cmake/moire/moireConfigVersion.cmake",
            "./usr/lib/cmake/moire/moireTargets-<config>.cmake",
            "./usr/lib/cmake/moire/moireTargets.cmake",
            f"./usr/lib/libmoire.so -> libmoire.so.{major}",
            "./usr/lib/pkgconfig/moire.pc",
        },
    }


def dpkg_deb(*args):
    return subprocess.run(["dpkg-deb", *args], check=True, capture_output=True,
                          text=True).stdout


def main(build, cpack, major, version):
    errors = []
    want = expected(major, version)
    with tempfile.TemporaryDirectory() as out:
        subprocess.run([cpack, "-G", "DEB", "-B", out,
                        "--config", os.path.join(build, "CPackConfig.cmake")],
                       check=True, capture_output=True)
        debs = {dpkg_deb("-f", d, "Package").strip(): d
                for d in glob.glob(os.path.join(out, "*.deb"))}
        if set(debs) != set(want):
            errors.append(f"packages {sorted(debs)}, want {sorted(want)}")
        for name, deb in sorted(debs.items()):
            files = set()
            for line in dpkg_deb("-c", deb).splitlines():
                fields = line.split(None, 5)
                if not fields[0].startswith("d"):
                    # The per-configuration targets file is named after the
                    # build type.
                    files.add(re.sub(r"moireTargets-\w+\.cmake$",
                                     "moireTargets-<config>.cmake", fields[5]))
            print(f"{name}:\n  " + "\n  ".join(sorted(files)))
            if files != want.get(name, set()):
                errors.append(f"{name}: contents differ: extra "
                              f"{sorted(files - want.get(name, set()))}, missing "
                              f"{sorted(want.get(name, set()) - files)}")
            if dpkg_deb("-f", deb, "Version").strip() != version:
                errors.append(f"{name}: wrong version")
            depends = dpkg_deb("-f", deb, "Depends")
            if name == "libmoire-dev" and f"libmoire{major} (= {version})" not in depends:
                errors.append(f"{name}: Depends {depends!r}")
            if name.startswith("libmoire") and name != "libmoire-dev":
                if "libc6" not in depends:
                    errors.append(f"{name}: Depends {depends!r} lacks libc6")
                if "shlibs" not in dpkg_deb("-I", deb):
                    errors.append(f"{name}: no shlibs file")
    for e in errors:
        print("FAIL:", e)
    print("deb check: " + ("failed" if errors else "ok"))
    return 1 if errors else 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:5]))
