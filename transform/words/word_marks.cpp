#include "transform/words/word_marks.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace talvora::words {
namespace {

constexpr std::string_view kMark = "&#8203;";

// The Lao letter whose reference is at text[i] ("&#3712;" to "&#3839;"), or kNotLao.
int letterAt(std::string_view text, std::size_t i) {
    if (i + 7 > text.size()) return kNotLao;
    const char* p = text.data() + i;
    if (p[0] != '&' || p[1] != '#' || p[2] != '3' || p[6] != ';') return kNotLao;
    for (int k = 3; k < 6; ++k)
        if (p[k] < '0' || p[k] > '9') return kNotLao;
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

// The one-pass removal of the rules' mark that rule 1 makes.
std::string withoutMarks(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t from = 0;
    for (std::size_t at; (at = text.find(kMark, from)) != std::string_view::npos;) {
        out.append(text, from, at - from);
        from = at + kMark.size();
    }
    out.append(text, from);
    return out;
}

class Segmenter {
public:
    explicit Segmenter(const WordDictionary& d) : dict_(d), whole_(hasWhole(d)) {}

    // Appends text's run of letters, with the marks between its words, to out.
    void segment(std::string_view text, std::string& out) {
        const std::size_t n = letters_.size();
        cut_.assign(n + 1, 0);
        cut_[0] = cut_[n] = 1;
        // A word joiner lets the words on its sides meet without a mark; ໆ ends the word
        // before it, which has no mark either.
        for (std::size_t k = 1; k < n; ++k) {
            if (glued_[k] || letters_[k] == kRepeat)
                cut_[k] = kJoined;
            else if (startsSyllable(letters_[k]) && !isLeadingVowel(letters_[k - 1]))
                cut_[k] = kMarked;
            else
                cut_[k] = kNoCut;
        }
        if (whole_) keepWholeWords(n);
        choose(n);
        // The pieces, from the start: a mark before each but the first.
        std::size_t at = 0;
        bool unknown = known_[0] > unknown_[0];
        std::size_t written = 0;
        const std::size_t base = offsets_[0];
        while (at < n) {
            const std::size_t next = unknown ? nextCut_[at] : wordEnd_[at];
            const bool nextUnknown = unknown ? unknownThenUnknown_[at] : wordThenUnknown_[at];
            // Letters outside the dictionary join a short word before them unless they begin
            // like a word, as ICU's Lao engine joins them.
            const bool joins = nextUnknown && !unknown && next - at < kShortWord &&
                               prefixLength(next, n) < kShortWord;
            if (next < n && !joins && cut_[next] == kMarked) {
                const std::size_t pos = offsets_[next] - base;
                out.append(text, written, pos - written);
                out.append(kMark);
                written = pos;
            }
            at = next;
            unknown = nextUnknown;
        }
        out.append(text, written);
    }

    std::vector<int> letters_;
    std::vector<std::size_t> offsets_;  // of each letter's reference in the text
    std::vector<std::uint8_t> glued_;   // a word joiner before the letter

private:
    static constexpr std::size_t kShortWord = 3;
    enum : std::uint8_t { kNoCut = 0, kMarked = 1, kJoined = 2 };

    // How many letters from at the trie follows, word or not.
    std::size_t prefixLength(std::size_t at, std::size_t n) const {
        std::uint32_t node = WordDictionary::kRoot;
        std::size_t j = at;
        while (j < n && (node = dict_.step(node, letters_[j])) != WordDictionary::kNone) ++j;
        return j - at;
    }

    static bool hasWhole(const WordDictionary& d) {
        for (std::size_t i = 0; i < d.nodeCount(); ++i)
            if (d.flags(static_cast<std::uint32_t>(i)) & WordDictionary::kWhole) return true;
        return false;
    }

    // No cut inside a word that is never split, wherever it occurs.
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

    // The best cut of every suffix that starts at a cut, as (letters outside the dictionary,
    // pieces) in one number, for a suffix whose first piece is a word and one whose first
    // piece is a stretch of other letters.
    void choose(std::size_t n) {
        constexpr std::uint64_t kNever = UINT64_MAX / 2;
        known_.assign(n + 1, kNever);
        unknown_.assign(n + 1, kNever);
        nextCut_.assign(n + 1, n);
        wordEnd_.assign(n + 1, n);
        unknownThenUnknown_.assign(n + 1, 0);
        wordThenUnknown_.assign(n + 1, 0);
        known_[n] = 0;
        std::size_t following = n;
        for (std::size_t i = n; i-- > 0;) {
            if (!cut_[i]) continue;
            // Letters outside the dictionary, up to the next cut where a word begins.
            const std::size_t k = following;
            nextCut_[i] = k;
            const bool more = unknown_[k] < known_[k];
            unknownThenUnknown_[i] = more;
            unknown_[i] = (std::uint64_t{k - i} << 32) + 1 + (more ? unknown_[k] : known_[k]);
            // A word: the longest of the best.
            std::uint32_t node = WordDictionary::kRoot;
            for (std::size_t j = i; j < n;) {
                if ((node = dict_.step(node, letters_[j])) == WordDictionary::kNone) break;
                ++j;
                if (!cut_[j] || !(dict_.flags(node) & WordDictionary::kWordEnd)) continue;
                const bool then = unknown_[j] < known_[j];
                const std::uint64_t cost = 1 + (then ? unknown_[j] : known_[j]);
                if (cost <= known_[i]) {
                    known_[i] = cost;
                    wordEnd_[i] = j;
                    wordThenUnknown_[i] = then;
                }
            }
            if (known_[i] < kNever) following = i;
        }
    }

    const WordDictionary& dict_;
    const bool whole_;
    std::vector<std::uint8_t> cut_;
    std::vector<std::uint64_t> known_, unknown_;
    std::vector<std::size_t> nextCut_, wordEnd_;
    std::vector<std::uint8_t> unknownThenUnknown_, wordThenUnknown_;
};

}  // namespace

std::string placeWordMarks(std::string_view input, const WordDictionary& dictionary) {
    const std::string stripped = withoutMarks(input);
    const std::string_view text = stripped;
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
