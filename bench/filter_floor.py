#!/usr/bin/env python3
"""The filter against its floor: `talvora-cli - < PAGE > /dev/null` and the read-all/write-all
program on the same page, both with its buffer on huge pages (the floor) and with --small-pages
(the plainest such program), run in turn (so that all meet the same load), N times. Prints the
median wall-clock times, the median of the rounds' ratios against each floor, and each command's
peak resident memory (largest of the runs) against the page's size.

    bench/filter_floor.py build-bench/cli/talvora-cli build-bench/bench/talvora_read_write_all PAGE [--runs N]
"""
import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time

TIME = "/usr/bin/time"  # GNU time (Debian package time)


def run(argv, page):
    """Runs argv with the page on standard input and output to /dev/null: (seconds, peak KiB).

    The peak comes from GNU time, whose own child is forked from a small process: a child forked
    from this Python process would count Python's memory as its own until it executes argv."""
    with open(page, "rb") as stdin, open(os.devnull, "wb") as stdout, \
            tempfile.NamedTemporaryFile("r") as peak:
        start = time.perf_counter()
        result = subprocess.run([TIME, "-f", "%M", "-o", peak.name] + argv, stdin=stdin,
                                stdout=stdout)
        seconds = time.perf_counter() - start
        if result.returncode != 0:
            sys.exit(f"{' '.join(argv)} failed")
        return seconds, int(peak.read().split()[-1])


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("cli")
    ap.add_argument("floor")
    ap.add_argument("page")
    ap.add_argument("--runs", type=int, default=11)
    ap.add_argument("--jobs", help="pass -j JOBS to talvora-cli (default: its own default)")
    args = ap.parse_args()
    size = os.path.getsize(args.page)
    cli = "talvora-cli -" + (f" -j {args.jobs}" if args.jobs else "")
    cli_argv = [args.cli] + (["-j", args.jobs] if args.jobs else []) + ["-"]
    commands = {cli: cli_argv, "read-all/write-all": [args.floor],
                "read-all/write-all --small-pages": [args.floor, "--small-pages"]}
    floors = [name for name in commands if name != cli]
    times = {k: [] for k in commands}
    peaks = {k: 0 for k in commands}
    ratios = {k: [] for k in floors}
    for _ in range(args.runs):
        round_ = {}
        for name, argv in commands.items():
            t, kib = run(argv, args.page)
            times[name].append(t)
            peaks[name] = max(peaks[name], kib)
            round_[name] = t
        for name in floors:
            ratios[name].append(round_[cli] / round_[name])
    print(f"page: {args.page} ({size} bytes), {args.runs} rounds")
    for name in commands:
        print(f"{name:32s} median {statistics.median(times[name]) * 1000:8.2f} ms   "
              f"peak memory {peaks[name] / 1024:7.1f} MiB ({peaks[name] * 1024 / size:.2f} x the page)")
    for name in floors:
        r = ratios[name]
        print(f"{cli} / {name}: median of the rounds' ratios {statistics.median(r):.2f}"
              f" (from {min(r):.2f} to {max(r):.2f})")


if __name__ == "__main__":
    main()
