#!/usr/bin/env bash
# Installs what is missing, builds Talvora and runs it: opens the window when there is a
# display; without one, says so and converts a copy of the bundled sample pages with the
# command-line tool instead, printing its log.
set -euo pipefail
cd "$(dirname "$0")"
. scripts/ensure-packages.sh

if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
    ensure_packages "${TALVORA_CORE_PACKAGES[@]}" "${TALVORA_GUI_PACKAGES[@]}"
    cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTALVORA_GUI=ON >/dev/null
    cmake --build build -j "$(nproc)" --target talvora
    exec build/app/qt/talvora
fi

echo "No display (DISPLAY and WAYLAND_DISPLAY are not set): converting copies of the sample pages with talvora-cli instead of opening the window."
ensure_packages "${TALVORA_CORE_PACKAGES[@]}"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTALVORA_TESTS=OFF -DTALVORA_GUI=OFF >/dev/null
cmake --build build -j "$(nproc)" --target talvora-cli

work=$(mktemp -d "${TMPDIR:-/tmp}/talvora-samples.XXXXXX")
cp samples/*.html samples/*.htm "$work"/
echo "Converting copies of the sample pages in $work"
cli="$PWD/build/cli/talvora-cli"
cd "$work"
"$cli" *.html *.htm
