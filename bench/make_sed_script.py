#!/usr/bin/env python3
"""make_sed_script.py OUTDIR: writes OUTDIR/rules.sed and OUTDIR/rules.pl from transform/rules.h.

Both apply the 155 rules literally, one after the other, as a user would without Talvora:
  LC_ALL=C sed -f rules.sed < page.html > out.html     (or sed -i -f rules.sed page.html)
  perl rules.pl < page.html > out.html
sed works line by line, which gives the same bytes because no rule text holds a line break.
Every character is written in a form the tool takes literally: bracket expressions in sed's
patterns, backslash escapes in its replacements, \\Q...\\E and plain variables in perl.
"""
import os
import re
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
RULES_H = os.path.join(HERE, "..", "transform", "rules.h")
MARK = "&#8203;"


def c_string(body):
    return re.sub(r'\\(.)', r'\1', body)


def expand(notation):
    """The characters of a rule text written in the table's notation."""
    out, i = [], 0
    while i < len(notation):
        if notation[i] == " ":
            i += 1
        elif notation[i] == '"':
            close = notation.index('"', i + 1)
            out.append(notation[i + 1:close])
            i = close + 1
        elif notation.startswith("ZW", i):
            out.append(MARK)
            i += 2
        else:
            number = notation[i:i + 4]
            if not number.isdigit():
                raise ValueError("bad token in %r" % notation)
            out.append("&#%s;" % number)
            i += 4
    return "".join(out)


def read_rules(path=RULES_H):
    text = open(path, encoding="utf-8").read()
    start = text.index("kRules =")
    table = text[start:text.index("\n});", start)]
    row = re.compile(r'\{(\d+), "((?:[^"\\]|\\.)*)", "((?:[^"\\]|\\.)*)"\}')
    rules = [(int(n), expand(c_string(f)), expand(c_string(r))) for n, f, r in row.findall(table)]
    if not rules or [n for n, _, _ in rules] != list(range(1, len(rules) + 1)):
        raise ValueError("expected rules numbered 1, 2, ... in order in " + path)
    return rules


def sed_pattern(s):
    out = []
    for c in s:
        if c.isalnum() and c.isascii():
            out.append(c)
        elif c in "^]\\\n":
            raise ValueError("character %r has no literal bracket form" % c)
        else:
            out.append("[%s]" % c)
    return "".join(out)


def sed_replacement(s):
    if "\n" in s:
        raise ValueError("line break in a replacement")
    return "".join("\\" + c if c in "\\&/" else c for c in s)


def perl_quote(s):
    return "'" + s.replace("\\", "\\\\").replace("'", "\\'") + "'"


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__.splitlines()[0])
    outdir = sys.argv[1]
    os.makedirs(outdir, exist_ok=True)
    rules = read_rules()
    with open(os.path.join(outdir, "rules.sed"), "w", encoding="ascii", newline="\n") as f:
        f.write("# The 155 break-mark rules of Talvora, generated from transform/rules.h.\n")
        f.write("# Run with LC_ALL=C so that every byte is one character.\n")
        for n, find, repl in rules:
            f.write("s/%s/%s/g\n" % (sed_pattern(find), sed_replacement(repl)))
    with open(os.path.join(outdir, "rules.pl"), "w", encoding="ascii", newline="\n") as f:
        f.write("#!/usr/bin/perl\n")
        f.write("# The 155 break-mark rules of Talvora, generated from transform/rules.h:\n")
        f.write("# perl rules.pl < in.html > out.html\n")
        f.write("use strict;\nuse warnings;\nbinmode STDIN;\nbinmode STDOUT;\n")
        f.write("local $/;\nmy $t = <STDIN> // '';\nmy @rules = (\n")
        for n, find, repl in rules:
            f.write("    [%s, %s],\n" % (perl_quote(find), perl_quote(repl)))
        f.write(");\nfor my $r (@rules) {\n    my ($f, $s) = @$r;\n    $t =~ s/\\Q$f\\E/$s/g;\n}\n")
        f.write("print $t;\n")


if __name__ == "__main__":
    main()
