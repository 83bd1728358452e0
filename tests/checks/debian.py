#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Builds the Debian packages from debian/ and checks what a distribution
and its users would:

  - dpkg-buildpackage -us -uc -b succeeds in a clean copy of the tree (with
    the build-time test suite) and, for reproducibility, in a second copy
    at another path; the shared objects and moire-dump must be identical;
  - lintian on the .changes prints no E: or W: line;
  - the library and moire.pc sit in the multiarch directory, every program
    in usr/bin has a manual page, every package has its copyright file;
  - installed into a throwaway root (dpkg -x), the library passes the ELF
    check, and a pkg-config consumer and a find_package consumer built
    against that root reproduce the committed vectors, as does moire-dump;
  - the Python tests pass against python3-moire's module, installed with
    dpkg into /usr/lib/python3/dist-packages when run as root (and removed
    afterwards), else unpacked into the throwaway root;
  - cross-built for arm64 and armhf (dpkg-buildpackage -a ARCH
    -Pcross,nocheck,nopython: no Python extension), the packages are lintian-clean and their library sits
    in that architecture's multiarch directory and passes the ELF check
    with the cross binutils. This needs the architectures added to dpkg and
    their libc6-dev (tools/test-all does both).

    python3 -m checks.debian SOURCE_DIR WORK_DIR
"""
import concurrent.futures
import glob
import hashlib
import os
import shutil
import subprocess
import sys

from checks import consumers, elf
from checks.report import Report
from checks.source_tree import copy_source_tree

PACKAGES = ["libmoire1", "libmoire-dev", "moire-tools", "python3-moire"]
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
    multiarch = subprocess.run(["dpkg-architecture", "-a", arch, "-qDEB_HOST_MULTIARCH"],
                               check=True, capture_output=True, text=True).stdout.strip()
    root = os.path.join(out, "root")
    for deb in glob.glob(out + "/*.deb"):
        subprocess.run(["dpkg", "-x", deb, root], check=True)
    lib = glob.glob(f"{root}/usr/lib/{multiarch}/libmoire.so.1.*")
    if not lib:
        report.fail(f"{arch}: libmoire.so.1.* is not in /usr/lib/{multiarch}/")
    else:
        for e in elf.problems(lib[0], f"{CROSS[arch]}-"):
            report.fail(f"{arch}: the packaged library: {e}")
    report.ok(f"{arch}: lintian {len(tags)} errors and warnings; built: " +
              " ".join(sorted(os.path.basename(d) for d in glob.glob(out + "/*.deb"))))


def python_tests(report, source, work, debs, root):
    """The Python tests against python3-moire's module, as installed. As
    root (CI) the packages are installed for real with dpkg and removed
    afterwards, so the module is imported from /usr/lib/python3/dist-packages;
    otherwise from the throwaway root."""
    installed = os.geteuid() == 0
    names = [n for n in PACKAGES if n in debs]
    if installed:
        subprocess.run(["dpkg", "-i", *(debs[n] for n in names)], check=True,
                       capture_output=True)
        site, usr = "/usr/lib/python3/dist-packages", "/usr"
        env = dict(os.environ)
    else:
        site, usr = os.path.join(root, "usr/lib/python3/dist-packages"), os.path.join(root, "usr")
        env = dict(os.environ, PYTHONPATH=site)
    env.update(MOIRE_SOURCE_DIR=source, MOIRE_DUMP=os.path.join(usr, "bin", "moire-dump"),
               PYTHONDONTWRITEBYTECODE="1")
    try:
        where = subprocess.run(["/usr/bin/python3", "-c", "import moire; print(moire.__file__)"],
                               cwd=work, env=env, capture_output=True, text=True)
        r = subprocess.run(["/usr/bin/python3", "-m", "pytest", "-q", "-p", "no:cacheprovider",
                            os.path.join(source, "tests", "python")],
                           cwd=work, env=env, capture_output=True, text=True)
    finally:
        if installed:
            subprocess.run(["dpkg", "--purge", *names], check=True, capture_output=True)
    report.check(where.stdout.startswith(site + "/moire/"),
                 f"python3-moire ({'installed with dpkg' if installed else 'unpacked'}): "
                 f"moire imported from {where.stdout.strip()}{where.stderr}")
    if r.returncode != 0:
        print(r.stdout[-3000:] + r.stderr[-2000:])
    report.check(r.returncode == 0, f"the Python tests against python3-moire: "
                 f"{r.stdout.strip().splitlines()[-1:]}")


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

    arch = subprocess.run(["dpkg-architecture", "-qDEB_HOST_MULTIARCH"], check=True,
                          capture_output=True, text=True).stdout.strip()
    debs = {os.path.basename(d).split("_")[0]: d for d in glob.glob(out_a + "/*.deb")}
    for name in PACKAGES:
        if name not in debs:
            report.fail(f"package {name} was not built")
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

    env = dict(os.environ, PKG_CONFIG_PATH=os.path.join(libdir, "pkgconfig"))
    flags = subprocess.run(["pkg-config", "--cflags", "--libs", "moire"], env=env, check=True,
                           capture_output=True, text=True).stdout.split()
    pc = os.path.join(work, "pkg-config-consumer")
    subprocess.run(["cc", os.path.join(consumers.PROJECT, "consumer.c"), "-o", pc, *flags,
                    f"-Wl,-rpath,{libdir}"], check=True)
    consumers.check(report, "installed package, pkg-config", pc)
    fp = os.path.join(work, "find_package")
    subprocess.run(["cmake", "-S", consumers.PROJECT, "-B", fp,
                    "-DMOIRE_USE=find_package", f"-DCMAKE_PREFIX_PATH={usr}"],
                   check=True, capture_output=True)
    subprocess.run(["cmake", "--build", fp], check=True, capture_output=True)
    consumers.check(report, "installed package, find_package", os.path.join(fp, "consumer"))
    consumers.check(report, "installed package, find_package C++",
                    os.path.join(fp, "consumer_cxx"))
    dump = subprocess.run([os.path.join(usr, "bin", "moire-dump"), "--check"],
                          capture_output=True, text=True)
    report.check(dump.returncode == 0,
                 "installed moire-dump --check: " + "; ".join(dump.stdout.splitlines()))
    python_tests(report, source, work, debs, root)
    return report.status()


if __name__ == "__main__":
    sys.exit(main(os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])))
