#!/usr/bin/env bash
# Shows the real window on a virtual X display (Xvfb), takes a screenshot of the screen and
# checks it: the window's client area is 575 x 444 pixels and shows the light cyan background.
# The screenshot and the window cut from it stay in build/ (window-screen.png, window.png).
# The picture is taken once the window is viewable and has finished painting, not after a
# guessed time (tests/support/x11_wait.sh).
set -euo pipefail
cd "$(dirname "$0")/../.."
. scripts/stage-support.sh
ensure_packages "${TALVORA_SCREENSHOT_PACKAGES[@]}" \
    || stage_cannot_run screenshot "cannot install ${TALVORA_SCREENSHOT_PACKAGES[*]}"
ensure_main_build
. tests/support/x11_wait.sh

bin=build/app/qt/talvora
[ -x "$bin" ] || stage_cannot_run screenshot "the window is not built (no $bin)"
out=$PWD/build
title='Talvora (for HTML files using Zorta.ttf only!)'
title_regex='^Talvora \(for HTML files using Zorta\.ttf only!\)$'

fail() {
    echo "screenshot: FAIL: $*" >&2
    exit 1
}

XVFB_PID="" shown_pid=""
trap '[ -z "$shown_pid" ] || kill "$shown_pid" 2>/dev/null || true
      [ -z "$XVFB_PID" ] || kill "$XVFB_PID" 2>/dev/null || true' EXIT
start_xvfb 800x600x24 "$out/xvfb.log" || fail "no X server (its messages: $out/xvfb.log)"

QT_QPA_PLATFORM=xcb "$bin" &
shown_pid=$!
window=$(wait_for_window 60 "$title_regex" "$shown_pid") \
    || fail "the window did not appear (X server on $DISPLAY $(kill -0 "$XVFB_PID" 2>/dev/null && echo running || echo ended))"
[ "$(xdotool getwindowname "$window")" = "$title" ] || fail "the title is '$(xdotool getwindowname "$window")'"
info=$(xwininfo -id "$window")
x=$(awk '/Absolute upper-left X/ {print $NF}' <<<"$info")
y=$(awk '/Absolute upper-left Y/ {print $NF}' <<<"$info")
w=$(awk '/Width:/ {print $NF}' <<<"$info")
h=$(awk '/Height:/ {print $NF}' <<<"$info")
echo "window at $x,$y, $w x $h"
if [ "$w" != 575 ] || [ "$h" != 444 ]; then fail "the window is $w x $h, not 575 x 444"; fi

# The screen, and the window cut from it.
shoot() {
    import -window root "$out/window-screen.png" &&
        convert "$out/window-screen.png" -crop "${w}x${h}+${x}+${y}" +repage "$1"
}
# The background beside the banner, between List2 and the logo, and right of the credit; the
# banner's ink at the top left (the pictures were loaded).
painted() {
    local size p
    size=$(identify -format '%wx%h' "$1")
    [ "$size" = 575x444 ] || { echo "the cut window is $size"; return 1; }
    for p in "570 3" "400 300" "560 430"; do
        # shellcheck disable=SC2086  # two numbers
        [ "$(pixel "$1" $p)" = "#C0FFFF" ] \
            || { echo "the pixel at ${p/ /,} is $(pixel "$1" $p), not the light cyan #C0FFFF"; return 1; }
    done
    [ "$(pixel "$1" 10 10)" != "#C0FFFF" ] || { echo "no banner at the top left"; return 1; }
}
wait_for_picture 30 "$out/window.png" painted shoot || fail "the window does not show as it should"
echo "screenshot: $out/window.png (screen: $out/window-screen.png)"
