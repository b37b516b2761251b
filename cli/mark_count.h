// How many marks a transform added and removed, counted by comparing its output with its input.
//
// Both texts are compared as sequences of characters and references (UTF-8 Lao taken as its
// reference), apart from the marks in every spelling; the marks before each character that both
// texts share are compared in number, and the marks around characters the transform rewrote
// count as removed from the input and added in the output. A moved mark is one removed and one
// added.
#pragma once

#include <string_view>

namespace talvora {

struct MarkChanges {
    long long added = 0;
    long long removed = 0;
};

MarkChanges countMarkChanges(std::string_view before, std::string_view after);

}  // namespace talvora
