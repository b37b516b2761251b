#!/usr/bin/env bash
# Drives the real Talvora.exe under Wine on an X display, as a user would with the keyboard:
# the window appears with its title and a client area of 575 x 444, Alt+O opens the common
# open-files dialog, a typed name and Enter pick a read-only document on drive C: (the
# program runs from Z:), Alt+E converts it, Alt+X ends the program at once. The document must
# then hold exactly the converted bytes, without the read-only mark and with no temporary file
# beside it. A second start is ended with Alt+F4. Screenshots go to OUT_DIR.
#
#   xvfb-run -a -s "-screen 0 1024x768x24" tests/win32/wine_smoke_test.sh Talvora.exe OUT_DIR
# with WINEPREFIX set to a prefix made by wineboot. Without a window manager, Wine's X window
# is the client area alone, so its size is the client size.
set -euo pipefail

exe=$1
out=$2
: "${WINEPREFIX:?WINEPREFIX must name a Wine prefix}"
mkdir -p "$out"

title='Talvora (for HTML files using Zorta.ttf only!)'
docdir="$WINEPREFIX/drive_c/smoke test"
doc="$docdir/doc.html"
# A lone CR and a last line without a line end; both lines end in CR LF afterwards.
before=$'<p>&#3713;&#3762;&#3737;</p>\r<p>&#3745;&#3780;&#3737;</p>'
expected=$'<p>&#3713;&#3762;&#3737;&#8203;</p>\r\n<p>&#3745;&#8203;&#3780;&#3737;&#8203;</p>\r\n'

fail() {
    echo "wine smoke test: FAIL: $*"
    exit 1
}

# Polls a command until it succeeds, for at most the given seconds.
wait_until() {
    local seconds=$1
    shift
    local deadline=$((SECONDS + seconds))
    until "$@"; do
        [ "$SECONDS" -lt "$deadline" ] || return 1
        sleep 0.2
    done
}

window_of() { xdotool search --name "$1" 2>/dev/null | head -n 1; }
has_window() { [ -n "$(window_of "$1")" ]; }
no_window() { ! has_window "$1"; }
doc_converted() { [ "$(od -An -c "$doc")" = "$(printf '%s' "$expected" | od -An -c)" ]; }
program_ended() { ! kill -0 "$pid" 2>/dev/null; }

rm -rf "$docdir"
mkdir -p "$docdir"
printf '%s' "$before" >"$doc"
chmod a-w "$doc"  # Wine shows a file without write permission as read-only

wine "$exe" >"$out/wine.log" 2>&1 &
pid=$!
trap 'kill "$pid" 2>/dev/null || true' EXIT

wait_until 60 has_window '^Talvora \(for HTML' || fail "no window appeared"
main=$(window_of '^Talvora \(for HTML')
[ "$(xdotool getwindowname "$main")" = "$title" ] || fail "title is '$(xdotool getwindowname "$main")'"
geometry=$(xwininfo -id "$main")
width=$(sed -n 's/^ *Width: *//p' <<<"$geometry")
height=$(sed -n 's/^ *Height: *//p' <<<"$geometry")
[ "$width x $height" = "575 x 444" ] || fail "client area is $width x $height, not 575 x 444"
sleep 1  # let the first paint finish
import -window "$main" "$out/talvora-wine.png"

timeout 10 xdotool windowfocus --sync "$main"
xdotool key alt+o
wait_until 20 has_window '^Open files\.\.\.$' || fail "Alt+O opened no dialog titled 'Open files...'"
dialog=$(window_of '^Open files\.\.\.$')
timeout 10 xdotool windowfocus --sync "$dialog"
sleep 0.5
xdotool type --delay 30 'C:\smoke test\doc.html'
# The name box may take the first Enter for its completion list.
for _ in 1 2 3; do
    xdotool key Return
    wait_until 4 no_window '^Open files\.\.\.$' && break
done
no_window '^Open files\.\.\.$' || fail "Enter did not pick the typed name"

timeout 10 xdotool windowfocus --sync "$main"
xdotool key alt+e
wait_until 20 doc_converted || fail "Alt+E did not convert the document: $(od -c "$doc" | head -5)"
sleep 0.5
import -window "$main" "$out/talvora-wine-run.png"

xdotool key alt+x
wait_until 10 program_ended || fail "Alt+X did not end the program"
trap - EXIT

[ "$(stat -c %A "$doc" | cut -c3)" = w ] || fail "the converted document is still read-only"
[ "$(ls -A "$docdir")" = doc.html ] || fail "files left beside the document: $(ls -A "$docdir")"

# Closing the window (Alt+F4, as the close box) ends the program too.
wine "$exe" >>"$out/wine.log" 2>&1 &
pid=$!
trap 'kill "$pid" 2>/dev/null || true' EXIT
wait_until 60 has_window '^Talvora \(for HTML' || fail "no window appeared the second time"
main=$(window_of '^Talvora \(for HTML')
timeout 10 xdotool windowfocus --sync "$main"
xdotool key alt+F4
wait_until 10 program_ended || fail "Alt+F4 did not end the program"
trap - EXIT
echo "wine smoke test: window, dialog, conversion, Alt+X and Alt+F4 as expected; screenshots in $out"
