#!/usr/bin/env bash
# The stages that install what they need, with their installation made to fail
# (TALVORA_SIMULATE_INSTALL_FAILURE): outside CI each says it is skipped and passes; with CI set
# each fails and says why. Without the build's own packages nothing can run, in CI or not.
# Nothing is installed or built: an install step fails before.
set -euo pipefail
cd "$(dirname "$0")/../.."

failures=0
check() {
    local stage=$1 ci=$2 failing=$3 status=$4 pattern=$5 output code=0
    output=$(CI=$ci TALVORA_SIMULATE_INSTALL_FAILURE=$failing TALVORA_SKIPPED_LOG='' \
        timeout 60 bash "scripts/test-stages/$stage.sh" 2>&1 </dev/null) || code=$?
    if [ "$code" -ne "$status" ] || ! grep -qE "$pattern" <<<"$output"; then
        echo "FAIL: $stage with CI='$ci', failing '$failing': exit status $code (expected $status), output:"
        sed 's/^/    /' <<<"$output"
        failures=$((failures + 1))
    else
        echo "ok: $stage with CI='$ci', failing '$failing': status $code, $(grep -E "$pattern" <<<"$output" | head -n 1)"
    fi
}
for stage in 20-fuzz-short 30-gui-screenshot 38-workflows 40-windows 45-web 50-package; do
    check "$stage" "" '*' 0 '^[a-z]+: skipped, cannot (install|add)'
    check "$stage" true '*' 1 '^[a-z]+: FAIL: cannot (install|add) .*CI is set'
done
# Only where the cross compiler is there already: a test installs nothing.
if dpkg-query -W -f='${Status}\n' g++-mingw-w64-i686-posix binutils-mingw-w64-i686 mingw-w64-i686-dev \
    2>/dev/null | grep -c 'install ok installed' | grep -qx 3; then
    check 40-windows true 'wine,wine32' 1 '^windows: FAIL: cannot install wine and wine32 .*CI is set'
fi
for ci in "" true; do
    check 35-install "$ci" '*' 1 '^FAIL: cannot install the packages that the build needs'
done
# Outside CI the build would go on without the window; that is not tried here, in the build's
# own folder.
check 35-install true 'qt6-base-dev' 1 '^window: FAIL: cannot install qt6-base-dev .*CI is set'
[ "$failures" -eq 0 ]
