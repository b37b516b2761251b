// The skeleton with AVX2: 32 bytes scanned per step, and four references decoded, classified and
// marked per step. Built with -mavx2 -mbmi -mbmi2 -mpopcnt; called only where the processor has
// them (skeletonHasAvx2).
#include <immintrin.h>

#include "bench/skeleton_steps.h"

namespace talvora::bench {
namespace {

// For each set of four mark lanes, the byte shuffle that moves their positions to the front.
struct CompressTable {
    alignas(16) uint8_t shuffle[16][16];
    constexpr CompressTable() : shuffle{} {
        for (int bits = 0; bits < 16; ++bits) {
            int to = 0;
            for (int lane = 0; lane < 4; ++lane)
                if (bits >> lane & 1) {
                    for (int byte = 0; byte < 4; ++byte)
                        shuffle[bits][4 * to + byte] = static_cast<uint8_t>(4 * lane + byte);
                    ++to;
                }
            for (int byte = 4 * to; byte < 16; ++byte) shuffle[bits][byte] = 0x80;
        }
    }
};
constexpr CompressTable kCompress;

struct Avx2 {
    static constexpr std::size_t kWindow = 32;
    static constexpr int kMostPerWindow = 5;  // at 0, 7, 14, 21, 28
    using Mask = uint32_t;

    static __m256i load(const char* p) {
        return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    }

    static void copy32(char* o, const char* p) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(o), load(p));
    }

    static Mask starts(const char* p) {
        const __m256i zero = _mm256_set1_epi8('0');
        const __m256i nine = _mm256_set1_epi8(9);
        // A byte is a digit when its distance from '0', taken unsigned, is at most 9: the
        // largest of the four distances tells for all four.
        const __m256i d2 = _mm256_sub_epi8(load(p + 2), zero);
        const __m256i d3 = _mm256_sub_epi8(load(p + 3), zero);
        const __m256i d4 = _mm256_sub_epi8(load(p + 4), zero);
        const __m256i d5 = _mm256_sub_epi8(load(p + 5), zero);
        const __m256i most = _mm256_max_epu8(_mm256_max_epu8(d2, d3), _mm256_max_epu8(d4, d5));
        const __m256i digits = _mm256_cmpeq_epi8(_mm256_min_epu8(most, nine), most);
        const __m256i amp = _mm256_cmpeq_epi8(load(p), _mm256_set1_epi8('&'));
        const __m256i hash = _mm256_cmpeq_epi8(load(p + 1), _mm256_set1_epi8('#'));
        const __m256i semi = _mm256_cmpeq_epi8(load(p + 6), _mm256_set1_epi8(';'));
        const __m256i all =
            _mm256_and_si256(_mm256_and_si256(amp, hash), _mm256_and_si256(semi, digits));
        return static_cast<uint32_t>(_mm256_movemask_epi8(all));
    }

    static void classify4(const char* base, const int32_t* pos, uint8_t* cls,
                          const uint8_t* table) {
        int32_t w[4];
        for (int lane = 0; lane < 4; ++lane) std::memcpy(&w[lane], base + pos[lane] + 2, 4);
        const __m128i chars = _mm_setr_epi32(w[0], w[1], w[2], w[3]);
        const __m128i digits = _mm_sub_epi8(chars, _mm_set1_epi8('0'));
        // Byte pairs to 10 * first + second, then those pairs to 100 * first + second.
        const __m128i pairs = _mm_maddubs_epi16(digits, _mm_set1_epi16(0x010A));
        const __m128i codes = _mm_madd_epi16(pairs, _mm_set1_epi32(0x00010064));
        const __m128i index = _mm_sub_epi32(codes, _mm_set1_epi32(0x0E80));
        const __m128i inTable = _mm_cmpeq_epi32(_mm_srli_epi32(index, 8), _mm_setzero_si128());
        alignas(16) uint32_t lanes[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(lanes),
                        _mm_and_si128(index, _mm_set1_epi32(0xFF)));
        const uint32_t found = static_cast<uint32_t>(table[lanes[0]]) |
                               static_cast<uint32_t>(table[lanes[1]]) << 8 |
                               static_cast<uint32_t>(table[lanes[2]]) << 16 |
                               static_cast<uint32_t>(table[lanes[3]]) << 24;
        const uint32_t keep = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_shuffle_epi8(
            inTable, _mm_setr_epi8(0, 4, 8, 12, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1))));
        const uint32_t four = found & keep;
        std::memcpy(cls, &four, 4);
    }

    static int marks4(const int32_t* pos, const uint8_t* cls, int lanes, int32_t* ins) {
        const __m128i at = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pos));
        const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pos + 1));
        int32_t c, cn;
        std::memcpy(&c, cls, 4);
        std::memcpy(&cn, cls + 1, 4);
        const __m128i classes = _mm_cvtepu8_epi32(_mm_cvtsi32_si128(c));
        const __m128i nextClasses = _mm_cvtepu8_epi32(_mm_cvtsi32_si128(cn));
        const __m128i after = _mm_add_epi32(at, _mm_set1_epi32(7));
        const __m128i held = _mm_and_si128(_mm_cmpeq_epi32(next, after),
                                           _mm_cmpeq_epi32(nextClasses, _mm_set1_epi32(2)));
        const __m128i mark = _mm_andnot_si128(held, _mm_cmpeq_epi32(classes, _mm_set1_epi32(1)));
        const int bits = _mm_movemask_ps(_mm_castsi128_ps(mark)) & ((1 << lanes) - 1);
        const __m128i shuffle =
            _mm_load_si128(reinterpret_cast<const __m128i*>(kCompress.shuffle[bits]));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(ins), _mm_shuffle_epi8(after, shuffle));
        return bitCount(static_cast<uint32_t>(bits));
    }
};

}  // namespace

std::size_t skeletonAvx2Bytes(const char* in, std::size_t n, char* out, const uint8_t* table) {
    return skeletonRun<Avx2>(in, n, out, table);
}

}  // namespace talvora::bench
