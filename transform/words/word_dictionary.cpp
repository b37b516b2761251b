#include "transform/words/word_dictionary.h"

#include <algorithm>

#include "transform/words/lao_words.h"

namespace talvora::words {
namespace {

// A trie under construction: children in letter order.
struct Draft {
    std::vector<std::pair<int, std::uint32_t>> children;
    std::uint8_t flags = 0;
};

bool allLao(std::u32string_view w) {
    return !w.empty() &&
           std::all_of(w.begin(), w.end(), [](char32_t c) { return laoLetter(c) != kNotLao; });
}

void insert(std::vector<Draft>& draft, std::u32string_view word, std::uint8_t flags) {
    std::uint32_t at = 0;
    for (const char32_t c : word) {
        const int letter = laoLetter(c);
        auto& kids = draft[at].children;
        auto it = std::lower_bound(kids.begin(), kids.end(), letter,
                                   [](const auto& kid, int l) { return kid.first < l; });
        if (it == kids.end() || it->first != letter) {
            const auto child = static_cast<std::uint32_t>(draft.size());
            it = kids.insert(it, {letter, child});
            draft.emplace_back();  // invalidates kids, not the child's index
        }
        at = it->second;
    }
    draft[at].flags |= flags;
}

// The number of the UTF-8 sequence at text[i], with its length in len; 0xFFFD when invalid.
char32_t decodeUtf8(std::string_view text, std::size_t i, std::size_t& len) {
    const auto b = static_cast<unsigned char>(text[i]);
    const std::size_t need = b < 0x80         ? 1
                             : (b >> 5) == 6  ? 2
                             : (b >> 4) == 14 ? 3
                             : (b >> 3) == 30 ? 4
                                              : 0;
    len = 1;
    if (need == 0 || i + need > text.size()) return 0xFFFD;
    if (need == 1) return b;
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
    for (; k < line.size() && k - digits < 8; ++k) {
        const char c = line[k];
        int d = -1;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (hex && c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else if (hex && c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        if (d < 0) break;
        value = value * (hex ? 16 : 10) + static_cast<char32_t>(d);
    }
    if (k == digits || k >= line.size() || line[k] != ';') return 0;
    len = k + 1 - i;
    return value;
}

}  // namespace

WordDictionary::WordDictionary(const std::vector<std::u32string>& words,
                               const std::vector<std::u32string>& whole) {
    std::vector<Draft> draft(1);
    for (const auto& w : words)
        if (allLao(w)) insert(draft, w, kWordEnd);
    for (const auto& w : whole)
        if (allLao(w)) insert(draft, w, kWordEnd | kWhole);
    // Each node's children lie together in letter order; the blocks are laid out depth first,
    // so that the nodes of one word's path lie near each other.
    nodes_.resize(draft.size());
    std::vector<std::uint32_t> draftOf(draft.size()), depth(draft.size()), pending{0};
    std::uint32_t placed = 1;
    while (!pending.empty()) {
        const std::uint32_t k = pending.back();
        pending.pop_back();
        const Draft& d = draft[draftOf[k]];
        Node& n = nodes_[k];
        n.flags = d.flags;
        n.firstChild = placed;
        whole_ |= (d.flags & kWhole) != 0;
        if (d.flags & kWordEnd) {
            ++words_;
            longest_ = std::max<std::size_t>(longest_, depth[k]);
        }
        n.childCount = static_cast<std::uint8_t>(d.children.size());
        for (const auto& [letter, child] : d.children) {
            nodes_[placed].letter = static_cast<std::uint8_t>(letter);
            draftOf[placed] = child;
            depth[placed] = depth[k] + 1;
            ++placed;
        }
        for (std::uint32_t c = placed; c-- > n.firstChild;) pending.push_back(c);
    }
    // Beyond this many children a scan costs more than a table's look-up.
    constexpr std::uint8_t kScanned = 6;
    for (Node& n : nodes_) {
        if (n.childCount <= kScanned) continue;
        n.table = static_cast<std::uint32_t>(tables_.size() / 128 + 1);
        tables_.resize(tables_.size() + 128, kNone);
        for (std::uint32_t k = n.firstChild; k < n.firstChild + n.childCount; ++k)
            tables_[(n.table - 1) * 128 + nodes_[k].letter] = k;
    }
}

std::vector<std::u32string> laoWords() {
    std::vector<std::u32string> words;
    words.reserve(static_cast<std::size_t>(kLaoWordCount));
    for (const std::string_view piece : kLaoWordPieces)
        for (std::u32string& w : utf8Lines(piece)) words.push_back(std::move(w));
    return words;
}

const WordDictionary& WordDictionary::lao() {
    static const WordDictionary dictionary(laoWords());
    return dictionary;
}

WordDictionary WordDictionary::laoWith(const std::vector<std::u32string>& whole) {
    return WordDictionary(laoWords(), whole);
}

bool WordDictionary::contains(std::u32string_view word) const {
    std::uint32_t at = kRoot;
    for (const char32_t c : word) {
        const int letter = laoLetter(c);
        if (letter == kNotLao || (at = step(at, letter)) == kNone) return false;
    }
    return !word.empty() && (flags(at) & kWordEnd) != 0;
}

std::vector<std::u32string> utf8Lines(std::string_view text) {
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

bool parseWordList(std::string_view text, std::vector<std::u32string>& words, std::string& error) {
    std::size_t number = 0;
    for (std::size_t start = 0; start < text.size();) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        start = end + 1;
        ++number;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t'))
            line.remove_prefix(1);
        while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
        if (number == 1 && line.substr(0, 3) == "\xEF\xBB\xBF") line.remove_prefix(3);
        if (line.empty() || line.front() == '#') continue;
        std::u32string word;
        for (std::size_t i = 0; i < line.size();) {
            std::size_t len = 0;
            char32_t c = referenceAt(line, i, len);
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
