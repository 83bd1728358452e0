#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Checks the -fstack-usage report of the library's objects: every frame is
static (no alloca or variable-length arrays) or, where the compiler
realigns the frame (i386 for its 16-byte-aligned blocks), dynamic but
bounded by the size given; and all frames together, an upper bound on the
deepest call chain, are at most LIMIT bytes.

    python3 -m checks.stack LIMIT OBJECT...
"""
import os
import sys

from checks.report import Report


def main(limit, objects):
    report = Report("stack usage")
    total = 0
    for obj in objects:
        su = os.path.splitext(obj)[0] + ".su"
        with open(su) as f:
            for line in f:
                where, size, kind = line.rstrip("\n").rsplit("\t", 2)
                function = where.rsplit(":", 1)[-1]
                total += int(size)
                report.check(kind in ("static", "dynamic,bounded"),
                             f"{function}: {size} bytes, {kind}")
    report.check(total <= limit, f"all frames: {total} bytes (limit {limit})")
    return report.status()


if __name__ == "__main__":
    sys.exit(main(int(sys.argv[1]), sys.argv[2:]))
