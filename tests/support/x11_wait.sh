# shellcheck shell=bash
# Sourced by the scripts that drive a real window on a virtual X display (the screenshot stage,
# the Windows stage, tests/win32/wine_smoke_test.sh). Each step waits for the condition it
# needs, polling with a time limit, and says what it saw when the limit runs out: a window is
# there when it is viewable (mapped, and every ancestor mapped), and the only one of its name;
# it takes the focus only then; a picture counts once it is the same twice in a row and shows
# what it must. Needs Xvfb, xdotool, x11-utils and ImageMagick.

# wait_until SECONDS COMMAND...: runs COMMAND until it succeeds, every 0.2 s; fails once
# SECONDS have passed.
wait_until() {
    local seconds=$1
    shift
    local deadline=$((SECONDS + seconds))
    until "$@"; do
        [ "$SECONDS" -lt "$deadline" ] || return 1
        sleep 0.2
    done
}

# start_xvfb GEOMETRY [LOG]: starts Xvfb on a display number that the server itself picks
# (-displayfd: no race with other servers starting beside it), waits until it answers, and
# exports DISPLAY. XVFB_PID is the server's process; its messages go to LOG (default: none).
# -noreset: by default the server resets when its last client leaves, and a program that
# connects during the reset (the first one, right after the check that the server answers) is
# refused.
start_xvfb() {
    local geometry=$1 log=${2:-/dev/null} display_file
    display_file=$(mktemp "${TMPDIR:-/tmp}/talvora-xvfb.XXXXXX")
    Xvfb -displayfd 3 -screen 0 "$geometry" -nolisten tcp -noreset 3>"$display_file" >"$log" 2>&1 &
    XVFB_PID=$!
    local deadline=$((SECONDS + 60))
    until [ -s "$display_file" ]; do
        if ! kill -0 "$XVFB_PID" 2>/dev/null; then
            echo "Xvfb ended before it gave its display number" >&2
            rm -f "$display_file"
            return 1
        fi
        if [ "$SECONDS" -ge "$deadline" ]; then
            echo "Xvfb gave no display number within 60 s" >&2
            rm -f "$display_file"
            return 1
        fi
        sleep 0.1
    done
    DISPLAY=":$(head -n 1 "$display_file")"
    export DISPLAY
    rm -f "$display_file"
    wait_until 30 xdpyinfo >/dev/null 2>&1 || { echo "Xvfb on $DISPLAY does not answer" >&2; return 1; }
}

is_viewable() { xwininfo -id "$1" 2>/dev/null | grep -q 'Map State: IsViewable'; }

# The viewable windows whose name matches the extended regular expression, one id a line.
viewable_windows() { xdotool search --onlyvisible --name "$1" 2>/dev/null || true; }

# Prints the id of the one viewable window whose name matches; fails when there is none or
# more than one.
one_viewable_window() {
    local ids
    ids=$(viewable_windows "$1")
    [ -n "$ids" ] && [ "$(wc -l <<<"$ids")" -eq 1 ] && is_viewable "$ids" && echo "$ids"
}

# What the windows of that name look like now, for a message.
windows_named() {
    local all shown
    all=$({ xdotool search --name "$1" 2>/dev/null || true; } | wc -l)
    shown=$(viewable_windows "$1" | grep -c . || true)
    echo "$all windows of that name, $shown of them viewable"
}

# wait_for_window SECONDS REGEX [PID]: prints the id of the window whose name matches REGEX
# once it is viewable and the only viewable one of that name; fails at once when the process
# PID that is to show it has ended.
wait_for_window() {
    local seconds=$1 regex=$2 pid=${3:-} id
    local deadline=$((SECONDS + seconds))
    until id=$(one_viewable_window "$regex"); do
        if [ -n "$pid" ] && ! kill -0 "$pid" 2>/dev/null; then
            echo "the program ended before a window named /$regex/ was viewable" >&2
            return 1
        fi
        if [ "$SECONDS" -ge "$deadline" ]; then
            echo "no single viewable window named /$regex/ within $seconds s ($(windows_named "$regex"))" >&2
            return 1
        fi
        sleep 0.2
    done
    echo "$id"
}

no_viewable_window() { [ -z "$(viewable_windows "$1")" ]; }

# wait_for_no_window SECONDS REGEX: until no viewable window's name matches REGEX.
wait_for_no_window() {
    wait_until "$1" no_viewable_window "$2" \
        || { echo "a window named /$2/ is still viewable after $1 s" >&2; return 1; }
}

# focus_window SECONDS ID: gives window ID the keyboard focus, trying again while it cannot take
# it yet (setting the focus on a window that is not viewable is an X error), until the focus
# is seen on it.
focus_window() {
    local seconds=$1 id=$2
    local deadline=$((SECONDS + seconds))
    until is_viewable "$id" && xdotool windowfocus "$id" >/dev/null 2>&1 &&
        [ "$(xdotool getwindowfocus 2>/dev/null)" = "$id" ]; do
        if [ "$SECONDS" -ge "$deadline" ]; then
            echo "window $id did not take the focus within $seconds s (viewable: $(is_viewable "$id" && echo yes || echo no), focus on: $(xdotool getwindowfocus 2>/dev/null || echo none))" >&2
            return 1
        fi
        sleep 0.2
    done
}

# pixel FILE X Y: the colour at X,Y of a picture, as #RRGGBB.
pixel() {
    convert "$1" -crop "1x1+$2+$3" +repage -depth 8 txt:- 2>/dev/null | grep -o '#[0-9A-Fa-f]\{6\}' | head -n 1
}

# same_area A B GEOMETRY: the two pictures are equal within GEOMETRY (WxH+X+Y).
same_area() {
    compare -metric AE "$1[$3]" "$2[$3]" null: >/dev/null 2>&1
}

# wait_for_picture SECONDS FILE CHECK CAPTURE...: runs CAPTURE... FILE until two pictures in a
# row are the same (the window has finished painting) and CHECK FILE succeeds; the last picture
# stays in FILE. CHECK prints why a picture is not yet right, which is the message when the
# time runs out.
wait_for_picture() {
    local seconds=$1 file=$2 check=$3
    shift 3
    local previous="${file%.png}.previous.png" why
    local deadline=$((SECONDS + seconds))
    rm -f "$previous"
    while :; do
        if "$@" "$file" 2>/dev/null; then
            if [ -e "$previous" ] && compare -metric AE "$previous" "$file" null: >/dev/null 2>&1; then
                why=$("$check" "$file") && break
            else
                why="the picture is still changing"
            fi
            cp "$file" "$previous"
        else
            why="no picture could be taken"
        fi
        if [ "$SECONDS" -ge "$deadline" ]; then
            rm -f "$previous"
            echo "no right picture within $seconds s: $why (last picture: $file)" >&2
            return 1
        fi
        sleep 0.3
    done
    rm -f "$previous"
}

# window_picture ID FILE: what window ID shows now.
window_picture() { import -window "$1" "$2"; }
