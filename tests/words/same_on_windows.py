#!/usr/bin/env python3
"""talvora-cli --words gives the same bytes on Linux and on Windows (talvora-cli.exe under
Wine): on Debian's Lao messages and hunspell-lo's words glued in pairs, as UTF-8 and as
references, as whole text and as the text of a page, with and without a --words-file.

Usage: same_on_windows.py LINUX_CLI WINDOWS_CLI [WINE]"""
import os
import random
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from compare_with_icu import hunspell_words, lao_messages  # noqa: E402


def references(text):
    return "".join("&#%d;" % ord(c) if "\u0e80" <= c <= "\u0eff" else c for c in text)


def main():
    linux, windows = sys.argv[1], sys.argv[2]
    wine = sys.argv[3] if len(sys.argv) > 3 else "wine"
    words = hunspell_words()
    random.Random(40).shuffle(words)
    lines = lao_messages() + [a + b for a, b in zip(words[0::2], words[1::2])]
    utf8 = ("\n".join(lines) + "\n").encode("utf-8")
    refs = references("\n".join(lines) + "\n").encode("ascii", "xmlcharrefreplace")
    page = ("<!DOCTYPE html>\n<title>ລາວ</title>\n" +
            "".join("<p>%s<b>%s</b></p>\n" % (references(l[: len(l) // 2]), references(l[len(l) // 2:]))
                    for l in lines)).encode("ascii", "xmlcharrefreplace")
    with tempfile.TemporaryDirectory() as tmp:
        names = os.path.join(tmp, "names.txt")
        with open(names, "w", encoding="utf-8") as f:
            f.write("ສົມພອນ\nລະຫັດຜ່ານ\n&#3757;&#3761;&#3732;&#3733;&#3760;&#3778;&#3737;&#3745;&#3761;&#3732;\n")
        cases = [
            ("UTF-8", ["--words", "--utf8"], utf8),
            ("references", ["--words"], refs),
            ("a page's text", ["--words", "--skip-markup"], page),
            ("a --words-file", ["--words", "--utf8", "--words-file", names], utf8),
        ]
        failed = 0
        for what, options, data in cases:
            # Wine is given the names as Windows sees them.
            win_options = [("Z:" + o.replace("/", "\\")) if o == names else o for o in options]
            a = subprocess.run([linux] + options + ["-"], input=data, capture_output=True)
            b = subprocess.run([wine, windows] + win_options + ["-"], input=data,
                               capture_output=True)
            same = a.returncode == b.returncode == 0 and a.stdout == b.stdout
            marks = a.stdout.count(b"&#8203;") + a.stdout.count("\u200b".encode())
            print("%s: %s (%d bytes, %d marks)" % (what, "identical" if same else "DIFFERENT",
                                                   len(a.stdout), marks))
            if not same:
                failed += 1
                sys.stderr.write(b.stderr.decode("utf-8", "replace")[:500])
            if marks == 0:
                failed += 1
                print("%s: no marks at all" % what)
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
