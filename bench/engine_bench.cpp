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
#include <vector>

#include <immintrin.h>

#include "transform/compiled_engine.h"
#include "transform/reference_engine.h"
#include "transform/rules.h"

namespace {

// Page of about size bytes; a negative size names the page of that size with markup around
// every word.
const std::string& page(long size) {
    static std::map<long, std::string> pages;
    auto it = pages.find(size);
    if (it != pages.end()) return it->second;
    const std::string path = std::string(TALVORA_BENCH_DIR) +
                             (size < 0 ? "/page_markup_" : "/page_") +
                             std::to_string(size < 0 ? -size : size) + ".html";
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("missing " + path + " (built with the bench target)");
    std::ostringstream s;
    s << in.rdbuf();
    return pages[size] = s.str();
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

// The job's bare minimum as a floor for the engine: find each "&#", parse its four digits,
// classify the code with a 256-entry table (class 1 after which a mark goes, class 2 before which
// none does), and copy the page inserting a mark after every reference of class 1 unless the next
// token is a reference of class 2. One rule instead of 155, but the same reading, decoding and
// writing per reference. 64 bytes at a time with AVX2 where the processor has it.
struct SkeletonClasses {
    std::array<uint8_t, 256> cls{};  // by code - 0x0E80
    SkeletonClasses() {
        for (int c = 0x0E81; c <= 0x0EAE; ++c) cls[c - 0x0E80] = 1;  // consonants
        for (int c = 0x0EB0; c <= 0x0EBC; ++c) cls[c - 0x0E80] = 2;  // vowel signs
        for (int c = 0x0EC8; c <= 0x0ECD; ++c) cls[c - 0x0E80] = 2;  // tone marks
    }
};

__attribute__((target("avx2"))) inline uint64_t eq64Avx2(const char* p, char c) {
    const __m256i v = _mm256_set1_epi8(c);
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
    return static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(a, v))) |
           static_cast<uint64_t>(
               static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(b, v))))
               << 32;
}

inline uint64_t eq64Sse2(const char* p, char c) {
    const __m128i v = _mm_set1_epi8(c);
    uint64_t r = 0;
    for (int q = 0; q < 4; ++q)
        r |= static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(
                 _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * q)), v))))
             << (16 * q);
    return r;
}

// out needs in.size() + in.size() / 7 * 7 + 64 bytes. Without branches on the classes: each
// reference writes the previous one's mark (kept or not), the bytes since it, and itself.
template <uint64_t (*Eq)(const char*, char)>
std::size_t skeletonTransform(std::string_view in, char* out, const std::array<uint8_t, 256>& cls) {
    static constexpr char kMark[8] = {'&', '#', '8', '2', '0', '3', ';', 0};
    const char* b = in.data();
    const std::size_t n = in.size();
    char* o = out;
    std::size_t end = 0;  // input bytes before this are written
    bool first = false;   // the last reference was of class 1
    auto reference = [&](std::size_t p, uint32_t code) {
        const uint32_t c = code - 0x0E80u < 256 ? cls[code - 0x0E80u] : 0;
        std::memcpy(o, kMark, 8);
        o += 7 * static_cast<std::size_t>(first & !((p == end) & (c == 2)));
        const std::size_t len = p - end;
        if (p + 32 <= n) {
            for (std::size_t k = 0; k < len + 8; k += 32) std::memcpy(o + k, b + end + k, 32);
        } else {
            std::memcpy(o, b + end, len + 7);
        }
        o += len + 7;
        end = p + 7;
        first = c == 1;
    };
    std::size_t q = 0;
    for (; q + 96 <= n; q += 64) {
        const char* c = b + q;
        uint64_t refs = Eq(c, '&') & Eq(c + 1, '#') & Eq(c + 6, ';');
        while (refs) {
            const std::size_t at = static_cast<std::size_t>(std::countr_zero(refs));
            refs &= refs - 1;
            uint32_t d;
            std::memcpy(&d, c + at + 2, 4);
            const uint32_t digits = d - 0x30303030u;
            if (((d & 0xF0F0F0F0u) != 0x30303030u) |
                (((d + 0x06060606u) & 0xF0F0F0F0u) != 0x30303030u))
                continue;
            const uint32_t pairs = (digits * 10 + (digits >> 8)) & 0x00FF00FFu;
            reference(q + at, (pairs & 0xFF) * 100 + (pairs >> 16));
        }
    }
    for (; q + 7 <= n; ++q) {
        const char* c = b + q;
        if (c[0] != '&' || c[1] != '#' || c[6] != ';') continue;
        bool digits = true;
        uint32_t code = 0;
        for (int k = 2; k < 6; ++k) {
            digits = digits && c[k] >= '0' && c[k] <= '9';
            code = code * 10 + static_cast<uint32_t>(c[k] - '0');
        }
        if (digits) reference(q, code);
    }
    if (first) {
        std::memcpy(o, kMark, 8);
        o += 7;
    }
    const std::size_t rest = n - end;
    std::memcpy(o, b + end, rest);
    return static_cast<std::size_t>(o + rest - out);
}

void BM_Skeleton(benchmark::State& state) {
    const std::string& text = page(state.range(0));
    static const SkeletonClasses classes;
    const auto run =
        __builtin_cpu_supports("avx2") ? skeletonTransform<eq64Avx2> : skeletonTransform<eq64Sse2>;
    std::string out(text.size() + text.size() / 7 * 7 + 64, '\0');
    // The same bytes both ways, and marks where the one rule puts them.
    const std::size_t size = run(text, out.data(), classes.cls);
    std::string plain(out.size(), '\0');
    if (skeletonTransform<eq64Sse2>(text, plain.data(), classes.cls) != size ||
        plain.compare(0, size, out, 0, size) != 0 || size <= text.size()) {
        state.SkipWithError("the skeleton's two versions differ, or it put no mark");
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(run(text, out.data(), classes.cls));
        benchmark::ClobberMemory();
    }
    state.counters["marks"] = static_cast<double>(size - text.size()) / 7;
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(text.size()));
}

void BM_Compiled(benchmark::State& state) {
    const std::string& text = page(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(talvora::compiledTransform(text));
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
BENCHMARK(BM_Compiled)
    ->Arg(10000)
    ->Arg(1000000)
    ->Arg(10000000)
    ->Arg(100000000)
    ->Arg(-1000000)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Reference)->Arg(10000)->Arg(1000000)->Arg(10000000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
