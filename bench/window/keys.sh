#!/usr/bin/env bash
# The window against the command line, driven and seen from outside as a user would: the
# installed window program (talvora, Release) runs on a virtual X display (Xvfb) in a folder of
# generated pages, real X key events (xdotool) open its dialog (Alt+O), pick every page there
# (Shift+Tab to the file list, Ctrl+A, Return) and press Execute (Alt+E). The time runs from the
# X server's taking of that key press to the first picture of the window's log and progress bar
# in their final state (the summary line shown, the bar empty), both seen by
# talvora_window_watch (X RECORD for the key, X DAMAGE and a read-back of the two controls for
# each drawing). talvora-cli -j 1 --as-window converts copies of the same pages in the same
# round (timed as a whole command); both must leave the same bytes. The two take turns going
# first; prints each round, the median and the fastest of each, and their ratios.
#
#   bench/window/keys.sh                    300 pages of about 20 KB, 5 rounds
#   PAGES=2000 RUNS=3 bench/window/keys.sh
#   BUILD=DIR   the build folder (default build-bench-window; configured and built here)
#   WORK=DIR    keeps the generated pages there for the next run (default: a new folder, removed)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
pages=${PAGES:-300}
size=${SIZE:-20000}
runs=${RUNS:-5}
build=${BUILD:-$root/build-bench-window}

. "$root/scripts/ensure-packages.sh"
ensure_packages "${TALVORA_CORE_PACKAGES[@]}" "${TALVORA_GUI_PACKAGES[@]}" \
    "${TALVORA_SCREENSHOT_PACKAGES[@]}" libx11-dev libxdamage-dev libxtst-dev python3 bc
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTALVORA_GUI=ON \
    -DTALVORA_TESTS=OFF -DTALVORA_BENCH=ON >/dev/null
cmake --build "$build" -j 4 --target talvora talvora-cli talvora_window_watch >/dev/null
window_bin="$build/app/qt/talvora"
watch_bin="$build/bench/window/talvora_window_watch"
cli="$build/cli/talvora-cli"

if [ -n "${WORK:-}" ]; then
    work=$WORK
    mkdir -p "$work"
    keep_work=1
else
    work=$(mktemp -d "${TMPDIR:-/tmp}/talvora-window-keys.XXXXXX")
    keep_work=0
fi
XVFB_PID="" window_pid=""
cleanup() {
    [ -z "$window_pid" ] || kill "$window_pid" 2>/dev/null || true
    [ -z "$XVFB_PID" ] || kill "$XVFB_PID" 2>/dev/null || true
    rm -rf "$work/window" "$work/cli"
    [ "$keep_work" = 1 ] || rm -rf "$work"
}
trap cleanup EXIT
. "$root/tests/support/x11_wait.sh"
start_xvfb 1024x768x24 "$work/xvfb.log" || { echo "no X server" >&2; exit 1; }
export QT_QPA_PLATFORM=xcb

master="$work/master-$pages-$size"
if [ "$(find "$master" -name '*.html' 2>/dev/null | wc -l)" != "$pages" ]; then
    echo "Generating $pages pages of about $size bytes in $master"
    rm -rf "$master"
    mkdir -p "$master"
    # shellcheck disable=SC2016  # expanded by the sh it starts
    seq 0 $((pages - 1)) | xargs -P 4 -I{} sh -c \
        'python3 "$1/bench/make_page.py" --size "$2" --seed "$3" --out "$4/page$(printf %04d "$3").html"' \
        - "$root" "$size" {} "$master"
fi

title_regex='^Talvora \(for HTML files using Zorta\.ttf only!\)$'
dialog_regex='^Open files\.\.\.$'
fail() {
    echo "keys: $*" >&2
    exit 1
}
window_shot() { import -window "$1" "$2" 2>/dev/null; }
# Until two pictures of the window 0.3 s apart are the same (it has finished what it was doing).
wait_until_still() {
    local id=$1 deadline=$((SECONDS + $2))
    window_shot "$id" "$work/still.png" || true
    while :; do
        sleep 0.3
        window_shot "$id" "$work/still.next.png" || true
        compare -metric AE "$work/still.png" "$work/still.next.png" null: >/dev/null 2>&1 && return 0
        [ "$SECONDS" -lt "$deadline" ] || return 1
        mv "$work/still.next.png" "$work/still.png"
    done
}

# One run in the window: window_seconds is the time from Alt+E to the summary.
time_window() {
    local folder=$1 id dialog line
    (cd "$folder" && exec "$window_bin") >"$work/window.log" 2>&1 &
    window_pid=$!
    id=$(wait_for_window 60 "$title_regex" "$window_pid") || fail "the window did not appear"
    wait_until_still "$id" 30 || fail "the window does not stop painting"
    focus_window 10 "$id" || fail "the window takes no focus"
    # The dialog opens in the working folder, its file name field focused.
    xdotool key alt+o
    dialog=$(wait_for_window 30 "$dialog_regex" "$window_pid") || fail "no open-files dialog"
    focus_window 10 "$dialog" || fail "the dialog takes no focus"
    # Its file list is filled by a thread of its own: every page is listed once it stops changing.
    wait_until_still "$dialog" 120 || fail "the dialog's list does not settle"
    xdotool key shift+Tab ctrl+a
    wait_until_still "$dialog" 60 || fail "the dialog does not settle after Ctrl+A"
    xdotool key Return
    wait_for_no_window 120 "$dialog_regex" || fail "the dialog did not close"
    wait_until_still "$id" 120 || fail "the window does not settle after the pick"
    focus_window 10 "$id" || fail "the window takes no focus after the pick"

    coproc WATCH { exec "$watch_bin" "$id" 2000; }
    read -r line <&"${WATCH[0]}" || fail "the watcher did not start"
    [ "$line" = ready ] || fail "the watcher says: $line"
    xdotool key alt+e
    read -r line <&"${WATCH[0]}" || true
    wait "$WATCH_PID" || fail "the watcher failed (its last line: $line)"
    # summary SECONDS after the key (seen between A and B s, N pictures)
    window_detail=$line
    xdotool key alt+x
    wait "$window_pid" 2>/dev/null || true
    window_pid=""
    window_seconds=$(awk '{print $2}' <<<"$line")
}

median() { sort -g | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }
fastest() { sort -g | head -n 1; }
window_times=() cli_times=()
echo "load average at the start: $(cut -d ' ' -f 1-3 /proc/loadavg)"
for ((r = 1; r <= runs; r++)); do
    rm -rf "$work/window" "$work/cli"
    cp -a "$master" "$work/window"
    cp -a "$master" "$work/cli"
    sync
    run_window() {
        time_window "$work/window"
        window_times+=("$window_seconds")
    }
    run_cli() {
        local start end
        start=$(date +%s.%N)
        "$cli" -j 1 --as-window "$work/cli"/*.html >/dev/null
        end=$(date +%s.%N)
        cli_times+=("$(echo "$end - $start" | bc -l)")
    }
    if ((r % 2)); then run_window; sync; run_cli; else run_cli; sync; run_window; fi
    diff -rq "$work/window" "$work/cli" >/dev/null \
        || fail "the window's pages differ from the command line's (was every page picked?)"
    ! diff -rq "$work/window" "$master" >/dev/null || fail "no page was converted"
    printf 'round %d: window %.3f s, talvora-cli -j 1 %.3f s (load %s)\n' "$r" \
        "${window_times[-1]}" "${cli_times[-1]}" "$(cut -d ' ' -f 1 /proc/loadavg)"
    echo "  the window's $window_detail"
done
t_window=$(printf '%s\n' "${window_times[@]}" | median)
t_cli=$(printf '%s\n' "${cli_times[@]}" | median)
f_window=$(printf '%s\n' "${window_times[@]}" | fastest)
f_cli=$(printf '%s\n' "${cli_times[@]}" | fastest)
echo "load average at the end: $(cut -d ' ' -f 1-3 /proc/loadavg)"
printf 'pages: %d of about %d bytes in %s, %d rounds, the same bytes from both\n' \
    "$pages" "$size" "$work" "$runs"
printf '                            median    fastest\n'
printf 'window, Alt+E to summary:   %8.3f s %8.3f s\n' "$t_window" "$f_window"
printf 'talvora-cli -j 1:           %8.3f s %8.3f s\n' "$t_cli" "$f_cli"
printf 'window / command line:      %8.2f   %8.2f   (goal: at most 1.5)\n' \
    "$(echo "$t_window / $t_cli" | bc -l)" "$(echo "$f_window / $f_cli" | bc -l)"
