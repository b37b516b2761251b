// memcpy, memmove, memset, memchr and memcmp for the WebAssembly module, in place of emscripten's
// own: a standalone module's libc copies four bytes at a time (one byte at a time when the two
// addresses differ in alignment), fills likewise and searches and compares a byte at a time,
// where the engines call them for runs of every length. Short runs here take 16-byte SIMD loads
// and stores (inside the bytes given only); long copies and fills are the bulk memory
// instructions, which the browser runs as its own memmove and memset.
#include <wasm_simd128.h>

#include <bit>
#include <cstddef>
#include <cstdint>

namespace {

// From this length on, memory.copy and memory.fill beat 16-byte loops (their call into the
// browser costs about as much as copying a few hundred bytes).
constexpr std::size_t kBulkBytes = 256;

using Byte = unsigned char;

v128_t load(const Byte* p) { return wasm_v128_load(p); }
void store(Byte* p, v128_t v) { wasm_v128_store(p, v); }

// Copies n < 16 bytes: every load comes before any store, so the ranges may overlap.
void copyUnder16(Byte* d, const Byte* s, std::size_t n) {
    if (n >= 8) {
        std::uint64_t a, b;
        __builtin_memcpy(&a, s, 8);
        __builtin_memcpy(&b, s + n - 8, 8);
        __builtin_memcpy(d, &a, 8);
        __builtin_memcpy(d + n - 8, &b, 8);
    } else if (n >= 4) {
        std::uint32_t a, b;
        __builtin_memcpy(&a, s, 4);
        __builtin_memcpy(&b, s + n - 4, 4);
        __builtin_memcpy(d, &a, 4);
        __builtin_memcpy(d + n - 4, &b, 4);
    } else if (n > 0) {
        const Byte first = s[0], middle = s[n / 2], last = s[n - 1];
        d[0] = first;
        d[n / 2] = middle;
        d[n - 1] = last;
    }
}

}  // namespace

extern "C" {

void* memcpy(void* __restrict dest, const void* __restrict src, std::size_t n) {
    auto* d = static_cast<Byte*>(dest);
    const auto* s = static_cast<const Byte*>(src);
    if (n < 16) {
        copyUnder16(d, s, n);
    } else if (n <= 32) {
        const v128_t a = load(s), b = load(s + n - 16);
        store(d, a);
        store(d + n - 16, b);
    } else if (n < kBulkBytes) {
        // The ranges do not overlap: the last 16 bytes may be written twice, the same both times.
        for (std::size_t k = 0; k + 16 < n; k += 16) store(d + k, load(s + k));
        store(d + n - 16, load(s + n - 16));
    } else {
        __builtin_memcpy(d, s, n);  // memory.copy with bulk memory
    }
    return dest;
}

void* memmove(void* dest, const void* src, std::size_t n) {
    auto* d = static_cast<Byte*>(dest);
    const auto* s = static_cast<const Byte*>(src);
    if (n < 16) {
        copyUnder16(d, s, n);
    } else if (n <= 32) {
        const v128_t a = load(s), b = load(s + n - 16);
        store(d, a);
        store(d + n - 16, b);
    } else {
        __builtin_memmove(d, s, n);  // memory.copy, which allows overlap
    }
    return dest;
}

void* memset(void* dest, int c, std::size_t n) {
    auto* d = static_cast<Byte*>(dest);
    const auto b = static_cast<Byte>(c);
    if (n < 16) {
        for (std::size_t k = 0; k < n; ++k) d[k] = b;
    } else if (n < kBulkBytes) {
        const v128_t v = wasm_i8x16_splat(static_cast<std::int8_t>(b));
        for (std::size_t k = 0; k + 16 < n; k += 16) store(d + k, v);
        store(d + n - 16, v);
    } else {
        __builtin_memset(d, b, n);  // memory.fill with bulk memory
    }
    return dest;
}

// Most searches end within a few bytes (the next '&' of a Lao page is seven on): the first 16
// are tested on their own before the loop of 64.
void* memchr(const void* src, int c, std::size_t n) {
    const auto* s = static_cast<const Byte*>(src);
    const auto b = static_cast<Byte>(c);
    if (n < 16) {
        for (; n > 0; ++s, --n)
            if (*s == b) return const_cast<Byte*>(s);
        return nullptr;
    }
    const v128_t v = wasm_i8x16_splat(static_cast<std::int8_t>(b));
    auto hits = [v](const Byte* p) {
        return static_cast<std::uint32_t>(wasm_i8x16_bitmask(wasm_i8x16_eq(load(p), v)));
    };
    if (const std::uint32_t m = hits(s)) return const_cast<Byte*>(s + std::countr_zero(m));
    s += 16;
    n -= 16;
    for (; n >= 64; s += 64, n -= 64) {
        const v128_t e0 = wasm_i8x16_eq(load(s), v), e1 = wasm_i8x16_eq(load(s + 16), v);
        const v128_t e2 = wasm_i8x16_eq(load(s + 32), v), e3 = wasm_i8x16_eq(load(s + 48), v);
        if (!wasm_v128_any_true(wasm_v128_or(wasm_v128_or(e0, e1), wasm_v128_or(e2, e3)))) continue;
        const std::uint64_t m = static_cast<std::uint64_t>(wasm_i8x16_bitmask(e0)) |
                                static_cast<std::uint64_t>(wasm_i8x16_bitmask(e1)) << 16 |
                                static_cast<std::uint64_t>(wasm_i8x16_bitmask(e2)) << 32 |
                                static_cast<std::uint64_t>(wasm_i8x16_bitmask(e3)) << 48;
        return const_cast<Byte*>(s + std::countr_zero(m));
    }
    for (; n >= 16; s += 16, n -= 16)
        if (const std::uint32_t m = hits(s)) return const_cast<Byte*>(s + std::countr_zero(m));
    // The last n < 16 bytes as the end of a 16-byte load, which the bytes tested already begin.
    if (n > 0)
        if (const std::uint32_t m = hits(s + n - 16) >> (16 - n))
            return const_cast<Byte*>(s + std::countr_zero(m));
    return nullptr;
}

int memcmp(const void* left, const void* right, std::size_t n) {
    const auto* l = static_cast<const Byte*>(left);
    const auto* r = static_cast<const Byte*>(right);
    for (; n >= 16; l += 16, r += 16, n -= 16)
        if (const auto m =
                static_cast<std::uint32_t>(wasm_i8x16_bitmask(wasm_i8x16_ne(load(l), load(r))))) {
            const int at = std::countr_zero(m);
            return l[at] - r[at];
        }
    for (; n > 0; ++l, ++r, --n)
        if (*l != *r) return *l - *r;
    return 0;
}

}  // extern "C"
