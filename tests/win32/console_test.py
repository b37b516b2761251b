#!/usr/bin/env python3
"""talvora-cli.exe under Wine, started by a Windows parent (talvora_console_child.exe) in the ways
a Unix shell cannot: sent Ctrl+C or Ctrl+Break on its console in the middle of a run, and given
standard handles that are missing or stand for nothing; and its pages' read-only mark.

    console_test.py WINE CHILD PROGRAM
"""
import os
import re
import subprocess
import sys
import tempfile

PAGES = 240  # enough that a run cannot end between its first logged page and the event
UNIT = "<p>&#3713;&#3762;&#3737;&#3745;&#3780;&#3737; \u0e81\u0eb2 \u0e99\u0ec1\u0ec4\u0e99</p>\n"
PAGE = (UNIT * (150000 // len(UNIT.encode()))).encode()
OPTIONS = ["--engine", "reference", "-j", "2"]
KO_AA_NO = b"&#3713;&#3762;&#3737;"


def windows_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def run(command, folder):
    env = dict(os.environ, LC_ALL="C.UTF-8", WINEDEBUG="-all")
    return subprocess.run(command, cwd=folder, stdin=subprocess.DEVNULL, capture_output=True,
                          env=env, timeout=300)


def read(path):
    with open(path, "rb") as f:
        return f.read()


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


def converted(wine, program, data, options):
    """What the program makes of a page with these options, run on a copy of its own."""
    with tempfile.TemporaryDirectory() as folder:
        write(os.path.join(folder, "one.html"), data)
        r = run([wine, program] + options + ["one.html"], folder)
        if r.returncode != 0:
            raise RuntimeError("the reference conversion failed: %r" % r.stderr)
        return read(os.path.join(folder, "one.html"))


def stops(wine, child, program):
    """Ctrl+C and Ctrl+Break once the first page is logged: the run stops between pages, every
    page old or new (with its backup only when new), no temporary file, 128 + the signal."""
    failures = 0
    new = converted(wine, program, PAGE, OPTIONS)
    rows = [("ctrl-c", "SIGINT", 130, False), ("ctrl-c", "SIGINT", 130, True),
            ("ctrl-break", "Ctrl+Break", 149, False), ("ctrl-break", "Ctrl+Break", 149, True)]
    for event, name, status, backups in rows:
        what = event + (" with --backup" if backups else "")
        with tempfile.TemporaryDirectory() as folder:
            site = os.path.join(folder, "site")
            os.mkdir(site)
            for k in range(PAGES):
                write(os.path.join(site, "p%03d.html" % k), PAGE)
            args = (["--backup"] if backups else []) + OPTIONS + ["-r", "site"]
            # The first page's log line (whatever word follows the name) shows the run under way.
            r = run([wine, child, "event", event, ".html ", "--", program] + args, folder)
            err = r.stderr.decode("utf-8", "replace")
            problems = []
            if "talvora_console_child: sent " + event not in err:
                refused = re.search(r"GenerateConsoleCtrlEvent failed \(error (\d+)\)", err)
                if refused and event == "ctrl-break":
                    # Wine's GenerateConsoleCtrlEvent refuses CTRL_BREAK_EVENT whatever the group
                    # (ERROR_INVALID_HANDLE, 6): the run must then simply have finished.
                    print("NOT SENT %s: Wine's GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT) fails "
                          "with error %s; the run is only checked to have finished" %
                          (what, refused.group(1)))
                    status, name = 0, None
                else:
                    problems.append("the event was not sent: %r" % err)
            names = sorted(os.listdir(site))
            temps = [n for n in names if n.startswith(".") and n.endswith(".tmp")]
            if temps:
                problems.append("temporary files left: %r" % temps)
            done = 0
            for k in range(PAGES):
                page = "p%03d.html" % k
                now = read(os.path.join(site, page))
                if now not in (PAGE, new):
                    problems.append("%s is neither old nor new" % page)
                    continue
                done += now == new
                backup = os.path.join(site, page + ".bak")
                if backups and now == new and (not os.path.exists(backup)
                                               or read(backup) != PAGE):
                    problems.append("%s is new without its backup" % page)
                if os.path.exists(backup) and now != new:
                    problems.append("%s is old but has a backup" % page)
            if r.returncode != status:
                problems.append("status %d, wanted %d" % (r.returncode, status))
            if name is not None:
                said = re.search(r"talvora-cli: stopped by %s after (\d+) of %d files; the others "
                                 r"were not touched" % (re.escape(name), PAGES), err)
                if not said:
                    problems.append("standard error %r lacks the stop" % err)
                elif int(said.group(1)) != done:
                    problems.append("the stop counts %s files, %d are new" % (said.group(1), done))
                if not 1 <= done < PAGES:
                    problems.append("%d of %d pages new: the run did not stop between pages"
                                    % (done, PAGES))
            elif done != PAGES:
                problems.append("only %d of %d pages new" % (done, PAGES))
            if problems:
                failures += 1
                print("FAIL %s: %s" % (what, "; ".join(problems)))
    return failures


def handles(wine, child, program):
    """The filter's input and output are its data: missing or standing for nothing, they are
    its error (status 2, one line); the log of a run over files may go nowhere."""
    failures = 0
    cannot_read = "talvora-cli: cannot read standard input: Bad file descriptor"
    cannot_write = "talvora-cli: cannot write standard output: Bad file descriptor"
    # (standard input, standard output, arguments, status, standard error has, page converted)
    rows = [("null", "out.txt", ["-"], 2, cannot_read, False),
            ("invalid", "out.txt", ["-"], 2, cannot_read, False),
            ("closed", "out.txt", ["-"], 2, cannot_read, False),
            ("page.html", "null", ["-"], 2, cannot_write, False),
            ("page.html", "invalid", ["-"], 2, cannot_write, False),
            ("page.html", "closed", ["-"], 2, cannot_write, False),
            ("null", "null", ["--check", "-"], 2, cannot_read, False),
            ("page.html", "out.txt", ["-"], 0, None, False),
            ("null", "invalid", ["page.html"], 0, None, True),
            ("closed", "null", ["page.html"], 0, None, True)]
    for stdin, stdout, args, status, says, page_converted in rows:
        what = "input %s, output %s, %s" % (stdin, stdout, " ".join(args))
        with tempfile.TemporaryDirectory() as folder:
            page = os.path.join(folder, "page.html")
            write(page, KO_AA_NO)
            r = run([wine, child, "handles", stdin, stdout, "--", program] + args, folder)
            err = r.stderr.decode("utf-8", "replace")
            problems = []
            if r.returncode != status:
                problems.append("status %d, wanted %d" % (r.returncode, status))
            if says is not None and says not in err.splitlines():
                problems.append("standard error %r lacks %r" % (err, says))
            if (read(page) != KO_AA_NO) != page_converted:
                problems.append("the page holds %r" % read(page))
            out = os.path.join(folder, "out.txt")
            if stdout == "out.txt":
                got = read(out) if os.path.exists(out) else b"(no file)"
                if status == 0 and not got.startswith(KO_AA_NO + b"&#8203;"):
                    problems.append("the filter wrote %r" % got)
                if status != 0 and got:
                    problems.append("a failed filter wrote %r" % got)
            if problems:
                failures += 1
                print("FAIL %s: %s" % (what, "; ".join(problems)))
    return failures


def read_only(wine, program):
    """talvora-cli.exe keeps a page's read-only mark (Wine keeps it as the file's write bits);
    a writable page stays writable."""
    failures = 0
    rows = [(0o444, []), (0o444, ["--backup"]), (0o644, []), (0o644, ["--backup"])]
    for mode, args in rows:
        what = "mode %o %s" % (mode, " ".join(args))
        with tempfile.TemporaryDirectory() as folder:
            page = os.path.join(folder, "page.html")
            write(page, KO_AA_NO)
            os.chmod(page, mode)
            r = run([wine, program, "--engine", "reference"] + args + ["page.html"], folder)
            problems = []
            if r.returncode != 0:
                problems.append("status %d: %r" % (r.returncode, r.stderr))
            if read(page) == KO_AA_NO:
                problems.append("the page was not converted")
            writable = os.stat(page).st_mode & 0o200 != 0
            if writable != (mode & 0o200 != 0):
                problems.append("the page is %s" % ("writable" if writable else "read-only"))
            if args and read(page + ".bak") != KO_AA_NO:
                problems.append("the backup holds %r" % read(page + ".bak"))
            names = sorted(os.listdir(folder))
            if names != sorted(["page.html"] + (["page.html.bak"] if args else [])):
                problems.append("the folder holds %r" % names)
            if problems:
                failures += 1
                print("FAIL %s: %s" % (what, "; ".join(problems)))
    return failures


def main():
    wine, child, program = sys.argv[1:4]
    child = os.path.abspath(child)
    program = windows_path(program)  # the Windows parent starts it by a Windows path
    failures = handles(wine, child, program) + read_only(wine, program) + stops(wine, child,
                                                                                 program)
    print("console tests: %s" % ("FAILED" if failures else "as expected"))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
