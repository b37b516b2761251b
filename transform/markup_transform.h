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

#include "transform/compiled_engine.h"
#include "transform/document_transform.h"
#include "transform/mark_alignment.h"

namespace talvora {

// The marks added and removed are added to changes when it is given.
std::string transformTextOnly(std::string_view html, const DocumentOptions& options,
                              MarkChanges* changes = nullptr);

// The same result handed to write in order, in chunks of about chunkBytes from one reused buffer
// (a stretch of markup or a text alone that long may be handed on as it stands in html, or as the
// engine makes it), each with how many bytes of html its result is complete for: only the page
// and a few chunks stay in memory. Returning false stops the conversion, which then returns
// false. With from, only the result of html[from, end) is handed on, for from at 0 or at a to for
// which transformTextOnlyPiece returned true.
bool transformTextOnlyInChunks(std::string_view html, const DocumentOptions& options,
                               const ChunkWriter& write, MarkChanges* changes = nullptr,
                               std::size_t chunkBytes = std::size_t{1} << 20, std::size_t from = 0);

// Where a piece of html that starts at from and holds at least target bytes (at least one) is to
// end for transformTextOnlyPiece: before a tag of a block element, or at the page's end.
std::size_t textOnlyPieceEnd(std::string_view html, std::size_t from, std::size_t target);

// The text-only conversion of html[from, to) alone, into result (its memory used again), for
// from at the page's start or at a to for which this returned true. Returns whether the page's
// conversion reads html in its first state at to: then the results of such pieces one after the
// other are the page's result (converted apart, at once). When it returns false, the piece's
// result and marks are not the page's: it must be converted again with a later end (the page's
// end, for which this always returns true, or one this returns true for).
bool transformTextOnlyPiece(std::string_view html, std::size_t from, std::size_t to,
                            const DocumentOptions& options, std::string& result,
                            MarkChanges* changes = nullptr);

// The word-break rules on a whole text, markup or not, each part of it read and written in the
// spelling of its Lao (DocumentOptions::keepSpelling).
std::string transformInOwnSpelling(std::string_view text, const DocumentOptions& options,
                                   MarkChanges* changes = nullptr);

// The chosen transform on a whole text, markup or not.
std::string transformWholeText(std::string_view text, const DocumentOptions& options,
                               MarkChanges* changes = nullptr);

}  // namespace talvora
