// Prints the words of ICU's Lao dictionary (brkitr/laodict.dict in ICU's data), one a line in
// UTF-8, sorted by their bytes. Built and run only by make_lao_words.py: the program itself
// never links ICU.
#include <unicode/bytestrie.h>
#include <unicode/udata.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// The layout of a break dictionary's header (ICU's dictionarydata.h).
enum : int { kTrieOffset = 0, kTrieType = 4, kTransform = 5 };
constexpr std::int32_t kTypeMask = 7, kTypeBytes = 0;
// The kind of transform lies in bits 24 to 30 and the offset in the low 21 bits, enough for any
// code point.
constexpr std::int32_t kTransformTypeMask = 0x7f000000, kTransformOffset = 0x01000000;
constexpr std::int32_t kOffsetMask = 0x001fffff;

}  // namespace

int main(int argc, char** argv) {
    const char* name = argc > 1 ? argv[1] : "laodict";
    UErrorCode status = U_ZERO_ERROR;
    UDataMemory* data =
        udata_open(U_ICUDATA_NAME U_TREE_SEPARATOR_STRING "brkitr", "dict", name, &status);
    if (U_FAILURE(status)) {
        std::fprintf(stderr, "cannot open brkitr/%s.dict: %s\n", name, u_errorName(status));
        return 1;
    }
    const auto* base = static_cast<const std::uint8_t*>(udata_getMemory(data));
    const auto* indexes = reinterpret_cast<const std::int32_t*>(base);
    const std::int32_t transform = indexes[kTransform];
    // The loop below takes each byte as one letter at a fixed distance from the offset, so other
    // layouts are refused.
    if ((indexes[kTrieType] & kTypeMask) != kTypeBytes ||
        (transform & kTransformTypeMask) != kTransformOffset) {
        std::fprintf(stderr, "brkitr/%s.dict is not a byte trie with an offset\n", name);
        return 1;
    }
    const UChar32 offset = transform & kOffsetMask;
    // The trie reads the mapped data in place, so data stays open until the iteration is over.
    icu::BytesTrie trie(base + indexes[kTrieOffset]);
    icu::BytesTrie::Iterator it(trie, 0, status);
    std::vector<std::string> words;
    // next returns false at the end and on an error alike; status is tested again after the loop,
    // before any word is printed.
    while (U_SUCCESS(status) && it.next(status)) {
        icu::UnicodeString word;
        const icu::StringPiece bytes = it.getString();
        for (int i = 0; i < bytes.length(); ++i) {
            const auto b = static_cast<std::uint8_t>(bytes.data()[i]);
            // With an offset of 0x0E00, byte 0x81 gives U+0E81. The two joiners lie out of a
            // byte's reach and have the two highest values to themselves.
            word.append(b == 0xFF ? UChar32{0x200D} : b == 0xFE ? UChar32{0x200C} : offset + b);
        }
        std::string utf8;
        word.toUTF8String(utf8);
        words.push_back(std::move(utf8));
    }
    if (U_FAILURE(status)) {
        std::fprintf(stderr, "reading brkitr/%s.dict: %s\n", name, u_errorName(status));
        return 1;
    }
    std::sort(words.begin(), words.end());
    for (const std::string& w : words) std::printf("%s\n", w.c_str());
    udata_close(data);
    return 0;
}
