#!/usr/bin/env bash
# The site benchmark: a tree of generated Lao pages converted in place three ways, on copies of
# the same tree, in one run: talvora-cli -j 1, talvora-cli -j N, and sed -i with the sed script
# generated from the rule table; beside them the floor, the durable replacement of every file
# with no transform on N threads (talvora_durable_floor), once syncing each folder after every
# file and once after all of its files. Prints the times and their ratios.
#
#   bench/site/run.sh              2,000 pages of about 20 KB, N = number of processors
#   PAGES=200 SIZE=5000 JOBS=4 bench/site/run.sh
#
# The pages come from bench/make_page.py --size BYTES --seed N (one page on standard output)
# and the sed script from bench/make_sed_script.py OUTDIR (writes OUTDIR/rules.sed); MAKE_PAGE
# and MAKE_SED_SCRIPT may name other commands with the same interfaces.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
pages=${PAGES:-2000}
size=${SIZE:-20000}
jobs=${JOBS:-$(nproc)}
make_page=${MAKE_PAGE:-"python3 $root/bench/make_page.py"}
make_sed=${MAKE_SED_SCRIPT:-"python3 $root/bench/make_sed_script.py"}

. "$root/scripts/ensure-packages.sh"
ensure_packages "${TALVORA_CORE_PACKAGES[@]}" "${TALVORA_BENCH_PACKAGES[@]}"
cmake -S "$root" -B "$root/build-bench" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTALVORA_TESTS=OFF \
    -DTALVORA_GUI=OFF -DTALVORA_BENCH=ON >/dev/null
cmake --build "$root/build-bench" -j 4 --target talvora-cli talvora_durable_floor >/dev/null
cli="$root/build-bench/cli/talvora-cli"
floor="$root/build-bench/bench/talvora_durable_floor"

work=$(mktemp -d "${TMPDIR:-/tmp}/talvora-site-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
$make_sed "$work"
[ -s "$work/rules.sed" ] || { echo "no rules.sed from: $make_sed" >&2; exit 1; }

echo "Generating $pages pages of about $size bytes in $work"
# Several generators at a time, one per processor.
for ((i = 0; i < pages; i++)); do
    dir="$work/master/section$((i / 50))"
    mkdir -p "$dir"
    $make_page --size "$size" --seed "$i" >"$dir/page$i.html" &
    if (((i + 1) % $(nproc) == 0)); then wait; fi
done
wait
made=$(find "$work/master" -name '*.html' -size +0 | wc -l)
[ "$made" -eq "$pages" ] || { echo "made $made of $pages pages" >&2; exit 1; }
for copy in one many sed floor floor-once; do cp -a "$work/master" "$work/$copy"; done
sync

seconds() {
    local start end
    start=$(date +%s.%N)
    "$@" >/dev/null
    end=$(date +%s.%N)
    echo "$end - $start" | bc -l
}
t_one=$(seconds "$cli" -j 1 -r "$work/one")
t_many=$(seconds "$cli" -j "$jobs" -r "$work/many")
t_floor=$(seconds "$floor" -j "$jobs" "$work/floor")
t_once=$(seconds "$floor" -j "$jobs" --folder-once "$work/floor-once")
t_sed=$(seconds bash -c "find '$work/sed' -name '*.html' -print0 | xargs -0 sed -i -f '$work/rules.sed'")

diff -rq "$work/one" "$work/many" >/dev/null || { echo "-j 1 and -j $jobs differ" >&2; exit 1; }
# A rewritten file ends every line in CR LF (a lone CR becomes CR LF, a last line gains one);
# sed keeps line ends as they are, so its pages are compared with their line ends made the same.
find "$work/sed" -name '*.html' -print0 |
    xargs -0 perl -0777 -pi -e 's/\r(?!\n)/\r\n/g; $_ .= "\r\n" unless /\r\n\z/'
same=no
diff -rq "$work/one" "$work/sed" >/dev/null && same=yes
printf 'pages: %d of about %d bytes, %d processors, -j %d\n' "$pages" "$size" "$(nproc)" "$jobs"
printf 'talvora-cli -j 1:   %8.3f s\n' "$t_one"
printf 'talvora-cli -j %-3d  %8.3f s\n' "$jobs" "$t_many"
printf 'sed -i -f rules.sed %8.3f s\n' "$t_sed"
printf 'durable floor -j %-3d %7.3f s   (each folder synced once: %.3f s)\n' "$jobs" "$t_floor" "$t_once"
printf '(-j %d) / durable floor: %.2f   (-j %d) / floor syncing each folder once: %.2f\n' "$jobs" \
    "$(echo "$t_many / $t_floor" | bc -l)" "$jobs" "$(echo "$t_many / $t_once" | bc -l)"
printf 'sed / (-j %d): %.2f   sed / (-j 1): %.2f   (-j 1) / (-j %d): %.2f\n' "$jobs" \
    "$(echo "$t_sed / $t_many" | bc -l)" "$(echo "$t_sed / $t_one" | bc -l)" "$jobs" \
    "$(echo "$t_one / $t_many" | bc -l)"
echo "sed's pages equal talvora-cli's (line ends made CR LF): $same"
