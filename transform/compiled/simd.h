// The compiled engine's byte-level primitives: 64 bytes compared at once into a bit mask (SSE2
// where the compiler targets it, a plain loop elsewhere) and short copies without a call to
// memcpy.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace talvora::compiled {

// 64 bytes from p. Bit b of eq(v): whether byte b equals v; of has(bit): whether byte b holds
// bit (a single bit); of inRange(lo, span): whether byte b is lo to lo + span.
#if defined(__SSE2__)
struct Bytes64 {
    __m128i v[4];
    explicit Bytes64(const uint8_t* p) {
        for (int q = 0; q < 4; ++q)
            v[q] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + std::size_t{16} * q));
    }
    uint64_t eq(uint8_t x) const {
        const __m128i c = _mm_set1_epi8(static_cast<char>(x));
        uint64_t r = 0;
        for (int q = 0; q < 4; ++q)
            r |= static_cast<uint64_t>(
                     static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v[q], c))))
                 << (16 * q);
        return r;
    }
    uint64_t inRange(uint8_t lo, uint8_t span) const {
        const __m128i base = _mm_set1_epi8(static_cast<char>(lo));
        const __m128i most = _mm_set1_epi8(static_cast<char>(span));
        uint64_t r = 0;
        for (int q = 0; q < 4; ++q) {
            const __m128i d = _mm_sub_epi8(v[q], base);
            r |= static_cast<uint64_t>(static_cast<uint32_t>(
                     _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(d, most), d))))
                 << (16 * q);
        }
        return r;
    }
    // bit is a single bit: shifted up to each byte's top bit, where movemask reads it (a shift of
    // two-byte lanes moves no bit across a byte that reaches a top bit).
    uint64_t has(uint8_t bit) const {
        const int up = 7 - std::countr_zero(static_cast<unsigned>(bit));
        uint64_t r = 0;
        for (int q = 0; q < 4; ++q)
            r |= static_cast<uint64_t>(
                     static_cast<uint32_t>(_mm_movemask_epi8(_mm_slli_epi16(v[q], up))))
                 << (16 * q);
        return r;
    }
};
#else
struct Bytes64 {
    const uint8_t* p;
    explicit Bytes64(const uint8_t* q) : p(q) {}
    uint64_t eq(uint8_t x) const {
        uint64_t r = 0;
        for (int b = 0; b < 64; ++b) r |= static_cast<uint64_t>(p[b] == x) << b;
        return r;
    }
    uint64_t inRange(uint8_t lo, uint8_t span) const {
        uint64_t r = 0;
        for (int b = 0; b < 64; ++b)
            r |= static_cast<uint64_t>(static_cast<uint8_t>(p[b] - lo) <= span) << b;
        return r;
    }
    uint64_t has(uint8_t bit) const {
        uint64_t r = 0;
        for (int b = 0; b < 64; ++b) r |= static_cast<uint64_t>((p[b] & bit) == bit) << b;
        return r;
    }
};
#endif

// Of 64 four-byte words from in (and the byte 3 of in[64]): bytes 0 and 1 of each into lo and
// hi, and as the result, bit i set where word i's byte 2 and word i + 1's byte 3 have a bit in
// common.
inline uint64_t splitKernelWords64(const uint32_t* in, uint8_t* lo, uint8_t* hi) {
#if defined(__SSE2__)
    const __m128i byte = _mm_set1_epi32(0xFF);
    const __m128i zero = _mm_setzero_si128();
    uint64_t r = 0;
    for (std::size_t q = 0; q < 4; ++q) {
        __m128i a[4], b[4], m[4];
        for (std::size_t h = 0; h < 4; ++h) {
            const uint32_t* at = in + 16 * q + 4 * h;
            const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
            const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 1));
            a[h] = _mm_and_si128(x, byte);
            b[h] = _mm_and_si128(_mm_srli_epi32(x, 8), byte);
            m[h] = _mm_and_si128(_mm_srli_epi32(x, 16), _mm_srli_epi32(next, 24));
        }
        // Every lane holds 0 to 255, which both packs keep as it is.
        auto pack = [](const __m128i* v) {
            return _mm_packus_epi16(_mm_packs_epi32(v[0], v[1]), _mm_packs_epi32(v[2], v[3]));
        };
        _mm_storeu_si128(reinterpret_cast<__m128i*>(lo + 16 * q), pack(a));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(hi + 16 * q), pack(b));
        const auto none = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(pack(m), zero)));
        r |= static_cast<uint64_t>(~none & 0xFFFFu) << (16 * q);
    }
    return r;
#else
    uint64_t r = 0;
    for (int i = 0; i < 64; ++i) {
        lo[i] = static_cast<uint8_t>(in[i]);
        hi[i] = static_cast<uint8_t>(in[i] >> 8);
        r |= static_cast<uint64_t>(((in[i] >> 16) & (in[i + 1] >> 24) & 0xFF) != 0) << i;
    }
    return r;
#endif
}

// Copies len bytes (sizeof(T) to 2 * sizeof(T)) as two words that may overlap: both loads come
// before the stores, so the bytes between are written once from each.
template <class T>
inline void copyTwoWords(char* d, const char* s, std::size_t len) {
    T a, b;
    std::memcpy(&a, s, sizeof(T));
    std::memcpy(&b, s + len - sizeof(T), sizeof(T));
    std::memcpy(d, &a, sizeof(T));
    std::memcpy(d + len - sizeof(T), &b, sizeof(T));
}

// Copies len bytes with a few loads and stores that stay inside both ranges (the stretches
// between marks are short; a call to memcpy costs more than they do).
inline void copyShort(char* d, const char* s, std::size_t len) {
    if (len >= 16) {
        std::size_t k = 0;
        for (; k + 16 < len; k += 16) std::memcpy(d + k, s + k, 16);
        std::memcpy(d + len - 16, s + len - 16, 16);
    } else if (len >= 8) {
        copyTwoWords<uint64_t>(d, s, len);
    } else if (len >= 4) {
        copyTwoWords<uint32_t>(d, s, len);
    } else {
        for (std::size_t k = 0; k < len; ++k) d[k] = s[k];
    }
}

}  // namespace talvora::compiled
