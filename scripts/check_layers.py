#!/usr/bin/env python3
"""Fails on any include or library link that goes against the layer order of the tree.

The order is the table "layer | may use" of README.md's Layout section, read from there. The
build already stops a layer from spelling the headers of a library it does not link; this checks
what the build cannot see: folders that share one library (app/qt/ and app/win32/, bench/window/),
folders that are no library (bench/, fuzz/, web/, tests/), a window toolkit's system headers
outside its backend, and each talvora_layer() call of the CMake files linking only the layers
its row names.

    scripts/check_layers.py [ROOT]      check the tree at ROOT (default: the repository)
"""
import pathlib
import re
import sys

# System headers that belong to one place only.
TOOLKIT_HEADERS = [
    (re.compile(r"^<Q"), ("app/qt", "tests/gui", "bench/window"), "a Qt header"),
    (re.compile(r"^<(windows|shellapi|commctrl|commdlg|shlobj|wincodec)\.h>$", re.I),
     ("files", "app/win32", "cli", "tests", "bench/window"), "a Windows header"),
]
SOURCE_SUFFIXES = {".h", ".hpp", ".cpp", ".cc"}
INCLUDE = re.compile(r'^\s*#\s*include\s+([<"][^>"]+[>"])')
FOLDER = re.compile(r"`([a-z0-9_/]+)/`")
# talvora_layer(TARGET LAYER [LIBRARY...]) in cmake/TalvoraLayers.cmake.
LAYER_CALL = re.compile(r"^\s*talvora_layer\(\s*([^)]*)\)", re.M)
# The interface library of the four lowest layers.
CORE_LIBRARY = ("talvora_core", ["transform", "files", "runs", "selection"])


def read_order(readme: pathlib.Path):
    """The layers and what each may use, from README.md's table under "## Layout"."""
    text = readme.read_text()
    start = text.find("\n## Layout\n")
    if start < 0:
        raise SystemExit(f"layers: {readme} has no Layout section")
    end = text.find("\n## ", start + 1)
    section = text[start:end if end > 0 else len(text)]
    lines = section.splitlines()
    try:
        head = next(i for i, line in enumerate(lines)
                    if re.match(r"^\|\s*layer\s*\|\s*may use\s*\|$", line))
    except StopIteration:
        raise SystemExit(f"layers: the Layout section of {readme} has no table | layer | may use |")
    order = {}
    for line in lines[head + 2:]:
        if not line.startswith("|"):
            break
        cells = [c.strip() for c in line.strip().strip("|").split("|")]
        if len(cells) != 2 or not FOLDER.fullmatch(cells[0]):
            raise SystemExit(f"layers: cannot read the row {line!r} of {readme}")
        layer = FOLDER.fullmatch(cells[0]).group(1)
        order[layer] = FOLDER.findall(cells[1])
    for layer, uses in order.items():
        for used in uses:
            if used not in order:
                raise SystemExit(f"layers: {layer}/ may use {used}/, which the table does not list")
    if not order:
        raise SystemExit(f"layers: the table of {readme} lists no layer")
    return order


def layer_of(path: str, order):
    best = None
    for layer in order:
        if path == layer or path.startswith(layer + "/"):
            if best is None or len(layer) > len(best):
                best = layer
    return best


def check_includes(root: pathlib.Path, order):
    problems = []
    for file in sorted(root.rglob("*")):
        rel = file.relative_to(root).as_posix()
        if file.suffix not in SOURCE_SUFFIXES or rel.startswith(("build", ".git")):
            continue
        own = layer_of(rel, order)
        if own is None:
            continue
        allowed = set(order[own]) | {own}
        for number, line in enumerate(file.read_text(errors="replace").splitlines(), 1):
            m = INCLUDE.match(line)
            if not m:
                continue
            target = m.group(1)
            if target.startswith('"'):
                name = target.strip('"')
                used = layer_of(name, order)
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


def check_links(root: pathlib.Path, order):
    """Each talvora_layer() call links only the libraries of layers its layer may use."""
    calls = []
    for file in sorted(root.rglob("CMakeLists.txt")):
        rel = file.relative_to(root).as_posix()
        if rel.startswith(("build", ".git")):
            continue
        text = file.read_text(errors="replace")
        for m in LAYER_CALL.finditer(text):
            words = m.group(1).split()
            number = text.count("\n", 0, m.start()) + 1
            if len(words) >= 2:
                calls.append((rel, number, words[0], words[1], words[2:]))
    library_layers = {CORE_LIBRARY[0]: CORE_LIBRARY[1]}
    for _, _, target, layer, _ in calls:
        library_layers.setdefault(target, []).append(layer)
    problems = []
    for rel, number, target, layer, libraries in calls:
        if layer not in order:
            problems.append(f"{rel}:{number}: {target} is given the layer {layer}/, which the "
                            "README's table does not list")
            continue
        allowed = set(order[layer]) | {layer}
        for library in libraries:
            for used in library_layers.get(library, []):
                if used not in allowed:
                    problems.append(f"{rel}:{number}: {target} of layer {layer}/ links {library} "
                                    f"of layer {used}/, which it may not use")
    return problems


def main():
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).parent.parent)
    root = root.resolve()
    order = read_order(root / "README.md")
    problems = check_includes(root, order) + check_links(root, order)
    for p in problems:
        print(p)
    if problems:
        print(f"layers: {len(problems)} include(s) or link(s) against the layer order",
              file=sys.stderr)
        return 1
    print(f"layers: every include and link follows the order of README.md ({len(order)} layers)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
