#include "transform/mark_spelling.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "transform/ascii.h"
#include "transform/compiled/simd.h"
#include "transform/rules.h"

namespace talvora {
namespace {

constexpr std::string_view kUtf8Mark = rules::kBreakMarkUtf8;
constexpr std::string_view kNamedMark = "&ZeroWidthSpace;";

// A numeric reference "&#" digits ";" or "&#x" hex digits ";" whose value is 0x200B.
std::size_t numericMarkLength(std::string_view text, std::size_t pos) {
    std::size_t i = pos + 2;  // after "&#"
    const bool hex = i < text.size() && (text[i] == 'x' || text[i] == 'X');
    if (hex) ++i;
    const std::size_t digitsStart = i;
    unsigned long value = 0;
    for (int d; i < text.size() && (d = ascii::digitValue(text[i], hex)) >= 0;) {
        value = value * (hex ? 16 : 10) + static_cast<unsigned long>(d);
        if (value > 0x10FFFF) return 0;
        ++i;
    }
    if (i == digitsStart || i >= text.size() || text[i] != ';' || value != 0x200B) return 0;
    return i + 1 - pos;
}

}  // namespace

// Called at every '&' of a page when marks are stripped: a Lao page has one every seven bytes,
// so the first bytes are tested one by one before anything is compared as a whole.
std::size_t markLengthAt(std::string_view text, std::size_t pos) {
    if (pos >= text.size()) return 0;
    const char* const p = text.data() + pos;
    const std::size_t left = text.size() - pos;
    if (p[0] == kUtf8Mark[0])
        return left >= kUtf8Mark.size() && p[1] == kUtf8Mark[1] && p[2] == kUtf8Mark[2]
                   ? kUtf8Mark.size()
                   : 0;
    if (p[0] != '&' || left < 2) return 0;
    if (p[1] == '#') {
        // A decimal reference is the mark only with the digits 8203 after any zeros: Lao
        // text's references (&#3713; to &#3839;) are settled at their first digit.
        if (left > 2 && p[2] >= '1' && p[2] <= '9' && p[2] != '8') return 0;
        return numericMarkLength(text, pos);
    }
    if (left >= kNamedMark.size() && p[1] == kNamedMark[1] &&
        std::memcmp(p, kNamedMark.data(), kNamedMark.size()) == 0)
        return kNamedMark.size();
    return 0;
}

namespace {

// Bit b set where byte b of the 64 at p may begin a mark: the first byte of the UTF-8 mark, or
// an '&' that does not begin a decimal reference whose first digit is 1 to 9 but not 8. The two
// bytes after the 64 are read. Lao text's references (&#3713; to &#3839;) are settled here, 16
// bytes at a time, so that a Lao page leaves few places to look at one by one.
std::uint64_t markStarts(const char* p) {
#if defined(__SSE2__)
    const __m128i amp = _mm_set1_epi8('&'), utf8 = _mm_set1_epi8('\xE2'), hash = _mm_set1_epi8('#'),
                  one = _mm_set1_epi8('1'), eight = _mm_set1_epi8(8), digit8 = _mm_set1_epi8('8');
    std::uint64_t r = 0;
    for (int q = 0; q < 4; ++q) {
        const char* at = p + std::ptrdiff_t{16} * q;
        const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
        const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 1));
        const __m128i after = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 2));
        const __m128i d = _mm_sub_epi8(after, one);
        const __m128i oneToNine = _mm_cmpeq_epi8(_mm_min_epu8(d, eight), d);
        const __m128i settled = _mm_andnot_si128(
            _mm_cmpeq_epi8(after, digit8), _mm_and_si128(_mm_cmpeq_epi8(next, hash), oneToNine));
        const __m128i starts = _mm_or_si128(_mm_andnot_si128(settled, _mm_cmpeq_epi8(here, amp)),
                                            _mm_cmpeq_epi8(here, utf8));
        r |= static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm_movemask_epi8(starts)))
             << (16 * q);
    }
    return r;
#else
    std::uint64_t r = 0;
    for (int b = 0; b < 64; ++b) {
        const char d = p[b + 2];
        const bool settled = p[b + 1] == '#' && d >= '1' && d <= '9' && d != '8';
        r |= static_cast<std::uint64_t>((p[b] == '&' && !settled) || p[b] == '\xE2') << b;
    }
    return r;
#endif
}

}  // namespace

bool stripMarksInChunks(std::string_view text, const StripWriter& write, std::size_t chunkBytes) {
    chunkBytes = std::max<std::size_t>(chunkBytes, 1);
    const char* p = text.data();
    const std::size_t n = text.size();
    // The result is text with its marks cut out: what is not yet in buf runs from copied to
    // the scan's position unchanged.
    std::string buf;
    std::size_t copied = 0;
    // Hands on the result up to done; text itself when no mark was cut out of the piece.
    const auto flush = [&](std::size_t done) {
        if (buf.empty()) {
            const std::string_view piece = text.substr(copied, done - copied);
            copied = done;
            return piece.empty() || write(piece, done);
        }
        buf.append(p + copied, done - copied);
        copied = done;
        const bool ok = write(buf, done);
        buf.clear();
        return ok;
    };
    const auto cut = [&](std::size_t pos, std::size_t len) {
        if (buf.capacity() == 0) buf.reserve(std::min(n, chunkBytes) + 64);
        buf.append(p + copied, pos - copied);
        copied = pos + len;
    };
    std::size_t at = 0;
    constexpr std::size_t kStep = 64;
    // The last bytes are scanned from a copy with zeros after them, since markStarts reads 66:
    // text runs are short, and a loop byte by byte over their ends took as long as the rest.
    char last[kStep + 2];
    while (at < n) {
        const std::size_t left = n - at;
        std::uint64_t candidates = 0;
        std::size_t next = at + kStep;
        if (left >= kStep + 2) {
            candidates = markStarts(p + at);
        } else {
            std::memset(last, 0, sizeof last);
            std::memcpy(last, p + at, left);
            candidates = markStarts(last);
            if (left < kStep) {
                candidates &= (std::uint64_t{1} << left) - 1;
                next = n;
            }
        }
        while (candidates != 0) {
            const std::size_t pos = at + static_cast<std::size_t>(std::countr_zero(candidates));
            candidates &= candidates - 1;
            if (const std::size_t len = markLengthAt(text, pos)) {
                cut(pos, len);
                next = std::max(next, copied);
            }
        }
        at = next;
        if (at - copied + buf.size() >= chunkBytes && !flush(at)) return false;
    }
    return flush(n);
}

std::string stripMarks(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    (void)stripMarksInChunks(
        text,
        [&out](std::string_view piece, std::size_t) {
            out.append(piece);
            return true;
        },
        text.size());
    return out;
}

}  // namespace talvora
