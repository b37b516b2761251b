#!/usr/bin/env bash
# Installs what is missing, builds Talvora and runs it: converts a copy of the bundled sample
# pages with the command-line tool and prints its log.
set -euo pipefail
cd "$(dirname "$0")"
. scripts/ensure-packages.sh
ensure_packages "${TALVORA_CORE_PACKAGES[@]}"

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTALVORA_TESTS=OFF >/dev/null
cmake --build build -j "$(nproc)" --target talvora-cli

work=$(mktemp -d "${TMPDIR:-/tmp}/talvora-samples.XXXXXX")
cp samples/*.html samples/*.htm "$work"/
echo "Converting copies of the sample pages in $work"
cli="$PWD/build/cli/talvora-cli"
cd "$work"
"$cli" *.html *.htm
