#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Runs moire_bench with repetitions and prints the medians as a table.

    run_bench.py BUILD/bench/moire_bench [--repetitions N] [extra benchmark flags]

Set MOIRE_BENCH_HUGE=1 to add the 64 MiB length.
"""
import argparse
import json
import subprocess
import sys


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("binary")
    parser.add_argument("--repetitions", type=int, default=9)
    args, extra = parser.parse_known_args()
    out = subprocess.run(
        [args.binary, f"--benchmark_repetitions={args.repetitions}",
         "--benchmark_report_aggregates_only=true", "--benchmark_format=json",
         *extra], check=True, capture_output=True, text=True).stdout
    runs = [b for b in json.loads(out)["benchmarks"]
            if b.get("aggregate_name") == "median"]
    rows = {}
    for b in runs:
        name, length = b["run_name"].split("/")[:2]
        rows.setdefault(int(length), {})[name] = b
    print(f"{'length':>10} {'library MB/s':>13} {'literal MB/s':>13} "
          f"{'floor MB/s':>11} {'certificate MB/s':>17} {'literal/library':>16} "
          f"{'library/floor':>14} {'portable/floor':>15} {'certificate/library':>20}")
    for length in sorted(rows):
        r = rows[length]
        mbs = lambda n: r[n]["bytes_per_second"] / 1e6 if n in r else float("nan")
        ratios = r.get("BM_Ratios", {})
        print(f"{length:>10} {mbs('BM_Library'):>13.1f} {mbs('BM_Literal'):>13.1f} "
              f"{mbs('BM_Floor'):>11.1f} {mbs('BM_Certificate'):>17.1f} "
              f"{ratios.get('literal/library', float('nan')):>16.2f} "
              f"{ratios.get('library/floor', float('nan')):>14.3f} "
              f"{ratios.get('portable/floor', float('nan')):>15.3f} "
              f"{ratios.get('certificate/library', float('nan')):>20.2f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
