// The words of ICU's Lao dictionary, generated into lao_words.cpp by make_lao_words.py; the
// notices they come with are in NOTICE.
#pragma once

#include <span>
#include <string_view>

namespace talvora::words {

// The words in UTF-8, each followed by a line feed, sorted by their bytes, in pieces of
// whole lines.
extern const std::span<const std::string_view> kLaoWordPieces;
extern const int kLaoWordCount;

}  // namespace talvora::words
