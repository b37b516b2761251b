#include "transform/compiled/tokenizer.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <string>

#include "transform/compiled/references.h"
#include "transform/compiled/simd.h"

namespace talvora::compiled {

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

void Tokenizer::grow(std::size_t want) {
    out_.codes.resize(want);
    out_.gaps.resize(want + 1);
    out_.at.resize(want);
    tk_ = out_.codes.data();
    gp_ = out_.gaps.data();
    at_ = out_.at.data();
    cap_ = want;
}

// One token at i (a reference, an entity or a one-byte token, or a dropped mark) and, after a
// reference, the plain references that follow it. Returns the index after them, or npos when a
// mark cannot be dropped without maybe joining its neighbours.
std::size_t Tokenizer::tokenAt(const char* b, std::size_t n, std::size_t i, const Step* map,
                               std::size_t slack) {
    const uint8_t* cls = plan_.cls.data();
    const uint8_t c = cls[static_cast<unsigned char>(b[i])];
    pos_ = static_cast<uint32_t>(i);
    if (c == kClsLit) {
        pushMatched(kLitBase + static_cast<unsigned char>(b[i]));
        return i + 1;
    }
    if (c == kClsAmp) {
        int code;
        if (kLittleEndian && i + 8 <= n ? refAt8(b + i, code) : i + 7 <= n && refAt(b + i, code)) {
            if (code == kMarkCode) {
                if (!dropMarks_) {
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
                const bool gaps = !dropMarks_;
                while (i + 8 <= n && nt < stop && refAt8(b + i, code) && kinds[code] == kRefPlain) {
                    tk[nt] = static_cast<Code>(code);
                    at[nt] = static_cast<uint32_t>(i);
                    ++nt;
                    if (gaps) gp[nt] = 0;
                    i += 7;
                }
                if (nt > first && resume_) {
                    out_.resumes.push_back(static_cast<uint32_t>(first));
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

bool Tokenizer::run(std::string_view in, bool dropMarks, [[maybe_unused]] bool withFillers) {
    const Step* map = seg_.mapStep >= 0 ? &seg_.steps[seg_.mapStep] : nullptr;
    tail_ = seg_.tailStep >= 0 ? &seg_.steps[seg_.tailStep] : nullptr;
    protected_ = 0;
    const std::size_t slack = seg_.tokensPerInputToken + 1;
    grow(std::max(in.size() / 4, out_.codes.size()) + 64 * slack + 16);
    out_.rewritten.clear();
    out_.resumes.clear();
    resume_ = true;  // the first token
    rewriting_ = false;
    dropMarks_ = dropMarks;
    nt_ = 0;
    gp_[0] = 0;
    const char* b = in.data();
    const std::size_t n = in.size();
    std::size_t i = 0;
#if defined(__SSE2__)
    if (dropMarks && kLittleEndian) {
        // 64 bytes at a time: the places of "&#" with ';' five bytes on are where references
        // start, every byte no reference covers starts a one-byte token. Any other '&' (an
        // entity, a lone '&'), a reference-shaped place without four digits and a reference
        // that needs more than its code go the general way, one token, and the fast loop goes on
        // after it.
        const uint8_t* fastKind = seg_.fastKind.data();
        const bool fillers = withFillers && seg_.kernel.fillers;
        for (std::size_t q = 0; q + 80 <= n; q += 64) {
            if (i >= q + 64) continue;
            const char* c = b + q;
            const uint64_t amp = byteMask(c, '&');
            const uint64_t refs = amp & byteMask(c + 1, '#') & byteMask(c + 6, ';');
            const uint64_t others = amp & ~refs;  // entities and lone '&'
            uint64_t cover = 0;
            for (int k = 1; k <= 6; ++k) cover |= refs << k;
            // Stretches of the chunk in the fast loop, each up to a token the general way takes.
            while (i < q + 64) {
                if (cap_ - nt_ < 64 * slack + 16) grow(2 * cap_);
                if ((cover >> (i - q)) & 1) {
                    // Inside a reference-shaped place that the general way took otherwise.
                    i = tokenAt(b, n, i, map, slack);
                    if (i == std::string_view::npos) return false;
                    continue;
                }
                uint64_t starts = ~cover & (~0ull << (i - q));
                const uint64_t later = others & (~0ull << (i - q));
                std::size_t stop = q + 64;  // the next token the general way takes
                if (later) {
                    stop = q + static_cast<std::size_t>(std::countr_zero(later));
                    starts &= (1ull << (stop - q)) - 1;
                }
                // One-byte tokens with no reference or entity on either side take part in no
                // match and hold no mark: a run of them becomes one filler token. The first and
                // last tokens taken here, whose neighbours lie outside, stay.
                uint64_t fill = 0;
                const uint64_t single = starts & ~refs;
                // A dropped token has one-byte tokens on both sides: three in a row at least.
                if (fillers && (single & (single << 1) & (single << 2))) {
                    const uint64_t keep = (cover << 1) | (amp >> 1) | (starts & (0 - starts)) |
                                          (1ull << (63 - std::countl_zero(starts)));
                    const uint64_t drop = single & ~keep;
                    fill = drop & ~(drop << 1);
                    starts &= ~(drop & ~fill);
                }
                Code* tk = tk_;
                uint32_t* at0 = at_;
                std::size_t nt = nt_;
                unsigned prevKind = fastKind[nt ? tk[nt - 1] : static_cast<Code>(kNone)];
                // Few values live here, so that the loop keeps them in registers: where the
                // stretch ends (i) is worked out after it.
                while (starts) {
                    const unsigned at = static_cast<unsigned>(std::countr_zero(starts));
                    // Four references side by side, the bulk of a Lao page, decoded together.
                    constexpr uint64_t kFour = 1 | 1ull << 7 | 1ull << 14 | 1ull << 21;
                    if (((refs & starts) >> at & kFour) == kFour) {
                        Code* four = tk + nt;
                        if (decodeFourRefs(c + at, four)) {
                            // The four kinds a byte each in one word, and beside each the
                            // kind before it: needsGeneralWay on all four at once.
                            const uint32_t kinds = static_cast<uint32_t>(fastKind[four[0]]) |
                                                   static_cast<uint32_t>(fastKind[four[1]]) << 8 |
                                                   static_cast<uint32_t>(fastKind[four[2]]) << 16 |
                                                   static_cast<uint32_t>(fastKind[four[3]]) << 24;
                            const uint32_t k3 = kinds >> 24;
                            if (!needsGeneralWay4(kinds, kinds << 8 | prevKind)) {
                                const uint32_t p0 = static_cast<uint32_t>(q + at);
                                for (uint32_t k = 0; k < 4; ++k) at0[nt + k] = p0 + 7 * k;
                                nt += 4;
                                starts &= ~(kFour << at);
                                prevKind = k3;
                                continue;
                            }
                        }
                    }
                    starts &= starts - 1;
                    uint64_t v;
                    std::memcpy(&v, c + at, 8);
                    const bool isRef = (refs >> at) & 1;
                    const Digits4 digits = decodeDigits4(static_cast<uint32_t>(v >> 16));
                    // Any other byte is a one-byte token of its own (an opaque byte too, which
                    // matches no rule either way), or starts a filler.
                    const bool isFill = (fill >> at) & 1;
                    const Code code = static_cast<Code>(isRef    ? digits.value
                                                        : isFill ? kNone
                                                                 : kLitBase + (v & 0xFF));
                    const unsigned kind = fastKind[code];
                    if (isRef && (!digits.ok || needsGeneralWay(kind, prevKind))) {
                        // Not four digits, or a mark, a rewrite or maybe the end of a tail's
                        // find: the general way.
                        stop = q + at;
                        break;
                    }
                    tk[nt] = code;
                    at0[nt] = static_cast<uint32_t>(q + at);
                    ++nt;
                    prevKind = kind;
                }
                if (nt > nt_) {
                    if (resume_) {
                        out_.resumes.push_back(static_cast<uint32_t>(nt_));
                        resume_ = false;
                    }
                    // After the last token, never a filler (the chunk's last start stays).
                    i = at0[nt - 1] + (tk[nt - 1] < kLitBase ? 7 : 1);
                }
                nt_ = nt;
                if (stop >= q + 64) break;
                // The tokens before stop are taken, and a dropped run of bytes never ends
                // there (the byte before an '&' stays), so i is stop.
                i = tokenAt(b, n, i, map, slack);
                if (i == std::string_view::npos) return false;
            }
        }
    }
#endif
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
