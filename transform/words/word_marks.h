// Break marks at the word boundaries of Lao text, found by a dictionary (word_dictionary.h),
// on text in the form the rules read: Lao letters as decimal references ("&#3713;").
//
// Old marks ("&#8203;") are removed first, in one pass as rule 1 of the table removes them;
// then each Lao run (letters of the Lao block, digits and ຯ excepted, side by side or joined by
// U+2060 WORD JOINER) is cut into words. A cut may go only before a consonant or a leading
// vowel, never after a leading vowel, never at a word joiner and never inside a word that is
// never split; nothing but marks is added, and no letter is rewritten.
//
// The words are matched from the start of the run: of the dictionary's words at a place, the
// longest that two more dictionary words follow, else the longest that one more follows, else
// the longest (with a lookahead of three words, as ICU's Lao engine matches, so that the marks
// fall where browsers that break with ICU's dictionary break). Letters outside the dictionary
// go with a word of one or two letters before them, unless they begin like a word of three
// or more; otherwise they run to the next place where a dictionary word begins. The trie is
// walked once per place and lookahead, so the time is linear in the run's length.
#pragma once

#include <string>
#include <string_view>

#include "transform/words/word_dictionary.h"

namespace talvora::words {

std::string placeWordMarks(std::string_view text, const WordDictionary& dictionary);

}  // namespace talvora::words
