#!/usr/bin/env bash
# The ways into a publisher's workflow that the README shows, each tried on the built
# talvora-cli: the pre-commit hooks of .pre-commit-hooks.yaml (Debian's pre-commit, the hooks
# taken from a local clone, nothing downloaded) blocking a commit of an unconverted page and
# passing a converted one, the fix hook converting the staged page; the CI job's check; and the
# conversion of a static-site build's generated folder.
set -euo pipefail
cd "$(dirname "$0")/../.."
. scripts/stage-support.sh
ensure_packages "${TALVORA_WORKFLOW_PACKAGES[@]}" \
    || stage_cannot_run workflows "cannot install ${TALVORA_WORKFLOW_PACKAGES[*]}"
ensure_main_build >/dev/null
top=$PWD
export PATH="$top/build/cli:$PATH"
work=$(mktemp -d "${TMPDIR:-/tmp}/talvora-workflows.XXXXXX")
trap 'rm -rf "$work"' EXIT
# pre-commit's cache and git's settings stay in the throwaway folder.
export HOME=$work/home PRE_COMMIT_HOME=$work/cache GIT_CONFIG_NOSYSTEM=1
mkdir -p "$HOME"
git config --global user.name "Talvora test"
git config --global user.email test@example.org
git config --global init.defaultBranch main
fail() {
    echo "workflows: FAIL: $*" >&2
    exit 1
}

kan='&#3713;&#3762;&#3737;'
zw='&#8203;'
unconverted="<p title=\"$kan\">$kan$kan</p>"$'\n'
converted="<p title=\"$kan\">$kan$zw$kan$zw</p>"$'\n'

# --- pre-commit ----------------------------------------------------------------------------
# The hooks as another project gets them: from a repository at a revision.
hooks=$work/hooks
git init -q "$hooks"
cp .pre-commit-hooks.yaml "$hooks/"
git -C "$hooks" add .pre-commit-hooks.yaml
git -C "$hooks" commit -qm hooks
rev=$(git -C "$hooks" rev-parse HEAD)

# A site's repository using one hook; tries a commit of the page with CONTENT. The status of
# git commit is left in $committed (0: the commit was made).
site_repo() {
    local repo=$1 hook=$2
    git init -q "$repo"
    cat >"$repo/.pre-commit-config.yaml" <<CONFIG
repos:
  - repo: $hooks
    rev: $rev
    hooks:
      - id: $hook
CONFIG
    (cd "$repo" && pre-commit install >/dev/null && git add .pre-commit-config.yaml \
        && git commit -qm "pre-commit" >/dev/null 2>&1) || fail "cannot set up $repo"
}
try_commit() {
    local repo=$1 content=$2
    mkdir -p "$repo/news"
    printf '%s' "$content" >"$repo/news/page.html"
    printf 'notes: %s\n' "$kan" >"$repo/news/notes.txt"
    committed=0
    (cd "$repo" && git add news && git commit -m page) >"$work/commit.out" 2>&1 || committed=$?
}

repo=$work/check
site_repo "$repo" talvora-check
try_commit "$repo" "$unconverted"
[ "$committed" != 0 ] || fail "the check hook let an unconverted page be committed"
grep -q 'news/page.html' "$work/commit.out" || fail "the check hook did not name the page: $(cat "$work/commit.out")"
[ "$(git -C "$repo" log --format=%s -1)" = pre-commit ] || fail "a commit was made"
[ "$(cat "$repo/news/page.html")" = "${unconverted%$'\n'}" ] || fail "the check hook changed the page"
talvora-cli --skip-markup -q "$repo/news/page.html" >/dev/null
try_commit "$repo" "$(cat "$repo/news/page.html")"$'\n'
[ "$committed" = 0 ] || fail "the check hook blocked a converted page: $(cat "$work/commit.out")"
echo "pre-commit check hook: an unconverted page blocked, a converted one committed"

repo=$work/fix
site_repo "$repo" talvora-fix
try_commit "$repo" "$unconverted"
[ "$committed" != 0 ] || fail "the fix hook let the unconverted page be committed as it was"
cmp -s "$repo/news/page.html" <(printf '%s' "$converted") \
    || fail "the fix hook left: $(cat "$repo/news/page.html")"
[ "$(cat "$repo/news/notes.txt")" = "notes: $kan" ] || fail "the fix hook changed a file that is no page"
(cd "$repo" && git add news && git commit -qm page) >"$work/commit.out" 2>&1 \
    || fail "the converted page was not committed after the fix: $(cat "$work/commit.out")"
git -C "$repo" show HEAD:news/page.html | cmp -s - <(printf '%s' "$converted") \
    || fail "the commit does not hold the converted page"
echo "pre-commit fix hook: the staged page converted, the commit stopped, then made"

# --- A CI job: the check over the site --------------------------------------------------------
site=$work/site
mkdir -p "$site/blog"
printf '%s' "$converted" >"$site/index.html"
printf '%s' "$unconverted" >"$site/blog/post.htm"
status=0
talvora-cli --check --skip-markup --no-progress -r "$site" >"$work/ci.out" 2>&1 || status=$?
[ "$status" = 1 ] || fail "the CI check gave status $status for a site with a page to convert"
grep -q "blog/post.htm" "$work/ci.out" || fail "the CI check did not name the page: $(cat "$work/ci.out")"
talvora-cli --skip-markup -q --no-progress -r "$site" >/dev/null
talvora-cli --check --skip-markup --no-progress -r "$site" >/dev/null 2>&1 \
    || fail "the CI check failed on a converted site"
echo "CI job: the check fails on a page to convert and passes once the site is converted"

# --- A static-site build's generated folder ---------------------------------------------------
# As Hugo leaves it in public/ (Jekyll and Eleventy in _site/): pages, assets, a feed.
public=$work/public
mkdir -p "$public/posts/first" "$public/css"
printf '%s' "$unconverted" >"$public/index.html"
printf '%s' "$unconverted" >"$public/posts/first/index.html"
printf 'p::after { content: "%s"; }\n' "$kan" >"$public/css/site.css"
printf '<rss><title>%s</title></rss>\n' "$kan" >"$public/index.xml"
cp "$public/css/site.css" "$public/index.xml" "$work/"
talvora-cli --skip-markup -q --no-progress -r "$public" >/dev/null
for page in index.html posts/first/index.html; do
    cmp -s "$public/$page" <(printf '%s' "$converted") || fail "public/$page not converted"
done
cmp -s "$public/css/site.css" "$work/site.css" && cmp -s "$public/index.xml" "$work/index.xml" \
    || fail "files other than pages were changed"
echo "static-site build: the generated pages converted, the other files left alone"
