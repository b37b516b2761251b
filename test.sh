#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test: the normal build, the core
# again under AddressSanitizer and UndefinedBehaviorSanitizer, then the extra stages in
# scripts/test-stages (each a script run in name order). A part that cannot run is skipped
# with its reason outside CI, and fails the run with CI set (scripts/stage-support.sh).
# A failing part does not stop the others; the last lines count ctest's tests and the stages
# ("N passed, N failed, N skipped", scripts/test-summary.sh) and name what was skipped and
# why, and what failed. The status is 1 when anything failed.
set -euo pipefail
cd "$(dirname "$0")"
. scripts/stage-support.sh
. scripts/test-summary.sh

TALVORA_SKIPPED_LOG=$(mktemp "${TMPDIR:-/tmp}/talvora-skipped.XXXXXX")
export TALVORA_SKIPPED_LOG
results=$(mktemp -d "${TMPDIR:-/tmp}/talvora-results.XXXXXX")
trap 'rm -rf "$TALVORA_SKIPPED_LOG" "$results"' EXIT

jobs=$(nproc)

echo "== build"
ensure_main_build

echo "== tests"
ctest --preset test -j "$jobs" --output-junit "$results/test.xml" || true
count_ctest "$results/test.xml" tests

echo "== core tests under AddressSanitizer and UndefinedBehaviorSanitizer"
cmake --preset asan >/dev/null
cmake --build --preset asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --preset asan -j "$jobs" --output-junit "$results/asan.xml" || true
count_ctest "$results/asan.xml" asan

for stage in scripts/test-stages/*.sh; do
    [ -e "$stage" ] || continue
    echo "== $(basename "$stage" .sh)"
    run_stage "$stage"
done
print_summary "$TALVORA_SKIPPED_LOG"
