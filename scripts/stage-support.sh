# shellcheck shell=bash
# Sourced by test.sh, scripts/repeat-stage.sh and the stages in scripts/test-stages, from the
# top of the tree: what a stage does when it cannot run, and the normal build that some stages
# use.
#
# A stage that cannot run (it cannot install what it needs, or what it tests was not built)
# says so and passes only outside CI. With CI set to anything non-empty it fails with its
# reason instead, so that a green CI run means every stage ran.
. scripts/ensure-packages.sh

# Notes that PART of the tests cannot run, for REASON: outside CI it is said, added to the file
# TALVORA_SKIPPED_LOG names (test.sh's summary reads it) and the caller goes on; with CI set it
# is a failure that ends the script.
note_skip() {
    local part=$1 reason=$2
    if [ -n "${CI:-}" ]; then
        echo "$part: FAIL: $reason (CI is set: a stage that cannot run fails instead of skipping)" >&2
        exit 1
    fi
    echo "$part: skipped, $reason"
    if [ -n "${TALVORA_SKIPPED_LOG:-}" ]; then echo "$part: $reason" >>"$TALVORA_SKIPPED_LOG"; fi
    return 0
}

# Ends the stage: skipped (status 0) outside CI, failed with CI set. test.sh counts it as
# skipped through the file TALVORA_STAGE_SKIPPED names.
stage_cannot_run() {
    note_skip "$1" "$2"
    if [ -n "${TALVORA_STAGE_SKIPPED:-}" ]; then echo "$2" >>"$TALVORA_STAGE_SKIPPED"; fi
    exit 0
}

# Installs what the build needs and builds build/ as ./test.sh does: a quick check when it is up
# to date. Without the window's packages the window and its tests are left out (outside CI).
ensure_main_build() {
    if ! ensure_packages "${TALVORA_CORE_PACKAGES[@]}"; then
        echo "FAIL: cannot install the packages that the build needs: ${TALVORA_CORE_PACKAGES[*]}" >&2
        exit 1
    fi
    local gui=ON
    if ! ensure_packages "${TALVORA_GUI_PACKAGES[@]}"; then
        note_skip window "cannot install ${TALVORA_GUI_PACKAGES[*]}: the window and its tests are not built"
        gui=OFF
    fi
    cmake --preset test -DTALVORA_GUI=$gui >/dev/null
    cmake --build --preset test -j "$(nproc)"
}
