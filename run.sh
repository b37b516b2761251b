#!/usr/bin/env bash
# Installs what is missing, builds Talvora and runs it: with a display it builds the window and
# the command-line tool, says where they are and opens the window; without one, says so, builds
# the command-line tool and converts a copy of the bundled sample pages with it, printing its
# log.
set -euo pipefail
cd "$(dirname "$0")"
. scripts/ensure-packages.sh

if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
    ensure_packages "${TALVORA_CORE_PACKAGES[@]}" "${TALVORA_GUI_PACKAGES[@]}"
    cmake --preset run >/dev/null
    cmake --build --preset run -j "$(nproc)" --target talvora talvora-cli
    echo "Built the window, $PWD/build-run/app/qt/talvora, and the command-line tool, $PWD/build-run/cli/talvora-cli."
    exec build-run/app/qt/talvora
fi

echo "No display (DISPLAY and WAYLAND_DISPLAY are not set): converting copies of the sample pages with talvora-cli instead of opening the window."
ensure_packages "${TALVORA_CORE_PACKAGES[@]}"
cmake --preset run-cli >/dev/null
cmake --build --preset run-cli -j "$(nproc)" --target talvora-cli
echo "Built the command-line tool, $PWD/build-run-cli/cli/talvora-cli (the window needs a display)."

work=$(mktemp -d "${TMPDIR:-/tmp}/talvora-samples.XXXXXX")
cp samples/*.html samples/*.htm "$work"/
echo "Converting copies of the sample pages in $work"
cli="$PWD/build-run-cli/cli/talvora-cli"
cd "$work"
"$cli" *.html *.htm
