// Lao written as UTF-8 characters, mapped to and from the decimal references the rules work on.
//
// A Lao character (U+0E80 to U+0EFF) or U+200B written in UTF-8 stands for its decimal
// reference ("&#3713;", "&#8203;"). Only those exact three-byte sequences are taken; any other
// byte, invalid UTF-8 included, is carried unchanged and never taken for Lao. The way back writes
// every such decimal reference as its UTF-8 character.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace talvora {

inline constexpr int kLaoFirstChar = 0x0E80, kLaoLastChar = 0x0EFF, kMarkChar = 0x200B;

// The code point of the three UTF-8 bytes at s when they are a Lao character or U+200B, else 0.
// A lead byte cannot continue another sequence, so matching at any place equals a strict decoder.
inline int utf8LaoCharAt(const char* s) {
    const auto b0 = static_cast<unsigned char>(s[0]), b1 = static_cast<unsigned char>(s[1]),
               b2 = static_cast<unsigned char>(s[2]);
    if ((b2 & 0xC0) != 0x80) return 0;
    if (b0 == 0xE0 && (b1 == 0xBA || b1 == 0xBB)) return (b1 & 0x3F) << 6 | (b2 & 0x3F);
    if (b0 == 0xE2 && b1 == 0x80 && b2 == 0x8B) return kMarkChar;
    return 0;
}

// Whether a code is one that the UTF-8 form maps: a Lao character or the mark.
inline bool isLaoCharCode(int code) {
    return (code >= kLaoFirstChar && code <= kLaoLastChar) || code == kMarkChar;
}

// UTF-8 Lao characters and U+200B replaced by their decimal references.
std::string laoCharsToReferences(std::string_view text);

// The decimal references "&#3712;" to "&#3839;" and "&#8203;" replaced by UTF-8 characters.
std::string laoReferencesToChars(std::string_view text);

// The same two mappings into out, which has room for the longest result (text.size() / 3 * 7 +
// text.size() % 3 bytes for the first, text.size() for the second); they return the result's
// length. With marksOnly, only U+200B is taken, Lao characters are carried as they are.
std::size_t laoCharsToReferencesAt(std::string_view text, char* out, bool marksOnly = false);
std::size_t laoReferencesToCharsAt(std::string_view text, char* out);

}  // namespace talvora
