#include "transform/words/word_marks.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <vector>

#include "transform/rules.h"

namespace talvora::words {
namespace {

constexpr std::size_t kRef = 7;  // the length of a letter's reference and of the mark
static_assert(rules::kBreakMark.size() == kRef);

// What each letter of the block is to the segmenter.
enum : std::uint8_t {
    kInRun = 1,    // belongs to a run: all of the block but the digits, ຯ and the unassigned rest
    kStarts = 2,   // a consonant or a leading vowel: may begin a syllable
    kLeading = 4,  // a leading vowel
    kSign = 8,     // a combining sign: a word never ends before one
};
constexpr int kRepeat = 0x46;  // ໆ, which repeats the word before it

constexpr std::array<std::uint8_t, 128> kClasses = [] {
    std::array<std::uint8_t, 128> c{};
    for (int l = 0; l < 128; ++l) {
        const bool consonant = (l >= 0x01 && l <= 0x2E) || (l >= 0x5C && l <= 0x5F);
        const bool leading = l >= 0x40 && l <= 0x44;
        const bool inRun = (l >= 0x01 && l <= 0x2E) || (l >= 0x30 && l <= 0x3D) || leading ||
                           l == kRepeat || (l >= 0x48 && l <= 0x4E) || (l >= 0x5C && l <= 0x5F);
        const bool sign = l == 0x31 || (l >= 0x34 && l <= 0x3C) || (l >= 0x48 && l <= 0x4E);
        c[static_cast<std::size_t>(l)] =
            static_cast<std::uint8_t>((inRun ? kInRun : 0) | (consonant || leading ? kStarts : 0) |
                                      (leading ? kLeading : 0) | (sign ? kSign : 0));
    }
    return c;
}();

// The letter of a run whose reference is at p ("&#3713;" and on), or -1; the caller sees to it
// that seven bytes are there.
inline int runLetterAt(const char* p) {
    if (p[0] != '&' || p[1] != '#' || p[2] != '3' || p[6] != ';') return -1;
    const unsigned a = static_cast<unsigned char>(p[3]) - '0';
    const unsigned b = static_cast<unsigned char>(p[4]) - '0';
    const unsigned c = static_cast<unsigned char>(p[5]) - '0';
    if (a > 9 || b > 9 || c > 9) return -1;
    const unsigned l = a * 100 + b * 10 + c - 712;  // wraps below U+0E80
    return l < 128 && (kClasses[l] & kInRun) ? static_cast<int>(l) : -1;
}

// The same where eight bytes are there to read at once.
inline int fastLetterAt(const char* p) {
    if constexpr (std::endian::native != std::endian::little) {
        return runLetterAt(p);
    } else {
        std::uint64_t w;
        std::memcpy(&w, p, 8);
        constexpr std::uint64_t kShape = 0x00FF000000FFFFFFull;  // '&', '#', '3' and ';'
        constexpr std::uint64_t kWant = 0x003B000000332326ull;
        if ((w & kShape) != kWant) return -1;
        const std::uint64_t digits = (w >> 24) & 0xFFFFFF;
        if (((digits + 0x464646) | (digits - 0x303030)) & 0x808080) return -1;
        const unsigned l = static_cast<unsigned>(((digits & 0xFF) - '0') * 100 +
                                                 (((digits >> 8) & 0xFF) - '0') * 10 +
                                                 ((digits >> 16) & 0xFF) - '0') -
                           712;
        return l < 128 && (kClasses[l] & kInRun) ? static_cast<int>(l) : -1;
    }
}

inline bool markAt(const char* p) { return std::memcmp(p, rules::kBreakMark.data(), kRef) == 0; }

// Whether the mark at p[i] can go without the bytes on its sides joining into something the
// segmenter reads (a letter's reference, a mark, a word joiner): each of those has its only ';'
// at its end and is at most nine bytes long, so the eight bytes before the mark must not end in
// an '&' with no ';' after it, nor in the start of a joiner in UTF-8. Where an earlier mark
// went, the same held for the bytes before that one.
inline bool removable(const char* p, std::size_t i) {
    if (i == 0 || p[i - 1] == ';') return true;
    const auto last = static_cast<unsigned char>(p[i - 1]);
    if (last == 0xE2 || last == 0x81) return false;
    for (std::size_t k = i; k-- > i - std::min<std::size_t>(i, 8);) {
        if (p[k] == ';') return true;
        if (p[k] == '&') return false;
    }
    return true;
}

// The length of a word joiner spelled at text[i] (&#8288; &#x2060; &NoBreak; or UTF-8), or 0.
std::size_t joinerLengthAt(std::string_view text, std::size_t i) {
    const std::string_view rest = text.substr(i);
    if (rest.starts_with("\xE2\x81\xA0")) return 3;
    if (rest.starts_with("&#8288;") || rest.starts_with("&#x2060;") || rest.starts_with("&#X2060;"))
        return rest[2] == '8' ? 7 : 8;
    if (rest.starts_with("&NoBreak;")) return 9;
    return 0;
}

// The one-pass removal of the rules' mark that rule 1 makes, for a text where removing a mark
// joins its neighbours into something new.
std::string withoutMarks(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t from = 0;
    for (std::size_t at; (at = text.find(rules::kBreakMark, from)) != std::string_view::npos;) {
        out.append(text, from, at - from);
        from = at + rules::kBreakMark.size();
    }
    out.append(text, from);
    return out;
}

// One pass over the page: old marks dropped where they are met, each Lao run decoded once into
// its letters, its words found by the lookahead, and the bytes between new marks copied whole.
class Segmenter {
public:
    explicit Segmenter(const WordDictionary& d) : dict_(d), whole_(d.hasWholeWords()) {}

    // Appends text with its marks placed to out. With removeMarks, the old marks go as they are
    // met; false when one is met whose removal would join the bytes around it into something
    // new, which only the removal of every mark first gets right.
    bool place(std::string_view text, bool removeMarks, std::string& out) {
        text_ = text;
        removeMarks_ = removeMarks;
        const char* p = text.data();
        const std::size_t size = text.size();
        std::size_t copied = 0;
        for (std::size_t i = 0; i + kRef <= size;) {
            // Words are mostly a space or a tag apart: a library call costs more than that.
            for (const std::size_t near = std::min(size, i + 16); i < near && p[i] != '&';) ++i;
            if (i == size) break;
            if (p[i] != '&') {
                const void* amp = std::memchr(p + i, '&', size - i);
                if (amp == nullptr) break;
                i = static_cast<std::size_t>(static_cast<const char*>(amp) - p);
            }
            if (i + kRef > size) break;
            int l = runLetterAt(p + i);
            if (l < 0) {
                if (removeMarks && markAt(p + i)) {
                    if (!removable(p, i)) return false;
                    out.append(p + copied, i - copied);
                    i += kRef;
                    copied = i;
                } else {
                    ++i;
                }
                continue;
            }
            const std::size_t start = i;
            std::size_t n = 0;
            gaps_.clear();
            skips_.clear();
            for (;;) {
                if (n == letters_.size()) letters_.resize(std::max<std::size_t>(64, 2 * n));
                letters_[n++] = static_cast<std::uint8_t>(l);
                i += kRef;
                // Inside a run the letters come one after the other; anything else between two
                // (old marks, a word joiner) is noted where it stands.
                if (i + 8 <= size ? (l = fastLetterAt(p + i)) >= 0
                                  : i + kRef <= size && (l = runLetterAt(p + i)) >= 0)
                    continue;
                const std::size_t after = i;
                const std::size_t gaps = gaps_.size(), skipped = skips_.size();
                if (!skipMarks(i, n)) return false;
                if (i != after && i + kRef <= size && (l = runLetterAt(p + i)) >= 0) continue;
                if (const std::size_t j = i < size ? joinerLengthAt(text, i) : 0) {
                    gaps_.push_back({n, j, true});
                    std::size_t k = i + j;
                    if (!skipMarks(k, n)) return false;
                    if (k + kRef <= size && (l = runLetterAt(p + k)) >= 0) {
                        i = k;
                        continue;
                    }
                }
                i = after;
                gaps_.resize(gaps);
                skips_.resize(skipped);
                break;
            }
            letterCount_ = n;
            out.append(p + copied, start - copied);
            if (n == 1)
                out.append(p + start, i - start);
            else
                segment(start, i, out);
            copied = i;
        }
        out.append(p + copied, size - copied);
        return true;
    }

private:
    // Words shorter than this take the letters outside the dictionary after them.
    static constexpr std::size_t kShortWord = 3;
    static constexpr std::size_t kMaxCandidates = 20;

    // The dictionary words found at one place of the run, shortest first.
    struct Place {
        std::uint32_t run = 0;  // the run they were found in, or 0
        std::uint32_t prefix = 0;
        std::uint8_t count = 0;
        std::uint8_t lengths[kMaxCandidates + 1];
    };
    // The lookahead's view of one place.
    struct Candidates {
        std::size_t at = SIZE_MAX;
        std::size_t count = 0;
        const std::uint8_t* lengths = nullptr;
        std::size_t current = 0, marked = 0;
        std::size_t prefix = 0;
    };

    // Skips the old marks at i, before letter `before`, noting where they were.
    bool skipMarks(std::size_t& i, std::size_t before) {
        if (!removeMarks_) return true;
        while (i + kRef <= text_.size() && markAt(text_.data() + i)) {
            if (!removable(text_.data(), i)) return false;
            skips_.push_back(i);
            gaps_.push_back({before, kRef, false});
            i += kRef;
        }
        return true;
    }

    // Copies the text up to `to` from where it was written to, without the old marks.
    void copyTo(std::size_t to, std::string& out) {
        const char* p = text_.data();
        for (; skip_ < skips_.size() && skips_[skip_] < to; ++skip_) {
            out.append(p + written_, skips_[skip_] - written_);
            written_ = skips_[skip_] + kRef;
        }
        out.append(p + written_, to - written_);
        written_ = to;
    }

    void segment(std::size_t start, std::size_t end, std::string& out) {
        const std::size_t n = letterCount_;
        written_ = runStart_ = start;
        skip_ = 0;
        gap_ = 0;
        extra_ = 0;
        out_ = &out;
        if (whole_) keepWholeWords(n);
        if (places_.size() < n) places_.resize(n);
        if (++run_ == 0) {  // the stamps wrapped: forget them all
            for (Place& pl : places_) pl.run = 0;
            run_ = 1;
        }
        wordEnds(n);
        copyTo(end, out);
    }

    // A mark before letter `at` of the run, where one may go. The ends come in order, so the
    // gaps before the letter are counted on from the last one's.
    void endWord(std::size_t at) {
        if (at >= letterCount_) return;
        bool glued = false;
        for (; gap_ < gaps_.size() && gaps_[gap_].before <= at; ++gap_) {
            extra_ += gaps_[gap_].length;
            glued |= gaps_[gap_].before == at && gaps_[gap_].joiner;
        }
        const int l = letters_[at];
        if (glued || l == kRepeat || !(kClasses[static_cast<std::size_t>(l)] & kStarts) ||
            (kClasses[letters_[at - 1]] & kLeading) || (whole_ && blocked_[at]))
            return;
        copyTo(runStart_ + kRef * at + extra_, *out_);
        out_->append(rules::kBreakMark);
    }

    // No mark inside a word that is never split, wherever it occurs.
    void keepWholeWords(std::size_t n) {
        blocked_.assign(n, 0);
        for (std::size_t i = 0; i < n; ++i) {
            std::uint32_t node = WordDictionary::kRoot;
            for (std::size_t j = i; j < n; ++j) {
                if ((node = dict_.step(node, letters_[j])) == WordDictionary::kNone) break;
                if (dict_.flags(node) & WordDictionary::kWhole)
                    std::fill(blocked_.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                              blocked_.begin() + static_cast<std::ptrdiff_t>(j) + 1, 1);
            }
        }
    }

    // The words at `at`, each place's found once: the lookahead asks again and again.
    const Place& wordsAt(std::size_t at, std::size_t n) {
        Place& pl = places_[at];
        if (pl.run == run_) return pl;
        std::uint32_t node = WordDictionary::kRoot;
        std::size_t j = at;
        std::uint8_t count = 0;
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
            // Written whether or not a word ends here (the slot after the last is spare): the
            // branch it saves is one the processor guesses wrong.
            pl.lengths[count] = static_cast<std::uint8_t>(std::min<std::size_t>(j - at, 255));
            count += (dict_.flags(node) & WordDictionary::kWordEnd) && count < kMaxCandidates;
        }
        pl.count = count;
        pl.prefix = static_cast<std::uint32_t>(j - at + (stuck ? 1 : 0));
        pl.run = run_;
        return pl;
    }

    // The words at `at`, the longest chosen; the place reached is after it, or at `at`.
    std::size_t candidates(Candidates& c, std::size_t at, std::size_t n) {
        if (c.at != at) {
            const Place& pl = wordsAt(at, n);
            c.at = at;
            c.count = pl.count;
            c.lengths = pl.lengths;
            c.prefix = pl.prefix;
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

    // At each place, of the dictionary's words there the longest that two more words follow,
    // else the longest that one more word follows, else the longest; letters outside the
    // dictionary go with a short word before them, or up to the next place where a word begins.
    void wordEnds(std::size_t n) {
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
                        if (!(kClasses[static_cast<std::size_t>(before)] & kLeading) &&
                            (kClasses[letters_[place_]] & kStarts)) {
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
            while (place_ < n && (kClasses[letters_[place_]] & kSign)) {
                ++place_;
                ++length;
            }
            if (length > 0) endWord(start + length);
            place_ = start + length;
        }
    }

    const WordDictionary& dict_;
    const bool whole_;
    std::string_view text_;
    bool removeMarks_ = false;
    std::vector<std::uint8_t> letters_;
    std::size_t letterCount_ = 0;  // of the run, in letters_
    // What stands between two letters of the run: an old mark or a word joiner, before letter
    // `before`, in the order of the text.
    struct Gap {
        std::size_t before, length;
        bool joiner;
    };
    std::vector<Gap> gaps_;
    std::vector<std::size_t> skips_;     // the old marks inside the run
    std::vector<std::uint8_t> blocked_;  // no mark before the letter: inside a word given whole
    std::vector<Place> places_;
    std::uint32_t run_ = 0;
    Candidates words_[3];    // the places the lookahead stands at
    std::size_t place_ = 0;  // where the matching stands
    std::size_t runStart_ = 0, written_ = 0, skip_ = 0, gap_ = 0, extra_ = 0;
    std::string* out_ = nullptr;
};

}  // namespace

std::string placeWordMarks(std::string_view text, const WordDictionary& dictionary) {
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    Segmenter s(dictionary);
    if (s.place(text, true, out)) return out;
    out.clear();
    const std::string stripped = withoutMarks(text);
    s.place(stripped, false, out);
    return out;
}

}  // namespace talvora::words
