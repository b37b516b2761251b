#!/usr/bin/env bash
# Builds the web page and the npm package into build-web/ (build-web/site, build-web/npm):
# talvora.wasm with Debian's emscripten (its system libraries cached in build-web/em-cache, so
# only the first build makes them), the page's tools from web/package-lock.json (npm ci), and
# web/build.mjs. With --pack DIR, npm pack also puts the package's tarball into DIR.
#
#   scripts/build-web.sh [--pack DIR]
# TALVORA_JOBS sets the build's jobs (all the machine's cores by default).
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/ensure-packages.sh

pack=""
if [ "${1:-}" = --pack ]; then
    pack=${2:?--pack needs a folder}
elif [ $# -gt 0 ]; then
    echo "usage: scripts/build-web.sh [--pack DIR]" >&2
    exit 2
fi

if ! ensure_packages "${TALVORA_WEB_BUILD_PACKAGES[@]}"; then
    echo "build-web: cannot install ${TALVORA_WEB_BUILD_PACKAGES[*]}" >&2
    exit 1
fi
# Debian's npm is a package of its own; another node (NodeSource's) brings its own npm.
command -v npm >/dev/null || ensure_packages npm || { echo "build-web: cannot install npm" >&2; exit 1; }

# em++ finds Debian's acorn only through NODE_PATH. Debian's emscripten keeps a frozen, read-only
# cache without the libraries this build needs (wasm exceptions): ours is writable and kept.
export NODE_PATH=/usr/share/nodejs EM_CACHE="$PWD/build-web/em-cache" EM_FROZEN_CACHE=
mkdir -p build-web
if [ ! -f build-web/wasm/build.ninja ]; then
    emcmake cmake -S web -B build-web/wasm -G Ninja -DCMAKE_BUILD_TYPE=Release >build-web/configure.log 2>&1 \
        || { cat build-web/configure.log >&2; exit 1; }
fi
cmake --build build-web/wasm -j "${TALVORA_JOBS:-$(nproc)}"

# npm ci again only when the lock changed since the last install.
if ! cmp -s web/package-lock.json web/node_modules/.package-lock-installed 2>/dev/null; then
    (cd web && npm ci --no-audit --no-fund)
    cp web/package-lock.json web/node_modules/.package-lock-installed
fi
node web/build.mjs build-web/wasm/talvora.wasm build-web

if [ -n "$pack" ]; then
    mkdir -p "$pack"
    pack=$(cd "$pack" && pwd)
    (cd build-web/npm && npm pack --silent --pack-destination "$pack")
fi
