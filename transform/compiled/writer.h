// The compiled engine's writers: a block's result from its token stream and mark counts, appended
// to the output. writeTokens writes every token from its code; writeSpans, for the kernel,
// copies the block's own bytes in stretches between the places that changed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "transform/compiled/bit_kernel.h"
#include "transform/compiled/out_buffer.h"
#include "transform/compiled/plan.h"
#include "transform/compiled/token_stream.h"

namespace talvora::compiled {

// How a writer spells Lao. utf8In: the block may hold UTF-8 characters that were read as
// references (a token copied from the block keeps its bytes). utf8Out: the marks, and the tokens
// written from their codes, as UTF-8 characters where lao_utf8.h maps the code.
struct LaoWriting {
    bool utf8In = false, utf8Out = false;
};

// The stream's tokens with stream.gaps marks before each (and after the last); size is the
// result's size in bytes with every token and mark as references (an upper bound with utf8Out).
void writeTokens(const TokenStream& stream, const Plan& plan, std::size_t size, OutBuffer& out,
                 LaoWriting lao = {});

struct SpanScratch {
    // Per word of 64 tokens: where a stretch of copied bytes ends (marks before the token, or a
    // token below), the tokens a rewrite made, and the resumes.
    std::vector<uint64_t> stops, made, resumes;
};

// The block with counts.at(i) marks before token i, where the stream still holds each token's
// place in the block (no pattern pass ran); marks is the sum of the counts.
void writeSpans(const TokenStream& stream, const Block& block, const CountPlanes& counts,
                std::size_t marks, const Plan& plan, const KernelPlan& kernel, SpanScratch& sc,
                OutBuffer& out, LaoWriting lao = {});

}  // namespace talvora::compiled
