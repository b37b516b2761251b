/*
 * Builds sets of Lao words as double-array tries, and reads the word lists that can fill them.
 * Words gather in letters_ and entries_, and build sorts them, lays the trie out in cells_, packs
 * it into packed_ where the bases fit and empties the lists. All words must therefore be added
 * before build, which runs once for each dictionary. Look-ups then only read the trie. The list
 * readers share decodeUtf8, which steps over a bad byte instead of stopping.
 */
#include "transform/words/word_dictionary.h"

#include <algorithm>
#include <bit>

#include "transform/ascii.h"
#include "transform/words/lao_words.h"

namespace talvora::words {
namespace {

bool allLao(std::u32string_view w) {
    return !w.empty() &&
           std::all_of(w.begin(), w.end(), [](char32_t c) { return laoLetter(c) != kNotLao; });
}

// The number of the UTF-8 sequence at text[i], with its length in len; 0xFFFD when invalid.
char32_t decodeUtf8(std::string_view text, std::size_t i, std::size_t& len) {
    const auto b = static_cast<unsigned char>(text[i]);
    const std::size_t need = b < 0x80         ? 1
                             : (b >> 5) == 6  ? 2
                             : (b >> 4) == 14 ? 3
                             : (b >> 3) == 30 ? 4
                                              : 0;
    // An invalid sequence takes up one byte, so decoding goes on at the next one and the callers'
    // loops always advance.
    len = 1;
    if (need == 0 || i + need > text.size()) return 0xFFFD;
    if (need == 1) return b;
    // Keeps the lead byte's own bits: for three bytes the mask is 0x0F, so E0 BA 81 gives 0, then
    // 0x3A, then 0xE81.
    char32_t c = b & (0x7F >> need);
    for (std::size_t k = 1; k < need; ++k) {
        const auto cont = static_cast<unsigned char>(text[i + k]);
        if ((cont & 0xC0) != 0x80) return 0xFFFD;
        c = (c << 6) | (cont & 0x3F);
    }
    len = need;
    return c;
}

// The reference at line[i] ("&#3713;", "&#xE81;"): its number, with its length in len; 0 when
// none begins there.
char32_t referenceAt(std::string_view line, std::size_t i, std::size_t& len) {
    if (line.substr(i, 2) != "&#") return 0;
    std::size_t k = i + 2;
    const bool hex = k < line.size() && (line[k] == 'x' || line[k] == 'X');
    if (hex) ++k;
    char32_t value = 0;
    const std::size_t digits = k;
    // Eight digits at most keep value within 32 bits, in either base. With a ninth, line[k] is not
    // ';' and no reference is read.
    for (; k < line.size() && k - digits < 8; ++k) {
        const char c = line[k];
        const int d = ascii::digitValue(c, hex);
        if (d < 0) break;
        value = value * (hex ? 16 : 10) + static_cast<char32_t>(d);
    }
    // len is left alone unless a whole reference was read; parseWordList sets it to 0 beforehand
    // and goes by that, not by the number returned.
    if (k == digits || k >= line.size() || line[k] != ';') return 0;
    len = k + 1 - i;
    return value;
}

}  // namespace

WordDictionary::WordDictionary(const std::vector<std::u32string>& words,
                               const std::vector<std::u32string>& whole) {
    for (const auto& w : words) add(w, kWordEnd);
    // kWordEnd is set here too, so a word given only in whole is still a word of the set. One
    // given in both lists has its flags joined by sortWords.
    for (const auto& w : whole) add(w, kWordEnd | kWhole);
    build();
}

void WordDictionary::add(std::u32string_view word, std::uint8_t flags) {
    if (!allLao(word)) return;
    entries_.push_back({static_cast<std::uint32_t>(letters_.size()),
                        static_cast<std::uint32_t>(word.size()), flags});
    for (const char32_t c : word) letters_.push_back(static_cast<std::uint8_t>(laoLetter(c)));
}

// The list's words straight into the letters, without a string each.
void WordDictionary::addLao() {
    letters_.reserve(300000);
    entries_.reserve(static_cast<std::size_t>(kLaoWordCount));
    for (const std::string_view piece : kLaoWordPieces) {
        // Letters are stored before their word is known to be good; begin is where the word
        // started, and a bad or empty one is undone by cutting letters_ back to it.
        std::size_t begin = letters_.size();
        bool lao = true;
        for (std::size_t i = 0; i < piece.size();) {
            std::size_t len = 1;
            const char32_t c = decodeUtf8(piece, i, len);
            i += len;
            if (c != U'\n') {
                const int letter = laoLetter(c);
                lao = lao && letter != kNotLao;
                // kNotLao becomes 127 here, but lao is already false then, so the word is cut off
                // again.
                letters_.push_back(static_cast<std::uint8_t>(letter & 127));
                continue;
            }
            if (lao && letters_.size() > begin)
                entries_.push_back({static_cast<std::uint32_t>(begin),
                                    static_cast<std::uint32_t>(letters_.size() - begin), kWordEnd});
            else
                letters_.resize(begin);
            begin = letters_.size();
            lao = true;
        }
        // A last line without a line feed counts as a word too.
        if (lao && letters_.size() > begin)
            entries_.push_back({static_cast<std::uint32_t>(begin),
                                static_cast<std::uint32_t>(letters_.size() - begin), kWordEnd});
        else
            letters_.resize(begin);
    }
}

void WordDictionary::build() {
    sortWords();
    buildTrie();
    pack();
    letters_ = {};
    entries_ = {};
}

// The words in order, each once: a word given twice has the flags of both.
void WordDictionary::sortWords() {
    const auto wordOf = [this](const Entry& e) {
        return std::basic_string_view<std::uint8_t>(letters_.data() + e.at, e.length);
    };
    // A word sorts before the longer words that begin with it, and words with the same beginning
    // lie together. buildTrie relies on both.
    const auto before = [&wordOf](const Entry& a, const Entry& b) { return wordOf(a) < wordOf(b); };
    // ICU's list comes sorted; the words of a user's file do not.
    if (!std::is_sorted(entries_.begin(), entries_.end(), before))
        std::stable_sort(entries_.begin(), entries_.end(), before);
    // Kept entries move to the front in place; kept never passes k, so no unread entry is
    // overwritten. A word with flags 1 and again with 3 stays once, with 3.
    std::size_t kept = 0;
    for (std::size_t k = 0; k < entries_.size(); ++k) {
        if (kept > 0 && wordOf(entries_[kept - 1]) == wordOf(entries_[k]))
            entries_[kept - 1].flags |= entries_[k].flags;
        else
            entries_[kept++] = entries_[k];
    }
    entries_.resize(kept);
}

// The trie of the sorted words in cells_ (a double array): breadth first, each node the words
// that share its letters, so that the nodes near the root, which every look-up goes through, lie
// together at the front.
void WordDictionary::buildTrie() {
    // A node whose children are still to be placed: entries first up to, but not including, last
    // share their first depth letters.
    struct Pending {
        std::uint32_t node, first, last, depth;
    };
    // No more nodes than letters, and about as many cells as nodes.
    std::vector<Pending> pending;
    pending.reserve(letters_.size() + 1);
    pending.push_back({kRoot, 0, static_cast<std::uint32_t>(entries_.size()), 0});
    cells_.assign(std::bit_ceil(letters_.size() / 2 + 512), Cell{});
    cells_[kRoot].check = ~std::uint32_t{0} << kFlagBits;  // no node's child
    nodes_ = 1;
    std::size_t firstFree = 1;
    std::vector<bool> baseTaken(cells_.size());
    // A free cell that this many nodes could not use is left free: the search then starts
    // past it rather than scanning the whole front of the array for every node.
    constexpr std::uint8_t kGiveUp = 4;
    std::vector<std::uint8_t> misses(cells_.size());
    std::vector<std::uint8_t> kids;
    std::vector<std::uint32_t> kidFirst;
    // pending is a queue that grows as it is walked, which gives the breadth-first order.
    for (std::size_t head = 0; head < pending.size(); ++head) {
        const Pending p = pending[head];
        std::uint32_t first = p.first;
        std::uint8_t flags = 0;
        // A word that ends at this node is the first of its range and occurs once. The entries
        // after it are longer, so each has a letter at p.depth to read.
        if (first < p.last && entries_[first].length == p.depth) {
            flags = entries_[first].flags;
            whole_ |= (flags & kWhole) != 0;
            ++words_;
            longest_ = std::max<std::size_t>(longest_, p.depth);
            ++first;
        }
        kids.clear();
        kidFirst.clear();
        // Each new letter opens a child. Words with letters 1 2, 1 3 and 4 give the root kids 1
        // and 4, and kidFirst 0, 2 and, with the end added, 3: child c has the entries from
        // kidFirst[c] to kidFirst[c + 1].
        for (std::uint32_t k = first; k < p.last; ++k) {
            const std::uint8_t letter = letters_[entries_[k].at + p.depth];
            if (kids.empty() || kids.back() != letter) {
                kids.push_back(letter);
                kidFirst.push_back(k);
            }
        }
        kidFirst.push_back(p.last);
        // The upper bits already name the parent, from when this node was placed; only the low
        // three are added.
        cells_[p.node].check |= flags | (kids.empty() ? 0 : kParent);
        if (kids.empty()) continue;
        // The first base whose cells for these letters are all free.
        std::size_t base = 0;
        // at is the cell for the smallest letter, so starting no lower than kids[0] keeps the base
        // from falling below 0. With kids[0] 5 and at 9 the base is 4, and letter 7 goes to cell
        // 11.
        for (std::size_t at = std::max<std::size_t>(firstFree, kids[0]);; ++at) {
            // The base is at most at, so 128 cells from here hold every letter's cell. The cells
            // added are free, so the search comes to an end.
            if (at + 128 > cells_.size()) {
                cells_.resize(cells_.size() * 2);
                baseTaken.resize(cells_.size());
                misses.resize(cells_.size());
            }
            if (cells_[at].check != 0 || misses[at] >= kGiveUp) continue;
            base = at - kids[0];
            if (!baseTaken[base] && std::all_of(kids.begin(), kids.end(), [&](std::uint8_t l) {
                    return cells_[base + l].check == 0;
                }))
                break;
            ++misses[at];
        }
        cells_[p.node].base = static_cast<std::uint32_t>(base);
        baseTaken[base] = true;
        for (std::size_t c = 0; c < kids.size(); ++c) {
            const auto child = static_cast<std::uint32_t>(base + kids[c]);
            // This also takes the cell. One is added to the index because a child of the root,
            // node 0, would otherwise look free.
            cells_[child].check = (p.node + 1) << kFlagBits;
            pending.push_back({child, kidFirst[c], kidFirst[c + 1], p.depth + 1});
            ++nodes_;
        }
        while (cells_[firstFree].check != 0 || misses[firstFree] >= kGiveUp) ++firstFree;
    }
}

// The cells trimmed after the last one in use (and the room past every base a look-up may
// reach), and packed into one word each where the bases fit.
void WordDictionary::pack() {
    // step reads up to 127 cells past a base without a bounds test, so that room must survive the
    // trimming.
    std::size_t end = 128;
    for (std::size_t k = 0; k < cells_.size(); ++k)
        if (cells_[k].check != 0)
            end = std::max<std::size_t>(end, std::max<std::size_t>(k + 1, cells_[k].base + 128));
    cells_.resize(end);
    // The base has 32 - 11 = 21 bits in a packed cell, and each base is below end.
    if (end < (std::size_t{1} << (32 - kBaseShift))) {
        packed_.assign(end, 0);
        for (std::size_t k = 0; k < end; ++k) {
            const Cell& c = cells_[k];
            // A free cell stays 0, and its letter field then matches no letter plus one.
            if (c.check == 0) continue;
            // Found from the distance to the parent's base: cell 11 under a parent with base 4 is
            // letter 7, stored as 8.
            std::uint32_t letter = 0;  // plus one; none for the root
            if (k != kRoot)
                letter =
                    static_cast<std::uint32_t>(k) - cells_[(c.check >> kFlagBits) - 1].base + 1;
            packed_[k] = c.base << kBaseShift | letter << kFlagBits | (c.check & 7);
        }
        cells_ = {};
    }
    // Shortening or emptying a vector keeps its capacity; this asks for it to be given back.
    cells_.shrink_to_fit();
}

std::vector<std::u32string> laoWords() {
    std::vector<std::u32string> words;
    words.reserve(static_cast<std::size_t>(kLaoWordCount));
    for (const std::string_view piece : kLaoWordPieces)
        for (std::u32string& w : utf8Lines(piece)) words.push_back(std::move(w));
    return words;
}

const WordDictionary& WordDictionary::lao() {
    // Threads that arrive together wait for a single build, as the language promises for a local
    // static.
    static const WordDictionary dictionary = [] {
        WordDictionary d;
        d.addLao();
        d.build();
        return d;
    }();
    return dictionary;
}

WordDictionary WordDictionary::laoWith(const std::vector<std::u32string>& whole) {
    WordDictionary d;
    d.addLao();
    // These come after the sorted list, so build may have to sort. A word the list already has
    // gains kWhole when the two are joined.
    for (const auto& w : whole) d.add(w, kWordEnd | kWhole);
    d.build();
    return d;
}

bool WordDictionary::contains(std::u32string_view word) const {
    std::uint32_t at = kRoot;
    for (const char32_t c : word) {
        const int letter = laoLetter(c);
        // The test for kNotLao must come before step, which masks its letter to 7 bits and would
        // take -1 as letter 127.
        if (letter == kNotLao || (at = step(at, letter)) == kNone) return false;
    }
    // Reaching a node shows only that some word begins this way; kWordEnd tells whether one ends
    // here.
    return !word.empty() && (flags(at) & kWordEnd) != 0;
}

std::vector<std::u32string> utf8Lines(std::string_view text) {
    // There is always a last line to add to. The empty one that a final line feed leaves is
    // dropped at the end, while empty lines further up stay.
    std::vector<std::u32string> lines(1);
    for (std::size_t i = 0; i < text.size();) {
        std::size_t len = 1;
        const char32_t c = decodeUtf8(text, i, len);
        i += len;
        if (c == U'\n')
            lines.emplace_back();
        else
            lines.back() += c;
    }
    if (lines.back().empty()) lines.pop_back();
    return lines;
}

// Words are appended to what the caller's list holds, and those read before a bad line stay in it
// when false is returned.
bool parseWordList(std::string_view text, std::vector<std::u32string>& words, std::string& error) {
    std::size_t number = 0;
    for (std::size_t start = 0; start < text.size();) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        start = end + 1;
        // Counted before any line is skipped, so the number in error is the line's place in the
        // whole text.
        ++number;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t'))
            line.remove_prefix(1);
        while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
        // A byte order mark would otherwise hide a # at the start of the first line, or make its
        // word fail.
        if (number == 1 && line.substr(0, 3) == "\xEF\xBB\xBF") line.remove_prefix(3);
        if (line.empty() || line.front() == '#') continue;
        std::u32string word;
        for (std::size_t i = 0; i < line.size();) {
            std::size_t len = 0;
            char32_t c = referenceAt(line, i, len);
            // decodeUtf8 sets len to 1 or more, so i moves on whichever way the letter is written.
            if (len == 0) c = decodeUtf8(line, i, len);
            i += len;
            if (laoLetter(c) == kNotLao) {
                error = "line " + std::to_string(number) + " is not one Lao word: '" +
                        std::string(line) + "'";
                return false;
            }
            word += c;
        }
        words.push_back(std::move(word));
    }
    return true;
}

}  // namespace talvora::words
