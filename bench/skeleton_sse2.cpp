// The skeleton with what every x86-64 processor has: 16 bytes scanned per step with SSE2, the
// references decoded and marked one at a time within each step of four.
#include <emmintrin.h>

#include "bench/skeleton_steps.h"

namespace talvora::bench {
namespace {

struct Sse2 {
    static constexpr std::size_t kWindow = 16;
    static constexpr int kMostPerWindow = 3;  // at 0, 7, 14
    using Mask = uint32_t;

    static __m128i load(const char* p) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    }

    static void copy32(char* o, const char* p) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o), load(p));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 16), load(p + 16));
    }

    static Mask starts(const char* p) {
        const __m128i zero = _mm_set1_epi8('0');
        const __m128i d2 = _mm_sub_epi8(load(p + 2), zero);
        const __m128i d3 = _mm_sub_epi8(load(p + 3), zero);
        const __m128i d4 = _mm_sub_epi8(load(p + 4), zero);
        const __m128i d5 = _mm_sub_epi8(load(p + 5), zero);
        const __m128i most = _mm_max_epu8(_mm_max_epu8(d2, d3), _mm_max_epu8(d4, d5));
        const __m128i digits = _mm_cmpeq_epi8(_mm_min_epu8(most, _mm_set1_epi8(9)), most);
        const __m128i amp = _mm_cmpeq_epi8(load(p), _mm_set1_epi8('&'));
        const __m128i hash = _mm_cmpeq_epi8(load(p + 1), _mm_set1_epi8('#'));
        const __m128i semi = _mm_cmpeq_epi8(load(p + 6), _mm_set1_epi8(';'));
        return static_cast<uint32_t>(_mm_movemask_epi8(
            _mm_and_si128(_mm_and_si128(amp, hash), _mm_and_si128(semi, digits))));
    }

    static void classify4(const char* base, const int32_t* pos, uint8_t* cls,
                          const uint8_t* table) {
        for (int lane = 0; lane < 4; ++lane) {
            uint32_t d;
            std::memcpy(&d, base + pos[lane] + 2, 4);
            const uint32_t digits = d - 0x30303030u;
            const uint32_t pairs = (digits * 10 + (digits >> 8)) & 0x00FF00FFu;
            const uint32_t index = (pairs & 0xFF) * 100 + (pairs >> 16) - 0x0E80u;
            cls[lane] = index < 256 ? table[index] : 0;
        }
    }

    static int marks4(const int32_t* pos, const uint8_t* cls, int lanes, int32_t* ins) {
        int count = 0;
        for (int lane = 0; lane < lanes; ++lane) {
            const bool held = pos[lane + 1] == pos[lane] + 7 && cls[lane + 1] == 2;
            ins[count] = pos[lane] + 7;
            count += (cls[lane] == 1) & !held;
        }
        return count;
    }
};

}  // namespace

std::size_t skeletonSse2Bytes(const char* in, std::size_t n, char* out, const uint8_t* table) {
    return skeletonRun<Sse2>(in, n, out, table);
}

}  // namespace talvora::bench
