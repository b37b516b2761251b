// Where a page's text is: the byte ranges an HTML5 parser (gumbo) reads as text, outside every
// tag, attribute value, comment and doctype, and outside the contents of script, style,
// textarea, title and the other elements whose contents are not shown as text.
//
// Ranges are grouped into runs: consecutive ranges separated only by the start and end tags of
// inline elements (b, i, span, a, ...) form one run, because for a reader the word goes on
// across such a tag. Any other markup between two ranges (a block tag, br, a comment) ends a run.
// Where the parser's own positions would cover markup it skipped (a misplaced tag it ignores),
// the range stops before that markup and resumes after it only where that is certainly text.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace talvora {

struct ByteRange {
    std::size_t begin = 0;
    std::size_t end = 0;  // one past the last byte
};

// Text ranges of one run, in document order, none empty.
using TextRun = std::vector<ByteRange>;

// The page's runs of text, in document order; ranges never overlap.
std::vector<TextRun> findTextRuns(std::string_view html);

}  // namespace talvora
