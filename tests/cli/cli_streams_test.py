#!/usr/bin/env python3
"""talvora-cli with its standard streams closed or on a full device, as a job may start it: a
closed stream is the null device and never costs a page; output that cannot be written ends the
run with status 2 and one line, the page untouched.

    cli_streams_test.py [--wine WINE] PROGRAM

With --wine the program is a Windows talvora-cli.exe run under Wine (a closed descriptor reaches
it as a standard handle that stands for nothing). The POSIX build's tests in
cli_process_test.cpp go further (signals, limits, pipes).
"""
import os
import subprocess
import sys
import tempfile

KO_AA_NO = "&#3713;&#3762;&#3737;"
CONVERTED = KO_AA_NO + "&#8203;"  # line ends kept


def run(command, folder, close=None, full=None):
    def child():
        if close is not None:
            os.close(close)
        if full is not None:
            fd = os.open("/dev/full", os.O_WRONLY)
            os.dup2(fd, full)
            os.close(fd)
    env = dict(os.environ, LC_ALL="C.UTF-8", WINEDEBUG="-all")
    return subprocess.run(command, cwd=folder, stdin=subprocess.DEVNULL, capture_output=True,
                          env=env, timeout=120, preexec_fn=child)


def main():
    args = sys.argv[1:]
    prefix = []
    if args[:1] == ["--wine"]:
        prefix, args = [args[1]], args[2:]
    program = os.path.abspath(args[0])
    failures = 0
    # (what, descriptor closed, descriptor on /dev/full, exit status, page converted, stderr has)
    rows = [
        ("standard output closed", 1, None, 1, True, "missing.html: cannot find the file"),
        ("standard error closed", 2, None, 1, True, None),
        ("standard output full", None, 1, 2,
         False, "talvora-cli: cannot write standard output: No space left on device"),
    ]
    for what, close, full, status, converted, says in rows:
        with tempfile.TemporaryDirectory() as folder:
            page = os.path.join(folder, "a.html")
            with open(page, "w", newline="") as f:
                f.write(KO_AA_NO)
            r = run(prefix + [program, "-j", "1", "a.html", "missing.html"], folder, close, full)
            with open(page, newline="") as f:
                now = f.read()
            err = r.stderr.decode("utf-8", "replace")
            problems = []
            if r.returncode != status:
                problems.append("status %d, wanted %d" % (r.returncode, status))
            if now != (CONVERTED if converted else KO_AA_NO):
                problems.append("the page holds %r" % now)
            if says is not None and says not in err:
                problems.append("standard error %r lacks %r" % (err, says))
            if close == 1 and r.stdout:
                problems.append("output on a closed stream")
            if problems:
                failures += 1
                print("FAIL %s: %s" % (what, "; ".join(problems)))
    print("%d of %d stream rows as expected" % (len(rows) - failures, len(rows)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
