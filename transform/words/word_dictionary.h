// A set of Lao words as a compact trie over the letters of the Lao block (U+0E80 to U+0EFF,
// each letter its offset in the block), for the word segmenter (word_marks.h).
//
// Each node holds a 128-bit set of the letters that go on from it and the index of its first
// child; the children are stored together in letter order, so the child for a letter is found
// by counting the set's bits below it. A word may be marked as one that is never split.
#pragma once

#include <bit>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace talvora::words {

// A letter as its offset in the Lao block, or kNotLao.
inline constexpr int kNotLao = -1;
inline int laoLetter(char32_t c) {
    return c >= 0x0E80 && c <= 0x0EFF ? static_cast<int>(c - 0x0E80) : kNotLao;
}

class WordDictionary {
public:
    struct Node {
        std::uint64_t next[2] = {0, 0};  // the letters that go on from here
        std::uint32_t firstChild = 0;
        std::uint8_t flags = 0;  // kWordEnd, kWhole
    };
    static constexpr std::uint8_t kWordEnd = 1;  // a word ends here
    static constexpr std::uint8_t kWhole = 2;    // ... and it is never split

    // The words given, each as its letters (offsets in the Lao block); the empty word and
    // letters outside the block are left out. Words in whole are also never split.
    WordDictionary(const std::vector<std::u32string>& words,
                   const std::vector<std::u32string>& whole = {});

    // ICU's Lao dictionary (lao_words.h), built on first use, once per process.
    static const WordDictionary& lao();

    // ICU's Lao dictionary with the words given added, each never split.
    static WordDictionary laoWith(const std::vector<std::u32string>& whole);

    static constexpr std::uint32_t kRoot = 0;
    static constexpr std::uint32_t kNone = UINT32_MAX;

    // The node after letter from node, or kNone.
    std::uint32_t step(std::uint32_t node, int letter) const {
        const Node& n = nodes_[node];
        const unsigned half = static_cast<unsigned>(letter) >> 6;
        const std::uint64_t bit = std::uint64_t{1} << (letter & 63);
        if ((n.next[half] & bit) == 0) return kNone;
        const unsigned below = static_cast<unsigned>(std::popcount(n.next[half] & (bit - 1)));
        const unsigned before = half == 0 ? 0 : static_cast<unsigned>(std::popcount(n.next[0]));
        return n.firstChild + before + below;
    }
    std::uint8_t flags(std::uint32_t node) const { return nodes_[node].flags; }
    bool hasChildren(std::uint32_t node) const {
        return (nodes_[node].next[0] | nodes_[node].next[1]) != 0;
    }

    std::size_t nodeCount() const { return nodes_.size(); }
    std::size_t wordCount() const { return words_; }
    std::size_t longestWord() const { return longest_; }
    bool contains(std::u32string_view word) const;

private:
    std::vector<Node> nodes_;
    std::size_t words_ = 0;
    std::size_t longest_ = 0;
};

// The Lao words of a UTF-8 text, one a line: each line's letters written as characters or as
// decimal or hexadecimal references (&#3713; &#xE81;), spaces and tabs around them and a CR
// before the line feed allowed, empty lines and lines starting with # left out. Returns false
// with the line's number and what is wrong in error for a line that is not one Lao word.
bool parseWordList(std::string_view text, std::vector<std::u32string>& words, std::string& error);

// The UTF-8 lines of text (ICU's list in lao_words.h), each a word in characters.
std::vector<std::u32string> utf8Lines(std::string_view text);

}  // namespace talvora::words
