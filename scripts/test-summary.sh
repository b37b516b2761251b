# shellcheck shell=bash
# Sourced by test.sh: the count behind its closing line "N passed, N failed, N skipped", over
# ctest's tests (read from the JUnit file of each ctest run) and the stages, and the names of
# what was skipped (with why) and of what failed.
TALVORA_PASSED=0
TALVORA_FAILED=0
TALVORA_SKIPPED=0
TALVORA_SKIPPED_NAMES=()
TALVORA_FAILED_NAMES=()

# The test cases of a JUnit file that ctest wrote, one a line: STATUS, NAME and REASON, tab
# separated. STATUS is run, fail, notrun or disabled. REASON, for a test that did not run: the
# line after GoogleTest's "FILE:LINE: Skipped", else the test's last line of output, else
# ctest's own word for it.
junit_cases() {
    awk '
        function text(s) {
            gsub(/&lt;/, "<", s); gsub(/&gt;/, ">", s); gsub(/&quot;/, "\"", s)
            gsub(/&apos;/, "'\''", s); gsub(/&amp;/, "\\&", s); gsub(/\t/, " ", s)
            return s
        }
        function attribute(line, key,    m) {
            if (match(line, " " key "=\"[^\"]*\"") == 0) return ""
            m = substr(line, RSTART + length(key) + 3, RLENGTH - length(key) - 4)
            return text(m)
        }
        function finish() {
            if (name == "") return
            reason = afterSkipped != "" ? afterSkipped : last != "" ? last : message
            if (status == "disabled") reason = "disabled"
            printf "%s\t%s\t%s\n", status, name, reason
            name = ""
        }
        /^[ \t]*<testcase / {
            finish()
            name = attribute($0, "name"); status = attribute($0, "status")
            message = ""; last = ""; afterSkipped = ""; wantNext = 0; inOut = 0
        }
        /^[ \t]*<skipped / { message = attribute($0, "message") }
        /^[ \t]*<\/testsuite>/ { finish() }
        {
            line = $0
            if (sub(/^[ \t]*<system-out>/, "", line)) inOut = 1
            if (!inOut) next
            closing = sub(/<\/system-out>.*$/, "", line)
            line = text(line)
            if (wantNext && line != "") { afterSkipped = line; wantNext = 0 }
            if (line ~ /: Skipped$/) wantNext = 1
            else if (line != "" && line !~ /^\[  SKIPPED \]/) last = line
            if (closing) inOut = 0
        }
    ' "$1"
}

# Counts one ctest run from the JUnit file it wrote; RUN names the run in the lists. A run
# that wrote no file (ctest itself failed) counts as one failure.
count_ctest() {
    local junit=$1 run=$2 status name reason
    if [ ! -s "$junit" ]; then
        TALVORA_FAILED=$((TALVORA_FAILED + 1))
        TALVORA_FAILED_NAMES+=("$run: ctest gave no results")
        return
    fi
    while IFS=$'\t' read -r status name reason; do
        case $status in
            run) TALVORA_PASSED=$((TALVORA_PASSED + 1)) ;;
            notrun | disabled)
                TALVORA_SKIPPED=$((TALVORA_SKIPPED + 1))
                TALVORA_SKIPPED_NAMES+=("$run $name: $reason")
                ;;
            *)
                TALVORA_FAILED=$((TALVORA_FAILED + 1))
                TALVORA_FAILED_NAMES+=("$run $name")
                ;;
        esac
    done < <(junit_cases "$junit")
}

# Runs one stage script and counts it: passed, failed (a status other than 0), or skipped when
# it ended through stage_cannot_run (scripts/stage-support.sh notes that in the file that
# TALVORA_STAGE_SKIPPED names).
run_stage() {
    local stage=$1 name status=0
    name=$(basename "$stage" .sh)
    TALVORA_STAGE_SKIPPED=$(mktemp "${TMPDIR:-/tmp}/talvora-stage.XXXXXX")
    TALVORA_STAGE_SKIPPED=$TALVORA_STAGE_SKIPPED bash "$stage" || status=$?
    if [ "$status" -ne 0 ]; then
        TALVORA_FAILED=$((TALVORA_FAILED + 1))
        TALVORA_FAILED_NAMES+=("stage $name (status $status)")
    elif [ -s "$TALVORA_STAGE_SKIPPED" ]; then
        # Named with its reason by the skip log (note_skip).
        TALVORA_SKIPPED=$((TALVORA_SKIPPED + 1))
    else
        TALVORA_PASSED=$((TALVORA_PASSED + 1))
    fi
    rm -f "$TALVORA_STAGE_SKIPPED"
    unset TALVORA_STAGE_SKIPPED
}

# The closing lines: the count, then what was skipped and why (the stages' notes of parts they
# left out included, from SKIP_LOG), then what failed. Returns 1 when anything failed.
print_summary() {
    local skip_log=${1:-} line
    echo "$TALVORA_PASSED passed, $TALVORA_FAILED failed, $TALVORA_SKIPPED skipped"
    {
        for line in "${TALVORA_SKIPPED_NAMES[@]}"; do echo "$line"; done
        if [ -n "$skip_log" ] && [ -s "$skip_log" ]; then cat "$skip_log"; fi
    } | awk '!seen[$0]++ { if (!header++) print "skipped:"; print "   " $0 }'
    if [ "$TALVORA_FAILED" -gt 0 ]; then
        echo "failed:"
        for line in "${TALVORA_FAILED_NAMES[@]}"; do echo "   $line"; done
        return 1
    fi
    return 0
}
