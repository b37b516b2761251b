// Break marks at the word boundaries of Lao text, found by a dictionary (word_dictionary.h),
// on text in the form the rules read: Lao letters as decimal references ("&#3713;").
//
// Old marks ("&#8203;") are removed first, in one pass as rule 1 of the table removes them;
// then each Lao run (letters of the Lao block, digits and ຯ excepted, side by side or joined by
// U+2060 WORD JOINER) is cut into words. A cut may go only before a consonant or a leading
// vowel, never after a leading vowel, never at a word joiner and never inside a word that is
// never split; nothing but marks is added, and no letter is rewritten.
//
// The cut is a maximal matching: of all the ways to cut a run into dictionary words and
// stretches of other letters (each stretch running from one allowed cut to the next, a row of
// stretches kept whole), the one with the fewest letters outside the dictionary, then the
// fewest pieces, then the longest first piece, the longest second, and so on. It is found by a
// dynamic programme from the end of the run over the trie, linear in the run's length times
// the dictionary's longest word.
#pragma once

#include <string>
#include <string_view>

#include "transform/words/word_dictionary.h"

namespace talvora::words {

std::string placeWordMarks(std::string_view text, const WordDictionary& dictionary);

}  // namespace talvora::words
