#!/usr/bin/env python3
"""The filter against its floor: `talvora-cli - < PAGE > /dev/null` and the read-all/write-all
program on the same page, run in turn (pairs, so that both meet the same load), N times. Prints
the median wall-clock times, the median of the pairs' ratios, and each command's peak resident
memory (largest of the runs) against the page's size.

    bench/filter_floor.py build-bench/cli/talvora-cli build-bench/bench/talvora_read_write_all PAGE [--runs N]
"""
import argparse
import os
import statistics
import sys
import time


def run(argv, page):
    """Runs argv with the page on standard input and output to /dev/null: (seconds, peak KiB)."""
    with open(page, "rb") as stdin, open(os.devnull, "wb") as stdout:
        start = time.perf_counter()
        pid = os.fork()
        if pid == 0:
            os.dup2(stdin.fileno(), 0)
            os.dup2(stdout.fileno(), 1)
            os.execv(argv[0], argv)
        _, status, usage = os.wait4(pid, 0)
        seconds = time.perf_counter() - start
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit(f"{' '.join(argv)} failed")
    return seconds, usage.ru_maxrss


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("cli")
    ap.add_argument("floor")
    ap.add_argument("page")
    ap.add_argument("--runs", type=int, default=11)
    args = ap.parse_args()
    size = os.path.getsize(args.page)
    commands = {"talvora-cli -": [args.cli, "-"], "read-all/write-all": [args.floor]}
    times = {k: [] for k in commands}
    peaks = {k: 0 for k in commands}
    ratios = []
    for _ in range(args.runs):
        pair = {}
        for name, argv in commands.items():
            t, kib = run(argv, args.page)
            times[name].append(t)
            peaks[name] = max(peaks[name], kib)
            pair[name] = t
        ratios.append(pair["talvora-cli -"] / pair["read-all/write-all"])
    print(f"page: {args.page} ({size} bytes), {args.runs} pairs")
    for name in commands:
        print(f"{name:20s} median {statistics.median(times[name]) * 1000:8.2f} ms   "
              f"peak memory {peaks[name] / 1024:7.1f} MiB ({peaks[name] * 1024 / size:.2f} x the page)")
    print(f"talvora-cli - / read-all/write-all: median of the pairs' ratios {statistics.median(ratios):.2f}"
          f" (from {min(ratios):.2f} to {max(ratios):.2f})")


if __name__ == "__main__":
    main()
