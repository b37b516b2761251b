#!/usr/bin/env python3
"""Writes the sample pages in samples/: Lao HTML pages that hold their Lao text as decimal
references, built from real words of Debian's hunspell-lo word list with a fixed seed, so that
the same files come out on every run.

usage: samples/make_samples.py [WORDLIST]   (default /usr/share/hunspell/lo_LA.dic)
"""
import pathlib
import random
import sys

HERE = pathlib.Path(__file__).resolve().parent


def load_words(path):
    lines = pathlib.Path(path).read_text(encoding="utf-8").splitlines()[1:]
    words = [l.split("/")[0].strip() for l in lines]
    return [w for w in words if w and all(0x0E80 <= ord(c) <= 0x0EFF for c in w)]


def ref(text):
    """Lao characters as decimal references; everything else as it is."""
    return "".join(f"&#{ord(c)};" if 0x0E80 <= ord(c) <= 0x0EFF else c for c in text)


def sentence(rng, words, old_marks=False):
    n = rng.randint(4, 12)
    parts = []
    for k in range(n):
        w = ref(rng.choice(words))
        if old_marks and rng.random() < 0.3:
            # A page converted before: marks after some letters.
            w = w.replace(";", ";&#8203;", 1)
        parts.append(w)
        if k < n - 1:
            parts.append(rng.choice([" ", " ", "", ", ", " (" + ref(rng.choice(words)) + ") "]))
    return "".join(parts) + rng.choice([".", "!", "?", ":", ""])


def page(rng, words, title, paragraphs, old_marks, extra=""):
    lines = [
        "<!DOCTYPE html>",
        '<html lang="lo">',
        "<head>",
        '<meta charset="windows-1252">',
        f"<title>{ref(title)}</title>",
        "</head>",
        '<body style="font-family: Zorta">',
        f"<h1>{ref(title)}</h1>",
    ]
    for _ in range(paragraphs):
        lines.append(f"<p>{sentence(rng, words, old_marks)} {sentence(rng, words, old_marks)}</p>")
    lines.append(extra)
    lines += ["</body>", "</html>"]
    return lines


def main():
    words = load_words(sys.argv[1] if len(sys.argv) > 1 else "/usr/share/hunspell/lo_LA.dic")
    rng = random.Random(3713)

    # CR LF throughout, the form the pages usually have.
    news = page(rng, words, "ຂ່າວລາວ", 12, False,
                f'<p><a href="news.html" title="{ref("ຂ່າວ")}">{ref("ອ່ານຕໍ່")}</a> &lt;{ref("ໃໝ່")}&gt; &quot;{ref("ລາວ")}&quot;</p>')
    (HERE / "news.html").write_bytes("\r\n".join(news).encode("ascii") + b"\r\n")

    # Mixed line ends (LF, CR, CR LF), old marks, a comment, a last line without a line end.
    mixed = page(rng, words, "ບົດຄວາມ", 10, True,
                 f"<!-- {ref('ກ')} --><p>{ref('ສັກກຣາຊ')} - {ref('ກຣາບ')}</p>")
    ends = ["\n", "\r", "\r\n"]
    body = "".join(line + ends[k % 3] for k, line in enumerate(mixed[:-1])) + mixed[-1]
    (HERE / "mixed-line-ends.html").write_bytes(body.encode("ascii"))

    # Legacy code points that the rules replace, the HO pairs, and non-ASCII bytes around them.
    legacy = page(rng, words, "ຫນັງສື", 4, False,
                  "<p>&#3806;&#3763;&#3809;&#3810;&#3811;&#3812;&#3813;&#3814;&#3815;&#3816;&#3817;</p>\r\n"
                  f"<p>{ref('ຫນ')} {ref('ຫມ')} {ref('ຫລ')} &#x0E81; \xa9 Zorta</p>")
    (HERE / "legacy.htm").write_bytes("\r\n".join(legacy).encode("latin-1") + b"\r\n")


if __name__ == "__main__":
    main()
