// talvora_document_speed MODE FILE [RUNS [fresh]]: the native conversion (converter.h) of FILE
// in memory, RUNS times (default 10) with one Converter and one output reused, or with fresh
// ones for each run; prints MODE, the page's bytes, the output's and the best run in MB/s of
// input. MODE: whole (no option), skip-markup, utf8 or strip, cli, cli-utf8 or cli-strip
// (talvora-cli's default conversion, with --utf8, with --strip), or window (the window's
// rewrite). bench/web_bench.sh sets the WebAssembly module's speed against it.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "transform/converter.h"

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(
            stderr,
            "usage: talvora_document_speed "
            "whole|skip-markup|utf8|strip|cli|cli-utf8|cli-strip|window FILE [RUNS [fresh]]\n");
        return 2;
    }
    const std::string mode = argv[1];
    talvora::ConversionOptions options;
    if (mode.starts_with("cli")) {
        // As cli/options.cpp sets them up without --as-window.
        options.skipMarkup = options.keepSpelling = options.skipTemplates = options.skipCode = true;
        options.utf8 = mode == "cli-utf8";
        options.strip = mode == "cli-strip";
        if (mode != "cli" && !options.utf8 && !options.strip) {
            std::fprintf(stderr, "talvora_document_speed: unknown mode %s\n", argv[1]);
            return 2;
        }
    } else if (mode == "skip-markup") {
        options.skipMarkup = true;
    } else if (mode == "utf8") {
        options.utf8 = true;
    } else if (mode == "strip") {
        options.strip = true;
    } else if (mode == "window") {
        options.windowLines = true;
    } else if (mode != "whole") {
        std::fprintf(stderr, "talvora_document_speed: unknown mode %s\n", argv[1]);
        return 2;
    }
    std::ifstream in(argv[2], std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    const std::string page = buffer.str();
    if (!in || page.empty()) {
        std::fprintf(stderr, "talvora_document_speed: cannot read %s\n", argv[2]);
        return 2;
    }
    const int runs = argc > 3 ? std::max(1, std::atoi(argv[3])) : 10;
    const bool fresh = argc > 4 && std::strcmp(argv[4], "fresh") == 0;
    double best = 1e300;
    std::size_t outSize = 0;
    talvora::Converter reused;
    std::string reusedOut;
    for (int i = 0; i < runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        if (fresh) {
            talvora::Converter converter;
            std::string out;
            (void)converter.convert(page, options, out);
            outSize = out.size();
        } else {
            (void)reused.convert(page, options, reusedOut);
            outSize = reusedOut.size();
        }
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        best = std::min(best, took.count());
    }
    std::printf("%s %zu %zu %.1f\n", mode.c_str(), page.size(), outSize, page.size() / best / 1e6);
    return 0;
}
