#!/usr/bin/env bash
# The tree's structure and habits: every include follows the layer order (and the check itself
# catches a backwards include), every C++ file is laid out as .clang-format says, and clang-tidy's
# bug-prone and performance checks find nothing in the code (not the tests), read with the compile
# commands of the main build (build/).
set -euo pipefail
cd "$(dirname "$0")/../.."
. scripts/stage-support.sh
ensure_packages python3 clang-format clang-tidy \
    || stage_cannot_run structure "cannot install python3, clang-format and clang-tidy"

python3 scripts/check_layers.py

# The check must fail on a backwards include: the transform layer reaching up to the runs.
probe=$(mktemp -d "${TMPDIR:-/tmp}/talvora-layers.XXXXXX")
trap 'rm -rf "$probe"' EXIT
cp -r transform runs "$probe"/
echo '#include "runs/window_run.h"' >>"$probe/transform/repl.h"
if python3 scripts/check_layers.py "$probe" >"$probe/out" 2>&1; then
    echo "structure: the layer check passed a backwards include" >&2
    exit 1
fi
grep -q 'transform/repl.h:.*runs/window_run.h' "$probe/out" \
    || { echo "structure: the layer check did not name the backwards include" >&2; exit 1; }
echo "layers: a deliberate backwards include is caught"

mapfile -t sources < <(git ls-files '*.h' '*.cpp')
clang-format --dry-run -Werror "${sources[@]}"
echo "format: ${#sources[@]} files as .clang-format says"

ensure_main_build >/dev/null
mapfile -t code < <(git ls-files 'transform/*.cpp' 'files/*.cpp' 'runs/*.cpp' 'selection/*.cpp' \
    'app/*.cpp' 'cli/*.cpp' 'capi/*.cpp' | grep -v -e '/win32' -e 'win32_')
printf '%s\n' "${code[@]}" | xargs -P "$(nproc)" -n 4 clang-tidy -p build --quiet 2>"$probe/tidy" \
    || { grep -E 'error:|warning:' -A3 "$probe/tidy" >&2; echo "tidy: findings above" >&2; exit 1; }
echo "tidy: no findings in ${#code[@]} files"
