// Where a page's text is: the byte ranges the HTML tokenizer (markup/html_tokenizer.h) reads as
// character tokens in the data state, outside every tag, attribute value, comment, doctype and
// CDATA section, and outside the contents of script, style, textarea, title, xmp, iframe,
// noembed, noframes and plaintext.
//
// The tree knowledge the tokenizer needs is kept here, and only that: which start tags switch it
// to RCDATA, RAWTEXT, script data or PLAINTEXT, and whether it is inside svg or math, where those
// names are ordinary elements (their text still is not shown as text), where CDATA sections
// exist, and where HTML comes back (foreignObject, desc, title, annotation-xml as HTML, the
// MathML text elements, and the HTML tags that end foreign content). Only elements inside svg or
// math are remembered, in a stack that never holds more entries than the page has tags.
//
// Ranges are grouped into runs: consecutive ranges separated only by the start and end tags of
// inline elements (b, i, span, a, ...) form one run, because for a reader the word goes on
// across such a tag. Any other markup between two ranges (a block tag, br, a comment) ends a run.
//
// What more is left out is chosen by TextScope: template code and PHP (template_spans.h), read
// as markup that ends a run; and the contents of pre, code, kbd, samp and option, whose text is
// copied or submitted rather than wrapped (their tags then end a run, as the text between them
// is no part of the words around).
#pragma once

#include <cstddef>
#include <functional>
#include <string_view>
#include <vector>

namespace talvora {

struct ByteRange {
    std::size_t begin = 0;
    std::size_t end = 0;  // one past the last byte
};

// Text ranges of one run, in document order, none empty.
using TextRun = std::vector<ByteRange>;

struct TextScope {
    bool skipTemplates = false;  // template code, PHP and front matter are markup
    bool skipCode = false;       // no text inside pre, code, kbd, samp and option
};

// Calls each with every run in document order, as soon as the run is complete; the run passed
// is reused afterwards. Ranges never overlap.
void forEachTextRun(std::string_view html, const std::function<void(const TextRun&)>& each,
                    TextScope scope = {});

// All the page's runs, in document order.
std::vector<TextRun> findTextRuns(std::string_view html, TextScope scope = {});

// The runs of html[from, to) alone, as forEachTextRun finds them in the whole page provided the
// page is read in its first state at from (at 0, or at a to this returned true for); ranges are
// counted from from. Returns whether it is so at to too, and a run ends there: the tokenizer
// in the data state with no tag, comment, raw text, template code, svg, math, code or option
// open, and a block tag (as textRunPieceEnd picks them) or the page's end at to. Only the
// piece is read (and, with skipTemplates, blanked in a copy of it).
bool forEachTextRunInPiece(std::string_view html, std::size_t from, std::size_t to,
                           const std::function<void(const TextRun&)>& each, TextScope scope = {});

// Where a piece of html that starts at from and holds at least target bytes may end for
// forEachTextRunInPiece: just before the first start or end tag of a block element (p, div, li,
// tr, td, h1 ...) at or after from + target, or the page's end. A guess: whether the page's
// reader is in its first state there shows only when the piece is read.
std::size_t textRunPieceEnd(std::string_view html, std::size_t from, std::size_t target);

// Whether the tag name (lower case) is one of the inline elements whose tags do not end a run.
bool isInlineElement(std::string_view name);

}  // namespace talvora
