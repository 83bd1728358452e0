#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The README's "Using it" snippets, built and run as written against a real
install: the CMake project, the C, C++ and dlopen programs, and the shell
commands that build and run them, with the README's prefix /opt/moire
replaced by a temporary one. Then the uninstall command from "Install"
must remove every installed file and every directory the install created,
and keep one that was there before.

    python3 -m checks.readme SOURCE_DIR BUILD_DIR [LIBDIR]

LIBDIR is the install's library directory below the prefix (lib, or
lib/x86_64-linux-gnu in a Debian build); the README's /opt/moire/lib
stands for it.
"""
import os
import re
import subprocess
import sys
import tempfile

from checks.report import Report

README_PREFIX = "/opt/moire"


def section(readme, title):
    body = readme.split(f"\n## {title}\n", 1)[1]
    return body.split("\n## ", 1)[0]


def blocks(text, lang):
    return re.findall(rf"```{lang}\n(.*?)```", text, re.S)


def main(source, build, libdir="lib"):
    with open(os.path.join(source, "README.md")) as f:
        readme = f.read()
    using = section(readme, "Using it")
    report = Report("README snippets")
    with tempfile.TemporaryDirectory() as tmp:
        prefix = os.path.join(tmp, "prefix")
        # A directory that was there before the install, which the
        # uninstall must leave.
        os.makedirs(os.path.join(prefix, "share"))
        subprocess.run(["cmake", "--install", build, "--prefix", prefix], check=True,
                       capture_output=True)
        with open(os.path.join(build, "install_manifest.txt")) as f:
            installed = f.read().split()
        work = os.path.join(tmp, "app")
        os.makedirs(work)
        c_programs = blocks(using, "c")
        files = {
            "CMakeLists.txt": blocks(using, "cmake")[0],
            "app.c": next(c for c in c_programs if "dlopen" not in c),
            "host.c": next(c for c in c_programs if "dlopen" in c),
            "app.cpp": blocks(using, "cpp")[0],
        }
        for name, text in files.items():
            with open(os.path.join(work, name), "w") as f:
                f.write(text)
        # The shell snippets run in order in one shell, as a reader would
        # type them; the pip ones belong to the Python section's own test.
        commands = [b for b in blocks(using, "sh") if "pip" not in b]
        script = "set -e\n" + "\n".join(
            c.replace(README_PREFIX + "/lib", os.path.join(prefix, libdir))
             .replace(README_PREFIX, prefix) for c in commands)
        r = subprocess.run(["bash", "-c", script], cwd=work, capture_output=True, text=True)
        if r.returncode != 0:
            report.fail(f"the snippets failed:\n{r.stdout[-2000:]}{r.stderr[-3000:]}")
        # What the four programs print (CMake's own output aside).
        runs = [l for l in r.stdout.splitlines()
                if re.match(r"(moire \d+\.\d+\.\d+: [0-9a-f]{2} \.\.\. |0x1\.|1000 bytes, )", l)]
        print("\n".join(runs))
        if len(runs) != 4:
            report.fail(f"want output from 4 programs (CMake, pkg-config, dlopen, C++), "
                            f"got {runs}")

        uninstall = blocks(section(readme, "Install"), "sh")[-1].strip()
        if "uninstall" not in uninstall:
            report.fail("the last command of Install is not the uninstall one")
        # Run as written, with the build directory where this test's is.
        os.symlink(os.path.abspath(build), os.path.join(tmp, "build"))
        r = subprocess.run(["bash", "-c", uninstall], cwd=tmp, capture_output=True, text=True)
        left = [p for p in installed if os.path.lexists(p)]
        tree = sorted(os.path.relpath(os.path.join(d, n), prefix)
                      for d, dirs, files in os.walk(prefix) for n in dirs + files)
        if r.returncode != 0 or left or tree != ["share"]:
            report.fail(f"uninstall left {len(left)} files ({left[:3]}) and the tree "
                            f"{tree[:5]}, want only the directory that was there before:\n"
                            f"{r.stdout[-1000:]}{r.stderr[-1000:]}")
        else:
            print(f"uninstall: {len(installed)} files and the directories the install "
                  f"created removed; share/, there before, kept")
    return report.status()


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:4]))
