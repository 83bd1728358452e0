#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The spacing of spread phase words that the README promises: words
n * 0x9E3779B9 mod 2^32 of N consecutive stream numbers are at least
2^32 / (c N) apart, for every N in the range docs/measure_parameters.py
names, with the c it prints.

The script finds the closest two words from the differences of stream
numbers; this check sorts each N's words instead (adding word N - 1 to the
sorted words of N - 1, so that each N's closest pair is two neighbours on
the turn). The bound must hold at every N and be tight at the N the script
names: there the closest two are as far apart as it says, and c, to its
two decimals, is the least that holds. The README must quote the figure.

    python3 -m checks.phase_words SOURCE_DIR
"""
import bisect
import os
import re
import subprocess
import sys
from fractions import Fraction

from checks.report import Report

TURN = 2**32
SPREAD = 0x9E3779B9


def closest_by_sorting(n_max):
    """{N: the least distance, around the turn, between two of the words of
    0 .. N-1}, for N from 2 to n_max."""
    words = [0]
    closest = TURN
    result = {}
    for n in range(1, n_max):
        w = n * SPREAD % TURN
        i = bisect.bisect(words, w)
        # The neighbours of w on the turn, the first and last word wrapping.
        below = words[i - 1] if i > 0 else words[-1] - TURN
        above = words[i] if i < len(words) else words[0] + TURN
        closest = min(closest, w - below, above - w)
        words.insert(i, w)
        result[n + 1] = closest
    return result


def main(source):
    report = Report("phase-word spacing")
    r = subprocess.run([sys.executable, os.path.join(source, "docs", "measure_parameters.py"),
                        "--spacing"], capture_output=True, text=True)
    print(r.stdout, end="")
    m = re.search(r"every N from 2 to ([\d,]+): the closest two are at least "
                  r"(2\^32 / \((\d+\.\d\d) N\)) apart\. They come nearest that at "
                  r"N = ([\d,]+), ([\d,]+) apart\.", r.stdout)
    if r.returncode != 0 or not m:
        report.fail(f"measure_parameters.py --spacing printed no bound: {r.stderr.strip()}")
        return report.status()
    bound, c_text = m.group(2), m.group(3)
    c = Fraction(c_text)
    n_max, worst_n, worst_gap = (int(m.group(i).replace(",", "")) for i in (1, 4, 5))

    closest = closest_by_sorting(n_max)
    below = [n for n, gap in closest.items() if gap * c * n < TURN]
    report.check(not below, f"{bound} is at most the closest two words' distance for "
                 f"every N from 2 to {n_max:,}" + (f"; not at N = {below[:5]}" if below else ""))
    report.check(closest.get(worst_n) == worst_gap,
                 f"at N = {worst_n:,} the closest two are {worst_gap:,} apart "
                 f"(sorted: {closest.get(worst_n)})")
    least = min(closest, key=lambda n: closest[n] * n)
    report.check(least == worst_n, f"N = {worst_n:,} is where they come nearest the bound "
                 f"(sorted: N = {least:,})")
    report.check(worst_gap * (c - Fraction(1, 100)) * worst_n < TURN,
                 f"{c_text} is the least c to two decimals that holds at N = {worst_n:,}")

    with open(os.path.join(source, "README.md")) as f:
        readme = " ".join(f.read().split())
    quote = (f"for every N up to {n_max:,} the closest two are at least {bound} apart",
             f"N = {worst_n:,} comes nearest the bound")
    report.check(all(q in readme for q in quote), "the README quotes it: " + " ... ".join(quote))
    return report.status()


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
