// The word-break rules (or the removal of marks) applied to a page's text only (text_runs.h),
// every other byte copied as it stands.
//
// Each run of text is transformed as one text, so that the rules see a word whole across the
// inline tags inside it: "&#3713;<b>&#3751;</b>" is marked as the word KO WO would be, and
// "&#3716;<b>&#3763;</b>" gets the rewrite of AM the word would get. The result is then cut
// back at the tags by the transform's own alignment (mark_alignment.h): each tag stays between
// the same two characters, and a mark that falls at a tag goes before the tag, with the text it
// ends. Where the rules rewrote characters on both sides of a tag (a letter pair composed across
// it) or a reference is split by a tag, that tag has no place: the text on each side of it is
// transformed on its own (the other tags of the run still join their words). The removal of
// marks works range by range, as a mark split by a tag is no mark.
#pragma once

#include <string>
#include <string_view>

#include "transform/document_transform.h"
#include "transform/mark_alignment.h"

namespace talvora {

// The marks added and removed are added to changes when it is given.
std::string transformTextOnly(std::string_view html, const DocumentOptions& options,
                              MarkChanges* changes = nullptr);

// The word-break rules on a whole text, markup or not, each part of it read and written in the
// spelling of its Lao (DocumentOptions::keepSpelling).
std::string transformInOwnSpelling(std::string_view text, const DocumentOptions& options,
                                   MarkChanges* changes = nullptr);

// The chosen transform on a whole text, markup or not.
std::string transformWholeText(std::string_view text, const DocumentOptions& options,
                               MarkChanges* changes = nullptr);

}  // namespace talvora
