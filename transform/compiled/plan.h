// The compiled engine's plan: a rule table turned into token codes, steps and the kernel's
// tables (compile()). Shared by the plan builder and the engine that runs it.
//
// How the plan works.
//
// Tokens. A reference "&#dddd;" (four ASCII digits) and every multi-byte literal of the rule
// texts that starts with '&', ends with ';' and holds neither elsewhere (an entity such as
// "&lt;") are atomic tokens: each has '&' only first and ';' only last, so occurrences of atomic
// tokens never overlap and a left-to-right scan finds exactly them. The break mark is the
// reference 8203; the marks between two other tokens are kept as a count for that gap. Bytes
// that stand alone in a rule text are one-byte tokens; so is every other byte (opaque: no
// pattern can match it).
//
// Matching. If a find text starts with an atomic token or with a byte that no atomic token holds
// after its first byte, and holds no lone '&', every byte occurrence of it is an occurrence of
// its token sequence with the marks of each gap contiguous, and the reverse; leftmost
// non-overlapping matching carries over, counting marks as tokens.
//
// Token rewrites (rules whose texts are atomic tokens without marks) change the token sequence.
// Consecutive ones whose finds cannot overlap each other nor the replacements of earlier ones run
// together in one pass: each then replaces exactly the occurrences it had in the pass's input.
//
// Mark rules (find and replacement hold the same other tokens in the same order) only set gap
// counts, so the token sequence is fixed from the first one on: every occurrence candidate of
// such a rule is found in one scan, and each rule then checks the gap counts of its candidates
// in table order. Rules that only insert marks after or before one token commute, as do rules
// that take one mark away before distinct single tokens; the first run of each is applied by the
// scan itself, later ones are general rules over their candidates.
//
// Stream. A token is its two-byte code; every byte that starts no reference or entity is a
// one-byte token, also where no rule names it. A token is the block's own bytes or was made by
// a rewrite, which is written back from its code.
//
// Joins. Replacing atomic tokens by a non-empty run of atomic tokens, or inserting a mark, never
// forms or breaks an atomic token around it. Removing a gap's last mark joins its neighbours,
// which can form a new reference or entity (a partial "&#37" before a mark and ";"). A rule whose
// pattern rules that out for a gap is safe there; elsewhere the neighbours are checked as the
// rule runs, and on a possible join the block finishes with literal passes from that rule on.
//
// Blocks. No occurrence of any find text holds a byte that appears in no find text (a barrier),
// so the table's result is the concatenation of its results on pieces cut after such bytes.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "transform/compiled/references.h"
#include "transform/expanded_rules.h"
#include "transform/rules.h"

namespace talvora::compiled {

constexpr int kMarkCode = rules::kBreakMarkCode;
constexpr int kLitBase = 10000;              // one-byte token: kLitBase + byte
constexpr int kEntityBase = kLitBase + 256;  // entity literal: kEntityBase + index
constexpr int kMaxEntities = 64;
constexpr std::size_t kLongestToken = 32;  // an entity, at most (a reference is 7)
// A code no token has: what stands beyond the last token.
constexpr int kNone = kEntityBase + kMaxEntities;
constexpr int kCodeSpace = kNone + 1;
inline constexpr std::size_t kFastKindAt = 65536;  // in Segment::fastTable
using Code = uint16_t;                             // a token in the stream: its code
static_assert(kCodeSpace <= 65536);
constexpr std::string_view kMarkText = rules::kBreakMark;

inline bool isAtomic(int code) { return code < kLitBase || (code >= kEntityBase && code < kNone); }

struct Tok {
    const char* p;
    uint32_t len;
    int32_t code;
};

struct RuleTexts {
    int rule = 0;  // its index in Plan::table
    std::string_view find, replace;
    std::vector<Tok> f, r;  // tokenized, marks included as kMarkCode
};

// A token rewrite: find codes (no marks) replaced by atomic tokens.
struct Rewrite {
    std::vector<int32_t> find;
    std::vector<Tok> repl;
};

// A mark rule over m other tokens: z[k] marks required in slot k (0 before the first token, m
// after the last, exactly z[k] between), y[k] marks there afterwards.
struct MarkRule {
    std::vector<int32_t> codes;
    std::vector<uint32_t> z, y;
    bool hazLead = false, hazTrail = false;  // slot 0 / m needs the neighbour checked on removal
};

enum class StepKind { Map, Patterns, Insert, Remove, General, PureMark };

struct Step {
    StepKind kind;
    std::vector<int> rules;  // indices in Plan::table, in table order
    // Map, Patterns
    std::vector<Rewrite> rewrites;
    std::vector<int32_t> head, next;          // rewrites by first code, in rule order
    std::vector<int32_t> tailHead, tailNext;  // and by last code
    // Insert, Remove
    std::vector<uint32_t> before, after;
    std::vector<uint8_t> remove;
    // General, PureMark
    MarkRule mark;
    int general = -1;  // index among the segment's general rules
};

// The mark rules 64 tokens at a time. Each gap's mark count is held in two bit planes (counts 0
// to 3) and each token symbol the rules name in a bit mask per 64 tokens, so a rule of one token
// is a few word operations per 64 tokens; rules of more tokens run over the places where their
// first two tokens stand. A count that would pass 3 sends the block back to the token-at-a-time
// path, which has no such bound. bit_kernel.h explains the layout and its carries.
enum : uint8_t {
    kKfAfter = 1,
    kKfBefore = 2,
    kKfRemove = 4,
    kKfEndJoin = 8,
    kKfStartJoin = 16  // Plan::endJoin, Plan::startJoin
};

struct KernelRule {
    uint8_t m = 0;
    std::array<uint8_t, 9> z{}, y{};         // slots 0 to m
    uint8_t sym = 0;                         // one-token rule: its token's symbol
    bool hazLead = false, hazTrail = false;  // MarkRule's
    std::vector<int32_t> codes;              // the rule's tokens
};

// The builder puts every insert and remove step of a segment into its fused pair, which the
// tokenizer's pass applies, and every rewrite before its mark rules (plan_builder.cpp,
// placeSteps): the kernel's steps are the general and pure mark rules after them.
enum class KernelKind { Dense, DenseGroup, Sparse, Pure };

struct KernelStep {
    KernelKind kind;
    KernelRule rule;  // Dense, Sparse
    // DenseGroup: consecutive rules of one token, all of the same slots, that only take marks
    // away, each of its own token. A candidate with no other beside it cannot see the others'
    // changes, so they run as one rule over the union of their tokens; the rare runs of
    // candidates side by side are settled rule by rule (BitKernel::applyDenseGroup).
    std::vector<KernelRule> group;
    std::array<uint8_t, 256> rank{};  // DenseGroup: by symbol, its rule's index in group (or 255)
    // DenseGroup: when its tokens' symbols are exactly first to last, the union of its tokens is
    // found from the symbols by one range test, without their masks.
    bool symbolRange = false;
    uint8_t first = 0, last = 0;
    int sparse = -1;             // Sparse: its index among the sparse rules
    std::array<uint8_t, 4> f{};  // Pure: count c becomes f[c]
};

// A rule's tokens as a search over candidates reads them, kept together: codes[codes] onwards in
// an array beside the list, m of them; rule says which rule it is among those searched.
struct RuleCodes {
    uint32_t codes;
    uint16_t m;
    uint16_t rule;
};

// What the kernel and its writer need of a token, in a table small enough to stay in the first
// level cache: references of codes lo to lo + span - 1 (those the rules name), one entry for every
// other reference, then the one-byte tokens and entities.
enum : uint8_t { kTextInline = 0, kTextOtherRef = 1, kTextEntity = 2 };

struct KernelCode {
    uint64_t text = 0;  // the token's bytes, when kind is kTextInline
    uint8_t length = 0;
    uint8_t kind = kTextInline;
    uint8_t sym = 0;
    uint8_t flags = 0;  // kKf
};

// Where a code's entry stands in KernelPlan::code. A value of its own, so that loops can keep a
// copy in registers.
struct CodeIndex {
    unsigned lo = 0, span = 0;
    // Without branches: tokens of both kinds alternate every few tokens.
    std::size_t operator()(Code c) const {
        const unsigned r = static_cast<unsigned>(c) - lo;
        const unsigned ref = r < span ? r : span;
        const unsigned other = span + 1 + static_cast<unsigned>(c) - kLitBase;
        return c < kLitBase ? ref : other;
    }
};

// Why a compiled segment's mark rules do not run in the kernel (KernelPlan::whyNot).
enum class KernelFallback : uint8_t {
    None,
    NotAfterMarkRemoval,
    NoMarkRules,
    PatternPasses,
    FusedMovesSeveral,
    RuleTooLong,
    GapTooFull,
    RemovesRuns,
    LeavesTooMany,
    StepAfterMarkRules,
    TooManySymbols,
    TooManyPairStarts,
    TooManySeveralTokenRules,
    ReferencesTooSpread,
};

struct KernelPlan {
    bool usable = false;
    // When not usable: why the segment runs token at a time, and the rule (index in Plan::table)
    // it names, or -1.
    KernelFallback whyNot = KernelFallback::None;
    int whyRule = -1;
    // Whether marks only ever stand next to an atomic token and every one-byte token a rule
    // names needs an atomic neighbour or a mark beside it to match: then a stretch of one-byte
    // tokens with no atomic neighbour takes part in no match and holds no mark, and one token
    // of code kNone may stand for it.
    bool fillers = false;
    std::vector<KernelCode> code;
    CodeIndex index;  // codes lo to lo + span - 1 are the references the rules name
    // Per code (kCodeSpace of them), for the kernel's pass over every token (one load, no index
    // to work out): its entry's sym and flags as bytes 0 and 1 of one word, and where rules of
    // several tokens may start as bytes 2 and 3: the class of the code as a first token (one bit
    // of eight, 0 if it is none), and the classes whose tokens some rule has it follow
    // (pairClassesOf in kernel_builder.cpp). A rule may start where a token's byte 2 meets the
    // next one's byte 3: a superset of the places whose pair has rules, seldom much larger,
    // found 64 tokens at a time.
    std::vector<uint32_t> packed;
    std::size_t symbols = 1;           // symbol 0: named by no rule here
    std::vector<uint8_t> maskSymbols;  // those whose masks the steps read
    std::vector<KernelStep> steps;
    // Rules of several tokens by the pair of their first two: pairRules[pairOffset[a * psyms +
    // b]] up to the next offset, each with its tokens in pairCodes (rule: its index among
    // sparseRules).
    std::vector<uint8_t> psym;
    std::size_t psyms = 1;
    std::vector<uint32_t> pairOffset;
    std::size_t pairMost = 0;  // the longest list
    std::vector<RuleCodes> pairRules;
    std::vector<int32_t> pairCodes;
    // Per entry of pairRules: its tokens from the third on as two words of four codes each, as
    // read from the token array, and which of their bits the rule names (key 0, care 0, key 1,
    // care 1), so that a candidate is checked with two compares.
    std::vector<std::array<uint64_t, 4>> pairKeys;
    std::vector<uint32_t> sparseRules;  // step indices
    const KernelRule& sparseRule(std::size_t r) const { return steps[sparseRules[r]].rule; }
};

// Why a rule runs as a literal pass.
enum class LiteralWhy : uint8_t {
    Unmatched,  // its texts have neither the rewrite's nor the mark rule's shape
    OneRule,    // the only rule of its stretch, where tokens gain nothing
};

struct Segment {
    bool literal = false;
    LiteralWhy literalWhy = LiteralWhy::Unmatched;
    int rule = 0;  // literal: its index in Plan::table
    std::vector<Step> steps;
    bool markPhase = false;
    std::vector<int> generals;  // step indices of the general rules
    // Which steps run where: the map and one pattern step while tokenizing, further pattern
    // steps as passes, a first insert and remove step within the candidate scan, the rest after.
    int mapStep = -1, tailStep = -1, insertStep = -1, removeStep = -1;
    std::size_t passesFrom = 0, passesTo = 0, stepsFrom = 0;
    // The general rules in table order, each with its tokens' codes in genCodes (rule: its index
    // among the general rules).
    std::vector<RuleCodes> genList;
    std::vector<int32_t> genCodes;
    // Per code: bit kEndsTail if a tail pattern ends with it.
    std::vector<uint8_t> codeFlags;
    // What the candidate scan needs of a code in one load: the fused insert and remove steps'
    // counts, and the code's symbol (0 for a code that is neither of the first two of any general
    // rule's tokens). Copies of the steps' counts and of Plan::length, for the scan alone
    // (token_steps.cpp); everything else reads the steps.
    struct CodeInfo {
        uint32_t before = 0, after = 0;
        uint16_t symbol = 0;
        uint8_t remove = 0;
        uint8_t length = 0;  // Plan::length
    };
    std::vector<CodeInfo> info;
    // The general rules that can start at a token, by the symbols of it and of the next token
    // (symbol 0 after the last token): pairList[pairOffset[a * symbols + b]] up to the next
    // offset, indices into genList. Rules of one token are listed under every b.
    std::vector<uint32_t> pairOffset;
    std::vector<uint32_t> pairList;
    std::size_t symbols = 1;
    std::size_t mostPerToken = 0;  // the longest such list
    // Bound on the tokens the tokenizer adds for one token of the input, rewrites included.
    std::size_t tokensPerInputToken = 1;
    // Per four-digit code, what the tokenizer does with the reference: kRefPlain, push it as it
    // is (no mark, rewrite or tail); kRefTail, the same unless the token before it is kFastLeads
    // (it ends a tail rewrite's find of two tokens or more); kRefOther, the general way.
    std::vector<uint8_t> refKind;
    // The two tables of the tokenizer's fast loop, in one block so that one register serves
    // both: every digit pair's value (fillDigitPairs in references.h), then at kFastKindAt, per
    // code in one byte, kFastOther and kFastTail for a reference of kind kRefOther or kRefTail,
    // kFastLeads where the code stands just before the last token in some tail find, and
    // kFastAny on every code (needsGeneralWay).
    std::vector<uint8_t> fastTable;
    const uint8_t* fastKind() const { return fastTable.data() + kFastKindAt; }
    KernelPlan kernel;
};

enum : uint8_t { kEndsTail = 1 };

// The table's shape where the alignment (mark_alignment.h) can replay it on a text: the removal of
// every mark first, then rewrites of references into references, then rules whose texts are the
// same but for marks.
struct ReferenceRewrite {
    std::vector<uint16_t> find, replace;  // reference codes
};
struct AlignmentShape {
    bool holds = false;
    std::vector<ReferenceRewrite> rewrites;  // in table order
};

struct Plan {
    Plan() = default;
    // Rule texts hold pointers into table: a plan is moved, never copied.
    Plan(Plan&&) = default;
    Plan& operator=(Plan&&) = default;
    Plan(const Plan&) = delete;
    Plan& operator=(const Plan&) = delete;

    std::vector<std::string> entities;
    std::array<uint8_t, 256> cls{};      // 0 opaque, 1 '&', 2 one-byte token of a rule
    std::array<bool, 256> afterFirst{};  // byte occurs after the first position of an atomic token
    std::array<bool, 256> beforeLast{};  // byte occurs before the last position of one
    std::array<bool, 256> barrier{};     // byte in no find text
    std::vector<Segment> segments;
    // Per code: whether removing the last mark before (startJoin) or after (endJoin) such a token
    // could join it with its neighbour into an atomic token; and its length in bytes.
    std::array<bool, kCodeSpace> startJoin{}, endJoin{};
    std::array<uint8_t, kCodeSpace> length{};
    // The first segment is the literal removal of every mark and the second is compiled: the
    // tokenizer of the second drops the marks itself unless a removal could join its neighbours.
    bool fuseMarkRemoval = false;
    AlignmentShape alignment;
    std::vector<ExpandedRule> table;  // the rules compiled, in order
};

enum : uint8_t { kClsOpaque = 0, kClsAmp = 1, kClsLit = 2 };
enum : uint8_t { kRefPlain = 0, kRefTail = 1, kRefOther = 2 };
enum : uint8_t { kFastOther = 1, kFastTail = 2, kFastAny = 4, kFastLeads = 8 };

// For a token's fastKind and that of the token before it: nonzero when it goes the general way,
// that is when it is kFastOther, or kFastTail after a kFastLeads token. The token before shifted
// down is the mask of what goes the general way after it (kFastAny keeps kFastOther in): one
// shift and one and, for the fast loop.
constexpr unsigned needsGeneralWay(unsigned kind, unsigned before) {
    static_assert(kFastAny >> 2 == kFastOther && kFastLeads >> 2 == kFastTail);
    return kind & (before >> 2);
}

// The plan of a rule table (plan_builder.cpp): any table of non-empty find texts.
Plan compile(std::span<const ExpandedRule> table);

// The plan of the table in rules.h, compile(expandedRules()) on first use.
const Plan& thePlan();

// The kernel's plan for a compiled segment (kernel_builder.cpp): not usable, with the reason in
// whyNot, when the segment's steps have a shape the kernel does not take.
KernelPlan buildKernel(const Segment& s, const Plan& plan);

// What a kernel fallback means, one line (naming the rule by its number).
std::string fallbackText(const KernelPlan& k, const Plan& plan);

// The builder's branches a plan took, by name: which step kinds, segment kinds and kernel parts
// it holds and why its parts fall back. Tests ask for these to show that a table reaches a branch.
std::vector<std::string> planBranches(const Plan& plan);

// The numbers of the rules the plan leaves to literal replacement.
std::vector<int> literalRuleNumbers(const Plan& plan);

}  // namespace talvora::compiled
