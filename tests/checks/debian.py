#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Builds the Debian packages from debian/ and checks what a distribution
and its users would:

  - dpkg-buildpackage -us -uc -b succeeds in a clean copy of the tree (with
    the build-time test suite) and, for reproducibility, in a second copy
    at another path; the shared objects and moire-dump must be identical;
  - lintian on the .changes prints no E: or W: line;
  - libmoire-dev and moire-tools depend on libmoire1 (= the version built),
    which meets every package's dependency on it, and no symbol in
    debian/libmoire1.symbols names a later version;
  - the library and moire.pc sit in the multiarch directory, every program
    in usr/bin has a manual page, every package has its copyright file;
  - unpacked (dpkg -x), the library passes the ELF check, the versions
    agree, and moire.pc is Debian's form, prefix=/usr;
  - installed with dpkg -i in a throwaway root (checks/throwaway_root.py:
    the machine's own file system and package database, with every write
    kept in memory and dropped at the end), pkg-config gives no -I or -L
    for /usr, a pkg-config consumer and a find_package consumer built
    from /usr reproduce the committed vectors, as does moire-dump, which
    also proves a stream with --certify, and the
    Python tests pass against python3-moire's module in
    /usr/lib/python3/dist-packages; then dpkg --purge removes every file.
    The machine's package database must be the same after as before, so
    moire packages installed for real stay installed, at their version.
    Where no throwaway root can be had (not root), the same consumers and
    tests use the unpacked packages instead;
  - cross-built for arm64 and armhf (dpkg-buildpackage -a ARCH
    -Pcross,nocheck,nopython: no Python extension), the packages are
    lintian-clean and their library sits in that architecture's multiarch
    directory and passes the ELF check with the cross binutils. This needs
    the architectures added to dpkg and their libc6-dev (tools/test-all
    does both).

    python3 -m checks.debian SOURCE_DIR WORK_DIR
    python3 -m checks.debian --installed SOURCE_DIR WORK_DIR
        (the part in the throwaway root, which the first starts)
"""
import concurrent.futures
import glob
import hashlib
import os
import shutil
import subprocess
import sys

from checks import consumers, elf, throwaway_root
from checks.report import Report
from checks.source_tree import copy_source_tree

HERE = os.path.dirname(os.path.abspath(__file__))
PACKAGES = ["libmoire1", "libmoire-dev", "moire-tools", "python3-moire"]
# The packages that need the library of their own build, and say so.
PINNED = ["libmoire-dev", "moire-tools"]
# Debian architecture: the GNU triple of its cross binutils.
CROSS = {"arm64": "aarch64-linux-gnu", "armhf": "arm-linux-gnueabihf"}


def build(tree, nocheck, arch=None):
    """dpkg-buildpackage in tree, natively or cross-built for arch."""
    env = dict(os.environ)
    env.pop("MAKEFLAGS", None)
    env["DEB_BUILD_OPTIONS"] = "nocheck" if nocheck else ""
    cross = ["-a", arch, "-Pcross,nocheck,nopython"] if arch else []
    r = subprocess.run(["dpkg-buildpackage", *cross, "-us", "-uc", "-b"], cwd=tree, env=env,
                       capture_output=True, text=True)
    with open(tree + ".log", "w") as f:
        f.write(r.stdout + r.stderr)
    return r.returncode


def field(deb, name):
    """A field of a .deb's control file, "" where it has none."""
    return subprocess.run(["dpkg-deb", "-f", deb, name], check=True, capture_output=True,
                          text=True).stdout.strip()


def satisfied(version, relation):
    """Whether version meets relation, such as "(>= 1.0.0)"; no relation is met."""
    op_and_version = relation.strip("() ").split()
    return not op_and_version or subprocess.run(
        ["dpkg", "--compare-versions", version, *op_and_version]).returncode == 0


def check_library_dependencies(report, source, debs):
    """libmoire-dev and moire-tools depend on libmoire1 of the version built,
    every package's dependency on libmoire1 is met by that version, and no
    symbol in debian/libmoire1.symbols dates from a later one (whose
    shlibs dependency the library built could not meet)."""
    version = field(debs["libmoire1"], "Version")
    for name, deb in sorted(debs.items()):
        on_library = [d.strip() for d in field(deb, "Depends").split(",")
                      if d.split()[:1] == ["libmoire1"]]
        if name in PINNED:
            report.check(f"libmoire1 (= {version})" in on_library,
                         f"{name} depends on libmoire1 (= {version}): {on_library}")
        unmet = [d for d in on_library if not satisfied(version, d[len("libmoire1"):])]
        if unmet:
            report.fail(f"{name}: libmoire1 {version} does not meet its dependency {unmet}")
    with open(os.path.join(source, "debian", "libmoire1.symbols")) as f:
        symbols = [l.split() for l in f if l.startswith(" ")]
    later = [s for s in symbols if not satisfied(s[1], f"(<= {version})")]
    report.check(symbols and not later,
                 f"debian/libmoire1.symbols: no symbol later than {version} ({len(symbols)} listed)"
                 + (f": {later}" if later else ""))


def lintian_tags(changes):
    """lintian's E: and W: lines for a .changes file, and its overridden count."""
    lint = subprocess.run(["lintian", "--info", "--show-overrides", changes],
                          capture_output=True, text=True)
    lines = lint.stdout.splitlines()
    return [l for l in lines if l[:2] in ("E:", "W:")], sum(l.startswith("O:") for l in lines)


def check_cross(report, tree, arch):
    """The packages cross-built in tree for arch."""
    out = os.path.dirname(tree)
    tags, _ = lintian_tags(glob.glob(out + "/*.changes")[0])
    for t in tags:
        report.fail(f"{arch} lintian: {t}")
    libdir = "usr/lib/" + multiarch(arch)
    root = os.path.join(out, "root")
    for deb in glob.glob(out + "/*.deb"):
        subprocess.run(["dpkg", "-x", deb, root], check=True)
    lib = glob.glob(f"{root}/{libdir}/libmoire.so.1.*")
    if not lib:
        report.fail(f"{arch}: libmoire.so.1.* is not in /{libdir}/")
    else:
        for e in elf.problems(lib[0], f"{CROSS[arch]}-"):
            report.fail(f"{arch}: the packaged library: {e}")
    report.ok(f"{arch}: lintian {len(tags)} errors and warnings; built: " +
              " ".join(sorted(os.path.basename(d) for d in glob.glob(out + "/*.deb"))))


def python_tests(report, source, work, usr):
    """The Python tests against python3-moire's module, below usr."""
    site = os.path.join(usr, "lib", "python3", "dist-packages")
    env = dict(os.environ, MOIRE_SOURCE_DIR=source,
               MOIRE_DUMP=os.path.join(usr, "bin", "moire-dump"), PYTHONDONTWRITEBYTECODE="1")
    if usr != "/usr":
        env["PYTHONPATH"] = site
    where = subprocess.run(["/usr/bin/python3", "-c", "import moire; print(moire.__file__)"],
                           cwd=work, env=env, capture_output=True, text=True)
    r = subprocess.run(["/usr/bin/python3", "-m", "pytest", "-q", "-p", "no:cacheprovider",
                        os.path.join(source, "tests", "python")],
                       cwd=work, env=env, capture_output=True, text=True)
    report.check(where.stdout.startswith(site + "/moire/"),
                 f"python3-moire: moire imported from {where.stdout.strip()}{where.stderr}")
    if r.returncode != 0:
        print(r.stdout[-3000:] + r.stderr[-2000:])
    report.check(r.returncode == 0, f"the Python tests against python3-moire: "
                 f"{r.stdout.strip().splitlines()[-1:]}")


def use(report, source, work, usr):
    """The packages as their users meet them, installed below usr: /usr
    itself in a throwaway root, else the tree they were unpacked into, to
    which pkg-config, CMake and Python are pointed."""
    os.makedirs(work, exist_ok=True)
    unpacked = usr != "/usr"
    libdir = os.path.join(usr, "lib", multiarch())
    consumers.build_pkg_config(report, "installed package, pkg-config",
                               os.path.join(work, "pkg-config-consumer"), "cc",
                               os.path.join(libdir, "pkgconfig") if unpacked else None,
                               usr if unpacked else None)
    consumers.build_find_package(report, "installed package, find_package",
                                 os.path.join(work, "find_package"), "cmake", "cc",
                                 usr if unpacked else None)
    dump = subprocess.run([os.path.join(usr, "bin", "moire-dump"), "--check"],
                          capture_output=True, text=True)
    report.check(dump.returncode == 0,
                 "installed moire-dump --check: " + "; ".join(dump.stdout.splitlines()))
    certify = subprocess.run([os.path.join(usr, "bin", "moire-dump"), "--certify", "100000",
                              "0x9E3779B9", "0.5"], capture_output=True, text=True)
    report.check(certify.returncode == 0 and certify.stdout.startswith("portable: "),
                 "installed moire-dump --certify: " + certify.stdout.strip() + certify.stderr)
    python_tests(report, source, work, usr)


def states(names):
    """Each package's version and status, as dpkg records them."""
    out = subprocess.run(["dpkg-query", "-W", "-f", "${Package} ${Version} ${Status}\n", *names],
                         capture_output=True, text=True).stdout
    return dict(line.split(" ", 1) for line in out.splitlines())


def installed(source, work):
    """Run in a throwaway root: installs the packages built in work/a with
    dpkg, uses them from /usr, and purges them."""
    report = Report("Debian packages installed with dpkg in a throwaway root")
    debs = {n: d for n, d in built(os.path.join(work, "a")).items() if n in PACKAGES}
    names = sorted(debs)
    versions = {n: field(debs[n], "Version") for n in names}
    want = {n: f"{v} install ok installed" for n, v in versions.items()}
    r = subprocess.run(["dpkg", "-i", *debs.values()], capture_output=True, text=True)
    if not report.check(r.returncode == 0 and states(names) == want,
                        f"dpkg -i: {states(names)}"):
        print(r.stdout[-3000:] + r.stderr[-2000:])
        return report.status()
    arch = multiarch()
    consumers.check_usr_pc(report, f"/usr/lib/{arch}/pkgconfig/moire.pc", arch, True)
    use(report, source, os.path.join(work, "installed"), "/usr")

    r = subprocess.run(["dpkg", "--purge", *names], capture_output=True, text=True)
    still = {n: s for n, s in states(names).items() if s.endswith(" installed")}
    left = [f for n in names for f in contents(debs[n])
            if os.path.lexists(f) and not os.path.isdir(f)]
    report.check(r.returncode == 0 and not still and not left,
                 f"dpkg --purge: {' '.join(names)} removed" +
                 (f"; still installed: {still}; files left: {left[:5]}" if still or left else "")
                 + r.stderr[-2000:])
    return report.status()


def multiarch(arch=None):
    """The Debian multiarch tuple of arch, or of this machine."""
    return subprocess.run(["dpkg-architecture", *(["-a", arch] if arch else []),
                           "-qDEB_HOST_MULTIARCH"], check=True, capture_output=True,
                          text=True).stdout.strip()


def built(out):
    """The .deb files in out, by package name."""
    return {os.path.basename(d).split("_")[0]: d for d in glob.glob(out + "/*.deb")}


def contents(deb):
    out = subprocess.run(["dpkg-deb", "-c", deb], check=True, capture_output=True,
                         text=True).stdout
    return [line.split(None, 5)[5].split(" -> ")[0].lstrip(".") for line in out.splitlines()]


def digest(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def main(source, work):
    report = Report("Debian packages")
    shutil.rmtree(work, ignore_errors=True)
    trees = [os.path.join(work, "a", "moire"), os.path.join(work, "b", "elsewhere", "moire")]
    cross_trees = {arch: os.path.join(work, f"cross-{arch}", "moire") for arch in CROSS}
    for tree in trees + list(cross_trees.values()):
        copy_source_tree(source, tree)
    # The second build skips the test suite: it is there to be compared.
    with concurrent.futures.ThreadPoolExecutor(2 + len(CROSS)) as pool:
        jobs = [pool.submit(build, trees[0], False), pool.submit(build, trees[1], True)]
        jobs += [pool.submit(build, t, True, arch) for arch, t in cross_trees.items()]
        codes = [j.result() for j in jobs]
    for tree, code in zip(trees + list(cross_trees.values()), codes):
        if code != 0:
            with open(tree + ".log") as f:
                print(f.read()[-4000:])
            report.fail(f"dpkg-buildpackage in {tree} exited with {code}")
            return report.status()
    out_a, out_b = (os.path.dirname(t) for t in trees)
    print("built:", " ".join(sorted(os.path.basename(d) for d in glob.glob(out_a + "/*.deb"))))

    tags, overridden = lintian_tags(glob.glob(out_a + "/*.changes")[0])
    for t in tags:
        report.fail(f"lintian: {t}")
    report.ok(f"lintian: {len(tags)} errors and warnings; overridden: {overridden}")
    for arch, tree in cross_trees.items():
        check_cross(report, tree, arch)

    arch = multiarch()
    debs = built(out_a)
    for name in PACKAGES:
        if name not in debs:
            report.fail(f"package {name} was not built")
    if "libmoire1" in debs:
        check_library_dependencies(report, source, debs)
    files = {name: contents(deb) for name, deb in debs.items()}
    lib = [f for f in files.get("libmoire1", []) if f.startswith(f"/usr/lib/{arch}/libmoire.so.1.")]
    if not lib:
        report.fail(f"libmoire.so.1.* is not in /usr/lib/{arch}/")
    if f"/usr/lib/{arch}/pkgconfig/moire.pc" not in files.get("libmoire-dev", []):
        report.fail(f"moire.pc is not in /usr/lib/{arch}/pkgconfig/")
    for name, listing in files.items():
        for f in listing:
            if f.startswith("/usr/bin/") and f != "/usr/bin/":
                page = f"/usr/share/man/man1/{os.path.basename(f)}.1.gz"
                if page not in listing:
                    report.fail(f"{name}: {f} has no manual page {page}")
        doc = f"/usr/share/doc/{name}"
        if f"{doc}/copyright" not in listing and not (name.endswith("-dbgsym") and doc in listing):
            report.fail(f"{name}: no {doc}/copyright")

    # Reproducibility: the same commit built at two paths.
    root_a, root_b = os.path.join(work, "root-a"), os.path.join(work, "root-b")
    for out, root in ((out_a, root_a), (out_b, root_b)):
        for deb in glob.glob(out + "/*.deb"):
            subprocess.run(["dpkg", "-x", deb, root], check=True)
    same_debs = sorted(digest(d) for d in glob.glob(out_a + "/*.deb")) == \
        sorted(digest(d) for d in glob.glob(out_b + "/*.deb"))
    for rel in [lib[0] if lib else "", "/usr/bin/moire-dump"]:
        a, b = root_a + rel, root_b + rel
        report.check(os.path.isfile(a) and os.path.isfile(b) and digest(a) == digest(b),
                     f"reproducible: {rel} identical in both builds")
    print(f"the .deb files themselves {'are identical' if same_debs else 'differ'}")

    # The installed packages, as their users meet them.
    root = os.path.join(work, "root")
    for name in PACKAGES:
        if name in debs:
            subprocess.run(["dpkg", "-x", debs[name], root], check=True)
    usr = os.path.join(root, "usr")
    if lib:
        for e in elf.problems(root + lib[0]):
            report.fail(f"the packaged library: {e}")
    libdir = os.path.join(usr, "lib", arch)
    consumers.check_versions(report, usr, libdir)
    changelog = subprocess.run(["dpkg-parsechangelog", "-l", os.path.join(source, "debian",
                                                                           "changelog"),
                                "-SVersion"], check=True, capture_output=True,
                               text=True).stdout.strip()
    header = open(os.path.join(source, "include", "moire", "keystream.h")).read()
    if f'#define MOIRE_VERSION_STRING "{changelog}"' not in header:
        report.fail(f"debian/changelog's version {changelog} is not the header's")

    consumers.check_usr_pc(report, os.path.join(libdir, "pkgconfig", "moire.pc"), arch, False)

    # Installed with dpkg where a throwaway root can be had, else (not
    # root) as unpacked: never into the machine's own package database.
    why = throwaway_root.available()
    if why:
        print(f"no throwaway root ({why}): the packages are used as unpacked in {root}")
        use(report, source, work, usr)
    else:
        r = throwaway_root.run(report, [sys.executable, "-m", "checks.debian", "--installed",
                                        source, work], cwd=os.path.dirname(HERE))
        report.check(r.returncode == 0, "installed with dpkg, used and purged in a throwaway root")
    return report.status()


if __name__ == "__main__":
    if sys.argv[1] == "--installed":
        sys.exit(installed(os.path.abspath(sys.argv[2]), os.path.abspath(sys.argv[3])))
    sys.exit(main(os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])))
