#!/usr/bin/env python3
"""compare_tools.py CLI PAGE [--runs N]: times whole commands that convert PAGE.

CLI is a built talvora-cli. The commands: talvora-cli with each engine, the generated sed script
and the generated perl script (bench/make_sed_script.py), all reading PAGE on standard input and
writing to a file. Before timing, each command's output is checked byte for byte against
talvora-cli's on PAGE and on the bundled samples; a difference stops the script. Prints the
median wall time of N runs (default 5) of each and its ratio to the compiled engine.
"""
import argparse
import glob
import os
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))


def run(cmd, src, dst):
    with open(src, "rb") as i, open(dst, "wb") as o:
        subprocess.run(cmd, stdin=i, stdout=o, check=True, env=dict(os.environ, LC_ALL="C"))


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("cli")
    ap.add_argument("page")
    ap.add_argument("--runs", type=int, default=5)
    args = ap.parse_args()
    work = tempfile.mkdtemp(prefix="talvora-tools.")
    subprocess.run([sys.executable, os.path.join(HERE, "make_sed_script.py"), work], check=True)
    commands = {
        "talvora-cli (compiled)": [args.cli, "-"],
        "talvora-cli --engine reference": [args.cli, "--engine", "reference", "-"],
        "sed -f rules.sed": ["sed", "-f", os.path.join(work, "rules.sed")],
        "perl rules.pl": ["perl", os.path.join(work, "rules.pl")],
    }
    pages = [args.page] + sorted(glob.glob(os.path.join(HERE, "..", "samples", "*.htm*")))
    for page in pages:
        expected = os.path.join(work, "expected")
        run(commands["talvora-cli (compiled)"], page, expected)
        want = open(expected, "rb").read()
        for name, cmd in commands.items():
            got = os.path.join(work, "got")
            run(cmd, page, got)
            if open(got, "rb").read() != want:
                sys.exit("%s differs from talvora-cli on %s" % (name, page))
    print("outputs identical on %d page(s)" % len(pages))
    size = os.path.getsize(args.page)
    medians = {}
    for name, cmd in commands.items():
        times = []
        for _ in range(args.runs):
            t0 = time.perf_counter()
            run(cmd, args.page, os.path.join(work, "out"))
            times.append(time.perf_counter() - t0)
        medians[name] = statistics.median(times)
    base = medians["talvora-cli (compiled)"]
    print("page %s, %d bytes, median of %d runs:" % (os.path.basename(args.page), size, args.runs))
    for name, t in medians.items():
        print("  %-32s %9.1f ms  %6.1f x compiled" % (name, t * 1000, t / base))


if __name__ == "__main__":
    main()
