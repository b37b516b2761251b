/*
 * Makes a page's break marks visible: the text is copied from left to right, and each mark found
 * is replaced.
 */
#include "transform/visible_marks.h"

#include "transform/lao_utf8.h"
#include "transform/rules.h"

namespace talvora {

std::string withVisibleMarks(std::string_view converted, std::string_view mark) {
    constexpr std::string_view kMarkChar = rules::kBreakMarkUtf8;
    // This comes first because the search below knows a mark only as its UTF-8 character.
    const std::string text = laoReferencesToChars(converted);
    std::string out;
    out.reserve(text.size());
    std::size_t from = 0;
    for (std::size_t at; (at = text.find(kMarkChar, from)) != std::string::npos;
         from = at + kMarkChar.size()) {
        out.append(text, from, at - from);
        out.append(mark);
    }
    out.append(text, from, std::string::npos);
    return out;
}

}  // namespace talvora
