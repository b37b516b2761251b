#!/usr/bin/env bash
# The C library as another project uses it: the build's library, header and pkg-config file
# installed into a temporary prefix (cmake --install, the components of the Debian packages
# libtalvora1 and libtalvora-dev), convert_page.c built there with the flags pkg-config gives,
# then run on a table of pages, its output compared byte for byte.
#
#   installed_library_test.sh BUILD_DIR VERSION
set -euo pipefail
build=$1 version=$2
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/talvora-capi.XXXXXX")
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
for component in lib dev; do
    cmake --install "$build" --prefix "$prefix" --component "$component" >/dev/null
done
pcdir=$(dirname "$(find "$prefix" -name talvora.pc)")
export PKG_CONFIG_PATH=$pcdir
[ "$(pkg-config --modversion talvora)" = "$version" ] \
    || { echo "FAIL: pkg-config --modversion talvora says $(pkg-config --modversion talvora)"; exit 1; }
# shellcheck disable=SC2046  # pkg-config's flags are separate words
cc -std=c99 -Wall -Wextra -Werror -pedantic -o "$work/convert_page" "$here/convert_page.c" \
    $(pkg-config --cflags --libs talvora)
# Found through the installed copy only: the build folder's library is never on the path.
libdir=$(pkg-config --variable=libdir talvora)
export LD_LIBRARY_PATH=$libdir
loaded=$(ldd "$work/convert_page" | awk '$1 == "libtalvora.so.1" { print $3 }')
[ -n "$loaded" ] && [ "$(readlink -f "$loaded")" = "$(readlink -f "$libdir/libtalvora.so.1")" ] \
    || { echo "FAIL: convert_page does not load the installed libtalvora.so.1:"; ldd "$work/convert_page"; exit 1; }

failed=0
check() {  # NAME WORDS INPUT EXPECTED_OUTPUT EXPECTED_STATUS EXPECTED_LAST_STDERR_LINE
    local name=$1 words=$2 input=$3 expected=$4 status=$5 message=$6 got_status=0
    # shellcheck disable=SC2086  # the words are the program's arguments
    printf '%b' "$input" | "$work/convert_page" $words >"$work/out" 2>"$work/err" || got_status=$?
    printf '%b' "$expected" >"$work/expected"
    if [ "$got_status" != "$status" ] || ! cmp -s "$work/out" "$work/expected" \
        || [ "$(tail -n 1 "$work/err")" != "$message" ]; then
        echo "FAIL: $name: status $got_status (expected $status), standard error:"
        sed 's/^/    /' "$work/err"
        echo "    output:   $(od -An -c "$work/out" | tr -s ' ' | tr -d '\n')"
        echo "    expected: $(od -An -c "$work/expected" | tr -s ' ' | tr -d '\n')"
        failed=1
    fi
}

kan='&#3713;&#3762;&#3737;'
zw='&#8203;'
u_kan='\xe0\xba\x81\xe0\xba\xb2\xe0\xba\x99'
u_zw='\xe2\x80\x8b'
page="<p title=\"$kan\">$kan$kan</p>\n"
# name | words | page | expected output | status | last line of standard error
check "the default keeps the markup and the line end" "" \
    "$page" "<p title=\"$kan\">$kan$zw$kan$zw</p>\n" 0 success
check "text only, named" "text-only" \
    "$page" "<p title=\"$kan\">$kan$zw$kan$zw</p>\n" 0 success
check "the reference engine gives the same bytes" "reference" \
    "$page" "<p title=\"$kan\">$kan$zw$kan$zw</p>\n" 0 success
check "the whole page marks the attribute too" "whole-page" \
    "$page" "<p title=\"$kan$zw\">$kan$zw$kan$zw</p>\n" 0 success
check "the window's rewrite ends every line in CR LF" "window" \
    "$kan\n$kan\r\n$kan" "$kan$zw\n$kan$zw\r\n$kan$zw\r\n" 0 success
check "strip removes the marks, nothing else" "strip" \
    "<b title=\"$zw\">$kan$zw$kan$zw</b>\r\n" "<b title=\"$zw\">$kan$kan</b>\r\n" 0 success
check "UTF-8 Lao in, UTF-8 marks out" "utf8" \
    "<i>$u_kan$u_kan</i>" "<i>$u_kan$u_zw$u_kan$u_zw</i>" 0 success
check "a NUL byte and bytes above 127 pass through" "" \
    "a\0\xff$kan" "a\0\xff$kan$zw" 0 success
check "an empty page stays empty" "" "" "" 0 success
check "the window's rewrite refuses an empty page" "window" "" "" 2 "the page holds no line"
check "a UTF-16 page is refused" "" "\xff\xfe<\0p\0>\0" "" 6 "a UTF-16 or UTF-32 page: not converted"
check "... in the window's rewrite too" "window" "\xff\xfe<\0p\0>\0" "" 6 \
    "a UTF-16 or UTF-32 page: not converted"
check "the window's rewrite takes no strip" "window strip" "$kan" "" 1 "invalid argument"
check "an unknown engine is refused" "bad-engine" "$kan" "" 1 "invalid argument"
check "options not set up by talvora_options_init are refused" "old-struct" "$kan" "" 1 \
    "invalid argument"
check "the whole page takes no template choice" "whole-page no-templates" "$kan" "" 1 \
    "invalid argument"
check "the window's rewrite takes no words" "window words" "$kan" "" 1 "invalid argument"
check "words and strip exclude each other" "words strip" "$kan" "" 1 "invalid argument"
printf 'abc\n' >"$work/not-words.txt"
check "a word list with a line that is not a Lao word is refused" \
    "words words-file $work/not-words.txt" "$kan" "" 5 \
    "the word list holds a line that is not one Lao word"

# The library and talvora-cli - give the same bytes on every page with the same options.
cli=$build/cli/talvora-cli
[ -x "$cli" ] || { echo "FAIL: no $cli to compare with"; exit 1; }
kk=$kan$kan
u_kk=$u_kan$u_kan
printf '%b\n' "$kk" >"$work/words.txt"
pages=(
    "<p title=\"$kk\">$kk</p>\n<a href=\"/wiki/$kk.html\">$kk $kk</a>\n"
    "<meta charset=\"utf-8\">\n<p title=\"$u_kk\">$u_kk $u_kk</p>\n"
    "<title>$kk</title>\r\n<p>$u_kk $kk$zw$zw$kk</p>\r\n<script>s=\"$u_kk\"</script>"
    "---\ntitle: $kk\n---\n<p>{{ _(\"$kk\") }} $kk</p>{% if a %}$kk{% endif %}<?php echo \$post->title; ?>$kk\n"
    "<pre>$kk</pre><code>$kk</code><kbd>$kk</kbd><samp>$kk</samp><select><option>$kk</option></select><p>$kk</p>\n"
    "<meta charset=\"windows-1252\">\n<p>$u_kk $kk</p>\n"
    "$kk$zw$kk\xe2\x80\x8b$kk&ZeroWidthSpace;\r$kk"
)
option_sets=("" strip utf8 no-templates mark-code "no-templates mark-code" "strip utf8" words
    "words utf8" "words mark-code" "words words-file $work/words.txt" reference "utf8 reference")
for options in "${option_sets[@]}"; do
    cli_options=()
    for word in $options; do
        case $word in
            reference) cli_options+=(--engine reference) ;;
            "$work/words.txt") cli_options+=("$word") ;;
            *) cli_options+=("--$word") ;;
        esac
    done
    for page in "${pages[@]}"; do
        printf '%b' "$page" >"$work/page"
        "$cli" "${cli_options[@]}" - <"$work/page" >"$work/cli-out" \
            || { echo "FAIL: talvora-cli ${cli_options[*]} - failed"; failed=1; continue; }
        # shellcheck disable=SC2086  # the words are the program's arguments
        if ! "$work/convert_page" $options <"$work/page" >"$work/out" 2>"$work/err" \
            || ! cmp -s "$work/out" "$work/cli-out"; then
            echo "FAIL: the library with '$options' differs from talvora-cli ${cli_options[*]} - on $(od -An -c "$work/page" | tr -s ' ' | tr -d '\n')"
            echo "    library:     $(od -An -c "$work/out" | tr -s ' ' | tr -d '\n') ($(tail -n 1 "$work/err"))"
            echo "    talvora-cli: $(od -An -c "$work/cli-out" | tr -s ' ' | tr -d '\n')"
            failed=1
        fi
    done
done

# The counts of the marks added and removed.
printf '%b' "$kan$zw$zw$kan" | "$work/convert_page" >/dev/null 2>"$work/err"
[ "$(head -n 1 "$work/err")" = "added 1 removed 1" ] \
    || { echo "FAIL: the counts: $(head -n 1 "$work/err")"; failed=1; }
printf '%b' "$kan$zw$kan$zw" | "$work/convert_page" strip >/dev/null 2>"$work/err"
[ "$(head -n 1 "$work/err")" = "added 0 removed 2" ] \
    || { echo "FAIL: the counts of strip: $(head -n 1 "$work/err")"; failed=1; }
[ "$("$work/convert_page" version)" = "$version" ] || { echo "FAIL: talvora_version"; failed=1; }
# Nothing but the C interface leaves the library.
exported=$(nm -D --defined-only "$libdir/libtalvora.so.1" | awk '$2 == "T" { sub(/@.*/, "", $3); print $3 }' | sort | tr '\n' ' ')
[ "$exported" = "talvora_convert talvora_free talvora_options_init talvora_status_text talvora_version " ] \
    || { echo "FAIL: the library exports $exported"; failed=1; }
[ "$(readelf -d "$libdir/libtalvora.so.1" | sed -n 's/.*Library soname: \[\(.*\)\]/\1/p')" = libtalvora.so.1 ] \
    || { echo "FAIL: no SONAME libtalvora.so.1"; failed=1; }
[ "$failed" = 0 ] && echo "the installed C library: every case as expected"
exit "$failed"
