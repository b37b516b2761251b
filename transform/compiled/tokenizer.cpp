#include "transform/compiled/tokenizer.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <string>

#include "transform/compiled/references.h"
#include "transform/lao_utf8.h"
#include "transform/rules.h"

namespace talvora::compiled {

namespace {

// The high bit of each byte of w that is zero. The lowest bit set is the first zero byte's (a
// borrow only marks bytes above it).
constexpr uint64_t zeroBytes(uint64_t w) {
    return (w - 0x0101010101010101ull) & ~w & 0x8080808080808080ull;
}

// Whether a byte can start a token of more than one byte: '&', and reading UTF-8, the lead
// bytes of a Lao character and of U+200B.
template <bool kUtf8>
constexpr bool startsLongToken(unsigned char c) {
    return c == '&' || (kUtf8 && (c == 0xE0 || c == 0xE2));
}

// Whether the low three bytes of v are a UTF-8 Lao character (lao_utf8.h: E0, BA or BB, a
// continuation byte), and its code.
inline bool laoCharIn(uint64_t v) { return (v & 0xC0FEFFull) == 0x80BAE0ull; }
inline unsigned laoCodeIn(uint64_t v) {
    return static_cast<unsigned>(((v >> 8) & 0x3F) << 6 | ((v >> 16) & 0x3F));
}

// U+200B's three UTF-8 bytes as the low bytes of a little-endian load.
constexpr uint64_t kMarkCharLoad = [] {
    uint64_t v = 0;
    for (std::size_t k = 0; k < rules::kBreakMarkUtf8.size(); ++k)
        v |= uint64_t{static_cast<unsigned char>(rules::kBreakMarkUtf8[k])} << (8 * k);
    return v;
}();
static_assert(rules::kBreakMarkUtf8.size() == 3);

// The first byte in b from from on that startsLongToken, or n: eight bytes a step.
template <bool kUtf8>
std::size_t nextLongToken(const char* b, std::size_t from, std::size_t n) {
    std::size_t k = from;
    for (; k + 8 <= n; k += 8) {
        uint64_t w;
        std::memcpy(&w, b + k, 8);
        uint64_t z = zeroBytes(w ^ 0x2626262626262626ull);  // where w has '&'
        if constexpr (kUtf8)
            z |= zeroBytes(w ^ 0xE0E0E0E0E0E0E0E0ull) | zeroBytes(w ^ 0xE2E2E2E2E2E2E2E2ull);
        if (z) return k + static_cast<std::size_t>(std::countr_zero(z) >> 3);
    }
    for (; k < n; ++k)
        if (startsLongToken<kUtf8>(static_cast<unsigned char>(b[k]))) return k;
    return n;
}

}  // namespace

void Tokenizer::push(int code) {
    tk_[nt_] = static_cast<Code>(code);
    at_[nt_] = pos_;
    if (rewriting_) {
        out_.rewritten.push_back(static_cast<uint32_t>(nt_));
        resume_ = true;
    } else if (resume_) {
        out_.resumes.push_back(static_cast<uint32_t>(nt_));
        resume_ = false;
    }
    ++nt_;
    if (!dropMarks_) gp_[nt_] = 0;
}

// Pushes a token of the map step's output and applies the tail pattern step where one of its
// finds ends with it. Tokens a replacement made are not matched again (protected_).
void Tokenizer::pushMatched(int code) {
    push(code);
    if (!(seg_.codeFlags[code] & kEndsTail)) return;
    for (int k = tail_->tailHead[code]; k >= 0; k = tail_->tailNext[k]) {
        const Rewrite& w = tail_->rewrites[k];
        const std::size_t len = w.find.size(), n = nt_;
        if (n < len || n - len < protected_) continue;
        const std::size_t from = n - len;
        bool ok = true;
        for (std::size_t q = 0; q + 1 < len && ok; ++q)
            ok = tk_[from + q] == w.find[q] && (dropMarks_ || gp_[from + q + 1] == 0);
        if (!ok) continue;
        nt_ = from;
        while (!out_.rewritten.empty() && out_.rewritten.back() >= from) out_.rewritten.pop_back();
        while (!out_.resumes.empty() && out_.resumes.back() > from) out_.resumes.pop_back();
        const bool was = rewriting_;
        rewriting_ = true;
        for (const Tok& r : w.repl) push(r.code);
        rewriting_ = was;
        protected_ = nt_;
        return;
    }
}

// Whether dropping a mark that ends just before after, after nt tokens, could join the token
// before it with the byte after it into an atomic token.
bool Tokenizer::dropCouldJoin(std::size_t nt, const char* b, std::size_t n,
                              std::size_t after) const {
    if (nt == 0 || !plan_.endJoin[tk_[nt - 1]] || after >= n) return false;
    // A UTF-8 character read as a reference stands for the reference's first byte.
    const char next = read_ != Utf8Read::None && utf8At(b, n, after) != 0 ? '&' : b[after];
    return plan_.afterFirst[static_cast<unsigned char>(next)];
}

// The code of the UTF-8 character at i that this run reads as a reference, else 0.
int Tokenizer::utf8At(const char* b, std::size_t n, std::size_t i) const {
    if (read_ == Utf8Read::None || i + 3 > n) return 0;
    const auto c = static_cast<unsigned char>(b[i]);
    if (c != 0xE2 && (c != 0xE0 || read_ != Utf8Read::LaoAndMarks)) return 0;
    return utf8LaoCharAt(b + i);
}

// The token of a reference's code (or a UTF-8 character's) of len bytes at i: a mark counted
// or dropped, a code the map step rewrites, or the code. Returns the index after it, or npos
// when the mark cannot be dropped without maybe joining its neighbours.
std::size_t Tokenizer::codeAt(int code, const char* b, std::size_t n, std::size_t i,
                              std::size_t len, const Step* map) {
    if (code == kMarkCode) {
        if (!dropMarks_) {
            ++gp_[nt_];
        } else if (dropCouldJoin(nt_, b, n, i + len)) {
            return std::string_view::npos;
        }
        resume_ = true;
    } else if (map && map->head[code] >= 0) {
        rewriting_ = true;
        for (const Tok& t : map->rewrites[map->head[code]].repl) pushMatched(t.code);
        rewriting_ = false;
    } else {
        pushMatched(code);
    }
    return i + len;
}

void Tokenizer::grow(std::size_t want) {
    out_.codes.resize(want);
    out_.gaps.resize(want + 1);
    out_.at.resize(want);
    tk_ = out_.codes.data();
    gp_ = out_.gaps.data();
    at_ = out_.at.data();
    cap_ = want;
}

// The stream's tokens are taken up to here: where the stretch started again after a dropped mark
// (first), the copy of the block's bytes starts again, if resume_ says so.
[[gnu::always_inline]] inline void Tokenizer::closeStretch(std::size_t first, std::size_t nt) {
    if (nt > first && resume_) {
        out_.resumes.push_back(static_cast<uint32_t>(first));
        resume_ = false;
    }
}

// A mark of the fast loop, ending before after, dropped: no token, and copying the block's bytes
// starts again at the next one. False where taking it away could join its neighbours.
[[gnu::always_inline]] inline bool Tokenizer::dropMark(const char* b, std::size_t n,
                                                       std::size_t after, std::size_t nt,
                                                       std::size_t& first) {
    if (dropCouldJoin(nt, b, n, after)) return false;
    if (resume_ && nt > first) out_.resumes.push_back(static_cast<uint32_t>(first));
    resume_ = true;
    first = nt;
    return true;
}

// One token at i (a reference, an entity or a one-byte token, or a dropped mark) and, after a
// reference, the plain references that follow it. Returns the index after them, or npos when a
// mark cannot be dropped without maybe joining its neighbours.
std::size_t Tokenizer::tokenAt(const char* b, std::size_t n, std::size_t i, const Step* map,
                               std::size_t slack) {
    const uint8_t* cls = plan_.cls.data();
    const uint8_t c = cls[static_cast<unsigned char>(b[i])];
    pos_ = static_cast<uint32_t>(i);
    if (read_ != Utf8Read::None)
        if (const int cp = utf8At(b, n, i)) return codeAt(cp, b, n, i, 3, map);
    if (c == kClsLit) {
        pushMatched(kLitBase + static_cast<unsigned char>(b[i]));
        return i + 1;
    }
    if (c == kClsAmp) {
        const uint8_t* pairs = seg_.fastTable.data();  // its first part
        int code;
        if (kLittleEndian && i + 8 <= n ? refAt8(b + i, pairs, code)
                                        : i + 7 <= n && refAt(b + i, code)) {
            const bool track = read_ != Utf8Read::None;
            laoReference_ |= track && code >= kLaoFirstChar && code <= kLaoLastChar;
            i = codeAt(code, b, n, i, 7, map);
            if (i == std::string_view::npos) return i;
            // Runs of plain references, the bulk of a Lao page, without the dispatch above.
            if (kLittleEndian) {
                const uint8_t* kinds = seg_.refKind.data();
                Code* tk = tk_;
                uint32_t* gp = gp_;
                std::size_t nt = nt_;
                const std::size_t stop = cap_ - slack;
                uint32_t* at = at_;
                const std::size_t first = nt;
                const bool gaps = !dropMarks_;
                while (i + 8 <= n && nt < stop && refAt8(b + i, pairs, code) &&
                       kinds[code] == kRefPlain) {
                    tk[nt] = static_cast<Code>(code);
                    at[nt] = static_cast<uint32_t>(i);
                    ++nt;
                    if (gaps) gp[nt] = 0;
                    i += 7;
                }
                closeStretch(first, nt);
                nt_ = nt;
                if (track)
                    for (std::size_t t = first; t < nt && !laoReference_; ++t)
                        laoReference_ = static_cast<unsigned>(tk[t] - kLaoFirstChar) < 128u;
            }
            return i;
        }
        for (std::size_t e = 0; e < plan_.entities.size(); ++e) {
            const std::string& en = plan_.entities[e];
            if (n - i >= en.size() && std::memcmp(b + i, en.data(), en.size()) == 0) {
                pushMatched(kEntityBase + static_cast<int>(e));
                return i + en.size();
            }
        }
    }
    // Any other byte: a one-byte token that no rule names.
    push(kLitBase + static_cast<unsigned char>(b[i]));
    return i + 1;
}

bool Tokenizer::run(std::string_view in, bool dropMarks, bool withFillers, Utf8Read read) {
    read_ = read;
    laoReference_ = false;
    return read == Utf8Read::None ? runAs<false>(in, dropMarks, withFillers)
                                  : runAs<true>(in, dropMarks, withFillers);
}

void Tokenizer::begin(std::size_t size, bool utf8, bool dropMarks) {
    tail_ = seg_.tailStep >= 0 ? &seg_.steps[seg_.tailStep] : nullptr;
    protected_ = 0;
    const std::size_t slack = seg_.tokensPerInputToken + 1;
    // UTF-8 Lao has a token every three bytes.
    grow(std::max(size / (utf8 ? 3 : 4), out_.codes.size()) + 64 * slack + 16);
    out_.rewritten.clear();
    out_.resumes.clear();
    resume_ = true;  // the first token
    rewriting_ = false;
    dropMarks_ = dropMarks;
    nt_ = 0;
    gp_[0] = 0;
}

// One stretch of the fast loop, from i to stop at most: a token at a time, eight bytes read at
// each. Returns whether it ended at a token the general way takes (i is then that token's).
template <bool kUtf8>
[[gnu::always_inline]] inline bool Tokenizer::fastStretch(const char* b, std::size_t n,
                                                          std::size_t& i, std::size_t stop,
                                                          bool fillers, bool& laoRef) {
    const uint8_t* fast = seg_.fastTable.data();  // digit pairs, then fastKind
    auto fastKind = [fast](std::size_t code) -> unsigned { return fast[kFastKindAt + code]; };
    const bool readLao = read_ == Utf8Read::LaoAndMarks;
    Code* tk = tk_;
    uint32_t* at = at_;
    std::size_t nt = nt_;
    std::size_t first = nt;  // the token a copy starts again at, where resume_ says so
    unsigned prevKind = fastKind(nt ? tk[nt - 1] : static_cast<Code>(kNone));
    bool general = false;
    while (i < stop) {
        uint64_t v;
        std::memcpy(&v, b + i, 8);
        if constexpr (kUtf8) {
            // A UTF-8 Lao character, the bulk of such a page: the reference's token, three
            // bytes long, and the next character from the same load where it is a plain one.
            if (laoCharIn(v) && readLao) [[likely]] {
                const unsigned cp = laoCodeIn(v);
                const unsigned kind = fastKind(cp);
                if (needsGeneralWay(kind, prevKind)) [[unlikely]] {
                    general = true;
                    break;
                }
                tk[nt] = static_cast<Code>(cp);
                at[nt++] = static_cast<uint32_t>(i);
                if (laoCharIn(v >> 24)) {
                    const unsigned cp2 = laoCodeIn(v >> 24);
                    const unsigned kind2 = fastKind(cp2);
                    if (!needsGeneralWay(kind2, kind)) [[likely]] {
                        tk[nt] = static_cast<Code>(cp2);
                        at[nt++] = static_cast<uint32_t>(i + 3);
                        i += 6;
                        prevKind = kind2;
                        continue;
                    }
                }
                i += 3;
                prevKind = kind;
                continue;
            }
        }
        if (refShape8(v)) [[likely]] {
            const Digits4 d = decodeDigits4(static_cast<uint32_t>(v >> 16), fast);
            const unsigned kind = fastKind(d.value);
            if (!d.ok || needsGeneralWay(kind, prevKind)) [[unlikely]] {
                // A mark to drop (the value is 0 without digits), or the general way.
                if (d.value != kMarkCode || !dropMark(b, n, i + 7, nt, first)) {
                    general = true;
                    break;
                }
                i += 7;
                continue;
            }
            if constexpr (kUtf8) laoRef |= static_cast<unsigned>(d.value - kLaoFirstChar) < 128u;
            tk[nt] = static_cast<Code>(d.value);
            at[nt++] = static_cast<uint32_t>(i);
            i += 7;
            prevKind = kind;
            continue;
        }
        const auto byte = static_cast<unsigned char>(v);
        if (byte == '&') {
            general = true;
            break;
        }
        if constexpr (kUtf8) {
            // U+200B (E2 80 8B), dropped as a mark reference is.
            if ((v & 0xFFFFFFull) == kMarkCharLoad) {
                if (!dropMark(b, n, i + 3, nt, first)) {
                    general = true;
                    break;
                }
                i += 3;
                continue;
            }
        }
        tk[nt] = static_cast<Code>(kLitBase + byte);
        at[nt++] = static_cast<uint32_t>(i);
        // One-byte tokens with a one-byte token on either side take part in no match and hold
        // no mark: those of a run up to the next '&' (or the block's end), all but its first
        // and last, become one filler token.
        if (fillers && !startsLongToken<kUtf8>(static_cast<unsigned char>(v >> 8)) &&
            !startsLongToken<kUtf8>(static_cast<unsigned char>(v >> 16))) {
            const std::size_t end = nextLongToken<kUtf8>(b, i + 3, n);
            const auto last = static_cast<unsigned char>(b[end - 1]);
            tk[nt] = static_cast<Code>(kNone);
            at[nt++] = static_cast<uint32_t>(i + 1);
            tk[nt] = static_cast<Code>(kLitBase + last);
            at[nt++] = static_cast<uint32_t>(end - 1);
            prevKind = fastKind(kLitBase + last);
            i = end;
            continue;
        }
        prevKind = fastKind(kLitBase + byte);
        ++i;
    }
    closeStretch(first, nt);
    nt_ = nt;
    return general;
}

// The block with every mark dropped, up to its last seven bytes: stretches of the fast loop,
// and each '&' that starts no plain reference (an entity, a lone '&', a reference that needs
// more than its code, a mark whose removal could join its neighbours) the general way, one
// token, the fast loop going on after it. Plain as it is, this was faster than masks of 64
// bytes with four references decoded at once (bench/README.md).
template <bool kUtf8>
bool Tokenizer::runDroppingMarks(const char* b, std::size_t n, std::size_t& i, const Step* map,
                                 bool withFillers) {
    const std::size_t slack = seg_.tokensPerInputToken + 1;
    const bool fillers = withFillers && seg_.kernel.fillers;
    while (i + 8 <= n) {
        if (cap_ - nt_ < 64 * slack + 16) grow(2 * cap_);
        // A turn takes a byte at least and adds three tokens at most, one a byte but there:
        // stopping this many bytes on leaves room for tokenAt's tokens after the stretch.
        const std::size_t stop = std::min(n - 7, i + (cap_ - nt_ - slack - 4));
        bool laoRef = false;
        const bool general = fastStretch<kUtf8>(b, n, i, stop, fillers, laoRef);
        laoReference_ |= laoRef;
        if (!general) continue;  // the block's last bytes, or more room first
        i = tokenAt(b, n, i, map, slack);
        if (i == std::string_view::npos) return false;
    }
    return true;
}

// kUtf8: read_ may take UTF-8 characters, which the fast loop then reads too; the loop for
// references alone stays as it was.
template <bool kUtf8>
bool Tokenizer::runAs(std::string_view in, bool dropMarks, bool withFillers) {
    const Step* map = seg_.mapStep >= 0 ? &seg_.steps[seg_.mapStep] : nullptr;
    begin(in.size(), kUtf8, dropMarks);
    const char* b = in.data();
    const std::size_t n = in.size();
    std::size_t i = 0;
    if (dropMarks && kLittleEndian && !runDroppingMarks<kUtf8>(b, n, i, map, withFillers))
        return false;
    const std::size_t slack = seg_.tokensPerInputToken + 1;
    while (i < n) {
        if (cap_ - nt_ < slack + 8) grow(2 * cap_);
        i = tokenAt(b, n, i, map, slack);
        if (i == std::string_view::npos) return false;
    }
    out_.codes.resize(nt_);
    out_.gaps.resize(nt_ + 1);
    out_.at.resize(nt_);
    return true;
}

}  // namespace talvora::compiled
