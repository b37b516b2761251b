// How the word-break transform's output lines up with its input, worked out from the rule table
// itself in one pass over both, in memory that does not grow with the text (apart from the
// places asked for).
//
// The table removes every mark first (rule 1, one pass), then rewrites some references into
// others (the rules before the first mark rule, each a sequence of references replaced by
// another), and from then on only inserts and removes marks. So every character of the input
// that is not a mark reappears in the output in order, except where a rewrite replaced a
// sequence of references: that sequence and its replacement form one rewritten group. Replaying
// the rewrites on the input and reading the output alongside tells, for each character, where it
// went and how many marks stand before it in both texts. The table's shape is checked once; on
// another shape, or an output that does not line up (possible only where removing a mark joins
// the bytes around it into a new reference), nothing is aligned.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace talvora {

struct MarkChanges {
    long long added = 0;
    long long removed = 0;
};

inline constexpr std::size_t kNoPlace = static_cast<std::size_t>(-1);

struct TransformAlignment {
    bool aligned = false;
    // Where each cut asked for falls in the output: before the first character at or after the
    // cut, after the marks in front of it; kNoPlace where the cut lies inside a reference or a
    // rewritten group (the rules changed text on both sides of it).
    std::vector<std::size_t> places;
    // The marks before each character compared in number; around a rewritten group, the marks of
    // the input count as removed and those of the output as added. Trailing marks last.
    MarkChanges changes;
};

// input: the text the word-break rules were given (references, marks as "&#8203;"); output:
// what they made of it. cuts: byte offsets of the input, ascending.
TransformAlignment alignTransform(std::string_view input, std::string_view output,
                                  const std::vector<std::size_t>& cuts = {});

// The counts for an output that could not be aligned: every mark of the input removed and every
// mark of the output added.
MarkChanges unalignedChanges(std::string_view input, std::string_view output);

}  // namespace talvora
