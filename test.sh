#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test: the normal build, the core
# again under AddressSanitizer and UndefinedBehaviorSanitizer, then the extra stages in
# scripts/test-stages (each a script run in name order). A part that cannot run is skipped
# with its reason outside CI, and fails the run with CI set (scripts/stage-support.sh).
set -euo pipefail
cd "$(dirname "$0")"
. scripts/stage-support.sh

TALVORA_SKIPPED_LOG=$(mktemp "${TMPDIR:-/tmp}/talvora-skipped.XXXXXX")
export TALVORA_SKIPPED_LOG
trap 'rm -f "$TALVORA_SKIPPED_LOG"' EXIT

jobs=$(nproc)

echo "== build"
ensure_main_build

echo "== tests"
ctest --preset test -j "$jobs"

echo "== core tests under AddressSanitizer and UndefinedBehaviorSanitizer"
cmake --preset asan >/dev/null
cmake --build --preset asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --preset asan -j "$jobs"

for stage in scripts/test-stages/*.sh; do
    [ -e "$stage" ] || continue
    echo "== $(basename "$stage" .sh)"
    bash "$stage"
done
if [ -s "$TALVORA_SKIPPED_LOG" ]; then
    echo "== all tests that could run passed; skipped:"
    awk '!seen[$0]++ { print "   " $0 }' "$TALVORA_SKIPPED_LOG"
else
    echo "== all tests passed"
fi
