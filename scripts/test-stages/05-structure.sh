#!/usr/bin/env bash
# The tree's structure and habits: every include and library link follows the layer order of
# README.md (and the check itself catches each kind of breach; the build stops the rest, ctest's
# layers.*), every C++ file is laid out as .clang-format says, and clang-tidy's bug-prone and
# performance checks find nothing in the code (not the tests), read with the compile commands of
# the main build (build/).
set -euo pipefail
cd "$(dirname "$0")/../.."
. scripts/stage-support.sh
ensure_packages python3 clang-format clang-tidy \
    || stage_cannot_run structure "cannot install python3, clang-format and clang-tidy"

python3 scripts/check_layers.py

# The check must fail on what goes against the order, each named: the transform layer reaching
# up to the runs by an include and by a link, and the Qt backend including the Win32 one's header
# (one library, app/, holds both: only the check sees it).
probe=$(mktemp -d "${TMPDIR:-/tmp}/talvora-layers.XXXXXX")
trap 'rm -rf "$probe"' EXIT
while IFS='|' read -r what file line expected; do
    rm -rf "$probe/tree" && mkdir "$probe/tree"
    cp -r README.md transform runs app "$probe/tree"/
    echo "$line" >>"$probe/tree/$file"
    if python3 scripts/check_layers.py "$probe/tree" >"$probe/out" 2>&1; then
        echo "structure: the layer check passed $what" >&2
        exit 1
    fi
    grep -q "$expected" "$probe/out" \
        || { echo "structure: the layer check did not name $what: $(cat "$probe/out")" >&2; exit 1; }
    echo "layers: $what is caught"
done <<'CASES'
a backwards include|transform/repl.h|#include "runs/window_run.h"|transform/repl.h:.*runs/window_run.h
a backwards link|transform/CMakeLists.txt|talvora_layer(talvora_transform transform talvora_runs)|transform/CMakeLists.txt:.*links talvora_runs of layer runs/
one backend's header in the other|app/qt/main_window.h|#include "app/win32/wide_text.h"|app/qt/main_window.h:.*app/win32/wide_text.h
CASES

mapfile -t sources < <(git ls-files '*.h' '*.cpp')
clang-format --dry-run -Werror "${sources[@]}"
echo "format: ${#sources[@]} files as .clang-format says"

ensure_main_build >/dev/null
mapfile -t code < <(git ls-files 'transform/*.cpp' 'files/*.cpp' 'runs/*.cpp' 'selection/*.cpp' \
    'app/*.cpp' 'cli/*.cpp' 'capi/*.cpp' | grep -v -e '/win32' -e 'win32_')
printf '%s\n' "${code[@]}" | xargs -P "$(nproc)" -n 4 clang-tidy -p build --quiet 2>"$probe/tidy" \
    || { grep -E 'error:|warning:' -A3 "$probe/tidy" >&2; echo "tidy: findings above" >&2; exit 1; }
echo "tidy: no findings in ${#code[@]} files"
