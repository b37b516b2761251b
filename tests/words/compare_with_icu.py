#!/usr/bin/env python3
"""talvora-cli --words held against ICU's word boundaries (icu_word_boundaries, linked with the
system's ICU), on the Lao messages of Debian packages' translations and on hunspell-lo's words
alone and glued in pairs and triples. Prints the figures and examples of every kind of
difference; fails when a figure misses its bound.

Usage: compare_with_icu.py CLI ORACLE [--rules] [--report]"""
import argparse
import os
import random
import struct
import subprocess
import sys

PACKAGES = ["cinnamon-l10n", "iso-codes", "vlc-l10n", "filezilla-common", "libfilezilla-common"]
ZW = "\u200b"


def is_lao(c):
    return "\u0e80" <= c <= "\u0eff"


def mo_strings(path):
    """The translations in a gettext .mo file."""
    data = open(path, "rb").read()
    magic = struct.unpack("<I", data[:4])[0]
    e = "<" if magic == 0x950412DE else ">"
    _, n, _, tr = struct.unpack(e + "4I", data[4:20])
    for i in range(n):
        length, offset = struct.unpack(e + "2I", data[tr + 8 * i:tr + 8 * i + 8])
        for s in data[offset:offset + length].split(b"\0"):
            yield s.decode("utf-8", "replace")


def lao_messages():
    files = []
    for p in PACKAGES:
        listing = subprocess.run(["dpkg", "-L", p], capture_output=True, text=True)
        if listing.returncode != 0:
            sys.exit("package %s is not installed" % p)
        files += [f for f in listing.stdout.split("\n")
                  if f.endswith(".mo") and ("/lo/" in f or "/lo_LA/" in f)]
    if not files:
        sys.exit("no Lao translations found in %s" % ", ".join(PACKAGES))
    lines = set()
    for f in files:
        for s in mo_strings(f):
            for line in s.replace(ZW, "").replace("|", " ").split("\n"):
                if any(is_lao(c) for c in line):
                    lines.add(line.strip())
    return sorted(lines)


def hunspell_words():
    words = []
    with open("/usr/share/hunspell/lo_LA.dic", encoding="utf-8") as f:
        next(f)
        for line in f:
            w = line.split("/")[0].strip()
            if w and all(is_lao(c) for c in w):
                words.append(w)
    return words


def run(command, lines):
    out = subprocess.run(command, input="\n".join(lines) + "\n", capture_output=True,
                         text=True, check=True).stdout
    result = out.split("\n")[:-1]
    assert len(result) == len(lines), (command, len(result), len(lines))
    return result


def cuts(marked, mark):
    """The line without its marks, and the positions of the marks in it."""
    text, at = [], set()
    for c in marked:
        if c == mark:
            at.add(len(text))
        else:
            text.append(c)
    return "".join(text), at


def context(text, pos, cut_marks):
    lo, hi = pos, pos
    while lo > 0 and is_lao(text[lo - 1]) and pos - lo < 12:
        lo -= 1
    while hi < len(text) and is_lao(text[hi]) and hi - pos < 12:
        hi += 1
    return "".join(("|" if k in cut_marks else "") + text[k] for k in range(lo, hi))[0:60]


def kind(text, pos):
    after = text[pos] if pos < len(text) else ""
    before = text[pos - 1]
    if after == "\u0ec6":
        return "before ໆ (U+0EC6)"
    if "\u0ec0" <= before <= "\u0ec4":
        return "after a leading vowel"
    return "between words"


def compare_messages(cli, oracle, rules):
    lines = lao_messages()
    mode = [cli, "--utf8", "-"] if rules else [cli, "--words", "--utf8", "-"]
    ours = run(mode, lines)
    # ICU is asked about the letters the mode leaves: the rules rewrite some, words none.
    texts = [cuts(o, ZW)[0] for o in ours]
    if not rules and texts != lines:
        sys.exit("the word mode changed a letter")
    icu = run([oracle], texts)
    letters = sum(1 for line in lines for c in line if is_lao(c))
    both = extra_n = missed_n = 0
    extra, missed = {}, {}
    for line, o, i in zip(lines, ours, icu):
        ot, om = cuts(o, ZW)
        it, im = cuts(i, "|")
        if rules:
            # The rules also mark the end of a run; only marks between two letters compare.
            om = {p for p in om if 0 < p < len(ot) and is_lao(ot[p - 1]) and is_lao(ot[p])}
        assert it == ot, (line, ot, it)
        both += len(om & im)
        for p in sorted(om - im):
            extra_n += 1
            extra.setdefault(kind(ot, p), []).append(context(ot, p, om))
        for p in sorted(im - om):
            missed_n += 1
            k = "before ໆ (U+0EC6)" if p < len(ot) and ot[p] == "\u0ec6" else \
                "after ໆ (U+0EC6)" if ot[p - 1] == "\u0ec6" else \
                "next to a digit" if "\u0ed0" <= ot[p - 1] <= "\u0ed9" or (p < len(ot) and "\u0ed0" <= ot[p] <= "\u0ed9") else \
                "between words"
            missed.setdefault(k, []).append(context(ot, p, om) + " (ICU " + context(ot, p, im) + ")")
    ours_n, icu_n = both + extra_n, both + missed_n
    precision = both / ours_n if ours_n else 1.0
    recall = both / icu_n if icu_n else 1.0
    name = "rules" if rules else "words"
    print("%s mode on %d messages (%d Lao letters): %d marks, %d ICU boundaries, %d shared" %
          (name, len(lines), letters, ours_n, icu_n, both))
    print("  precision %.2f%%, recall %.2f%%, %.1f marks inside an ICU word per 1,000 letters" %
          (100 * precision, 100 * recall, 1000 * extra_n / letters))
    for title, table in (("marks not on an ICU boundary", extra), ("ICU boundaries not marked", missed)):
        for k, examples in sorted(table.items(), key=lambda kv: -len(kv[1])):
            print("  %s, %s: %d, e.g. %s" % (title, k, len(examples), "  ".join(examples[:4])))
    return precision, recall


def compare_words(cli):
    words = hunspell_words()
    rnd = random.Random(32)
    shuffled = words[:]
    rnd.shuffle(shuffled)
    groups = [[w] for w in words]
    groups += [shuffled[k:k + 2] for k in range(0, len(shuffled) - 1, 2)]
    rnd.shuffle(shuffled)
    groups += [shuffled[k:k + 3] for k in range(0, len(shuffled) - 2, 3)]
    out = run([cli, "--words", "--utf8", "-"], ["".join(g) for g in groups])
    total = split = 0
    examples = []
    for g, o in zip(groups, out):
        text, marks = cuts(o, ZW)
        at = 0
        for w in g:
            total += 1
            inside = [p for p in marks if at < p < at + len(w)]
            if inside:
                split += 1
                if len(examples) < 6:
                    examples.append(context(text, inside[0], marks))
            at += len(w)
    print("hunspell-lo's %d words alone, in pairs and in triples: %d of %d words split "
          "(%.2f in 1,000), e.g. %s" % (len(words), split, total, 1000 * split / total,
                                        "  ".join(examples)))
    return split / total


def check_words_file(cli):
    """Words of a --words-file are never split, wherever they stand: made-up names (one written
    as references) and words the dictionary alone splits."""
    import tempfile
    names = ["ສົມພອນ", "ບຸນມີໄຊ", "ວຽງຄຳຂອງ", "ພູຊາງທອງ", "ລະຫັດຜ່ານ", "ອັດຕະໂນມັດ"]
    glue = ["ປະເທດ", "ລາວ", "ທ່ານ", "ກະລຸນາ", "ຂອງ", "ມາ"]
    lines = [a + n + b for n in names for a in glue + [""] for b in glue + [""]]
    lines += [n + m for n in names for m in names]
    with tempfile.NamedTemporaryFile("w", suffix=".txt", encoding="utf-8", delete=False) as f:
        f.write("# names\n" + "".join("&#%d;" % ord(c) for c in names[0]) + "\r\n")
        f.write("\n".join(names[1:]) + "\n")
        path = f.name
    try:
        plain = run([cli, "--words", "--utf8", "-"], lines)
        out = run([cli, "--words", "--words-file", path, "--utf8", "-"], lines)
    finally:
        os.unlink(path)
    # A line splits a given word when the word is in its text but not in it as one piece.
    split = [o for o in out for n in names if n in o.replace(ZW, "") and n not in o]
    splits_without = sum(1 for o in plain for n in names if n in o.replace(ZW, "") and n not in o)
    print("--words-file: %d splits of a given word in %d lines (%d without the file)" %
          (len(split), len(lines), splits_without))
    return not split and splits_without > 0


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("cli")
    ap.add_argument("oracle")
    ap.add_argument("--report", action="store_true", help="both modes, no bounds")
    a = ap.parse_args()
    precision, recall = compare_messages(a.cli, a.oracle, False)
    if a.report:
        compare_messages(a.cli, a.oracle, True)
    split = compare_words(a.cli)
    words_file_ok = check_words_file(a.cli)
    failed = []
    if not words_file_ok:
        failed.append("a --words-file word split, or none split without the file")
    if precision < 0.995:
        failed.append("fewer than 99.5% of the marks on an ICU boundary")
    if recall < 0.99:
        failed.append("fewer than 99% of ICU's boundaries marked")
    if split > 0.001:
        failed.append("more than 1 word in 1,000 split")
    if failed and not a.report:
        sys.exit("FAILED: " + "; ".join(failed))


if __name__ == "__main__":
    main()
