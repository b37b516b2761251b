#!/usr/bin/env bash
# The web page and the npm package (scripts/build-web.sh): the package's tarball installed into
# a fresh project and tested there with node's test runner and its types with tsc, then the page
# served on 127.0.0.1 and driven in Debian's chromium through playwright-core
# (web/tests/page.test.mjs). Both compare every result with talvora-cli of the main build. The
# screenshots stay in build-web/screenshots.
set -euo pipefail
cd "$(dirname "$0")/../.."
. scripts/stage-support.sh
ensure_packages "${TALVORA_WEB_BUILD_PACKAGES[@]}" "${TALVORA_WEB_TEST_PACKAGES[@]}" \
    || stage_cannot_run web "cannot install ${TALVORA_WEB_BUILD_PACKAGES[*]} ${TALVORA_WEB_TEST_PACKAGES[*]}"
command -v npm >/dev/null || ensure_packages npm || stage_cannot_run web "cannot install npm"
fail() {
    echo "web: FAIL: $*" >&2
    exit 1
}

ensure_main_build >/dev/null
export TALVORA_CLI="$PWD/build/cli/talvora-cli" TALVORA_SMALL_WASM="$PWD/build-web/wasm/talvora-64mb.wasm"
[ -x "$TALVORA_CLI" ] || fail "no $TALVORA_CLI"

rm -rf build-web/pack
scripts/build-web.sh --pack build-web/pack
tarball=$(ls build-web/pack/talvora-*.tgz)
TALVORA_MEMORY_CHECK_WASM="$PWD/build-web/wasm/talvora-memory-check.wasm" node --test web/tests/memory_functions.test.mjs

# The package as a user gets it: installed from its tarball into a project of its own.
project=build-web/npm-test
rm -rf "$project"
mkdir -p "$project"
echo '{ "name": "talvora-npm-test", "private": true }' >"$project/package.json"
(cd "$project" && npm install --no-audit --no-fund --no-save "../pack/$(basename "$tarball")" >/dev/null)
cp web/tests/pages.mjs web/tests/package.test.mjs web/tests/types.mts web/tests/types.cts "$project"/
(cd "$project" && node --test package.test.mjs)
# Its types, through the ESM and the CommonJS entry.
(cd "$project" && tsc --noEmit --strict --module node16 --moduleResolution node16 --target es2022 \
    --lib es2022,dom types.mts types.cts) || fail "the package's types (build-web/npm-test/types.mts, types.cts)"
echo "web: the package's types check in TypeScript"

rm -rf build-web/screenshots
TALVORA_SITE="$PWD/build-web/site" TALVORA_SHOTS="$PWD/build-web/screenshots" CHROMIUM=/usr/bin/chromium \
    node --test web/tests/page.test.mjs
for shot in page page-lo page-phone; do
    [ -s "build-web/screenshots/$shot.png" ] || fail "no screenshot build-web/screenshots/$shot.png"
done
echo "web: the package in node and the page in chromium give talvora-cli's bytes; screenshots in build-web/screenshots"
