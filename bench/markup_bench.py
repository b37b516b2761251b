#!/usr/bin/env python3
"""Times talvora-cli's --skip-markup and --dry-run on adversarial pages at two sizes, and the
ordinary markup page against the default mode.

Each page is made at SIZE and 4 x SIZE bytes; each command runs --runs times on a fresh copy
under /usr/bin/time -v (Debian package time), and the fastest wall time and the largest peak
resident set are kept. The report gives, per page and command, the time at both sizes and its
growth (at most 5 for linear work), and the peak memory at the larger size divided by the page
size (at most 10). The last lines compare --skip-markup with the default mode on the page of
make_page.py --markup. Exit status 1 when a bound does not hold.
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
KO_WO_AA = "&#3713;&#3751;&#3762;"
WORDS = "&#3716;&#3763;&#3754;&#3761;&#3784;&#3719; &#3713;&#3762;&#3737;&#3755;&#3737;"


def repeat_to(size, unit, head="", tail=""):
    n = max(1, (size - len(head) - len(tail)) // len(unit))
    return head + unit * n + tail


def nested(size, open_tag, close_tag, text=KO_WO_AA):
    n = max(1, (size - len(text)) // (len(open_tag) + len(close_tag)))
    return open_tag * n + text + close_tag * n


def generated(size, markup, seed=1):
    cmd = [sys.executable, os.path.join(HERE, "make_page.py"), "--size", str(size), "--seed", str(seed)]
    if markup:
        cmd.append("--markup")
    return subprocess.run(cmd, check=True, capture_output=True).stdout.decode("ascii")


PAGES = {
    "nested <b>": lambda size: nested(size, "<b>", "</b>"),
    "nested <div>": lambda size: repeat_to(size, "<div>", tail=KO_WO_AA),
    "nested <svg><g>": lambda size: "<svg>" + nested(size, "<g>", "</g>"),
    "misnested formatting": lambda size: repeat_to(size, "<b>" + KO_WO_AA + "</b><i>"),
    "many attributes": lambda size: repeat_to(size, ' a="' + KO_WO_AA + '"', "<p", ">" + WORDS),
    "unclosed comment": lambda size: repeat_to(size, WORDS, WORDS + "<!-- "),
    "unclosed tags": lambda size: repeat_to(size, "<b>" + KO_WO_AA + "<i title='x'>"),
    "unclosed attribute": lambda size: repeat_to(size, WORDS, WORDS + '<a title="'),
    "one-line page": lambda size: generated(size, False).replace("\r", "").replace("\n", " "),
}

COMMANDS = {
    "--skip-markup": ["--skip-markup"],
    "--dry-run --skip-markup": ["--dry-run", "--skip-markup"],
    "--dry-run": ["--dry-run"],
    "--dry-run --diff": ["--dry-run", "--diff"],
}


def measure(cli, args, page_file, runs):
    best_time, peak = None, 0
    for _ in range(runs):
        work = page_file + ".work.html"
        shutil.copyfile(page_file, work)
        r = subprocess.run(["/usr/bin/time", "-v", cli, *args, work], stdout=subprocess.DEVNULL,
                           stderr=subprocess.PIPE, text=True)
        os.unlink(work)
        if r.returncode not in (0, 1):
            raise SystemExit("%s %s failed: %s" % (cli, " ".join(args), r.stderr[-500:]))
        wall = re.search(r"Elapsed \(wall clock\) time \(h:mm:ss or m:ss\): (?:(\d+):)?(\d+):([\d.]+)", r.stderr)
        seconds = int(wall.group(1) or 0) * 3600 + int(wall.group(2)) * 60 + float(wall.group(3))
        rss = int(re.search(r"Maximum resident set size \(kbytes\): (\d+)", r.stderr).group(1)) * 1024
        best_time = seconds if best_time is None else min(best_time, seconds)
        peak = max(peak, rss)
    return best_time, peak


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("cli", help="the talvora-cli to time")
    ap.add_argument("--size", type=int, default=4_000_000, help="the smaller size (default 4 MB)")
    ap.add_argument("--runs", type=int, default=3, help="runs per measurement (default 3)")
    args = ap.parse_args()
    ok = True
    with tempfile.TemporaryDirectory() as tmp:
        print("%-22s %-24s %9s %9s %6s %11s" % ("page", "command", "time 1x", "time 4x", "growth",
                                                "peak/page"))
        for name, make in PAGES.items():
            files = []
            for size in (args.size, 4 * args.size):
                path = os.path.join(tmp, "%s-%d.html" % (re.sub(r"\W+", "_", name), size))
                with open(path, "w", encoding="ascii", newline="") as f:
                    f.write(make(size))
                files.append(path)
            for label, cmd in COMMANDS.items():
                (t1, _), (t4, m4) = (measure(args.cli, cmd, f, args.runs) for f in files)
                growth = t4 / max(t1, 1e-3)
                per_page = m4 / os.path.getsize(files[1])
                bad = growth > 5 or per_page > 10
                ok &= not bad
                print("%-22s %-24s %8.3fs %8.3fs %6.2f %10.2fx%s" % (
                    name, label, t1, t4, growth, per_page, "  <- over the bound" if bad else ""))
        path = os.path.join(tmp, "markup.html")
        with open(path, "w", encoding="ascii", newline="") as f:
            f.write(generated(args.size, True))
        plain, _ = measure(args.cli, [], path, args.runs)
        skip, _ = measure(args.cli, ["--skip-markup"], path, args.runs)
        ratio = skip / max(plain, 1e-3)
        ok &= ratio <= 2
        print("make_page.py --markup, %d bytes: default %.3fs, --skip-markup %.3fs: %.2f times%s" % (
            os.path.getsize(path), plain, skip, ratio, "" if ratio <= 2 else "  <- over the bound"))
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
