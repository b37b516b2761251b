// The compiled engine's byte-level primitives: 64 bytes compared at once into a bit mask (SSE2
// where the compiler targets it, a plain loop elsewhere) and short copies without a call to
// memcpy.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace talvora::compiled {

// 64 bytes from p. Bit b of eq(v): whether byte b equals v; of has(bit): whether byte b holds
// all of bit's bits; of inRange(lo, span): whether byte b is lo to lo + span.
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
    uint64_t has(uint8_t bit) const {
        const __m128i c = _mm_set1_epi8(static_cast<char>(bit));
        uint64_t r = 0;
        for (int q = 0; q < 4; ++q)
            r |= static_cast<uint64_t>(static_cast<uint32_t>(
                     _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_and_si128(v[q], c), c))))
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

// The low and the high bytes of 64 two-byte words, each into 64 bytes.
inline void splitWords64(const uint16_t* in, uint8_t* lo, uint8_t* hi) {
#if defined(__SSE2__)
    const __m128i low = _mm_set1_epi16(0x00FF);
    for (std::size_t q = 0; q < 4; ++q) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 16 * q));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 16 * q + 8));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(lo + 16 * q),
                         _mm_packus_epi16(_mm_and_si128(a, low), _mm_and_si128(b, low)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(hi + 16 * q),
                         _mm_packus_epi16(_mm_srli_epi16(a, 8), _mm_srli_epi16(b, 8)));
    }
#else
    for (int k = 0; k < 64; ++k) {
        lo[k] = static_cast<uint8_t>(in[k]);
        hi[k] = static_cast<uint8_t>(in[k] >> 8);
    }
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
