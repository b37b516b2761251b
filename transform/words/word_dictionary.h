// A set of Lao words as a trie over the letters of the Lao block (U+0E80 to U+0EFF, each letter
// its offset in the block), for the word segmenter (word_marks.h), stored as a double array
// built from the sorted words without a node object each. A word may be marked as one that is
// never split.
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
        const auto l = static_cast<std::uint32_t>(letter) & 127;
        if (!packed_.empty()) {
            const std::uint32_t cell = packed_[node];
            if (!(cell & kParent)) return kNone;
            const std::uint32_t next = (cell >> kBaseShift) + l;
            return (packed_[next] >> kFlagBits & 0xFF) == l + 1 ? next : kNone;
        }
        const std::uint32_t next = cells_[node].base + l;
        return cells_[next].check >> kFlagBits == node + 1 ? next : kNone;
    }
    std::uint8_t flags(std::uint32_t node) const {
        return static_cast<std::uint8_t>((packed_.empty() ? cells_[node].check : packed_[node]) &
                                         (kWordEnd | kWhole));
    }
    bool hasChildren(std::uint32_t node) const {
        return ((packed_.empty() ? cells_[node].check : packed_[node]) & kParent) != 0;
    }

    std::size_t nodeCount() const { return nodes_; }
    std::size_t byteSize() const {
        return cells_.size() * sizeof(Cell) + packed_.size() * sizeof(std::uint32_t);
    }
    std::size_t wordCount() const { return words_; }
    bool hasWholeWords() const { return whole_; }
    std::size_t longestWord() const { return longest_; }
    bool contains(std::u32string_view word) const;

private:
    // A double array: the children of a node lie at its base plus their letters, and each cell
    // names the node it is the child of, so that a step is two loads and one comparison.
    struct Cell {
        std::uint32_t base = 0;   // where the children lie, less their letters
        std::uint32_t check = 0;  // 1 + the parent's index, shifted, with the node's flags; 0: free
    };
    static constexpr unsigned kFlagBits = 3;
    // No two nodes share a base, so that a cell's letter alone tells whose child it is: each
    // cell in 32 bits, the base above the letter (plus one; 0 for none) and the flags, where
    // the bases fit; the trie is then half the size and more of it stays in the cache.
    static constexpr unsigned kBaseShift = kFlagBits + 8;
    std::vector<std::uint32_t> packed_;
    struct Entry {
        std::uint32_t at = 0;      // where its letters begin in the list's letters
        std::uint32_t length = 0;  // how many
        std::uint8_t flags = 0;
    };
    WordDictionary() = default;
    void add(std::u32string_view word, std::uint8_t flags);
    // The trie from the words added: sortWords, buildTrie, then pack.
    void build();
    void sortWords();
    void buildTrie();
    void pack();
    void addLao();

    // The words while the trie is built.
    std::vector<std::uint8_t> letters_;
    std::vector<Entry> entries_;
    static constexpr std::uint8_t kParent = 4;  // the node has children

    std::vector<Cell> cells_;  // each base has 128 cells after it, so that a step stays inside
    std::size_t nodes_ = 0;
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
