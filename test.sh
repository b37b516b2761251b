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
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTALVORA_GUI=ON -DTALVORA_TESTS=ON >/dev/null
cmake --build build -j "$jobs"

echo "== tests"
ctest --test-dir build --output-on-failure -j "$jobs"

echo "== core tests under AddressSanitizer and UndefinedBehaviorSanitizer"
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTALVORA_SANITIZE=ON -DTALVORA_GUI=OFF >/dev/null
cmake --build build-asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --test-dir build-asan --output-on-failure -j "$jobs"

for stage in scripts/test-stages/*.sh; do
    [ -e "$stage" ] || continue
    echo "== $(basename "$stage" .sh)"
    bash "$stage"
done
echo "== all tests passed"
