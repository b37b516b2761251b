// The compiled engine's steps token at a time: pattern passes over the token stream, then the
// scan that applies the fused insert and remove steps and finds every general rule's candidates,
// then the remaining mark rules in table order on the gaps' counts. The path for every block
// the kernel (bit_kernel.h) does not take; it has no bound on the marks of a gap.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "transform/compiled/candidates.h"
#include "transform/compiled/plan.h"
#include "transform/compiled/token_stream.h"

namespace talvora::compiled {

struct TokenStepsScratch {
    TokenStream spare;                // a pattern pass's output, swapped in
    std::vector<uint32_t> found;      // the scan's candidates, in text order ...
    std::vector<uint16_t> foundRule;  // ... and their rules
    PlacesByRule candidates;
    std::vector<uint32_t> matches;
};

class TokenSteps {
public:
    TokenSteps(const Plan& plan, const Segment& seg, TokenStream& stream, TokenStepsScratch& sc)
        : plan_(plan), seg_(seg), s_(stream), sc_(sc) {}

    // A pattern step as a pass of its own. The tokens' places in the block are lost.
    void applyPatterns(const Step& st);
    // The scan, then the steps from the segment's stepsFrom on. Returns the segment's step count,
    // or the index of the step where a removal might join a new token: the stream is exact up
    // to that step, which the caller finishes with literal passes.
    std::size_t applyMarkSteps();

    // The result's size in bytes, kept up to date by every step.
    std::size_t outputSize() const { return tokenBytes_ + marks_ * kMarkText.size(); }

private:
    void scan();
    void applyInsert(const Step& st);
    void applyRemove(const Step& st);
    bool applyGeneral(const Step& st);
    bool applyPureMark(const Step& st);
    void applyHalvings(unsigned t);
    void countMarks();
    bool mayEndJoin(std::size_t gap) const;
    bool mayStartJoin(std::size_t gap) const;

    const Plan& plan_;
    const Segment& seg_;
    TokenStream& s_;
    TokenStepsScratch& sc_;
    // The output's parts: bytes of the tokens and the number of marks.
    std::size_t tokenBytes_ = 0, marks_ = 0;
};

}  // namespace talvora::compiled
