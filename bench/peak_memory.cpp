// talvora_peak_memory [--engine compiled|reference|utf8|own-spelling] FILE: converts FILE in
// memory once and prints the page size, the result size and the peak of heap bytes live during
// the transform beyond those live before it (the page itself), counted by replacing the global
// allocator. utf8 and own-spelling are the document transform of the whole page with --utf8 and
// with its Lao in the spelling it has (DocumentOptions).
#include <malloc.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <new>
#include <sstream>
#include <string>

#include "transform/compiled_engine.h"
#include "transform/document_transform.h"
#include "transform/reference_engine.h"

namespace {
std::atomic<long long> live{0}, peak{0};

void* counted(std::size_t n) {
    void* p = std::malloc(n ? n : 1);
    if (!p) throw std::bad_alloc();
    const long long now = live += static_cast<long long>(malloc_usable_size(p));
    long long seen = peak.load();
    while (now > seen && !peak.compare_exchange_weak(seen, now)) {}
    return p;
}
void release(void* p) {
    if (!p) return;
    live -= static_cast<long long>(malloc_usable_size(p));
    std::free(p);
}
}  // namespace

void* operator new(std::size_t n) { return counted(n); }
void* operator new[](std::size_t n) { return counted(n); }
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t) noexcept { release(p); }

int main(int argc, char** argv) {
    std::string engine = "compiled";
    int arg = 1;
    if (argc == 4 && std::strcmp(argv[1], "--engine") == 0) {
        engine = argv[2];
        arg = 3;
    }
    if (arg != argc - 1 || (engine != "compiled" && engine != "reference" && engine != "utf8" &&
                            engine != "own-spelling")) {
        std::fprintf(
            stderr,
            "usage: talvora_peak_memory [--engine compiled|reference|utf8|own-spelling] FILE\n");
        return 2;
    }
    std::ifstream in(argv[arg], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "cannot read %s\n", argv[arg]);
        return 1;
    }
    std::string text;
    {
        std::ostringstream s;
        s << in.rdbuf();
        text = s.str();
    }
    talvora::compiledTransform("&#3713;");  // builds the plan outside the measurement
    const long long before = live.load();
    peak = before;
    const auto t0 = std::chrono::steady_clock::now();
    std::string out = engine == "compiled" ? talvora::compiledTransform(text)
                      : engine == "utf8"   ? talvora::transformDocument(text, {.utf8 = true})
                      : engine == "own-spelling"
                          ? talvora::transformDocument(text, {.keepSpelling = true})
                          : talvora::referenceTransform(text);
    const auto t1 = std::chrono::steady_clock::now();
    const long long beyond = peak.load() - before;
    std::printf(
        "engine %s\npage bytes %zu\nresult bytes %zu\npeak heap beyond the page %lld bytes (%.2f x "
        "page)\ntime %.2f ms\n",
        engine.c_str(), text.size(), out.size(), beyond,
        static_cast<double>(beyond) / static_cast<double>(text.size()),
        std::chrono::duration<double, std::milli>(t1 - t0).count());
    return 0;
}
