// The byte-exact document transforms of the command-line tool: the word-break rules, marks at
// dictionary word boundaries (words/word_marks.h) or the removal of every mark, on the whole page
// or on its text only, on references or on UTF-8 Lao. Every byte that the chosen transform does not
// change comes back as it was; line ends too.
#pragma once

#include <string>
#include <string_view>

#include "transform/engine.h"
#include "transform/words/word_dictionary.h"

namespace talvora {

// A page that declares an encoding other than UTF-8 (page_encoding.h) is read and written
// with references only, whatever utf8 and keepSpelling say: it never gets UTF-8 bytes.
struct DocumentOptions {
    bool strip = false;       // remove every mark (mark_spelling.h) instead of placing marks
    bool skipMarkup = false;  // only the page's text (markup_transform.h)
    bool utf8 = false;        // Lao and marks as UTF-8 characters (lao_utf8.h)
    bool words = false;       // marks at word boundaries instead of the rules' marks
    // The words --words cuts by; none: ICU's Lao dictionary (WordDictionary::lao()).
    const words::WordDictionary* dictionary = nullptr;
    // Lao read in the spelling it has (references or UTF-8 characters) and written back in it;
    // each mark in the spelling of the text it ends.
    bool keepSpelling = false;
    bool skipTemplates = false;  // with skipMarkup: template code and PHP are markup
    bool skipCode = false;       // with skipMarkup: no marks in pre, code, kbd, samp, option
    EngineKind engine = EngineKind::Compiled;

    bool operator==(const DocumentOptions&) const = default;
    // Whether any option beyond the choice of engine is set: every such option makes the
    // transform byte exact, so a new one cannot be forgotten here.
    bool byteExact() const { return *this != DocumentOptions{.engine = engine}; }
};

struct MarkChanges;

// The options transformDocument converts the page with: the spelling options a page allows.
DocumentOptions optionsForPage(std::string_view bytes, const DocumentOptions& options);

// When changes is given, the marks the transform added and removed are added to it, counted
// from the transform's own alignment of its output with its input (mark_alignment.h).
std::string transformDocument(std::string_view bytes, const DocumentOptions& options,
                              MarkChanges* changes = nullptr);

}  // namespace talvora
