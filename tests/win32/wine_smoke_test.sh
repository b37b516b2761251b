#!/usr/bin/env bash
# Drives the real Talvora.exe under Wine on an X display, as a user would with the keyboard:
# the window appears with its title and a client area of 575 x 444, Alt+O opens the common
# open-files dialog, a typed name and Enter pick a read-only document on drive C: (the
# program runs from Z:), Alt+E converts it, Alt+X ends the program at once. The document must
# then hold exactly the converted bytes, without the read-only mark and with no temporary file
# beside it. A second start is ended with Alt+F4. Screenshots go to OUT_DIR.
#
#   tests/win32/wine_smoke_test.sh Talvora.exe OUT_DIR
# with DISPLAY naming an X server without a window manager (Xvfb) and WINEPREFIX a prefix made
# by wineboot. Without a window manager, Wine's X window is the client area alone, so its size
# is the client size.
#
# Every step waits for the effect of the one before, with a time limit (tests/support/x11_wait.sh):
# the window is driven once it is viewable and the only one of its name, takes the focus once
# it can, and each key is sent once the previous key's effect shows.
set -euo pipefail

exe=$1
out=$2
: "${WINEPREFIX:?WINEPREFIX must name a Wine prefix}"
: "${DISPLAY:?DISPLAY must name an X display}"
. "$(dirname "$0")/../support/x11_wait.sh"
mkdir -p "$out"

title='Talvora (for HTML files using Zorta.ttf only!)'
title_regex='^Talvora \(for HTML files using Zorta\.ttf only!\)$'
dialog_regex='^Open files\.\.\.$'
docdir="$WINEPREFIX/drive_c/smoke test"
doc="$docdir/doc.html"
# A lone CR and a last line without a line end; both lines end in CR LF afterwards.
before=$'<p>&#3713;&#3762;&#3737;</p>\r<p>&#3745;&#3780;&#3737;</p>'
expected=$'<p>&#3713;&#3762;&#3737;&#8203;</p>\r\n<p>&#3745;&#8203;&#3780;&#3737;&#8203;</p>\r\n'
# Areas of the client area: List1, List2 and the progress bar.
list1_area=385x102+8+180
list2_area=385x102+8+296
bar_area=385x25+8+408

fail() {
    echo "wine smoke test: FAIL: $*"
    exit 1
}

doc_converted() { [ "$(od -An -c "$doc")" = "$(printf '%s' "$expected" | od -An -c)" ]; }
program_ended() { ! kill -0 "$pid" 2>/dev/null; }

# The window as it first shows: background, pictures and lists painted.
first_paint() {
    local p
    for p in "570 170" "343 175" "417 289"; do
        # shellcheck disable=SC2086  # two numbers
        [ "$(pixel "$1" $p)" = "#C0FFFF" ] || { echo "the background at ${p/ /,} is not yet light cyan"; return 1; }
    done
    for p in "287 80" "480 352"; do
        # shellcheck disable=SC2086
        [ "$(pixel "$1" $p)" != "#C0FFFF" ] || { echo "the picture at ${p/ /,} is not yet drawn"; return 1; }
    done
    # shellcheck disable=SC2086
    [ "$(pixel "$1" 200 270)" = "#FFFFFF" ] || { echo "List1 is not yet drawn"; return 1; }
}
# After the pick: List1 lists the file.
picked_shown() {
    same_area "$first" "$1" "$list1_area" && { echo "List1 still shows no file"; return 1; }
    return 0
}
# After the run: List2 holds the run's log and the progress bar is back at empty.
run_shown() {
    same_area "$first" "$1" "$list2_area" && { echo "List2 still shows only Ready"; return 1; }
    same_area "$first" "$1" "$bar_area" || { echo "the progress bar is not back at empty"; return 1; }
}

start_program() {
    wine "$exe" >>"$out/wine.log" 2>&1 &
    pid=$!
    trap 'kill "$pid" 2>/dev/null || true' EXIT
    main=$(wait_for_window 90 "$title_regex" "$pid") || fail "the window did not appear (Wine's messages: $out/wine.log)"
}

rm -rf "$docdir"
mkdir -p "$docdir"
printf '%s' "$before" >"$doc"
chmod a-w "$doc"  # Wine shows a file without write permission as read-only
: >"$out/wine.log"

start_program
[ "$(xdotool getwindowname "$main")" = "$title" ] || fail "title is '$(xdotool getwindowname "$main")'"
geometry=$(xwininfo -id "$main")
width=$(sed -n 's/^ *Width: *//p' <<<"$geometry")
height=$(sed -n 's/^ *Height: *//p' <<<"$geometry")
[ "$width x $height" = "575 x 444" ] || fail "client area is $width x $height, not 575 x 444"
first="$out/talvora-wine.png"
wait_for_picture 30 "$first" first_paint window_picture "$main" || fail "the window was not painted"

focus_window 20 "$main" || fail "the window cannot take the focus"
xdotool key alt+o
dialog=$(wait_for_window 30 "$dialog_regex") || fail "Alt+O opened no dialog titled 'Open files...'"
focus_window 20 "$dialog" || fail "the dialog cannot take the focus"
# The dialog starts with the focus in its name box; the keys reach it in the order they are sent.
xdotool type --delay 30 'C:\smoke test\doc.html'
xdotool key Return
if ! wait_for_no_window 30 "$dialog_regex"; then
    window_picture "$dialog" "$out/dialog-still-open.png" || true
    fail "Enter did not pick the typed name (the dialog: $out/dialog-still-open.png)"
fi

focus_window 20 "$main" || fail "the window cannot take the focus after the dialog"
wait_for_picture 30 "$out/talvora-wine-picked.png" picked_shown window_picture "$main" \
    || fail "the pick does not show in List1"
xdotool key alt+e
wait_until 30 doc_converted || fail "Alt+E did not convert the document: $(od -c "$doc" | head -5)"
wait_for_picture 30 "$out/talvora-wine-run.png" run_shown window_picture "$main" \
    || fail "the run's end does not show"

xdotool key alt+x
wait_until 20 program_ended || fail "Alt+X did not end the program"
trap - EXIT

[ "$(stat -c %A "$doc" | cut -c3)" = w ] || fail "the converted document is still read-only"
[ "$(ls -A "$docdir")" = doc.html ] || fail "files left beside the document: $(ls -A "$docdir")"

# Closing the window (Alt+F4, as the close box) ends the program too.
start_program
wait_for_picture 30 "$out/talvora-wine-second.png" first_paint window_picture "$main" \
    || fail "the window was not painted the second time"
focus_window 20 "$main" || fail "the window cannot take the focus the second time"
xdotool key alt+F4
wait_until 20 program_ended || fail "Alt+F4 did not end the program"
trap - EXIT
echo "wine smoke test: window, dialog, conversion, Alt+X and Alt+F4 as expected; screenshots in $out"
