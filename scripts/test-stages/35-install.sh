#!/usr/bin/env bash
# Installs the build into a temporary prefix and checks that a Linux desktop finds everything:
# both programs, the desktop entry and the icon in the hicolor theme.
set -euo pipefail
cd "$(dirname "$0")/../.."
prefix=$(mktemp -d "${TMPDIR:-/tmp}/talvora-install.XXXXXX")
trap 'rm -rf "$prefix"' EXIT
cmake --install build --prefix "$prefix" >/dev/null
for f in bin/talvora bin/talvora-cli share/applications/talvora.desktop \
         share/icons/hicolor/16x16/apps/talvora.png share/icons/hicolor/32x32/apps/talvora.png; do
    [ -e "$prefix/$f" ] || { echo "not installed: $f" >&2; exit 1; }
done
[ -x "$prefix/bin/talvora" ] && [ -x "$prefix/bin/talvora-cli" ]
grep -qx 'Exec=talvora' "$prefix/share/applications/talvora.desktop"
grep -qx 'Icon=talvora' "$prefix/share/applications/talvora.desktop"
echo "installed: talvora, talvora-cli, the desktop entry and the icon"
