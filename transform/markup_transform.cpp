#include "transform/markup_transform.h"

#include <algorithm>
#include <array>
#include <bitset>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "transform/compiled/references.h"
#include "transform/compiled_engine.h"
#include "transform/expanded_rules.h"
#include "transform/lao_utf8.h"
#include "transform/mark_spelling.h"
#include "transform/text_runs.h"
#include "transform/utf8_transform.h"
#include "transform/words/word_marks.h"

namespace talvora {
namespace {

void add(MarkChanges* total, const MarkChanges& c) {
    if (total == nullptr) return;
    total->added += c.added;
    total->removed += c.removed;
}

// The marks the chosen mode places, on text in references.
std::string placeMarks(std::string_view text, const DocumentOptions& o) {
    if (!o.words) return transformText(text, o.engine);
    return words::placeWordMarks(
        text, o.dictionary != nullptr ? *o.dictionary : words::WordDictionary::lao());
}

// Whether the compiled engine reads and writes the UTF-8 itself: it counts no changes.
bool engineReadsUtf8(const DocumentOptions& o, const MarkChanges* changes) {
    return changes == nullptr && !o.words && o.engine == EngineKind::Compiled;
}

long long marksStripped(std::string_view text) {
    long long n = 0;
    for (std::size_t i = 0; i < text.size();) {
        if (const std::size_t len = markLengthAt(text, i)) {
            ++n;
            i += len;
        } else {
            ++i;
        }
    }
    return n;
}

// How a piece of text is read by the rules and written back.
enum class Spelling : unsigned char {
    Raw,         // as it stands: only references are Lao
    References,  // Lao as references; a UTF-8 mark is read as a mark and written as a reference
    Utf8,        // Lao and marks read in either spelling and written as UTF-8 characters
};

// The Lao character's spelling that begins at i: 1 for a decimal reference, 2 for UTF-8, 0 for
// none (marks are no letter: they take the spelling around them).
int laoSpellingAt(std::string_view s, std::size_t i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c == 0xE0) {
        if (i + 2 < s.size()) {
            const auto b = static_cast<unsigned char>(s[i + 1]);
            const auto d = static_cast<unsigned char>(s[i + 2]);
            if ((b == 0xBA || b == 0xBB) && (d & 0xC0) == 0x80) return 2;
        }
        return 0;
    }
    if (c != '&' || i + 7 > s.size() || s[i + 1] != '#' || s[i + 6] != ';') return 0;
    int value = 0;
    for (std::size_t k = i + 2; k < i + 6; ++k) {
        if (s[k] < '0' || s[k] > '9') return 0;
        value = value * 10 + (s[k] - '0');
    }
    return value >= 3712 && value <= 3839 ? 1 : 0;
}

struct Piece {
    ByteRange range;
    Spelling spelling;
};

constexpr std::string_view kRuleMark = rules::kBreakMark;

using compiled::equal7;

bool ruleMarkAt(std::string_view s, std::size_t i) { return compiled::breakMarkAt(s, i); }

bool referenceAt(std::string_view s, std::size_t i) {
    if (s.size() - i < 7 || s[i] != '&' || s[i + 1] != '#' || s[i + 6] != ';') return false;
    std::uint32_t d;
    std::memcpy(&d, s.data() + i + 2, 4);
    // Each byte within '0' to '9': no high bit in it, nor after adding 0x46 or taking 0x30.
    return ((d | (d + 0x46464646u) | (d - 0x30303030u)) & 0x80808080u) == 0;
}

int referenceCode(const char* r) {
    return (r[2] - '0') * 1000 + (r[3] - '0') * 100 + (r[4] - '0') * 10 + (r[5] - '0');
}

// The references a rewrite of the table may take part in (a rule after the removal of marks and
// before the first mark rule that turns references into others), as the alignment reads the
// table: after any other reference, the alignment of a text goes on as on a text that begins
// there. With written, also those a rewrite writes.
std::bitset<10000> codesOfRewrites(bool written) {
    std::bitset<10000> codes;
    auto refsOnly = [](std::string_view t) {
        if (t.empty() || t.size() % 7 != 0) return false;
        for (std::size_t i = 0; i < t.size(); i += 7)
            if (!referenceAt(t, i) || t.compare(i, 7, kRuleMark) == 0) return false;
        return true;
    };
    const auto& rules = expandedRules();
    for (std::size_t k = 1; k < rules.size(); ++k) {
        if (!refsOnly(rules[k].find) || !refsOnly(rules[k].replace)) break;
        for (std::size_t i = 0; i < rules[k].find.size(); i += 7)
            codes.set(static_cast<std::size_t>(referenceCode(rules[k].find.data() + i)));
        for (std::size_t i = 0; written && i < rules[k].replace.size(); i += 7)
            codes.set(static_cast<std::size_t>(referenceCode(rules[k].replace.data() + i)));
    }
    return codes;
}

const std::bitset<10000>& rewrittenCodes() {
    static const std::bitset<10000> kCodes = codesOfRewrites(false);
    return kCodes;
}

// The references no rewrite reads or writes: in a text and the rules' result on it, a rewritten
// stretch ends before the first of them after it in both, as no rewrite crosses it.
const std::bitset<10000>& keptCodes() {
    static const std::bitset<10000> kCodes = ~codesOfRewrites(true);
    return kCodes;
}

// Whether a mark begins within six bytes after an '&' that begins no reference, at or after from:
// removing it might join the bytes around it into a reference.
bool markMightJoin(std::string_view in, std::size_t from) {
    const auto joinsAt = [&](std::size_t p) {
        if (in[p] != '&' || referenceAt(in, p)) return false;
        for (std::size_t q = p + 1; q < p + 7 && q < in.size(); ++q)
            if (ruleMarkAt(in, q)) return true;
        return false;
    };
    std::size_t p = from;
#if defined(__SSE2__)
    // Such an '&' has another within six bytes after it, which references, seven bytes long,
    // never have: every pair that close lies within one of these 16-byte windows 10 apart.
    const __m128i amp = _mm_set1_epi8('&');
    for (; in.size() - p >= 16; p += 10) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in.data() + p));
        const unsigned m = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, amp)));
        if ((m & ((m >> 1) | (m >> 2) | (m >> 3) | (m >> 4) | (m >> 5) | (m >> 6))) == 0) continue;
        for (std::size_t q = p; q < p + 10; ++q)
            if (joinsAt(q)) return true;
    }
#endif
    for (; p < in.size(); ++p)
        if (joinsAt(p)) return true;
    return false;
}

// The places alignTransform gives the cuts of input in out, found in one walk over both texts:
// every byte that is no reference comes back as it was, and a reference as it was or, where the
// rules rewrote it, inside a stretch that no rewrite crosses, which the alignment itself then
// places. False where a mark might join the bytes around it into a
// reference, or where the texts do not line up: then only the alignment of the whole tells. The
// marks are not counted.
bool placesOfMarksOnly(std::string_view in, std::string_view out,
                       const std::vector<std::size_t>& cuts, std::vector<std::size_t>& places) {
    places.assign(cuts.size(), kNoPlace);
    std::size_t i = 0, j = 0, k = 0;
    // Where the stretch the walk is in began, in both: after a byte that is no reference or a
    // reference no rewrite takes part in.
    std::size_t si = 0, sj = 0, sk = 0;
    std::vector<std::size_t> inStretch;
    const std::size_t n = in.size();
    for (;;) {
        // Past the last cut, with no stretch open that holds one: the rest places nothing, and
        // lines up unless a mark joins bytes into a reference.
        if (sk == cuts.size()) return !markMightJoin(in, i);
        // Between two characters: the input's marks and the output's.
        const std::size_t gap = i;
        while (ruleMarkAt(in, i)) i += 7;
        while (ruleMarkAt(out, j)) j += 7;
        // A cut inside a mark has no place (a mark split by a tag is no mark).
        for (; k < cuts.size() && cuts[k] <= i; ++k)
            if ((cuts[k] - gap) % 7 == 0) places[k] = j;
        if (i >= n) break;
        if (referenceAt(in, i)) {
            if (out.size() - j >= 7 && equal7(out.data() + j, in.data() + i)) {
                for (; k < cuts.size() && cuts[k] < i + 7; ++k) {}  // inside it: no place
                const bool rewritable =
                    rewrittenCodes().test(static_cast<std::size_t>(referenceCode(in.data() + i)));
                i += 7;
                j += 7;
                if (!rewritable) {
                    si = i;
                    sj = j;
                    sk = k;
                }
                continue;
            }
            // Rewritten: the stretch up to the next byte that is no reference, or up to the next
            // reference no rewrite reads or writes, in both.
            std::size_t ni = i + 7, nj = j;
            int kept = -1;
            for (; ni < n && referenceAt(in, ni); ni += 7) {
                if (ruleMarkAt(in, ni)) continue;
                const int code = referenceCode(in.data() + ni);
                if (keptCodes().test(static_cast<std::size_t>(code))) {
                    kept = code;
                    break;
                }
            }
            for (; nj < out.size() && referenceAt(out, nj); nj += 7)
                if (kept >= 0 && !ruleMarkAt(out, nj) && referenceCode(out.data() + nj) == kept)
                    break;
            if (kept >= 0 && (nj >= out.size() || !referenceAt(out, nj))) return false;
            inStretch.clear();
            std::size_t nk = sk;
            for (; nk < cuts.size() && cuts[nk] < ni; ++nk) inStretch.push_back(cuts[nk] - si);
            // A stretch with no cut in it places nothing: the rules' rewrites line up with it.
            if (inStretch.empty()) {
                i = ni;
                j = nj;
                continue;
            }
            const TransformAlignment a =
                alignTransform(in.substr(si, ni - si), out.substr(sj, nj - sj), inStretch);
            if (!a.aligned) return false;
            for (std::size_t x = 0; x < inStretch.size(); ++x)
                places[sk + x] = a.places[x] == kNoPlace ? kNoPlace : sj + a.places[x];
            i = ni;
            j = nj;
            k = nk;
            continue;
        }
        if (in[i] == '&')
            for (std::size_t p = i + 1; p < i + 7 && p < n; ++p)
                if (ruleMarkAt(in, p)) return false;
        si = i;
        sj = j;
        sk = k;
        // Stretches between references are short: a loop beats a call.
        std::size_t end = i + 1;
        while (end < n && in[end] != '&') ++end;
        if (out.size() - j < end - i || std::memcmp(out.data() + j, in.data() + i, end - i) != 0)
            return false;
        for (; k < cuts.size() && cuts[k] < end; ++k) places[k] = j + (cuts[k] - i);
        j += end - i;
        i = end;
    }
    return j == out.size();
}

// The code of the UTF-8 Lao character or mark at i (lao_utf8.h), or 0.
int utf8CodeAt(std::string_view s, std::size_t i) {
    return s.size() - i >= 3 ? utf8LaoCharAt(s.data() + i) : 0;
}

// Whether a mark, in either spelling, begins within six bytes after the '&' at p that begins no
// reference, as the text reads in references: a Lao character between takes seven there.
bool utf8MarkJoinsAt(std::string_view in, std::size_t p) {
    for (std::size_t q = p + 1; q < p + 7 && q < in.size(); ++q) {
        const int code = utf8CodeAt(in, q);
        if (code == kMarkChar || ruleMarkAt(in, q)) return true;
        if (code != 0) return false;
    }
    return false;
}

// markMightJoin on the text in references, read on the text whose Lao is UTF-8.
bool utf8MarkMightJoin(std::string_view in, std::size_t from) {
    for (std::size_t p = from; p < in.size(); ++p) {
        const void* hit = std::memchr(in.data() + p, '&', in.size() - p);
        if (hit == nullptr) return false;
        p = static_cast<std::size_t>(static_cast<const char*>(hit) - in.data());
        if (!referenceAt(in, p) && utf8MarkJoinsAt(in, p)) return true;
    }
    return false;
}

// placesOfMarksOnly on a text whose Lao and marks are UTF-8 characters and the rules' result on
// it in the same spelling (compiledTransformLaoInto with LaoSpelling::Utf8), the places counted
// in that result: the walk over the texts in references, one character for each. False where
// the references' walk might go another way (a reference in the text before the last cut, a
// rewritten stretch with a cut in it) and where the texts do not line up: then the texts in
// references tell.
bool utf8PlacesOfMarksOnly(std::string_view in, std::string_view out,
                           const std::vector<std::size_t>& cuts, std::vector<std::size_t>& places) {
    places.assign(cuts.size(), kNoPlace);
    const std::bitset<10000>& rewritten = rewrittenCodes();
    const std::bitset<10000>& kept = keptCodes();
    std::size_t i = 0, j = 0, k = 0;
    std::size_t sk = 0;  // the first cut after the start of the stretch the walk is in
    const std::size_t n = in.size();
    for (;;) {
        if (sk == cuts.size()) return !utf8MarkMightJoin(in, i);
        const std::size_t gap = i;
        while (utf8CodeAt(in, i) == kMarkChar) i += 3;
        while (utf8CodeAt(out, j) == kMarkChar) j += 3;
        for (; k < cuts.size() && cuts[k] <= i; ++k)
            if ((cuts[k] - gap) % 3 == 0) places[k] = j;
        if (i >= n) break;
        if (const int code = utf8CodeAt(in, i)) {
            if (out.size() - j >= 3 && std::memcmp(out.data() + j, in.data() + i, 3) == 0) {
                for (; k < cuts.size() && cuts[k] < i + 3; ++k) {}  // inside it: no place
                i += 3;
                j += 3;
                if (!rewritten.test(static_cast<std::size_t>(code))) sk = k;
                continue;
            }
            // Rewritten: the stretch as the references' walk takes it, in both.
            std::size_t ni = i + 3, nj = j;
            int keptCode = -1;
            for (; ni < n; ni += 3) {
                const int c = utf8CodeAt(in, ni);
                if (c == 0) break;
                if (c != kMarkChar && kept.test(static_cast<std::size_t>(c))) {
                    keptCode = c;
                    break;
                }
            }
            if (ni < n && in[ni] == '&') return false;
            for (; nj < out.size(); nj += 3) {
                const int c = utf8CodeAt(out, nj);
                if (c == 0 || (keptCode >= 0 && c == keptCode)) break;
            }
            if (keptCode >= 0 && utf8CodeAt(out, nj) != keptCode) return false;
            if (sk < cuts.size() && cuts[sk] < ni) return false;
            i = ni;
            j = nj;
            continue;
        }
        if (in[i] == '&' && (referenceAt(in, i) || utf8MarkJoinsAt(in, i))) return false;
        sk = k;
        std::size_t end = i + 1;
        while (end < n && in[end] != '&' && utf8CodeAt(in, end) == 0) ++end;
        if (out.size() - j < end - i || std::memcmp(out.data() + j, in.data() + i, end - i) != 0)
            return false;
        for (; k < cuts.size() && cuts[k] < end; ++k) places[k] = j + (cuts[k] - i);
        j += end - i;
        i = end;
    }
    return j == out.size();
}

// Where the result goes: all into one string, or handed to a writer in chunks of about
// kChunkBytes as it is made (the string then a reused buffer). Offsets are the text's; base is
// where the text lies in the page, for the writer's count of input done.
class Output {
public:
    explicit Output(std::string& out) : out_(out) {}
    Output(std::string& buffer, const ChunkWriter& write, std::size_t base, std::size_t chunkBytes)
        : out_(buffer),
          write_(&write),
          base_(base),
          chunkBytes_(std::max<std::size_t>(chunkBytes, 1)) {}

    bool streaming() const { return write_ != nullptr; }
    // How long a stretch is handed on alone, and a chunk at the least.
    std::size_t chunkBytes() const { return chunkBytes_; }
    bool ok() const { return ok_; }

    void append(std::string_view s) { out_.append(s); }

    // Bytes of the text that need not be copied: handed on as they stand when streaming.
    void appendLong(std::string_view s, std::size_t done) {
        if (!streaming() || s.size() < chunkBytes_) {
            out_.append(s);
            return;
        }
        flush(done - s.size());
        hand(s, done);
    }

    // The result is complete for the text's first done bytes.
    void passed(std::size_t done) {
        if (streaming() && out_.size() >= chunkBytes_) flush(done);
    }

    void flush(std::size_t done) {
        if (!streaming() || out_.empty()) return;
        hand(out_, done);
        out_.clear();
    }

    void hand(std::string_view s, std::size_t done) {
        if (ok_ && !s.empty()) ok_ = (*write_)(s, base_ + done);
    }

private:
    std::string& out_;
    const ChunkWriter* write_ = nullptr;
    std::size_t base_ = 0;
    std::size_t chunkBytes_ = 0;
    bool ok_ = true;
};

// A run's result as the rules gave it, in parts one after the other (cut apart by a separator
// in the batch); offsets are the parts' joined.
struct Joined {
    std::vector<std::string_view> parts;
    bool inSpelling = false;          // written in the pieces' spelling already
    std::vector<std::size_t> starts;  // of each part, and the end
    void clear() {
        parts.clear();
        starts.assign(1, 0);
    }
    void add(std::string_view part) {
        parts.push_back(part);
        starts.push_back(starts.back() + part.size());
    }
    std::size_t size() const { return starts.back(); }
};

class RunTransform {
public:
    RunTransform(std::string_view html, const DocumentOptions& o, MarkChanges* changes, Output& out)
        : html_(html), o_(o), changes_(changes), out_(out) {}

    void run(const TextRun& run) {
        // A writer that refused a chunk stops the conversion; the reading goes on to its end.
        if (!out_.ok()) return;
        split(run);
        if (batching()) {
            if (enqueue()) return;
            split(run);  // the batch converted before it used the split's memory
        }
        if (o_.strip || count_ == 1) {
            alone(0, count_);
        } else {
            joined(0, count_, false);
        }
        out_.passed(copied_);
    }

    void finish() {
        convertBatch();
        out_.appendLong(html_.substr(copied_), html_.size());
        copied_ = html_.size();
        out_.flush(copied_);
    }

private:
    std::string_view range(const ByteRange& r) const {
        return html_.substr(r.begin, r.end - r.begin);
    }

    // The run's ranges as pieces of one spelling each. With keepSpelling a range is cut where
    // the spelling of its Lao changes; text without Lao takes the spelling of the Lao before it
    // (at the start of the run, of the first Lao in it).
    void split(const TextRun& run) {
        run_ = &run;
        split_ = o_.keepSpelling && !o_.utf8;
        if (!split_) {
            // One spelling: the run's ranges are the pieces, with no copy of them.
            uniform_ = o_.utf8 ? Spelling::Utf8 : Spelling::Raw;
            count_ = run.size();
            return;
        }
        pieces_.clear();
        int current = 0;
        for (const ByteRange& r : run) {
            for (std::size_t i = r.begin; i < r.end && current == 0; ++i)
                current = laoSpellingAt(html_.substr(0, r.end), i);
            if (current != 0) break;
        }
        auto spellingOf = [](int s) { return s == 2 ? Spelling::Utf8 : Spelling::References; };
        for (const ByteRange& r : run) {
            const std::string_view within = html_.substr(0, r.end);
            std::size_t begin = r.begin;
            // A run without Lao has no change; else only the other spelling's first byte, '&'
            // or 0xE0, may begin one.
            for (std::size_t i = r.begin; current != 0 && i < r.end; ++i) {
                const void* hit =
                    std::memchr(within.data() + i, current == 2 ? '&' : '\xE0', r.end - i);
                if (hit == nullptr) break;
                i = static_cast<std::size_t>(static_cast<const char*>(hit) - within.data());
                const int here = laoSpellingAt(within, i);
                if (here == 0) continue;
                if (i > begin) pieces_.push_back({{begin, i}, spellingOf(current)});
                begin = i;
                current = here;
            }
            pieces_.push_back({{begin, r.end}, spellingOf(current)});
        }
        count_ = pieces_.size();
    }

    Piece piece(std::size_t k) const { return split_ ? pieces_[k] : Piece{(*run_)[k], uniform_}; }

    // Copies the markup up to the range, then appends the range's new text.
    void put(const ByteRange& r, std::string_view text) {
        out_.appendLong(html_.substr(copied_, r.begin - copied_), r.begin);
        out_.append(text);
        copied_ = r.end;
    }

    // A long range alone handed on as the engine makes its result, when streaming: no copy of
    // the range nor of its result. Not when the marks are counted, which needs the result whole.
    bool streamed(const Piece& p) {
        const std::string_view text = range(p.range);
        if (!out_.streaming() || changes_ != nullptr || text.size() < out_.chunkBytes() ||
            p.spelling != Spelling::Raw)
            return false;
        if (!o_.strip && (o_.words || o_.engine != EngineKind::Compiled)) return false;
        out_.appendLong(html_.substr(copied_, p.range.begin - copied_), p.range.begin);
        out_.flush(p.range.begin);
        const auto hand = [&](std::string_view piece, std::size_t done) {
            out_.hand(piece, p.range.begin + done);
            return out_.ok();
        };
        if (o_.strip)
            (void)stripMarksInChunks(text, hand, out_.chunkBytes());
        else
            (void)compiledTransformInChunks(text, hand, out_.chunkBytes());
        copied_ = p.range.end;
        return true;
    }

    // The piece's bytes in the form the rules read, and the rules' output written back.
    static std::string toRules(std::string_view text, Spelling s) {
        return s == Spelling::Raw ? std::string(text) : laoCharsToReferences(text);
    }
    // The rules' output written back into the range: put(), in the spelling of the piece.
    void putFromRules(const ByteRange& r, std::string_view text, Spelling s) {
        if (s == Spelling::Utf8)
            put(r, laoReferencesToChars(text));
        else
            put(r, text);
    }

    // result[from, to) put into the piece's range.
    void putJoined(const Piece& p, const Joined& result, std::size_t from, std::size_t to) {
        std::size_t x = static_cast<std::size_t>(
            std::upper_bound(result.starts.begin(), result.starts.end(), from) -
            result.starts.begin() - 1);
        if (x + 1 >= result.parts.size() || to <= result.starts[x + 1]) {
            x = std::min(x, result.parts.size() - 1);
            const std::string_view part =
                result.parts[x].substr(from - result.starts[x], to - from);
            if (result.inSpelling)
                put(p.range, part);
            else
                putFromRules(p.range, part, p.spelling);
            return;
        }
        std::string& gathered = gathered_;
        gathered.clear();
        const bool gather = p.spelling == Spelling::Utf8 && !result.inSpelling;
        if (!gather) out_.appendLong(html_.substr(copied_, p.range.begin - copied_), p.range.begin);
        for (; x < result.parts.size() && result.starts[x] < to; ++x) {
            const std::size_t b = std::max(from, result.starts[x]) - result.starts[x];
            const std::size_t e = std::min(to, result.starts[x + 1]) - result.starts[x];
            if (gather)
                gathered.append(result.parts[x], b, e - b);
            else
                out_.append(result.parts[x].substr(b, e - b));
        }
        if (gather)
            putFromRules(p.range, gathered, p.spelling);
        else
            copied_ = p.range.end;
    }

    // Runs are converted many at once, their texts joined by a barrier byte (compiledPieceEnd)
    // that none of them holds: the rules' result on the batch is then their results joined by
    // it, and the engine's work for each call is paid once a batch. Not when the marks are
    // counted, nor for marks by words, which read the text as a whole.
    static char separator() {
        static const int kSeparator = [] {
            for (int c : {0, 1, 2, 3, 0x7F}) {
                const char two[2] = {static_cast<char>(c), 'x'};
                if (compiledPieceEnd(std::string_view(two, 2), 0, 1) == 1) return c;
            }
            return -1;
        }();
        return static_cast<char>(kSeparator);
    }

    bool batching() const {
        static const bool kBarrier = [] {
            const char two[2] = {separator(), 'x'};
            return compiledPieceEnd(std::string_view(two, 2), 0, 1) == 1;
        }();
        return kBarrier && changes_ == nullptr && !o_.strip && !o_.words &&
               o_.engine == EngineKind::Compiled;
    }

    struct Queued {
        std::size_t firstPiece, textBegin, textEnd, firstCut;
        std::size_t count;
        // Where a separator stands in the run's text, before the first cut: 0 for none.
        std::size_t prefix = 0;
    };

    // Whether the rules' result on a text cut just after the byte is their results on the two
    // sides joined (compiledPieceEnd), and no reference nor mark holds the byte: it comes back as
    // it stands, and the walk that places a run's tags may start after it.
    static const std::array<bool, 256>& cutsAfter() {
        static const std::array<bool, 256> kTable = [] {
            std::array<bool, 256> t{};
            for (int c = 0; c < 0x80; ++c) {
                if (c == '&' || c == '#' || c == ';' || (c >= '0' && c <= '9') ||
                    static_cast<char>(c) == separator())
                    continue;
                const char two[2] = {static_cast<char>(c), 'x'};
                t[static_cast<std::size_t>(c)] =
                    compiledPieceEnd(std::string_view(two, 2), 0, 1) == 1;
            }
            return t;
        }();
        return kTable;
    }

    // Where the text of a run's first piece (at the batch's end, from begin) may take a
    // separator, so that the rules' result tells where the walk placing the run's tags starts:
    // just after the last byte cutsAfter() allows, with no '&' in the six bytes before it (a mark
    // after it could join one into a reference, which only the whole run's walk sees). 0 for
    // none.
    std::size_t prefixEnd(std::size_t begin) const {
        const auto& after = cutsAfter();
        std::size_t b = batch_.size();
        while (b > begin && !after[static_cast<unsigned char>(batch_[b - 1])]) --b;
        if (b == begin) return 0;
        for (std::size_t p = b - 1; p > begin && p + 7 > b; --p)
            if (batch_[p - 1] == '&') return 0;
        return b - begin;
    }

    // Whether the split run holds no '&' and no byte that begins UTF-8 Lao or a mark.
    bool readsAlike() const {
        for (std::size_t k = 0; k < count_; ++k) {
            const std::string_view t = range(piece(k).range);
            for (const char c : {'&', '\xE0', '\xE2'})
                if (std::memchr(t.data(), c, t.size()) != nullptr) return false;
        }
        return true;
    }

    // Adds the split run to the batch; false (the batch converted first) for a run to convert
    // now: a long one, or one that holds the separator.
    bool enqueue() {
        constexpr std::size_t kLongRun = std::size_t{64} << 10,
                              kBatchBytes = std::size_t{256} << 10;
        // A run whose Lao is all UTF-8 goes to the engine as it stands, in a batch of such runs.
        bool utf8 = true;
        for (std::size_t k = 0; k < count_ && utf8; ++k) utf8 = piece(k).spelling == Spelling::Utf8;
        // A run with no reference and no UTF-8 Lao or mark comes back as it is in either: it
        // stays with the batch (the blanks between paragraphs).
        if (!utf8 && batchUtf8_ && !queued_.empty()) utf8 = readsAlike();
        if (!queued_.empty() && utf8 != batchUtf8_) {
            const TextRun& run = *run_;
            convertBatch();
            split(run);  // the batch converted before it used the split's memory
        }
        batchUtf8_ = utf8;
        Queued q{batchPieces_.size(), batch_.size(), 0, batchCuts_.size(), count_};
        for (std::size_t k = 0; k < count_; ++k) {
            const Piece p = piece(k);
            if (k > 0) batchCuts_.push_back(batch_.size() - q.textBegin);
            if (p.spelling == Spelling::Raw || utf8)
                batch_ += range(p.range);
            else
                batch_ += laoCharsToReferences(range(p.range));
            if (k == 0 && count_ > 1 && !utf8) q.prefix = prefixEnd(q.textBegin);
            batchPieces_.push_back(p);
        }
        const std::size_t size = batch_.size() - q.textBegin;
        if (size >= kLongRun || std::memchr(batch_.data() + q.textBegin, separator(), size)) {
            batch_.resize(q.textBegin);
            batchPieces_.resize(q.firstPiece);
            batchCuts_.resize(q.firstCut);
            convertBatch();
            return false;
        }
        if (q.prefix != 0)
            batch_.insert(batch_.begin() + static_cast<std::ptrdiff_t>(q.textBegin + q.prefix),
                          separator());
        queued_.push_back(q);
        queued_.back().textEnd = batch_.size();
        batch_.push_back(separator());
        if (batch_.size() >= kBatchBytes) convertBatch();
        return true;
    }

    void convertBatch() {
        if (queued_.empty()) return;
        std::string result;
        if (batchUtf8_)
            compiledTransformLaoInto(batch_, LaoSpelling::Utf8, result);
        else
            result = placeMarks(batch_, o_);
        // The separators where they are expected, or else each run converted alone.
        std::size_t expected = queued_.size();
        for (const Queued& q : queued_) expected += q.prefix != 0 ? 1 : 0;
        std::vector<std::size_t>& ends = batchEnds_;
        ends.clear();
        for (std::size_t at = 0; ends.size() <= expected;) {
            const void* hit = std::memchr(result.data() + at, separator(), result.size() - at);
            if (hit == nullptr) break;
            ends.push_back(static_cast<std::size_t>(static_cast<const char*>(hit) - result.data()));
            at = ends.back() + 1;
        }
        const bool split = ends.size() == expected && ends.back() + 1 == result.size();
        std::size_t from = 0, end = 0;
        for (std::size_t x = 0; x < queued_.size(); ++x) {
            const Queued& q = queued_[x];
            split_ = true;
            pieces_.assign(
                batchPieces_.begin() + static_cast<std::ptrdiff_t>(q.firstPiece),
                batchPieces_.begin() + static_cast<std::ptrdiff_t>(q.firstPiece + q.count));
            count_ = q.count;
            if (!split) {
                if (count_ == 1)
                    alone(0, 1);
                else
                    joined(0, count_, false);
            } else {
                if (q.prefix != 0) ++end;
                const std::string_view part =
                    std::string_view(result).substr(from, ends[end] - from);
                if (count_ == 1 && batchUtf8_) {
                    put(pieces_[0].range, part);
                } else if (count_ == 1) {
                    putFromRules(pieces_[0].range, part, pieces_[0].spelling);
                } else {
                    cuts_.assign(
                        batchCuts_.begin() + static_cast<std::ptrdiff_t>(q.firstCut),
                        batchCuts_.begin() + static_cast<std::ptrdiff_t>(q.firstCut + q.count - 1));
                    const std::string_view text =
                        std::string_view(batch_).substr(q.textBegin, q.textEnd - q.textBegin);
                    if (batchUtf8_)
                        cutUtf8(text, part);
                    else if (q.prefix != 0)
                        cutPrefixed(q.prefix, text, part, ends[end - 1] - from);
                    else
                        cutBack(0, count_, false, text, part);
                }
                from = ends[end] + 1;
                ++end;
            }
            out_.passed(copied_);
        }
        queued_.clear();
        batch_.clear();
        batchPieces_.clear();
        batchCuts_.clear();
    }

    // cutBack() on a run whose text and result hold a separator, at prefix in the text and at
    // prefixResult in the result: the tags placed by the walk after it, where the rules' result
    // of the text before it lines up with it unless a mark there joins bytes into a reference.
    void cutPrefixed(std::size_t prefix, std::string_view text, std::string_view result,
                     std::size_t prefixResult) {
        const std::string_view head = result.substr(0, prefixResult);
        const std::string_view restText = text.substr(prefix + 1);
        const std::string_view restResult = result.substr(prefixResult + 1);
        windowCuts_.clear();
        for (const std::size_t c : cuts_) windowCuts_.push_back(c - prefix);
        if (markMightJoin(text.substr(0, prefix), 0) ||
            !placesOfMarksOnly(restText, restResult, windowCuts_, places_)) {
            std::string wholeText(text.substr(0, prefix)), wholeResult(head);
            wholeText += restText;
            wholeResult += restResult;
            cutBack(0, count_, false, wholeText, wholeResult);
            return;
        }
        TransformAlignment a;
        a.aligned = true;
        a.places.swap(places_);
        for (std::size_t& place : a.places)
            if (place != kNoPlace) place += head.size();
        Joined& parts = joined_;
        parts.clear();
        parts.add(head);
        parts.add(restResult);
        placeParts(0, count_, false, a, parts);
        places_.swap(a.places);
    }

    // cutBack() on a run's text with its Lao in UTF-8 and the rules' result on it in the same
    // spelling: the tags placed by the walk over both, or else as the texts in references place
    // them.
    void cutUtf8(std::string_view text, std::string_view result) {
        if (utf8PlacesOfMarksOnly(text, result, cuts_, places_)) {
            TransformAlignment a;
            a.aligned = true;
            a.places.swap(places_);
            Joined& parts = joined_;
            parts.clear();
            parts.add(result);
            parts.inSpelling = true;
            placeParts(0, count_, false, a, parts);
            parts.inSpelling = false;
            places_.swap(a.places);
            return;
        }
        std::string refsText;
        std::size_t from = 0;
        for (std::size_t c = 0; c <= cuts_.size(); ++c) {
            const std::size_t to = c < cuts_.size() ? cuts_[c] : text.size();
            refsText += laoCharsToReferences(text.substr(from, to - from));
            if (c < cuts_.size()) {
                from = cuts_[c];
                cuts_[c] = refsText.size();
            }
        }
        cutBack(0, count_, false, refsText, laoCharsToReferences(result));
    }

    // Each piece of [first, last) transformed on its own.
    void alone(std::size_t first, std::size_t last) {
        for (std::size_t k = first; k < last; ++k) {
            const Piece p = piece(k);
            if (streamed(p)) continue;
            if (o_.strip) {
                put(p.range, transformWholeText(range(p.range), o_, changes_));
                continue;
            }
            if (p.spelling != Spelling::Raw && engineReadsUtf8(o_, changes_)) {
                // A piece of references holds no UTF-8 Lao: it has one spelling.
                std::optional<std::string> out = p.spelling == Spelling::Utf8
                                                     ? compiledUtf8Transform(range(p.range))
                                                     : compiledOneSpellingTransform(range(p.range));
                if (out) {
                    put(p.range, *out);
                    continue;
                }
            }
            const std::string refs = toRules(range(p.range), p.spelling);
            const std::string result = placeMarks(refs, o_);
            if (changes_ != nullptr) add(changes_, alignTransform(refs, result).changes);
            putFromRules(p.range, result, p.spelling);
        }
    }

    // pieces [first, last) transformed as one text and cut back at the tags and spelling
    // changes. A cut the rules wrote across splits the run there; the parts go through this
    // once more, and where a part still has such a cut, its pieces are transformed alone: each
    // byte is transformed at most three times.
    void joined(std::size_t first, std::size_t last, bool again) {
        // The run's text in the form the rules read (references).
        std::string& text = text_;  // reused: nothing below needs it after the alignment
        std::vector<std::size_t>& cuts = cuts_;
        text.clear();
        cuts.clear();
        for (std::size_t k = first; k < last; ++k) {
            if (k > first) cuts.push_back(text.size());
            const Piece p = piece(k);
            if (p.spelling == Spelling::Raw)
                text += range(p.range);
            else
                text += laoCharsToReferences(range(p.range));
        }
        cutBack(first, last, again, text, placeMarks(text, o_));
    }

    // The rules' result on the text of pieces [first, last) (cuts_ where they meet) cut back at
    // the cuts, as joined() does.
    void cutBack(std::size_t first, std::size_t last, bool again, std::string_view text,
                 std::string_view result) {
        const std::vector<std::size_t>& cuts = cuts_;
        // Where no mark is counted and the rules only placed marks, one plain walk places the
        // cuts. Not for marks by words, which rewrite no reference where the alignment expects
        // the rules' rewrites, so that it may not line up.
        TransformAlignment a;
        if (changes_ != nullptr || o_.words || !placesOfMarksOnly(text, result, cuts, places_)) {
            a = alignTransform(text, result, cuts);
        } else {
            a.aligned = true;
            a.places.swap(places_);
        }
        if (!a.aligned) {
            alone(first, last);
            return;
        }
        Joined whole;
        whole.clear();
        whole.add(result);
        placeParts(first, last, again, a, whole);
    }

    // The pieces [first, last) put with the parts of result between the places of their cuts
    // (a.places); where a cut has no place, the run split there as cutBack() says.
    void placeParts(std::size_t first, std::size_t last, bool again, const TransformAlignment& a,
                    const Joined& result) {
        std::vector<std::size_t> splits;  // the pieces after a cut without a place
        for (std::size_t c = 0; c < a.places.size(); ++c)
            if (a.places[c] == kNoPlace) splits.push_back(first + c + 1);
        if (splits.empty()) {
            std::size_t from = 0;
            for (std::size_t k = first; k < last; ++k) {
                const std::size_t to = k + 1 < last ? a.places[k - first] : result.size();
                putJoined(piece(k), result, from, to);
                from = to;
            }
            add(changes_, a.changes);
            return;
        }
        splits.push_back(last);
        std::size_t begin = first;
        for (const std::size_t end : splits) {
            if (end - begin == 1 || again)
                alone(begin, end);
            else
                joined(begin, end, true);
            begin = end;
        }
    }

    std::string_view html_;
    const DocumentOptions& o_;
    MarkChanges* changes_;
    Output& out_;
    std::size_t copied_ = 0;
    const TextRun* run_ = nullptr;
    bool split_ = false;  // the run cut into pieces_ by spelling; else its ranges, in uniform_
    Spelling uniform_ = Spelling::Raw;
    std::vector<Piece> pieces_;
    std::size_t count_ = 0;
    std::string text_;
    std::vector<std::size_t> cuts_;
    std::vector<std::size_t> places_;
    std::string batch_;  // the queued runs' texts as the rules read them, each with a separator
    std::vector<Queued> queued_;
    std::vector<Piece> batchPieces_;
    std::vector<std::size_t> batchCuts_;  // each run's, from its text's start
    std::vector<std::size_t> batchEnds_;
    std::vector<std::size_t> windowCuts_;
    bool batchUtf8_ = false;  // the batch's runs in UTF-8, converted by the engine as they stand
    Joined joined_;
    std::string gathered_;
};

}  // namespace

std::string transformWholeText(std::string_view text, const DocumentOptions& options,
                               MarkChanges* changes) {
    if (options.strip) {
        if (changes != nullptr) changes->removed += marksStripped(text);
        return stripMarks(text);
    }
    if (!options.utf8) {
        std::string out = placeMarks(text, options);
        if (changes != nullptr) add(changes, alignTransform(text, out).changes);
        return out;
    }
    if (engineReadsUtf8(options, changes)) return compiledUtf8Transform(text);
    const std::string refs = laoCharsToReferences(text);
    std::string out = placeMarks(refs, options);
    if (changes != nullptr) add(changes, alignTransform(refs, out).changes);
    return laoReferencesToChars(out);
}

std::string transformTextOnly(std::string_view html, const DocumentOptions& options,
                              MarkChanges* changes) {
    std::string result;
    result.reserve(html.size() + html.size() / 4);
    Output out(result);
    RunTransform t(html, options, changes, out);
    forEachTextRun(
        html, [&t](const TextRun& run) { t.run(run); },
        TextScope{.skipTemplates = options.skipTemplates, .skipCode = options.skipCode});
    t.finish();
    return result;
}

namespace {

TextScope scopeOf(const DocumentOptions& o) {
    return TextScope{.skipTemplates = o.skipTemplates, .skipCode = o.skipCode};
}

// html[from, to) converted alone into out; whether the page's conversion is as at its start at
// to (forEachTextRunInPiece), so that the piece's result is the page's.
bool pieceInto(std::string_view html, std::size_t from, std::size_t to, const DocumentOptions& o,
               Output& out, MarkChanges* changes) {
    RunTransform t(html.substr(from, to - from), o, changes, out);
    const bool clean = forEachTextRunInPiece(
        html, from, to, [&t](const TextRun& run) { t.run(run); }, scopeOf(o));
    t.finish();
    return clean;
}

void add(MarkChanges* total, const MarkChanges* c) {
    if (c != nullptr) add(total, *c);
}

}  // namespace

std::size_t textOnlyPieceEnd(std::string_view html, std::size_t from, std::size_t target) {
    return textRunPieceEnd(html, from, target);
}

bool transformTextOnlyPiece(std::string_view html, std::size_t from, std::size_t to,
                            const DocumentOptions& options, std::string& result,
                            MarkChanges* changes) {
    result.clear();
    Output out(result);
    return pieceInto(html, from, to, options, out, changes);
}

bool transformTextOnlyInChunks(std::string_view html, const DocumentOptions& options,
                               const ChunkWriter& write, MarkChanges* changes,
                               std::size_t chunkBytes, std::size_t from) {
    std::string buffer;
    MarkChanges pieceChanges;
    MarkChanges* counted = changes != nullptr ? &pieceChanges : nullptr;
    while (from < html.size()) {
        const std::size_t to = textOnlyPieceEnd(html, from, chunkBytes);
        if (to < html.size()) {
            // A piece that ends where the page is read in its first state is the page's result
            // there; else the rest goes as one piece, which ends at the page's end.
            pieceChanges = {};
            buffer.clear();
            Output out(buffer);
            if (pieceInto(html, from, to, options, out, counted)) {
                if (!buffer.empty() && !write(buffer, to)) return false;
                add(changes, counted);
                from = to;
                continue;
            }
        }
        Output out(buffer, write, from, chunkBytes);
        buffer.clear();
        (void)pieceInto(html, from, html.size(), options, out, changes);
        return out.ok();
    }
    return true;
}

std::string transformInOwnSpelling(std::string_view text, const DocumentOptions& options,
                                   MarkChanges* changes) {
    if (!options.strip && engineReadsUtf8(options, changes))
        if (std::optional<std::string> fast = compiledOneSpellingTransform(text))
            return std::move(*fast);
    std::string result;
    result.reserve(text.size() + text.size() / 4);
    Output out(result);
    RunTransform t(text, options, changes, out);
    if (!text.empty()) t.run(TextRun{ByteRange{0, text.size()}});
    t.finish();
    return result;
}

}  // namespace talvora
