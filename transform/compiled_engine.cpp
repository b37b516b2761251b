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

#include "transform/expanded_rules.h"
#include "transform/reference_engine.h"
#include "transform/rules.h"

// How the plan works.
//
// Tokens. A reference "&#dddd;" (four ASCII digits) and every multi-byte literal of the rule
// texts that starts with '&', ends with ';' and holds neither elsewhere (an entity such as
// "&lt;") are atomic tokens: each has '&' only first and ';' only last, so occurrences of atomic
// tokens never overlap and a left-to-right scan finds exactly them. The break mark is the
// reference 8203; the marks between two other tokens are kept as a count for that gap. Bytes
// that stand alone in a rule text are one-byte tokens; all other bytes form opaque runs that no
// pattern can match.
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
// Stream. A token is its two-byte code: references, entities and one-byte tokens are written back
// from the code, and an opaque run's code only says whether its end bytes could take part in a
// join; its bytes are kept aside in order.
//
// Joins. Replacing atomic tokens by a non-empty run of atomic tokens, or inserting a mark, never
// forms or breaks an atomic token around it. Removing a gap's last mark joins its neighbours,
// which can form a new reference or entity (a partial "&#37" before a mark and ";"). A rule whose
// pattern rules that out for a gap is safe there; elsewhere the neighbours are checked as the
// rule runs, and on a possible join the block finishes with literal passes from that rule on.
//
// Blocks. No occurrence of any find text holds a byte that appears in no find text (a barrier),
// so the table's result is the concatenation of its results on pieces cut after such bytes.

namespace talvora {
namespace {

constexpr int kMarkCode = 8203;
constexpr int kLitBase = 10000;                     // one-byte token: kLitBase + byte
constexpr int kEntityBase = kLitBase + 256;         // entity literal: kEntityBase + index
constexpr int kMaxEntities = 64;
// Opaque run: kOpaque + 1 if its first byte can follow the first of an atomic token, + 2 if its
// last byte can precede the last of one (all a join of neighbours needs to know).
constexpr int kOpaque = kEntityBase + kMaxEntities;
constexpr int kCodeSpace = kOpaque + 4;
using Code = uint16_t;  // a token in the stream: its code
static_assert(kCodeSpace <= 65536);
constexpr std::string_view kMarkText = "&#8203;";
constexpr bool kLittleEndian = std::endian::native == std::endian::little;

inline bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Whether s (at least 7 bytes available) starts with a decimal reference of four digits.
inline bool refAt(const char* s, int& code) {
    if (s[1] != '#' || s[6] != ';' || !isDigit(s[2]) || !isDigit(s[3]) || !isDigit(s[4]) ||
        !isDigit(s[5]))
        return false;
    code = (s[2] - '0') * 1000 + (s[3] - '0') * 100 + (s[4] - '0') * 10 + (s[5] - '0');
    return true;
}

// The same test on 8 readable bytes at once, for little-endian machines.
inline bool refAt8(const char* s, int& code) {
    uint64_t v;
    std::memcpy(&v, s, 8);
    if ((v & 0x00FF00000000FFFFull) != 0x003B000000002326ull) return false;  // '&' '#' .... ';'
    uint32_t d = static_cast<uint32_t>(v >> 16);
    // Each byte 0x30 to 0x39: high nibble 3, and still 3 after adding 6.
    if ((d & 0xF0F0F0F0u) != 0x30303030u || ((d + 0x06060606u) & 0xF0F0F0F0u) != 0x30303030u) return false;
    d -= 0x30303030u;
    // Digits a b c e in bytes 0 to 3: byte 0 becomes 10a + b and byte 2 10c + e.
    const uint32_t pairs = (d * 10 + (d >> 8)) & 0x00FF00FFu;
    code = static_cast<int>((pairs & 0xFF) * 100 + (pairs >> 16));
    return true;
}

// Copies len bytes with a few loads and stores that stay inside both ranges (the stretches
// between marks are short; a call to memcpy costs more than they do).
inline void copyShort(char* d, const char* s, std::size_t len) {
    if (len >= 16) {
        std::size_t k = 0;
        for (; k + 16 < len; k += 16) std::memcpy(d + k, s + k, 16);
        std::memcpy(d + len - 16, s + len - 16, 16);
    } else if (len >= 8) {
        uint64_t a, b;
        std::memcpy(&a, s, 8);
        std::memcpy(&b, s + len - 8, 8);
        std::memcpy(d, &a, 8);
        std::memcpy(d + len - 8, &b, 8);
    } else if (len >= 4) {
        uint32_t a, b;
        std::memcpy(&a, s, 4);
        std::memcpy(&b, s + len - 4, 4);
        std::memcpy(d, &a, 4);
        std::memcpy(d + len - 4, &b, 4);
    } else {
        for (std::size_t k = 0; k < len; ++k) d[k] = s[k];
    }
}

// The seven bytes of the reference to every four-digit code and one byte more, so that writing
// one is a single eight-byte store.
struct RefTexts {
    std::array<uint64_t, 10000> word{};
    RefTexts() {
        for (int c = 0; c < 10000; ++c) {
            const char text[8] = {'&', '#', static_cast<char>('0' + c / 1000), static_cast<char>('0' + c / 100 % 10),
                                  static_cast<char>('0' + c / 10 % 10), static_cast<char>('0' + c % 10), ';', 0};
            std::memcpy(&word[c], text, 8);
        }
    }
};

inline bool isAtomic(int code) { return code < kLitBase || (code >= kEntityBase && code < kOpaque); }
inline bool isOpaque(int code) { return code >= kOpaque; }

struct Tok {
    const char* p;
    uint32_t len;
    int32_t code;
};

struct RuleTexts {
    int number = 0;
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
    std::vector<int> rules;  // rule numbers, in table order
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
// path, which has no such bound.
enum : uint8_t {
    kKfAfter = 1, kKfBefore = 2, kKfRemove = 4,
    kKfEndJoin = 8, kKfStartJoin = 16  // Plan::endJoin, Plan::startJoin
};

struct KernelRule {
    uint8_t m = 0;
    std::array<uint8_t, 9> z{}, y{};  // slots 0 to m
    uint8_t sym = 0;                  // one-token rule: its token's symbol
    bool hazLead = false, hazTrail = false;  // MarkRule's
    std::vector<int32_t> codes;       // the rule's tokens
};

enum class KernelKind { Dense, Sparse, Pure, Insert, Remove };

struct KernelStep {
    KernelKind kind;
    KernelRule rule;                                  // Dense, Sparse
    int sparse = -1;                                  // Sparse: its index among the sparse rules
    std::array<uint8_t, 4> f{};                       // Pure: count c becomes f[c]
    std::vector<std::pair<uint8_t, uint8_t>> before;  // Insert: (symbol, marks)
    std::vector<std::pair<uint8_t, uint8_t>> after;
    std::vector<uint8_t> remove;                      // Remove: symbols
};

// What the kernel and its writer need of a token, in a table small enough to stay in the first
// level cache: references of codes lo to lo + span - 1 (those the rules name), one entry for every
// other reference, then the one-byte tokens, entities and opaque runs.
enum : uint8_t { kTextInline = 0, kTextOtherRef = 1, kTextEntity = 2 };

struct KernelCode {
    uint64_t text = 0;  // the token's bytes, when kind is kTextInline
    uint8_t length = 0;
    uint8_t kind = kTextInline;
    uint8_t sym = 0;
    uint8_t flags = 0;  // kKf
    uint8_t psym = 0;   // KernelPlan::psym
};

struct KernelPlan {
    bool usable = false;
    int lo = 0, span = 0;
    std::vector<KernelCode> code;
    // Without branches: tokens of both kinds alternate every few tokens.
    std::size_t index(Code c) const {
        const unsigned r = static_cast<unsigned>(c) - static_cast<unsigned>(lo);
        const unsigned ref = r < static_cast<unsigned>(span) ? r : static_cast<unsigned>(span);
        const unsigned other = static_cast<unsigned>(span) + 1 + static_cast<unsigned>(c) - kLitBase;
        return c < kLitBase ? ref : other;
    }
    std::size_t symbols = 1;  // symbol 0: named by no rule here
    std::vector<KernelStep> steps;
    // Rules of several tokens by the pair of their first two: pairList[pairOffset[a * psyms + b]]
    // up to the next offset, indices into sparseRules.
    std::vector<uint8_t> psym;
    std::size_t psyms = 1;
    std::vector<uint32_t> pairOffset, pairList;
    std::vector<uint8_t> pairAny;  // per pair: whether its list is not empty
    std::vector<uint32_t> sparseRules;  // step indices
    const KernelRule& sparseRule(std::size_t r) const { return steps[sparseRules[r]].rule; }
};

struct Segment {
    bool literal = false;
    int rule = 0;  // literal
    std::vector<Step> steps;
    bool markPhase = false;
    std::vector<int> generals;              // step indices of the general rules
    // Which steps run where: the map and one pattern step while tokenizing, further pattern
    // steps as passes, a first insert and remove step within the candidate scan, the rest after.
    int mapStep = -1, tailStep = -1, insertStep = -1, removeStep = -1;
    std::size_t passesFrom = 0, passesTo = 0, stepsFrom = 0;
    // General rules by first code: genList[genOffset[c]] to genList[genOffset[c + 1]], each with
    // the codes of its other tokens in genCodes.
    struct GenEntry {
        uint32_t codes;
        uint16_t m;
        uint16_t general;
    };
    std::vector<uint32_t> genOffset;
    std::vector<GenEntry> genList;
    std::vector<int32_t> genCodes;
    // Per code: bit kEndsTail if a tail pattern ends with it.
    std::vector<uint8_t> codeFlags;
    // What the candidate scan needs of a code in one load: the fused insert and remove steps'
    // counts, and the code's symbol (0 for a code that is neither of the first two of any general
    // rule's tokens).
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
    // Per four-digit code: a reference the tokenizer pushes as it is (no mark, rewrite or tail).
    std::vector<uint8_t> plainRef;
    // Per four-digit code: 1 if it is plain except that a tail rewrite's find ends with it; and per
    // code, whether it stands just before the last token in some tail find (without such a token
    // before it, such a reference is plain too).
    std::vector<uint8_t> tailOnly;
    std::vector<uint64_t> leadsTail;  // bit set over codes
    std::vector<uint8_t> refKind;     // per four-digit code: 0 plain, 1 tail only, 2 neither
    KernelPlan kernel;
};

enum : uint8_t { kEndsTail = 1 };


struct Plan {
    std::vector<std::string> entities;
    std::array<uint8_t, 256> cls{};        // 0 opaque, 1 '&', 2 one-byte token
    std::array<bool, 256> afterFirst{};    // byte occurs after the first position of an atomic token
    std::array<bool, 256> beforeLast{};    // byte occurs before the last position of one
    std::array<bool, 256> barrier{};       // byte in no find text
    std::vector<Segment> segments;
    std::vector<int> literalRules;
    // Per code: whether removing the last mark before (startJoin) or after (endJoin) such a token
    // could join it with its neighbour into an atomic token; and its length in bytes (0 for
    // opaque runs, whose bytes are kept aside).
    std::array<bool, kCodeSpace> startJoin{}, endJoin{};
    std::array<uint8_t, kCodeSpace> length{};
    // The first segment is the literal removal of every mark and the second is compiled: the
    // tokenizer of the second drops the marks itself unless a removal could join its neighbours.
    bool fuseMarkRemoval = false;
};

enum : uint8_t { kClsOpaque = 0, kClsAmp = 1, kClsLit = 2 };

bool entityShaped(std::string_view s) {
    if (s.size() < 3 || s.size() > 32 || s.front() != '&' || s.back() != ';') return false;
    if (s.substr(1, s.size() - 2).find_first_of("&;") != std::string_view::npos) return false;
    int code;
    return !(s.size() == 7 && refAt(s.data(), code));
}

// Canonical tokens of a rule text; a lone byte gets kLitBase + byte, even '&'.
std::vector<Tok> tokenizeRuleText(std::string_view s, const std::vector<std::string>& entities) {
    std::vector<Tok> out;
    std::size_t i = 0;
    while (i < s.size()) {
        int code;
        if (s[i] == '&' && i + 7 <= s.size() && refAt(s.data() + i, code)) {
            out.push_back({s.data() + i, 7, code});
            i += 7;
            continue;
        }
        bool entity = false;
        for (std::size_t e = 0; e < entities.size() && s[i] == '&'; ++e) {
            if (s.substr(i, entities[e].size()) == entities[e]) {
                out.push_back({s.data() + i, static_cast<uint32_t>(entities[e].size()),
                               kEntityBase + static_cast<int>(e)});
                i += entities[e].size();
                entity = true;
                break;
            }
        }
        if (entity) continue;
        out.push_back({s.data() + i, 1, kLitBase + static_cast<unsigned char>(s[i])});
        ++i;
    }
    return out;
}

std::vector<int32_t> nonMarkCodes(const std::vector<Tok>& t) {
    std::vector<int32_t> c;
    for (const Tok& k : t)
        if (k.code != kMarkCode) c.push_back(k.code);
    return c;
}

// Whether B placed at some shift against A shares at least one position with equal codes
// throughout the shared part.
bool canOverlap(const std::vector<int32_t>& a, const std::vector<int32_t>& b) {
    const long na = static_cast<long>(a.size()), nb = static_cast<long>(b.size());
    for (long s = -(nb - 1); s <= na - 1; ++s) {
        bool agree = true;
        for (long p = std::max(0L, s); p < std::min(na, s + nb) && agree; ++p)
            agree = a[p] == b[p - s];
        if (agree) return true;
    }
    return false;
}

KernelPlan buildKernel(const Segment& s, const Plan& plan);

class PlanBuilder {
public:
    Plan build() {
        const auto& rules = expandedRules();
        collectEntities();
        std::vector<RuleTexts> texts;
        for (const ExpandedRule& r : rules) {
            RuleTexts t;
            t.number = r.number;
            t.find = r.find;
            t.replace = r.replace;
            t.f = tokenizeRuleText(r.find, plan_.entities);
            t.r = tokenizeRuleText(r.replace, plan_.entities);
            texts.push_back(std::move(t));
            for (unsigned char c : r.find) findBytes_[c] = true;
        }
        for (int c = 0; c < 256; ++c) plan_.barrier[c] = !findBytes_[c];
        for (const RuleTexts& t : texts) {
            for (const Tok& k : t.f)
                if (k.code >= kLitBase && k.code < kEntityBase && k.code != kLitBase + '&')
                    plan_.cls[k.code - kLitBase] = kClsLit;
        }
        plan_.cls['&'] = kClsAmp;

        for (const RuleTexts& t : texts) addRule(t);
        closeSegment();
        // A segment of one rule gains nothing from tokens: one literal pass is cheaper.
        for (Segment& s : plan_.segments) {
            if (s.literal || s.steps.size() != 1 || s.steps[0].rules.size() != 1) continue;
            const int rule = s.steps[0].rules[0];
            s = Segment{};
            s.literal = true;
            s.rule = rule;
        }
        plan_.fuseMarkRemoval = plan_.segments.size() >= 2 && plan_.segments[0].literal &&
                                !plan_.segments[1].literal &&
                                rules[plan_.segments[0].rule - 1].find == kMarkText &&
                                rules[plan_.segments[0].rule - 1].replace.empty();
        for (int c = 0; c < kCodeSpace; ++c) {
            if (c < kLitBase) {
                plan_.length[c] = 7;
            } else if (c < kEntityBase) {
                plan_.length[c] = 1;
                plan_.startJoin[c] = plan_.afterFirst[c - kLitBase];
                plan_.endJoin[c] = plan_.beforeLast[c - kLitBase];
            } else if (c < kOpaque) {
                if (c - kEntityBase < static_cast<int>(plan_.entities.size()))
                    plan_.length[c] = static_cast<uint8_t>(plan_.entities[c - kEntityBase].size());
            } else {
                plan_.startJoin[c] = (c - kOpaque) & 1;
                plan_.endJoin[c] = (c - kOpaque) & 2;
            }
        }
        plan_.literalRules.clear();
        for (Segment& seg : plan_.segments)
            for (std::size_t c = 0; c < seg.info.size(); ++c) seg.info[c].length = plan_.length[c];
        for (Segment& seg : plan_.segments)
            if (!seg.literal) seg.kernel = buildKernel(seg, plan_);
        for (const Segment& s : plan_.segments)
            if (s.literal) plan_.literalRules.push_back(s.rule);
        return std::move(plan_);
    }

private:
    void collectEntities() {
        // Atomic-token bytes: those of the reference shape, then of each entity.
        for (const char* c = "#0123456789;"; *c; ++c) plan_.afterFirst[static_cast<unsigned char>(*c)] = true;
        for (const char* c = "&#0123456789"; *c; ++c) plan_.beforeLast[static_cast<unsigned char>(*c)] = true;
        for (const rules::Rule& r : rules::kRules) {
            for (std::string_view notation : {r.find, r.replace}) {
                std::size_t i = 0;
                while ((i = notation.find('"', i)) != std::string_view::npos) {
                    const std::size_t close = notation.find('"', i + 1);
                    const std::string_view lit = notation.substr(i + 1, close - i - 1);
                    i = close + 1;
                    if (!entityShaped(lit)) continue;
                    if (std::find(plan_.entities.begin(), plan_.entities.end(), lit) !=
                        plan_.entities.end())
                        continue;
                    if (plan_.entities.size() == kMaxEntities) continue;  // stays bytes
                    plan_.entities.emplace_back(lit);
                    for (std::size_t k = 1; k < lit.size(); ++k)
                        plan_.afterFirst[static_cast<unsigned char>(lit[k])] = true;
                    for (std::size_t k = 0; k + 1 < lit.size(); ++k)
                        plan_.beforeLast[static_cast<unsigned char>(lit[k])] = true;
                }
            }
        }
    }

    bool loneByte(const Tok& t) const { return t.code >= kLitBase && t.code < kEntityBase; }
    unsigned char byteOf(const Tok& t) const { return static_cast<unsigned char>(t.code - kLitBase); }
    // A join with this token on its right cannot form an atomic token.
    bool safeRight(const Tok& t) const { return isAtomic(t.code) || !plan_.afterFirst[byteOf(t)]; }
    bool safeLeft(const Tok& t) const { return isAtomic(t.code) || !plan_.beforeLast[byteOf(t)]; }

    bool matchable(const std::vector<Tok>& f) const {
        if (f.empty()) return false;
        for (const Tok& t : f) {
            if (t.code == kLitBase + '&') return false;
            if (loneByte(t) && plan_.cls[byteOf(t)] != kClsLit) return false;
        }
        return isAtomic(f[0].code) || !plan_.afterFirst[byteOf(f[0])];
    }

    void addRule(const RuleTexts& t) {
        const bool atomicOnly = [&] {
            if (t.f.empty() || t.r.empty()) return false;
            for (const auto* v : {&t.f, &t.r})
                for (const Tok& k : *v)
                    if (!isAtomic(k.code) || k.code == kMarkCode) return false;
            return true;
        }();
        if (atomicOnly) return addRewrite(t);
        MarkRule mr;
        if (matchable(t.f) && nonMarkCodes(t.f) == nonMarkCodes(t.r) && markShape(t, mr))
            return addMark(t.number, std::move(mr));
        closeSegment();
        Segment s;
        s.literal = true;
        s.rule = t.number;
        plan_.segments.push_back(std::move(s));
    }

    // Slot counts of a mark rule; false when removing an inner gap's marks could join tokens.
    bool markShape(const RuleTexts& t, MarkRule& mr) const {
        auto slots = [](const std::vector<Tok>& v, std::vector<uint32_t>& out) {
            out.assign(1, 0);
            for (const Tok& k : v) {
                if (k.code == kMarkCode) ++out.back();
                else out.push_back(0);
            }
        };
        slots(t.f, mr.z);
        slots(t.r, mr.y);
        std::vector<const Tok*> base;
        for (const Tok& k : t.f)
            if (k.code != kMarkCode) base.push_back(&k);
        for (const Tok* k : base) mr.codes.push_back(k->code);
        const std::size_t m = base.size();
        if (m == 0) return true;
        for (std::size_t k = 1; k < m; ++k)
            if (mr.y[k] == 0 && mr.z[k] > 0 && !safeLeft(*base[k - 1]) && !safeRight(*base[k]))
                return false;
        mr.hazLead = mr.y[0] < mr.z[0] && !safeRight(*base[0]);
        mr.hazTrail = mr.y[m] < mr.z[m] && !safeLeft(*base[m - 1]);
        return true;
    }

    Segment& openSegment() {
        if (!open_) {
            plan_.segments.emplace_back();
            open_ = true;
        }
        return plan_.segments.back();
    }

    void closeSegment() {
        if (!open_) return;
        open_ = false;
        Segment& s = plan_.segments.back();
        if (!s.steps.empty() && s.steps[0].kind == StepKind::Patterns) {
            // A first run of single-reference rewrites is applied as the text is tokenized.
            bool single = true;
            for (const Rewrite& w : s.steps[0].rewrites)
                single = single && w.find.size() == 1 && w.find[0] < kLitBase;
            if (single) s.steps[0].kind = StepKind::Map;
        }
        for (std::size_t k = 0; k < s.steps.size(); ++k) {
            if (s.steps[k].kind != StepKind::General) continue;
            s.steps[k].general = static_cast<int>(s.generals.size());
            s.generals.push_back(static_cast<int>(k));
        }
        std::vector<std::vector<Segment::GenEntry>> byCode(kCodeSpace);
        for (std::size_t g = 0; g < s.generals.size(); ++g) {
            const auto& codes = s.steps[s.generals[g]].mark.codes;
            byCode[codes[0]].push_back({static_cast<uint32_t>(s.genCodes.size()),
                                        static_cast<uint16_t>(codes.size()), static_cast<uint16_t>(g)});
            s.genCodes.insert(s.genCodes.end(), codes.begin(), codes.end());
        }
        s.genOffset.assign(1, 0);
        for (const auto& v : byCode) {
            s.genList.insert(s.genList.end(), v.begin(), v.end());
            s.genOffset.push_back(static_cast<uint32_t>(s.genList.size()));
        }
        s.codeFlags.assign(kCodeSpace, 0);
        s.info.assign(kCodeSpace, {});
        for (std::size_t g = 0; g < s.generals.size(); ++g) {
            const auto& codes = s.steps[s.generals[g]].mark.codes;
            for (std::size_t q = 0; q < std::min<std::size_t>(2, codes.size()); ++q)
                if (!s.info[codes[q]].symbol) s.info[codes[q]].symbol = static_cast<uint16_t>(s.symbols++);
        }
        s.pairOffset.assign(s.symbols * s.symbols + 1, 0);
        s.pairList.clear();
        for (std::size_t a = 0; a < s.symbols; ++a) {
            for (std::size_t b = 0; b < s.symbols; ++b) {
                s.pairOffset[a * s.symbols + b] = static_cast<uint32_t>(s.pairList.size());
                if (a == 0) continue;
                for (std::size_t e = 0; e < s.genList.size(); ++e) {
                    const Segment::GenEntry& ge = s.genList[e];
                    const int32_t* c = s.genCodes.data() + ge.codes;
                    if (s.info[c[0]].symbol != a) continue;
                    if (ge.m > 1 && (b == 0 || s.info[c[1]].symbol != b)) continue;
                    s.pairList.push_back(static_cast<uint32_t>(e));
                }
            }
        }
        s.pairOffset.back() = static_cast<uint32_t>(s.pairList.size());
        for (std::size_t k = 0; k + 1 < s.pairOffset.size(); ++k)
            s.mostPerToken = std::max<std::size_t>(s.mostPerToken, s.pairOffset[k + 1] - s.pairOffset[k]);
        std::size_t k = 0;
        if (k < s.steps.size() && s.steps[k].kind == StepKind::Map) s.mapStep = static_cast<int>(k++);
        if (k < s.steps.size() && s.steps[k].kind == StepKind::Patterns) {
            s.tailStep = static_cast<int>(k);
            for (const Rewrite& w : s.steps[k].rewrites) s.codeFlags[w.find.back()] |= kEndsTail;
            ++k;
        }
        s.passesFrom = k;
        std::size_t longest = 1;
        for (int step : {s.mapStep, s.tailStep})
            if (step >= 0)
                for (const Rewrite& w : s.steps[step].rewrites) longest = std::max(longest, w.repl.size());
        // Each of a map's tokens can set off one tail rewrite, which adds at most its replacement.
        s.tokensPerInputToken = longest * (longest + 1);
        while (k < s.steps.size() && s.steps[k].kind == StepKind::Patterns) ++k;
        s.passesTo = k;
        if (k < s.steps.size() && s.steps[k].kind == StepKind::Insert) s.insertStep = static_cast<int>(k++);
        if (k < s.steps.size() && s.steps[k].kind == StepKind::Remove) s.removeStep = static_cast<int>(k++);
        s.stepsFrom = k;
        s.plainRef.assign(kLitBase, 0);
        s.tailOnly.assign(kLitBase, 0);
        for (int c = 0; c < kLitBase; ++c) {
            const bool other = c != kMarkCode && !(s.mapStep >= 0 && s.steps[s.mapStep].head[c] >= 0);
            s.plainRef[c] = other && !(s.codeFlags[c] & kEndsTail);
            s.tailOnly[c] = other && (s.codeFlags[c] & kEndsTail);
        }
        s.leadsTail.assign((kCodeSpace + 63) / 64, 0);
        if (s.tailStep >= 0) {
            for (const Rewrite& w : s.steps[s.tailStep].rewrites) {
                if (w.find.size() >= 2) {
                    const int c = w.find[w.find.size() - 2];
                    s.leadsTail[c >> 6] |= 1ull << (c & 63);
                } else if (w.find[0] < kLitBase) {
                    s.tailOnly[w.find[0]] = 0;  // a find of this token alone
                }
            }
        }
        s.refKind.assign(kLitBase, 2);
        for (int c = 0; c < kLitBase; ++c) s.refKind[c] = s.plainRef[c] ? 0 : s.tailOnly[c] ? 1 : 2;
        for (int c = 0; c < kCodeSpace; ++c) {
            if (s.insertStep >= 0) {
                s.info[c].before = s.steps[s.insertStep].before[c];
                s.info[c].after = s.steps[s.insertStep].after[c];
            }
            if (s.removeStep >= 0) s.info[c].remove = s.steps[s.removeStep].remove[c];

        }
    }

    void addRewrite(const RuleTexts& t) {
        if (open_ && plan_.segments.back().markPhase) closeSegment();
        Segment& s = openSegment();
        Rewrite w;
        for (const Tok& k : t.f) w.find.push_back(k.code);
        w.repl = t.r;
        Step* last = s.steps.empty() ? nullptr : &s.steps.back();
        bool fits = last != nullptr;
        if (fits) {
            for (const Rewrite& e : last->rewrites) {
                std::vector<int32_t> er;
                for (const Tok& k : e.repl) er.push_back(k.code);
                if (canOverlap(e.find, w.find) || canOverlap(er, w.find)) fits = false;
            }
        }
        if (!fits) {
            Step st;
            st.kind = StepKind::Patterns;
            s.steps.push_back(std::move(st));
            last = &s.steps.back();
        }
        last->rules.push_back(t.number);
        last->rewrites.push_back(std::move(w));
        // Rebuild the by-first-code and by-last-code lists in rule order.
        last->head.assign(kCodeSpace, -1);
        last->tailHead.assign(kCodeSpace, -1);
        last->next.assign(last->rewrites.size(), -1);
        last->tailNext.assign(last->rewrites.size(), -1);
        for (int k = static_cast<int>(last->rewrites.size()) - 1; k >= 0; --k) {
            const int first = last->rewrites[k].find.front();
            last->next[k] = last->head[first];
            last->head[first] = k;
            const int lastCode = last->rewrites[k].find.back();
            last->tailNext[k] = last->tailHead[lastCode];
            last->tailHead[lastCode] = k;
        }
    }

    void addMark(int number, MarkRule mr) {
        Segment& s = openSegment();
        s.markPhase = true;
        Step* last = s.steps.empty() ? nullptr : &s.steps.back();
        const std::size_t m = mr.codes.size();
        // The scan applies one insert step and one remove step after it on every token; later
        // rules of those shapes run as general rules, over their candidates only.
        std::vector<StepKind> markSteps;
        for (const Step& st : s.steps)
            if (st.kind != StepKind::Map && st.kind != StepKind::Patterns) markSteps.push_back(st.kind);
        const bool insertOpen = markSteps.empty() || markSteps == std::vector<StepKind>{StepKind::Insert};
        const bool removeNew = insertOpen;
        const bool removeOpen = markSteps == std::vector<StepKind>{StepKind::Remove} ||
                                markSteps == std::vector<StepKind>{StepKind::Insert, StepKind::Remove};
        if (m == 1 && mr.z[0] == 0 && mr.z[1] == 0 && insertOpen) {
            // Inserts before and after every occurrence of one token, whatever the marks.
            if (!last || last->kind != StepKind::Insert) {
                Step st;
                st.kind = StepKind::Insert;
                st.before.assign(kCodeSpace, 0);
                st.after.assign(kCodeSpace, 0);
                s.steps.push_back(std::move(st));
                last = &s.steps.back();
            }
            last->rules.push_back(number);
            last->before[mr.codes[0]] += mr.y[0];
            last->after[mr.codes[0]] += mr.y[1];
            return;
        }
        if (m == 1 && mr.z[0] == 1 && mr.y[0] == 0 && mr.z[1] == 0 && mr.y[1] == 0 && !mr.hazLead &&
            (removeNew || (removeOpen && !last->remove[mr.codes[0]]))) {
            // Takes one mark away before one token; distinct tokens touch distinct gaps.
            if (removeNew) {
                Step st;
                st.kind = StepKind::Remove;
                st.remove.assign(kCodeSpace, 0);
                s.steps.push_back(std::move(st));
                last = &s.steps.back();
            }
            last->rules.push_back(number);
            last->remove[mr.codes[0]] = 1;
            return;
        }
        Step st;
        st.kind = m == 0 ? StepKind::PureMark : StepKind::General;
        st.rules.push_back(number);
        st.mark = std::move(mr);
        s.steps.push_back(std::move(st));
    }

    Plan plan_;
    std::array<bool, 256> findBytes_{};
    bool open_ = false;
};

// Whether the steps after the fused insert and remove can run 64 tokens at a time, and what
// they need there. Anything outside that shape leaves the kernel unused for the segment.
KernelPlan buildKernel(const Segment& s, const Plan& plan) {
    KernelPlan k;
    if (!s.markPhase || s.passesFrom != s.passesTo) return {};
    std::vector<int> symOf(kCodeSpace, 0);
    bool full = false;
    auto symFor = [&](int code) -> uint8_t {
        if (!symOf[code]) {
            if (k.symbols == 256) {
                full = true;
                return 0;
            }
            symOf[code] = static_cast<int>(k.symbols++);
        }
        return static_cast<uint8_t>(symOf[code]);
    };
    for (int c = 0; c < kCodeSpace; ++c)
        if (s.info[c].before > 1 || s.info[c].after > 1 || s.info[c].remove > 1) return {};
    for (std::size_t i = s.stepsFrom; i < s.steps.size(); ++i) {
        const Step& st = s.steps[i];
        KernelStep ks;
        switch (st.kind) {
            case StepKind::General: {
                const MarkRule& mr = st.mark;
                if (mr.codes.size() > 8) return {};
                KernelRule r;
                r.m = static_cast<uint8_t>(mr.codes.size());
                for (std::size_t q = 0; q <= r.m; ++q) {
                    if (mr.z[q] > 3 || mr.y[q] > 3) return {};
                    r.z[q] = static_cast<uint8_t>(mr.z[q]);
                    r.y[q] = static_cast<uint8_t>(mr.y[q]);
                }
                r.codes = mr.codes;
                r.hazLead = mr.hazLead;
                r.hazTrail = mr.hazTrail;
                if (r.m == 1) {
                    ks.kind = KernelKind::Dense;
                    r.sym = symFor(mr.codes[0]);
                } else {
                    ks.kind = KernelKind::Sparse;
                    ks.sparse = static_cast<int>(k.sparseRules.size());
                    k.sparseRules.push_back(static_cast<uint32_t>(k.steps.size()));
                }
                ks.rule = std::move(r);
                break;
            }
            case StepKind::PureMark: {
                const uint32_t z = st.mark.z[0], y = st.mark.y[0];
                if (y == 0) return {};  // a removal of whole runs might join bytes
                ks.kind = KernelKind::Pure;
                for (uint32_t c = 0; c < 4; ++c) {
                    const uint32_t f = c / z * y + c % z;
                    if (f > 3) return {};
                    ks.f[c] = static_cast<uint8_t>(f);
                }
                break;
            }
            case StepKind::Insert:
                ks.kind = KernelKind::Insert;
                for (int c = 0; c < kCodeSpace; ++c) {
                    if (st.before[c] > 3 || st.after[c] > 3) return {};
                    if (st.before[c]) ks.before.emplace_back(symFor(c), static_cast<uint8_t>(st.before[c]));
                    if (st.after[c]) ks.after.emplace_back(symFor(c), static_cast<uint8_t>(st.after[c]));
                }
                break;
            case StepKind::Remove:
                ks.kind = KernelKind::Remove;
                for (int c = 0; c < kCodeSpace; ++c)
                    if (st.remove[c]) ks.remove.push_back(symFor(c));
                break;
            default:
                return {};
        }
        k.steps.push_back(std::move(ks));
    }
    if (full) return {};
    // Rules of several tokens: found where their first two tokens stand side by side.
    k.psym.assign(kCodeSpace, 0);
    for (const KernelStep& ks : k.steps) {
        if (ks.kind != KernelKind::Sparse) continue;
        for (int q = 0; q < 2; ++q) {
            const int c = ks.rule.codes[q];
            if (!k.psym[c]) {
                if (k.psyms == 256) return {};
                k.psym[c] = static_cast<uint8_t>(k.psyms++);
            }
        }
    }
    k.pairOffset.assign(k.psyms * k.psyms + 1, 0);
    for (std::size_t a = 0; a < k.psyms; ++a) {
        for (std::size_t b = 0; b < k.psyms; ++b) {
            k.pairOffset[a * k.psyms + b] = static_cast<uint32_t>(k.pairList.size());
            for (std::size_t r = 0; r < k.sparseRules.size(); ++r) {
                const KernelRule& kr = k.sparseRule(r);
                if (k.psym[kr.codes[0]] == a && k.psym[kr.codes[1]] == b && a && b)
                    k.pairList.push_back(static_cast<uint32_t>(r));
            }
        }
    }
    k.pairOffset.back() = static_cast<uint32_t>(k.pairList.size());
    k.pairAny.assign(k.psyms * k.psyms, 0);
    for (std::size_t q = 0; q < k.psyms * k.psyms; ++q) k.pairAny[q] = k.pairOffset[q + 1] > k.pairOffset[q];
    auto flagsOf = [&](int c) -> uint8_t {
        const Segment::CodeInfo& in = s.info[c];
        return static_cast<uint8_t>((in.after ? kKfAfter : 0) | (in.before ? kKfBefore : 0) |
                                    (in.remove ? kKfRemove : 0) |
                                    (plan.endJoin[c] ? kKfEndJoin : 0) | (plan.startJoin[c] ? kKfStartJoin : 0));
    };
    // The references the rules name, and a check that no other one needs an entry of its own.
    int lo = kLitBase, hi = -1;
    for (int c = 0; c < kLitBase; ++c) {
        if (symOf[c] || flagsOf(c) || k.psym[c]) {
            lo = std::min(lo, c);
            hi = std::max(hi, c);
        }
    }
    if (hi < 0) lo = hi = 0;
    if (hi - lo + 1 > 1024) return {};
    k.lo = lo;
    k.span = hi - lo + 1;
    k.code.assign(static_cast<std::size_t>(k.span) + 1 + (kCodeSpace - kLitBase), {});
    static const RefTexts refs;
    for (int c = lo; c <= hi; ++c) {
        KernelCode& e = k.code[k.index(static_cast<Code>(c))];
        e.text = refs.word[c];
        e.length = 7;
        e.sym = static_cast<uint8_t>(symOf[c]);
        e.flags = flagsOf(c);
        e.psym = k.psym[c];
    }
    KernelCode& other = k.code[static_cast<std::size_t>(k.span)];
    other.kind = kTextOtherRef;
    other.length = 7;
    for (int c = kLitBase; c < kCodeSpace; ++c) {
        KernelCode& e = k.code[k.index(static_cast<Code>(c))];
        e.sym = static_cast<uint8_t>(symOf[c]);
        e.flags = flagsOf(c);
        e.psym = k.psym[c];
        if (c < kEntityBase) {
            e.text = static_cast<uint64_t>(c - kLitBase);
            e.length = 1;
        } else if (c < kOpaque) {
            if (c - kEntityBase >= static_cast<int>(plan.entities.size())) continue;
            const std::string& en = plan.entities[c - kEntityBase];
            e.length = static_cast<uint8_t>(en.size());
            if (en.size() <= 8) {
                std::memcpy(&e.text, en.data(), en.size());
            } else {
                e.kind = kTextEntity;
            }
        }
    }
    k.usable = true;
    return k;
}

const Plan& thePlan() {
    static const Plan plan = PlanBuilder().build();
    return plan;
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

class BlockRun {
public:
    BlockRun(const Plan& plan, const Segment& seg, Scratch& sc, const CompiledOptions& options)
        : plan_(plan), seg_(seg), sc_(sc), kernel_(options.bitKernel), mostMarks_(options.kernelMostMarks) {}

    // Appends the segment's result on in to out. With dropMarks the tokenizer also removes every
    // mark first; it gives up (false, nothing appended) where a removal could join its neighbours.
    // readable: how many bytes of the text follow in (which may be read, never used).
    bool run(std::string_view in, std::string& out, bool dropMarks, std::size_t readable = 0) {
        readable_ = readable;
        if (!tokenize(in, dropMarks)) return false;
        // Dropping marks, the tokenizer leaves every gap empty and writes none of them.
        const bool tryKernel = dropMarks && kernel_ && seg_.kernel.usable;
        if (dropMarks && !tryKernel) std::fill(sc_.gaps.begin(), sc_.gaps.end(), 0u);
        for (std::size_t s = seg_.passesFrom; s < seg_.passesTo; ++s) applyPatterns(seg_.steps[s]);
        if (tryKernel) {
            if (runKernel(out)) return true;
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

    // One token at i (a reference, entity, one-byte token or opaque run, or a dropped mark) and,
    // after a reference, the plain references that follow it. Returns the index after them, or
    // npos when a mark cannot be dropped without maybe joining its neighbours.
    std::size_t tokenAt(const char* b, std::size_t n, std::size_t i, bool dropMarks, const Step* map,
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
                    const uint8_t* plain = seg_.plainRef.data();
                    Code* tk = tk_;
                    uint32_t* gp = gp_;
                    std::size_t nt = nt_;
                    const std::size_t stop = cap_ - slack;
                    uint32_t* at = at_;
                    const std::size_t first = nt;
                    const bool gaps = !dropMarks;
                    while (i + 8 <= n && nt < stop && refAt8(b + i, code) && plain[code]) {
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
        const __m128i v = _mm_set1_epi8(c);
        uint64_t r = 0;
        for (int q = 0; q < 4; ++q)
            r |= static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(
                     _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * q)), v))))
                 << (16 * q);
        return r;
    }
#endif

    bool tokenize(std::string_view in, bool dropMarks) {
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
        std::size_t i = 0;
#if defined(__SSE2__)
        if (dropMarks && kLittleEndian) {
            // 64 bytes at a time: the places of "&#" with ';' five bytes on are where references
            // start, every byte no reference covers starts a one-byte token. A chunk with any
            // other '&' (an entity, a lone '&'), or a reference-shaped place without four digits,
            // goes one token at a time from there.
            const uint8_t* refKind = seg_.refKind.data();
            const uint64_t* leads = seg_.leadsTail.data();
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
                Code* tk = tk_;
                uint32_t* at0 = at_;
                std::size_t nt = nt_;
                const std::size_t first = nt;
                Code prev = nt ? tk[nt - 1] : static_cast<Code>(kOpaque);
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
                    if (isRef & (!digits | (kind == 2) | ((kind == 1) & leadsBefore))) {
                        // Not four digits, or a mark, a rewrite or maybe the end of a tail's
                        // find: the general way.
                        stop = q + at;
                        break;
                    }
                    // Any other byte is a one-byte token of its own (an opaque byte too, which
                    // matches no rule either way).
                    const Code code = static_cast<Code>(isRef ? refCode : kLitBase + (v & 0xFF));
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
                for (std::size_t q = 1; q < len && ok; ++q) ok = toks[j + q] == w.find[q] && gaps[j + q] == 0;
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

    // Bit b of the result: whether byte b of p (64 bytes) equals v, or with and = v, holds v's bits.
#if defined(__SSE2__)
    struct Bytes64 {
        __m128i v[4];
        explicit Bytes64(const uint8_t* p) {
            for (int q = 0; q < 4; ++q) v[q] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * q));
        }
        uint64_t eq(uint8_t x) const {
            const __m128i c = _mm_set1_epi8(static_cast<char>(x));
            uint64_t r = 0;
            for (int q = 0; q < 4; ++q)
                r |= static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v[q], c)))) << (16 * q);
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
        std::size_t bytes = 0;
        {
            const KernelCode* table = k.code.data();
            uint8_t* __restrict kcp = kc.data();
            uint8_t* __restrict kfp = kf.data();
            const Code* __restrict tp = toks.data();
            const uint8_t* pairAny = k.pairAny.data();
            const std::size_t psyms = k.psyms;
            auto& pairs = sc_.candPos;  // where two tokens start a rule of several
            pairs.clear();
            std::size_t before = 0;
            for (std::size_t i = 0; i < n; ++i) {
                const KernelCode& e = table[k.index(tp[i])];
                kcp[i] = e.sym;
                kfp[i] = e.flags;
                bytes += e.length;
                if (pairAny[before * psyms + e.psym]) pairs.push_back(static_cast<uint32_t>(i - 1));
                before = e.psym;
            }
        }
        std::memset(kc.data() + n, 0, words * 64 - n);
        std::memset(kf.data() + n, 0, words * 64 - n);
        tokenBytes_ = bytes;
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
            for (std::size_t sy = 1; sy < symbols; ++sy) masks[sy * words + w] = c.eq(static_cast<uint8_t>(sy));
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
                        for (const auto& [sy, cnt] : st.before) addAt(w, masks[sy * words + w], cnt);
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
            marks += static_cast<std::size_t>(std::popcount(p0[w])) + 2 * static_cast<std::size_t>(std::popcount(p1[w]));
        marks_ = marks;
        emitSpans(out);
        return true;
    }

    // emit() for the kernel: the block's own bytes, copied in stretches, with the marks of the
    // gaps that have any; a stretch ends at such a gap, at a dropped mark and around the tokens a
    // rewrite made, which are written from their codes. Where the text goes on for 32 bytes after
    // the block, a stretch is copied 32 bytes at a time and read past its end.
    void emitSpans(std::string& out) const {
        const KernelPlan& k = seg_.kernel;
        const std::size_t n = sc_.toks.size();
        const std::size_t words = words_;
        // Tokens to stop at: a gap with marks before them, or in the lists.
        auto& hot = const_cast<Scratch&>(sc_).hits;
        hot.resize(words);
        auto& odd = const_cast<Scratch&>(sc_).masks;  // free again: the rules have run
        odd.assign(2 * words, 0);                     // made by a rewrite, then resumes
        uint64_t* made = odd.data();
        uint64_t* resumes = odd.data() + words;
        for (std::size_t w = 0; w < words; ++w) hot[w] = sc_.p0[w] | sc_.p1[w];
        for (uint32_t t : sc_.rewritten) made[t >> 6] |= 1ull << (t & 63);
        for (uint32_t t : sc_.resumes) resumes[t >> 6] |= 1ull << (t & 63);
        for (std::size_t w = 0; w < words; ++w) hot[w] |= made[w] | resumes[w];
        const std::size_t old = out.size();
        const std::size_t size = outputSize();
        constexpr std::size_t kSlack = 64;
        out.resize(old + size + kSlack);
        char* w = out.data() + old;
        const Code* toks = sc_.toks.data();
        const uint32_t* at = sc_.at.data();
        const char* in = in_;
        const bool overread = readable_ >= 32;
        const KernelCode* table = k.code.data();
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
            const uint32_t g = countAt(i);
            std::memcpy(w, &mark, 8);
            std::memcpy(w + 7, &mark, 8);
            std::memcpy(w + 14, &mark, 8);
            w += 7 * g;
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
                if (i > 0 && !bit(made, i - 1)) copy(cursor, at[i - 1] + table[k.index(toks[i - 1])].length);
                marks(i);
                if (!bit(made, i)) {
                    cursor = at[i];
                    continue;
                }
                const Code c = toks[i];
                const KernelCode& e = table[k.index(c)];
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
        if (n > 0 && !bit(made, n - 1)) copy(cursor, at[n - 1] + table[k.index(toks[n - 1])].length);
        for (uint32_t g = countAt(n); g > 0; --g, w += 7) std::memcpy(w, &mark, 8);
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
        // Counting sort by rule keeps text order within each rule.
        auto& off = sc_.candOffset;
        off.assign(k.sparseRules.size() + 1, 0);
        for (uint16_t r : rule) ++off[r + 1];
        for (std::size_t g = 1; g < off.size(); ++g) off[g] += off[g - 1];
        auto& sorted = sc_.cands;
        sorted.resize(pos.size());
        std::vector<uint32_t>& fill = sc_.matches;
        fill.assign(off.begin(), off.end() - 1);
        for (std::size_t q = 0; q < pos.size(); ++q) sorted[fill[rule[q]]++] = pos[q];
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
                    const uint32_t shared = static_cast<uint32_t>(((was0 >> b) & 1) | (((was1 >> b) & 1) << 1));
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
        matches.clear();
        bool have = false;
        std::size_t prev = 0;
        for (const uint32_t* c = first; c != last; ++c) {
            const uint32_t ci = *c;
            if (have && ci < prev + m) continue;
            const uint32_t lead = countAt(ci);
            if (lead < r.z[0] || countAt(ci + m) < r.z[m]) continue;
            bool ok = true;
            for (std::size_t q = 1; q < m && ok; ++q) ok = countAt(ci + q) == r.z[q];
            if (!ok) continue;
            if (have && ci == prev + m && static_cast<uint32_t>(r.z[m]) + r.z[0] > lead) continue;
            matches.push_back(ci);
            prev = ci;
            have = true;
        }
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
            const Segment::CodeInfo* next = i + 1 < n ? &info[toks[i + 1]] : &info[kOpaque];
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
            for (uint32_t k = pairOffset[a * symbols + b], end = pairOffset[a * symbols + b + 1]; k < end; ++k) {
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
        // Counting sort by rule keeps text order within each rule.
        auto& off = sc_.candOffset;
        off.assign(seg_.generals.size() + 1, 0);
        for (std::size_t k = 0; k < found; ++k) ++off[ruleOut[k] + 1];
        for (std::size_t g = 1; g < off.size(); ++g) off[g] += off[g - 1];
        auto& sorted = sc_.cands;
        if (sorted.size() < found) sorted.resize(found);
        std::vector<uint32_t>& fill = sc_.matches;
        fill.assign(off.begin(), off.end() - 1);
        for (std::size_t k = 0; k < found; ++k) sorted[fill[ruleOut[k]]++] = posOut[k];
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
    bool mayStartJoin(std::size_t gap) const { return gap < sc_.toks.size() && plan_.startJoin[sc_.toks[gap]]; }

    bool applyGeneral(const Step& st) {
        const MarkRule& r = st.mark;
        const uint32_t* first = sc_.cands.data() + sc_.candOffset[st.general];
        const uint32_t* last = sc_.cands.data() + sc_.candOffset[st.general + 1];
        if (first == last) return true;
        auto& gaps = sc_.gaps;
        const std::size_t m = r.codes.size();
        auto& matches = sc_.matches;
        matches.clear();
        bool have = false;
        std::size_t prev = 0;
        for (const uint32_t* c = first; c != last; ++c) {
            const uint32_t ci = *c;
            if (have && ci < prev + m) continue;  // shares tokens with the last match
            if (gaps[ci] < r.z[0] || gaps[ci + m] < r.z[m]) continue;
            bool ok = true;
            for (std::size_t k = 1; k < m && ok; ++k) ok = gaps[ci + k] == r.z[k];
            if (!ok) continue;
            // Next to the last match: the gap's marks must cover both without sharing one.
            if (have && ci == prev + m && r.z[m] + r.z[0] > gaps[ci]) continue;
            matches.push_back(ci);
            prev = ci;
            have = true;
        }
        for (uint32_t ci : matches) {
            if (r.hazLead && mayEndJoin(ci)) return false;
            if (r.hazTrail && mayStartJoin(ci + m)) return false;
        }
        long delta = 0;
        for (std::size_t k = 0; k <= m; ++k) delta += static_cast<long>(r.y[k]) - static_cast<long>(r.z[k]);
        marks_ = static_cast<std::size_t>(static_cast<long>(marks_) + delta * static_cast<long>(matches.size()));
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
                if (gaps[g] >= k && gaps[g] % k == 0 && mayEndJoin(g) && mayStartJoin(g)) return false;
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
    void emit(std::string& out, bool planes = false) const {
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
            const uint32_t g = planes ? countAt(i) : gaps[i];
            std::memcpy(w, &mark, 8);
            w += g ? 7 : 0;
            for (uint32_t more = g > 1 ? g - 1 : 0; more > 0; --more, w += 7) std::memcpy(w, &mark, 8);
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
        for (uint32_t g = planes ? countAt(toks.size()) : gaps.back(); g > 0; --g, w += 7) std::memcpy(w, &mark, 8);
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
    std::size_t readable_ = 0;  // bytes of the text after it
    bool rewriting_ = false, resume_ = true, dropMarks_ = false;
    std::size_t nt_ = 0, cap_ = 0;
    // The output's parts, kept up to date by every step: bytes of the atomic and one-byte tokens,
    // of the opaque runs, and the number of marks.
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
        const void* hit = text.size() - scan >= find.size()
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
                want += static_cast<std::size_t>(static_cast<double>(text.size() - pos) * ratio * 1.02);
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
            if (BlockRun(plan, plan.segments[1], sc, options).run(block, dst, true, text.size() - end)) {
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
