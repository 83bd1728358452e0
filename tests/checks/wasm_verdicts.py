#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The module check's verdicts on modules made here from WebAssembly text
with wat2wasm: one that is right passes, and each fault fails the verdict
it breaks and no other. Runs in a temporary directory.

    python3 -m checks.wasm_verdicts
"""
import base64
import os
import subprocess
import sys
import tempfile

from checks import wasm
from checks.report import Report

FUNCTIONS = sorted(name for name, kind in wasm.EXPORTS if kind == "func")
SIMD = "(func (param f64) (result f64) local.get 0 f64x2.splat f64x2.sqrt f64x2.extract_lane 0)"


def module(head="", body="", functions=FUNCTIONS):
    exported = " ".join(f'(func ${n} (export "{n}"))' for n in functions)
    return f'(module {head} (memory (export "memory") 2) {exported} {body})'


# (case, module text, --feature, --requires, the verdicts that fail)
MODULES = [
    ("the scalar form", module(), [], [], set()),
    ("the SIMD form", module(body=SIMD), [], ["simd128"], set()),
    ("an import", module(head='(import "env" "f" (func))'), [], [], {"imports"}),
    ("an extra export", module(body='(func (export "moire_keystream"))'), [], [], {"exports"}),
    ("no moire_keystream_range",
     module(functions=[f for f in FUNCTIONS if f != "moire_keystream_range"]), [], [],
     {"exports"}),
    ("a start function", module(body="(start $_initialize)"), [], [], {"start"}),
    ("SIMD in the scalar form", module(body=SIMD), [], [], {"features"}),
    ("bulk memory", module(body="(func i32.const 0 i32.const 0 i32.const 0 memory.fill)"),
     ["simd128"], [], {"features"}),
    ("threads", module(body="(func i32.const 0 i32.atomic.load drop)"), ["simd128"], [],
     {"features"}),
    ("sign extension", module(body="(func i32.const 0 i32.extend8_s drop)"), [], [],
     {"features"}),
    ("a saturating conversion", module(body="(func f64.const 0 i32.trunc_sat_f64_s drop)"),
     [], [], {"features"}),
    ("multi-value", module(body="(func (result i32 i32) i32.const 0 i32.const 0)"), [], [],
     {"features"}),
    ("reference types", module(body="(func ref.null extern drop)"), [], [], {"features"}),
    ("the scalar form where SIMD must ship", module(), [], ["simd128"], {"requires simd128"}),
]


# (case, module text, how many lines carry it in the entry, whether the
# moire.wasm beside it is the scalar form instead, the verdicts that fail
# with --requires simd128)
ENTRIES = [
    ("the SIMD form", module(body=SIMD), 1, False, set()),
    ("the scalar form", module(), 1, False, {"requires simd128"}),
    ("the scalar form beside", module(body=SIMD), 1, True, {"identical"}),
    ("an extra export", module(body=SIMD + '(func (export "moire_keystream"))'), 1, False,
     {"exports"}),
    ("no literal", module(body=SIMD), 0, False, {"literal"}),
    ("two literals", module(body=SIMD), 2, False, {"literal"}),
]


def assemble(tmp, name, text):
    source, binary = os.path.join(tmp, name + ".wat"), os.path.join(tmp, name + ".wasm")
    with open(source, "w") as f:
        f.write(text)
    subprocess.run(["wat2wasm", "--enable-all", source, "-o", binary], check=True)
    with open(binary, "rb") as f:
        return binary, f.read()


def failed(rows):
    return {verdict for verdict, passed, _ in rows if not passed}


def main():
    report = Report("WebAssembly check's verdicts")
    with tempfile.TemporaryDirectory() as tmp:
        for i, (case, text, features, requires, want) in enumerate(MODULES):
            path, _ = assemble(tmp, f"module{i}", text)
            got = failed(wasm.verdicts(path, features, requires))
            report.check(got == want, f"{case}: fails {sorted(got)}, want {sorted(want)}")
        _, scalar = assemble(tmp, "scalar", module())
        for i, (case, text, lines, scalar_beside, want) in enumerate(ENTRIES):
            _, data = assemble(tmp, f"entry{i}", text)
            package = os.path.join(tmp, f"package{i}")
            os.mkdir(package)
            with open(os.path.join(package, "moire.wasm"), "wb") as f:
                f.write(scalar if scalar_beside else data)
            encoded = base64.b64encode(data).decode()
            # Only the exact form counts: a let line of the same literal does not.
            carried = (f"const MODULE_BASE64 = '{encoded}';\n" * lines or
                       f"let MODULE_BASE64 = '{encoded}';\n")
            path = os.path.join(package, "moire.mjs")
            with open(path, "w") as f:
                f.write("import { bind } from './bind.mjs';\n" + carried +
                        "export const { keystream } = bind(MODULE_BASE64);\n")
            got = failed(wasm.entry_verdicts(path, requires=["simd128"]))
            report.check(got == want, f"entry, {case}: fails {sorted(got)}, want {sorted(want)}")
    return report.status()


if __name__ == "__main__":
    sys.exit(main())
