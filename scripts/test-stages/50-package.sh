#!/usr/bin/env bash
# The release packages: scripts/package.sh builds them into dist/ (lintian checks the Debian
# package there). Then the Debian package's contents are listed and checked, it is unpacked
# into a throwaway root (dpkg -x) and its programs, manual pages, desktop entry and completions
# are tried there; the Windows installer installs silently into a fresh Wine prefix, the
# installed talvora-cli.exe and the window's smoke test run from the installed folder, and the
# silent uninstaller leaves nothing of it behind. Without the Windows tools the Windows part
# is skipped outside CI, and fails in CI.
set -euo pipefail
cd "$(dirname "$0")/../.."
. scripts/stage-support.sh
. tests/support/x11_wait.sh
ensure_packages "${TALVORA_PACKAGE_TEST_PACKAGES[@]}" \
    || stage_cannot_run package "cannot install ${TALVORA_PACKAGE_TEST_PACKAGES[*]}"

version=$(sed -n 's/^set(TALVORA_VERSION_TEXT \(.*\))$/\1/p' CMakeLists.txt)
fail() {
    echo "package: FAIL: $*" >&2
    exit 1
}

windows=yes
ensure_architecture i386 || windows="no i386 architecture for wine32"
if [ "$windows" = yes ]; then
    ensure_packages "${TALVORA_WINDOWS_BUILD_PACKAGES[@]}" wine wine32 xvfb xdotool x11-utils \
        imagemagick || windows="cannot install the MinGW-w64 cross compiler, NSIS or Wine"
fi
if [ "$windows" != yes ]; then
    note_skip package "the Windows packages: $windows"
    scripts/package.sh --deb
else
    scripts/package.sh
fi

# --- The Debian package -------------------------------------------------------------------
deb=dist/talvora_${version}_$(dpkg --print-architecture).deb
[ -f "$deb" ] || fail "no $deb"
echo "== contents of $deb"
dpkg -c "$deb"
dpkg -I "$deb" | sed -n '/^ Package:/,$p'
listing=$(dpkg -c "$deb" | awk '{print $6}')
expect=(./usr/bin/talvora ./usr/bin/talvora-cli ./usr/share/applications/talvora.desktop
    ./usr/share/man/man1/talvora.1.gz ./usr/share/man/man1/talvora-cli.1.gz
    ./usr/share/bash-completion/completions/talvora-cli
    ./usr/share/zsh/vendor-completions/_talvora-cli
    ./usr/share/fish/vendor_completions.d/talvora-cli.fish
    ./usr/share/doc/talvora/copyright ./usr/share/doc/talvora/changelog.gz)
for size in 16 22 24 32 48 64 128 256; do
    expect+=("./usr/share/icons/hicolor/${size}x${size}/apps/talvora.png")
done
for f in "${expect[@]}"; do
    grep -qxF "$f" <<<"$listing" || fail "the package lacks $f"
done
dpkg -f "$deb" Depends | grep -q 'libqt6widgets6' || fail "no Qt dependency from the shared libraries"
echo "== lintian"
lintian --fail-on error --tag-display-limit 0 "$deb" 2>&1 | grep -v '^running with root privileges' || true
lintian --fail-on error "$deb" >/dev/null 2>&1 || fail "lintian reports errors"

root=$(mktemp -d "${TMPDIR:-/tmp}/talvora-root.XXXXXX")
cleanup_root() { rm -rf "$root"; }
trap cleanup_root EXIT
dpkg -x "$deb" "$root"
for f in "$root/usr/bin/talvora" "$root/usr/bin/talvora-cli"; do
    file "$f" | grep -q ', stripped' || fail "$f is not stripped"
done
got=$("$root/usr/bin/talvora-cli" --version)
[ "$got" = "talvora-cli $version" ] || fail "the unpacked talvora-cli --version says '$got'"
echo "unpacked: $got"
got=$("$root/usr/bin/talvora" --version)
[ "$got" = "talvora $version" ] || fail "the unpacked talvora --version says '$got'"
printf '&#3713;&#3762;&#3737;' >"$root/page.html"
"$root/usr/bin/talvora-cli" -q "$root/page.html" >/dev/null
[ "$(cat "$root/page.html")" = '&#3713;&#3762;&#3737;&#8203;' ] || fail "the unpacked talvora-cli did not convert"
for page in talvora talvora-cli; do
    warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$root/usr/share/man/man1/$page.1.gz" 2>&1 >/dev/null)
    [ -z "$warnings" ] || fail "man $page: $warnings"
    LC_ALL=C.UTF-8 MANWIDTH=80 man -l "$root/usr/share/man/man1/$page.1.gz" 2>/dev/null | grep -q "^NAME" \
        || fail "man $page shows no NAME"
done
desktop-file-validate "$root/usr/share/applications/talvora.desktop"
# The completions: bash completes an option and an engine; zsh and fish read theirs.
completed=$(bash -c '
    . /usr/share/bash-completion/bash_completion
    . "$1/usr/share/bash-completion/completions/talvora-cli"
    complete_line() {
        COMP_LINE=$1; COMP_POINT=${#1}; read -ra COMP_WORDS <<<"$1"; COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
        COMPREPLY=(); _talvora_cli; echo "${COMPREPLY[*]}"
    }
    complete_line "talvora-cli --eng"
    complete_line "talvora-cli --engine r"' _ "$root")
[ "$completed" = $'--engine\nreference' ] || fail "bash completion gave '$completed'"
zsh -n "$root/usr/share/zsh/vendor-completions/_talvora-cli" || fail "zsh cannot read its completion"
fish -n "$root/usr/share/fish/vendor_completions.d/talvora-cli.fish" || fail "fish cannot read its completion"
fish_out=$(fish -c "source $root/usr/share/fish/vendor_completions.d/talvora-cli.fish; complete -C 'talvora-cli --show-m'")
grep -q -- '--show-marks' <<<"$fish_out" || fail "fish completion gave '$fish_out'"
echo "debian package: contents, lintian, unpacked programs, manual pages, desktop entry and completions as expected"

[ "$windows" = yes ] || exit 0

# --- The Windows packages ------------------------------------------------------------------
zip=dist/Talvora-$version-windows.zip
setup=dist/Talvora-$version-setup.exe
echo "== contents of $zip"
unzip -l "$zip"
[ "$(unzip -Z1 "$zip" | sort | tr '\n' ' ')" = "Talvora/ Talvora/LICENSE.txt Talvora/README.txt Talvora/Talvora.exe Talvora/talvora-cli.exe " ] \
    || fail "the zip holds $(unzip -Z1 "$zip" | tr '\n' ' ')"

# The X server stays up between the Wine sessions below (-noreset, tests/support/x11_wait.sh).
mkdir -p build-pkg-win
XVFB_PID=""
trap '[ -z "$XVFB_PID" ] || kill "$XVFB_PID" 2>/dev/null || true; cleanup_root' EXIT
start_xvfb 1024x768x24 build-pkg-win/xvfb.log || fail "Xvfb did not start (build-pkg-win/xvfb.log)"
xvfb=$XVFB_PID

export WINEPREFIX="$PWD/build-pkg-win/wineprefix"
export WINEDEBUG=-all LC_ALL=C.UTF-8 WINEDLLOVERRIDES="mscoree,mshtml="
rm -rf "$WINEPREFIX"
trap 'wineserver -k 2>/dev/null || true; kill "$xvfb" 2>/dev/null || true; cleanup_root' EXIT
wineboot -i >/dev/null 2>&1
wineserver -w
# Everything of the fresh prefix but the temporary folders, to compare after the uninstall.
drive_c_files() {
    (cd "$WINEPREFIX/drive_c" && find . -path '*/[Tt]emp' -prune -o -print | LC_ALL=C sort)
}
before=$(drive_c_files)

timeout 120 wine "$setup" /S
wineserver -w
installed=$(cd "$WINEPREFIX/drive_c" && find . -name talvora-cli.exe -printf '%h\n' | head -n 1)
[ -n "$installed" ] || fail "the silent install put no talvora-cli.exe on drive C:"
dir="$WINEPREFIX/drive_c/${installed#./}"
echo "installed into C:/${installed#./}"
for f in Talvora.exe talvora-cli.exe README.txt LICENSE.txt Uninstall.exe; do
    [ -f "$dir/$f" ] || fail "not installed: $f"
done
case "$installed" in
    "./Program Files/Talvora" | "./Program Files (x86)/Talvora") ;;
    *) fail "installed into $installed, not Program Files\\Talvora" ;;
esac
menu="$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/Talvora"
[ -f "$menu/Talvora.lnk" ] || fail "no Start-menu entry for every user ($menu/Talvora.lnk)"
key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Talvora'
wine reg query "$key" /v UninstallString >/dev/null 2>&1 || fail "no uninstall entry in the registry"

got=$(wine "$dir/talvora-cli.exe" --version | tr -d '\r')
[ "$got" = "talvora-cli $version" ] || fail "the installed talvora-cli.exe --version says '$got'"
echo "installed: $got"
timeout 300 tests/win32/wine_smoke_test.sh "$dir/Talvora.exe" build-pkg-win/smoke
rm -rf "$WINEPREFIX/drive_c/smoke test"  # the smoke test's own document

timeout 120 wine "$dir/Uninstall.exe" /S
# The uninstaller runs on as a copy of itself in the temporary folder: wait for every process.
wineserver -w
after=$(drive_c_files)
[ "$before" = "$after" ] || fail "the uninstall left: $(diff <(echo "$before") <(echo "$after") | grep '^[<>]')"
! wine reg query "$key" >/dev/null 2>&1 || fail "the uninstall left the registry entry $key"
echo "windows installer: silent install, talvora-cli.exe --version, the window's smoke test from the installed folder, silent uninstall leaving nothing"
