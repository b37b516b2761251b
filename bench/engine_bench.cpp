// Both engines and a memcpy (the floor) on generated Lao pages of 10 KB, 1 MB, 10 MB and 100 MB,
// in bytes per second of input; beside them other floors: the memcpy of a page that is not in the
// cache, a bare loop that reads every token and writes it back unchanged, and a skeleton of the
// job with one rule.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bench/skeleton.h"
#include "transform/compiled_engine.h"
#include "transform/lao_utf8.h"
#include "transform/reference_engine.h"
#include "transform/rules.h"

namespace {

// Page of about size bytes; a negative size names the page of that size with markup around
// every word; utf8, the page of that size with its Lao as UTF-8 characters.
const std::string& page(long size, bool utf8 = false) {
    static std::map<std::pair<long, bool>, std::string> pages;
    auto it = pages.find({size, utf8});
    if (it != pages.end()) return it->second;
    const std::string path = std::string(TALVORA_BENCH_DIR) +
                             (utf8       ? "/page_utf8_"
                              : size < 0 ? "/page_markup_"
                                         : "/page_") +
                             std::to_string(size < 0 ? -size : size) + ".html";
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("missing " + path + " (built with the bench target)");
    std::ostringstream s;
    s << in.rdbuf();
    return pages[{size, utf8}] = s.str();
}

void BM_Memcpy(benchmark::State& state) {
    const std::string& text = page(state.range(0));
    std::string copy(text.size(), '\0');
    for (auto _ : state) {
        std::memcpy(copy.data(), text.data(), text.size());
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(text.size()));
}

// The same copy, but each time from another of enough copies of the page that none is still in
// the cache when its turn comes: what the copy costs when the page comes from memory.
void BM_MemcpyFromMemory(benchmark::State& state) {
    const std::string& text = page(state.range(0));
    constexpr std::size_t kCacheBytes = 256u << 20;  // well above any last-level cache here
    const std::size_t copies = std::max<std::size_t>(2, kCacheBytes / text.size() + 1);
    std::vector<std::string> sources(copies, text);
    std::string copy(text.size(), '\0');
    std::size_t k = 0;
    for (auto _ : state) {
        std::memcpy(copy.data(), sources[k].data(), text.size());
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
        k = (k + 1) % copies;
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(text.size()));
}

// Which four-digit references the rule table names (1), and the mark (2): what a reader of the
// page has to tell apart at least.
std::array<uint8_t, 10000> namedCodes() {
    std::array<uint8_t, 10000> named{};
    for (const auto& r : talvora::rules::kRules)
        for (std::string_view notation : {r.find, r.replace}) {
            const std::string t = talvora::rules::expandNotation(notation);
            for (std::size_t i = t.find("&#"); i != std::string::npos; i = t.find("&#", i + 1))
                if (i + 7 <= t.size() && t[i + 6] == ';') named[std::stoi(t.substr(i + 2, 4))] = 1;
        }
    named[8203] = 2;
    return named;
}

// Tokenizes the page the plainest way, one token at a time, looks each reference's code up in the
// table and writes every token back unchanged: no rule is applied, so the output is the input.
std::size_t tokenizeAndCopy(const std::string& in, char* out,
                            const std::array<uint8_t, 10000>& named, std::size_t& namedSeen) {
    const char* p = in.data();
    const char* e = p + in.size();
    char* o = out;
    std::size_t seen = 0;
    while (p < e) {
        if (*p == '&' && e - p >= 8 && p[1] == '#' && p[6] == ';') {
            const unsigned d0 = p[2] - '0', d1 = p[3] - '0', d2 = p[4] - '0', d3 = p[5] - '0';
            if ((d0 < 10) & (d1 < 10) & (d2 < 10) & (d3 < 10)) {
                seen += named[d0 * 1000 + d1 * 100 + d2 * 10 + d3] != 0;
                std::memcpy(o, p, 8);  // 8 bytes at once; the eighth is overwritten next
                o += 7;
                p += 7;
                continue;
            }
        }
        *o++ = *p++;
    }
    namedSeen = seen;
    return static_cast<std::size_t>(o - out);
}

void BM_TokenizeAndCopy(benchmark::State& state) {
    const std::string& text = page(state.range(0));
    static const std::array<uint8_t, 10000> named = namedCodes();
    std::string copy(text.size() + 8, '\0');
    std::size_t seen = 0;
    const std::size_t written = tokenizeAndCopy(text, copy.data(), named, seen);
    if (written != text.size() || copy.compare(0, text.size(), text) != 0) {
        state.SkipWithError("the copy differs from the page");
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(tokenizeAndCopy(text, copy.data(), named, seen));
        benchmark::DoNotOptimize(seen);
        benchmark::ClobberMemory();
    }
    state.counters["named"] = static_cast<double>(seen);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(text.size()));
}

// The job's bare minimum with one rule (skeleton.h), the engine's floor: AVX2 where the processor
// has it. Before timing, every version must agree with the plain one and the page must get marks.
void skeleton(benchmark::State& state, bool widest) {
    const std::string& text = page(state.range(0));
    static const talvora::bench::SkeletonTable table = talvora::bench::laoSkeletonTable();
    const std::string problem = talvora::bench::skeletonSelfCheck(text, table);
    if (!problem.empty()) {
        state.SkipWithError(problem.c_str());
        return;
    }
    const auto run = widest && talvora::bench::skeletonHasAvx2() ? talvora::bench::skeletonAvx2
                                                                 : talvora::bench::skeletonSse2;
    std::string out(talvora::bench::skeletonCapacity(text.size()), '\0');
    const std::size_t size = run(text, out.data(), table);
    for (auto _ : state) {
        benchmark::DoNotOptimize(run(text, out.data(), table));
        benchmark::ClobberMemory();
    }
    state.counters["marks"] = static_cast<double>(size - text.size()) / 7;
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(text.size()));
}

void BM_Skeleton(benchmark::State& state) { skeleton(state, true); }
void BM_SkeletonSse2(benchmark::State& state) { skeleton(state, false); }

void BM_Compiled(benchmark::State& state) {
    const std::string& text = page(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(talvora::compiledTransform(text));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(text.size()));
}

// The engine as the filter runs it: the result in pieces of about a megabyte from one reused
// buffer, handed to a writer that keeps nothing. What the filter takes beyond this is its own.
// This is the case to set beside the skeleton, which also writes into memory it reuses:
// BM_Compiled gets a new string each time, and on a large page the memory of that string comes
// fresh from the system, page by page, in every iteration.
void BM_CompiledInChunks(benchmark::State& state) {
    const std::string& text = page(state.range(0));
    std::size_t written = 0;
    const talvora::ChunkWriter keepNothing = [&written](std::string_view piece, std::size_t) {
        written += piece.size();
        return true;
    };
    for (auto _ : state)
        benchmark::DoNotOptimize(talvora::compiledTransformInChunks(text, keepNothing));
    benchmark::DoNotOptimize(written);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(text.size()));
}

// The same on the UTF-8 page, which the engine reads and writes as UTF-8, in bytes of that page
// per second; beside it the way it replaced, the page mapped to references and back around the
// engine. The goal is half BM_CompiledInChunks's speed per byte of input.
void BM_CompiledUtf8InChunks(benchmark::State& state) {
    const std::string& text = page(state.range(0), true);
    std::size_t written = 0;
    const talvora::ChunkWriter keepNothing = [&written](std::string_view piece, std::size_t) {
        written += piece.size();
        return true;
    };
    for (auto _ : state)
        benchmark::DoNotOptimize(
            talvora::compiledTransformLaoInChunks(text, talvora::LaoSpelling::Utf8, keepNothing));
    benchmark::DoNotOptimize(written);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(text.size()));
}

void BM_Utf8MappedWhole(benchmark::State& state) {
    const std::string& text = page(state.range(0), true);
    for (auto _ : state)
        benchmark::DoNotOptimize(talvora::laoReferencesToChars(
            talvora::compiledTransform(talvora::laoCharsToReferences(text))));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(text.size()));
}

void BM_Reference(benchmark::State& state) {
    const std::string& text = page(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(talvora::referenceTransform(text));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(text.size()));
}

}  // namespace

BENCHMARK(BM_Memcpy)->Arg(10000)->Arg(1000000)->Arg(10000000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MemcpyFromMemory)->Arg(10000000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TokenizeAndCopy)
    ->Arg(10000)
    ->Arg(1000000)
    ->Arg(10000000)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Skeleton)
    ->Arg(10000)
    ->Arg(1000000)
    ->Arg(10000000)
    ->Arg(100000000)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SkeletonSse2)->Arg(10000000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Compiled)
    ->Arg(10000)
    ->Arg(1000000)
    ->Arg(10000000)
    ->Arg(100000000)
    ->Arg(-1000000)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CompiledInChunks)
    ->Arg(10000)
    ->Arg(1000000)
    ->Arg(10000000)
    ->Arg(100000000)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CompiledUtf8InChunks)->Arg(10000000)->Arg(100000000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Utf8MappedWhole)->Arg(10000000)->Arg(100000000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Reference)->Arg(10000)->Arg(1000000)->Arg(10000000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
