# SPDX-License-Identifier: MIT
"""Copies the project's source files, as a fresh clone would have them, for
tests that build the project again from a clean tree."""
import os
import shutil
import subprocess

# Build output that a tree outside git may hold (CMake, dpkg, setuptools).
SKIP_PREFIXES = ("build", "obj-", ".git", "debian/tmp", "debian/.debhelper")


def source_files(source):
    """Paths relative to source: git's tracked and unignored files when source
    is the top of a work tree, else every file outside build output."""
    top = subprocess.run(["git", "-C", source, "rev-parse", "--show-toplevel"],
                         capture_output=True, text=True)
    if top.returncode == 0 and os.path.realpath(top.stdout.strip()) == os.path.realpath(source):
        return subprocess.run(["git", "-C", source, "ls-files", "-co", "--exclude-standard"],
                              check=True, capture_output=True, text=True).stdout.split()
    files = []
    for d, dirs, names in os.walk(source):
        rel = os.path.relpath(d, source)
        dirs[:] = [x for x in dirs
                   if not os.path.normpath(os.path.join(rel, x)).startswith(SKIP_PREFIXES)]
        files += [os.path.normpath(os.path.join(rel, n)) for n in names]
    return files


def copy_source_tree(source, dest):
    for rel in source_files(source):
        src = os.path.join(source, rel)
        if os.path.isfile(src):
            os.makedirs(os.path.dirname(os.path.join(dest, rel)), exist_ok=True)
            shutil.copy2(src, os.path.join(dest, rel))
