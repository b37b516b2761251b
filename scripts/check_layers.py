#!/usr/bin/env python3
"""Fails on any include that goes against the layer order of the tree.

The layers, lowest first: transform/ (the rule table and its engines: text only), files/ (every
operating-system call behind FileService), runs/ (runs over files), selection/, the window (app/,
with one backend folder per toolkit), cli/, and beside it capi/ (the C library) and web/ (the
WebAssembly module, over transform/ alone). A file may include headers of its own layer and of
the layers listed for it below, nothing else; a window toolkit's headers only in its backend.

    scripts/check_layers.py [ROOT]      check the tree at ROOT (default: the repository)
"""
import pathlib
import re
import sys

CORE = ["transform", "files", "runs", "selection"]
# Layer (a folder, the longest matching prefix wins) -> the layers it may include.
MAY_USE = {
    "transform": [],
    "files": ["transform"],
    "runs": ["transform", "files"],
    "selection": ["transform", "files", "runs"],
    "app": CORE,
    "app/qt": CORE + ["app"],
    "app/win32": CORE + ["app"],
    "cli": CORE,
    "capi": CORE,
    "bench": CORE + ["cli"],
    # The benchmark of the real Qt window.
    "bench/window": CORE + ["app", "app/qt", "app/win32"],
    "fuzz": CORE,
    # The WebAssembly module's entry: the conversion alone, no files.
    "web": ["transform"],
    "tests": CORE + ["app", "app/qt", "app/win32", "cli", "capi", "tests"],
}
# System headers that belong to one place only.
TOOLKIT_HEADERS = [
    (re.compile(r"^<Q"), ("app/qt", "tests/gui", "bench/window"), "a Qt header"),
    (re.compile(r"^<(windows|shellapi|commctrl|commdlg|shlobj|wincodec)\.h>$", re.I),
     ("files", "app/win32", "cli", "tests", "bench/window"), "a Windows header"),
]
SOURCE_SUFFIXES = {".h", ".hpp", ".cpp", ".cc"}
INCLUDE = re.compile(r'^\s*#\s*include\s+([<"][^>"]+[>"])')


def layer_of(path: str):
    best = None
    for layer in MAY_USE:
        if path == layer or path.startswith(layer + "/"):
            if best is None or len(layer) > len(best):
                best = layer
    return best


def check(root: pathlib.Path):
    problems = []
    for file in sorted(root.rglob("*")):
        rel = file.relative_to(root).as_posix()
        if file.suffix not in SOURCE_SUFFIXES or rel.startswith(("build", ".git")):
            continue
        own = layer_of(rel)
        if own is None:
            continue
        allowed = set(MAY_USE[own]) | {own}
        for number, line in enumerate(file.read_text(errors="replace").splitlines(), 1):
            m = INCLUDE.match(line)
            if not m:
                continue
            target = m.group(1)
            if target.startswith('"'):
                name = target.strip('"')
                used = layer_of(name)
                if used is not None and used not in allowed:
                    problems.append(f"{rel}:{number}: layer {own}/ includes {name} of layer "
                                    f"{used}/, which it may not use")
            else:
                for pattern, places, what in TOOLKIT_HEADERS:
                    if pattern.match(target) and not any(
                            rel == p or rel.startswith(p + "/") for p in places):
                        problems.append(f"{rel}:{number}: {target} is {what}, allowed only in "
                                        + ", ".join(p + "/" for p in places))
    return problems


def main():
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).parent.parent)
    problems = check(root.resolve())
    for p in problems:
        print(p)
    if problems:
        print(f"layers: {len(problems)} include(s) against the layer order", file=sys.stderr)
        return 1
    print("layers: every include follows the layer order")
    return 0


if __name__ == "__main__":
    sys.exit(main())
