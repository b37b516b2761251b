#!/usr/bin/env bash
# Short libFuzzer runs (about 60 s each) of the compiled engine against the reference, of the
# engine reading and writing UTF-8 Lao against the page mapped to references and back, of
# --words' one-pass segmenter against the plain one, of the text-only conversion streamed and in
# pieces against the whole-page one, and of the window's rewrite made a stretch at a time against
# the rules on the whole line text. It builds the fuzz targets with clang into build-fuzz/ and
# stops at the first difference, printing the input.
# The longer run is described in bench/README.md.
set -euo pipefail
cd "$(dirname "$0")/../.."
. scripts/stage-support.sh
ensure_packages clang libclang-rt-14-dev || stage_cannot_run fuzz "cannot install clang and libclang-rt-14-dev"

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$(nproc)" --target talvora_engine_fuzz talvora_utf8_engine_fuzz \
    talvora_words_fuzz talvora_markup_stream_fuzz talvora_window_lines_fuzz

corpus=build-fuzz/corpus
mkdir -p "$corpus"
seeds=()
[ -d samples ] && seeds+=(samples)
build-fuzz/fuzz/talvora_engine_fuzz -dict=fuzz/engine.dict -max_total_time="${TALVORA_FUZZ_SECONDS:-60}" \
    -max_len=4096 -print_final_stats=1 -artifact_prefix=build-fuzz/ "$corpus" "${seeds[@]}" 2>&1 | tail -n 15

utf8_corpus=build-fuzz/utf8-corpus
mkdir -p "$utf8_corpus"
build-fuzz/fuzz/talvora_utf8_engine_fuzz -dict=fuzz/engine.dict -max_total_time="${TALVORA_FUZZ_SECONDS:-60}" \
    -max_len=1024 -print_final_stats=1 -artifact_prefix=build-fuzz/utf8- "$utf8_corpus" "${seeds[@]}" 2>&1 | tail -n 15

words_corpus=build-fuzz/words-corpus
mkdir -p "$words_corpus"
build-fuzz/fuzz/talvora_words_fuzz -dict=fuzz/engine.dict -max_total_time="${TALVORA_FUZZ_SECONDS:-60}" \
    -max_len=4096 -print_final_stats=1 -artifact_prefix=build-fuzz/words- "$words_corpus" "${seeds[@]}" 2>&1 | tail -n 15

markup_corpus=build-fuzz/mstream-corpus
mkdir -p "$markup_corpus"
build-fuzz/fuzz/talvora_markup_stream_fuzz -dict=fuzz/markup.dict -max_total_time="${TALVORA_FUZZ_SECONDS:-60}" \
    -max_len=4096 -print_final_stats=1 -artifact_prefix=build-fuzz/mstream- "$markup_corpus" "${seeds[@]}" 2>&1 | tail -n 15

window_corpus=build-fuzz/window-lines-corpus
mkdir -p "$window_corpus"
build-fuzz/fuzz/talvora_window_lines_fuzz -dict=fuzz/engine.dict -max_total_time="${TALVORA_FUZZ_SECONDS:-60}" \
    -max_len=4096 -print_final_stats=1 -artifact_prefix=build-fuzz/window-lines- "$window_corpus" "${seeds[@]}" 2>&1 | tail -n 15
