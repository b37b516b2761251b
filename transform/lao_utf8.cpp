#include "transform/lao_utf8.h"

namespace talvora {
namespace {

constexpr int kLaoFirst = 0x0E80, kLaoLast = 0x0EFF, kMark = 0x200B;

unsigned char byteAt(std::string_view s, std::size_t i) { return static_cast<unsigned char>(s[i]); }

// The code point of the three-byte sequence at i when it is Lao or U+200B, else 0. A lead byte
// cannot continue another sequence, so matching at any position equals a strict decoder.
int laoCharAt(std::string_view s, std::size_t i) {
    if (i + 3 > s.size()) return 0;
    const unsigned char b0 = byteAt(s, i), b1 = byteAt(s, i + 1), b2 = byteAt(s, i + 2);
    if ((b2 & 0xC0) != 0x80) return 0;
    if (b0 == 0xE0 && (b1 == 0xBA || b1 == 0xBB)) return ((b1 & 0x3F) << 6 | (b2 & 0x3F));
    if (b0 == 0xE2 && b1 == 0x80 && b2 == 0x8B) return kMark;
    return 0;
}

// The value of a four-digit decimal reference "&#dddd;" at i, else 0.
int referenceAt(std::string_view s, std::size_t i) {
    if (i + 7 > s.size() || s[i] != '&' || s[i + 1] != '#' || s[i + 6] != ';') return 0;
    int value = 0;
    for (std::size_t k = i + 2; k < i + 6; ++k) {
        if (s[k] < '0' || s[k] > '9') return 0;
        value = value * 10 + (s[k] - '0');
    }
    return value;
}

}  // namespace

// Both ways write through a pointer into a buffer sized for the longest result, cut to its
// length at the end: Lao text has a character every three bytes, too often for appends.
std::string laoCharsToReferences(std::string_view text) {
    // Each three bytes taken become seven.
    std::string out(text.size() / 3 * 7 + text.size() % 3, '\0');
    char* o = out.data();
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char b = byteAt(text, i);
        const int cp = b == 0xE0 || b == 0xE2 ? laoCharAt(text, i) : 0;
        if (cp == 0) {
            *o++ = text[i++];
            continue;
        }
        // Every code taken has four digits.
        *o++ = '&';
        *o++ = '#';
        *o++ = static_cast<char>('0' + cp / 1000);
        *o++ = static_cast<char>('0' + cp / 100 % 10);
        *o++ = static_cast<char>('0' + cp / 10 % 10);
        *o++ = static_cast<char>('0' + cp % 10);
        *o++ = ';';
        i += 3;
    }
    out.resize(static_cast<std::size_t>(o - out.data()));
    return out;
}

std::string laoReferencesToChars(std::string_view text) {
    std::string out(text.size(), '\0');
    char* o = out.data();
    for (std::size_t i = 0; i < text.size();) {
        const int cp = text[i] == '&' ? referenceAt(text, i) : 0;
        if ((cp >= kLaoFirst && cp <= kLaoLast) || cp == kMark) {
            *o++ = static_cast<char>(0xE0 | (cp >> 12));
            *o++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            *o++ = static_cast<char>(0x80 | (cp & 0x3F));
            i += 7;
        } else {
            *o++ = text[i++];
        }
    }
    out.resize(static_cast<std::size_t>(o - out.data()));
    return out;
}

}  // namespace talvora
