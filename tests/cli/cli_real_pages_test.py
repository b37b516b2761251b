#!/usr/bin/env python3
"""talvora-cli on realistic generated pages of many kinds (CMS articles with menus, JSON-LD,
inline scripts and data-* JSON, e-mail tables, XHTML, srcdoc, SVG, MathML, template languages,
PHP, front matter, code and forms, server-side includes), each in references, in UTF-8, mixed,
or declared windows-1252, with LF, CR LF or mixed line ends. Lao words come from Debian's
hunspell-lo list. Each page goes through the default and the options, and must show:

- no byte changed but the marks: the output without its marks is the page, byte for byte;
- every piece of markup, URL, JSON, script, comment, template code, code and form text whole;
- each shown paragraph marked as the literal rule table marks it alone;
- html5lib's tree of the output equal to the page's, marks aside, in text only;
- each mark in the spelling of its text, and no UTF-8 in a page declared windows-1252;
- a second run leaving the file alone (same inode and times) and saying so;
- --as-window byte-identical to the window's rewrite, every run rewriting the file.

    cli_real_pages_test.py PROGRAM RULES_TOOL [WORDLIST]
"""
import os
import random
import subprocess
import sys
import tempfile

import html5lib

WORDLIST = "/usr/share/hunspell/lo_LA.dic"
ZW_REF, ZW_CHAR = "&#8203;", "\u200b"


def load_words(path):
    with open(path, encoding="utf-8") as f:
        lines = f.read().splitlines()[1:]
    words = [l.split("/")[0].strip() for l in lines]
    return [w for w in words if len(w) >= 2 and all(0x0E80 <= ord(c) <= 0x0EFF for c in w)]


def to_refs(text):
    return "".join(f"&#{ord(c)};" if 0x0E80 <= ord(c) <= 0x0EFF else c for c in text)


def refs_to_chars(text):
    out, i = [], 0
    while i < len(text):
        if text.startswith("&#", i) and text[i + 6:i + 7] == ";" and text[i + 2:i + 6].isdigit():
            cp = int(text[i + 2:i + 6])
            if 0x0E80 <= cp <= 0x0EFF or cp == 0x200B:
                out.append(chr(cp))
                i += 7
                continue
        out.append(text[i])
        i += 1
    return "".join(out)


def strip_marks(data):
    return data.replace(ZW_REF.encode(), b"").replace(ZW_CHAR.encode(), b"")


# The rule table's rewrites of letters (rules 2 to 15), which shown text may undergo.
REWRITES = [("3806", "3755 3772"), ("3763", "3789 3762"), ("3809", "3789 3784 3762"),
            ("3810", "3789 3785 3762"), ("3811", "3764 3785"), ("3812", "3765 3785"),
            ("3813", "3766 3785"), ("3814", "3767 3785"), ("3815", "3761 3785"),
            ("3816", "3771 3785"), ("3817", "3789 3784"), ("3755 3737", "3804"),
            ("3755 3745", "3805"), ("3755 3749", "3755 3772")]


def rewritten(data, encoding):
    """The bytes with the rewrites applied in both spellings, each kept in its own spelling."""
    text = data.decode(encoding)
    for find, replace in REWRITES:
        for form in (lambda cps: "".join(f"&#{c};" for c in cps.split()),
                     lambda cps: "".join(chr(int(c)) for c in cps.split())):
            text = text.replace(form(find), form(replace))
    return text.encode(encoding)


class Page:
    """One generated page: its parts are written in the page's spelling; shown paragraphs and
    protected pieces are remembered as written."""

    def __init__(self, rng, words, spelling):
        self.rng, self.words, self.spelling = rng, words, spelling
        self.shown, self.protected, self.code = [], [], []
        self.current = spelling

    def lao(self, n=None):
        n = n or self.rng.randint(2, 3)
        text = "".join(self.rng.choice(self.words) for _ in range(n))
        spelling = self.current
        if spelling == "mixed":
            spelling = self.rng.choice(["refs", "utf8"])
        return to_refs(text) if spelling in ("refs", "cp1252") else text

    def sentence(self):
        """Words of one spelling (in a mixed page, each sentence picks its own)."""
        if self.spelling == "mixed":
            self.current = self.rng.choice(["refs", "utf8"])
        n = self.rng.randint(3, 8)
        parts = [self.lao() for _ in range(n)]
        self.current = self.spelling
        return " ".join(parts) + self.rng.choice([".", "!", "", ":"])

    def p(self, tag="p"):
        text = self.sentence()
        self.shown.append(text)
        return f"<{tag}>{text}</{tag}>"

    def keep(self, text):
        self.protected.append(text)
        return text

    def code_text(self, tag):
        if self.spelling == "mixed":
            self.current = self.rng.choice(["refs", "utf8"])
        text = self.lao(4)
        self.current = self.spelling
        self.code.append(text)
        return self.keep(f"<{tag}>{text}</{tag}>")


def head(pg, title=True):
    charset = "windows-1252" if pg.spelling == "cp1252" else "utf-8"
    t = f"<title>{pg.keep(pg.lao())}</title>" if title else ""
    return (f"<!DOCTYPE html>\n<html lang=\"lo\">\n<head>\n<meta charset=\"{charset}\">\n{t}\n"
            f"<link rel=\"canonical\" href=\"{pg.keep('https://example.la/' + pg.lao() + '.html')}\">\n"
            "</head>\n<body>\n")


def cms_article(pg):
    menu = "".join(f'<li><a href="{pg.keep("/tag/" + pg.lao())}">' + pg.sentence().split(" ")[0] +
                   "</a></li>\n" for _ in range(4))
    return (head(pg) + f"<nav><ul>\n{menu}</ul></nav>\n"
            f'<form action="/search"><input name="q" value="{pg.keep(pg.lao())}"></form>\n'
            + pg.keep("<!-- wp:paragraph {\"className\":\"" + pg.lao() + "\"} -->") + "\n"
            + pg.p() + "\n" + pg.keep("<!-- /wp:paragraph -->") + "\n<article>\n"
            + pg.p("h1") + "\n" + pg.p() + "\n" + pg.p() + "\n</article>\n</body>\n</html>\n")


def json_ld(pg):
    data = ('{"@context":"https://schema.org","headline":"' + pg.lao() + '","url":"https://x.la/'
            + pg.lao() + '","keywords":["' + pg.lao() + '","' + pg.lao() + '"]}')
    return (head(pg) + pg.keep(f'<script type="application/ld+json">{data}</script>') + "\n"
            + pg.p() + "\n" + pg.p() + "\n</body>\n</html>\n")


def inline_script(pg):
    script = ('<script>var t = "' + pg.lao() + '"; if (a < b && c > d) { s = \'' + pg.lao()
              + "'; }</script>")
    div = "<div data-config='{\"title\":\"" + pg.lao() + "\",\"n\":1}' data-x=\"" + pg.lao() + "\">"
    return (head(pg) + pg.keep(script) + "\n" + pg.keep(div) + "\n" + pg.p() + "\n</div>\n"
            + pg.keep("<style>p::before{content:\"" + pg.lao() + "\"}</style>") + "\n" + pg.p()
            + "\n</body>\n</html>\n")


def email_table(pg):
    link = pg.keep("https://mail.example.la/unsubscribe?name=" + pg.lao() + "&amp;id=42")
    return (head(pg) + '<table width="600" cellpadding="0"><tr>\n'
            '<td style="font-family:Arial">' + pg.p("div") + "</td>\n"
            f'<td bgcolor="#eeeeee">{pg.p("div")}</td></tr>\n'
            f'<tr><td><a href="{link}">x</a></td></tr></table>\n</body>\n</html>\n')


def xhtml(pg):
    enc = "windows-1252" if pg.spelling == "cp1252" else "UTF-8"
    return (f'<?xml version="1.0" encoding="{enc}"?>\n'
            '<!DOCTYPE html PUBLIC "-//W3C//DTD XHTML 1.0 Strict//EN" '
            '"http://www.w3.org/TR/xhtml1/DTD/xhtml1-strict.dtd">\n'
            '<html xmlns="http://www.w3.org/1999/xhtml"><head><title>'
            + pg.keep(pg.lao()) + "</title></head>\n<body>\n" + pg.p() + "<br />\n"
            + pg.keep("<script>//<![CDATA[\nvar s = '" + pg.lao() + "';\n//]]></script>") + "\n"
            + pg.p() + "\n</body></html>\n")


def srcdoc(pg):
    inner = "&lt;p&gt;" + pg.lao() + "&lt;/p&gt;"
    return (head(pg) + pg.keep(f'<iframe srcdoc="{inner}"></iframe>') + "\n" + pg.p() + "\n"
            + pg.keep("<iframe>" + pg.lao() + "</iframe>") + "\n</body>\n</html>\n")


def svg(pg):
    return (head(pg) + pg.p() + "\n<svg viewBox=\"0 0 10 10\">"
            + pg.keep("<title>" + pg.lao() + "</title>") + "<text x=\"1\">" + pg.lao()
            + "</text>" + pg.keep("<style>text{}</style>") + "</svg>\n" + pg.p()
            + "\n</body>\n</html>\n")


def mathml(pg):
    return (head(pg) + pg.p() + "\n<math><mi>x</mi><mo>=</mo><mtext>" + pg.lao()
            + "</mtext></math>\n" + pg.p() + "\n</body>\n</html>\n")


def declaration(pg):
    return '<meta charset="windows-1252">\n' if pg.spelling == "cp1252" else ""


def jinja(pg):
    return (pg.keep("{% extends \"base.html\" %}") + "\n" + pg.keep("{% block content %}") + "\n"
            + declaration(pg)
            + "<h1>" + pg.keep("{{ _(\"" + pg.lao() + "\") }}") + "</h1>\n"
            + pg.keep("{# " + pg.lao() + " #}") + "\n"
            + pg.keep("{% if page.title == \"" + pg.lao() + "\" %}") + pg.p()
            + pg.keep("{% endif %}") + "\n"
            + pg.keep("{{- page.summary | default(\"" + pg.lao() + "\") -}}") + "\n" + pg.p()
            + "\n" + pg.keep("{% endblock %}") + "\n")


def erb(pg):
    return (head(pg) + "<p>" + pg.keep("<%= t(\"" + pg.lao() + "\") %>") + "</p>\n"
            + pg.keep("<% if items.size > 1 && name == '" + pg.lao() + "' %>") + "\n" + pg.p()
            + "\n" + pg.keep("<% end %>") + "\n" + pg.keep("<%# " + pg.lao() + " %>") + "\n"
            + pg.p() + "\n</body>\n</html>\n")


def handlebars_vue(pg):
    return (head(pg) + '<div id="app">\n'
            + pg.keep("{{#if (eq lang \"" + pg.lao() + "\")}}") + pg.p()
            + pg.keep("{{/if}}") + "\n" + pg.keep("{{{ html \"" + pg.lao() + "\" }}}") + "\n"
            + pg.keep("{{!-- " + pg.lao() + " }} --}}") + "\n"
            + "<span>" + pg.keep("{{ msg === '" + pg.lao() + "' ? a : b }}") + "</span>\n"
            + pg.p() + "\n</div>\n</body>\n</html>\n")


def php(pg):
    return (pg.keep("<?php require 'header.php'; ?>") + "\n" + head(pg)
            + "<h1>" + pg.keep("<?php echo $post->title; ?>") + "</h1>\n"
            + pg.keep("<?php if ($post->lang == '" + pg.lao() + "') { echo '<b>'; } ?>") + "\n"
            + pg.p() + "\n" + pg.keep("<?= $t->get('" + pg.lao() + "') ?>") + "\n" + pg.p()
            + "\n</body>\n</html>\n")


def front_matter(pg):
    fence = pg.rng.choice(["---", "+++"])
    sep = ":" if fence == "---" else " ="
    matter = (f"{fence}\ntitle{sep} \"{pg.lao()}\"\ntags{sep} [\"{pg.lao()}\"]\n{fence}\n")
    return pg.keep(matter) + declaration(pg) + "<article>\n" + pg.p() + "\n" + pg.p() + "\n</article>\n"


def code_and_forms(pg):
    return (head(pg) + pg.p() + "\n" + pg.code_text("pre") + "\n<p>" + pg.code_text("code")
            + "</p>\n<p>" + pg.code_text("kbd") + "<br>" + pg.code_text("samp") + "</p>\n"
            + "<select name=\"c\">" + pg.code_text("option") + "<option value=\"2\">"
            + pg.keep(pg.lao()) + "</select>\n" + pg.p() + "\n</body>\n</html>\n")


def includes_and_comments(pg):
    return (head(pg) + pg.keep("<!--#include virtual=\"/" + pg.lao() + ".html\" -->") + "\n"
            + pg.keep("<!--[if IE]><p>" + pg.lao() + "</p><![endif]-->") + "\n" + pg.p() + "\n"
            + pg.keep("<textarea>" + pg.lao() + "</textarea>") + "\n"
            + pg.keep("<noembed>" + pg.lao() + "</noembed>") + "\n" + pg.p()
            + "\n</body>\n</html>\n")


KINDS = [cms_article, json_ld, inline_script, email_table, xhtml, srcdoc, svg, mathml, jinja, erb,
         handlebars_vue, php, front_matter, code_and_forms, includes_and_comments]
TEMPLATE_KINDS = {jinja, erb, handlebars_vue, php, front_matter}


def with_line_ends(text, ends, rng):
    if ends == "lf":
        return text
    if ends == "crlf":
        return text.replace("\n", "\r\n")
    return "".join(c if c != "\n" else rng.choice(["\n", "\r\n", "\r"]) for c in text)


def encode(text, spelling):
    return text.encode("cp1252" if spelling == "cp1252" else "utf-8")


class Tools:
    def __init__(self, program, rules_tool):
        self.program, self.rules_tool = program, rules_tool

    def cli(self, args, cwd, stdin=b""):
        return subprocess.run([self.program, "--no-progress"] + args, cwd=cwd, input=stdin,
                              capture_output=True, timeout=120)

    def rules(self, texts):
        """Each text (references) through the literal rule table."""
        data = "\0".join(texts).encode("ascii")
        r = subprocess.run([self.rules_tool, "rules"], input=data, capture_output=True,
                           check=True, timeout=120)
        return r.stdout.decode("ascii").split("\0")

    def window(self, path):
        return subprocess.run([self.rules_tool, "window", path], capture_output=True,
                              check=True, timeout=120).stdout


def rewritten_chars(text):
    for find, replace in REWRITES:
        text = text.replace("".join(chr(int(c)) for c in find.split()),
                            "".join(chr(int(c)) for c in replace.split()))
    return text


def tree(data, spelling, drop_marks):
    """html5lib's tree as lines: elements with their attributes, text, comments."""
    doc = html5lib.parse(data, treebuilder="dom",
                         transport_encoding="cp1252" if spelling == "cp1252" else "utf-8")
    lines = []

    def walk(node, depth):
        text = []  # the DOM builder gives each reference a text node: consecutive ones as one

        def flush():
            if text:
                joined = "".join(text)
                lines.append("  " * depth + repr(rewritten_chars(joined)))
                text.clear()

        for child in node.childNodes:
            if child.nodeType == child.TEXT_NODE:
                text.append(child.data.replace(ZW_CHAR, "") if drop_marks else child.data)
                continue
            flush()
            if child.nodeType == child.ELEMENT_NODE:
                attrs = sorted((a.name, a.value) for a in child.attributes.values()) \
                    if child.attributes else []
                lines.append("  " * depth + f"<{child.namespaceURI} {child.tagName} {attrs}>")
                walk(child, depth + 1)
            else:
                lines.append("  " * depth + f"#{child.nodeType} {getattr(child, 'data', '')!r}")
        flush()

    walk(doc, 0)
    return lines


def stat_of(path):
    st = os.stat(path)
    return (st.st_ino, st.st_mtime_ns, st.st_ctime_ns)


def check_page(tools, name, kind, page, data, folder):
    problems = []
    path = os.path.join(folder, "p.html")
    with open(path, "wb") as f:
        f.write(data)
    spelling = page.spelling

    # The rule table's marks for each shown paragraph and each code text, alone.
    sources = page.shown + page.code
    marked = tools.rules([to_refs(refs_to_chars(t)) for t in sources])

    def in_spelling(original, refs_result):
        if spelling == "utf8" or (spelling == "mixed" and "&#" not in original):
            return refs_to_chars(refs_result)
        return refs_result

    shown_marked = [in_spelling(t, m) for t, m in zip(page.shown, marked[:len(page.shown)])]
    code_marked = [in_spelling(t, m) for t, m in zip(page.code, marked[len(page.shown):])]

    # The default.
    r = tools.cli(["p.html"], folder)
    out = open(path, "rb").read()
    if r.returncode != 0:
        problems.append(f"status {r.returncode}: {r.stderr!r}")
    enc = "cp1252" if spelling == "cp1252" else "utf-8"
    if rewritten(strip_marks(out), enc) != rewritten(data, enc):
        problems.append("bytes other than marks changed")
    if r.stdout != b"Converting 1 file ...\np.html converted\n1 file converted\n":
        problems.append(f"log {r.stdout!r}")
    text_out = out.decode("cp1252" if spelling == "cp1252" else "utf-8")
    for piece in page.protected:
        if text_out.count(piece) != page_text(page, data).count(piece):
            problems.append(f"protected piece changed: {piece[:60]!r}")
    for original, want in zip(page.shown, shown_marked):
        if want not in text_out:
            problems.append(f"paragraph not marked as the rules say: {original[:40]!r}")
    if ZW_REF not in text_out and ZW_CHAR not in text_out:
        problems.append("no mark at all")
    if spelling in ("refs", "cp1252") and ZW_CHAR in text_out:
        problems.append("a UTF-8 mark in a page of references")
    if spelling == "utf8" and ZW_REF in text_out:
        problems.append("a reference mark in a UTF-8 page")
    if spelling == "cp1252" and sum(b >= 0x80 for b in out) != sum(b >= 0x80 for b in data):
        problems.append("UTF-8 bytes in a windows-1252 page")
    if tree(data, spelling, False) != tree(out, spelling, True):
        problems.append("html5lib's tree differs beyond the marks in text")
    # Filtering gives the same bytes.
    if tools.cli(["-"], folder, data).stdout != out:
        problems.append("the filter differs from the file's conversion")

    # A second run leaves the file alone and says so.
    before = stat_of(path)
    again = tools.cli(["p.html"], folder)
    if stat_of(path) != before or open(path, "rb").read() != out:
        problems.append("the second run touched the file")
    if again.stdout != b"Converting 1 file ...\np.html unchanged\n0 files converted, 1 unchanged\n":
        problems.append(f"second run's log {again.stdout!r}")
    check = tools.cli(["--check", "p.html"], folder)
    if check.returncode != 0:
        problems.append("--check finds the converted page would change")

    # --strip gives the page back.
    strip = tools.cli(["--strip", "-"], folder, out)
    if strip.stdout != strip_marks(out):
        problems.append("--strip does not remove exactly the marks")

    # --mark-code adds the rules' marks to code and form text, and nothing else changes.
    mark_code = tools.cli(["--mark-code", "-"], folder, data).stdout
    code_out = mark_code.decode("cp1252" if spelling == "cp1252" else "utf-8")
    if rewritten(strip_marks(mark_code), enc) != rewritten(data, enc):
        problems.append("--mark-code changed bytes other than marks")
    for original, want in zip(page.code, code_marked):
        if want not in code_out:
            problems.append(f"--mark-code: code not marked: {original[:40]!r}")

    # --no-templates reads template code as text: more marks, the rest as the default.
    no_templates = tools.cli(["--no-templates", "-"], folder, data).stdout
    if rewritten(strip_marks(no_templates), enc) != rewritten(data, enc):
        problems.append("--no-templates changed bytes other than marks")
    marks = (ZW_CHAR.encode(), ZW_REF.encode())
    if kind in TEMPLATE_KINDS and sum(no_templates.count(m) for m in marks) <= \
            sum(out.count(m) for m in marks):
        problems.append("--no-templates marks no template text")

    # --utf8: Lao and marks of the text as UTF-8, but never in a page declared windows-1252.
    utf8 = tools.cli(["--utf8", "-"], folder, data).stdout
    if spelling == "cp1252":
        if utf8 != out:
            problems.append("--utf8 changed a windows-1252 page")
    elif spelling == "utf8" and utf8 != out:
        problems.append("--utf8 differs from the default on a UTF-8 page")
    elif refs_to_chars(rewritten(strip_marks(utf8), enc).decode("utf-8")) != \
            refs_to_chars(rewritten(data, enc).decode("utf-8")):
        problems.append("--utf8 changed more than the spelling and the marks")

    # --as-window: the window's rewrite exactly, every run rewriting the file.
    with open(path, "wb") as f:
        f.write(data)
    window = tools.window(path)
    w = tools.cli(["--as-window", "p.html"], folder)
    if open(path, "rb").read() != window:
        problems.append("--as-window differs from the window's rewrite")
    if w.stdout != b"Inserting 1 files ...\np.html inserted\n1 files inserted\n":
        problems.append(f"--as-window's log {w.stdout!r}")
    inode = os.stat(path).st_ino
    tools.cli(["--as-window", "p.html"], folder)
    if os.stat(path).st_ino == inode:
        problems.append("--as-window did not rewrite the file again")
    return [f"{name}: {p}" for p in problems]


def page_text(page, data):
    return data.decode("cp1252" if page.spelling == "cp1252" else "utf-8")


def main():
    program, rules_tool = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    words = load_words(sys.argv[3] if len(sys.argv) > 3 else WORDLIST)
    tools = Tools(program, rules_tool)
    rng = random.Random(3713)
    failures, pages = [], 0
    spellings = ["refs", "utf8", "mixed", "cp1252"]
    for n, kind in enumerate(KINDS):
        for k, spelling in enumerate(spellings):
            ends = ["lf", "crlf", "mixed"][(n + k) % 3]
            page = Page(rng, words, spelling)
            text = with_line_ends(kind(page), ends, rng)
            if ends != "lf":
                # Pieces holding line ends are kept as written only with LF ends.
                page.protected = [p for p in page.protected if "\n" not in p]
            name = f"{kind.__name__}/{spelling}/{ends}"
            with tempfile.TemporaryDirectory() as folder:
                failures += check_page(tools, name, kind, page, encode(text, spelling), folder)
            pages += 1
    for f in failures:
        print("FAIL " + f)
    print(f"{pages} pages checked, {len(failures)} problems")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
