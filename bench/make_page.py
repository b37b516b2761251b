#!/usr/bin/env python3
"""Writes a generated Lao HTML page of about --size bytes to standard output (or --out).

The page is made reproducibly (the same --seed gives the same bytes) from the hunspell-lo word
list: real Lao words written as decimal references, in paragraphs with markup, punctuation,
entities, spaces, some old break marks and mixed line ends (mostly CR LF, some LF and CR).
"""
import argparse
import random
import re
import sys

DIC = "/usr/share/hunspell/lo_LA.dic"


def load_words(path):
    words = []
    with open(path, encoding="utf-8", errors="replace") as f:
        next(f)  # the word count
        for line in f:
            word = line.strip().split("/")[0]
            if word and all(0x0E80 <= ord(c) <= 0x0EFF for c in word):
                words.append("".join("&#%d;" % ord(c) for c in word))
    return words


def make_page(size, seed, words, markup=False):
    rng = random.Random(seed)
    ends = ["\r\n"] * 8 + ["\n", "\r"]
    out = ['<!DOCTYPE html>\r\n<html lang="lo">\r\n<head>\r\n<meta charset="windows-1252">\r\n',
           "<title>%s %s</title>\r\n</head>\r\n" % (rng.choice(words), rng.choice(words)),
           '<body style="font-family: Zorta">\r\n']
    total = sum(len(s) for s in out)
    closing = "</body>\r\n</html>\r\n"
    while total < size - len(closing):
        parts = ["<p>" if rng.random() < 0.9 else '<p class="note">']
        for _ in range(rng.randint(8, 40)):
            r = rng.random()
            word = rng.choice(words)
            if r < 0.04:
                word = "<b>%s</b>" % word
            elif r < 0.06:
                word = '<a href="page%d.html">%s</a>' % (rng.randint(1, 99), word)
            elif r < 0.08:
                word = "(%s)" % word
            elif r < 0.09:
                word = "&quot;%s&quot;" % word
            elif r < 0.095:
                word = "&lt;%s&gt;" % word
            if markup:
                # Every word in markup of its own, as pages made by editors often have it.
                word = '<span class="w" data-n="%d">%s</span>' % (len(parts), word)
            parts.append(word)
            r = rng.random()
            if r < 0.05:
                parts.append("&#8203;")  # an old mark between words
            elif r < 0.35:
                parts.append(rng.choice([" ", " ", " ", " ", ". ", ", ", "; ", ": ", "! ", "? ", " - "]))
            if rng.random() < 0.03:
                parts.append(rng.choice(ends))
        parts.append("</p>" + rng.choice(ends))
        chunk = "".join(parts)
        out.append(chunk)
        total += len(chunk)
    out.append(closing)
    page = "".join(out)
    if len(page) > size:
        # Cut at the end of a line, keeping the page's end.
        cut = page.rfind("\n", 0, max(0, size - len(closing)))
        page = page[: cut + 1] + closing if cut > 0 else page
    return page


def as_utf8(page):
    """The page with every Lao reference and mark as its UTF-8 character (what
    laoReferencesToChars does), declaring UTF-8."""
    page = page.replace('<meta charset="windows-1252">', '<meta charset="utf-8">')

    def char(m):
        code = int(m.group(1))
        return chr(code) if 0x0E80 <= code <= 0x0EFF or code == 0x200B else m.group(0)

    return re.sub(r"&#([0-9]{4});", char, page).encode("utf-8")


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--size", type=int, required=True, help="page size in bytes (about)")
    ap.add_argument("--seed", type=int, default=1, help="random seed (default 1)")
    ap.add_argument("--out", help="file to write (default: standard output)")
    ap.add_argument("--dic", default=DIC, help="hunspell word list (default %(default)s)")
    ap.add_argument("--markup", action="store_true", help="every word in a <span> with attributes")
    ap.add_argument("--utf8", action="store_true",
                    help="the same page with its Lao and marks as UTF-8 characters (declared UTF-8)")
    args = ap.parse_args()
    page = make_page(args.size, args.seed, load_words(args.dic), args.markup)
    page = as_utf8(page) if args.utf8 else page.encode("ascii")
    if args.out:
        with open(args.out, "wb") as f:
            f.write(page)
    else:
        sys.stdout.buffer.write(page)


if __name__ == "__main__":
    main()
