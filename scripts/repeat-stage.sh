#!/usr/bin/env bash
# Runs one stage of ./test.sh N times and counts how often it passed, failed or skipped, so that
# a stage's flakiness is measured rather than guessed:
#
#   scripts/repeat-stage.sh NAME N
#
# NAME is a file of scripts/test-stages, with or without its number and .sh, or a part of its
# name that fits no other stage (windows, 40-windows, 40-windows.sh, screenshot). Each run's
# output goes to build-repeat/NAME/run-K.log; a failed run's last lines are shown. The last line is "NAME: P passed, F failed" (", S skipped" when
# the stage could not run); the exit status is 0 only when every run passed.
set -euo pipefail
cd "$(dirname "$0")/.."

usage() {
    local names=() f
    for f in scripts/test-stages/*.sh; do names+=("$(basename "$f" .sh)"); done
    echo "usage: scripts/repeat-stage.sh NAME N (NAME one of: ${names[*]})" >&2
    exit 2
}
[ $# -eq 2 ] || usage
name=$1 count=$2
[[ "$count" =~ ^[1-9][0-9]*$ ]] || usage

name=${name%.sh}
stage=""
for candidate in scripts/test-stages/*.sh; do
    base=$(basename "$candidate" .sh)
    if [ "$base" = "$name" ] || [ "${base#*-}" = "$name" ]; then
        stage=$candidate
        break
    fi
done
if [ -z "$stage" ]; then
    # A part of one stage's name (screenshot) will do when it names only that stage.
    matches=()
    for candidate in scripts/test-stages/*"$name"*.sh; do
        [ -e "$candidate" ] && matches+=("$candidate")
    done
    [ ${#matches[@]} -eq 1 ] && stage=${matches[0]}
fi
[ -n "$stage" ] || { echo "no single stage is named $1" >&2; usage; }
name=$(basename "$stage" .sh)

logs=build-repeat/$name
rm -rf "$logs"
mkdir -p "$logs"
passed=0 failed=0 skipped=0
for k in $(seq 1 "$count"); do
    log=$logs/run-$k.log
    skips=$logs/run-$k.skipped
    : >"$skips"
    start=$SECONDS
    if TALVORA_SKIPPED_LOG=$PWD/$skips bash "$stage" >"$log" 2>&1 </dev/null; then
        if [ -s "$skips" ]; then
            skipped=$((skipped + 1))
            echo "run $k: skipped ($((SECONDS - start)) s): $(head -n 1 "$skips")"
        else
            passed=$((passed + 1))
            echo "run $k: passed ($((SECONDS - start)) s)"
        fi
    else
        failed=$((failed + 1))
        echo "run $k: FAILED ($((SECONDS - start)) s), log: $log"
        tail -n 15 "$log" | sed 's/^/    /'
    fi
    rm -f "$skips"
done
summary="$name: $passed passed, $failed failed"
[ "$skipped" -eq 0 ] || summary+=", $skipped skipped"
echo "$summary"
[ "$failed" -eq 0 ] && [ "$skipped" -eq 0 ]
