#!/usr/bin/env bash
# The window against the command line: the real Qt window on a virtual X display (Xvfb) picks
# a folder of generated pages in its open-files dialog and converts them (timed from the
# Execute click to the summary line), and talvora-cli -j 1 --as-window (the window's rewrite)
# converts copies of the same pages (timed as a whole command). Both runs leave the same bytes,
# which is checked. The two take turns going first; prints the median and the fastest of each
# over RUNS rounds and their ratios (on a shared machine the disk's flushes make single rounds
# vary a lot, and the fastest round is the one least disturbed). The goal is the window within
# 1.5 times the command line.
#
#   bench/window/run.sh                 500 pages of about 20 KB, 3 rounds
#   PAGES=300 SIZE=20000 RUNS=5 bench/window/run.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
pages=${PAGES:-500}
size=${SIZE:-20000}
runs=${RUNS:-3}

. "$root/scripts/ensure-packages.sh"
ensure_packages "${TALVORA_CORE_PACKAGES[@]}" "${TALVORA_GUI_PACKAGES[@]}" xvfb python3 bc
build="$root/build-bench-window"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTALVORA_GUI=ON \
    -DTALVORA_TESTS=OFF -DTALVORA_BENCH=ON >/dev/null
cmake --build "$build" -j 4 --target talvora_window_bench talvora-cli >/dev/null
window_bench="$build/bench/window/talvora_window_bench"
cli="$build/cli/talvora-cli"

work=$(mktemp -d "${TMPDIR:-/tmp}/talvora-window-bench.XXXXXX")
display_file="$work/display"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$display_file" >/dev/null 2>&1 &
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null || true; rm -rf "$work"' EXIT
for _ in $(seq 50); do [ -s "$display_file" ] && break; sleep 0.1; done
[ -s "$display_file" ] || { echo "Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$(head -n 1 "$display_file")" QT_QPA_PLATFORM=xcb

echo "Generating $pages pages of about $size bytes in $work"
mkdir -p "$work/master"
for ((i = 0; i < pages; i++)); do
    python3 "$root/bench/make_page.py" --size "$size" --seed "$i" >"$work/master/page$(printf %04d "$i").html"
done

median() { sort -g | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }
window_times=() cli_times=()
for ((r = 1; r <= runs; r++)); do
    rm -rf "$work/window" "$work/cli"
    cp -a "$work/master" "$work/window"
    cp -a "$work/master" "$work/cli"
    sync
    time_window() {
        local line
        line=$("$window_bench" "$work/window" 2>"$work/window.err") \
            || { cat "$work/window.err" >&2; exit 1; }
        window_times+=("$(awk '{print $2}' <<<"$line")")
    }
    time_cli() {
        local start end
        start=$(date +%s.%N)
        "$cli" -j 1 --as-window "$work/cli"/*.html >/dev/null
        end=$(date +%s.%N)
        cli_times+=("$(echo "$end - $start" | bc -l)")
    }
    if ((r % 2)); then time_window; sync; time_cli; else time_cli; sync; time_window; fi
    diff -rq "$work/window" "$work/cli" >/dev/null \
        || { echo "the window's pages differ from the command line's" >&2; exit 1; }
    printf 'round %d: window %.3f s, talvora-cli -j 1 %.3f s\n' "$r" "${window_times[-1]}" "${cli_times[-1]}"
done
fastest() { sort -g | head -n 1; }
t_window=$(printf '%s\n' "${window_times[@]}" | median)
t_cli=$(printf '%s\n' "${cli_times[@]}" | median)
f_window=$(printf '%s\n' "${window_times[@]}" | fastest)
f_cli=$(printf '%s\n' "${cli_times[@]}" | fastest)
printf 'pages: %d of about %d bytes, %d rounds, the same bytes from both\n' "$pages" "$size" "$runs"
printf '                            median    fastest\n'
printf 'window, Execute to summary: %8.3f s %8.3f s\n' "$t_window" "$f_window"
printf 'talvora-cli -j 1:           %8.3f s %8.3f s\n' "$t_cli" "$f_cli"
printf 'window / command line:      %8.2f   %8.2f   (goal: at most 1.5)\n' \
    "$(echo "$t_window / $t_cli" | bc -l)" "$(echo "$f_window / $f_cli" | bc -l)"
