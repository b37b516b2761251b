# shellcheck shell=bash disable=SC2034  # the package lists are read by the scripts that source this
# Sourced by run.sh, test.sh and the test stages: ensure_packages PKG... installs with apt-get
# whatever of the named Debian packages is missing, running apt-get update once first, and
# returns non-zero (with apt-get's reason on the terminal) when it cannot.
#
# Several checkouts may install at the same time on one machine: apt-get runs under
# flock /tmp/talvora-apt.lock, and waits up to 10 minutes for apt's and dpkg's own locks, which
# another program (an upgrade, a second apt-get) may hold.
#
# TALVORA_SIMULATE_INSTALL_FAILURE lists packages (separated by commas or spaces, shell
# patterns allowed: wine, 'wine*', '*') whose installation is to fail as if apt-get could not
# install them, even when they are installed; i386 stands for adding that architecture. It
# shows what a stage does when it cannot install what it needs, in CI and outside it.
_talvora_apt_updated=0

# Succeeds when TALVORA_SIMULATE_INSTALL_FAILURE names NAME, and says so.
simulated_install_failure() {
    local name=$1 pattern patterns=()
    # read, not a word split: a pattern must not match file names first
    IFS=$', \t\n' read -r -a patterns <<<"${TALVORA_SIMULATE_INSTALL_FAILURE:-}"
    for pattern in "${patterns[@]}"; do
        # shellcheck disable=SC2254  # the pattern is meant to match as a pattern
        case "$name" in
            $pattern)
                echo "cannot install $name (simulated by TALVORA_SIMULATE_INSTALL_FAILURE=$TALVORA_SIMULATE_INSTALL_FAILURE)" >&2
                return 0
                ;;
        esac
    done
    return 1
}

# apt-get with the arguments given. dpkg's lock is waited for by apt-get itself; the locks of the
# package lists and of the download folder are not, so a run that failed on one of them is
# tried again, for up to 10 minutes.
_talvora_apt() {
    local sudo=() err status waiting=0 deadline=$((SECONDS + 600))
    [ "$(id -u)" -ne 0 ] && sudo=(sudo)
    err=$(mktemp "${TMPDIR:-/tmp}/talvora-apt.XXXXXX")
    while :; do
        status=0
        DEBIAN_FRONTEND=noninteractive "${sudo[@]}" flock /tmp/talvora-apt.lock \
            apt-get -o DPkg::Lock::Timeout=600 "$@" </dev/null 2>"$err" || status=$?
        if [ "$status" -ne 0 ] && grep -q 'Could not get lock' "$err" && [ "$SECONDS" -lt "$deadline" ]; then
            [ "$waiting" -eq 1 ] || echo "apt-get: waiting for another program's lock: $(grep -m 1 'Could not get lock' "$err")" >&2
            waiting=1
            sleep 5
            continue
        fi
        cat "$err" >&2
        rm -f "$err"
        return "$status"
    done
}

ensure_packages() {
    local missing=()
    local p
    for p in "$@"; do
        simulated_install_failure "$p" && return 1
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "Installing: ${missing[*]}"
    if [ "$_talvora_apt_updated" -eq 0 ]; then
        _talvora_apt update -qq || return 1
        _talvora_apt_updated=1
    fi
    _talvora_apt install -y -qq --no-install-recommends "${missing[@]}"
}

# Adds a foreign architecture to dpkg (i386, for wine32) unless it is there.
ensure_architecture() {
    local arch=$1
    simulated_install_failure "$arch" && return 1
    dpkg --print-foreign-architectures | grep -qx "$arch" && return 0
    local sudo=()
    [ "$(id -u)" -ne 0 ] && sudo=(sudo)
    echo "Adding the $arch architecture"
    "${sudo[@]}" flock /tmp/talvora-apt.lock dpkg --add-architecture "$arch" || return 1
    _talvora_apt_updated=0  # the new architecture's package lists are not there yet
}

# What building the core, the command-line tool and their tests needs; python3-html5lib parses
# the generated pages of the command line's page test.
# exfatprogs and exfat-fuse make and mount the exFAT file system (no hard links) that the backup
# tests run on. libicu-dev is the oracle the --words test holds the word mode against (talvora
# never links it), on the Lao translations of cinnamon-l10n, iso-codes, vlc-l10n,
# filezilla-common and libfilezilla-common; icu-devtools and python3 regenerate its dictionary.
TALVORA_CORE_PACKAGES=(cmake ninja-build g++ pkg-config libgtest-dev libgmock-dev libbenchmark-dev libcli11-dev nlohmann-json3-dev hunspell-lo python3-html5lib help2man exfatprogs exfat-fuse libicu-dev icu-devtools cinnamon-l10n iso-codes vlc-l10n filezilla-common libfilezilla-common)

# What the benchmark scripts need beyond the core's packages: GNU time (the filter's peak memory),
# sed and bc (the site benchmark), python3 (the page generator), perf (the profiles behind the
# figures in bench/README.md).
TALVORA_BENCH_PACKAGES=(time sed bc python3 linux-perf)

# What the window and its tests need: Qt 6 Widgets and Qt Test, and a font to draw with.
TALVORA_GUI_PACKAGES=(qt6-base-dev fonts-dejavu-core)

# What the screenshot stage needs: a virtual X display, the tools that find and wait for a
# window on it, and ImageMagick.
TALVORA_SCREENSHOT_PACKAGES=(xvfb x11-utils xdotool imagemagick)

# What scripts/package.sh needs for the Debian package: CPack's dpkg-shlibdeps, lintian and
# the build flags of dpkg-dev.
TALVORA_DEB_PACKAGES=(dpkg-dev lintian file)

# What the Windows build needs: the MinGW-w64 cross compiler; and for its packages NSIS and zip.
TALVORA_WINDOWS_BUILD_PACKAGES=(g++-mingw-w64-i686-posix binutils-mingw-w64-i686 mingw-w64-i686-dev nsis zip)

# What the WebAssembly build needs (scripts/build-web.sh): Debian's emscripten, node and the acorn
# parser em++ runs in node.
TALVORA_WEB_BUILD_PACKAGES=(emscripten nodejs node-acorn cmake ninja-build)

# What the web stage needs beyond the build: the browser Playwright drives, a Lao font for the
# page's Lao labels in its screenshots, and TypeScript for the package's types.
TALVORA_WEB_TEST_PACKAGES=(chromium fonts-lao node-typescript)

# What the package stage of ./test.sh needs to look into the packages and try the completions.
TALVORA_PACKAGE_TEST_PACKAGES=(bash-completion zsh fish desktop-file-utils unzip)

# What the workflow stage needs: git and Debian's pre-commit, for the hooks of .pre-commit-hooks.yaml.
TALVORA_WORKFLOW_PACKAGES=(git pre-commit)
