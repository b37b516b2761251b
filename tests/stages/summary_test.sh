#!/usr/bin/env bash
# The closing lines of ./test.sh (scripts/test-summary.sh) over a real ctest run of a small
# project (a passing, a failing, a GoogleTest-style skipped, a SKIP_RETURN_CODE and a disabled
# test) and over stages that pass, fail and cannot run: the count line exactly, then what was
# skipped with why, then what failed, and the status.
set -euo pipefail
cd "$(dirname "$0")/../.."
work=$(mktemp -d "${TMPDIR:-/tmp}/talvora-summary.XXXXXX")
trap 'rm -rf "$work"' EXIT

mkdir -p "$work/project" "$work/stages"
cat >"$work/project/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.20)
project(summary NONE)
enable_testing()
add_test(NAME passes COMMAND true)
add_test(NAME fails COMMAND false)
add_test(NAME "Suite.Needs<Root>" COMMAND sh -c "echo 'x.cpp:3: Skipped'; echo 'needs root & a group'; echo '[  SKIPPED ] Suite.Needs (0 ms)'")
set_tests_properties("Suite.Needs<Root>" PROPERTIES SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]")
add_test(NAME no_display COMMAND sh -c "echo starting; echo no display to draw on; exit 77")
set_tests_properties(no_display PROPERTIES SKIP_RETURN_CODE 77)
add_test(NAME switched_off COMMAND true)
set_tests_properties(switched_off PROPERTIES DISABLED ON)
CMAKE
cmake -S "$work/project" -B "$work/build" >/dev/null
ctest --test-dir "$work/build" --output-junit "$work/run.xml" >/dev/null 2>&1 || true

cat >"$work/stages/10-passes.sh" <<'STAGE'
cd "$1" && . scripts/stage-support.sh && echo fine
STAGE
cat >"$work/stages/20-fails.sh" <<'STAGE'
exit 3
STAGE
cat >"$work/stages/30-cannot.sh" <<'STAGE'
cd "$1" && . scripts/stage-support.sh && stage_cannot_run thing "cannot install thing-tools"
echo "never reached"; exit 9
STAGE
cat >"$work/stages/40-part.sh" <<'STAGE'
cd "$1" && . scripts/stage-support.sh && note_skip part "the other half needs wine" && echo half done
STAGE

failures=0
# What the summary prints and its status, for the ctest run and stages named.
summary() {
    (
        . scripts/test-summary.sh
        CI='' TALVORA_SKIPPED_LOG=$work/skipped.log
        export CI TALVORA_SKIPPED_LOG
        : >"$TALVORA_SKIPPED_LOG"
        [ "$1" = none ] || count_ctest "$1" tests
        shift
        mkdir -p "$work/run"
        for stage in "$@"; do
            # Each stage goes to the top of the tree itself, as the real ones do.
            { echo "set -- \"$PWD\""; cat "$work/stages/$stage"; } >"$work/run/$stage"
            run_stage "$work/run/$stage" >/dev/null
        done
        print_summary "$TALVORA_SKIPPED_LOG"
    )
}
check() {  # NAME EXPECTED_STATUS EXPECTED_OUTPUT JUNIT STAGE...
    local name=$1 status=$2 expected=$3 got code=0
    shift 3
    got=$(summary "$@") || code=$?
    if [ "$code" != "$status" ] || [ "$got" != "$expected" ]; then
        echo "FAIL: $name: status $code (expected $status), output:"
        sed 's/^/    /' <<<"$got"
        echo "  expected:"
        sed 's/^/    /' <<<"$expected"
        failures=$((failures + 1))
    else
        echo "ok: $name"
    fi
}

check "a ctest run with every outcome" 1 "1 passed, 1 failed, 3 skipped
skipped:
   tests Suite.Needs<Root>: needs root & a group
   tests no_display: no display to draw on
   tests switched_off: disabled
failed:
   tests fails" "$work/run.xml"
check "stages that pass, fail, cannot run and skip a part" 1 "2 passed, 1 failed, 1 skipped
skipped:
   thing: cannot install thing-tools
   part: the other half needs wine
failed:
   stage 20-fails (status 3)" none 10-passes.sh 20-fails.sh 30-cannot.sh 40-part.sh
check "nothing failed, nothing skipped" 0 "1 passed, 0 failed, 0 skipped" none 10-passes.sh
check "a ctest run that wrote no results" 1 "0 passed, 1 failed, 0 skipped
failed:
   tests: ctest gave no results" "$work/missing.xml"
[ "$failures" -eq 0 ]
