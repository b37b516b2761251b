// Runs the plan of plan.h over a text, block by block: the tokenizer, then the steps (64 tokens
// at a time in the bit kernel where a block allows it, token at a time otherwise) and a writer.
#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "transform/compiled/bit_kernel.h"
#include "transform/compiled/out_buffer.h"
#include "transform/compiled/plan.h"
#include "transform/compiled/seam_cut.h"
#include "transform/compiled/token_steps.h"
#include "transform/compiled/token_stream.h"
#include "transform/compiled/tokenizer.h"
#include "transform/compiled/writer.h"
#include "transform/compiled_engine.h"
#include "transform/expanded_rules.h"
#include "transform/lao_utf8.h"
#include "transform/reference_engine.h"
#include "transform/reuse_pool.h"

namespace talvora {
namespace {

using namespace compiled;

// What one block's run reuses from the last: each part's own buffers.
struct Scratch {
    TokenStream stream;
    TokenStepsScratch steps;
    KernelScratch kernel;
    CountPlanes counts;
    SpanScratch spans;
    OutBuffer bufA, bufB;  // the results of segments before the last
};

// Scratch grown for a block far larger than the usual is let go at the end of its call.
constexpr std::size_t kKeptBlockBytes = std::size_t{1} << 20;

// How the blocks' Lao is read and written: the UTF-8 characters taken for references, and
// whether the marks and every Lao character are written as UTF-8 characters.
struct LaoIo {
    Utf8Read read = Utf8Read::None;
    bool utf8Out = false;
    LaoWriting writing() const { return {read != Utf8Read::None, utf8Out}; }
};

// Appends laoReferencesToChars(text) to out.
void appendLaoChars(OutBuffer& out, std::string_view text) {
    char* w = out.room(text.size());
    out.setEnd(w + laoReferencesToCharsAt(text, w));
}

// A block read as UTF-8 the plain way: mapped to references, converted, mapped back.
void appendConverted(const Plan& plan, std::string_view block, LaoIo io, OutBuffer& out) {
    std::string refs(block.size() / 3 * 7 + block.size() % 3, '\0');
    refs.resize(laoCharsToReferencesAt(block, refs.data(), io.read == Utf8Read::Marks));
    const std::string result = compiledTransform(refs, plan);
    if (io.utf8Out)
        appendLaoChars(out, result);
    else
        out.append(result);
}

// The state is exact up to step s; the rest of the segment runs as literal passes.
void finishLiterally(const Plan& plan, const Segment& seg, std::size_t s, std::string text,
                     OutBuffer& out) {
    for (; s < seg.steps.size(); ++s)
        for (int rule : seg.steps[s].rules) {
            const ExpandedRule& r = plan.table[rule];
            text = replaceAll(text, r.find, r.replace);
        }
    out.append(text);
}

// Appends a compiled segment's result on the block to out. With dropMarks the tokenizer also
// removes every mark first; it gives up (false, nothing appended) where a removal could join its
// neighbours.
// With io reading UTF-8, the block's copied bytes may hold Lao references, which utf8Out then
// maps after the writer (only where the tokenizer took one).
bool runSegment(const Plan& plan, const Segment& seg, const Block& block, bool dropMarks,
                const CompiledOptions& options, Scratch& sc, OutBuffer& out, LaoIo io = {}) {
    TokenStream& stream = sc.stream;
    Tokenizer tokenizer(plan, seg, stream);
    const bool tryKernel = dropMarks && options.bitKernel && seg.kernel.usable;
    if (!tokenizer.run(block.bytes, dropMarks, tryKernel, io.read)) return false;
    if (dropMarks && !tryKernel) std::fill(stream.gaps.begin(), stream.gaps.end(), 0u);
    TokenSteps steps(plan, seg, stream, sc.steps);
    for (std::size_t s = seg.passesFrom; s < seg.passesTo; ++s) steps.applyPatterns(seg.steps[s]);
    if (tryKernel) {
        BitKernel kernel(plan, seg.kernel, stream, sc.kernel, sc.counts, options.kernelMostMarks);
        if (kernel.run()) {
            if (io.utf8Out && tokenizer.tookLaoReference()) {
                sc.bufB.clear();
                writeSpans(stream, block, sc.counts, kernel.marks(), plan, seg.kernel, sc.spans,
                           sc.bufB, io.writing());
                appendLaoChars(out, sc.bufB.view());
                return true;
            }
            writeSpans(stream, block, sc.counts, kernel.marks(), plan, seg.kernel, sc.spans, out,
                       io.writing());
            return true;
        }
        // Token at a time from the start, without fillers.
        tokenizer.run(block.bytes, dropMarks, false, io.read);
        std::fill(stream.gaps.begin(), stream.gaps.end(), 0u);
    }
    const std::size_t done = steps.applyMarkSteps();
    if (done < seg.steps.size()) {
        OutBuffer text;
        writeTokens(stream, plan, steps.outputSize(), text);
        if (!io.utf8Out) {
            finishLiterally(plan, seg, done, std::string(text.view()), out);
            return true;
        }
        OutBuffer refs;
        finishLiterally(plan, seg, done, std::string(text.view()), refs);
        appendLaoChars(out, refs.view());
        return true;
    }
    writeTokens(stream, plan, steps.outputSize(), out, io.writing());
    return true;
}

// Appends the result of replaceAll(text, find, replace) to out.
void appendReplaced(OutBuffer& out, std::string_view text, std::string_view find,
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

// A block without a barrier is cut where seamCut allows once it would pass this many times the
// block size, so that its scratch stays bounded on pages such as one letter repeated.
constexpr std::size_t kStretchBlocks = 16;
constexpr std::size_t kLeastStretch = 1024;

// What the last blocks found of a stretch without a barrier: where it has none up to, and
// whether no cut held far from a block's start there.
struct Stretch {
    std::size_t clearUntil = 0;
    bool nearOnly = false;
};

// Reading UTF-8, a block ends only after an ASCII barrier, never inside a character.
std::size_t blockEnd(std::string_view text, std::size_t pos, std::size_t target, const Plan& plan,
                     LaoIo io, Stretch& st) {
    const bool utf8 = io.read != Utf8Read::None;
    target = std::max<std::size_t>(target, 1);
    std::size_t i = std::max(pos + target - 1, std::min(st.clearUntil, text.size()));
    auto ends = [&](unsigned char c) { return plan.barrier[c] && (!utf8 || c < 0x80); };
    const std::size_t stretch = std::max(target * kStretchBlocks, kLeastStretch);
    const std::size_t limit = text.size() - pos > 2 * stretch ? pos + 2 * stretch : text.size();
    while (i < limit && !ends(static_cast<unsigned char>(text[i]))) ++i;
    if (i >= limit && limit < text.size()) {
        st.clearUntil = i;
        const std::size_t cut =
            seamCut(plan, text, pos, stretch, {io.read, io.utf8Out}, !st.nearOnly);
        if (cut != 0) {
            st.nearOnly = st.nearOnly || cut < pos + stretch;
            return cut;
        }
        while (i < text.size() && !ends(static_cast<unsigned char>(text[i]))) ++i;
    }
    st = Stretch{};
    return i < text.size() ? i + 1 : text.size();
}

// The blocks' results appended to out; with write, handed on and cleared whenever out holds at
// least chunkBytes, and at the end.
bool transformBlocks(const Plan& plan, std::string_view text, const CompiledOptions& options,
                     OutBuffer& out, const ChunkWriter* write, std::size_t chunkBytes,
                     std::string* result, LaoIo io = {}) {
    Lease<Scratch> lease;
    Scratch& sc = lease.get();
    Stretch stretch;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t end = blockEnd(text, pos, options.blockBytes, plan, io, stretch);
        const std::string_view block = text.substr(pos, end - pos);
        if (block.size() > kKeptBlockBytes) lease.letGo();
        // Reserve once from the growth seen so far, so the result is not copied while it grows.
        if (result && result->capacity() < result->size() + 2 * block.size() + 64) {
            std::size_t want = result->size() + 2 * block.size() + 4096;
            if (pos > 0) {
                const double ratio = static_cast<double>(result->size()) / static_cast<double>(pos);
                want +=
                    static_cast<std::size_t>(static_cast<double>(text.size() - pos) * ratio * 1.02);
            }
            result->reserve(want);
        }
        if (io.read != Utf8Read::None) {
            // The tokenizer reads the characters where the plan has its usual shape; elsewhere
            // (a mark whose removal could join its neighbours, too long a block) the block is
            // mapped to references and back.
            const bool usual = plan.fuseMarkRemoval && plan.segments.size() == 2 &&
                               block.size() < std::numeric_limits<uint32_t>::max() / 4;
            if (!usual || !runSegment(plan, plan.segments[1], Block{block, text.size() - end}, true,
                                      options, sc, out, io))
                appendConverted(plan, block, io, out);
        } else if (block.size() >= std::numeric_limits<uint32_t>::max() / 2) {
            out.append(referenceTransform(block, plan.table));  // token offsets are 32-bit
        } else if (plan.segments.empty()) {
            out.append(block);
        } else {
            std::string_view cur = block;
            const OutBuffer* curBuf = nullptr;  // the buffer cur lies in, if any
            std::size_t si = 0;
            if (plan.fuseMarkRemoval) {
                const bool last = plan.segments.size() == 2;
                OutBuffer& dst = last ? out : sc.bufA;
                if (!last) dst.clear();
                if (runSegment(plan, plan.segments[1], Block{block, text.size() - end}, true,
                               options, sc, dst)) {
                    cur = dst.view();
                    curBuf = &dst;
                    si = 2;
                }
            }
            for (; si < plan.segments.size(); ++si) {
                const Segment& seg = plan.segments[si];
                const bool last = si + 1 == plan.segments.size();
                OutBuffer& dst = last ? out : (curBuf == &sc.bufA ? sc.bufB : sc.bufA);
                if (!last) dst.clear();
                if (seg.literal) {
                    const ExpandedRule& r = plan.table[seg.rule];
                    appendReplaced(dst, cur, r.find, r.replace);
                } else {
                    runSegment(plan, seg, Block{cur, 0}, false, options, sc, dst);
                }
                cur = dst.view();
                curBuf = &dst;
            }
        }
        pos = end;
        if (write && (out.size() >= chunkBytes || (pos == text.size() && !out.empty()))) {
            if (!(*write)(out.view(), pos)) return false;
            out.clear();
        }
    }
    return true;
}

}  // namespace

void compiledTransformInto(std::string_view text, std::string& result,
                           const CompiledOptions& options) {
    compiledTransformInto(text, thePlan(), result, options);
}

void compiledTransformInto(std::string_view text, const compiled::Plan& plan, std::string& result,
                           const CompiledOptions& options) {
    result.clear();
    OutBuffer out(result);
    transformBlocks(plan, text, options, out, nullptr, 0, &result);
}

std::string compiledTransform(std::string_view text, const CompiledOptions& options) {
    return compiledTransform(text, thePlan(), options);
}

std::string compiledTransform(std::string_view text, const compiled::Plan& plan,
                              const CompiledOptions& options) {
    std::string result;
    compiledTransformInto(text, plan, result, options);
    return result;
}

bool compiledTransformInChunks(std::string_view text, const ChunkWriter& write,
                               std::size_t chunkBytes, const CompiledOptions& options) {
    OutBuffer out;
    return transformBlocks(thePlan(), text, options, out, &write, chunkBytes, nullptr);
}

namespace {

LaoIo laoIoOf(LaoSpelling spelling) {
    switch (spelling) {
        case LaoSpelling::Utf8: return {Utf8Read::LaoAndMarks, true};
        case LaoSpelling::ReferencesReadingUtf8Marks: return {Utf8Read::Marks, false};
        default: return {};
    }
}

}  // namespace

void compiledTransformLaoInto(std::string_view text, LaoSpelling spelling, std::string& result,
                              const CompiledOptions& options) {
    result.clear();
    OutBuffer out(result);
    transformBlocks(thePlan(), text, options, out, nullptr, 0, &result, laoIoOf(spelling));
}

bool compiledTransformLaoInChunks(std::string_view text, LaoSpelling spelling,
                                  const ChunkWriter& write, std::size_t chunkBytes,
                                  const CompiledOptions& options) {
    OutBuffer out;
    return transformBlocks(thePlan(), text, options, out, &write, chunkBytes, nullptr,
                           laoIoOf(spelling));
}

std::size_t compiledPieceEnd(std::string_view text, std::size_t from, std::size_t target) {
    Stretch stretch;
    return from >= text.size() ? text.size() : blockEnd(text, from, target, thePlan(), {}, stretch);
}

std::vector<int> compiledLiteralRules() { return literalRuleNumbers(thePlan()); }

std::vector<std::string> compiledKernelFallbacks() {
    std::vector<std::string> out;
    for (const Segment& s : thePlan().segments)
        if (!s.literal && !s.kernel.usable) out.push_back(fallbackText(s.kernel, thePlan()));
    return out;
}

std::vector<int> compiledKernelRules() {
    const Plan& plan = thePlan();
    std::vector<int> out;
    auto add = [&](const Step& st) {
        for (int rule : st.rules) out.push_back(plan.table[rule].number);
    };
    for (const Segment& s : plan.segments) {
        if (s.literal || !s.kernel.usable) continue;
        for (int st : {s.insertStep, s.removeStep})
            if (st >= 0) add(s.steps[st]);
        for (std::size_t k = s.stepsFrom; k < s.steps.size(); ++k) add(s.steps[k]);
    }
    return out;
}

}  // namespace talvora
