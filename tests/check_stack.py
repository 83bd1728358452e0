#!/usr/bin/env python3
"""Checks the -fstack-usage report of the library's objects: every function's
frame is static (no alloca or variable-length arrays) and at most LIMIT bytes.

    check_stack.py LIMIT OBJECT...
"""
import os
import sys


def main(limit, objects):
    failures = 0
    for obj in objects:
        su = os.path.splitext(obj)[0] + ".su"
        with open(su) as f:
            for line in f:
                where, size, kind = line.rstrip("\n").rsplit("\t", 2)
                function = where.rsplit(":", 1)[-1]
                ok = kind == "static" and int(size) <= limit
                failures += not ok
                print(f"{'ok' if ok else 'FAIL'}: {function}: {size} bytes, {kind}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(int(sys.argv[1]), sys.argv[2:]))
