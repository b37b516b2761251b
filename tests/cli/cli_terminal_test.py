#!/usr/bin/env python3
"""talvora-cli on a terminal: a pseudo-terminal of a set width as its standard error (and, for
--show-marks, its standard output), each row's output checked for what a terminal would show.

    cli_terminal_test.py PROGRAM

The progress bar fits the terminal's width, also after the terminal is resized (SIGWINCH),
TERM=dumb and NO_COLOR get no escape sequence, and --check's command writes control characters
of names escaped, as the list above it does.
"""
import fcntl
import os
import re
import struct
import subprocess
import sys
import tempfile
import termios

KO_AA_NO = "&#3713;&#3762;&#3737;"  # a word that gains a mark at its end
PAGES = 10
ESC = b"\x1b"


def set_width(fd, columns):
    fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", 24, columns, 0, 0))


def run_on_terminal(program, argv, folder, columns, env, marks=False, on_output=None):
    """Runs the program with a terminal of this width as standard error (and standard output
    with marks); returns (status, what the terminal got, standard output when not on it)."""
    master, slave = os.openpty()
    set_width(slave, columns)
    out_path = os.path.join(folder, "..", "out.txt")
    pid = os.fork()
    if pid == 0:
        try:
            os.setsid()
            fcntl.ioctl(slave, termios.TIOCSCTTY, 0)
            os.dup2(slave, 0)
            os.dup2(slave, 2)
            if marks:
                os.dup2(slave, 1)
            else:
                out = os.open(out_path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644)
                os.dup2(out, 1)
            os.closerange(3, 1024)
            os.chdir(folder)
            os.execve(program, [program] + argv, env)
        finally:
            os._exit(127)
    os.close(slave)
    got = b""
    while True:
        try:
            data = os.read(master, 4096)
        except OSError:  # EIO: the terminal's other side is closed
            break
        if not data:
            break
        got += data
        if on_output:
            on_output(master, got)
    os.close(master)
    _, status = os.waitpid(pid, 0)
    out = b""
    if not marks:
        with open(out_path, "rb") as f:
            out = f.read()
    return os.waitstatus_to_exitcode(status), got, out


def bar_pieces(terminal):
    """What the terminal shows between carriage returns and line ends, bars among them."""
    return [p for p in re.split(rb"[\r\n]", terminal) if p]


def environment(**changes):
    env = {k: v for k, v in os.environ.items() if k not in ("NO_COLOR", "COLUMNS", "TERM")}
    env.update(LC_ALL="C.UTF-8", TERM="xterm")
    for k, v in changes.items():
        if v is None:
            env.pop(k, None)
        else:
            env[k] = v
    return env


def site(folder):
    for k in range(PAGES):
        with open(os.path.join(folder, "p%d.html" % k), "w") as f:
            f.write(KO_AA_NO)


def main():
    program = os.path.abspath(sys.argv[1])
    failures = []

    def check(what, ok, detail=""):
        if not ok:
            failures.append("%s: %s" % (what, detail))

    run_args = ["--skip-markup"] + ["p%d.html" % k for k in range(PAGES)]
    # (what, columns, environment, widest piece allowed, bar expected)
    bars = [
        ("30 columns", 30, environment(), 29, True),
        ("200 columns", 200, environment(), 47, True),
        ("12 columns", 12, environment(), 11, True),
        ("6 columns", 6, environment(), 5, True),
        ("no width, COLUMNS=25", 0, environment(COLUMNS="25"), 24, True),
        ("NO_COLOR", 30, environment(NO_COLOR="1"), 29, True),
        ("TERM=dumb", 80, environment(TERM="dumb"), 0, False),
    ]
    for what, columns, env, widest, bar in bars:
        with tempfile.TemporaryDirectory() as root:
            folder = os.path.join(root, "site")
            os.mkdir(folder)
            site(folder)
            status, terminal, _ = run_on_terminal(program, run_args, folder, columns, env)
            check(what, status == 0, "status %d" % status)
            check(what, ESC not in terminal, "escape sequence in %r" % terminal)
            pieces = bar_pieces(terminal)
            check(what, all(len(p) <= widest for p in pieces if p.strip()),
                  "wider than %d: %r" % (widest, [p for p in pieces if len(p) > widest]))
            shown = any(b"%" in p for p in pieces)
            check(what, shown == bar, "bar shown: %s in %r" % (shown, terminal))

    # Resized in the middle of a run: held by another program's lock on a page until the bar
    # was drawn at the wide width, then narrowed, then let go.
    with tempfile.TemporaryDirectory() as root:
        folder = os.path.join(root, "site")
        os.mkdir(folder)
        site(folder)
        held = open(os.path.join(folder, "p5.html"), "rb")
        fcntl.flock(held, fcntl.LOCK_EX)
        state = {"resized_at": None}

        def resize(master, got):
            if state["resized_at"] is None and b"] " in got and b"50%" in got:
                set_width(master, 30)
                state["resized_at"] = len(got)
                fcntl.flock(held, fcntl.LOCK_UN)
                held.close()

        status, terminal, _ = run_on_terminal(program, ["-j", "1"] + run_args, folder, 120,
                                              environment(), on_output=resize)
        what = "resized from 120 to 30 columns"
        check(what, state["resized_at"] is not None, "never drew 50%%: %r" % terminal)
        if state["resized_at"] is not None:
            before = bar_pieces(terminal[:state["resized_at"]])
            after = bar_pieces(terminal[state["resized_at"]:])
            check(what, any(len(p) == 47 for p in before), "wide bar: %r" % before)
            check(what, after and all(len(p.rstrip(b" ")) <= 29 for p in after),
                  "after: %r" % after)
        check(what, status == 0, "status %d" % status)

    # --show-marks colours marks on a terminal, unless TERM=dumb or NO_COLOR.
    marks = [("xterm", environment(), True), ("TERM=dumb", environment(TERM="dumb"), False),
             ("NO_COLOR", environment(NO_COLOR=""), False)]
    for what, env, colour in marks:
        with tempfile.TemporaryDirectory() as root:
            folder = os.path.join(root, "site")
            os.mkdir(folder)
            site(folder)
            status, terminal, _ = run_on_terminal(program, ["--show-marks", "p0.html"], folder,
                                                  80, env, marks=True)
            what = "--show-marks, " + what
            check(what, status == 0, "status %d" % status)
            check(what, (ESC in terminal) == colour, "escape sequences: %r" % terminal)

    # --check's list and its command show a name's control characters escaped alike.
    names = [("a\x1b[2Jb.html", "a\\033[2Jb.html", "$'a\\033[2Jb.html'"),
             ("it's\n.html", "it's\\n.html", "$'it\\'s\\n.html'"),
             ("tab\t\\.html", "tab\\t\\\\.html", "$'tab\\t\\\\.html'"),
             ("my page.html", "my page.html", "'my page.html'")]
    for name, listed, word in names:
        with tempfile.TemporaryDirectory() as root:
            folder = os.path.join(root, "site")
            os.mkdir(folder)
            with open(os.path.join(folder, name), "w") as f:
                f.write(KO_AA_NO)
            status, terminal, out = run_on_terminal(program, ["--check", name], folder, 80,
                                                    environment())
            what = "--check of %r" % name
            check(what, status == 1, "status %d" % status)
            # The list on standard output, the summary with the command on the terminal.
            want = ("%s\n" % listed).encode()
            check(what, out == want, "%r, wanted %r" % (out, want))
            summary = ("talvora-cli: 1 of 1 files would change; to convert them: talvora-cli %s\r\n"
                       % word).encode()
            check(what, summary in terminal, "%r, wanted %r in it" % (terminal, summary))
            check(what, ESC not in out + terminal, "escape sequence")
            # The command, pasted into bash, names the file.
            if word.startswith("$"):
                r = subprocess.run(["bash", "-c", "printf %s " + word], capture_output=True)
                check(what, r.stdout == name.encode(), "bash reads %r" % r.stdout)

    for f in failures:
        print("FAIL " + f)
    print("%d failures" % len(failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
