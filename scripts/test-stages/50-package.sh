#!/usr/bin/env bash
# The release packages: scripts/package.sh builds them into dist/ (lintian checks the Debian
# package there), and again from a clone of the last commit in another folder, which must give
# the same bytes. Then the Debian package's contents are listed and checked, it is unpacked
# into a throwaway root (dpkg -x) and its programs, manual pages, desktop entry and completions
# are tried there; the Windows installer installs silently into a fresh Wine prefix, the
# installed talvora-cli.exe and the window's smoke test run from the installed folder, and the
# silent uninstaller leaves nothing of it behind. The npm package (scripts/build-web.sh) is
# packed into dist/ and its contents checked. Without the Windows tools the Windows part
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
what=--deb
if [ "$windows" != yes ]; then
    note_skip package "the Windows packages: $windows"
else
    what=""
fi
# shellcheck disable=SC2086  # no argument builds both
scripts/package.sh $what

# --- Reproducible: a clone of the last commit in another folder gives the same bytes ------
if [ -n "$(git status --porcelain --untracked-files=no)" ]; then
    note_skip package "reproducibility: the tree has changes not committed, which a clone would not have"
else
    elsewhere=$(mktemp -d "${TMPDIR:-/tmp}/talvora-elsewhere.XXXXXX")
    git clone -q "$PWD" "$elsewhere/another-folder/talvora"
    # shellcheck disable=SC2086
    (cd "$elsewhere/another-folder/talvora" && scripts/package.sh $what >"$elsewhere/package.log" 2>&1) \
        || { tail -n 30 "$elsewhere/package.log" >&2; fail "the second package build failed"; }
    mapfile -t built < <(cd dist && ls)
    [ "$(cd "$elsewhere/another-folder/talvora/dist" && ls | tr '\n' ' ')" = "$(printf '%s ' "${built[@]}")" ] \
        || fail "the two builds made different packages: $(ls "$elsewhere/another-folder/talvora/dist")"
    for f in "${built[@]}"; do
        cmp "dist/$f" "$elsewhere/another-folder/talvora/dist/$f" \
            || fail "$f differs between $PWD and $elsewhere/another-folder/talvora"
    done
    rm -rf "$elsewhere"
    echo "reproducible: ${built[*]} byte for byte the same from a clone in another folder"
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
arch=$(dpkg --print-architecture)
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
lib_deb=dist/libtalvora1_${version}_$arch.deb
dev_deb=dist/libtalvora-dev_${version}_$arch.deb
[ -f "$lib_deb" ] && [ -f "$dev_deb" ] || fail "no $lib_deb and $dev_deb"
for entry in "$lib_deb:./usr/lib/$multiarch/libtalvora.so.1 ./usr/lib/$multiarch/libtalvora.so.1.0.0 ./usr/share/doc/libtalvora1/changelog.gz ./usr/share/doc/libtalvora1/copyright" \
    "$dev_deb:./usr/include/talvora.h ./usr/lib/$multiarch/libtalvora.so ./usr/lib/$multiarch/pkgconfig/talvora.pc ./usr/share/doc/libtalvora-dev/changelog.gz ./usr/share/doc/libtalvora-dev/copyright"; do
    package=${entry%%:*}
    got=$(dpkg -c "$package" | awk '$1 !~ /^d/ {print $6}' | LC_ALL=C sort | tr '\n' ' ')
    [ "$got" = "${entry#*:} " ] || fail "$package holds $got"
done
[ "$(dpkg -f "$dev_deb" Depends)" = "libtalvora1 (= $version)" ] || fail "libtalvora-dev depends on $(dpkg -f "$dev_deb" Depends)"
dpkg-deb --ctrl-tarfile "$lib_deb" | tar -xO ./shlibs | grep -qx "libtalvora 1 libtalvora1 (= $version)" \
    || fail "libtalvora1 has no shlibs entry for libtalvora.so.1"
echo "== lintian"
for package in "$deb" "$lib_deb" "$dev_deb"; do
    lintian --fail-on error --tag-display-limit 0 "$package" 2>&1 | grep -v '^running with root privileges' || true
    lintian --fail-on error "$package" >/dev/null 2>&1 || fail "lintian reports errors in $package"
done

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
# A C program built against the unpacked libtalvora-dev and run on the unpacked libtalvora1.
dpkg -x "$lib_deb" "$root"
dpkg -x "$dev_deb" "$root"
# shellcheck disable=SC2046  # pkg-config's flags are separate words
cc -std=c99 -Wall -Werror -o "$root/convert_page" tests/capi/convert_page.c \
    $(PKG_CONFIG_PATH="$root/usr/lib/$multiarch/pkgconfig" pkg-config --cflags --libs talvora)
got=$(printf '<b title="&#3713;&#3762;&#3737;">&#3713;&#3762;&#3737;</b>' \
    | LD_LIBRARY_PATH="$root/usr/lib/$multiarch" "$root/convert_page" 2>/dev/null)
[ "$got" = '<b title="&#3713;&#3762;&#3737;">&#3713;&#3762;&#3737;&#8203;</b>' ] \
    || fail "the program built against the unpacked library gave '$got'"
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
echo "debian packages: contents, lintian, unpacked programs, manual pages, desktop entry, completions and the C library as expected"

# --- The npm package -------------------------------------------------------------------------
# Built and packed by scripts/build-web.sh; the web stage tests what it does.
if ensure_packages "${TALVORA_WEB_BUILD_PACKAGES[@]}"; then
    rm -f dist/talvora-*.tgz
    scripts/build-web.sh --pack dist
    npm_version=$(echo "$version" | awk -F. '{ print $1 + 0 "." $2 + 0 "." $3 + 0 }')
    tgz=dist/talvora-$npm_version.tgz
    [ -f "$tgz" ] || fail "no $tgz"
    echo "== contents of $tgz"
    tar -tzvf "$tgz"
    [ "$(tar -tzf "$tgz" | LC_ALL=C sort | tr '\n' ' ')" = "package/LICENSE package/README.md package/package.json package/talvora-words-NOTICE.txt package/talvora-words.wasm package/talvora.cjs package/talvora.d.cts package/talvora.d.ts package/talvora.mjs package/talvora.wasm " ] \
        || fail "the npm package holds $(tar -tzf "$tgz" | tr '\n' ' ')"
    cmp -s <(tar -xzOf "$tgz" package/talvora.wasm) build-web/wasm/talvora.wasm || fail "the npm package's talvora.wasm is not the one built"
    cmp -s <(tar -xzOf "$tgz" package/talvora-words.wasm) build-web/wasm/talvora-words.wasm || fail "the npm package's talvora-words.wasm is not the one built"
    tar -xzOf "$tgz" package/package.json | grep -q "\"version\": \"$npm_version\"" || fail "the npm package is not version $npm_version"
    echo "npm package: $tgz with the modules built, its loaders, types and README"
else
    note_skip package "the npm package: cannot install ${TALVORA_WEB_BUILD_PACKAGES[*]}"
fi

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
# The machine's PATH, as the registry holds it.
environment='HKLM\System\CurrentControlSet\Control\Session Manager\Environment'
machine_path() {
    wine reg query "$environment" /v PATH | tr -d '\r' | sed -n 's/^ *PATH *REG_[A-Z_]* *//p'
}
path_before=$(machine_path)
[ -n "$path_before" ] || fail "no PATH in the fresh prefix's registry"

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

# The default install leaves PATH alone.
windows_dir='C:\'$(tr / '\\' <<<"${installed#./}")
[ "$(machine_path)" = "$path_before" ] || fail "the default install changed PATH to $(machine_path)"

uninstall() {
    timeout 120 wine "$dir/Uninstall.exe" /S
    # The uninstaller runs on as a copy of itself in the temporary folder: wait for every process.
    wineserver -w
    after=$(drive_c_files)
    [ "$before" = "$after" ] || fail "the uninstall left: $(diff <(echo "$before") <(echo "$after") | grep '^[<>]')"
    ! wine reg query "$key" >/dev/null 2>&1 || fail "the uninstall left the registry entry $key"
    [ "$(machine_path)" = "$path_before" ] || fail "after the uninstall PATH is $(machine_path)"
}
uninstall
echo "windows installer: silent install, talvora-cli.exe --version, the window's smoke test from the installed folder, PATH left alone, silent uninstall leaving nothing"

# With the PATH component: the folder is PATH's last entry, and the uninstall takes it out.
timeout 120 wine "$setup" /S /ADDTOPATH
wineserver -w
[ "$(machine_path)" = "$path_before;$windows_dir" ] \
    || fail "with /ADDTOPATH PATH is $(machine_path), not $path_before;$windows_dir"
got=$(cd "$WINEPREFIX/drive_c" && wine cmd /c 'talvora-cli --version' | tr -d '\r')
[ "$got" = "talvora-cli $version" ] || fail "cmd did not find talvora-cli on PATH: '$got'"
uninstall
echo "windows installer: /ADDTOPATH puts the folder on PATH, found by cmd; the uninstall takes exactly that out"
