// --words against the default mode, in one run: the 10 MB page of references and the same page
// as UTF-8, in bytes per second of input; and the dictionary's building, the part of the word
// mode's start-up that the rules do not have, with the trie's size.
#include <benchmark/benchmark.h>

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

#include "transform/compiled_engine.h"
#include "transform/document_transform.h"
#include "transform/lao_utf8.h"
#include "transform/words/lao_words.h"
#include "transform/words/word_dictionary.h"

namespace {

const std::string& referencesPage() {
    static const std::string text = [] {
        const std::string path = std::string(TALVORA_BENCH_DIR) + "/page_10000000.html";
        std::ifstream in(path, std::ios::binary);
        if (!in) throw std::runtime_error("missing " + path + " (built with the bench target)");
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }();
    return text;
}

const std::string& utf8Page() {
    static const std::string text = talvora::laoReferencesToChars(referencesPage());
    return text;
}

void run(benchmark::State& state, const std::string& text, const talvora::DocumentOptions& o) {
    // Built before timing, as a run builds it once.
    (void)talvora::words::WordDictionary::lao();
    for (auto _ : state) benchmark::DoNotOptimize(talvora::transformDocument(text, o));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(text.size()));
}

void BM_RulesReferences(benchmark::State& state) {
    const std::string& text = referencesPage();
    for (auto _ : state) benchmark::DoNotOptimize(talvora::compiledTransform(text));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(text.size()));
}
void BM_WordsReferences(benchmark::State& state) { run(state, referencesPage(), {.words = true}); }
void BM_RulesUtf8(benchmark::State& state) { run(state, utf8Page(), {.utf8 = true}); }
void BM_WordsUtf8(benchmark::State& state) {
    run(state, utf8Page(), {.utf8 = true, .words = true});
}

void BM_WordsDictionary(benchmark::State& state) {
    std::size_t nodes = 0, bytes = 0;
    for (auto _ : state) {
        const talvora::words::WordDictionary d = talvora::words::WordDictionary::laoWith({});
        nodes = d.nodeCount();
        bytes = d.byteSize();
        benchmark::DoNotOptimize(nodes);
    }
    state.counters["nodes"] = static_cast<double>(nodes);
    state.counters["trie_bytes"] = static_cast<double>(bytes);
}

}  // namespace

BENCHMARK(BM_RulesReferences)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WordsReferences)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RulesUtf8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WordsUtf8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WordsDictionary)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
