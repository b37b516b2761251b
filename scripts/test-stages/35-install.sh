#!/usr/bin/env bash
# Installs the build into a temporary prefix and checks that a Linux desktop finds everything:
# both programs, the desktop entry, the icon in the hicolor theme at every size, the manual
# pages, the completions and the copyright.
set -euo pipefail
cd "$(dirname "$0")/../.."
. scripts/stage-support.sh
ensure_main_build
[ -x build/app/qt/talvora ] \
    || stage_cannot_run install "the window is not built (no build/app/qt/talvora)"
prefix=$(mktemp -d "${TMPDIR:-/tmp}/talvora-install.XXXXXX")
trap 'rm -rf "$prefix"' EXIT
cmake --install build --prefix "$prefix" >/dev/null
files=(bin/talvora bin/talvora-cli share/applications/talvora.desktop
    share/man/man1/talvora.1.gz share/man/man1/talvora-cli.1.gz
    share/bash-completion/completions/talvora-cli share/zsh/vendor-completions/_talvora-cli
    share/fish/vendor_completions.d/talvora-cli.fish share/doc/talvora/copyright)
for size in 16 22 24 32 48 64 128 256; do
    files+=("share/icons/hicolor/${size}x${size}/apps/talvora.png")
done
for f in "${files[@]}"; do
    [ -e "$prefix/$f" ] || { echo "not installed: $f" >&2; exit 1; }
done
# help2man writes each - of an option as \-.
grep -qF 'show\-marks' <(zcat "$prefix/share/man/man1/talvora-cli.1.gz") \
    || { echo "talvora-cli(1) lacks the options of --help" >&2; exit 1; }
# The sections in the order of man-pages(7): the exit statuses their own section, not a part
# of the examples, and each status one paragraph.
sections() {
    zcat "$prefix/share/man/man1/$1.1.gz" | sed -n 's/^\.SH "\{0,1\}\([^"]*\)"\{0,1\}$/\1/p' | paste -sd, -
}
for expected in "talvora-cli:NAME,SYNOPSIS,DESCRIPTION,EXIT STATUS,FILES,BUGS,EXAMPLES,AUTHOR,SEE ALSO" \
    "talvora:NAME,SYNOPSIS,DESCRIPTION,OPTIONS,FILES,BUGS,AUTHOR,SEE ALSO"; do
    page=${expected%%:*}
    [ "$(sections "$page")" = "${expected#*:}" ] \
        || { echo "$page(1) has the sections $(sections "$page")" >&2; exit 1; }
    zcat "$prefix/share/man/man1/$page.1.gz" | grep -q '^\.MT talvora@example\.org$' \
        || { echo "$page(1) names no address for bugs" >&2; exit 1; }
done
if zcat "$prefix/share/man/man1/talvora-cli.1.gz" | grep -A3 -x '128+N' | grep -qx '\.IP'; then
    echo "talvora-cli(1) splits the paragraph of the status 128+N" >&2
    exit 1
fi
[ -x "$prefix/bin/talvora" ] && [ -x "$prefix/bin/talvora-cli" ]
# Offered for HTML pages ("Open with"), which it is then started with.
grep -qx 'Exec=talvora %F' "$prefix/share/applications/talvora.desktop"
grep -qx 'MimeType=text/html;' "$prefix/share/applications/talvora.desktop"
grep -qx 'Icon=talvora' "$prefix/share/applications/talvora.desktop"
echo "installed: talvora, talvora-cli, the desktop entry, the icons, the manual pages and the completions"
