#include "transform/compiled/bit_kernel.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <iterator>

#include "transform/compiled/simd.h"

namespace talvora::compiled {
namespace {

// std::popcount, inline also where the build may not use the processor's instruction (a call
// into the compiler's library then, for every word).
std::size_t bitCount(uint64_t x) {
#if defined(__POPCNT__)
    return static_cast<std::size_t>(std::popcount(x));
#else
    x -= (x >> 1) & 0x5555555555555555ull;
    x = (x & 0x3333333333333333ull) + ((x >> 2) & 0x3333333333333333ull);
    x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0Full;
    return static_cast<std::size_t>((x * 0x0101010101010101ull) >> 56);
#endif
}

// The gaps of a word whose counts (planes a, b) are at least z.
uint64_t atLeast(uint32_t z, uint64_t a, uint64_t b) {
    switch (z) {
        case 0: return ~0ull;
        case 1: return a | b;
        case 2: return b;
        default: return a & b;
    }
}

}  // namespace

// Adds d (-3 to 3) to the counts where q is set; a count above 3 sets over_.
void BitKernel::addAt(std::size_t w, uint64_t q, int d) {
    uint64_t& a = c_.p0[w];
    uint64_t& b = c_.p1[w];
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

void BitKernel::setCount(std::size_t g, uint32_t v) {
    if (v > 3) {
        over_ = 1;
        return;
    }
    const std::size_t w = g >> 6;
    const uint64_t bit = 1ull << (g & 63);
    c_.p0[w] = (c_.p0[w] & ~bit) | ((v & 1) ? bit : 0);
    c_.p1[w] = (c_.p1[w] & ~bit) | ((v & 2) ? bit : 0);
}

bool BitKernel::run() {
    const KernelPlan& k = k_;
    const auto& toks = s_.codes;
    const std::size_t n = toks.size();
    const std::size_t words = (n + 64) / 64 + 1;  // gaps 0 to n, then a word of zeros
    c_.words = words;
    auto& kv = sc_.view;
    kv.resize(words * 64 + 4);
    {
        // One load and one store a token; the rest is done 64 tokens at a time below.
        const uint32_t* table = k.packed.data();
        uint32_t* __restrict kvp = kv.data();
        const Code* __restrict tp = toks.data();
        // Eight at a time, all loads before the stores: one by one, each store held up the
        // next loads (a store's address may alias a later load until it is known).
        std::size_t i = 0;
        for (; i + 8 <= n; i += 8) {
            uint16_t c[8];
            uint32_t v[8];
            std::memcpy(c, tp + i, sizeof c);
            for (int k = 0; k < 8; ++k) v[k] = table[c[k]];
            std::memcpy(kvp + i, v, sizeof v);
        }
        for (; i < n; ++i) kvp[i] = table[tp[i]];
    }
    std::fill(kv.begin() + static_cast<std::ptrdiff_t>(n), kv.end(), 0u);
    auto& kc = sc_.symbols;
    auto& kf = sc_.flags;
    kc.resize(words * 64);
    kf.resize(words * 64);
    over_ = 0;
    const std::size_t symbols = k.symbols;
    c_.p0.assign(words, 0);
    c_.p1.assign(words, 0);
    sc_.masks.resize(symbols * words);
    sc_.endJoins.resize(words);
    sc_.startJoins.resize(words);
    sc_.pairStarts.resize(words);
    uint64_t* p0 = c_.p0.data();
    uint64_t* p1 = c_.p1.data();
    uint64_t* masks = sc_.masks.data();
    uint64_t* pairs = sc_.pairStarts.data();
    // Counts after the fused insert and remove (every gap starts empty: marks were dropped),
    // and the symbol masks.
    uint64_t carried = 0;
    for (std::size_t w = 0; w < words; ++w) {
        pairs[w] = splitKernelWords64(kv.data() + 64 * w, kc.data() + 64 * w, kf.data() + 64 * w);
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
        for (uint8_t sy : k.maskSymbols) masks[sy * words + w] = c.eq(sy);
    }
    collectSparse(n);
    for (const KernelStep& st : k.steps) {
        switch (st.kind) {
            case KernelKind::Dense: applyDense(st.rule); break;
            case KernelKind::DenseGroup: applyDenseGroup(st); break;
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
        }
        if (mostMarks_ < 3) {
            for (std::size_t w = 0; w < words; ++w)
                over_ |= mostMarks_ < 2 ? p1[w] : (p0[w] & p1[w]);
        }
    }
    if (over_) return false;
    std::size_t marks = 0;
    for (std::size_t w = 0; w < words; ++w) marks += bitCount(p0[w]) + 2 * bitCount(p1[w]);
    marks_ = marks;
    return true;
}

// Where a rule of several tokens could start: its first two tokens stand there, then the rest.
void BitKernel::collectSparse(std::size_t n) {
    const KernelPlan& k = k_;
    const auto& toks = s_.codes;
    auto& pos = sc_.found;
    auto& rule = sc_.foundRule;
    // The places whose pair has rules, kept without a branch (the mask's places have one or
    // none too irregularly for a branch to guess), then their rules.
    const std::size_t words = c_.words;
    auto& places = sc_.pairPlaces;
    if (places.size() < n + 1) places.resize(n + 1 + n / 2);  // grown once, never shrunk
    uint32_t* __restrict at = places.data();
    const uint8_t* psym = k.psym.data();
    const uint32_t* pairOffset = k.pairOffset.data();
    const std::size_t psyms = k.psyms;
    std::size_t np = 0;
    const Code* tp = toks.data();
    for (std::size_t w = 0; w < words; ++w) {
        // The word's places with rules as a mask first, then stored: a store among the lookups
        // can hold up the loads after it (where their addresses look alike to the processor).
        const Code* wt = tp + 64 * w;
        uint64_t any = 0;
        for (uint64_t bits = sc_.pairStarts[w]; bits; bits &= bits - 1) {
            const int b = std::countr_zero(bits);
            const std::size_t pair = psym[wt[b]] * psyms + psym[wt[b + 1]];
            any |= static_cast<uint64_t>(pairOffset[pair + 1] > pairOffset[pair]) << b;
        }
        for (; any; any &= any - 1)
            at[np++] = static_cast<uint32_t>(64 * w + std::countr_zero(any));
    }
    // At most pairMost candidates a place: the buffers have room for that (grown, never shrunk),
    // so that each rule's test adds its place without a branch.
    const std::size_t room = np * k.pairMost;
    if (pos.size() < room) {
        pos.resize(room + room / 2);
        rule.resize(room + room / 2);
    }
    uint32_t* __restrict fp = pos.data();
    uint16_t* __restrict fr = rule.data();
    std::size_t nf = 0;
    const auto* keys = k.pairKeys.data();
    for (std::size_t p = 0; p < np; ++p) {
        const uint32_t i = at[p];
        const std::size_t pair = psym[tp[i]] * psyms + psym[tp[i + 1]];
        const uint32_t from = k.pairOffset[pair], to = k.pairOffset[pair + 1];
        if (i + 10 <= n) {
            // The third to tenth tokens as two words: each rule (at most 8 tokens) is two
            // compares under its mask.
            uint64_t a, b;
            std::memcpy(&a, tp + i + 2, 8);
            std::memcpy(&b, tp + i + 6, 8);
            for (uint32_t e = from; e < to; ++e) {
                const auto& key = keys[e];
                fp[nf] = i;
                fr[nf] = k.pairRules[e].rule;
                nf += (((a ^ key[0]) & key[1]) | ((b ^ key[2]) & key[3])) == 0;
            }
            continue;
        }
        for (uint32_t e = from; e < to; ++e) {
            const RuleCodes& r = k.pairRules[e];
            if (i + r.m > n) continue;
            const int32_t* codes = k.pairCodes.data() + r.codes;
            std::size_t q = 2;
            while (q < r.m && toks[i + q] == codes[q]) ++q;
            if (q < r.m) continue;
            fp[nf] = i;
            fr[nf++] = r.rule;
        }
    }
    sc_.candidates.group(fp, fr, nf, k.sparseRules.size());
}

// A group over the union of its tokens. Its candidates are found once, on the counts from before
// it: its rules only take marks away, so no rule makes a candidate of a token that was none, and
// a candidate with no candidate beside it reads and writes gaps no other one touches, so it
// matches whatever the order. Those are applied in one go; the rare runs of candidates side by
// side are settled rule by rule in table order, as separate passes would.
void BitKernel::applyDenseGroup(const KernelStep& st) {
    const bool joins = groupJoinMasks(st);
    groupCandidates(st);
    if (!applyLoneGroupMatches(st, joins)) return;
    const auto& cand = sc_.groupMask;
    auto bit = [&](std::size_t t) { return (cand[t >> 6] >> (t & 63)) & 1; };
    for (std::size_t w = 0; w + 1 < c_.words; ++w) {
        for (uint64_t bits = sc_.groupRuns[w]; bits; bits &= bits - 1) {
            const std::size_t first = 64 * w + static_cast<std::size_t>(std::countr_zero(bits));
            std::size_t last = first + 1;
            while (bit(last + 1)) ++last;
            if (last == first + 1)
                settleGroupPair(st, first, joins);
            else
                settleGroupRun(st, first, last - first + 1, joins);
        }
    }
}

// The union of the group's tokens whose removal needs a neighbour checked, before and after
// (groupLead, groupTrail); false when none does.
bool BitKernel::groupJoinMasks(const KernelStep& st) {
    const std::size_t words = c_.words;
    bool joins = false;
    for (const KernelRule& g : st.group) joins |= g.hazLead || g.hazTrail;
    if (!joins) return false;
    auto& lead = sc_.groupLead;
    auto& trail = sc_.groupTrail;
    lead.assign(words, 0);
    trail.assign(words, 0);
    const uint64_t* masks = sc_.masks.data();
    for (const KernelRule& g : st.group) {
        const uint64_t* m = masks + g.sym * words;
        if (g.hazLead)
            for (std::size_t w = 0; w < words; ++w) lead[w] |= m[w];
        if (g.hazTrail)
            for (std::size_t w = 0; w < words; ++w) trail[w] |= m[w];
    }
    return true;
}

// groupMask: where a token of the group stands with the marks its slots need.
void BitKernel::groupCandidates(const KernelStep& st) {
    const std::size_t words = c_.words;
    const KernelRule& r = st.rule;
    auto& cand = sc_.groupMask;
    cand.resize(words);
    const uint64_t* p0 = c_.p0.data();
    const uint64_t* p1 = c_.p1.data();
    const uint32_t z0 = r.z[0], z1 = r.z[1];
    uint64_t* x = cand.data();
    if (st.symbolRange) {
        const uint8_t* sym = sc_.symbols.data();
        const auto span = static_cast<uint8_t>(st.last - st.first);
        for (std::size_t w = 0; w < words; ++w)
            x[w] = Bytes64(sym + 64 * w).inRange(st.first, span);
    } else {
        std::fill(cand.begin(), cand.end(), 0);
        const uint64_t* masks = sc_.masks.data();
        for (const KernelRule& g : st.group) {
            const uint64_t* m = masks + g.sym * words;
            for (std::size_t w = 0; w < words; ++w) x[w] |= m[w];
        }
    }
    for (std::size_t w = 0; w + 1 < words; ++w) {
        x[w] &= atLeast(z0, p0[w], p1[w]) &
                atLeast(z1, p0[w] >> 1 | p0[w + 1] << 63, p1[w] >> 1 | p1[w + 1] << 63);
    }
}

// Flags a join where a group's match at x takes a mark that kept its token apart from a neighbour.
void BitKernel::checkGroupJoins(std::size_t w, uint64_t x) {
    const uint64_t* ej = sc_.endJoins.data();
    const uint64_t* sj = sc_.startJoins.data();
    if (x & sc_.groupLead[w] & (ej[w] << 1 | (w ? ej[w - 1] >> 63 : 0))) over_ = 1;
    if (x & sc_.groupTrail[w] & (sj[w] >> 1 | sj[w + 1] << 63)) over_ = 1;
}

// Applies the candidates with no other beside them, and keeps the first of each run of them side
// by side in groupRuns; true when there are such runs.
bool BitKernel::applyLoneGroupMatches(const KernelStep& st, bool joins) {
    const std::size_t words = c_.words;
    const KernelRule& r = st.rule;
    const auto& cand = sc_.groupMask;
    const int d0 = static_cast<int>(r.y[0]) - static_cast<int>(r.z[0]);
    const int d1 = static_cast<int>(r.y[1]) - static_cast<int>(r.z[1]);
    auto& runs = sc_.groupRuns;
    runs.resize(words);
    runs[words - 1] = 0;
    bool sideBySide = false;
    const uint64_t* lead = sc_.groupLead.data();
    const uint64_t* trail = sc_.groupTrail.data();
    const uint64_t* ej = sc_.endJoins.data();
    const uint64_t* sj = sc_.startJoins.data();
    for (std::size_t w = 0; w + 1 < words; ++w) {
        const uint64_t x = cand[w];
        runs[w] = 0;
        if (!x) continue;
        const uint64_t left = x << 1 | (w ? cand[w - 1] >> 63 : 0);
        const uint64_t right = x >> 1 | cand[w + 1] << 63;
        const uint64_t alone = x & ~left & ~right;
        runs[w] = x & ~left & right;
        sideBySide |= alone != x;
        if (joins) {
            if (alone & lead[w] & (ej[w] << 1 | (w ? ej[w - 1] >> 63 : 0))) over_ = 1;
            if (alone & trail[w] & (sj[w] >> 1 | sj[w + 1] << 63)) over_ = 1;
        }
        if (d0) addAt(w, alone, d0);
        if (d1) {
            addAt(w, alone << 1, d1);
            addAt(w + 1, alone >> 63, d1);
        }
    }
    return sideBySide;
}

// Two candidates side by side, most runs: their rules in table order on the counts each finds,
// or one rule on both, the second matching on the counts from before it.
void BitKernel::settleGroupPair(const KernelStep& st, std::size_t first, bool joins) {
    const KernelRule& r = st.rule;
    const uint32_t z0 = r.z[0], z1 = r.z[1];
    const int d0 = static_cast<int>(r.y[0]) - static_cast<int>(z0);
    const int d1 = static_cast<int>(r.y[1]) - static_cast<int>(z1);
    const uint8_t* sym = sc_.symbols.data();
    uint32_t c[3] = {c_.at(first), c_.at(first + 1), c_.at(first + 2)};
    auto apply = [&](std::size_t g) {
        const std::size_t t = first + g;
        if (joins) checkGroupJoins(t >> 6, 1ull << (t & 63));
        c[g] = static_cast<uint32_t>(static_cast<int>(c[g]) + d0);
        c[g + 1] = static_cast<uint32_t>(static_cast<int>(c[g + 1]) + d1);
    };
    const uint8_t r0 = st.rank[sym[first]], r1 = st.rank[sym[first + 1]];
    if (r0 == r1) {
        const bool t0 = c[0] >= z0 && c[1] >= z1;
        const bool t1 = c[1] >= (t0 ? z0 + z1 : z0) && c[2] >= z1;
        if (t0) apply(0);
        if (t1) apply(1);
    } else {
        const std::size_t a = r0 < r1 ? 0 : 1, b = 1 - a;
        if (c[a] >= z0 && c[a + 1] >= z1) apply(a);
        if (c[b] >= z0 && c[b + 1] >= z1) apply(b);
    }
    for (std::size_t g = 0; g < 3; ++g) setCount(first + g, c[g]);
}

// A run of len candidates side by side: gaps first to first + len, rule after rule (those of the
// run's tokens, in table order), each matching on the counts before it, the second of two side
// by side only if their shared gap has marks for both. A rule's rank names it: one rule a token.
void BitKernel::settleGroupRun(const KernelStep& st, std::size_t first, std::size_t len,
                               bool joins) {
    const KernelRule& r = st.rule;
    const uint32_t z0 = r.z[0], z1 = r.z[1];
    const int d0 = static_cast<int>(r.y[0]) - static_cast<int>(z0);
    const int d1 = static_cast<int>(r.y[1]) - static_cast<int>(z1);
    const uint8_t* sym = sc_.symbols.data();
    // The run's gap counts before and after each rule, and its tokens' ranks, in buffers that
    // only grow.
    if (sc_.runRanks.size() < len) {
        sc_.runCounts.resize(len + 1);
        sc_.runBefore.resize(len + 1);
        sc_.runRanks.resize(len);
    }
    uint32_t* now = sc_.runCounts.data();
    uint32_t* before = sc_.runBefore.data();
    uint8_t* rank = sc_.runRanks.data();
    for (std::size_t g = 0; g <= len; ++g) now[g] = c_.at(first + g);
    for (std::size_t g = 0; g < len; ++g) rank[g] = st.rank[sym[first + g]];
    unsigned from = 0;  // the rules of the group before this one are done
    while (true) {
        unsigned next = 255;
        for (std::size_t g = 0; g < len; ++g)
            if (rank[g] >= from && rank[g] < next) next = rank[g];
        if (next == 255) break;
        from = next + 1;
        std::memcpy(before, now, (len + 1) * sizeof(uint32_t));
        bool taken = false;
        for (std::size_t g = 0; g < len; ++g) {
            taken = rank[g] == next && before[g] >= (taken ? z0 + z1 : z0) && before[g + 1] >= z1;
            if (!taken) continue;
            const std::size_t t = first + g;
            if (joins) checkGroupJoins(t >> 6, 1ull << (t & 63));
            // Never below 0: the match had at least z marks in each gap.
            now[g] = static_cast<uint32_t>(static_cast<int>(now[g]) + d0);
            now[g + 1] = static_cast<uint32_t>(static_cast<int>(now[g + 1]) + d1);
        }
    }
    for (std::size_t g = 0; g <= len; ++g) setCount(first + g, now[g]);
}

// A rule of one token over every 64 tokens at once: matches where the token stands with its two
// gaps' counts; two matches side by side share their middle gap only if it has marks for both,
// which is settled one token at a time in the rare words where that happens.
void BitKernel::applyDense(const KernelRule& r) {
    const std::size_t words = c_.words;
    const uint64_t* m = sc_.masks.data() + r.sym * words;
    uint64_t* p0 = c_.p0.data();
    uint64_t* p1 = c_.p1.data();
    const uint64_t* ej = sc_.endJoins.data();
    const uint64_t* sj = sc_.startJoins.data();
    const uint32_t z0 = r.z[0], z1 = r.z[1];
    const int d0 = static_cast<int>(r.y[0]) - static_cast<int>(z0);
    const int d1 = static_cast<int>(r.y[1]) - static_cast<int>(z1);
    // One pass: the matches of word w + 1 are found before word w's changes reach it, and word
    // w's counts before the rule are kept for settling neighbouring matches.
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
void BitKernel::applySparse(const KernelStep& st) {
    const KernelRule& r = st.rule;
    const uint32_t* first = sc_.candidates.begin(st.sparse);
    const uint32_t* last = sc_.candidates.end(st.sparse);
    if (first == last) return;
    const std::size_t m = r.m;
    auto& matches = sc_.matches;
    const CountPlanes& counts = c_;
    selectMatches(
        first, last, m, r.z, [&counts](std::size_t g) { return counts.at(g); }, matches);
    // A removed mark between these neighbours could leave them joined into an atomic token.
    const auto& toks = s_.codes;
    for (uint32_t ci : matches) {
        if (r.hazLead && ci > 0 && plan_.endJoin[toks[ci - 1]]) over_ = 1;
        if (r.hazTrail && ci + m < toks.size() && plan_.startJoin[toks[ci + m]]) over_ = 1;
    }
    if (over_) return;
    for (uint32_t ci : matches) {
        setCount(ci, c_.at(ci) - r.z[0] + r.y[0]);
        for (std::size_t q = 1; q < m; ++q) setCount(ci + q, r.y[q]);
        setCount(ci + m, c_.at(ci + m) - r.z[m] + r.y[m]);
    }
}

}  // namespace talvora::compiled
