// Checks of web/memory_functions.cpp, built into talvora-memory-check.wasm and run by
// memory_functions.test.mjs: each export tries every length to 600 (across each size class of
// the functions) at every alignment of 16 of its ranges against a plain byte loop, and returns
// -1, or the first case that differs as length * 10000 + first offset * 100 + second offset.
// Built without builtins, so every call below is a call of the module's own function.
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <new>

namespace {

constexpr int kLongest = 600;
constexpr int kOffsets = 16;
constexpr int kRoom = 2 * kLongest + 4 * kOffsets;

unsigned char a[kRoom], b[kRoom], want[kRoom];

// Bytes that differ from their neighbours and from run to run.
void fill(unsigned char* p, int n, int seed) {
    for (int k = 0; k < n; ++k) p[k] = static_cast<unsigned char>(k * 7 + seed * 13 + 1);
}

bool same(const unsigned char* x, const unsigned char* y, int n) {
    for (int k = 0; k < n; ++k)
        if (x[k] != y[k]) return false;
    return true;
}

int caseOf(int n, int first, int second) { return n * 10000 + first * 100 + second; }

}  // namespace

extern "C" {

int talvora_check_memcpy() {
    for (int n = 0; n <= kLongest; ++n)
        for (int s = 0; s < kOffsets; ++s)
            for (int d = 0; d < kOffsets; ++d) {
                fill(a, kRoom, n + s);
                fill(b, kRoom, n + d + 1);
                for (int k = 0; k < kRoom; ++k) want[k] = b[k];
                for (int k = 0; k < n; ++k) want[d + 8 + k] = a[s + k];
                if (std::memcpy(b + d + 8, a + s, n) != b + d + 8 || !same(b, want, kRoom))
                    return caseOf(n, s, d);
            }
    return -1;
}

// Overlapping ranges both ways: the destination before and after the source.
int talvora_check_memmove() {
    for (int n = 0; n <= kLongest; ++n)
        for (int s = 0; s < kOffsets; ++s)
            for (int shift = -kOffsets; shift <= kOffsets; ++shift) {
                const int from = kOffsets + s, to = from + shift;
                fill(a, kRoom, n + s);
                for (int k = 0; k < kRoom; ++k) want[k] = a[k];
                for (int k = 0; k < n; ++k) want[to + k] = a[from + k];
                if (std::memmove(a + to, a + from, n) != a + to || !same(a, want, kRoom))
                    return caseOf(n, s, shift + kOffsets);
            }
    return -1;
}

int talvora_check_memset() {
    for (int n = 0; n <= kLongest; ++n)
        for (int d = 0; d < kOffsets; ++d) {
            fill(a, kRoom, n + d);
            for (int k = 0; k < kRoom; ++k) want[k] = a[k];
            const int value = 0x1A5 + n;  // only its low byte is written
            for (int k = 0; k < n; ++k) want[d + 8 + k] = static_cast<unsigned char>(value);
            if (std::memset(a + d + 8, value, n) != a + d + 8 || !same(a, want, kRoom))
                return caseOf(n, d, 0);
        }
    return -1;
}

// The byte looked for at every place of the range, before it and after it, and twice.
int talvora_check_memchr() {
    for (int n = 0; n <= kLongest; ++n)
        for (int s = 0; s < kOffsets; ++s)
            for (int at = -1; at <= n; ++at) {
                for (int k = 0; k < kRoom; ++k) a[k] = static_cast<unsigned char>(k % 200);
                unsigned char* p = a + kOffsets + s;
                const unsigned char c = 0xE2;
                p[-1] = c;
                p[n] = c;
                if (at >= 0 && at < n) {
                    p[at] = c;
                    if (at + 17 < n) p[at + 17] = c;
                }
                const void* found = std::memchr(p, 0x100 | c, n);
                const void* expected = at >= 0 && at < n ? p + at : nullptr;
                if (found != expected) return caseOf(n, s, at + 1);
            }
    return -1;
}

// The first difference at every place, each way, and equal ranges.
int talvora_check_memcmp() {
    for (int n = 0; n <= kLongest; ++n)
        for (int s = 0; s < kOffsets; ++s)
            for (int at = -1; at < n; ++at) {
                fill(a, kRoom, 3);
                unsigned char* x = a + s;
                unsigned char* y = b + kOffsets - 1 - s;
                for (int k = 0; k < n; ++k) y[k] = x[k];
                if (at < 0) {
                    if (std::memcmp(x, y, n) != 0) return caseOf(n, s, 0);
                    continue;
                }
                y[at] = static_cast<unsigned char>(x[at] + 0x90);  // above or below, as it wraps
                if (at + 1 < n) y[at + 1] = static_cast<unsigned char>(x[at + 1] - 1);
                const int r = std::memcmp(x, y, n), back = std::memcmp(y, x, n);
                const bool less = x[at] < y[at];
                if ((r < 0) != less || (back < 0) == less || r == 0 || back == 0)
                    return caseOf(n, s, at + 1);
            }
    return -1;
}

}  // extern "C"

namespace {

// Whether vsnprintf into a buffer of size bytes gives want and the length of the whole text.
bool formats(const char* want, int length, std::size_t size, const char* format, ...) {
    char out[64];
    std::memset(out, '#', sizeof out);
    va_list args;
    va_start(args, format);
    const int got = std::vsnprintf(out, size, format, args);
    va_end(args);
    if (size == 0) return got == length && out[0] == '#';
    return got == length && std::strcmp(out, want) == 0;
}

}  // namespace

// Checks of web/small_format.cpp: -1, or the first case whose text or length differs.
extern "C" int talvora_check_format() {
    const bool cases[] = {
        formats("Unknown error -5", 16, 64, "Unknown error %d", -5),
        formats("0|2147483647|-2147483648", 24, 64, "%d|%i|%d", 0, 2147483647, -2147483647 - 1),
        formats("name=4294967295;beef", 20, 64, "%s=%u;%x", "name", 4294967295u, 0xBEEFu),
        formats("-7 8 -9000000000 12", 19, 64, "%ld %lu %lld %zu", -7L, 8UL, -9000000000LL,
                std::size_t{12}),
        formats("a%b", 3, 64, "%c%%%c", 'a', 'b'),
        formats("[42] [x] [yz]", 13, 64, "[%5d] [%-3s] [%.2s]", 42, "x", "yz"),
        formats("%f and %q", 9, 64, "%f and %q"),
        formats("abcd", 8, 5, "abcdefgh"),
        formats("123", 6, 4, "%d", 123456),
        formats("", 6, 0, "%d", 123456),
        formats("", 0, 64, "%s", ""),
        formats("end %", 5, 64, "end %"),
    };
    for (std::size_t k = 0; k < sizeof cases / sizeof cases[0]; ++k)
        if (!cases[k]) return static_cast<int>(k);
    return -1;
}

// Checks of web/small_blocks.cpp: blocks of every size to 600 bytes stay apart and keep what was
// written into them, a deleted small block is the next one of its size, and a block too large
// for the memory is std::bad_alloc (nullptr without throwing). -1, or the first failing step.
extern "C" int talvora_check_blocks() {
    constexpr int kBlocks = 601;
    static unsigned char* blocks[kBlocks];
    const auto mark = [](int n) { return static_cast<unsigned char>(n * 31 + 7); };
    const auto intact = [&](int n) {
        for (int k = 0; k < n; ++k)
            if (blocks[n][k] != mark(n)) return false;
        return true;
    };
    for (int round = 0; round < 2; ++round) {
        for (int n = 0; n < kBlocks; ++n) {
            if (round == 1 && n % 2 == 1) continue;
            blocks[n] = static_cast<unsigned char*>(::operator new(static_cast<std::size_t>(n)));
            if (reinterpret_cast<std::uintptr_t>(blocks[n]) % 8 != 0) return 1;
            std::memset(blocks[n], mark(n), static_cast<std::size_t>(n));
        }
        for (int n = 0; n < kBlocks; ++n)
            if (!intact(n)) return 2;
        for (int n = 0; n < kBlocks; n += 2) ::operator delete(blocks[n]);
    }
    for (int n = 1; n < kBlocks; n += 2) ::operator delete(blocks[n], static_cast<std::size_t>(n));
    // The last small block deleted is the next one of its size; sizes 17 to 32 share a class.
    void* a = ::operator new(20);
    ::operator delete(a);
    if (::operator new(32) != a) return 3;
    ::operator delete(a);
    // About the largest class, 4081 to 4096 bytes: apart and kept, and the last one deleted the
    // next one of its size; one byte more is malloc's.
    for (const std::size_t n : {std::size_t{4081}, std::size_t{4096}, std::size_t{4097}}) {
        auto* b = static_cast<unsigned char*>(::operator new(n));
        auto* other = static_cast<unsigned char*>(::operator new(n));
        std::memset(b, 0x5A, n);
        std::memset(other, 0xA5, n);
        for (std::size_t k = 0; k < n; ++k)
            if (b[k] != 0x5A || other[k] != 0xA5) return 6;
        ::operator delete(other);
        ::operator delete(b);
        void* again = ::operator new(n);
        if (n <= 4096 && again != b) return 7;
        // The header before the block holds its size class: 256 for the largest, 0 for malloc's.
        std::uint32_t sizeClass = 0;
        std::memcpy(&sizeClass, static_cast<unsigned char*>(again) - 16, sizeof sizeClass);
        if (sizeClass != (n <= 4096 ? 256u : 0u)) return 8;
        ::operator delete(again);
    }
    if (::operator new (std::size_t{0xFFFFFFF0}, std::nothrow) != nullptr) return 4;
    try {
        (void)::operator new (std::size_t{0xFFFFFFF0});
        return 5;
    } catch (const std::bad_alloc&) {}
    void* array = ::operator new[](300);
    std::memset(array, 1, 300);
    ::operator delete[](array);
    return -1;
}
