// A set of Lao words as a compact trie over the letters of the Lao block (U+0E80 to U+0EFF,
// each letter its offset in the block), for the word segmenter (word_marks.h).
//
// The children of a node are stored together in letter order, each node with its own letter,
// so that a step is a short scan; a node with many children (the root, the first letters) has
// a table of them by letter instead, and a step from it is one look-up.
// A word may be marked as one that is never split.
#pragma once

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
        std::uint32_t firstChild = 0;
        std::uint8_t childCount = 0;
        std::uint8_t letter = 0;  // the letter that leads here
        std::uint8_t flags = 0;   // kWordEnd, kWhole
        std::uint32_t table = 0;  // 1 + the index of its table in tables_, or 0 for none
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
        if (n.table != 0)
            return tables_[(n.table - 1) * 128 + (static_cast<unsigned>(letter) & 127)];
        for (std::uint32_t k = n.firstChild, end = k + n.childCount; k < end; ++k) {
            const int l = nodes_[k].letter;
            if (l == letter) return k;
            if (l > letter) break;
        }
        return kNone;
    }
    std::uint8_t flags(std::uint32_t node) const { return nodes_[node].flags; }
    bool hasChildren(std::uint32_t node) const { return nodes_[node].childCount != 0; }

    std::size_t nodeCount() const { return nodes_.size(); }
    std::size_t wordCount() const { return words_; }
    bool hasWholeWords() const { return whole_; }
    std::size_t longestWord() const { return longest_; }
    bool contains(std::u32string_view word) const;

private:
    std::vector<Node> nodes_;
    std::vector<std::uint32_t> tables_;  // 128 children (or kNone) for each node with a table
    std::size_t words_ = 0;
    std::size_t longest_ = 0;
    bool whole_ = false;
};

// The Lao words of a UTF-8 text, one a line: each line's letters written as characters or as
// decimal or hexadecimal references (&#3713; &#xE81;), spaces and tabs around them and a CR
// before the line feed allowed, empty lines and lines starting with # left out. Returns false
// with the line's number and what is wrong in error for a line that is not one Lao word.
bool parseWordList(std::string_view text, std::vector<std::u32string>& words, std::string& error);

// The UTF-8 lines of text (ICU's list in lao_words.h), each a word in characters.
std::vector<std::u32string> utf8Lines(std::string_view text);

// The words of ICU's Lao dictionary (lao_words.h).
std::vector<std::u32string> laoWords();

}  // namespace talvora::words
