#include "transform/compiled/writer.h"

#include <array>
#include <bit>
#include <cstring>

#include "transform/compiled/references.h"
#include "transform/compiled/simd.h"
#include "transform/lao_utf8.h"

namespace talvora::compiled {
namespace {

// The three UTF-8 bytes of every Lao character and of the mark, and a fourth, as the word that
// holds them in memory order: one four-byte store writes one.
struct Utf8Texts {
    std::array<uint32_t, kLaoLastChar - kLaoFirstChar + 2> word{};  // the mark last
};

constexpr uint32_t utf8Word(int cp) {
    const unsigned char bytes[4] = {static_cast<unsigned char>(0xE0 | (cp >> 12)),
                                    static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F)),
                                    static_cast<unsigned char>(0x80 | (cp & 0x3F)), 0};
    uint32_t w = 0;
    for (int k = 0; k < 4; ++k) w |= uint32_t{bytes[k]} << (kLittleEndian ? 8 * k : 24 - 8 * k);
    return w;
}

constexpr Utf8Texts makeUtf8Texts() {
    Utf8Texts t;
    for (int cp = kLaoFirstChar; cp <= kLaoLastChar; ++cp)
        t.word[cp - kLaoFirstChar] = utf8Word(cp);
    t.word.back() = utf8Word(kMarkChar);
    return t;
}

constexpr Utf8Texts kUtf8Texts = makeUtf8Texts();
constexpr std::size_t kUtf8Length = 3;

// Writes code c's UTF-8 character at w when it has one (four bytes stored), returning its
// length; else 0 and nothing written.
inline std::size_t putUtf8(char* w, Code c) {
    const unsigned k = static_cast<unsigned>(c) - kLaoFirstChar;
    if (k < kLaoLastChar - kLaoFirstChar + 1) {
        std::memcpy(w, &kUtf8Texts.word[k], 4);
        return kUtf8Length;
    }
    if (c == kMarkCode) {
        std::memcpy(w, &kUtf8Texts.word.back(), 4);
        return kUtf8Length;
    }
    return 0;
}

// References are written from their codes eight bytes at a time, so the buffer has 8 bytes of
// slack while it is written.
template <bool kUtf8Out>
void writeTokensAs(const TokenStream& stream, const Plan& plan, std::size_t size, OutBuffer& out) {
    char* const start = out.room(size + 8);
    char* w = start;
    const auto& toks = stream.codes;
    const auto& gaps = stream.gaps;
    const uint64_t* ref = kRefTexts.word.data();
    const uint64_t mark = kUtf8Out ? uint64_t{kUtf8Texts.word.back()} : ref[kMarkCode];
    const std::size_t markLength = kUtf8Out ? kUtf8Length : 7;
    for (std::size_t i = 0; i < toks.size(); ++i) {
        // Mostly no mark or one: write one anyway and keep it only if it is there.
        const uint32_t g = gaps[i];
        std::memcpy(w, &mark, 8);
        w += g ? markLength : 0;
        for (uint32_t more = g > 1 ? g - 1 : 0; more > 0; --more, w += markLength)
            std::memcpy(w, &mark, 8);
        const Code c = toks[i];
        if (c < kLitBase) {
            if constexpr (kUtf8Out) {
                if (const std::size_t len = putUtf8(w, c)) {
                    w += len;
                    continue;
                }
            }
            std::memcpy(w, &ref[c], 8);
            w += 7;
        } else if (c < kEntityBase) {
            *w++ = static_cast<char>(c - kLitBase);
        } else {
            const std::string& en = plan.entities[c - kEntityBase];
            std::memcpy(w, en.data(), en.size());
            w += en.size();
        }
    }
    for (uint32_t g = gaps.back(); g > 0; --g, w += markLength) std::memcpy(w, &mark, 8);
    out.setEnd(kUtf8Out ? w : start + size);
}

// The stops of the span writer, a bit a token in words of 64: tokens with marks before them
// (either count plane), tokens a rewrite made (made) and tokens where copying the block's bytes
// starts again (resumes).
void markStops(const TokenStream& stream, const CountPlanes& counts, SpanScratch& sc) {
    const std::size_t words = counts.words;
    sc.stops.resize(words);
    sc.made.assign(words, 0);
    sc.resumes.assign(words, 0);
    uint64_t* made = sc.made.data();
    uint64_t* resumes = sc.resumes.data();
    for (uint32_t t : stream.rewritten) made[t >> 6] |= 1ull << (t & 63);
    for (uint32_t t : stream.resumes) resumes[t >> 6] |= 1ull << (t & 63);
    for (std::size_t w = 0; w < words; ++w)
        sc.stops[w] = counts.p0[w] | counts.p1[w] | made[w] | resumes[w];
}

// Writes the text of code c, a token a rewrite made, at w (8 bytes of slack); returns the end.
template <bool kUtf8Out>
inline char* writeMade(char* w, Code c, const KernelCode& e, const Plan& plan) {
    if constexpr (kUtf8Out)
        if (const std::size_t len = c < kLitBase ? putUtf8(w, c) : 0) return w + len;
    if (e.kind == kTextInline) {
        std::memcpy(w, &e.text, 8);
        return w + e.length;
    }
    if (e.kind == kTextOtherRef) {
        std::memcpy(w, &kRefTexts.word[c], 8);
        return w + 7;
    }
    const std::string& en = plan.entities[c - kEntityBase];
    std::memcpy(w, en.data(), en.size());
    return w + en.size();
}

// Copies len bytes from "from" to w and returns w's new end; with overread, 64 bytes a step (both
// sides then have that much room past the stretch).
inline char* copyStretch(char* w, const char* from, std::size_t len, bool overread) {
    if (overread) {
        std::size_t q = 0;
        do {
            std::memcpy(w + q, from + q, 64);
            q += 64;
        } while (q < len);
    } else {
        copyShort(w, from, len);
    }
    return w + len;
}

// Writes the g marks of a gap (g at most 3) at w, returning the end: three are stored whatever
// g is, and g of them kept.
inline char* putMarks(char* w, uint64_t mark, std::size_t markLength, uint32_t g) {
    std::memcpy(w, &mark, 8);
    std::memcpy(w + markLength, &mark, 8);
    std::memcpy(w + 2 * markLength, &mark, 8);
    return w + markLength * g;
}

// A stretch ends at a gap with marks, at a dropped mark and around the tokens a rewrite made,
// which are written from their codes. Where the text goes on for 64 bytes after the block, a
// stretch is copied 64 bytes at a time and read past its end (most are shorter: one step).
template <bool kUtf8In, bool kUtf8Out>
void writeSpansAs(const TokenStream& stream, const Block& block, const CountPlanes& counts,
                  std::size_t marks, const Plan& plan, const KernelPlan& k, SpanScratch& sc,
                  OutBuffer& out) {
    const std::size_t n = stream.size();
    const std::size_t words = counts.words;
    markStops(stream, counts, sc);
    const uint64_t* hot = sc.stops.data();
    const uint64_t* made = sc.made.data();
    const uint64_t* resumes = sc.resumes.data();
    // At most: the block's bytes, the rewrites' texts and the marks (fillers have no length of
    // their own, so the tokens' lengths would not do).
    const std::size_t size =
        block.bytes.size() + stream.rewritten.size() * kLongestToken + marks * kMarkText.size();
    constexpr std::size_t kSlack = 64;
    char* w = out.room(size + kSlack);
    const Code* toks = stream.codes.data();
    const uint32_t* at = stream.at.data();
    const char* in = block.bytes.data();
    const bool overread = block.readableAfter >= 64;
    const KernelCode* table = k.code.data();
    // Copies, like these pointers: the byte stores could alias members, which would then be read
    // again at every stop.
    const CodeIndex index = k.index;
    const uint64_t* p0 = counts.p0.data();
    const uint64_t* p1 = counts.p1.data();
    auto count = [&](std::size_t g) {
        return static_cast<uint32_t>(((p0[g >> 6] >> (g & 63)) & 1) |
                                     (((p1[g >> 6] >> (g & 63)) & 1) << 1));
    };
    const uint64_t mark = kUtf8Out ? uint64_t{kUtf8Texts.word.back()} : kRefTexts.word[kMarkCode];
    const std::size_t markLength = kUtf8Out ? kUtf8Length : 7;
    auto bit = [](const uint64_t* m, std::size_t t) { return (m[t >> 6] >> (t & 63)) & 1; };
    auto copy = [&](std::size_t from, std::size_t to) {
        w = copyStretch(w, in + from, to - from, overread);
    };
    auto writeMarks = [&](uint32_t g) { w = putMarks(w, mark, markLength, g); };
    std::size_t cursor = 0;
    // Up to the end of token t: the stretch before a place where copying starts again.
    // A reference's code read from a UTF-8 character is three bytes of the block (lao_utf8.h).
    auto lengthOf = [&](std::size_t t) -> std::size_t {
        if constexpr (kUtf8In)
            if (toks[t] < kLitBase && static_cast<unsigned char>(in[at[t]]) >= 0x80)
                return kUtf8Length;
        return table[index(toks[t])].length;
    };
    auto copyThrough = [&](std::size_t t) { copy(cursor, at[t] + lengthOf(t)); };
    // A stop at a token of the block's own: the stretch before it, then its g marks. Where
    // copying starts again there, the stretch ends with the token before, unless a rewrite made
    // that one (its text is written already).
    auto ownStop = [&](std::size_t i, bool again, uint32_t g) {
        if (!again)
            copy(cursor, at[i]);
        else if (i > 0 && !bit(made, i - 1))
            copyThrough(i - 1);
        writeMarks(g);
        cursor = at[i];
    };
    for (std::size_t wd = 0; wd < words; ++wd) {
        uint64_t h = hot[wd];
        if (!h) continue;
        if (!made[wd]) {
            // No token a rewrite made, the common word: each stop copies the stretch before it
            // and writes its marks, read from this word's counts. Where copying starts again
            // (after a dropped mark, now and then), the stretch ends with the token before.
            if (64 * wd + 64 > n) h &= n > 64 * wd ? (1ull << (n - 64 * wd)) - 1 : 0;
            const uint64_t a = p0[wd], b = p1[wd], again = resumes[wd];
            for (; h; h &= h - 1) {
                const unsigned slot = static_cast<unsigned>(std::countr_zero(h));
                ownStop(64 * wd + slot, (again >> slot) & 1,
                        static_cast<uint32_t>(((a >> slot) & 1) | (((b >> slot) & 1) << 1)));
            }
            continue;
        }
        for (; h; h &= h - 1) {
            const std::size_t i = 64 * wd + static_cast<std::size_t>(std::countr_zero(h));
            if (i >= n) break;
            if (!bit(made, i)) {
                ownStop(i, bit(resumes, i), count(i));
                continue;
            }
            // A token a rewrite made: the stretch before it and its marks, then its text.
            if (i > 0 && !bit(made, i - 1)) copyThrough(i - 1);
            writeMarks(count(i));
            const Code c = toks[i];
            w = writeMade<kUtf8Out>(w, c, table[index(c)], plan);
        }
    }
    if (n > 0 && !bit(made, n - 1)) copyThrough(n - 1);
    for (uint32_t g = count(n); g > 0; --g, w += markLength) std::memcpy(w, &mark, 8);
    out.setEnd(w);
}

}  // namespace

void writeTokens(const TokenStream& stream, const Plan& plan, std::size_t size, OutBuffer& out,
                 LaoWriting lao) {
    if (lao.utf8Out)
        writeTokensAs<true>(stream, plan, size, out);
    else
        writeTokensAs<false>(stream, plan, size, out);
}

void writeSpans(const TokenStream& stream, const Block& block, const CountPlanes& counts,
                std::size_t marks, const Plan& plan, const KernelPlan& k, SpanScratch& sc,
                OutBuffer& out, LaoWriting lao) {
    if (!lao.utf8In)
        writeSpansAs<false, false>(stream, block, counts, marks, plan, k, sc, out);
    else if (!lao.utf8Out)
        writeSpansAs<true, false>(stream, block, counts, marks, plan, k, sc, out);
    else
        writeSpansAs<true, true>(stream, block, counts, marks, plan, k, sc, out);
}

}  // namespace talvora::compiled
