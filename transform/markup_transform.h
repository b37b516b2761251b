// A text transform applied to a page's text only (text_runs.h), every other byte copied as it
// stands.
//
// Each run of text is transformed as one text, so that the rules see a word whole across the
// inline tags inside it: "&#3713;<b>&#3751;</b>" is marked as the word KO WO would be. The
// result is then cut back at the tags, each tag staying between the same two characters; a mark
// that falls at a tag goes before the tag, with the text it ends. Where the transform rewrote
// characters on both sides of a tag (a letter pair composed across it), the tag has no place
// between them: then each range of that run is transformed on its own.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace talvora {

using TextTransform = std::function<std::string(std::string_view)>;

std::string transformTextOnly(std::string_view html, const TextTransform& transform);

}  // namespace talvora
