#include "transform/mark_spelling.h"

#include <algorithm>
#include <cstring>

namespace talvora {
namespace {

constexpr std::string_view kUtf8Mark = "\xE2\x80\x8B";
constexpr std::string_view kNamedMark = "&ZeroWidthSpace;";

bool isHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return c - 'A' + 10;
}

// A numeric reference "&#" digits ";" or "&#x" hex digits ";" whose value is 0x200B.
std::size_t numericMarkLength(std::string_view text, std::size_t pos) {
    std::size_t i = pos + 2;  // after "&#"
    const bool hex = i < text.size() && (text[i] == 'x' || text[i] == 'X');
    if (hex) ++i;
    const std::size_t digitsStart = i;
    unsigned long value = 0;
    while (i < text.size() && (hex ? isHexDigit(text[i]) : (text[i] >= '0' && text[i] <= '9'))) {
        value = value * (hex ? 16 : 10) +
                static_cast<unsigned long>(hex ? hexValue(text[i]) : text[i] - '0');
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

std::string stripMarks(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    // Every mark starts with '&' or with U+200B's first byte: the text between two such bytes
    // is copied in one piece, found with memchr, and nothing else is looked at byte by byte.
    const char* const begin = text.data();
    const char* const end = begin + text.size();
    auto next = [end](const char* from, char c) {
        const void* at =
            from < end ? std::memchr(from, c, static_cast<std::size_t>(end - from)) : nullptr;
        return at != nullptr ? static_cast<const char*>(at) : end;
    };
    const char* amp = next(begin, '&');
    const char* e2 = next(begin, '\xE2');
    const char* copied = begin;
    while (amp != end || e2 != end) {
        const char* at = std::min(amp, e2);
        const std::size_t len = markLengthAt(text, static_cast<std::size_t>(at - begin));
        const char* after = at + (len != 0 ? len : 1);
        if (len != 0) {
            out.append(copied, static_cast<std::size_t>(at - copied));
            copied = after;
        }
        if (amp < after) amp = next(after, '&');
        if (e2 < after) e2 = next(after, '\xE2');
    }
    out.append(copied, static_cast<std::size_t>(end - copied));
    return out;
}

}  // namespace talvora
