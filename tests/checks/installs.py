#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Installs of a build tree that users make by hand, beside the README's
own (checks/readme.py), each followed by the uninstall target:

  usr_local    the default prefix, /usr/local, in a throwaway root
               (checks/throwaway_root.py) or, where none can be had, below
               DESTDIR: every file where the layout puts it, moire.pc in
               the form that finds its prefix from its own location (its
               /usr form is for /usr alone), and in the throwaway root
               pkg-config and find_package find the install from their
               default search paths and their consumers reproduce the
               vectors; the uninstall leaves /usr/local as it was;
  destdir      as root, in a throwaway root: over a real install to
               /usr/local, a DESTDIR install puts every file below DESTDIR
               and the uninstall removes them there, DESTDIR too, and
               leaves /usr/local as it was. Not root, it reports itself
               skipped (exit status 77), since the README's /usr route
               already covers DESTDIR for other users;
  parents      a prefix two levels below an existing directory,
               DIR/opt/moire: the uninstall removes both opt and moire,
               and leaves DIR as it was;
  rare         the uninstall's rarer paths, a row each of RARE_UNINSTALLS:
               two installs into one new prefix, a user's dot file in a
               directory the install created, a relative DESTDIR, a
               foreign file in the package's __pycache__, the runtime
               component alone, two components each below a DESTDIR of
               its own.

    python3 -m checks.installs CASE BUILD_DIR SOURCE_DIR LIBDIR CMAKE C_COMPILER
    python3 -m checks.installs --in-root CASE BUILD_DIR SOURCE_DIR LIBDIR CMAKE C_COMPILER
        (the part that runs in the throwaway root, which the first starts)

LIBDIR is BUILD_DIR's library directory below the prefix (lib, or
lib/x86_64-linux-gnu in a Debian build).
"""
import glob
import os
import re
import subprocess
import sys
import tempfile

from checks import consumers, throwaway_root
from checks.report import Report

HERE = os.path.dirname(os.path.abspath(__file__))
SKIPPED = 77  # the ctest test's SKIP_RETURN_CODE
LOCAL = "/usr/local"
# Importing moire must write its bytecode, which the uninstall then removes.
BYTECODE_ON = {k: v for k, v in os.environ.items() if k != "PYTHONDONTWRITEBYTECODE"}
# What an install puts below its prefix: {libdir} is the build's library
# directory, {config} its build type in lower case, {python} the Python
# package's directory (left out where the build has no Python extension),
# {ext} the extension's suffix, {version} and {major} the header's version.
LAYOUT = """
bin/moire-dump
include/moire/keystream.h
include/moire/keystream.hpp
{libdir}/cmake/moire/moireConfig.cmake
{libdir}/cmake/moire/moireConfigVersion.cmake
{libdir}/cmake/moire/moireTargets-{config}.cmake
{libdir}/cmake/moire/moireTargets.cmake
{libdir}/libmoire.so
{libdir}/libmoire.so.{major}
{libdir}/libmoire.so.{version}
{libdir}/pkgconfig/moire.pc
{python}/moire/__init__.py
{python}/moire/_moire{ext}
{python}/moire/_moire.pyi
{python}/moire/py.typed
share/man/man1/moire-dump.1
share/man/man3/moire_keystream_c.3
""".split()


def header_version(source):
    with open(os.path.join(source, "include", "moire", "keystream.h")) as f:
        return re.search(r'#define MOIRE_VERSION_STRING "([^"]+)"', f.read()).group(1)


def layout(libdir, config, version, python=None, ext=None):
    """LAYOUT's paths, sorted, relative to the prefix where python is."""
    return sorted(os.path.normpath(f.format(libdir=libdir, config=config, python=python,
                                            ext=ext, version=version,
                                            major=version.split(".")[0]))
                  for f in LAYOUT if python or "{python}" not in f)


def build_layout(build, source, libdir):
    """LAYOUT for BUILD_DIR: its build type and Python directory from its
    cache, its extension's suffix from the module it built."""
    with open(os.path.join(build, "CMakeCache.txt")) as f:
        cache = dict(re.findall(r"^(\w+):\w+=(.*)$", f.read(), re.M))
    config = cache.get("CMAKE_BUILD_TYPE", "").lower() or "noconfig"
    module = glob.glob(os.path.join(build, "python", "moire", "_moire.*.so"))
    if not ("MOIRE_PYTHON_DIR" in cache and module):
        return layout(libdir, config, header_version(source))
    ext = os.path.basename(module[0])[len("_moire"):]
    return layout(libdir, config, header_version(source), cache["MOIRE_PYTHON_DIR"], ext)


def tree_below(top):
    """Every path below top, relative to it; none where top is missing."""
    return {os.path.relpath(os.path.join(d, n), top)
            for d, dirs, files in os.walk(top) for n in dirs + files}


def run(report, what, cmd, **kw):
    print("+", " ".join(cmd), flush=True)
    r = subprocess.run(cmd, capture_output=True, text=True, **kw)
    if r.returncode != 0:
        report.fail(f"{what}: exit status {r.returncode}:\n{r.stdout[-2000:]}{r.stderr[-2000:]}")
    return r


def install(report, build, prefix, destdir=None, component=None, cwd=None):
    """cmake --install BUILD --prefix prefix, below destdir if given, of
    component alone if given, run in cwd; returns the manifest's paths
    (CMake leaves DESTDIR out of them)."""
    env = {k: v for k, v in os.environ.items() if k != "DESTDIR"}
    if destdir:
        env["DESTDIR"] = destdir
    only = ["--component", component] if component else []
    run(report, f"the install to {prefix}", ["cmake", "--install", build, "--prefix", prefix,
                                             *only], env=env, cwd=cwd)
    manifest = f"install_manifest_{component}.txt" if component else "install_manifest.txt"
    with open(os.path.join(build, manifest)) as f:
        return f.read().split()


def left_named(output, top):
    """The directories the uninstall's output names as left, relative to
    top, sorted."""
    return sorted(os.path.relpath(l.split("Left: ", 1)[1].split("/,")[0], top)
                  for l in output.splitlines() if "Left: " in l)


def uninstall(report, build, where, before, named=()):
    """The uninstall target; where must then hold the paths before, and
    the uninstall must name the directories named (relative to where) as
    left, and no other."""
    r = run(report, "the uninstall", ["cmake", "--build", build, "--target", "uninstall"])
    after = tree_below(where)
    said = left_named(r.stdout, where)
    report.check(after == before and said == sorted(named),
                 f"the uninstall leaves {where} as it was ({len(before)} paths) and names "
                 + (", ".join(sorted(named)) or "no directory")
                 + (f": left {sorted(after - before)[:10]}, gone "
                    f"{sorted(before - after)[:10]}, said {said}"
                    if after != before or said != sorted(named) else ""))


def check_layout(report, prefix, want, manifest):
    got = sorted(os.path.relpath(p, prefix) for p in manifest)
    report.check(got == want, f"the install below {prefix}: " + " ".join(got) +
                 ("" if got == want else f"\n     want: {' '.join(want)}"))


def check_relocatable_pc(report, pc, libdir):
    """moire.pc at pc finds its prefix from its own location: LIBDIR's
    depth, and pkgconfig/, above it."""
    with open(pc) as f:
        paths = [l for l in f.read().splitlines()
                 if l.split("=")[0] in ("prefix", "libdir", "includedir")]
    up = "/".join([".."] * (len(libdir.split("/")) + 1))
    report.check(paths == [f"prefix=${{pcfiledir}}/{up}", f"libdir=${{prefix}}/{libdir}",
                           "includedir=${prefix}/include"], f"{pc} says {paths}")


def usr_local(report, build, source, libdir, cmake, cc, destdir=None):
    """The install to /usr/local: really, or below destdir."""
    local = (destdir or "") + LOCAL
    want = build_layout(build, source, libdir)
    if not destdir:
        # A moire of the user's own in /usr/local would be overwritten and
        # then rightly uninstalled; in the throwaway root it goes first.
        for rel in want:
            if os.path.lexists(os.path.join(LOCAL, rel)):
                os.remove(os.path.join(LOCAL, rel))
                print(f"removed in the throwaway root first: {LOCAL}/{rel}")
    before = tree_below(local)
    manifest = install(report, build, LOCAL, destdir)
    check_layout(report, LOCAL, want, manifest)
    check_relocatable_pc(report, os.path.join(local, libdir, "pkgconfig", "moire.pc"), libdir)
    if not destdir:
        flags = subprocess.run(["pkg-config", "--cflags", "--libs", "moire"], capture_output=True,
                               text=True).stdout.split()
        dirs = sorted(os.path.realpath(f[2:]) for f in flags if f[:2] in ("-I", "-L"))
        report.check(dirs == sorted([f"{LOCAL}/include", f"{LOCAL}/{libdir}"]),
                     f"pkg-config from its default path: {' '.join(flags)}")
        with tempfile.TemporaryDirectory() as tmp:
            consumers.build_pkg_config(report, f"{LOCAL}, pkg-config",
                                       os.path.join(tmp, "pkg-config-consumer"), cc)
            consumers.build_find_package(report, f"{LOCAL}, find_package",
                                         os.path.join(tmp, "find_package"), cmake, cc)
    uninstall(report, build, local, before)


def below_destdir(report, build, source, libdir):
    """In a throwaway root, as root: a DESTDIR install and its uninstall
    over a real install to /usr/local."""
    install(report, build, LOCAL)
    local = tree_below(LOCAL)
    with tempfile.TemporaryDirectory() as tmp:
        stage = os.path.join(tmp, "stage")
        manifest = install(report, build, LOCAL, stage)
        check_layout(report, LOCAL, build_layout(build, source, libdir), manifest)
        files = {os.path.relpath(p, stage) for p in glob.glob(stage + "/**", recursive=True)
                 if not os.path.isdir(p)}
        report.check(files == {p.lstrip("/") for p in manifest} and tree_below(LOCAL) == local,
                     f"the DESTDIR install puts its {len(manifest)} files below DESTDIR alone")
        uninstall(report, build, tmp, set())
    report.check(tree_below(LOCAL) == local,
                 f"the install to {LOCAL} is as it was after the DESTDIR uninstall")


def parents(report, build, source):
    """A prefix whose parent the install creates too."""
    with tempfile.TemporaryDirectory() as tmp:
        prefix = os.path.join(tmp, "opt", "moire")
        manifest = install(report, build, prefix)
        report.check(manifest and all(os.path.exists(p) for p in manifest),
                     f"installed {len(manifest)} files below {prefix}")
        uninstall(report, build, tmp, set())


# The uninstall's rarer paths, a row each: its installs, each into
# DIR/new/moire (a prefix whose parents the install creates too) unless
# it names another, each run in DIR; whether the package is then imported
# with bytecode writing on; and a path the user then makes below DIR (a
# directory where it ends in "/"), {python} standing for the Python
# package's directory below the prefix and {tag} for its bytecode's tag.
# The uninstall must then leave below DIR that path and the directories
# above it alone, and name those of them that hold an installed file.
RARE_UNINSTALLS = [
    ("two installs into one new prefix", [{}, {}], False, None),
    ("a user's dot file in a directory the install created", [{}], False,
     "new/moire/include/moire/.clang-format"),
    ("a relative DESTDIR", [{"destdir": "stage", "prefix": LOCAL}], False, None),
    ("a foreign file in the package's __pycache__", [{}], True,
     "new/moire/{python}/moire/__pycache__/notes.{tag}.pyc"),
    ("the runtime component alone, a directory of the user's in its prefix",
     [{"component": "runtime"}], False, "new/moire/share/"),
    ("the development and runtime components, each below a DESTDIR of its own, as a "
     "packager splits them",
     [{"component": "development", "destdir": "dev", "prefix": "/usr"},
      {"component": "runtime", "destdir": "lib", "prefix": "/usr"}], False, None),
]


def rare_uninstalls(report, build, source, libdir):
    full = build_layout(build, source, libdir)
    # The runtime component is the library and its SONAME link, as
    # libmoire1 is.
    layouts = {None: full, "runtime": [p for p in full if "/libmoire.so." in p]}
    python = next((p[:-len("/moire/__init__.py")] for p in full
                   if p.endswith("/moire/__init__.py") and not os.path.isabs(p)), None)
    for name, steps, imported, user in RARE_UNINSTALLS:
        if (imported or "{python}" in (user or "")) and not python:
            print(f"skipped: {name}: this build has no Python package below its prefix")
            continue
        print(f"--- {name}", flush=True)
        with tempfile.TemporaryDirectory() as top:
            for step in steps:
                prefix = step.get("prefix", os.path.join(top, "new", "moire"))
                manifest = install(report, build, prefix, step.get("destdir"),
                                   step.get("component"), cwd=top)
            # Where the last install put its files.
            below = (os.path.join(top, step["destdir"]) if "destdir" in step else "") + prefix
            check_layout(report, prefix, layouts[step.get("component")], manifest)
            if imported:
                package = os.path.join(below, python, "moire")
                r = subprocess.run([sys.executable, "-c", "import moire"], cwd=top,
                                   env=dict(BYTECODE_ON, PYTHONPATH=os.path.dirname(package)),
                                   capture_output=True, text=True)
                report.check(r.returncode == 0 and os.path.isdir(package + "/__pycache__"),
                             f"the installed package imports, writing its bytecode{r.stderr}")
            kept = set()
            if user:
                path = user.format(python=python, tag=sys.implementation.cache_tag)
                os.makedirs(os.path.join(top, os.path.dirname(path)), exist_ok=True)
                if not path.endswith("/"):
                    with open(os.path.join(top, path), "w") as f:
                        f.write("the user's\n")
                parts = os.path.normpath(path).split("/")
                kept = {"/".join(parts[:n]) for n in range(1, len(parts) + 1)}
            installed = {os.path.relpath(below + p[len(prefix):], top) for p in manifest}
            named = [d for d in kept if any(p.startswith(d + "/") for p in installed)]
            uninstall(report, build, top, kept, named)


def in_root(case, build, source, libdir, cmake, cc):
    report = Report(f"the {case} install in a throwaway root")
    if case == "usr_local":
        usr_local(report, build, source, libdir, cmake, cc)
    else:
        below_destdir(report, build, source, libdir)
    return report.status()


def main(case, build, source, libdir, cmake, cc):
    report = Report(f"the {case} install")
    if case == "parents":
        parents(report, build, source)
        return report.status()
    if case == "rare":
        rare_uninstalls(report, build, source, libdir)
        return report.status()
    why = throwaway_root.available()
    if why and case == "destdir":
        print(f"skipped: a DESTDIR install as root needs a throwaway root ({why})")
        return SKIPPED
    if why:
        print(f"no throwaway root ({why}): the install to {LOCAL} goes below DESTDIR")
        with tempfile.TemporaryDirectory() as tmp:
            usr_local(report, build, source, libdir, cmake, cc, os.path.join(tmp, "destdir"))
        return report.status()
    r = throwaway_root.run(report, [sys.executable, "-m", "checks.installs", "--in-root", case,
                                    build, source, libdir, cmake, cc], cwd=os.path.dirname(HERE))
    report.check(r.returncode == 0, f"the {case} install in a throwaway root")
    return report.status()


if __name__ == "__main__":
    inside = sys.argv[1] == "--in-root"
    case, build, source, libdir, cmake, cc = sys.argv[2 if inside else 1:]
    sys.exit((in_root if inside else main)(case, os.path.abspath(build), os.path.abspath(source),
                                           libdir, cmake, cc))
