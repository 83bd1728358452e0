#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""A throwaway root for the checks that install moire as a user would: the
machine's own file system, seen from a private mount namespace in which
each directory that packages install into (/etc, /usr, /var, and the rest
of SYSTEM_DIRS that are real directories) is an overlay whose writes go
to a tmpfs. Inside, dpkg -i, dpkg --purge, their maintainer scripts and
triggers, and cmake --install run for real, at the real paths and against
what looks like the machine's package database; when the command ends the
namespace goes, and with it every change. Outside, nothing moves: run()
compares the package database before and after and reports any change.

Making the namespace needs root (CAP_SYS_ADMIN). A user namespace does not
do instead: its root may not write into directories that the real root
owns, so dpkg could not install there. available() says which holds.

    python3 -m checks.throwaway_root COMMAND [ARG...]

runs COMMAND in a throwaway root, for trying things by hand.
"""
import os
import shutil
import subprocess
import sys
import tempfile

# Where Debian packages put files: every top-level directory dpkg may write.
SYSTEM_DIRS = ("bin", "boot", "etc", "lib", "lib32", "lib64", "libx32", "opt", "sbin", "usr",
               "var")
# One line a package, with everything an install, upgrade or removal changes.
FORMAT = "${Package}:${Architecture} ${Version} ${Status}\n"

# Runs in the new namespace: $1 is an empty directory, which takes the
# tmpfs that holds every overlay's upper and work directories, $2 the
# directories to overlay, the rest the command.
_ENTER = r"""
set -e
mem=$1 dirs=$2
shift 2
mount -t tmpfs moire-throwaway "$mem"
for d in $dirs; do
  mkdir "$mem/$d" "$mem/$d.work"
  mount -t overlay moire-throwaway -o "lowerdir=/$d,upperdir=$mem/$d,workdir=$mem/$d.work" "/$d"
done
exec "$@"
"""


def _command(argv, mem):
    # A symlink such as merged /usr's /lib -> usr/lib goes through its
    # target's overlay.
    dirs = [d for d in SYSTEM_DIRS if os.path.isdir("/" + d) and not os.path.islink("/" + d)]
    return ["unshare", "--mount", "--propagation", "private", "--", "/bin/sh", "-c", _ENTER,
            "sh", mem, " ".join(dirs), *argv]


def packages():
    """The machine's package database as FORMAT's lines, sorted."""
    out = subprocess.run(["dpkg-query", "-W", "-f", FORMAT], check=True, capture_output=True,
                         text=True).stdout
    return sorted(out.splitlines())


def available():
    """None where a throwaway root can be made here, else why not."""
    if os.geteuid() != 0:
        return "not root: a mount namespace that overlays /usr needs CAP_SYS_ADMIN"
    if not shutil.which("unshare"):
        return "no unshare (util-linux)"
    with tempfile.TemporaryDirectory() as mem:
        r = subprocess.run(_command(["true"], mem), capture_output=True, text=True)
    return None if r.returncode == 0 else f"unshare and overlay mounts fail: {r.stderr.strip()}"


def run(report, argv, **kw):
    """Runs argv (with subprocess.run's keywords) in a throwaway root and
    returns its CompletedProcess. Reports as a finding whether the machine's
    package database is as it was before, listing any line that changed."""
    before = packages()
    with tempfile.TemporaryDirectory() as mem:
        r = subprocess.run(_command(argv, mem), **kw)
    after = packages()
    changed = [f"-{l}" for l in sorted(set(before) - set(after))] + \
              [f"+{l}" for l in sorted(set(after) - set(before))]
    report.check(not changed, f"the machine's package database ({len(before)} packages, "
                 "dpkg-query -W) is as it was before the throwaway root"
                 + "".join(f"\n     {l}" for l in changed))
    return r


if __name__ == "__main__":
    why = available()
    if why:
        sys.exit(f"no throwaway root: {why}")
    with tempfile.TemporaryDirectory() as mem:
        sys.exit(subprocess.run(_command(sys.argv[1:], mem)).returncode)
