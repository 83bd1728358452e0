#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Checks the JavaScript package's WebAssembly module with wabt's
wasm-validate and wasm-objdump.

  - it imports nothing: wasi-libc's libm is inside, and no WASI runtime is
    needed;
  - it exports exactly moire_keystream_c, moire_keystream_range (a piece of
    a stream, which the binding generates in fixed-size pieces), its memory,
    its initialiser and moire_buffer, which makes room for a call's bytes in
    that memory;
  - it has no start function (the binding calls _initialize);
  - it is valid with every feature past WebAssembly 1.0 (the MVP) turned
    off but those named with --feature, which the build chose on purpose;
  - with --requires, it is not valid without the feature named: the form
    that uses it is the one that ships.

With --entry it checks the module a JavaScript entry of the package
carries, as the one line `const MODULE_BASE64 = '<base64>';`, and that
those bytes are the moire.wasm shipped beside it.

    python3 -m checks.wasm [--feature simd128] [--requires simd128] MODULE
    python3 -m checks.wasm --requires simd128 --entry PACKAGE/moire.mjs
"""
import argparse
import base64
import binascii
import os
import re
import subprocess
import sys
import tempfile

from checks.report import Report

# (name, kind as wasm-objdump prints it)
EXPORTS = {
    ("moire_keystream_c", "func"),
    ("moire_keystream_range", "func"),
    ("moire_buffer", "func"),
    ("_initialize", "func"),
    ("memory", "memory"),
}
# The features by the name clang's -m flags give them, and wabt's name.
WABT_FEATURES = {
    "simd128": "simd",
    "relaxed-simd": "relaxed-simd",
    "sign-ext": "sign-extension",
    "nontrapping-fptoint": "saturating-float-to-int",
    "bulk-memory": "bulk-memory",
    "multivalue": "multi-value",
    "reference-types": "reference-types",
    "mutable-globals": "mutable-globals",
    "atomics": "threads",
    "tail-call": "tail-call",
    "exception-handling": "exceptions",
    "extended-const": "extended-const",
    "multimemory": "multi-memory",
}
ENTRY_LITERAL = re.compile(r"^const MODULE_BASE64 = '([A-Za-z0-9+/]*={0,2})';$", re.M)


def run(*command):
    return subprocess.run(command, capture_output=True, text=True)


def validate_flags(features):
    """wasm-validate's flags that turn off every feature past the MVP but
    those named. The features wabt turns on by default are the ones its
    --help offers to disable (in 1.0.32: sign extension, saturating
    conversions, bulk memory, multi-value, reference types, SIMD, mutable
    globals); reading them there keeps a newer wabt's defaults off too."""
    offered = run("wasm-validate", "--help").stdout
    on_by_default = set(re.findall(r"--disable-([a-z0-9-]+)", offered))
    off_by_default = set(re.findall(r"--enable-([a-z0-9-]+)", offered)) - {"all"}
    named = set()
    for feature in features:
        wabt = WABT_FEATURES.get(feature)
        if wabt not in on_by_default | off_by_default:
            raise SystemExit(f"checks.wasm: wasm-validate knows no feature {feature}")
        named.add(wabt)
    return ([f"--disable-{f}" for f in sorted(on_by_default - named)] +
            [f"--enable-{f}" for f in sorted(off_by_default & named)])


def invalid(path, features):
    """wasm-validate's complaint about the module with only the MVP and the
    features named, or None when it is valid."""
    result = run("wasm-validate", *validate_flags(features), path)
    if result.returncode == 0:
        return None
    return (result.stderr or result.stdout).strip().splitlines()[0]


def details(path):
    """{section: its lines} from wasm-objdump --details."""
    result = run("wasm-objdump", "--details", path)
    if result.returncode != 0:
        raise ValueError(f"wasm-objdump cannot read it: {result.stderr.strip()}")
    found, lines = {}, None
    for line in result.stdout.splitlines():
        heading = re.match(r"(\w+)(\[\d+\])?:$", line)
        if heading:
            lines = found.setdefault(heading.group(1), [])
        elif lines is not None and line.startswith(" - "):
            lines.append(line[3:])
    return found


def verdicts(path, features=(), requires=(), exports=EXPORTS):
    """(verdict, passed, what) for each property of the module at path."""
    features = sorted(set(features) | set(requires))
    problem = invalid(path, features)
    allowed = "the MVP" + "".join(f" and {f}" for f in features)
    rows = [("features", problem is None,
             f"valid with {allowed}" + (f": {problem}" if problem else ""))]
    try:
        sections = details(path)
    except ValueError as e:
        return rows + [("readable", False, str(e))]
    imports = sections.get("Import", [])
    rows.append(("imports", not imports, "imports nothing" +
                 (f", but {len(imports)}: {imports[0]}" if imports else "")))
    found = set()
    for line in sections.get("Export", []):
        m = re.match(r'(\w+)\[\d+\].* -> "(.*)"$', line)
        found.add((m.group(2), m.group(1)) if m else (line, "?"))
    missing, extra = sorted(exports - found), sorted(found - exports)
    rows.append(("exports", found == exports,
                 "exports exactly " + ", ".join(sorted(n for n, _ in exports)) +
                 (f"; missing {missing}" if missing else "") +
                 (f"; also {extra}" if extra else "")))
    start = sections.get("Start", [])
    rows.append(("start", not start, "no start function (the binding runs _initialize)" +
                 (f", but {start[0]}" if start else "")))
    for feature in requires:
        without = [f for f in features if f != feature]
        rows.append((f"requires {feature}", invalid(path, without) is not None,
                     f"uses {feature}: invalid without it"))
    return rows


def entry_verdicts(entry, features=(), requires=(), exports=EXPORTS):
    """The verdicts on the module a JavaScript entry carries: its literal,
    the same bytes as the moire.wasm beside it, and the module's own."""
    with open(entry, encoding="utf-8") as f:
        literals = ENTRY_LITERAL.findall(f.read())
    try:
        data = base64.b64decode(literals[0], validate=True) if len(literals) == 1 else None
    except binascii.Error:
        data = None
    wrong = (f" (found {len(literals)})" if len(literals) != 1 else
             " (not base64)" if data is None else "")
    rows = [("literal", not wrong,
             f"carries the module on one line const MODULE_BASE64 = '<base64>';{wrong}")]
    if wrong:
        return rows
    beside = os.path.join(os.path.dirname(entry), "moire.wasm")
    with open(beside, "rb") as f:
        shipped = f.read()
    rows.append(("identical", data == shipped,
                 f"its {len(data)} bytes are {beside}'s {len(shipped)}"))
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "moire.wasm")
        with open(path, "wb") as f:
            f.write(data)
        return rows + verdicts(path, features, requires, exports)


def main(args):
    path = args.entry or args.module
    report = Report(f"WebAssembly check of {path}")
    check = entry_verdicts if args.entry else verdicts
    for _, passed, what in check(path, args.feature, args.requires):
        report.check(passed, what)
    return report.status()


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--feature", action="append", default=[], choices=WABT_FEATURES,
                        help="a feature besides the MVP whose instructions are allowed")
    parser.add_argument("--requires", action="append", default=[], choices=WABT_FEATURES,
                        help="a feature the module must use (and so is allowed)")
    where = parser.add_mutually_exclusive_group(required=True)
    where.add_argument("--entry", help="a JavaScript entry that carries the module")
    where.add_argument("module", nargs="?", help="the module, moire.wasm")
    sys.exit(main(parser.parse_args()))
