// The compiled engine's bit kernel: a segment's mark rules 64 tokens at a time, on the token
// stream of a block whose marks the tokenizer dropped (every gap starts empty).
//
// Layout. Gap g (the gap before token g; gap n follows the last token) is bit g % 64 of word
// g / 64 in two bit planes: p0 holds the low bit of its mark count and p1 the high bit, so a
// gap holds 0 to 3 marks and one word operation reads or sets the counts of 64 gaps. Each symbol
// a rule names (kernel_builder.cpp gives every token code a rule needs a symbol) has a mask per
// word, bit i set where token i has that symbol; so the gap before token i is bit i of the
// token's mask and the gap after it is bit i + 1, which is why a rule's right-hand slot is its
// mask shifted up by one, with bit 63 carried into bit 0 of the next word. Adding a mark to the
// gaps of a mask q is a two-bit ripple add: the carry out of p0 (p0 & q) toggles p1, and a carry
// out of p1 means a count above 3 (over), which sends the block back to the token-at-a-time path.
// Taking a mark away is the same with a borrow (q & ~p0 toggles p1), applied only where a count
// is not 0. The arrays have one word beyond gap n, always zero, so that every word w can read
// word w + 1 without a test.
//
// Rules of one token (Dense) run on whole words: their matches are where the token's mask meets
// the slots' counts; two matches side by side that would share their middle gap's marks are
// settled bit by bit in the rare words that hold them. Rules of several tokens (Sparse) run over
// the places where their first two tokens stand: where a token of a class of first tokens is
// followed by one that some rule has follow that class (KernelPlan::packed, 64 tokens at a
// time), the pair is looked up. Consecutive rules of one token that cannot see each other's changes
// run as one (a DenseGroup).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "transform/compiled/candidates.h"
#include "transform/compiled/plan.h"
#include "transform/compiled/token_stream.h"

namespace talvora::compiled {

// The gaps' mark counts, words words of 64 gaps in two planes (the layout above).
struct CountPlanes {
    std::vector<uint64_t> p0, p1;
    std::size_t words = 0;

    uint32_t at(std::size_t g) const {
        const std::size_t w = g >> 6, b = g & 63;
        return static_cast<uint32_t>(((p0[w] >> b) & 1) | (((p1[w] >> b) & 1) << 1));
    }
};

struct KernelScratch {
    // Per token: its KernelPlan::packed, then zeros up to one beyond the last word's end; and
    // its symbol and flags apart, a byte each.
    std::vector<uint32_t> view;
    std::vector<uint8_t> symbols, flags;
    // Per word: each symbol's mask (symbol s of word w at s * words + w), and where removing a
    // mark before or after the token could join it with its neighbour.
    std::vector<uint64_t> masks, endJoins, startJoins;
    // Per word: where a token of a class of first tokens is followed by one that some rule has
    // follow that class (KernelPlan::packed; the places to look up in the pair lists).
    std::vector<uint64_t> pairStarts;
    std::vector<uint32_t> pairPlaces;  // those whose pair has rules
    std::vector<uint32_t> found;       // sparse rules' candidates in text order ...
    std::vector<uint16_t> foundRule;   // ... and their rules
    PlacesByRule candidates;
    // A dense group's candidates, and the counts of a run of them side by side.
    std::vector<uint64_t> groupMask, groupLead, groupTrail, groupRuns;
    std::vector<uint32_t> runCounts, runBefore;
    std::vector<uint8_t> runRanks;
    std::vector<uint32_t> matches;
};

class BitKernel {
public:
    BitKernel(const Plan& plan, const KernelPlan& kernel, const TokenStream& stream,
              KernelScratch& sc, CountPlanes& counts, int mostMarks)
        : plan_(plan), k_(kernel), s_(stream), sc_(sc), c_(counts), mostMarks_(mostMarks) {}

    // The steps from the fused insert and remove on. False where a count would pass 3 (or
    // mostMarks), or a removed mark might join its neighbours: the block then runs token at a
    // time. On true the counts are final and marks() is their sum.
    bool run();
    std::size_t marks() const { return marks_; }

private:
    void addAt(std::size_t w, uint64_t q, int d);
    void setCount(std::size_t g, uint32_t v);
    void collectSparse(std::size_t n);
    void applyDense(const KernelRule& r);
    void applyDenseGroup(const KernelStep& st);
    bool groupJoinMasks(const KernelStep& st);
    void groupCandidates(const KernelStep& st);
    void checkGroupJoins(std::size_t w, uint64_t x);
    bool applyLoneGroupMatches(const KernelStep& st, bool joins);
    void settleGroupPair(const KernelStep& st, std::size_t first, bool joins);
    void settleGroupRun(const KernelStep& st, std::size_t first, std::size_t len, bool joins);
    void applySparse(const KernelStep& st);

    const Plan& plan_;
    const KernelPlan& k_;
    const TokenStream& s_;
    KernelScratch& sc_;
    CountPlanes& c_;
    int mostMarks_;
    uint64_t over_ = 0;  // a count passed 3, or a removal might join
    std::size_t marks_ = 0;
};

}  // namespace talvora::compiled
