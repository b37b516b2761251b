#!/usr/bin/env bash
# Shows the real window on a virtual X display (Xvfb), takes a screenshot of the screen and
# checks it: the window's client area is 575 x 444 pixels and shows the light cyan background.
# The screenshot and the window cut from it stay in build/ (window-screen.png, window.png).
set -euo pipefail
cd "$(dirname "$0")/../.."
. scripts/ensure-packages.sh
ensure_packages "${TALVORA_SCREENSHOT_PACKAGES[@]}"

bin=build/app/qt/talvora
if [ ! -x "$bin" ]; then
    echo "no $bin: the window is built with -DTALVORA_GUI=ON" >&2
    exit 1
fi
export TALVORA_BIN=$PWD/$bin TALVORA_OUT=$PWD/build

# Runs inside xvfb-run, with DISPLAY set to the virtual screen.
shoot() {
    set -euo pipefail
    local title='Talvora (for HTML files using Zorta.ttf only!)'
    QT_QPA_PLATFORM=xcb "$TALVORA_BIN" &
    shown_pid=$!
    trap 'kill "$shown_pid" 2>/dev/null || true' EXIT
    local info=""
    for _ in $(seq 1 100); do
        info=$(xwininfo -name "$title" 2>/dev/null) && break
        sleep 0.1
    done
    [ -n "$info" ] || { echo "the window did not appear" >&2; exit 1; }
    sleep 1  # let it paint
    import -window root "$TALVORA_OUT/window-screen.png"
    local x y w h
    x=$(awk '/Absolute upper-left X/ {print $NF}' <<<"$info")
    y=$(awk '/Absolute upper-left Y/ {print $NF}' <<<"$info")
    w=$(awk '/Width:/ {print $NF}' <<<"$info")
    h=$(awk '/Height:/ {print $NF}' <<<"$info")
    echo "window at $x,$y, $w x $h"
    [ "$w" = 575 ] && [ "$h" = 444 ] || { echo "the window is $w x $h, not 575 x 444" >&2; exit 1; }
    convert "$TALVORA_OUT/window-screen.png" -crop "${w}x${h}+${x}+${y}" +repage "$TALVORA_OUT/window.png"
    local size
    size=$(identify -format '%wx%h' "$TALVORA_OUT/window.png")
    [ "$size" = 575x444 ] || { echo "the cut window is $size" >&2; exit 1; }
    # The background beside the banner, between List2 and the logo, and right of the credit.
    local p colour
    for p in 570,3 400,300 560,430; do
        colour=$(convert "$TALVORA_OUT/window.png" -format "%[pixel:p{$p}]" info:)
        case "$colour" in
            "srgb(192,255,255)" | "#C0FFFF" | "#C0FFFFFF") ;;
            *) echo "the pixel at $p is $colour, not the light cyan #C0FFFF" >&2; exit 1 ;;
        esac
    done
    # The banner's ink is there too: the pictures were loaded.
    colour=$(convert "$TALVORA_OUT/window.png" -format "%[pixel:p{10,10}]" info:)
    [ "$colour" != "srgb(192,255,255)" ] || { echo "no banner at the top left" >&2; exit 1; }
    echo "screenshot: $TALVORA_OUT/window.png (screen: $TALVORA_OUT/window-screen.png)"
}
# xvfb-run is a POSIX shell script, which does not pass exported functions on.
xvfb-run -a -s "-screen 0 800x600x24 -nolisten tcp" bash -c "$(declare -f shoot); shoot"
