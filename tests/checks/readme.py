#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The README's install and uninstall commands and its "Using it" snippets,
run as written against real installs:

  - the /usr route of "Install" (configured with CMAKE_INSTALL_PREFIX=/usr
    and Debian's python3), in a copy of the tree, installed into a
    throwaway root (checks/throwaway_root.py) or, where none can be had,
    below DESTDIR: each file lands where Debian puts it (the multiarch
    library directory, lib/python3/dist-packages), moire.pc says
    prefix=/usr and pkg-config gives no flags for it, the package imports
    with bytecode writing on, and the uninstall command then leaves /usr
    as it was and says nothing of directories that were there before;
  - against BUILD_DIR installed into a temporary prefix chosen at install
    time (the README's /opt/moire), the CMake project, the C, C++ and
    dlopen programs and the shell commands that build and run them. The
    Python package is imported, bytecode writing on, and a file of the
    user's put into include/moire/; the uninstall command must remove
    every installed file, the bytecode and every directory the install
    created except the two that hold that file, which it must name, and
    keep, without naming it, a directory that was there before.

    python3 -m checks.readme SOURCE_DIR BUILD_DIR [LIBDIR]
    python3 -m checks.readme --in-root TREE
        (the /usr route's install and uninstall, which the first runs in
        its throwaway root)

LIBDIR is BUILD_DIR's library directory below the prefix (lib, or
lib/x86_64-linux-gnu in a Debian build); the README's /opt/moire/lib
stands for it.
"""
import os
import re
import subprocess
import sys
import tempfile

from checks import consumers, installs, throwaway_root
from checks.debian import PACKAGES
from checks.report import Report
from checks.source_tree import copy_source_tree

HERE = os.path.dirname(os.path.abspath(__file__))
README_PREFIX = "/opt/moire"


def section(readme, title):
    body = readme.split(f"\n## {title}\n", 1)[1]
    return body.split("\n## ", 1)[0]


def blocks(text, lang):
    return re.findall(rf"```{lang}\n(.*?)```", text, re.S)


def install_commands(source):
    """The /usr route's lines, and the uninstall command, of "Install"."""
    with open(os.path.join(source, "README.md")) as f:
        install = blocks(section(f.read(), "Install"), "sh")
    route = next((b for b in install if "-DCMAKE_INSTALL_PREFIX=/usr" in b), "")
    return route.strip().splitlines(), install[-1].strip()


def run_sh(report, what, command, cwd, env=None):
    print("+", command, flush=True)
    r = subprocess.run(["bash", "-c", command], cwd=cwd, env=env, capture_output=True, text=True)
    if r.returncode != 0:
        report.fail(f"{what}: exit status {r.returncode}:\n{r.stdout[-2000:]}{r.stderr[-2000:]}")
    return r


def in_root(report, tree, root):
    """The /usr route's install, use and uninstall, for the tree configured
    and built in tree: into /usr itself when root is "" (in a throwaway
    root), else below DESTDIR=root."""
    lines, uninstall = install_commands(tree)
    usr = root + "/usr"
    # Debian's python3: its multiarch directory, its extension suffix, and
    # whether it has the headers the extension is built with.
    multiarch, ext, headers = subprocess.run(
        ["/usr/bin/python3", "-c", "import os, sysconfig; v = sysconfig.get_config_var; "
         "print(v('MULTIARCH'), v('EXT_SUFFIX'), "
         "os.path.isfile(sysconfig.get_paths()['include'] + '/Python.h'))"],
        check=True, capture_output=True, text=True).stdout.split()
    # A Release build, the default; the Python package is there where that
    # python3 has its headers.
    want = installs.layout(f"lib/{multiarch}", "release", installs.header_version(tree),
                           "lib/python3/dist-packages" if headers == "True" else None, ext)

    if not root:
        # moire's packages, where the machine has them, hold the same paths,
        # which the install would overwrite and the uninstall then rightly
        # remove; the route is shown on a machine without them.
        mine = [l.split(":")[0] for l in throwaway_root.packages()
                if l.split(":")[0] in PACKAGES and l.endswith(" installed")]
        if mine:
            subprocess.run(["dpkg", "--purge", *mine], check=True, capture_output=True)
            print("purged in the throwaway root first:", *mine)
    before = installs.tree_below(usr)
    env = dict(installs.BYTECODE_ON, **({"DESTDIR": root} if root else {}))
    run_sh(report, "the /usr install", "\n".join(l for l in lines if "--install" in l), tree, env)
    with open(os.path.join(tree, "build", "install_manifest.txt")) as f:
        # Without DESTDIR, as CMake writes it.
        got = sorted(os.path.relpath(p, "/usr") for p in f.read().split())
    report.check(got == want, "the /usr route installs below /usr: " + " ".join(got) +
                 ("" if got == want else f"\n     want: {' '.join(want)}"))

    consumers.check_usr_pc(report, os.path.join(usr, "lib", multiarch, "pkgconfig", "moire.pc"),
                           multiarch, not root)

    site = os.path.join(usr, "lib", "python3", "dist-packages")
    if headers != "True":
        print("no Python package: Debian's python3 has no headers (apt-get install python3-dev)")
    else:
        imported = subprocess.run(["/usr/bin/python3", "-c",
                                   "import moire; print(moire.__file__)"], cwd="/",
                                  env=dict(env, PYTHONPATH=site) if root else env,
                                  capture_output=True, text=True)
        report.check(imported.stdout.strip() == os.path.join(site, "moire", "__init__.py") and
                     os.path.isdir(os.path.join(site, "moire", "__pycache__")),
                     f"Debian's python3 imports moire from {imported.stdout.strip()}, writing "
                     f"its bytecode{imported.stderr[-1000:]}")

    r = run_sh(report, "the uninstall", uninstall, tree)
    after = installs.tree_below(usr)
    left = sorted(after - before)
    said = [l for l in r.stdout.splitlines() if "Left:" in l]
    report.check(after == before and not said,
                 f"the uninstall leaves {usr} as it was ({len(before)} paths) and names no "
                 "directory" + (f": left {left[:10]}, gone {sorted(before - after)[:10]}, "
                                f"said {said}" if after != before or said else ""))


def usr_route(report, source):
    """Configures and builds the /usr route in a copy of the tree and
    installs it in a throwaway root, or below DESTDIR where none can be
    had."""
    lines, _ = install_commands(source)
    if not any("-DPython3_EXECUTABLE=/usr/bin/python3" in l for l in lines):
        report.fail(f"no /usr route with Debian's python3 in Install: {lines}")
        return
    with tempfile.TemporaryDirectory() as tmp:
        tree = os.path.join(tmp, "moire")
        copy_source_tree(source, tree)
        # What is checked needs no tests or benchmarks.
        build = "\n".join(l + " -DMOIRE_BUILD_TESTS=OFF -DMOIRE_BUILD_BENCHMARKS=OFF"
                          if l.startswith("cmake -S") else l
                          for l in lines if "--install" not in l)
        if run_sh(report, "the /usr route's build", build, tree).returncode != 0:
            return
        why = throwaway_root.available()
        if why:
            print(f"no throwaway root ({why}): the /usr route installs with DESTDIR")
            in_root(report, tree, os.path.join(tmp, "destdir"))
        else:
            r = throwaway_root.run(report, [sys.executable, "-m", "checks.readme", "--in-root",
                                            tree], cwd=os.path.dirname(HERE))
            report.check(r.returncode == 0, "the /usr route in a throwaway root")


def using_it(report, source, build, libdir):
    with open(os.path.join(source, "README.md")) as f:
        readme = f.read()
    using = section(readme, "Using it")
    with tempfile.TemporaryDirectory() as tmp:
        prefix = os.path.join(tmp, "prefix")
        # A directory that was there before the install, which the
        # uninstall must leave and not name.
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

        # The Python package, where this build put it, imported once; and
        # a file of the user's in a directory the install created.
        package = [os.path.dirname(p) for p in installed if p.endswith("/moire/__init__.py")]
        if package:
            imported = subprocess.run([sys.executable, "-c", "import moire"], cwd=tmp,
                                      env=dict(installs.BYTECODE_ON,
                                               PYTHONPATH=os.path.dirname(package[0])),
                                      capture_output=True, text=True)
            report.check(imported.returncode == 0 and
                         os.path.isdir(os.path.join(package[0], "__pycache__")),
                         f"the installed package imports, writing its bytecode"
                         f"{imported.stderr[-1000:]}")
        with open(os.path.join(prefix, "include", "moire", "notes.h"), "w") as f:
            f.write("/* the user's */\n")

        _, uninstall = install_commands(source)
        if "uninstall" not in uninstall:
            report.fail("the last command of Install is not the uninstall one")
        # Run as written, with the build directory where this test's is.
        os.symlink(os.path.abspath(build), os.path.join(tmp, "build"))
        r = subprocess.run(["bash", "-c", uninstall], cwd=tmp, capture_output=True, text=True)
        left = [p for p in installed if os.path.lexists(p)]
        tree = sorted(installs.tree_below(prefix))
        said = installs.left_named(r.stdout, prefix)
        keep = ["include", "include/moire", "include/moire/notes.h", "share"]
        if r.returncode != 0 or left or tree != keep or said != ["include", "include/moire"]:
            report.fail(f"uninstall left {len(left)} files ({left[:3]}) and the tree "
                        f"{tree[:8]}, want {keep}; it named {said}, want include and "
                        f"include/moire:\n{r.stdout[-2000:]}{r.stderr[-1000:]}")
        else:
            print(f"uninstall: {len(installed)} files, the bytecode and the directories the "
                  "install created removed; include/moire/ and include/, which hold the "
                  "user's file, named and kept; share/, there before, kept unnamed")


def main(source, build, libdir="lib"):
    report = Report("README install and snippets")
    using_it(report, source, build, libdir)
    usr_route(report, source)
    return report.status()


if __name__ == "__main__":
    if sys.argv[1] == "--in-root":
        inside = Report("the /usr route in a throwaway root")
        in_root(inside, os.path.abspath(sys.argv[2]), "")
        sys.exit(inside.status())
    sys.exit(main(*sys.argv[1:4]))
