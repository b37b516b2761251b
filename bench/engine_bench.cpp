// Both engines and a memcpy (the floor) on generated Lao pages of 10 KB, 1 MB and 10 MB, in
// bytes per second of input.
#include <benchmark/benchmark.h>

#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>

#include "transform/compiled_engine.h"
#include "transform/reference_engine.h"

namespace {

// Page of about size bytes; a negative size names the page of that size with markup around
// every word.
const std::string& page(long size) {
    static std::map<long, std::string> pages;
    auto it = pages.find(size);
    if (it != pages.end()) return it->second;
    const std::string path = std::string(TALVORA_BENCH_DIR) + (size < 0 ? "/page_markup_" : "/page_") +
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
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}

void BM_Compiled(benchmark::State& state) {
    const std::string& text = page(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(talvora::compiledTransform(text));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}

void BM_Reference(benchmark::State& state) {
    const std::string& text = page(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(talvora::referenceTransform(text));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}

}  // namespace

BENCHMARK(BM_Memcpy)->Arg(10000)->Arg(1000000)->Arg(10000000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Compiled)->Arg(10000)->Arg(1000000)->Arg(10000000)->Arg(-1000000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Reference)->Arg(10000)->Arg(1000000)->Arg(10000000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
