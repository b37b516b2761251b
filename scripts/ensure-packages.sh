# Sourced by run.sh and test.sh: ensure_packages PKG... installs with apt-get whatever of the
# named Debian packages is missing, running apt-get update once first.
_talvora_apt_updated=0

ensure_packages() {
    local missing=()
    local p
    for p in "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    local sudo=()
    [ "$(id -u)" -ne 0 ] && sudo=(sudo)
    echo "Installing: ${missing[*]}"
    if [ "$_talvora_apt_updated" -eq 0 ]; then
        "${sudo[@]}" apt-get update -qq
        _talvora_apt_updated=1
    fi
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" </dev/null
}

# What building the core, the command-line tool and their tests needs.
TALVORA_CORE_PACKAGES=(cmake ninja-build g++ pkg-config libgtest-dev libgmock-dev libbenchmark-dev libcli11-dev nlohmann-json3-dev hunspell-lo help2man)

# What the window and its tests need: Qt 6 Widgets and Qt Test, and a font to draw with.
TALVORA_GUI_PACKAGES=(qt6-base-dev fonts-dejavu-core)

# What the screenshot stage needs: a virtual X display, its tools and ImageMagick.
TALVORA_SCREENSHOT_PACKAGES=(xvfb xauth x11-utils imagemagick)

# What scripts/package.sh needs for the Debian package: CPack's dpkg-shlibdeps, lintian and
# the build flags of dpkg-dev.
TALVORA_DEB_PACKAGES=(dpkg-dev lintian file)

# What the Windows build needs: the MinGW-w64 cross compiler; and for its packages NSIS and zip.
TALVORA_WINDOWS_BUILD_PACKAGES=(g++-mingw-w64-i686-posix binutils-mingw-w64-i686 mingw-w64-i686-dev nsis zip)

# What the package stage of ./test.sh needs to look into the packages and try the completions.
TALVORA_PACKAGE_TEST_PACKAGES=(bash-completion zsh fish desktop-file-utils unzip)
