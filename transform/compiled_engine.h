// The compiled word-break engine: the rule table turned, on first use, into a plan that gives
// exactly referenceTransform()'s output (reference_engine.h states the semantics) for every input,
// in a handful of passes over small blocks of the text instead of one pass per rule.
//
// The plan is derived from expandedRules() (or from any table, compiled::compile()), and every
// property it relies on is checked on the table when it is built: a rule that lacks one runs as
// a literal pass (replaceAll). A block in
// which a rule would remove a mark whose removal might join a new reference or entity finishes
// with literal passes from that rule on, so the output stays exact there too.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace talvora {

namespace compiled {
struct Plan;
}

struct CompiledOptions {
    // The text is cut into blocks of about this size, each ending just after a byte that no find
    // text contains; blocks are transformed independently. 0 or 1 cuts after every such byte.
    // A stretch without such a byte is cut once a block would pass 16 times this size (at least
    // 1 KiB), where no rule can match across the cut (compiled/seam_cut.h).
    std::size_t blockBytes = std::size_t{64} * 1024;
    // Runs the mark rules 64 tokens at a time where a block allows it; off, every block runs
    // token at a time (the two are compared in tests).
    bool bitKernel = true;
    // The most marks one gap may hold in the kernel (at most 3, what it can represent); a block
    // where a gap would hold more goes back to the token-at-a-time path. Lowered only in tests, to
    // send blocks that way.
    int kernelMostMarks = 3;
};

std::string compiledTransform(std::string_view text, const CompiledOptions& options = {});
// The same result in result, whose memory is used again: a caller converting piece after piece
// into one string reserves no new memory once the string is large enough.
void compiledTransformInto(std::string_view text, std::string& result,
                           const CompiledOptions& options = {});

// The same over the table a plan was compiled from (compiled::compile()): its result is
// referenceTransform(text, that table)'s.
std::string compiledTransform(std::string_view text, const compiled::Plan& plan,
                              const CompiledOptions& options = {});
void compiledTransformInto(std::string_view text, const compiled::Plan& plan, std::string& result,
                           const CompiledOptions& options = {});

// The same result handed to write in order, in pieces of at least chunkBytes (the last may be
// shorter), each with how many bytes of text its result is complete for. The pieces lie in one
// buffer that the engine reuses (grown, never filled first): write copies what it keeps, and
// returning false stops the run, which then returns false. Only the text and that buffer stay
// in memory, so a page far larger than the memory at hand can be converted from a mapping.
using ChunkWriter = std::function<bool(std::string_view piece, std::size_t inputDone)>;
bool compiledTransformInChunks(std::string_view text, const ChunkWriter& write,
                               std::size_t chunkBytes = 1 << 20,
                               const CompiledOptions& options = {});

// How the engine reads and writes Lao (lao_utf8.h): as references only, as above; Utf8, with
// UTF-8 Lao characters and U+200B taken for the references they stand for and every Lao
// character and mark written as UTF-8, which is
// laoReferencesToChars(compiledTransform(laoCharsToReferences(text))); or
// ReferencesReadingUtf8Marks, with U+200B taken for the mark and the result in references (UTF-8
// Lao characters are bytes like any other): compiledTransform of the text with its U+200B
// written "&#8203;". Both read and write the text block by block, with no copy of it.
enum class LaoSpelling : unsigned char { References, Utf8, ReferencesReadingUtf8Marks };

void compiledTransformLaoInto(std::string_view text, LaoSpelling spelling, std::string& result,
                              const CompiledOptions& options = {});
bool compiledTransformLaoInChunks(std::string_view text, LaoSpelling spelling,
                                  const ChunkWriter& write, std::size_t chunkBytes = 1 << 20,
                                  const CompiledOptions& options = {});

// Where a piece of text that starts at from and holds about target bytes (at least one) ends:
// just after a byte that no find holds, at a cut inside a long stretch without one (as the
// blocks are cut), or at the text's end. from is 0 or the end of the piece before. The table's
// result on a text is its results on such pieces one after the other, so pieces can be converted
// apart, at once.
std::size_t compiledPieceEnd(std::string_view text, std::size_t from, std::size_t target);

// The numbers of the rules the plan leaves to literal replacement. (When the first is the removal
// of every mark, the tokenizer of the next stretch does it, unless a removal could join bytes.)
std::vector<int> compiledLiteralRules();

// The numbers of the rules the 64-tokens-at-a-time kernel runs (empty when the table has a shape
// it does not take, and then every block runs token at a time).
std::vector<int> compiledKernelRules();

// Why the compiled segments that the kernel does not take run token at a time, one line each
// (empty when it takes every one).
std::vector<std::string> compiledKernelFallbacks();

}  // namespace talvora
