// The break mark U+200B in every spelling an HTML page may hold it, and its removal.
//
// Spellings: the decimal reference "&#8203;" (leading zeros allowed), the hexadecimal reference
// "&#x200B;" in any case of the x and the digits with any number of leading zeros, the named
// reference "&ZeroWidthSpace;", and the character itself in UTF-8 (E2 80 8B). Nothing else is a
// mark: "&#8203" without its semicolon, or "&zerowidthspace;", stays as it is.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace talvora {

// The length of the mark spelled at text[pos], or 0 when none begins there.
std::size_t markLengthAt(std::string_view text, std::size_t pos);

// The text with every mark removed and every other byte unchanged. Removal is one pass: text
// brought together by a removal is not looked at again, so the result may spell a new mark
// ("&#82" ZW "03;" gives "&#8203;"), as rule 1 of the word-break table does.
std::string stripMarks(std::string_view text);

// The same result handed to write in order, in pieces of at least chunkBytes (the last may be
// shorter, and none is empty), each with how many bytes of text its result is complete for.
// A piece lies in a buffer reused for the next one, or in text itself: write copies what it
// keeps, and returning false stops the run, which then returns false. Only the text and one
// piece stay in memory, so a page can be stripped from a mapping in bounded memory.
using StripWriter = std::function<bool(std::string_view piece, std::size_t inputDone)>;
bool stripMarksInChunks(std::string_view text, const StripWriter& write,
                        std::size_t chunkBytes = std::size_t{1} << 20);

}  // namespace talvora
