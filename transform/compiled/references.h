// Decimal references of four digits ("&#3713;") as the compiled engine reads and writes them: the
// test for one at a place, the decoding of its digits, and the text of every code as one word.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "transform/ascii.h"
#include "transform/rules.h"

namespace talvora::compiled {

constexpr bool kLittleEndian = std::endian::native == std::endian::little;

// Whether s (at least 7 bytes available) starts with a decimal reference of four digits.
inline bool refAt(const char* s, int& code) {
    using ascii::isDigit;
    if (s[1] != '#' || s[6] != ';' || !isDigit(s[2]) || !isDigit(s[3]) || !isDigit(s[4]) ||
        !isDigit(s[5]))
        return false;
    code = (s[2] - '0') * 1000 + (s[3] - '0') * 100 + (s[4] - '0') * 10 + (s[5] - '0');
    return true;
}

// Whether the 7 bytes at a and b (a reference's length; both readable) are equal.
inline bool equal7(const char* a, const char* b) {
    std::uint32_t a0, b0, a1, b1;
    std::memcpy(&a0, a, 4);
    std::memcpy(&b0, b, 4);
    std::memcpy(&a1, a + 3, 4);
    std::memcpy(&b1, b + 3, 4);
    return a0 == b0 && a1 == b1;
}

// Whether the break mark's reference ("&#8203;") starts at s[i].
inline bool breakMarkAt(std::string_view s, std::size_t i) {
    return i <= s.size() && s.size() - i >= rules::kBreakMark.size() && s[i] == '&' &&
           equal7(s.data() + i, rules::kBreakMark.data());
}

// Two ASCII digits as read little-endian from a text (the first in the low byte), for every
// 16-bit value: the number they spell, 0 to 99, or kNotDigits, into 65536 bytes at out. Each
// compiled segment holds such a table (Segment::fastTable); a Lao page touches ten of its cache
// lines.
inline constexpr uint8_t kNotDigits = 0x80;
inline constexpr std::size_t kDigitPairs = 65536;
inline void fillDigitPairs(uint8_t* out) {
    for (unsigned v = 0; v < kDigitPairs; ++v) {
        const unsigned a = (v & 0xFF) - '0', b = (v >> 8) - '0';
        out[v] = a < 10 && b < 10 ? static_cast<uint8_t>(10 * a + b) : kNotDigits;
    }
}

// Four bytes as read little-endian from a text (the first in the low byte): whether each is an
// ASCII digit, and the number they spell (0 when they do not). Two lookups in a table of
// fillDigitPairs's (pairs), since the tokenizer decodes a reference every few bytes: arithmetic on
// the four bytes at once took twice the instructions.
struct Digits4 {
    bool ok;
    uint32_t value;
};
inline Digits4 decodeDigits4(uint32_t d, const uint8_t* pairs) {
    const uint32_t hi = pairs[d & 0xFFFF], lo = pairs[d >> 16];
    const bool ok = ((hi | lo) & kNotDigits) == 0;
    return {ok, ok ? hi * 100 + lo : 0};
}

// Whether eight bytes read little-endian have a reference's shape: '&' '#', four bytes, ';'.
inline bool refShape8(uint64_t v) { return (v & 0x00FF00000000FFFFull) == 0x003B000000002326ull; }

// refAt on 8 readable bytes at once, for little-endian machines (pairs: fillDigitPairs's table).
inline bool refAt8(const char* s, const uint8_t* pairs, int& code) {
    uint64_t v;
    std::memcpy(&v, s, 8);
    if (!refShape8(v)) return false;
    const Digits4 d = decodeDigits4(static_cast<uint32_t>(v >> 16), pairs);
    code = static_cast<int>(d.value);
    return d.ok;
}

// The seven bytes of the reference to every four-digit code and one byte more, as the word that
// holds them in memory order, so that writing one is a single eight-byte store.
struct RefTexts {
    std::array<uint64_t, 10000> word{};
};

constexpr RefTexts makeRefTexts() {
    RefTexts t;
    for (int c = 0; c < 10000; ++c) {
        const char text[8] = {'&',
                              '#',
                              static_cast<char>('0' + c / 1000),
                              static_cast<char>('0' + c / 100 % 10),
                              static_cast<char>('0' + c / 10 % 10),
                              static_cast<char>('0' + c % 10),
                              ';',
                              0};
        uint64_t w = 0;
        for (int k = 0; k < 8; ++k) {
            const int shift = kLittleEndian ? 8 * k : 56 - 8 * k;
            w |= static_cast<uint64_t>(static_cast<unsigned char>(text[k])) << shift;
        }
        t.word[c] = w;
    }
    return t;
}

#ifdef __EMSCRIPTEN__
// The WebAssembly module is downloaded: it makes its table when it starts instead of carrying
// 80 KB of it (a call that is not constexpr keeps the compiler from making it).
inline RefTexts makeRefTextsAtStart() { return makeRefTexts(); }
inline const RefTexts kRefTexts = makeRefTextsAtStart();
#else
// One table for the whole engine, made by the compiler.
inline constexpr RefTexts kRefTexts = makeRefTexts();
#endif

}  // namespace talvora::compiled
