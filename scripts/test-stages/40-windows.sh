#!/usr/bin/env bash
# The Windows build: the program and the layers' tests cross-built for 32-bit Windows with
# MinGW-w64 into build-win/, the tests run under Wine in a fresh prefix (and Talvora.exe's
# headers and resources checked), the window's layout at 192 and 96 DPI, then the window's
# smoke test under Wine on Xvfb, which leaves its screenshots in build-win/smoke/. Without the
# cross compiler or Wine it says so and passes outside CI; with CI set it fails
# (scripts/stage-support.sh).
set -euo pipefail
cd "$(dirname "$0")/../.."
. scripts/stage-support.sh
. tests/support/x11_wait.sh

# wine32 is an i386 package.
ensure_architecture i386 || stage_cannot_run windows "cannot add the i386 architecture for wine32"
ensure_packages g++-mingw-w64-i686-posix binutils-mingw-w64-i686 mingw-w64-i686-dev \
    || stage_cannot_run windows "cannot install the MinGW-w64 cross compiler"
ensure_packages wine wine32 || stage_cannot_run windows "cannot install wine and wine32"
ensure_packages xvfb xdotool x11-utils imagemagick python3 python3-pefile \
    || stage_cannot_run windows "cannot install Xvfb, xdotool, x11-utils, imagemagick or python3-pefile"

cmake --preset win >/dev/null
cmake --build --preset win -j 4

# A fresh prefix each time, so that nothing of an earlier run (files, registry) carries over.
export WINEPREFIX="$PWD/build-win/wineprefix"
export WINEDEBUG=-all
# Wine names Unix files in the locale's encoding: without a UTF-8 locale, Lao file names
# cannot be created at all.
export LC_ALL=C.UTF-8
export WINEDLLOVERRIDES="mscoree,mshtml="  # no Mono or Gecko installers

# One X server for everything that Wine starts here: Wine's desktop process keeps the display
# it first saw (none, if wineboot ran without one) for the prefix's whole session.
XVFB_PID=""
# Ends this prefix's Wine session and this stage's X server, however the stage ends.
trap 'wineserver -k 2>/dev/null || true; [ -z "$XVFB_PID" ] || kill $XVFB_PID 2>/dev/null || true' EXIT
mkdir -p build-win/smoke
start_xvfb 1024x768x24 build-win/smoke/xvfb.log \
    || { echo "windows: FAIL: no X server for Wine (its messages: build-win/smoke/xvfb.log)"; exit 1; }

wineserver -k 2>/dev/null || true  # a session left by a stopped run
rm -rf "$WINEPREFIX"
wineboot -i >/dev/null 2>&1
ctest --test-dir build-win --output-on-failure -j 2 --timeout 300
# The window at 96 and at 192 DPI (Wine's LogPixels, read when its session starts): laid out,
# and its pictures chosen, for the DPI set. A screen large enough for the window at 192 DPI,
# for these sessions only.
wineserver -w
first_display=$DISPLAY first_xvfb=$XVFB_PID
start_xvfb 1600x1200x24 build-win/smoke/xvfb-dpi.log \
    || { echo "windows: FAIL: no X server for the DPI runs (build-win/smoke/xvfb-dpi.log)"; exit 1; }
dpi_xvfb=$XVFB_PID
XVFB_PID="$first_xvfb $dpi_xvfb"
for dpi in 192 96; do
    wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$dpi" /f >/dev/null 2>&1
    wineserver -w
    TALVORA_EXPECT_DPI=$dpi timeout 300 wine build-win/tests/talvora_win32_window_tests.exe \
        --gtest_filter='Win32Window.ScaledToTheScreensDpi' --gtest_brief=1 \
        || { echo "windows: FAIL: the window at $dpi DPI"; exit 1; }
    wineserver -w
    echo "windows: the window laid out for $dpi DPI"
done
kill "$dpi_xvfb" 2>/dev/null || true
XVFB_PID=$first_xvfb DISPLAY=$first_display
# --words: talvora-cli.exe gives the bytes the Linux program gives.
ensure_main_build >/dev/null
python3 tests/words/same_on_windows.py build/cli/talvora-cli build-win/cli/talvora-cli.exe
# Asks the build, not the folder, which may hold a program of an earlier configuration.
if ninja -C build-win -t query app/win32/Talvora.exe >/dev/null 2>&1; then
    timeout 300 tests/win32/wine_smoke_test.sh build-win/app/win32/Talvora.exe build-win/smoke
else
    stage_cannot_run windows "this tree builds no Talvora.exe (app/win32 not part of it): no smoke test"
fi
