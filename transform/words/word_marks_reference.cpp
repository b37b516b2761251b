#include "transform/words/word_marks_reference.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

#include "transform/ascii.h"
#include "transform/rules.h"

namespace talvora::words {
namespace {

// The Lao letter whose reference is at text[i] ("&#3712;" to "&#3839;"), or kNotLao.
int letterAt(std::string_view text, std::size_t i) {
    if (i + 7 > text.size()) return kNotLao;
    const char* p = text.data() + i;
    if (p[0] != '&' || p[1] != '#' || p[2] != '3' || p[6] != ';') return kNotLao;
    for (int k = 3; k < 6; ++k)
        if (!ascii::isDigit(p[k])) return kNotLao;
    const int value = (p[3] - '0') * 100 + (p[4] - '0') * 10 + (p[5] - '0') + 3000;
    return value >= 3712 && value <= 3839 ? value - 3712 : kNotLao;
}

constexpr int kRepeat = 0x46;  // ໆ, which repeats the word before it

// Letters that belong to a run: all of the block but the digits, ຯ and the unassigned rest.
bool inRun(int l) {
    return (l >= 0x01 && l <= 0x2E) || (l >= 0x30 && l <= 0x3D) || (l >= 0x40 && l <= 0x44) ||
           l == kRepeat || (l >= 0x48 && l <= 0x4E) || (l >= 0x5C && l <= 0x5F);
}
// Consonants, which may begin a syllable.
bool isConsonant(int l) { return (l >= 0x01 && l <= 0x2E) || (l >= 0x5C && l <= 0x5F); }
bool isLeadingVowel(int l) { return l >= 0x40 && l <= 0x44; }
bool startsSyllable(int l) { return isConsonant(l) || isLeadingVowel(l); }

// The length of a word joiner spelled at text[i] (&#8288; &#x2060; &NoBreak; or UTF-8), or 0.
std::size_t joinerLengthAt(std::string_view text, std::size_t i) {
    const std::string_view rest = text.substr(i);
    if (rest.starts_with("\xE2\x81\xA0")) return 3;
    if (rest.starts_with("&#8288;") || rest.starts_with("&#x2060;") || rest.starts_with("&#X2060;"))
        return rest[2] == '8' ? 7 : 8;
    if (rest.starts_with("&NoBreak;")) return 9;
    return 0;
}

// Where the next mark is from `from`, or npos. A skipping search: the Lao of a page is all
// ampersands, which a search for the mark's first byte would stop at one by one.
std::size_t findMark(std::string_view text, std::size_t from) {
#if defined(__cpp_lib_boyer_moore_searcher)
    static const std::boyer_moore_horspool_searcher searcher(rules::kBreakMark.begin(),
                                                             rules::kBreakMark.end());
    const auto at =
        std::search(text.begin() + static_cast<std::ptrdiff_t>(from), text.end(), searcher);
    return at == text.end() ? std::string_view::npos : static_cast<std::size_t>(at - text.begin());
#else
    // libc++ 13 (the WebAssembly build's) has no skipping searcher.
    return text.find(rules::kBreakMark, from);
#endif
}

// The one-pass removal of the rules' mark that rule 1 makes.
std::string withoutMarks(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t from = 0;
    for (std::size_t at; (at = findMark(text, from)) != std::string_view::npos;) {
        out.append(text, from, at - from);
        from = at + rules::kBreakMark.size();
    }
    out.append(text, from);
    return out;
}

// Combining signs: a word never ends before one.
bool isSign(int l) { return l == 0x31 || (l >= 0x34 && l <= 0x3C) || (l >= 0x48 && l <= 0x4E); }

class Segmenter {
public:
    explicit Segmenter(const WordDictionary& d) : dict_(d), whole_(d.hasWholeWords()) {}

    // Appends text's run of letters, with the marks between its words, to out.
    void segment(std::string_view text, std::string& out) {
        const std::size_t n = letters_.size();
        cut_.assign(n + 1, kNoCut);
        // A word joiner lets the words on its sides meet without a mark; ໆ ends the word
        // before it, which has no mark either.
        for (std::size_t k = 1; k < n; ++k)
            if (!glued_[k] && letters_[k] != kRepeat && startsSyllable(letters_[k]) &&
                !isLeadingVowel(letters_[k - 1]))
                cut_[k] = kMarked;
        if (whole_) keepWholeWords(n);
        std::size_t written = 0;
        const std::size_t base = offsets_[0];
        for (const std::size_t at : wordEnds(n)) {
            if (at >= n || cut_[at] != kMarked) continue;
            const std::size_t pos = offsets_[at] - base;
            out.append(text, written, pos - written);
            out.append(rules::kBreakMark);
            written = pos;
        }
        out.append(text, written);
    }

    std::vector<int> letters_;
    std::vector<std::size_t> offsets_;  // of each letter's reference in the text
    std::vector<std::uint8_t> glued_;   // a word joiner before the letter

private:
    // Words shorter than this take the letters outside the dictionary after them.
    static constexpr std::size_t kShortWord = 3;
    static constexpr std::size_t kMaxCandidates = 20;
    enum : std::uint8_t { kNoCut = 0, kMarked = 1 };

    // The dictionary words that begin at one place, shortest first, and how far the trie goes.
    struct Candidates {
        std::size_t at = SIZE_MAX;
        std::size_t count = 0;
        const std::uint8_t* lengths = nullptr;  // count of them, in lengths_
        std::size_t current = 0, marked = 0;
        std::size_t prefix = 0;
    };

    // No mark inside a word that is never split, wherever it occurs.
    void keepWholeWords(std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) {
            std::uint32_t node = WordDictionary::kRoot;
            for (std::size_t j = i; j < n; ++j) {
                if ((node = dict_.step(node, letters_[j])) == WordDictionary::kNone) break;
                if (dict_.flags(node) & WordDictionary::kWhole)
                    for (std::size_t k = i + 1; k <= j; ++k) cut_[k] = kNoCut;
            }
        }
    }

    // The words at each place of the run are found once: the lookahead asks again and again.
    void findWords(std::size_t at, std::size_t n) {
        std::uint32_t node = WordDictionary::kRoot;
        std::size_t j = at;
        std::size_t count = 0;
        std::uint8_t* lengths = &lengths_[at * kMaxCandidates];
        // The letter the trie has no way on for counts too, as in ICU's matching.
        bool stuck = false;
        while (j < n) {
            const std::uint32_t next = dict_.step(node, letters_[j]);
            if (next == WordDictionary::kNone) {
                stuck = dict_.hasChildren(node);
                break;
            }
            node = next;
            ++j;
            if ((dict_.flags(node) & WordDictionary::kWordEnd) && count < kMaxCandidates)
                lengths[count++] = static_cast<std::uint8_t>(std::min<std::size_t>(j - at, 255));
        }
        count_[at] = static_cast<std::uint8_t>(count);
        prefix_[at] = static_cast<std::uint32_t>(j - at + (stuck ? 1 : 0));
        known_[at] = 1;
    }

    // The words at `at`, the longest chosen; the place reached is after it, or at `at`.
    std::size_t candidates(Candidates& c, std::size_t at, std::size_t n) {
        if (c.at != at) {
            if (!known_[at]) findWords(at, n);
            c.at = at;
            c.count = count_[at];
            c.lengths = &lengths_[at * kMaxCandidates];
            c.prefix = prefix_[at];
        }
        c.current = c.marked = c.count == 0 ? 0 : c.count - 1;
        place_ = c.count == 0 ? at : at + c.lengths[c.current];
        return c.count;
    }
    bool backUp(Candidates& c) {
        if (c.current == 0) return false;
        --c.current;
        place_ = c.at + c.lengths[c.current];
        return true;
    }
    std::size_t acceptMarked(Candidates& c) {
        place_ = c.at + c.lengths[c.marked];
        return c.lengths[c.marked];
    }

    // Where the words of the run end: at each place, of the dictionary's words there the
    // longest that two more words follow, else the longest that one more word follows, else
    // the longest; letters outside the dictionary go with a short word before them, or up to
    // the next place where a word begins.
    const std::vector<std::size_t>& wordEnds(std::size_t n) {
        ends_.clear();
        known_.assign(n, 0);
        count_.resize(n);
        prefix_.resize(n);
        lengths_.resize(n * kMaxCandidates);
        Candidates* words = words_;
        for (int k = 0; k < 3; ++k) words[k].at = SIZE_MAX;
        std::size_t found = 0;
        place_ = 0;
        while (place_ < n) {
            const std::size_t start = place_;
            std::size_t length = 0;
            Candidates& word = words[found % 3];
            const std::size_t count = candidates(word, place_, n);
            if (count == 1) {
                length = acceptMarked(word);
                ++found;
            } else if (count > 1) {
                if (place_ < n) {
                    bool done = false;
                    do {
                        if (candidates(words[(found + 1) % 3], place_, n) > 0) {
                            word.marked = word.current;
                            if (place_ >= n) break;
                            do {
                                if (candidates(words[(found + 2) % 3], place_, n) > 0) {
                                    word.marked = word.current;
                                    done = true;
                                    break;
                                }
                            } while (backUp(words[(found + 1) % 3]));
                        }
                    } while (!done && backUp(word));
                }
                length = acceptMarked(word);
                ++found;
            }
            if (place_ < n && length < kShortWord) {
                Candidates& next = words[found % 3];
                if (candidates(next, place_, n) == 0 && (length == 0 || next.prefix < kShortWord)) {
                    // On to the next place where a word may begin and one does.
                    std::size_t chars = 0;
                    for (;;) {
                        const int before = letters_[place_];
                        ++place_;
                        ++chars;
                        if (start + length + chars >= n) break;
                        if (!isLeadingVowel(before) && startsSyllable(letters_[place_])) {
                            const std::size_t found2 =
                                candidates(words[(found + 1) % 3], place_, n);
                            place_ = start + length + chars;
                            if (found2 > 0) break;
                        }
                    }
                    if (length == 0) ++found;
                    length += chars;
                } else {
                    place_ = start + length;
                }
            }
            while (place_ < n && isSign(letters_[place_])) {
                ++place_;
                ++length;
            }
            if (length > 0) ends_.push_back(start + length);
            place_ = start + length;
        }
        return ends_;
    }

    const WordDictionary& dict_;
    const bool whole_;
    std::vector<std::uint8_t> cut_;
    std::vector<std::size_t> ends_;
    Candidates words_[3];                                // the places the lookahead stands at
    std::vector<std::uint8_t> known_, count_, lengths_;  // the words found at each place
    std::vector<std::uint32_t> prefix_;
    std::size_t place_ = 0;  // where the matching stands
};

}  // namespace

std::string referenceWordMarks(std::string_view input, const WordDictionary& dictionary) {
    const bool marked = findMark(input, 0) != std::string_view::npos;
    const std::string stripped = marked ? withoutMarks(input) : std::string();
    const std::string_view text = marked ? std::string_view(stripped) : input;
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    Segmenter s(dictionary);
    std::size_t copied = 0;
    for (std::size_t i = 0; i < text.size();) {
        const void* amp = std::memchr(text.data() + i, '&', text.size() - i);
        if (amp == nullptr) break;
        i = static_cast<std::size_t>(static_cast<const char*>(amp) - text.data());
        int l = letterAt(text, i);
        if (l == kNotLao || !inRun(l)) {
            ++i;
            continue;
        }
        const std::size_t start = i;
        s.letters_.clear();
        s.offsets_.clear();
        s.glued_.clear();
        bool glued = false;
        for (;;) {
            s.letters_.push_back(l);
            s.offsets_.push_back(i);
            s.glued_.push_back(glued);
            i += 7;
            l = letterAt(text, i);
            glued = false;
            if (l != kNotLao && inRun(l)) continue;
            const std::size_t j = joinerLengthAt(text, i);
            if (j == 0) break;
            l = letterAt(text, i + j);
            if (l == kNotLao || !inRun(l)) break;
            i += j;
            glued = true;
        }
        out.append(text, copied, start - copied);
        if (s.letters_.size() == 1)
            out.append(text, start, i - start);
        else
            s.segment(text.substr(start, i - start), out);
        copied = i;
    }
    out.append(text, copied);
    return out;
}

}  // namespace talvora::words
