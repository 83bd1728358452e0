#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Checks the JavaScript package's WebAssembly module, read from its binary:

  - it imports nothing: wasi-libc's libm is inside, and no WASI runtime is
    needed;
  - it exports exactly moire_keystream_c, its memory, its initialiser and
    moire_buffer, which makes room for a call's bytes in that memory;
  - it has no start function (the binding calls _initialize);
  - every instruction of its code is in WebAssembly 1.0 (the MVP) or in a
    feature named with --feature, which the build chose on purpose.

    python3 -m checks.wasm [--feature simd128] MODULE
"""
import argparse
import sys

from checks.report import Report

EXPORTS = {
    ("moire_keystream_c", "function"),
    ("moire_keystream_range", "function"),
    ("moire_buffer", "function"),
    ("_initialize", "function"),
    ("memory", "memory"),
}
EXPORT_KINDS = {0: "function", 1: "table", 2: "memory", 3: "global"}
SECTIONS = {1: "type", 2: "import", 3: "function", 4: "table", 5: "memory", 6: "global",
            7: "export", 8: "start", 9: "element", 10: "code", 11: "data", 12: "data count"}

# The MVP's one-byte opcodes by the immediates that follow them.
NO_IMMEDIATE = {0x00, 0x01, 0x05, 0x0B, 0x0F, 0x1A, 0x1B, *range(0x45, 0xC0)}
BLOCK = {0x02, 0x03, 0x04}                       # block, loop, if: a block type
INDEX = {0x0C, 0x0D, 0x10, 0x20, 0x21, 0x22, 0x23, 0x24}
MEMARG = set(range(0x28, 0x3F))                  # loads and stores
MEMORY_BYTE = {0x3F, 0x40}                       # memory.size, memory.grow: a zero byte
# Value types of the MVP, and v128 with SIMD.
MVP_VALUE_TYPES = {0x7F, 0x7E, 0x7D, 0x7C}
V128 = 0x7B

# The features past the MVP that the opcodes outside it belong to.
FEATURE_OF = {**{op: "sign extension" for op in range(0xC0, 0xC5)},
              0xFC: "saturating conversion or bulk memory", 0xFD: "SIMD", 0xFE: "threads"}

# SIMD's opcodes (after the 0xFD prefix) by their immediates.
SIMD_MEMARG = {*range(0, 12), 92, 93}
SIMD_MEMARG_LANE = set(range(84, 92))
SIMD_LANE = set(range(21, 35))
SIMD_BYTES16 = {12, 13}                          # v128.const, i8x16.shuffle


class Reader:
    def __init__(self, data, pos=0, end=None):
        self.data, self.pos, self.end = data, pos, len(data) if end is None else end

    def byte(self):
        if self.pos >= self.end:
            raise ValueError("unexpected end of data")
        b = self.data[self.pos]
        self.pos += 1
        return b

    def bytes(self, n):
        if self.pos + n > self.end:
            raise ValueError("unexpected end of data")
        b = self.data[self.pos:self.pos + n]
        self.pos += n
        return b

    def leb(self, signed=False):
        result, shift = 0, 0
        while True:
            b = self.byte()
            result |= (b & 0x7F) << shift
            shift += 7
            if not b & 0x80:
                if signed and b & 0x40:
                    result -= 1 << shift
                return result

    def name(self):
        return self.bytes(self.leb()).decode("utf-8")


def sections(data):
    """(id, Reader over the section's body) of each section."""
    if data[:8] != b"\0asm\x01\0\0\0":
        raise ValueError("not a WebAssembly 1 binary")
    r = Reader(data, 8)
    while r.pos < r.end:
        sid, size = r.byte(), r.leb()
        yield sid, Reader(data, r.pos, r.pos + size)
        r.pos += size


def outside_features(body, features):
    """The first instruction of a function body outside the MVP and the
    features allowed, as text, or None."""
    simd = "simd128" in features
    value_types = MVP_VALUE_TYPES | ({V128} if simd else set())
    for _ in range(body.leb()):  # local declarations
        body.leb()
        t = body.byte()
        if t not in value_types:
            return f"a local of value type 0x{t:02x}"
    while body.pos < body.end:
        at = body.pos
        op = body.byte()
        if op in NO_IMMEDIATE:
            pass
        elif op in BLOCK:
            t = body.byte()
            if t != 0x40 and t not in value_types:
                return f"a block type 0x{t:02x} at byte {at} (multi-value)"
        elif op in INDEX:
            body.leb()
        elif op == 0x0E:  # br_table
            for _ in range(body.leb() + 1):
                body.leb()
        elif op == 0x11:  # call_indirect: a type, then table 0
            body.leb()
            if body.byte() != 0:
                return f"call_indirect through another table at byte {at} (reference types)"
        elif op in MEMARG:
            body.leb()
            body.leb()
        elif op in MEMORY_BYTE:
            if body.byte() != 0:
                return f"opcode 0x{op:02x} on another memory at byte {at}"
        elif op == 0x41:
            body.leb(signed=True)
        elif op == 0x42:
            body.leb(signed=True)
        elif op == 0x43:
            body.bytes(4)
        elif op == 0x44:
            body.bytes(8)
        elif op == 0xFD and simd:
            sub = body.leb()
            if sub in SIMD_MEMARG:
                body.leb()
                body.leb()
            elif sub in SIMD_MEMARG_LANE:
                body.leb()
                body.leb()
                body.byte()
            elif sub in SIMD_LANE:
                body.byte()
            elif sub in SIMD_BYTES16:
                body.bytes(16)
        else:
            what = FEATURE_OF.get(op)
            return f"opcode 0x{op:02x} at byte {at}" + (f" ({what})" if what else "")
    return None


def problems(data, features=()):
    errors = []
    found = {name: r for name, r in ((SECTIONS.get(sid), r) for sid, r in sections(data)) if name}
    if "import" in found and found["import"].leb() != 0:
        errors.append("the module imports something")
    exports = set()
    if "export" in found:
        r = found["export"]
        for _ in range(r.leb()):
            name, kind = r.name(), r.byte()
            r.leb()
            exports.add((name, EXPORT_KINDS.get(kind, f"kind {kind}")))
    if exports != EXPORTS:
        errors.append(f"exports {sorted(exports)}, want {sorted(EXPORTS)}")
    if "start" in found:
        errors.append("a start function: the binding runs _initialize itself")
    if "code" not in found:
        errors.append("no code section")
    else:
        r = found["code"]
        for index in range(r.leb()):
            size = r.leb()
            outside = outside_features(Reader(data, r.pos, r.pos + size), features)
            if outside:
                errors.append(f"function {index}: {outside}")
            r.pos += size
    return errors


def main(path, features):
    report = Report(f"WebAssembly check of {path}")
    with open(path, "rb") as f:
        data = f.read()
    errors = problems(data, features)
    for e in errors:
        report.fail(e)
    if not errors:
        report.ok("imports nothing, exports " + ", ".join(sorted(n for n, _ in EXPORTS)) +
                  "; every instruction in the MVP" +
                  "".join(f" or {f}" for f in features))
    return report.status()


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--feature", action="append", default=[],
                        help="a feature besides the MVP whose instructions are allowed")
    parser.add_argument("module")
    args = parser.parse_args()
    sys.exit(main(args.module, args.feature))
