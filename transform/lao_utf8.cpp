#include "transform/lao_utf8.h"

namespace talvora {
namespace {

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
std::size_t laoCharsToReferencesAt(std::string_view text, char* out, bool marksOnly) {
    char* o = out;
    for (std::size_t i = 0; i < text.size();) {
        const auto b = static_cast<unsigned char>(text[i]);
        const int cp = (b == 0xE2 || (b == 0xE0 && !marksOnly)) && i + 3 <= text.size()
                           ? utf8LaoCharAt(text.data() + i)
                           : 0;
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
    return static_cast<std::size_t>(o - out);
}

std::size_t laoReferencesToCharsAt(std::string_view text, char* out) {
    char* o = out;
    for (std::size_t i = 0; i < text.size();) {
        const int cp = text[i] == '&' ? referenceAt(text, i) : 0;
        if (isLaoCharCode(cp)) {
            *o++ = static_cast<char>(0xE0 | (cp >> 12));
            *o++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            *o++ = static_cast<char>(0x80 | (cp & 0x3F));
            i += 7;
        } else {
            *o++ = text[i++];
        }
    }
    return static_cast<std::size_t>(o - out);
}

std::string laoCharsToReferences(std::string_view text) {
    // Each three bytes taken become seven.
    std::string out(text.size() / 3 * 7 + text.size() % 3, '\0');
    out.resize(laoCharsToReferencesAt(text, out.data()));
    return out;
}

std::string laoReferencesToChars(std::string_view text) {
    std::string out(text.size(), '\0');
    out.resize(laoReferencesToCharsAt(text, out.data()));
    return out;
}

}  // namespace talvora
