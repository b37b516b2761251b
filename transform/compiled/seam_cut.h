// Cuts inside a long stretch that holds no barrier byte (plan.h, Blocks), for blocks of bounded
// size on pages such as one letter repeated.
#pragma once

#include <cstddef>
#include <string_view>

#include "transform/compiled/tokenizer.h"

namespace talvora::compiled {

struct Plan;

// How the text is read: the UTF-8 characters taken for references, and whether the result's
// references are written back as characters.
struct SeamRead {
    Utf8Read read = Utf8Read::None;
    bool utf8Out = false;
};

// Whether the table's result on text[from, end) equals its result on text[from, cut) followed by
// its result on text[cut, end), for every end past the window checked (text[cut - margin,
// cut + margin)). The table's scan starts fresh at from; cut is not past text.size(). Every rule
// is followed over the window: where the scan's state at the cut cannot be told from the window
// (a match that may cross it, runs of overlapping finds whose pairing depends on where they
// started), the answer is no.
bool seamHolds(const Plan& plan, std::string_view text, std::size_t from, std::size_t cut,
               std::size_t margin, SeamRead how = {});

// A margin with room for every rule to shorten the window at both ends.
std::size_t seamMargin(const Plan& plan);

// A cut checked by seamHolds near from + target (unless far is false) or, where none holds
// there, a few margins after from, where the window reaches the stretch's start; 0 when neither.
std::size_t seamCut(const Plan& plan, std::string_view text, std::size_t from, std::size_t target,
                    SeamRead how = {}, bool far = true);

}  // namespace talvora::compiled
