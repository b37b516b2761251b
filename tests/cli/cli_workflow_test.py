#!/usr/bin/env python3
"""talvora-cli in scripts, cron jobs and GNU habits, as a table: each row runs the program in a
fresh folder holding the pages below and compares its exit status, standard output and standard
error (None: not compared, a list: lines that standard error must hold), and, where given, the
files afterwards (None: the file must not exist).

    cli_workflow_test.py [--wine WINE] PROGRAM

With --wine the program is a Windows talvora-cli.exe run under Wine; its console writes line
ends as CR LF, which are compared as LF, and the rows that need names Windows cannot hold are
left out.
"""
import os
import subprocess
import sys
import tempfile

HINT = b" (see talvora-cli --help)"
KO_AA_NO = b"&#3713;&#3762;&#3737;"            # a word that gains a mark at its end
MARKED = KO_AA_NO + b"&#8203;"                  # the same, converted
KHO_AM = b"&#3716;&#3763;"                      # AM is written as NIGGAHITA AA
KHO_AM_MARKED = b"&#3716;&#3789;&#3762;&#8203;"
UTF8_PAGE = "<p>\u0e81\u0eb2\u0e99</p>\r\n".encode()
BAD_NAME = b"bad\xff.html"                       # not UTF-8

PAGES = {
    b"new.html": KO_AA_NO,
    b"done.html": MARKED,
    b"-dash.html": KO_AA_NO,
    b"am.html": KHO_AM,
    b"utf8.html": UTF8_PAGE,
    b"list.txt": b"new.html\ndone.html\n\n-dash.html\n",
    b"site/a.html": KO_AA_NO,
    b"site/.gitignore": b"# generated\nnode_modules/\n*.draft.html\n/build\nkeep/*.html\n",
    b"site/.talvoraignore": b"!keep/k.html\n",
    b"site/.ignore": b"docs/**/old.html\n",
    b"site/node_modules/pkg/readme.html": KO_AA_NO,
    b"site/build/out.html": KO_AA_NO,
    b"site/keep/k.html": KO_AA_NO,
    b"site/keep/other.html": KO_AA_NO,
    b"site/docs/old.html": KO_AA_NO,
    b"site/docs/v1/x/old.html": KO_AA_NO,
    b"site/docs/new.html": KO_AA_NO,
    b"site/sub/b.html": KO_AA_NO,
    b"site/sub/x.draft.html": KO_AA_NO,
    b"site/sub/build/z.html": KO_AA_NO,
    b"site/sub/deep/c.html": KO_AA_NO,
    b"site/sub/.ignore": b"!x.draft.html\ndeep/\n",
}

WALKED = [b"site/a.html", b"site/docs/new.html", b"site/keep/k.html", b"site/sub/b.html",
          b"site/sub/build/z.html", b"site/sub/x.draft.html"]
EVERY_PAGE = sorted(n for n in PAGES if n.startswith(b"site/") and n.endswith(b".html"))
NOT_FOUND = b"cannot find the file: No such file or directory"


def json_file(path, outcome, added=0, removed=0, letters=0, reason=None, path_bytes=None):
    text = b'{"type":"file","path":' + path
    if path_bytes is not None:
        text += b',"path_bytes":"' + path_bytes + b'"'
    text += (b',"outcome":"%s","marks_added":%d,"marks_removed":%d,"letters_rewritten":%d,'
             b'"reason":' % (outcome, added, removed, letters))
    return text + (b"null" if reason is None else b'"' + reason + b'"') + b"}\n"


def json_summary(mode, files, changed, unchanged, failed, added, removed, letters):
    return (b'{"type":"summary","mode":"%s","files":%d,"changed":%d,"unchanged":%d,"failed":%d,'
            b'"marks_added":%d,"marks_removed":%d,"letters_rewritten":%d}\n'
            % (mode, files, changed, unchanged, failed, added, removed, letters))


def row(args, status, out=b"", err=b"", stdin=b"", env=None, files=None, extra=None,
        posix_only=False):
    return dict(args=args, status=status, out=out, err=err, stdin=stdin, env=env or {},
                files=files or {}, extra=extra or {}, posix_only=posix_only)


ROWS = [
    # "--" ends the options: a page may be named like one.
    row(["--check", "--skip-markup", "--", "-dash.html", "done.html"], 1, b"-dash.html\n",
        b"talvora-cli: 1 of 2 files would change; to convert them: "
        b"talvora-cli -- -dash.html\n"),
    row(["--skip-markup", "--", "-dash.html"], 0, None, None, files={b"-dash.html": MARKED}),
    row(["--check", "--skip-markup", "--", "--bogus"], 2, b"",
        b"talvora-cli: --bogus: " + NOT_FOUND + b"\ntalvora-cli: 0 of 1 files would change, 1 cannot be read\n"),
    # The value of an option is never taken for the end of the options.
    row(["-r", "--exclude", "--", "--check", "-l", "--skip-markup", "site"], 1,
        b"".join(n + b"\n" for n in WALKED)),
    # -l: the names only, raw, nothing written; the status of --check.
    row(["-l", "--skip-markup", "new.html", "done.html", "am.html"], 1, b"new.html\nam.html\n",
        b"", files={b"new.html": KO_AA_NO, b"am.html": KHO_AM}),
    row(["--list-different", "--skip-markup", "done.html"], 0, b"", b""),
    row(["-l", "--skip-markup", "new.html", "missing.html"], 2, b"new.html\n",
        b"talvora-cli: missing.html: " + NOT_FOUND + b"\n"),
    row(["-l", "-0", "--skip-markup", "new.html", "done.html", "am.html"], 1,
        b"new.html\0am.html\0", b""),
    row(["-l", "--skip-markup", "-"], 1, b"-\n", b"", stdin=KO_AA_NO),
    # --check: the list on standard output, the summary on standard error.
    row(["--check", "--skip-markup", "new.html", "done.html"], 1, b"new.html\n",
        b"talvora-cli: 1 of 2 files would change; to convert them: "
        b"talvora-cli new.html\n"),
    row(["--check", "-0", "--skip-markup", "new.html", "am.html"], 1, b"new.html\0am.html\0",
        b"talvora-cli: 2 of 2 files would change; to convert them: talvora-cli "
        b"new.html "
        b"am.html\n"),
    row(["--check", "--skip-markup", "-"], 0, b"", b"talvora-cli: standard input would not change\n",
        stdin=MARKED),
    row(["--dry-run", "--skip-markup", "new.html", "am.html"], 0,
        b"new.html: 1 marks added, 0 removed\nam.html: 1 marks added, 0 removed\n",
        b"talvora-cli: total: 2 marks added, 0 removed; 2 of 2 files would change\n"),
    # --files-from, one name a line or NUL-separated, after the names on the command line.
    row(["-l", "--skip-markup", "--files-from", "list.txt", "am.html"], 1,
        b"am.html\nnew.html\n-dash.html\n", b""),
    row(["-l", "-0", "--skip-markup", "--files-from", "-"], 1, b"new.html\0-dash.html\0", b"",
        stdin=b"new.html\0done.html\0-dash.html\0"),
    row(["--skip-markup", "--files-from", "-"], 0, None, None, stdin=b"new.html\nam.html\n",
        files={b"new.html": MARKED, b"am.html": KHO_AM_MARKED}),
    # A name "-" in a list is a file of that name, not standard input.
    row(["-l", "--skip-markup", "--files-from", "-"], 1, b"./-\n", b"", stdin=b"-\n",
        extra={b"-": KO_AA_NO}),
    row(["-l", "--files-from", "missing.txt"], 2, b"",
        b"talvora-cli: --files-from missing.txt: No such file or directory\n"),
    row(["-l", "--files-from", "site"], 2, b"",
        b"talvora-cli: --files-from site: Is a directory\n"),
    row(["-0", "new.html"], 2, b"", b"talvora-cli: -0 works with -l, --check or --files-from only"
        + HINT + b"\n"),
    row(["--json", "-l", "new.html"], 2, b"",
        b"talvora-cli: --json works with a run, --check and --dry-run only" + HINT + b"\n"),
    # --json: an object a line per file, then the summary, all on standard output.
    row(["--json", "--dry-run", "--skip-markup", "new.html", "done.html", "am.html",
         "missing.html"], 2,
        json_file(b'"new.html"', b"would_change", added=1)
        + json_file(b'"done.html"', b"unchanged")
        + json_file(b'"am.html"', b"would_change", added=1, letters=1)
        + json_file(b'"missing.html"', b"failed", reason=NOT_FOUND)
        + json_summary(b"dry-run", 4, 2, 1, 1, 2, 0, 1),
        b"talvora-cli: missing.html: " + NOT_FOUND + b"\n"),
    row(["--json", "-"], 2, b"",
        b"talvora-cli: --json cannot go with - alone, whose output is the page; use --check or "
        b"--dry-run\n", stdin=KO_AA_NO),
    row(["--json", "--dry-run", "--skip-markup", "-"], 0,
        json_file(b'"-"', b"would_change", added=1)
        + json_summary(b"dry-run", 1, 1, 0, 0, 1, 0, 0),
        b"", stdin=KO_AA_NO),
    row(["--json", "--check", "--strip", "done.html", "new.html"], 1,
        json_file(b'"done.html"', b"would_change", removed=1)
        + json_file(b'"new.html"', b"unchanged")
        + json_summary(b"check", 2, 1, 1, 0, 0, 1, 0), b""),
    row(["--json", "--skip-markup", "am.html", "done.html", "missing.html"], 1,
        json_file(b'"am.html"', b"converted", added=1, letters=1)
        + json_file(b'"done.html"', b"unchanged")
        + json_file(b'"missing.html"', b"failed", reason=NOT_FOUND)
        + json_summary(b"run", 3, 1, 1, 1, 1, 0, 1),
        [b"talvora-cli: missing.html: " + NOT_FOUND], files={b"am.html": KHO_AM_MARKED}),
    row(["--json", "--check", "--skip-markup", "bad\udcff.html", 'q"\\\n.html'], 1,
        json_file(b'"bad\\ufffd.html"', b"would_change", added=1, path_bytes=b"626164ff2e68746d6c")
        + json_file(b'"q\\"\\\\\\n.html"', b"would_change", added=1)
        + json_summary(b"check", 2, 2, 0, 0, 2, 0, 0), b"",
        extra={BAD_NAME: KO_AA_NO, b'q"\\\n.html': KO_AA_NO}, posix_only=True),
    # -q: nothing at all when nothing failed; failures still print.
    row(["-q", "utf8.html", "new.html"], 0, b"", b""),
    row(["-q", "--skip-markup", "new.html", "missing.html"], 1, None,
        [b"talvora-cli: missing.html: " + NOT_FOUND], files={b"new.html": MARKED}),
    row(["-q", "--check", "--skip-markup", "new.html", "done.html"], 1, b"", b""),
    row(["-q", "--dry-run", "--skip-markup", "new.html"], 0, b"", b""),
    row(["-q", "--json", "--skip-markup", "new.html"], 0, b"", b"", files={b"new.html": MARKED}),
    row(["-q", "--json", "--skip-markup", "new.html", "missing.html"], 1,
        json_file(b'"missing.html"', b"failed", reason=NOT_FOUND)
        + json_summary(b"run", 2, 1, 0, 1, 1, 0, 0), None),
    # -r and the ignore files inside the walked folder, as ripgrep reads them.
    row(["-l", "--skip-markup", "-r", "site"], 1, b"".join(n + b"\n" for n in WALKED), b""),
    row(["-l", "--skip-markup", "-r", "--no-ignore", "site"], 1,
        b"".join(n + b"\n" for n in EVERY_PAGE), b""),
    row(["--skip-markup", "-r", "site"], 0, None, None,
        files={b"site/a.html": MARKED, b"site/node_modules/pkg/readme.html": KO_AA_NO,
               b"site/keep/other.html": KO_AA_NO, b"site/sub/x.draft.html": MARKED}),
    row(["--no-ignore", "new.html"], 2, b"",
        b"talvora-cli: --no-ignore works with -r only" + HINT + b"\n"),
    # GNU backups: --backup[=CONTROL], -b, -S, VERSION_CONTROL and SIMPLE_BACKUP_SUFFIX.
    row(["--backup=numbered", "--skip-markup", "new.html"], 0, None, None,
        extra={b"new.html.~1~": b"1", b"new.html.~7~": b"7", b"new.html.~x~": b"x"},
        files={b"new.html": MARKED, b"new.html.~8~": KO_AA_NO, b"new.html.~7~": b"7",
               b"new.html.bak": None}),
    row(["--backup=t", "--skip-markup", "new.html"], 0, None, None,
        files={b"new.html.~1~": KO_AA_NO, b"new.html.bak": None}),
    row(["--backup", "--skip-markup", "new.html", "am.html"], 0, None, None,
        extra={b"am.html.~2~": b"2"},
        files={b"new.html.bak": KO_AA_NO, b"new.html.~1~": None, b"am.html.~3~": KHO_AM,
               b"am.html.bak": None}),
    row(["--backup=nil", "--skip-markup", "new.html"], 0, None, None,
        files={b"new.html.bak": KO_AA_NO}),
    row(["-b", "--skip-markup", "new.html"], 0, None, None, env={"VERSION_CONTROL": "numbered"},
        files={b"new.html.~1~": KO_AA_NO, b"new.html.bak": None}),
    row(["-b", "--skip-markup", "new.html"], 0, None, None, env={"SIMPLE_BACKUP_SUFFIX": "~"},
        files={b"new.html~": KO_AA_NO, b"new.html.bak": None}),
    row(["-S", ".orig", "--skip-markup", "new.html"], 0, None, None,
        env={"SIMPLE_BACKUP_SUFFIX": "~"}, files={b"new.html.orig": KO_AA_NO, b"new.html~": None}),
    row(["--backup=simple", "--suffix=.old", "--skip-markup", "new.html"], 0, None, None,
        env={"VERSION_CONTROL": "numbered"},
        files={b"new.html.old": KO_AA_NO, b"new.html.~1~": None}),
    row(["--backup=never", "--skip-markup", "new.html"], 0, None, None,
        files={b"new.html.bak": KO_AA_NO, b"new.html.never": None, b"new.htmlnever": None}),
    row(["--backup=none", "--skip-markup", "new.html"], 0, None, None,
        files={b"new.html": MARKED, b"new.html.bak": None, b"new.html.~1~": None,
               b"new.htmlnone": None}),
    row(["--backup=off", "-b", "--skip-markup", "new.html"], 0, None, None,
        env={"VERSION_CONTROL": "numbered"}, files={b"new.html": MARKED, b"new.html.~1~": None}),
    # The earlier --backup=SUFFIX, for a suffix that begins with . or ~.
    row(["--backup=.orig", "--skip-markup", "new.html"], 0, None, None,
        files={b"new.html.orig": KO_AA_NO}),
    row(["--backup=~old", "--skip-markup", "new.html"], 0, None, None,
        files={b"new.html~old": KO_AA_NO}),
    row(["--backup=simpel", "new.html"], 2, b"",
        b"talvora-cli: --backup wants none, off, numbered, t, existing, nil, simple or never, "
        b"or a suffix that begins with . or ~, not 'simpel'" + HINT + b"\n",
        files={b"new.html": KO_AA_NO, b"new.htmlsimpel": None}),
    row(["-b", "new.html"], 2, b"",
        b"talvora-cli: VERSION_CONTROL wants none, off, numbered, t, existing, nil, simple or "
        b"never, not 'always'" + HINT + b"\n", env={"VERSION_CONTROL": "always"},
        files={b"new.html": KO_AA_NO}),
    row(["--backup=.old", "-S", ".x", "new.html"], 2, b"",
        b"talvora-cli: --backup=.old names a suffix and so does -S; give one of them" + HINT
        + b"\n"),
    row(["-S", "a/b", "new.html"], 2, b"",
        b"talvora-cli: the backup suffix must be a non-empty name without / or \\" + HINT
        + b"\n"),
    row(["-S", ".x", "--check", "new.html"], 2, b"",
        b"talvora-cli: --backup cannot go with --check, --dry-run or --show-marks, which write "
        b"nothing" + HINT + b"\n"),
]


def lay_out(folder, pages):
    for name, text in pages.items():
        path = os.path.join(os.fsencode(folder), name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(text)


def main():
    args = sys.argv[1:]
    prefix = []
    if args[:1] == ["--wine"]:
        prefix, args = [args[1]], args[2:]
    program = os.path.abspath(args[0])
    windows = bool(prefix)
    failures = tried = 0
    for r in ROWS:
        if windows and r["posix_only"]:
            continue
        tried += 1
        with tempfile.TemporaryDirectory() as folder:
            lay_out(folder, {**PAGES, **r["extra"]})
            env = {k: v for k, v in os.environ.items()
                   if k not in ("VERSION_CONTROL", "SIMPLE_BACKUP_SUFFIX")}
            env.update(LC_ALL="C.UTF-8", WINEDEBUG="-all", **r["env"])
            argv = [os.fsencode(a) for a in r["args"]]
            p = subprocess.run(prefix + [program] + argv, input=r["stdin"], cwd=folder,
                               capture_output=True, env=env, timeout=120)
            out, err = p.stdout, p.stderr
            if windows:
                out = out.replace(b"\r\n", b"\n")
                # Wine's own diagnostics, when it has any, come before the program's.
                err = b"".join(l for l in err.replace(b"\r\n", b"\n").splitlines(True)
                               if l.startswith(b"talvora-cli"))
                # cmd.exe's quotes.
            problems = []
            if p.returncode != r["status"]:
                problems.append("status %d, wanted %d" % (p.returncode, r["status"]))
            if r["out"] is not None and out != r["out"]:
                problems.append("out %r\n    wanted %r" % (out, r["out"]))
            want_err = r["err"]
            if isinstance(want_err, list):
                missing = [l for l in want_err if l not in err.splitlines()]
                if missing:
                    problems.append("err %r\n    lacks %r" % (err, missing))
            elif want_err is not None and err != want_err:
                problems.append("err %r\n    wanted %r" % (err, want_err))
            for name, text in r["files"].items():
                path = os.path.join(os.fsencode(folder), name)
                got = open(path, "rb").read() if os.path.exists(path) else None
                if got != text:
                    problems.append("file %r holds %r, wanted %r" % (name, got, text))
            if problems:
                failures += 1
                print("FAIL talvora-cli %s\n  %s" % (" ".join(r["args"]), "\n  ".join(problems)))
    print("%d of %d workflow rows as expected" % (tried - failures, tried))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
