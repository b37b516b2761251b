#include "transform/mark_spelling.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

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

// markLengthAt where a candidate byte ('&' or the first byte of the UTF-8 mark) stands, with the
// common case first: a decimal reference whose first digit is neither 0 nor 8 is never a mark.
std::size_t markLengthAtCandidate(std::string_view text, std::size_t pos) {
    if (text.size() - pos >= 3 && text[pos] == '&' && text[pos + 1] == '#') {
        const char d = text[pos + 2];
        if (d >= '1' && d <= '9' && d != '8') return 0;
    }
    return markLengthAt(text, pos);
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
    while (n - at >= kStep) {
        const compiled::Bytes64 bytes(reinterpret_cast<const std::uint8_t*>(p + at));
        std::uint64_t candidates = bytes.eq('&') | bytes.eq(0xE2);
        std::size_t next = at + kStep;
        while (candidates != 0) {
            const std::size_t pos = at + static_cast<std::size_t>(std::countr_zero(candidates));
            candidates &= candidates - 1;
            if (const std::size_t len = markLengthAtCandidate(text, pos)) {
                cut(pos, len);
                next = std::max(next, copied);
            }
        }
        at = next;
        if (at - copied + buf.size() >= chunkBytes && !flush(at)) return false;
    }
    for (; at < n; ++at) {
        if (p[at] != '&' && p[at] != '\xE2') continue;
        if (const std::size_t len = markLengthAtCandidate(text, at)) cut(at, len);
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
