#include "transform/compiled_engine.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "transform/compiled/plan.h"
#include "transform/expanded_rules.h"
#include "transform/reference_engine.h"

// Runs the plan of compiled_plan.h over a text, block by block: tokenizing, the steps (64 tokens
// at a time in the kernel where a block allows it, token at a time otherwise) and writing.

namespace talvora {
namespace {

using namespace compiled;

// Copies len bytes (sizeof(T) to 2 * sizeof(T)) as two words that may overlap: both loads come
// before the stores, so the bytes between are written once from each.
template <class T>
inline void copyTwoWords(char* d, const char* s, std::size_t len) {
    T a, b;
    std::memcpy(&a, s, sizeof(T));
    std::memcpy(&b, s + len - sizeof(T), sizeof(T));
    std::memcpy(d, &a, sizeof(T));
    std::memcpy(d + len - sizeof(T), &b, sizeof(T));
}

// Copies len bytes with a few loads and stores that stay inside both ranges (the stretches
// between marks are short; a call to memcpy costs more than they do).
inline void copyShort(char* d, const char* s, std::size_t len) {
    if (len >= 16) {
        std::size_t k = 0;
        for (; k + 16 < len; k += 16) std::memcpy(d + k, s + k, 16);
        std::memcpy(d + len - 16, s + len - 16, 16);
    } else if (len >= 8) {
        copyTwoWords<uint64_t>(d, s, len);
    } else if (len >= 4) {
        copyTwoWords<uint32_t>(d, s, len);
    } else {
        for (std::size_t k = 0; k < len; ++k) d[k] = s[k];
    }
}

// Leaves new elements uninitialised, so that the token arrays can be sized ahead and written once.
template <class T>
struct UninitAllocator : std::allocator<T> {
    template <class U>
    struct rebind {
        using other = UninitAllocator<U>;
    };
    UninitAllocator() = default;
    template <class U>
    UninitAllocator(const UninitAllocator<U>&) noexcept {}
    template <class U>
    void construct(U* p) noexcept {
        ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... A>
    void construct(U* p, A&&... a) {
        ::new (static_cast<void*>(p)) U(std::forward<A>(a)...);
    }
};

struct Scratch {
    std::vector<Code, UninitAllocator<Code>> toks, toks2;
    std::vector<uint32_t, UninitAllocator<uint32_t>> gaps, gaps2;
    // Where each token starts in the block, and the tokens the tokenizer made by a rewrite
    // (their texts are written from their codes) or that follow a dropped mark or such a token
    // (where copying the block's bytes starts again), in order.
    std::vector<uint32_t, UninitAllocator<uint32_t>> at;
    std::vector<uint32_t> rewritten, resumes;
    std::vector<uint32_t> candPos, cands, cands2, candOffset;
    std::vector<uint16_t> candRule;
    std::vector<uint32_t> matches;
    std::string bufA, bufB;
    // The kernel's: per token symbol and flags, then per 64 tokens the two count planes, the
    // symbol masks (symbol s of word w at s * words + w) and one rule's matches.
    std::vector<uint8_t> kc, kf;
    std::vector<uint64_t> p0, p1, masks, hits, endJoins, startJoins;
};

// The matches of a mark rule of m tokens among its candidates (places where its tokens stand, in
// text order), leftmost first and not overlapping: z holds the marks each slot needs, count(g)
// the marks of gap g before the rule.
template <class Slots, class Count>
void selectMatches(const uint32_t* first, const uint32_t* last, std::size_t m, const Slots& z,
                   Count count, std::vector<uint32_t>& matches) {
    matches.clear();
    bool have = false;
    std::size_t prev = 0;
    for (const uint32_t* c = first; c != last; ++c) {
        const uint32_t ci = *c;
        if (have && ci < prev + m) continue;  // shares tokens with the last match
        const uint32_t lead = count(ci);
        if (lead < z[0] || count(ci + m) < z[m]) continue;
        bool ok = true;
        for (std::size_t k = 1; k < m && ok; ++k) ok = count(ci + k) == z[k];
        if (!ok) continue;
        // Next to the last match: the gap's marks must cover both without sharing one.
        if (have && ci == prev + m && static_cast<uint32_t>(z[m]) + z[0] > lead) continue;
        matches.push_back(ci);
        prev = ci;
        have = true;
    }
}

class BlockRun {
public:
    BlockRun(const Plan& plan, const Segment& seg, Scratch& sc, const CompiledOptions& options)
        : plan_(plan),
          seg_(seg),
          sc_(sc),
          kernel_(options.bitKernel),
          mostMarks_(options.kernelMostMarks) {}

    // Appends the segment's result on in to out. With dropMarks the tokenizer also removes every
    // mark first; it gives up (false, nothing appended) where a removal could join its neighbours.
    // readable: how many bytes of the text follow in (which may be read, never used).
    bool run(std::string_view in, std::string& out, bool dropMarks, std::size_t readable = 0) {
        readable_ = readable;
        const bool tryKernel = dropMarks && kernel_ && seg_.kernel.usable;
        if (!tokenize(in, dropMarks, tryKernel)) return false;
        // Dropping marks, the tokenizer leaves every gap empty and writes none of them.
        if (dropMarks && !tryKernel) std::fill(sc_.gaps.begin(), sc_.gaps.end(), 0u);
        for (std::size_t s = seg_.passesFrom; s < seg_.passesTo; ++s) applyPatterns(seg_.steps[s]);
        if (tryKernel) {
            if (runKernel(out)) return true;
            // Token at a time from the start, without fillers.
            tokenize(in, dropMarks, false);
            std::fill(sc_.gaps.begin(), sc_.gaps.end(), 0u);
        }
        scan();
        for (std::size_t s = seg_.stepsFrom; s < seg_.steps.size(); ++s) {
            const Step& st = seg_.steps[s];
            bool ok = true;
            switch (st.kind) {
                case StepKind::Insert: applyInsert(st); break;
                case StepKind::Remove: applyRemove(st); break;
                case StepKind::General: ok = applyGeneral(st); break;
                case StepKind::PureMark: {
                    unsigned t = 0;
                    while (s + t < seg_.steps.size() && t < 16 && isHalving(seg_.steps[s + t])) ++t;
                    if (t > 1) {
                        applyHalvings(t);
                        s += t - 1;
                    } else {
                        ok = applyPureMark(st);
                    }
                    break;
                }
                default: break;
            }
            if (!ok) {
                finishLiterally(s, out);
                return true;
            }
        }
        emit(out);
        return true;
    }

private:
    static bool isHalving(const Step& st) {
        return st.kind == StepKind::PureMark && st.mark.z[0] == 2 && st.mark.y[0] == 1;
    }

    // The tokenizer writes into toks, gaps and at sized ahead: nt_ tokens and nt_ + 1 gaps so
    // far. A token starts at pos_ of the block unless rewriting_.
    void push(int code) {
        tk_[nt_] = static_cast<Code>(code);
        at_[nt_] = pos_;
        if (rewriting_) {
            sc_.rewritten.push_back(static_cast<uint32_t>(nt_));
            resume_ = true;
        } else if (resume_) {
            sc_.resumes.push_back(static_cast<uint32_t>(nt_));
            resume_ = false;
        }
        ++nt_;
        if (!dropMarks_) gp_[nt_] = 0;
    }

    // Pushes a token of the map step's output and applies the tail pattern step where one of its
    // finds ends with it. Tokens a replacement made are not matched again (protected_).
    void pushMatched(int code) {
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
            while (!sc_.rewritten.empty() && sc_.rewritten.back() >= from) sc_.rewritten.pop_back();
            while (!sc_.resumes.empty() && sc_.resumes.back() > from) sc_.resumes.pop_back();
            const bool was = rewriting_;
            rewriting_ = true;
            for (const Tok& r : w.repl) push(r.code);
            rewriting_ = was;
            protected_ = nt_;
            return;
        }
    }

    void growTokens(std::size_t want) {
        sc_.toks.resize(want);
        sc_.gaps.resize(want + 1);
        sc_.at.resize(want);
        tk_ = sc_.toks.data();
        gp_ = sc_.gaps.data();
        at_ = sc_.at.data();
        cap_ = want;
    }

    // One token at i (a reference, an entity or a one-byte token, or a dropped mark) and,
    // after a reference, the plain references that follow it. Returns the index after them, or
    // npos when a mark cannot be dropped without maybe joining its neighbours.
    std::size_t tokenAt(const char* b, std::size_t n, std::size_t i, bool dropMarks,
                        const Step* map, std::size_t slack) {
        const uint8_t* cls = plan_.cls.data();
        const uint8_t c = cls[static_cast<unsigned char>(b[i])];
        pos_ = static_cast<uint32_t>(i);
        if (c == kClsLit) {
            pushMatched(kLitBase + static_cast<unsigned char>(b[i]));
            return i + 1;
        }
        if (c == kClsAmp) {
            int code;
            if (kLittleEndian && i + 8 <= n ? refAt8(b + i, code)
                                            : i + 7 <= n && refAt(b + i, code)) {
                if (code == kMarkCode) {
                    if (!dropMarks) {
                        ++gp_[nt_];
                    } else if (nt_ > 0 && plan_.endJoin[tk_[nt_ - 1]] && i + 7 < n &&
                               plan_.afterFirst[static_cast<unsigned char>(b[i + 7])]) {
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
                i += 7;
                // Runs of plain references, the bulk of a Lao page, without the dispatch above.
                if (kLittleEndian) {
                    const uint8_t* kinds = seg_.refKind.data();
                    Code* tk = tk_;
                    uint32_t* gp = gp_;
                    std::size_t nt = nt_;
                    const std::size_t stop = cap_ - slack;
                    uint32_t* at = at_;
                    const std::size_t first = nt;
                    const bool gaps = !dropMarks;
                    while (i + 8 <= n && nt < stop && refAt8(b + i, code) &&
                           kinds[code] == kRefPlain) {
                        tk[nt] = static_cast<Code>(code);
                        at[nt] = static_cast<uint32_t>(i);
                        ++nt;
                        if (gaps) gp[nt] = 0;
                        i += 7;
                    }
                    if (nt > first && resume_) {
                        sc_.resumes.push_back(static_cast<uint32_t>(first));
                        resume_ = false;
                    }
                    nt_ = nt;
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

#if defined(__SSE2__)
    // Bit k: whether p[k] is c, for the 64 bytes from p.
    static uint64_t byteMask(const char* p, char c) {
        return Bytes64(reinterpret_cast<const uint8_t*>(p)).eq(static_cast<uint8_t>(c));
    }
#endif

    // withFillers: stretches that take part in no match may be one token of code kNone, which
    // only the kernel takes.
    bool tokenize(std::string_view in, bool dropMarks, [[maybe_unused]] bool withFillers = false) {
        const Step* map = seg_.mapStep >= 0 ? &seg_.steps[seg_.mapStep] : nullptr;
        tail_ = seg_.tailStep >= 0 ? &seg_.steps[seg_.tailStep] : nullptr;
        protected_ = 0;
        const std::size_t slack = seg_.tokensPerInputToken + 1;
        growTokens(std::max(in.size() / 4, sc_.toks.size()) + 64 * slack + 16);
        sc_.rewritten.clear();
        sc_.resumes.clear();
        resume_ = true;  // the first token
        rewriting_ = false;
        dropMarks_ = dropMarks;
        nt_ = 0;
        gp_[0] = 0;
        const char* b = in.data();
        const std::size_t n = in.size();
        in_ = b;
        inSize_ = n;
        std::size_t i = 0;
#if defined(__SSE2__)
        if (dropMarks && kLittleEndian) {
            // 64 bytes at a time: the places of "&#" with ';' five bytes on are where references
            // start, every byte no reference covers starts a one-byte token. A chunk with any
            // other '&' (an entity, a lone '&'), or a reference-shaped place without four digits,
            // goes one token at a time from there.
            const uint8_t* refKind = seg_.refKind.data();
            const uint64_t* leads = seg_.leadsTail.data();
            const bool fillers = withFillers && seg_.kernel.fillers;
            for (std::size_t q = 0; q + 80 <= n; q += 64) {
                if (i >= q + 64) continue;
                if (cap_ - nt_ < 64 * slack + 16) growTokens(2 * cap_);
                const char* c = b + q;
                const uint64_t amp = byteMask(c, '&');
                const uint64_t refs = amp & byteMask(c + 1, '#') & byteMask(c + 6, ';');
                std::size_t stop = q + 64;  // where the chunk goes one token at a time
                if (amp & ~refs) stop = q + static_cast<std::size_t>(std::countr_zero(amp & ~refs));
                uint64_t cover = 0;
                for (int k = 1; k <= 6; ++k) cover |= refs << k;
                uint64_t starts = ~cover;
                if (i > q) starts &= ~0ull << (i - q);
                if (stop < q + 64) starts &= (1ull << (stop - q)) - 1;
                // One-byte tokens with no reference or entity on either side take part in no
                // match and hold no mark: a run of them becomes one filler token. The first and
                // last tokens taken here, whose neighbours lie outside, stay.
                uint64_t fill = 0;
                if (fillers && starts) {
                    const uint64_t single = starts & ~refs;
                    const uint64_t keep = (cover << 1) | (amp >> 1) | (starts & (0 - starts)) |
                                          (1ull << (63 - std::countl_zero(starts)));
                    const uint64_t drop = single & ~keep;
                    fill = drop & ~(drop << 1);
                    starts &= ~(drop & ~fill);
                }
                Code* tk = tk_;
                uint32_t* at0 = at_;
                std::size_t nt = nt_;
                const std::size_t first = nt;
                Code prev = nt ? tk[nt - 1] : static_cast<Code>(kNone);
                while (starts) {
                    // Without branches on what the token is, which changes every few tokens.
                    const unsigned at = static_cast<unsigned>(std::countr_zero(starts));
                    starts &= starts - 1;
                    uint64_t v;
                    std::memcpy(&v, c + at, 8);
                    const bool isRef = (refs >> at) & 1;
                    uint32_t d = static_cast<uint32_t>(v >> 16);
                    const bool digits = ((d & 0xF0F0F0F0u) == 0x30303030u) &
                                        (((d + 0x06060606u) & 0xF0F0F0F0u) == 0x30303030u);
                    d -= 0x30303030u;
                    const uint32_t pairs = (d * 10 + (d >> 8)) & 0x00FF00FFu;
                    const uint32_t refCode = digits ? (pairs & 0xFF) * 100 + (pairs >> 16) : 0;
                    const uint8_t kind = refKind[refCode];
                    const bool leadsBefore = (leads[prev >> 6] >> (prev & 63)) & 1;
                    if (isRef &
                        (!digits | (kind == kRefOther) | ((kind == kRefTail) & leadsBefore))) {
                        // Not four digits, or a mark, a rewrite or maybe the end of a tail's
                        // find: the general way.
                        stop = q + at;
                        break;
                    }
                    // Any other byte is a one-byte token of its own (an opaque byte too, which
                    // matches no rule either way), or starts a filler.
                    const bool isFill = (fill >> at) & 1;
                    const Code code = static_cast<Code>(isRef    ? refCode
                                                        : isFill ? kNone
                                                                 : kLitBase + (v & 0xFF));
                    tk[nt] = code;
                    at0[nt] = static_cast<uint32_t>(q + at);
                    ++nt;
                    i = q + at + (isRef ? 7 : 1);
                    prev = code;
                }
                if (nt > first && resume_) {
                    sc_.resumes.push_back(static_cast<uint32_t>(first));
                    resume_ = false;
                }
                nt_ = nt;
                if (stop == q + 64) continue;
                while (i < q + 64) {
                    if (cap_ - nt_ < slack + 8) growTokens(2 * cap_);
                    i = tokenAt(b, n, i, dropMarks, map, slack);
                    if (i == std::string_view::npos) return false;
                }
            }
        }
#endif
        while (i < n) {
            if (cap_ - nt_ < slack + 8) growTokens(2 * cap_);
            i = tokenAt(b, n, i, dropMarks, map, slack);
            if (i == std::string_view::npos) return false;
        }
        sc_.toks.resize(nt_);
        sc_.gaps.resize(nt_ + 1);
        sc_.at.resize(nt_);
        return true;
    }

    void applyPatterns(const Step& st) {
        const auto& toks = sc_.toks;
        const auto& gaps = sc_.gaps;
        const std::size_t n = toks.size();
        bool any = false;
        for (std::size_t j = 0; j < n && !any; ++j) any = st.head[toks[j]] >= 0;
        if (!any) return;
        auto& t2 = sc_.toks2;
        auto& g2 = sc_.gaps2;
        t2.clear();
        g2.assign(1, gaps[0]);
        std::size_t j = 0;
        while (j < n) {
            bool done = false;
            for (int k = st.head[toks[j]]; k >= 0 && !done; k = st.next[k]) {
                const Rewrite& w = st.rewrites[k];
                const std::size_t len = w.find.size();
                if (j + len > n) continue;
                bool ok = true;
                for (std::size_t q = 1; q < len && ok; ++q)
                    ok = toks[j + q] == w.find[q] && gaps[j + q] == 0;
                if (!ok) continue;
                for (const Tok& t : w.repl) {
                    t2.push_back(static_cast<Code>(t.code));
                    g2.push_back(0);
                }
                g2.back() = gaps[j + len];
                j += len;
                done = true;
            }
            if (!done) {
                t2.push_back(toks[j]);
                g2.push_back(gaps[j + 1]);
                ++j;
            }
        }
        sc_.toks.swap(t2);
        sc_.gaps.swap(g2);
    }

    // Bit b of the result: whether byte b of p (64 bytes) equals v, or with and = v, holds v's
    // bits.
#if defined(__SSE2__)
    struct Bytes64 {
        __m128i v[4];
        explicit Bytes64(const uint8_t* p) {
            for (int q = 0; q < 4; ++q)
                v[q] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + std::size_t{16} * q));
        }
        uint64_t eq(uint8_t x) const {
            const __m128i c = _mm_set1_epi8(static_cast<char>(x));
            uint64_t r = 0;
            for (int q = 0; q < 4; ++q)
                r |= static_cast<uint64_t>(
                         static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v[q], c))))
                     << (16 * q);
            return r;
        }
        uint64_t has(uint8_t bit) const {
            const __m128i c = _mm_set1_epi8(static_cast<char>(bit));
            uint64_t r = 0;
            for (int q = 0; q < 4; ++q)
                r |= static_cast<uint64_t>(static_cast<uint32_t>(
                         _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_and_si128(v[q], c), c))))
                     << (16 * q);
            return r;
        }
    };
#else
    struct Bytes64 {
        const uint8_t* p;
        explicit Bytes64(const uint8_t* q) : p(q) {}
        uint64_t eq(uint8_t x) const {
            uint64_t r = 0;
            for (int b = 0; b < 64; ++b) r |= static_cast<uint64_t>(p[b] == x) << b;
            return r;
        }
        uint64_t has(uint8_t bit) const {
            uint64_t r = 0;
            for (int b = 0; b < 64; ++b) r |= static_cast<uint64_t>((p[b] & bit) == bit) << b;
            return r;
        }
    };
#endif

    static uint64_t atLeast(uint32_t z, uint64_t a, uint64_t b) {
        switch (z) {
            case 0: return ~0ull;
            case 1: return a | b;
            case 2: return b;
            default: return a & b;
        }
    }
    static uint64_t exactly(uint32_t z, uint64_t a, uint64_t b) {
        switch (z) {
            case 0: return ~(a | b);
            case 1: return a & ~b;
            case 2: return ~a & b;
            default: return a & b;
        }
    }
    // Adds d (-3 to 3) to the counts where q is set; a count above 3 sets over_.
    void addAt(std::size_t w, uint64_t q, int d) {
        uint64_t& a = sc_.p0[w];
        uint64_t& b = sc_.p1[w];
        for (; d > 0; --d) {
            const uint64_t carry = a & q;
            a ^= q;
            over_ |= b & carry;
            b ^= carry;
        }
        for (; d < 0; ++d) {
            const uint64_t borrow = q & ~a;
            a ^= q;
            b ^= borrow;
        }
    }
    uint32_t countAt(std::size_t g) const {
        const std::size_t w = g >> 6, b = g & 63;
        return static_cast<uint32_t>(((sc_.p0[w] >> b) & 1) | (((sc_.p1[w] >> b) & 1) << 1));
    }
    void setCount(std::size_t g, uint32_t v) {
        if (v > 3) {
            over_ = 1;
            return;
        }
        const std::size_t w = g >> 6;
        const uint64_t bit = 1ull << (g & 63);
        sc_.p0[w] = (sc_.p0[w] & ~bit) | ((v & 1) ? bit : 0);
        sc_.p1[w] = (sc_.p1[w] & ~bit) | ((v & 2) ? bit : 0);
    }

    // The steps from the fused insert and remove on, with the counts in bit planes. Writes the
    // block and returns true, or returns false with nothing written where a count would pass 3.
    bool runKernel(std::string& out) {
        const KernelPlan& k = seg_.kernel;
        const auto& toks = sc_.toks;
        const std::size_t n = toks.size();
        const std::size_t words = (n + 64) / 64 + 1;  // gaps 0 to n, then a word of zeros
        words_ = words;
        auto& kc = sc_.kc;
        auto& kf = sc_.kf;
        kc.resize(words * 64);
        kf.resize(words * 64);
        {
            const KernelCode* table = k.code.data();
            uint8_t* __restrict kcp = kc.data();
            uint8_t* __restrict kfp = kf.data();
            const Code* __restrict tp = toks.data();
            const uint8_t* pairAny = k.pairAny.data();
            const std::size_t psyms = k.psyms;
            auto& pairs = sc_.candPos;  // where two tokens start a rule of several
            pairs.clear();
            // A copy: the byte stores below could alias the plan's members, which would then be
            // read again for every token.
            const CodeIndex index = k.index;
            std::size_t before = 0;
            for (std::size_t i = 0; i < n; ++i) {
                const KernelCode& e = table[index(tp[i])];
                kcp[i] = e.sym;
                kfp[i] = e.flags;
                if (pairAny[before * psyms + e.psym]) pairs.push_back(static_cast<uint32_t>(i - 1));
                before = e.psym;
            }
        }
        std::memset(kc.data() + n, 0, words * 64 - n);
        std::memset(kf.data() + n, 0, words * 64 - n);
        over_ = 0;
        const std::size_t symbols = k.symbols;
        sc_.p0.assign(words, 0);
        sc_.p1.assign(words, 0);
        sc_.masks.resize(symbols * words);
        sc_.endJoins.resize(words);
        sc_.startJoins.resize(words);
        uint64_t* p0 = sc_.p0.data();
        uint64_t* p1 = sc_.p1.data();
        uint64_t* masks = sc_.masks.data();
        // Counts after the fused insert and remove (every gap starts empty: marks were dropped),
        // and the symbol masks.
        uint64_t carried = 0;
        for (std::size_t w = 0; w < words; ++w) {
            const Bytes64 c(kc.data() + 64 * w), f(kf.data() + 64 * w);
            const uint64_t after = f.has(kKfAfter);
            const uint64_t a = after << 1 | carried;
            carried = after >> 63;
            const uint64_t b = f.has(kKfBefore);
            uint64_t q0 = a ^ b, q1 = a & b;
            const uint64_t r = f.has(kKfRemove) & (q0 | q1);
            q1 ^= r & ~q0;
            q0 ^= r;
            p0[w] = q0;
            p1[w] = q1;
            sc_.endJoins[w] = f.has(kKfEndJoin);
            sc_.startJoins[w] = f.has(kKfStartJoin);
            for (std::size_t sy = 1; sy < symbols; ++sy)
                masks[sy * words + w] = c.eq(static_cast<uint8_t>(sy));
        }
        collectSparse(n);
        for (const KernelStep& st : k.steps) {
            switch (st.kind) {
                case KernelKind::Dense: applyDense(st.rule); break;
                case KernelKind::Sparse: applySparse(st); break;
                case KernelKind::Pure:
                    for (std::size_t w = 0; w < words; ++w) {
                        const uint64_t a = p0[w], b = p1[w];
                        const uint64_t is[4] = {~a & ~b, a & ~b, ~a & b, a & b};
                        uint64_t r0 = 0, r1 = 0;
                        for (int c = 1; c < 4; ++c) {
                            if (st.f[c] & 1) r0 |= is[c];
                            if (st.f[c] & 2) r1 |= is[c];
                        }
                        p0[w] = r0;
                        p1[w] = r1;
                    }
                    break;
                case KernelKind::Insert: {
                    uint64_t carry[3] = {0, 0, 0};
                    for (std::size_t w = 0; w < words; ++w) {
                        for (const auto& [sy, cnt] : st.before)
                            addAt(w, masks[sy * words + w], cnt);
                        // After-inserts move up one gap; the top bit goes to the next word.
                        uint64_t next[3] = {0, 0, 0};
                        for (const auto& [sy, cnt] : st.after) {
                            const uint64_t m = masks[sy * words + w];
                            addAt(w, m << 1, cnt);
                            next[cnt - 1] |= m >> 63;
                        }
                        for (int c = 0; c < 3; ++c) addAt(w, carry[c], c + 1);
                        std::copy(std::begin(next), std::end(next), std::begin(carry));
                    }
                    break;
                }
                case KernelKind::Remove:
                    for (std::size_t w = 0; w < words; ++w) {
                        uint64_t r = 0;
                        for (uint8_t sy : st.remove) r |= masks[sy * words + w];
                        addAt(w, r & (p0[w] | p1[w]), -1);
                    }
                    break;
            }
            if (mostMarks_ < 3) {
                for (std::size_t w = 0; w < words; ++w)
                    over_ |= mostMarks_ < 2 ? p1[w] : (p0[w] & p1[w]);
            }
        }
        if (over_) return false;
        std::size_t marks = 0;
        for (std::size_t w = 0; w < words; ++w)
            marks += static_cast<std::size_t>(std::popcount(p0[w])) +
                     2 * static_cast<std::size_t>(std::popcount(p1[w]));
        marks_ = marks;
        emitSpans(out);
        return true;
    }

    // emit() for the kernel: the block's own bytes, copied in stretches, with the marks of the
    // gaps that have any; a stretch ends at such a gap, at a dropped mark and around the tokens a
    // rewrite made, which are written from their codes. Where the text goes on for 32 bytes after
    // the block, a stretch is copied 32 bytes at a time and read past its end.
    void emitSpans(std::string& out) {
        const KernelPlan& k = seg_.kernel;
        const std::size_t n = sc_.toks.size();
        const std::size_t words = words_;
        // Tokens to stop at: a gap with marks before them, or in the lists.
        auto& hot = sc_.hits;
        hot.resize(words);
        auto& odd = sc_.masks;     // free again: the rules have run
        odd.assign(2 * words, 0);  // made by a rewrite, then resumes
        uint64_t* made = odd.data();
        uint64_t* resumes = odd.data() + words;
        for (std::size_t w = 0; w < words; ++w) hot[w] = sc_.p0[w] | sc_.p1[w];
        for (uint32_t t : sc_.rewritten) made[t >> 6] |= 1ull << (t & 63);
        for (uint32_t t : sc_.resumes) resumes[t >> 6] |= 1ull << (t & 63);
        for (std::size_t w = 0; w < words; ++w) hot[w] |= made[w] | resumes[w];
        const std::size_t old = out.size();
        // At most: the block's bytes, the rewrites' texts and the marks (fillers have no length
        // of their own, so the tokens' lengths would not do).
        const std::size_t size =
            inSize_ + sc_.rewritten.size() * kLongestToken + marks_ * kMarkText.size();
        constexpr std::size_t kSlack = 64;
        out.resize(old + size + kSlack);
        char* w = out.data() + old;
        const Code* toks = sc_.toks.data();
        const uint32_t* at = sc_.at.data();
        const char* in = in_;
        const bool overread = readable_ >= 32;
        const KernelCode* table = k.code.data();
        // Copies, like these pointers: the byte stores could alias members, which would then be
        // read again at every stop.
        const CodeIndex index = k.index;
        const uint64_t* p0 = sc_.p0.data();
        const uint64_t* p1 = sc_.p1.data();
        auto count = [&](std::size_t g) {
            return static_cast<uint32_t>(((p0[g >> 6] >> (g & 63)) & 1) |
                                         (((p1[g >> 6] >> (g & 63)) & 1) << 1));
        };
        static const RefTexts refs;
        const uint64_t mark = refs.word[kMarkCode];
        auto bit = [](const uint64_t* m, std::size_t t) { return (m[t >> 6] >> (t & 63)) & 1; };
        auto copy = [&](std::size_t from, std::size_t to) {
            const std::size_t len = to - from;
            if (overread) {
                for (std::size_t q = 0; q < len; q += 32) std::memcpy(w + q, in + from + q, 32);
            } else {
                copyShort(w, in + from, len);
            }
            w += len;
        };
        auto marks = [&](std::size_t i) {
            // Up to three marks are written whatever the count, and the count kept.
            const uint32_t g = count(i);
            std::memcpy(w, &mark, 8);
            std::memcpy(w + 7, &mark, 8);
            std::memcpy(w + 14, &mark, 8);
            w += std::size_t{7} * g;
        };
        std::size_t cursor = 0;
        for (std::size_t wd = 0; wd < words; ++wd) {
            for (uint64_t h = hot[wd]; h; h &= h - 1) {
                const std::size_t i = 64 * wd + static_cast<std::size_t>(std::countr_zero(h));
                if (i >= n) break;
                if (!bit(made, i) && !bit(resumes, i)) {
                    // Marks between two of the block's tokens that follow each other.
                    copy(cursor, at[i]);
                    marks(i);
                    cursor = at[i];
                    continue;
                }
                if (i > 0 && !bit(made, i - 1))
                    copy(cursor, at[i - 1] + table[index(toks[i - 1])].length);
                marks(i);
                if (!bit(made, i)) {
                    cursor = at[i];
                    continue;
                }
                const Code c = toks[i];
                const KernelCode& e = table[index(c)];
                if (e.kind == kTextInline) {
                    std::memcpy(w, &e.text, 8);
                    w += e.length;
                } else if (e.kind == kTextOtherRef) {
                    std::memcpy(w, &refs.word[c], 8);
                    w += 7;
                } else {
                    const std::string& en = plan_.entities[c - kEntityBase];
                    std::memcpy(w, en.data(), en.size());
                    w += en.size();
                }
            }
        }
        if (n > 0 && !bit(made, n - 1)) copy(cursor, at[n - 1] + table[index(toks[n - 1])].length);
        for (uint32_t g = count(n); g > 0; --g, w += 7) std::memcpy(w, &mark, 8);
        out.resize(static_cast<std::size_t>(w - out.data()));
    }

    // Where a rule of several tokens could start: its first two tokens stand there, then the rest.
    void collectSparse(std::size_t n) {
        const KernelPlan& k = seg_.kernel;
        const auto& toks = sc_.toks;
        auto& pos = sc_.candPos;
        auto& rule = sc_.candRule;
        rule.clear();
        auto& at = sc_.cands2;
        at.swap(pos);
        pos.clear();
        for (const uint32_t i : at) {
            const std::size_t pair = k.psym[toks[i]] * k.psyms + k.psym[toks[i + 1]];
            for (uint32_t e = k.pairOffset[pair]; e < k.pairOffset[pair + 1]; ++e) {
                const KernelRule& r = k.sparseRule(k.pairList[e]);
                if (i + r.m > n) continue;
                std::size_t q = 2;
                while (q < r.m && toks[i + q] == r.codes[q]) ++q;
                if (q < r.m) continue;
                pos.push_back(i);
                rule.push_back(static_cast<uint16_t>(k.pairList[e]));
            }
        }
        groupByRule(pos.data(), rule.data(), pos.size(), k.sparseRules.size());
    }

    // Puts the places found (pos[k] for rule[k], in text order) into cands by rule, rule r's at
    // candOffset[r] up to candOffset[r + 1]; a counting sort, which keeps text order within each.
    void groupByRule(const uint32_t* pos, const uint16_t* rule, std::size_t found,
                     std::size_t rules) {
        auto& off = sc_.candOffset;
        off.assign(rules + 1, 0);
        for (std::size_t k = 0; k < found; ++k) ++off[rule[k] + 1];
        for (std::size_t g = 1; g < off.size(); ++g) off[g] += off[g - 1];
        auto& sorted = sc_.cands;
        if (sorted.size() < found) sorted.resize(found);
        std::vector<uint32_t>& fill = sc_.matches;
        fill.assign(off.begin(), off.end() - 1);
        for (std::size_t k = 0; k < found; ++k) sorted[fill[rule[k]]++] = pos[k];
    }

    // A rule of one token over every 64 tokens at once: matches where the token stands with its
    // two gaps' counts; two matches side by side share their middle gap only if it has marks for
    // both, which is settled one token at a time in the rare words where that happens.
    void applyDense(const KernelRule& r) {
        const std::size_t words = words_;
        const uint64_t* m = sc_.masks.data() + r.sym * words;
        uint64_t* p0 = sc_.p0.data();
        uint64_t* p1 = sc_.p1.data();
        const uint64_t* ej = sc_.endJoins.data();
        const uint64_t* sj = sc_.startJoins.data();
        const uint32_t z0 = r.z[0], z1 = r.z[1];
        const int d0 = static_cast<int>(r.y[0]) - static_cast<int>(z0);
        const int d1 = static_cast<int>(r.y[1]) - static_cast<int>(z1);
        // One pass: the matches of word w + 1 are found before word w's changes reach it, and
        // word w's counts before the rule are kept for settling neighbouring matches.
        auto matchesOf = [&](std::size_t w) {
            uint64_t x = m[w];
            if (x) {
                x &= atLeast(z0, p0[w], p1[w]);
                x &= atLeast(z1, p0[w] >> 1 | p0[w + 1] << 63, p1[w] >> 1 | p1[w + 1] << 63);
            }
            return x;
        };
        uint64_t next = matchesOf(0);
        uint64_t before0 = p0[0], before1 = p1[0];
        uint64_t lastTaken = 0;  // whether the previous word's last token matched
        for (std::size_t w = 0; w + 1 < words; ++w) {
            uint64_t x = next;
            next = w + 2 < words ? matchesOf(w + 1) : 0;
            const uint64_t was0 = before0, was1 = before1;
            before0 = p0[w + 1];
            before1 = p1[w + 1];
            if (!x) {
                lastTaken = 0;
                continue;
            }
            if (x & (x << 1 | lastTaken)) {
                uint64_t taken = 0;
                for (uint64_t c = x; c; c &= c - 1) {
                    const int b = std::countr_zero(c);
                    const bool leftTaken = b == 0 ? lastTaken != 0 : ((taken >> (b - 1)) & 1) != 0;
                    const uint32_t shared =
                        static_cast<uint32_t>(((was0 >> b) & 1) | (((was1 >> b) & 1) << 1));
                    if (leftTaken && shared < z0 + z1) continue;
                    taken |= 1ull << b;
                }
                x = taken;
            }
            lastTaken = x >> 63;
            // A removed mark that might join its neighbours: the token-at-a-time path decides.
            if (r.hazLead && (x & (ej[w] << 1 | (w ? ej[w - 1] >> 63 : 0)))) over_ = 1;
            if (r.hazTrail && (x & (sj[w] >> 1 | sj[w + 1] << 63))) over_ = 1;
            if (d0) addAt(w, x, d0);
            if (d1) {
                addAt(w, x << 1, d1);
                addAt(w + 1, x >> 63, d1);
            }
        }
    }

    // A rule of several tokens over its places, as the token-at-a-time path does it.
    void applySparse(const KernelStep& st) {
        const KernelRule& r = st.rule;
        const uint32_t* first = sc_.cands.data() + sc_.candOffset[st.sparse];
        const uint32_t* last = sc_.cands.data() + sc_.candOffset[st.sparse + 1];
        if (first == last) return;
        const std::size_t m = r.m;
        auto& matches = sc_.matches;
        selectMatches(
            first, last, m, r.z, [this](std::size_t g) { return countAt(g); }, matches);
        for (uint32_t ci : matches) {
            if (r.hazLead && mayEndJoin(ci)) over_ = 1;
            if (r.hazTrail && mayStartJoin(ci + m)) over_ = 1;
        }
        if (over_) return;
        for (uint32_t ci : matches) {
            setCount(ci, countAt(ci) - r.z[0] + r.y[0]);
            for (std::size_t q = 1; q < m; ++q) setCount(ci + q, r.y[q]);
            setCount(ci + m, countAt(ci + m) - r.z[m] + r.y[m]);
        }
    }

    // One pass: the fused insert and remove steps, then the occurrences of every general rule's
    // tokens (the token sequence is fixed from here on), sorted by rule, in text order.
    void scan() {
        const auto& toks = sc_.toks;
        auto& gaps = sc_.gaps;
        const std::size_t n = toks.size();
        const Segment::CodeInfo* info = seg_.info.data();
        const Segment::GenEntry* list = seg_.genList.data();
        const int32_t* genCodes = seg_.genCodes.data();
        const uint32_t* pairOffset = seg_.pairOffset.data();
        const uint32_t* pairList = seg_.pairList.data();
        const std::size_t symbols = seg_.symbols;
        auto& pos = sc_.candPos;
        auto& rule = sc_.candRule;
        const std::size_t most = n * seg_.mostPerToken;
        if (pos.size() < most) {
            pos.resize(most);
            rule.resize(most);
        }
        uint32_t* posOut = pos.data();
        uint16_t* ruleOut = rule.data();
        std::size_t found = 0;
        std::size_t bytes = 0, marks = 0;
        uint32_t carried = 0;  // inserted after the previous token
        const Segment::CodeInfo* here = n ? &info[toks[0]] : nullptr;
        for (std::size_t i = 0; i < n; ++i) {
            const Segment::CodeInfo* next = i + 1 < n ? &info[toks[i + 1]] : &info[kNone];
            uint32_t g = gaps[i] + carried + here->before;
            g -= here->remove & static_cast<uint32_t>(g > 0);
            gaps[i] = g;
            marks += g;
            bytes += here->length;
            carried = here->after;
            const std::size_t a = here->symbol;
            const std::size_t b = i + 1 < n ? next->symbol : 0;
            here = next;
            if (!a) continue;
            for (uint32_t k = pairOffset[a * symbols + b], end = pairOffset[a * symbols + b + 1];
                 k < end; ++k) {
                const Segment::GenEntry& e = list[pairList[k]];
                if (e.m > 2) {
                    if (i + e.m > n) continue;
                    const int32_t* c = genCodes + e.codes;
                    std::size_t q = 2;
                    while (q < e.m && toks[i + q] == c[q]) ++q;
                    if (q < e.m) continue;
                }
                posOut[found] = static_cast<uint32_t>(i);
                ruleOut[found] = e.general;
                ++found;
            }
        }
        gaps[n] += carried;
        marks += gaps[n];
        tokenBytes_ = bytes;
        marks_ = marks;
        groupByRule(posOut, ruleOut, found, seg_.generals.size());
    }

    void applyInsert(const Step& st) {
        const auto& toks = sc_.toks;
        auto& gaps = sc_.gaps;
        for (std::size_t i = 0; i < toks.size(); ++i) {
            gaps[i] += st.before[toks[i]];
            gaps[i + 1] += st.after[toks[i]];
        }
        countMarks();
    }

    void applyRemove(const Step& st) {
        const auto& toks = sc_.toks;
        auto& gaps = sc_.gaps;
        for (std::size_t i = 0; i < toks.size(); ++i)
            gaps[i] -= st.remove[toks[i]] & static_cast<uint32_t>(gaps[i] > 0);
        countMarks();
    }

    void countMarks() {
        std::size_t marks = 0;
        for (uint32_t c : sc_.gaps) marks += c;
        marks_ = marks;
    }

    // A removed mark between these neighbours could leave them joined into an atomic token.
    bool mayEndJoin(std::size_t gap) const { return gap > 0 && plan_.endJoin[sc_.toks[gap - 1]]; }
    bool mayStartJoin(std::size_t gap) const {
        return gap < sc_.toks.size() && plan_.startJoin[sc_.toks[gap]];
    }

    bool applyGeneral(const Step& st) {
        const MarkRule& r = st.mark;
        const uint32_t* first = sc_.cands.data() + sc_.candOffset[st.general];
        const uint32_t* last = sc_.cands.data() + sc_.candOffset[st.general + 1];
        if (first == last) return true;
        auto& gaps = sc_.gaps;
        const std::size_t m = r.codes.size();
        auto& matches = sc_.matches;
        selectMatches(
            first, last, m, r.z, [&gaps](std::size_t g) { return gaps[g]; }, matches);
        for (uint32_t ci : matches) {
            if (r.hazLead && mayEndJoin(ci)) return false;
            if (r.hazTrail && mayStartJoin(ci + m)) return false;
        }
        long delta = 0;
        for (std::size_t k = 0; k <= m; ++k)
            delta += static_cast<long>(r.y[k]) - static_cast<long>(r.z[k]);
        marks_ = static_cast<std::size_t>(static_cast<long>(marks_) +
                                          delta * static_cast<long>(matches.size()));
        for (uint32_t ci : matches) {
            gaps[ci] = gaps[ci] - r.z[0] + r.y[0];
            for (std::size_t k = 1; k < m; ++k) gaps[ci + k] = r.y[k];
            gaps[ci + m] = gaps[ci + m] - r.z[m] + r.y[m];
        }
        return true;
    }

    bool applyPureMark(const Step& st) {
        const uint32_t k = st.mark.z[0], j = st.mark.y[0];
        auto& gaps = sc_.gaps;
        if (j == 0) {
            for (std::size_t g = 0; g < gaps.size(); ++g)
                if (gaps[g] >= k && gaps[g] % k == 0 && mayEndJoin(g) && mayStartJoin(g))
                    return false;
        }
        std::size_t marks = 0;
        if (k == 2 && j == 1) {
            for (uint32_t& c : gaps) marks += c = (c + 1) >> 1;
        } else {
            for (uint32_t& c : gaps) marks += c = c / k * j + c % k;
        }
        marks_ = marks;
        return true;
    }

    // t steps in a row that each halve every run of marks, rounding up: since nested ceilings of
    // divisions compose, that is one division by 2^t, rounding up.
    void applyHalvings(unsigned t) {
        std::size_t marks = 0;
        const uint32_t add = (1u << t) - 1;
        for (uint32_t& c : sc_.gaps) marks += c = static_cast<uint32_t>((uint64_t{c} + add) >> t);
        marks_ = marks;
    }

    std::size_t outputSize() const { return tokenBytes_ + marks_ * kMarkText.size(); }

    // Writes the tokens and marks; references are rewritten from their codes, eight bytes at a
    // time, so the buffer has 8 bytes of slack while it is written.
    void emit(std::string& out) const {
        static const RefTexts refs;
        const std::size_t old = out.size();
        const std::size_t size = outputSize();
        out.resize(old + size + 8);
        char* w = out.data() + old;
        const auto& toks = sc_.toks;
        const auto& gaps = sc_.gaps;
        const uint64_t* ref = refs.word.data();
        const uint64_t mark = ref[kMarkCode];
        for (std::size_t i = 0; i < toks.size(); ++i) {
            // Mostly no mark or one: write one anyway and keep it only if it is there.
            const uint32_t g = gaps[i];
            std::memcpy(w, &mark, 8);
            w += g ? 7 : 0;
            for (uint32_t more = g > 1 ? g - 1 : 0; more > 0; --more, w += 7)
                std::memcpy(w, &mark, 8);
            const Code c = toks[i];
            if (c < kLitBase) {
                std::memcpy(w, &ref[c], 8);
                w += 7;
            } else if (c < kEntityBase) {
                *w++ = static_cast<char>(c - kLitBase);
            } else {
                const std::string& en = plan_.entities[c - kEntityBase];
                std::memcpy(w, en.data(), en.size());
                w += en.size();
            }
        }
        for (uint32_t g = gaps.back(); g > 0; --g, w += 7) std::memcpy(w, &mark, 8);
        out.resize(old + size);
    }

    // The state is exact up to step s; the rest of the segment runs as literal passes.
    void finishLiterally(std::size_t s, std::string& out) const {
        std::string text;
        emit(text);
        const auto& rules = expandedRules();
        for (; s < seg_.steps.size(); ++s)
            for (int number : seg_.steps[s].rules) {
                const ExpandedRule& r = rules[number - 1];
                text = replaceAll(text, r.find, r.replace);
            }
        out += text;
    }

    const Plan& plan_;
    const Segment& seg_;
    Scratch& sc_;
    const Step* tail_ = nullptr;
    std::size_t protected_ = 0;
    Code* tk_ = nullptr;
    uint32_t* gp_ = nullptr;
    uint32_t* at_ = nullptr;
    uint32_t pos_ = 0;
    const char* in_ = nullptr;  // the block
    std::size_t inSize_ = 0;
    std::size_t readable_ = 0;  // bytes of the text after it
    bool rewriting_ = false, resume_ = true, dropMarks_ = false;
    std::size_t nt_ = 0, cap_ = 0;
    // The output's parts, kept up to date by every step: bytes of the tokens and the number of
    // marks.
    std::size_t tokenBytes_ = 0, marks_ = 0;
    bool kernel_ = true;
    int mostMarks_ = 3;
    std::size_t words_ = 0;  // the kernel's words of 64 tokens
    uint64_t over_ = 0;      // a count passed 3
};

// Appends the result of replaceAll(text, find, replace) to out.
void appendReplaced(std::string& out, std::string_view text, std::string_view find,
                    std::string_view replace) {
    const char first = find[0];
    std::size_t pos = 0;
    std::size_t scan = 0;
    while (true) {
        const void* hit =
            text.size() - scan >= find.size()
                ? std::memchr(text.data() + scan, first, text.size() - scan - find.size() + 1)
                : nullptr;
        if (!hit) break;
        const std::size_t at = static_cast<const char*>(hit) - text.data();
        if (std::memcmp(text.data() + at, find.data(), find.size()) == 0) {
            out.append(text.data() + pos, at - pos);
            out.append(replace);
            pos = scan = at + find.size();
        } else {
            scan = at + 1;
        }
    }
    out.append(text.data() + pos, text.size() - pos);
}

std::size_t blockEnd(std::string_view text, std::size_t pos, std::size_t target, const Plan& plan) {
    std::size_t i = pos + std::max<std::size_t>(target, 1) - 1;
    while (i < text.size() && !plan.barrier[static_cast<unsigned char>(text[i])]) ++i;
    return i < text.size() ? i + 1 : text.size();
}

}  // namespace

std::string compiledTransform(std::string_view text, const CompiledOptions& options) {
    const Plan& plan = thePlan();
    const auto& rules = expandedRules();
    std::string out;
    Scratch sc;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t end = blockEnd(text, pos, options.blockBytes, plan);
        const std::string_view block = text.substr(pos, end - pos);
        // Reserve once from the growth seen so far, so the result is not copied while it grows.
        if (out.capacity() < out.size() + 2 * block.size() + 64) {
            std::size_t want = out.size() + 2 * block.size() + 4096;
            if (pos > 0) {
                const double ratio = static_cast<double>(out.size()) / static_cast<double>(pos);
                want +=
                    static_cast<std::size_t>(static_cast<double>(text.size() - pos) * ratio * 1.02);
            }
            out.reserve(want);
        }
        if (block.size() >= std::numeric_limits<uint32_t>::max() / 2) {
            out += referenceTransform(block);  // token offsets are 32-bit
            pos = end;
            continue;
        }
        std::string_view cur = block;
        std::size_t si = 0;
        if (plan.fuseMarkRemoval) {
            const bool last = plan.segments.size() == 2;
            std::string& dst = last ? out : sc.bufA;
            if (!last) dst.clear();
            if (BlockRun(plan, plan.segments[1], sc, options)
                    .run(block, dst, true, text.size() - end)) {
                cur = dst;
                si = 2;
            }
        }
        for (; si < plan.segments.size(); ++si) {
            const Segment& seg = plan.segments[si];
            const bool last = si + 1 == plan.segments.size();
            std::string& dst = last ? out : (cur.data() == sc.bufA.data() ? sc.bufB : sc.bufA);
            if (!last) dst.clear();
            if (seg.literal) {
                const ExpandedRule& r = rules[seg.rule - 1];
                appendReplaced(dst, cur, r.find, r.replace);
            } else {
                BlockRun(plan, seg, sc, options).run(cur, dst, false);
            }
            cur = dst;
        }
        if (plan.segments.empty()) out.append(block);
        pos = end;
    }
    return out;
}

std::vector<int> compiledLiteralRules() { return thePlan().literalRules; }

std::vector<int> compiledKernelRules() {
    std::vector<int> out;
    for (const Segment& s : thePlan().segments) {
        if (s.literal || !s.kernel.usable) continue;
        for (int st : {s.insertStep, s.removeStep})
            if (st >= 0) out.insert(out.end(), s.steps[st].rules.begin(), s.steps[st].rules.end());
        for (std::size_t k = s.stepsFrom; k < s.steps.size(); ++k)
            out.insert(out.end(), s.steps[k].rules.begin(), s.steps[k].rules.end());
    }
    return out;
}

}  // namespace talvora
