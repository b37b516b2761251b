// The word marks of word_marks.h placed the plain way, kept to hold the fast one to: old marks
// removed in a pass of their own, each run's letters gathered into vectors, every cut worked out
// into a table of its own before the output is written.
#pragma once

#include <string>
#include <string_view>

#include "transform/words/word_dictionary.h"

namespace talvora::words {

// The bytes placeWordMarks gives for the same text and dictionary.
std::string referenceWordMarks(std::string_view text, const WordDictionary& dictionary);

}  // namespace talvora::words
