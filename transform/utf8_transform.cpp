#include "transform/utf8_transform.h"

#include <cstring>

#include "transform/compiled_engine.h"
#include "transform/lao_utf8.h"

namespace talvora {
namespace {

constexpr std::size_t kNone = std::string_view::npos;

// Where the first UTF-8 Lao character (not U+200B) stands, or kNone.
std::size_t firstUtf8Lao(std::string_view text) {
    const char* const begin = text.data();
    const char* const end = begin + text.size();
    for (const char* p = begin; p < end;) {
        const void* hit = std::memchr(p, '\xE0', static_cast<std::size_t>(end - p));
        if (hit == nullptr) break;
        const char* at = static_cast<const char*>(hit);
        if (end - at >= 3 && utf8LaoCharAt(at) != 0) return static_cast<std::size_t>(at - begin);
        p = at + 1;
    }
    return kNone;
}

// Where the first Lao reference ("&#3712;" to "&#3839;") stands, or kNone.
std::size_t firstLaoReference(std::string_view text) {
    const char* const begin = text.data();
    const char* const end = begin + text.size();
    for (const char* p = begin; p < end;) {
        const void* hit = std::memchr(p, '&', static_cast<std::size_t>(end - p));
        if (hit == nullptr) break;
        const char* at = static_cast<const char*>(hit);
        if (end - at >= 7 && at[1] == '#' && at[6] == ';') {
            int value = 0;
            bool digits = true;
            for (int k = 2; k < 6 && digits; ++k) {
                digits = at[k] >= '0' && at[k] <= '9';
                value = value * 10 + (at[k] - '0');
            }
            if (digits && value >= kLaoFirstChar && value <= kLaoLastChar)
                return static_cast<std::size_t>(at - begin);
        }
        p = at + 1;
    }
    return kNone;
}

}  // namespace

std::string compiledUtf8Transform(std::string_view text) {
    std::string out;
    compiledTransformLaoInto(text, LaoSpelling::Utf8, out);
    return out;
}

std::optional<std::string> compiledOneSpellingTransform(std::string_view text) {
    const bool utf8 = firstUtf8Lao(text) != kNone;
    if (utf8 && firstLaoReference(text) != kNone) return std::nullopt;
    // All Lao in UTF-8: every mark follows it. Lao in references only, or none: marks are
    // read in either spelling and written as references.
    std::string out;
    compiledTransformLaoInto(
        text, utf8 ? LaoSpelling::Utf8 : LaoSpelling::ReferencesReadingUtf8Marks, out);
    return out;
}

}  // namespace talvora
