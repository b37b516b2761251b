#!/usr/bin/env bash
# The WebAssembly module's figures in one run (bench/README.md, "The web page and the npm
# package"): its speed in chromium and node against the native transform per mode on the 10 MB
# page, its size gzipped, and the first result for a dropped 100 KB page.
#   bench/web_bench.sh
# TALVORA_JOBS sets the builds' jobs (all the machine's cores by default).
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/ensure-packages.sh
ensure_packages "${TALVORA_CORE_PACKAGES[@]}" "${TALVORA_BENCH_PACKAGES[@]}" "${TALVORA_WEB_TEST_PACKAGES[@]}"
scripts/build-web.sh
cmake --preset bench >/dev/null
cmake --build --preset bench -j "${TALVORA_JOBS:-$(nproc)}" --target talvora_document_speed talvora_bench_pages
pages=build-bench/bench
# The same page with its Lao and marks as UTF-8 characters, for --utf8.
python3 - "$pages/page_10000000.html" "$pages/page_utf8_10000000.html" <<'PY'
import re, sys
text = open(sys.argv[1], "rb").read().decode("ascii")
lao = lambda m: chr(int(m.group(1))) if 3712 <= int(m.group(1)) <= 3839 or m.group(1) == "8203" else m.group(0)
open(sys.argv[2], "wb").write(re.sub(r"&#(\d+);", lao, text).encode("utf-8"))
PY
python3 bench/make_page.py --size 100000 --seed 2 --out "$pages/page_100000.html"
native=$(mktemp "${TMPDIR:-/tmp}/talvora-native.XXXXXX")
trap 'rm -f "$native"' EXIT
{
    echo "{"
    for mode in cli cli-strip; do
        "$pages/talvora_document_speed" "$mode" "$pages/page_10000000.html" | awk '{ printf "\"%s\": %s,\n", $1, $4 }'
    done
    "$pages/talvora_document_speed" cli-utf8 "$pages/page_utf8_10000000.html" | awk '{ printf "\"%s\": %s\n", $1, $4 }'
    echo "}"
} >"$native"
echo "native transformDocument (talvora_document_speed, best of 10): $(tr -d '\n' <"$native")"
node bench/web_bench.mjs build-web/site "$pages/page_10000000.html" "$pages/page_utf8_10000000.html" \
    "$pages/page_100000.html" "$native"
