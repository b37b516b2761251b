#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test: the normal build, the core
# again under AddressSanitizer and UndefinedBehaviorSanitizer, then the extra stages in
# scripts/test-stages (each a script run in name order).
set -euo pipefail
cd "$(dirname "$0")"
. scripts/ensure-packages.sh
ensure_packages "${TALVORA_CORE_PACKAGES[@]}" "${TALVORA_GUI_PACKAGES[@]}"

jobs=$(nproc)

echo "== build"
cmake --preset test >/dev/null
cmake --build --preset test -j "$jobs"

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
echo "== all tests passed"
