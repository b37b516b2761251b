#!/usr/bin/env python3
"""The messages of talvora-cli, asserted exactly: each row runs the program in a fresh folder
holding a few pages and compares its exit status, standard output and standard error.

    cli_messages_test.py [--wine WINE] PROGRAM

With --wine the program is a Windows talvora-cli.exe run under Wine; its console writes line
ends as CR LF, which are compared as LF.
"""
import os
import subprocess
import sys
import tempfile

HINT = " (see talvora-cli --help)"
KO_AA_NO = "&#3713;&#3762;&#3737;"          # a word that gains a mark at its end
UTF8_PAGE = "<p>\u0e81\u0eb2\u0e99</p>\n"  # the same word as UTF-8 characters
LAO_COUNTRY = "\u0e9b\u0eb0\u0ec0\u0e97\u0e94\u0ea5\u0eb2\u0ea7"  # two words: country, Lao
LAO_COUNTRY_REFS = "".join("&#%d;" % ord(c) for c in LAO_COUNTRY)

# (arguments, standard input, exit status, standard output, standard error)
ROWS = [
    (["--bogus"], "", 2, "", "talvora-cli: unknown option --bogus" + HINT + "\n"),
    (["-V"], "", 2, "", "talvora-cli: unknown option -V" + HINT + "\n"),
    (["--bogus", "new.html"], "", 2, "", "talvora-cli: unknown option --bogus" + HINT + "\n"),
    (["-x", "new.html"], "", 2, "", "talvora-cli: unknown option -x" + HINT + "\n"),
    ([], "", 2, "", "talvora-cli: no FILE given" + HINT + "\n"),
    (["-j", "0", "new.html"], "", 2, "",
     "talvora-cli: -j wants a positive whole number, not '0'" + HINT + "\n"),
    (["-j", "abc", "new.html"], "", 2, "",
     "talvora-cli: -j wants a positive whole number, not 'abc'" + HINT + "\n"),
    (["-j", "-3", "new.html"], "", 2, "",
     "talvora-cli: -j wants a positive whole number, not '-3'" + HINT + "\n"),
    (["-j"], "", 2, "", "talvora-cli: --jobs needs a value" + HINT + "\n"),
    (["--engine", "fast", "new.html"], "", 2, "",
     "talvora-cli: --engine wants compiled or reference, not 'fast'" + HINT + "\n"),
    (["--exclude", "x", "new.html"], "", 2, "",
     "talvora-cli: --exclude works with -r only" + HINT + "\n"),
    (["--version", "--bogus"], "", 0, "talvora-cli 1.00.0003\n", ""),
    (["--as-window", "--utf8", "new.html"], "", 2, "",
     "talvora-cli: --as-window is the window's rewrite exactly; it takes no --strip, "
     "--skip-markup, --utf8, --no-templates or --mark-code" + HINT + "\n"),
    (["site"], "", 1,
     "Converting 1 file ...\nsite not converted\n0 files converted, 1 failed\n",
     "talvora-cli: site: is a folder; add -r to convert the pages in it\n"),
    # The window's log texts and message box.
    (["--as-window", "site"], "", 1,
     "Inserting 1 files ...\nsite not inserted. ++ ERROR ++\n0 files inserted, 1 files error\n",
     "talvora-cli: site: is a folder; add -r to convert the pages in it\n"
     "talvora-cli: Error occured while insert into some or all files\n"),
    (["done.html", "new.html", "missing.html"], "", 1,
     "Converting 3 files ...\ndone.html unchanged\nnew.html converted\nmissing.html not converted\n"
     "1 file converted, 1 unchanged, 1 failed\n",
     "talvora-cli: missing.html: cannot find the file: No such file or directory\n"),
    (["new.html", "my page.html"], "", 0,
     "Converting 2 files ...\nnew.html converted\nmy page.html converted\n2 files converted\n", ""),
    (["--check", "new.html", "done.html", "my page.html"], "", 1,
     "new.html\nmy page.html\n",
     "talvora-cli: 2 of 3 files would change; to convert them: talvora-cli new.html 'my page.html'\n"),
    (["--check", "--utf8", "utf8.html", "new.html"], "", 1,
     "utf8.html\nnew.html\n",
     "talvora-cli: 2 of 2 files would change; to convert them: talvora-cli --utf8 utf8.html new.html\n"),
    (["--check", "done.html"], "", 0, "", "talvora-cli: 0 of 1 files would change\n"),
    (["--check", "-"], KO_AA_NO, 1, "",
     "talvora-cli: standard input would change; to convert it: talvora-cli - <IN >OUT\n"),
    (["--check", "-"], KO_AA_NO + "&#8203;", 0, "", "talvora-cli: standard input would not change\n"),
    (["--dry-run", "-"], KO_AA_NO, 0, "-: 1 marks added, 0 removed\n",
     "talvora-cli: total: 1 marks added, 0 removed; 1 of 1 files would change\n"),
    (["-q", "missing.html", "new.html", "done.html"], "", 1,
     "missing.html not converted\n1 file converted, 1 unchanged, 1 failed\n",
     "talvora-cli: missing.html: cannot find the file: No such file or directory\n"),
    # A UTF-16 page is refused and left as it is, in place and on standard input.
    (["unicode.html", "new.html"], "", 1,
     "Converting 2 files ...\nunicode.html not converted\nnew.html converted\n"
     "1 file converted, 1 failed\n",
     "talvora-cli: unicode.html: UTF-16 page: not converted\n"),
    (["--as-window", "unicode.html"], "", 1,
     "Inserting 1 files ...\nunicode.html not inserted. ++ ERROR ++\n0 files inserted, 1 files error\n",
     "talvora-cli: unicode.html: UTF-16 page: not converted\n"
     "talvora-cli: Error occured while insert into some or all files\n"),
    (["-"], "\ufeff<p>x</p>".encode("utf-16-le"), 2, "",
     "talvora-cli: standard input: UTF-16 page: not converted\n"),
    # -q: nothing at all when nothing failed.
    (["-q", "utf8.html"], "", 0, "", ""),
    # Lao written as UTF-8 is converted as UTF-8, with no option and no warning.
    (["utf8.html"], "", 0, "Converting 1 file ...\nutf8.html converted\n1 file converted\n", ""),
    (["--check", "utf8.html"], "", 1, "utf8.html\n",
     "talvora-cli: 1 of 1 files would change; to convert them: talvora-cli utf8.html\n"),
    (["-"], UTF8_PAGE, 0, UTF8_PAGE.replace("</p>", "\u200b</p>"), ""),
    # A page declared in another encoding gets no UTF-8 bytes, not even from --utf8.
    (["--utf8", "-"], '<meta charset="windows-1252"><p>' + KO_AA_NO + "</p>\n", 0,
     '<meta charset="windows-1252"><p>' + KO_AA_NO + "&#8203;</p>\n", ""),
    (["--check", "--no-templates", "--mark-code", "new.html"], "", 1, "new.html\n",
     "talvora-cli: 1 of 1 files would change; to convert them: "
     "talvora-cli --no-templates --mark-code new.html\n"),
    (["--check", "--as-window", "done.html", "new.html"], "", 1, "new.html\n",
     "talvora-cli: 1 of 2 files would change; to convert them: talvora-cli --as-window new.html\n"),
    (["--utf8", "--check", "-q", "utf8.html"], "", 1, "", ""),
    (["--words", "--strip", "new.html"], "", 2, "",
     "talvora-cli: --strip and --words exclude each other" + HINT + "\n"),
    (["--words-file", "names.txt", "new.html"], "", 2, "",
     "talvora-cli: --words-file works with --words only" + HINT + "\n"),
    (["--words", "--words-file", "missing.txt", "new.html"], "", 2, "",
     "talvora-cli: --words-file: cannot read missing.txt" + HINT + "\n"),
    (["--words", "--words-file", "bad.txt", "new.html"], "", 2, "",
     "talvora-cli: --words-file: bad.txt: line 2 is not one Lao word: 'Lao'" + HINT + "\n"),
    (["--words", "--utf8", "--show-marks", "-"], "<p>" + LAO_COUNTRY + "</p>\n", 0,
     "<p>" + LAO_COUNTRY[:5] + "|" + LAO_COUNTRY[5:] + "</p>\n", ""),
    # A word of the file is never split.
    (["--words", "--words-file", "names.txt", "--utf8", "--show-marks", "-"],
     "<p>" + LAO_COUNTRY + "</p>\n", 0, "<p>" + LAO_COUNTRY + "</p>\n", ""),
    (["--check", "--words", "-"], LAO_COUNTRY_REFS, 1, "",
     "talvora-cli: standard input would change; to convert it: talvora-cli --words - <IN >OUT\n"),
    (["--show-marks", "-"], "<p>" + KO_AA_NO + "</p><p>&#3745;&#3780;&#3737;</p>\n", 0,
     "<p>\u0e81\u0eb2\u0e99|</p><p>\u0ea1|\u0ec4\u0e99|</p>\n", ""),
    (["--show-marks", "new.html", "done.html"], "", 0,
     "==> new.html <==\n\u0e81\u0eb2\u0e99|\n==> done.html <==\n\u0e81\u0eb2\u0e99|\r\n", ""),
    (["-r", "--exclude", "node_modules", "--exclude", "*.draft.html", "--no-progress", "site"], "", 0,
     "Converting 2 files ...\nsite/a.html converted\nsite/sub/b.html converted\n2 files converted\n",
     ""),
    # node_modules is walked unless excluded; a pattern with / is matched from the walked folder.
    (["-r", "--exclude", "sub/**", "site"], "", 0,
     "Converting 2 files ...\nsite/a.html converted\nsite/node_modules/pkg/readme.html converted\n"
     "2 files converted\n", ""),
]


def pages(folder):
    def write(name, text):
        path = os.path.join(folder, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w", encoding="utf-8", newline="") as f:
            f.write(text)
    write("new.html", KO_AA_NO)
    write("my page.html", KO_AA_NO)
    write("done.html", KO_AA_NO + "&#8203;\r\n")
    write("utf8.html", UTF8_PAGE.replace("\n", "\r\n"))
    write("names.txt", LAO_COUNTRY + "\n")
    # As Notepad's "Unicode" saves a page: UTF-16 LE with its byte-order mark.
    with open(os.path.join(folder, "unicode.html"), "wb") as f:
        f.write(b"\xff\xfe" + ("<p>" + KO_AA_NO + "</p>\r\n").encode("utf-16-le"))
    write("bad.txt", "# a note\nLao\n")
    write("site/a.html", KO_AA_NO)
    write("site/sub/b.html", KO_AA_NO)
    write("site/sub/c.draft.html", KO_AA_NO)
    write("site/node_modules/pkg/readme.html", KO_AA_NO)


def main():
    args = sys.argv[1:]
    prefix = []
    if args[:1] == ["--wine"]:
        prefix, args = [args[1]], args[2:]
    program = os.path.abspath(args[0])
    windows = bool(prefix)
    failures = 0
    for argv, stdin, status, out, err in ROWS:
        with tempfile.TemporaryDirectory() as folder:
            pages(folder)
            env = dict(os.environ, LC_ALL="C.UTF-8")
            r = subprocess.run(prefix + [program] + argv, input=stdin if isinstance(stdin, bytes) else stdin.encode(),
                               cwd=folder,
                               capture_output=True, env=env, timeout=120)
            got_out, got_err = r.stdout.decode("utf-8", "replace"), r.stderr.decode("utf-8", "replace")
            if windows:
                got_out = got_out.replace("\r\n", "\n")
                got_err = got_err.replace("\r\n", "\n")
                # The converted page's own CR LF came through the console as CR CR LF.
                want_out = out.replace("\r\n", "\n")
                # Wine's own diagnostics, when it has any, come before the program's.
                got_err = "".join(l for l in got_err.splitlines(True)
                                  if l.startswith("talvora-cli"))
                # cmd.exe's quotes.
                want_out = want_out.replace("'my page.html'", '"my page.html"')
                want_err = err.replace("'my page.html'", '"my page.html"')
            else:
                want_out, want_err = out, err
            if (r.returncode, got_out, got_err) != (status, want_out, want_err):
                failures += 1
                print("FAIL talvora-cli %s\n  status %d, wanted %d\n  out %r\n  wanted %r\n"
                      "  err %r\n  wanted %r" % (" ".join(argv), r.returncode, status, got_out,
                                                 want_out, got_err, want_err))
    print("%d of %d message rows as expected" % (len(ROWS) - failures, len(ROWS)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
