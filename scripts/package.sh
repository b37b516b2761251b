#!/usr/bin/env bash
# Builds the release packages from the sources into dist/:
#   talvora_VERSION_ARCH.deb        the Debian packages (CPack), checked with lintian: the
#   libtalvora1_VERSION_ARCH.deb    programs, the C library, and its header, link and
#   libtalvora-dev_VERSION_ARCH.deb pkg-config file
#   Talvora-VERSION-windows.zip     Talvora.exe, talvora-cli.exe, README.txt and LICENSE.txt
#   Talvora-VERSION-setup.exe       the Windows installer (NSIS)
# Each part is built afresh in its own folder (build-pkg/, build-pkg-win/) with release
# settings: nothing of an earlier build (made at another time) is taken into a package.
# The packages are reproducible: the same commit gives the same bytes in any folder, at any
# time (every timestamp is SOURCE_DATE_EPOCH, by default the last commit's time; archives are
# sorted; the build folder's path is mapped away). TALVORA_JOBS sets the build's jobs.
#
#   scripts/package.sh [--deb | --windows]     (default: both)
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/ensure-packages.sh

what=${1:-all}
case $what in
    all | --deb | --windows) ;;
    *) echo "usage: scripts/package.sh [--deb | --windows]" >&2; exit 2 ;;
esac
version=$(sed -n 's/^set(TALVORA_VERSION_TEXT \(.*\))$/\1/p' CMakeLists.txt)
[ -n "$version" ] || { echo "package: no TALVORA_VERSION_TEXT in CMakeLists.txt" >&2; exit 1; }
jobs=${TALVORA_JOBS:-$(nproc)}
mkdir -p dist
# What the packages may depend on beside the sources: one time, one zone, one order of names,
# one mode for new files.
SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct 2>/dev/null || date +%s)}
export SOURCE_DATE_EPOCH TZ=UTC LC_ALL=C.UTF-8
umask 022

deb() {
    ensure_packages "${TALVORA_CORE_PACKAGES[@]}" "${TALVORA_GUI_PACKAGES[@]}" \
        "${TALVORA_DEB_PACKAGES[@]}"
    # Debian's build flags, hardening included, as a Debian package is built with.
    local cppflags cxxflags ldflags
    cppflags=$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get CPPFLAGS)
    cxxflags=$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get CXXFLAGS)
    ldflags=$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get LDFLAGS)
    rm -rf build-pkg
    cmake -S . -B build-pkg -G Ninja -DCMAKE_BUILD_TYPE=None -DCMAKE_INSTALL_PREFIX=/usr \
        -DTALVORA_GUI=ON -DTALVORA_TESTS=OFF \
        -DCMAKE_CXX_FLAGS="$cppflags $cxxflags" -DCMAKE_EXE_LINKER_FLAGS="$ldflags" \
        -DCMAKE_SHARED_LINKER_FLAGS="$ldflags" >/dev/null
    cmake --build build-pkg -j "$jobs"
    rm -rf build-pkg/cpack
    cpack --config build-pkg/CPackConfig.cmake -B build-pkg/cpack >/dev/null
    rm -f dist/*.deb
    mv build-pkg/cpack/*.deb dist/
    local package
    for package in dist/*.deb; do
        echo "package: $package"
        # Errors fail the build; warnings are shown.
        lintian --fail-on error --tag-display-limit 0 "$package"
    done
}

windows() {
    ensure_packages "${TALVORA_WINDOWS_BUILD_PACKAGES[@]}"
    rm -rf build-pkg-win
    # No path of this folder in the programs' code (the toolchain file keeps the link time out).
    cmake -S . -B build-pkg-win -G Ninja -DCMAKE_BUILD_TYPE=Release -DTALVORA_TESTS=OFF \
        -DCMAKE_TOOLCHAIN_FILE=cmake/i686-w64-mingw32.cmake \
        -DCMAKE_CXX_FLAGS="-ffile-prefix-map=$PWD=." >/dev/null
    cmake --build build-pkg-win -j "$jobs" --target Talvora talvora-cli
    local stage=build-pkg-win/stage/Talvora
    rm -rf build-pkg-win/stage
    mkdir -p "$stage"
    i686-w64-mingw32-strip -o "$stage/Talvora.exe" build-pkg-win/app/win32/Talvora.exe
    i686-w64-mingw32-strip -o "$stage/talvora-cli.exe" build-pkg-win/cli/talvora-cli.exe
    # Text files with Windows line ends, for Notepad.
    sed -e "s/@VERSION@/$version/" -e 's/$/\r/' packaging/windows/README.txt >"$stage/README.txt"
    sed -e 's/$/\r/' LICENSE >"$stage/LICENSE.txt"
    touch -d "@$SOURCE_DATE_EPOCH" "$stage"/* "$stage"

    local zip=dist/Talvora-$version-windows.zip
    rm -f "$zip"
    # The names in byte order, not in the order the folder happens to list them.
    (cd build-pkg-win/stage && find Talvora | LC_ALL=C sort | zip -q -X "$OLDPWD/$zip" -@)
    echo "package: $zip"

    local setup=dist/Talvora-$version-setup.exe
    makensis -V2 -DVERSION="$version" -DSTAGE="$PWD/$stage" -DOUTFILE="$PWD/$setup" \
        packaging/windows/talvora.nsi
    echo "package: $setup"
}

[ "$what" = --windows ] || deb
[ "$what" = --deb ] || windows
echo "package: done, in dist/"
