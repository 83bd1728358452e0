#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Checks the built shared object's ELF interface with readelf and objdump.

  - the only exported dynamic symbol is moire_keystream_c;
  - NEEDED is exactly libm.so.6 and the SONAME is libmoire.so.<major>;
  - undefined symbols are the math functions and the loader's weak hooks;
  - no text relocations, no executable stack;
  - no static initialisers beyond the toolchain's frame_dummy;
  - no fused multiply-add instruction anywhere in its code, and on i386 no
    x87 arithmetic.

    python3 -m checks.elf [--tools-prefix aarch64-linux-gnu-] LIBRARY
"""
import argparse
import re
import subprocess
import sys

from checks.report import Report

EXPORTS = {"moire_keystream_c"}
MATH = {"sin", "cos", "pow", "sqrt"}
WEAK_HOOKS = {"__cxa_finalize", "__gmon_start__",
              "_ITM_deregisterTMCloneTable", "_ITM_registerTMCloneTable"}
TOOLCHAIN_INITIALISERS = {"frame_dummy"}
# Every fused multiply-add or multiply-subtract instruction, scalar and
# vector, by its mnemonic, for each CPU by the name readelf gives its ELF
# machine. Integer multiply-adds (mips madd, ppc maddld) do not match.
FMA = {
    "X86-64": r"vfn?m(add|sub)",                              # FMA3, FMA4
    "80386": r"vfn?m(add|sub)",
    "AArch64": r"f(n?m(add|sub)|ml[as])$",
    "ARM": r"vfn?m[as]",                                      # VFPv4, NEON
    "PowerPC64": r"(fn?m(add|sub)s?|x[sv]n?m(add|sub)[am][ds]p)\.?$",
    "S/390": r"(m[as][de]br?|[vw]fn?m[as]([ds]b|xb)?)$",
    "RISC-V": r"fn?m(add|sub)\.[sdq]$",
    "MIPS": r"n?m(add|sub)f?\.[sd]$",
}


def readelf(prefix, *args):
    return subprocess.run([prefix + "readelf", "-W", *args], check=True,
                          capture_output=True, text=True).stdout


# x87 arithmetic, which rounds to 64-bit significands and so gives other
# bytes: on i386 the library computes with SSE2 alone (loading the result
# onto the x87 stack, as the calling convention returns it, is exact).
X87_ARITHMETIC = r"(fi?(add|sub|subr|mul|div|divr)[psl]?|fsqrt|fsin|fcos|fsincos|fprem1?)$"


def machine(prefix, path):
    """The key of FMA for the object's ELF machine."""
    line = re.search(r"Machine:\s*(.*)", readelf(prefix, "-h", path)).group(1)
    for name in FMA:
        if name in line:
            return name
    raise SystemExit(f"checks.elf: no fused multiply-add mnemonics known for {line}")


def matching_instructions(prefix, path, pattern):
    """The instructions of the object's code whose mnemonic matches pattern."""
    fma = re.compile(pattern)
    found = []
    out = subprocess.run([prefix + "objdump", "-d", "--no-show-raw-insn", path],
                         check=True, capture_output=True, text=True).stdout
    for line in out.splitlines():
        f = line.split("\t")
        if len(f) < 2 or not f[0].strip().endswith(":"):
            continue
        mnemonic = f[1].split()[0] if f[1].split() else ""
        if fma.match(mnemonic):
            found.append(line.strip())
    return found


def symbols(table_output):
    """(name, bind, ndx, value) of each row of a readelf symbol table."""
    rows = []
    for line in table_output.splitlines():
        # ppc64 adds the local entry point of a function as one more column.
        f = re.sub(r"\[<localentry>: \d+\]", "", line).split()
        if len(f) >= 8 and f[0].endswith(":") and f[0][:-1].isdigit():
            rows.append((f[7].split("@")[0], f[4], f[6], int(f[1], 16)))
    return rows


def problems(path, prefix=""):
    """What is wrong with the shared object at path; prefix names the
    binutils of its architecture (aarch64-linux-gnu-)."""
    errors = []
    dynsyms = symbols(readelf(prefix, "--dyn-syms", path))
    exported = {n for n, bind, ndx, _ in dynsyms
                if ndx != "UND" and bind in ("GLOBAL", "WEAK") and n}
    if exported != EXPORTS:
        errors.append(f"exported symbols {sorted(exported)}, want {sorted(EXPORTS)}")
    for name, bind, ndx, _ in dynsyms:
        if ndx == "UND" and name and not (name in MATH or
                                          (bind == "WEAK" and name in WEAK_HOOKS)):
            errors.append(f"unexpected undefined symbol {name} ({bind})")

    dynamic = readelf(prefix, "-d", path)
    needed = re.findall(r"\(NEEDED\).*\[(.*)\]", dynamic)
    if needed != ["libm.so.6"]:
        errors.append(f"NEEDED {needed}, want ['libm.so.6']")
    soname = re.findall(r"\(SONAME\).*\[(.*)\]", dynamic)
    if len(soname) != 1 or not re.fullmatch(r"libmoire\.so\.\d+", soname[0]):
        errors.append(f"SONAME {soname}")
    if "TEXTREL" in dynamic:
        errors.append("text relocations present")

    headers = readelf(prefix, "-l", path)
    stack = [l for l in headers.splitlines() if "GNU_STACK" in l]
    if not stack or "E" in stack[0].split()[-2]:
        errors.append("stack is executable or GNU_STACK missing")

    sections = readelf(prefix, "-S", path)
    if re.search(r"\]\s+\.ctors\s", sections):
        errors.append(".ctors section present")
    init = re.search(r"\]\s+\.init_array\s+\S+\s+([0-9a-f]+)\s+\S+\s+([0-9a-f]+)",
                     sections)
    if init:
        start, size = int(init.group(1), 16), int(init.group(2), 16)
        funcs = {value: name for name, _, ndx, value in symbols(readelf(prefix, "-s", path))
                 if ndx != "UND"}
        stripped = ".symtab" not in sections
        unnamed = []
        for line in readelf(prefix, "-r", path).splitlines():
            f = line.split()
            if len(f) >= 4 and re.fullmatch(r"[0-9a-f]{8,16}", f[0]):
                if start <= int(f[0], 16) < start + size:
                    target = funcs.get(int(f[-1], 16))
                    if target is None and stripped:
                        unnamed.append(f[-1])
                    elif target not in TOOLCHAIN_INITIALISERS:
                        errors.append(f"static initialiser {target or f[-1]}")
        # A stripped object has no names: the toolchain's own entries are
        # all it may have.
        if len(unnamed) > len(TOOLCHAIN_INITIALISERS):
            errors.append(f"{len(unnamed)} static initialisers in a stripped object")

    cpu = machine(prefix, path)
    fused = matching_instructions(prefix, path, FMA[cpu])
    if fused:
        errors.append(f"{len(fused)} fused multiply-add instructions, first: {fused[0]}")
    if cpu == "80386":
        x87 = matching_instructions(prefix, path, X87_ARITHMETIC)
        if x87:
            errors.append(f"{len(x87)} x87 arithmetic instructions, first: {x87[0]}")
    return errors


def main(path, prefix=""):
    report = Report(f"ELF check of {path}")
    for e in problems(path, prefix):
        report.fail(e)
    return report.status()


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--tools-prefix", default="",
                        help="binutils prefix, e.g. aarch64-linux-gnu-")
    parser.add_argument("library")
    args = parser.parse_args()
    sys.exit(main(args.library, args.tools_prefix))
