// Builds the compiled engine's plan (plan.h) from an expanded rule table.
#include "transform/compiled/plan.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "transform/compiled/references.h"
#include "transform/expanded_rules.h"
#include "transform/rules.h"

namespace talvora::compiled {
namespace {

// Accepts what may get an entity code: 3 to 32 bytes, '&' only first and ';' only last. Those two
// limits are what keep occurrences of different atomic tokens from overlapping.
bool entityShaped(std::string_view s) {
    if (s.size() < 3 || s.size() > kLongestToken || s.front() != '&' || s.back() != ';')
        return false;
    if (s.substr(1, s.size() - 2).find_first_of("&;") != std::string_view::npos) return false;
    int code;
    // Seven-byte texts of the reference shape already have codes below kLitBase, so giving them an
    // entity code too would name one token twice. The size test comes first so that refAt is only
    // asked about a text of full reference length.
    return !(s.size() == 7 && refAt(s.data(), code));
}

// Canonical tokens of a rule text; a lone byte gets kLitBase + byte, even '&'.
std::vector<Tok> tokenizeRuleText(std::string_view s, const std::vector<std::string>& entities) {
    // The tokens point into s, so the text must outlive them; for rule texts that is plan_.table.
    std::vector<Tok> out;
    std::size_t i = 0;
    while (i < s.size()) {
        int code;
        // The length test keeps refAt from reading past the end of a short text such as "&#12".
        if (s[i] == '&' && i + 7 <= s.size() && refAt(s.data() + i, code)) {
            out.push_back({s.data() + i, 7, code});
            i += 7;
            continue;
        }
        bool entity = false;
        // At most one entity can match here: each has its only ';' at the end, so none is a proper
        // prefix of another, and addEntity keeps duplicates out. The order of the list therefore
        // does not affect the result.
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
        // An '&' that starts neither a reference nor a listed entity also lands here. Its code,
        // kLitBase + '&', is not atomic and makes matchable() refuse the text.
        out.push_back({s.data() + i, 1, kLitBase + static_cast<unsigned char>(s[i])});
        ++i;
    }
    return out;
}

// Codes without the break marks. When find and replacement give equal lists, the rule changes
// nothing but marks, which is the condition for a mark rule.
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
    // Position p of a meets position p - s of b, and the range of s covers each shift with at
    // least one shared position. For a = {1, 2} and b = {2, 3}, shift 1 compares only a[1] with
    // b[0], both 2, so they can overlap. Both lists must be non-empty.
    for (long s = -(nb - 1); s <= na - 1; ++s) {
        bool agree = true;
        for (long p = std::max(0L, s); p < std::min(na, s + nb) && agree; ++p)
            agree = a[p] == b[p - s];
        if (agree) return true;
    }
    return false;
}

// Turns the rule table into segments, one rule at a time in table order. addRule sends each rule
// to addRewrite, to addMark or into a literal segment; the first two extend the open segment.
// closeSegment then derives the lookup tables the engine reads, which cannot be done earlier
// because they depend on the complete list of steps. A builder serves for one build(), which moves
// the plan out.
class PlanBuilder {
public:
    explicit PlanBuilder(std::span<const ExpandedRule> table) {
        // The table is copied before anything is tokenized and does not change size afterwards:
        // RuleTexts and the Tok values kept in rewrites point into these strings. Moving the plan
        // hands over the vector's buffer, so the pointers stay valid.
        plan_.table.assign(table.begin(), table.end());
    }

    Plan build() {
        // Entities come first because tokenizing needs the full list: a text of an early rule may
        // hold an entity that only a later rule would have added.
        collectEntities();
        const std::vector<RuleTexts> texts = tokenizeTable();
        classifyBytes(texts);
        plan_.alignment = alignmentShape(texts);
        for (const RuleTexts& t : texts) addRule(t);
        closeSegment();
        // Must run before the test for fuseMarkRemoval. A leading rule that removes every mark is
        // first built as a pure mark step in a compiled segment; a rewrite after it closes that
        // segment, and only this call turns the one-rule segment into the literal one the test
        // looks for.
        literalOneRuleSegments();
        plan_.fuseMarkRemoval = plan_.segments.size() >= 2 && plan_.segments[0].literal &&
                                !plan_.segments[1].literal &&
                                plan_.table[plan_.segments[0].rule].find == kMarkText &&
                                plan_.table[plan_.segments[0].rule].replace.empty();
        codeLengthsAndJoins();
        // Segments turned literal were reset and have an empty info, so the loop does nothing for
        // them. The copy has to follow codeLengthsAndJoins, which fills the lengths.
        for (Segment& seg : plan_.segments)
            for (std::size_t c = 0; c < seg.info.size(); ++c) seg.info[c].length = plan_.length[c];
        // The kernel runs on the tokens of a segment whose tokenizer also removes every mark.
        for (std::size_t i = 0; i < plan_.segments.size(); ++i) {
            Segment& seg = plan_.segments[i];
            // A literal segment keeps whyNot at None, since the kernel question does not arise for
            // it.
            if (seg.literal) continue;
            if (plan_.fuseMarkRemoval && i == 1)
                seg.kernel = buildKernel(seg, plan_);
            else
                seg.kernel.whyNot = KernelFallback::NotAfterMarkRemoval;
        }
        // The move is needed: plan_ is a member, so it would not be moved implicitly, and Plan
        // cannot be copied.
        return std::move(plan_);
    }

private:
    // Atomic-token bytes: those of the reference shape, then of each entity, every text's
    // "&...;" without '&' or ';' inside that is no reference, in table order.
    void collectEntities() {
        // The bytes a reference can hold after its '&'. The next loop lists those it can hold
        // before its ';'. Both sets start with the reference shape because any block may hold
        // references, whatever the rules name.
        for (const char* c = "#0123456789;"; *c; ++c)
            plan_.afterFirst[static_cast<unsigned char>(*c)] = true;
        for (const char* c = "&#0123456789"; *c; ++c)
            plan_.beforeLast[static_cast<unsigned char>(*c)] = true;
        for (const ExpandedRule& r : plan_.table) {
            for (std::string_view text : {std::string_view(r.find), std::string_view(r.replace)}) {
                for (std::size_t i = text.find('&'); i != std::string_view::npos;
                     i = text.find('&', i + 1)) {
                    // Stops at the next '&' or ';', whichever comes first. In "&a&lt;" the first
                    // '&' runs into another '&' and is skipped; the search goes on one byte later
                    // and finds "&lt;".
                    const std::size_t close = text.find_first_of("&;", i + 1);
                    if (close == std::string_view::npos || text[close] != ';') continue;
                    addEntity(text.substr(i, close - i + 1));
                }
            }
        }
    }

    void addEntity(std::string_view lit) {
        if (!entityShaped(lit)) return;
        // An entity's code is its index in this list, so each may be listed only once.
        if (std::find(plan_.entities.begin(), plan_.entities.end(), lit) != plan_.entities.end())
            return;
        // Beyond kMaxEntities there is no code left below kNone. Such a text is tokenized as bytes
        // with a lone '&', so rules that hold it become literal passes instead of failing.
        if (plan_.entities.size() == kMaxEntities) return;  // stays bytes
        plan_.entities.emplace_back(lit);
        // For "&lt;" this marks 'l', 't' and ';' as bytes after the first, and the next loop marks
        // '&', 'l' and 't' as bytes before the last. matchable() and the join checks rest on these
        // two sets.
        for (std::size_t k = 1; k < lit.size(); ++k)
            plan_.afterFirst[static_cast<unsigned char>(lit[k])] = true;
        for (std::size_t k = 0; k + 1 < lit.size(); ++k)
            plan_.beforeLast[static_cast<unsigned char>(lit[k])] = true;
    }

    std::vector<RuleTexts> tokenizeTable() const {
        std::vector<RuleTexts> texts;
        for (std::size_t i = 0; i < plan_.table.size(); ++i) {
            const ExpandedRule& r = plan_.table[i];
            RuleTexts t;
            t.rule = static_cast<int>(i);
            t.find = r.find;
            t.replace = r.replace;
            t.f = tokenizeRuleText(r.find, plan_.entities);
            t.r = tokenizeRuleText(r.replace, plan_.entities);
            texts.push_back(std::move(t));
        }
        return texts;
    }

    // Barriers (bytes in no find text) and the one-byte tokens that rules name.
    void classifyBytes(const std::vector<RuleTexts>& texts) {
        // Barriers are judged by the raw bytes of the find texts, including the bytes inside
        // references and entities, because blocks are cut on bytes and not on tokens.
        std::array<bool, 256> findBytes{};
        for (const RuleTexts& t : texts)
            for (unsigned char c : t.find) findBytes[c] = true;
        for (int c = 0; c < 256; ++c) plan_.barrier[c] = !findBytes[c];
        // Only find texts count. A byte that occurs just in replacements stays opaque, as no
        // pattern has to recognise it.
        for (const RuleTexts& t : texts) {
            for (const Tok& k : t.f)
                if (k.code >= kLitBase && k.code < kEntityBase && k.code != kLitBase + '&')
                    plan_.cls[k.code - kLitBase] = kClsLit;
        }
        // Set apart from the one-byte tokens, because an '&' in a block may start a reference or
        // an entity.
        plan_.cls['&'] = kClsAmp;
    }

    static AlignmentShape alignmentShape(const std::vector<RuleTexts>& texts) {
        AlignmentShape shape;
        // Without a leading removal of every mark the shape does not hold, and the default value
        // with holds false is returned.
        if (texts.empty() || texts[0].find != kMarkText || !texts[0].replace.empty()) return shape;
        auto refsOnly = [](const std::vector<Tok>& v) {
            // Entities are refused as well as bytes, since their codes lie above kLitBase. The
            // casts to uint16_t below therefore lose nothing.
            for (const Tok& k : v)
                if (k.code >= kLitBase || k.code == kMarkCode) return false;
            return !v.empty();
        };
        // k runs on across both loops: the first takes rewrites up to the first rule with anything
        // but references in it, the second requires each remaining rule to differ only in marks. A
        // rewrite that changes a reference after the first mark rule therefore makes the shape
        // fail.
        std::size_t k = 1;
        for (; k < texts.size() && refsOnly(texts[k].f) && refsOnly(texts[k].r); ++k) {
            ReferenceRewrite w;
            for (const Tok& t : texts[k].f) w.find.push_back(static_cast<uint16_t>(t.code));
            for (const Tok& t : texts[k].r) w.replace.push_back(static_cast<uint16_t>(t.code));
            shape.rewrites.push_back(std::move(w));
        }
        auto withoutMarks = [](const std::vector<Tok>& v) {
            std::string bytes;
            for (const Tok& t : v)
                if (t.code != kMarkCode) bytes.append(t.p, t.len);
            return bytes;
        };
        for (; k < texts.size(); ++k)
            if (withoutMarks(texts[k].f) != withoutMarks(texts[k].r)) {
                // The rewrites gathered so far are dropped, so that holds being false goes with an
                // empty list.
                shape.rewrites.clear();
                return shape;
            }
        shape.holds = true;
        return shape;
    }

    // A segment of one rule gains nothing from tokens: one literal pass is cheaper.
    void literalOneRuleSegments() {
        for (Segment& s : plan_.segments) {
            // Both counts matter: a single step can hold many rules, such as a pass of rewrites or
            // an insert step, and those do gain from tokens.
            if (s.literal || s.steps.size() != 1 || s.steps[0].rules.size() != 1) continue;
            const int rule = s.steps[0].rules[0];
            // Clears the steps and all tables made by closeSegment. The rule index was read
            // beforehand because it lives in the steps thrown away here.
            s = Segment{};
            s.literal = true;
            s.rule = rule;
            s.literalWhy = LiteralWhy::OneRule;
        }
    }

    void codeLengthsAndJoins() {
        // References and entities keep both join flags false, because no atomic token can straddle
        // the edge of another. kNone and the unused entity codes keep length 0.
        for (int c = 0; c < kCodeSpace; ++c) {
            if (c < kLitBase) {
                plan_.length[c] = 7;
            } else if (c < kEntityBase) {
                plan_.length[c] = 1;
                plan_.startJoin[c] = plan_.afterFirst[c - kLitBase];
                plan_.endJoin[c] = plan_.beforeLast[c - kLitBase];
            } else if (c < kNone) {
                if (c - kEntityBase < static_cast<int>(plan_.entities.size()))
                    plan_.length[c] = static_cast<uint8_t>(plan_.entities[c - kEntityBase].size());
            }
        }
    }

    bool loneByte(const Tok& t) const { return t.code >= kLitBase && t.code < kEntityBase; }
    unsigned char byteOf(const Tok& t) const {
        return static_cast<unsigned char>(t.code - kLitBase);
    }
    // A join with this token on its right cannot form an atomic token.
    bool safeRight(const Tok& t) const { return isAtomic(t.code) || !plan_.afterFirst[byteOf(t)]; }
    // The mirror image, for the token on the left of a join: a byte that occurs in no atomic token
    // before its last position cannot be the inner end of one. A digit fails this, since "&#12"
    // may stand before it and more digits after it.
    bool safeLeft(const Tok& t) const { return isAtomic(t.code) || !plan_.beforeLast[byteOf(t)]; }

    // Whether byte occurrences of the find text and occurrences of its tokens are the same thing,
    // so that the rule may run on tokens.
    bool matchable(const std::vector<Tok>& f) const {
        if (f.empty()) return false;
        for (const Tok& t : f) {
            // A lone '&' could match the first byte of a reference or entity in the block, where
            // the token stream has no separate '&' token.
            if (t.code == kLitBase + '&') return false;
            if (loneByte(t) && plan_.cls[byteOf(t)] != kClsLit) return false;
        }
        // A find that starts with a byte such as '7' could begin inside "&#0007;", which is one
        // token in the stream. A later byte raises no such question, because its place is fixed by
        // the tokens before it.
        return isAtomic(f[0].code) || !plan_.afterFirst[byteOf(f[0])];
    }

    void addRule(const RuleTexts& t) {
        // Both texts must be non-empty and made of references and entities other than the mark. An
        // empty replacement is excluded because deleting a token joins its neighbours, which
        // rewrites are assumed not to do.
        const bool atomicOnly = [&] {
            if (t.f.empty() || t.r.empty()) return false;
            for (const auto* v : {&t.f, &t.r})
                for (const Tok& k : *v)
                    if (!isAtomic(k.code) || k.code == kMarkCode) return false;
            return true;
        }();
        if (atomicOnly) return addRewrite(t);
        MarkRule mr;
        // markShape runs last and only on texts with equal tokens, as it takes the token list from
        // the find text alone. If it refuses, the partly filled mr is dropped.
        if (matchable(t.f) && nonMarkCodes(t.f) == nonMarkCodes(t.r) && markShape(t, mr))
            return addMark(t.rule, std::move(mr));
        // The open segment ends here so that the literal pass keeps its place in table order.
        // open_ stays false, so the next compiled rule starts a new segment.
        closeSegment();
        Segment s;
        s.literal = true;
        s.rule = t.rule;
        plan_.segments.push_back(std::move(s));
    }

    // Slot counts of a mark rule; false when removing an inner gap's marks could join tokens.
    bool markShape(const RuleTexts& t, MarkRule& mr) const {
        // Counts the marks before, between and after the other tokens. With M for the mark, the
        // text M A M M B gives {1, 2, 0}: one before A, two between A and B, none after B. The
        // result has one entry more than there are tokens.
        auto slots = [](const std::vector<Tok>& v, std::vector<uint32_t>& out) {
            out.assign(1, 0);
            for (const Tok& k : v) {
                if (k.code == kMarkCode)
                    ++out.back();
                else
                    out.push_back(0);
            }
        };
        slots(t.f, mr.z);
        slots(t.r, mr.y);
        std::vector<const Tok*> base;
        for (const Tok& k : t.f)
            if (k.code != kMarkCode) base.push_back(&k);
        for (const Tok* k : base) mr.codes.push_back(k->code);
        const std::size_t m = base.size();
        // A rule of marks alone has no token to inspect, and the code below would read base[0].
        if (m == 0) return true;
        // In an inner gap both neighbours are known now. Emptying it is refused only if the left
        // one could begin and the right one could continue an atomic token; the rule then becomes
        // a literal pass.
        for (std::size_t k = 1; k < m; ++k)
            if (mr.y[k] == 0 && mr.z[k] > 0 && !safeLeft(*base[k - 1]) && !safeRight(*base[k]))
                return false;
        // In the outer gaps the other neighbour depends on the text, so the possible join is only
        // flagged here and has to be checked when the rule runs. The flag is needed only if the
        // rule lowers the count and the rule's own token could take part in a join.
        mr.hazLead = mr.y[0] < mr.z[0] && !safeRight(*base[0]);
        mr.hazTrail = mr.y[m] < mr.z[m] && !safeLeft(*base[m - 1]);
        return true;
    }

    // The reference is good only until another segment is added, since the vector may then move
    // its elements.
    Segment& openSegment() {
        if (!open_) {
            plan_.segments.emplace_back();
            open_ = true;
        }
        return plan_.segments.back();
    }

    // Does nothing when no segment is open, so callers need not check. The order of the calls
    // below matters: placeSteps looks for the Map kind, pairGeneralRules reads genList and creates
    // info, fillFastTable reads mapStep, tailStep and codeFlags, and fuseInsertAndRemove writes
    // into info.
    void closeSegment() {
        if (!open_) return;
        open_ = false;
        Segment& s = plan_.segments.back();
        mapSingleReferenceRewrites(s);
        listGeneralRules(s);
        pairGeneralRules(s);
        placeSteps(s);
        fillFastTable(s);
        fuseInsertAndRemove(s);
    }

    // A first run of single-reference rewrites is applied as the text is tokenized.
    static void mapSingleReferenceRewrites(Segment& s) {
        // Only the first step can become the map, because it alone sees the tokens as they stand
        // in the text.
        if (s.steps.empty() || s.steps[0].kind != StepKind::Patterns) return;
        bool single = true;
        // One find that is longer, or that names an entity, keeps the whole step a pattern step.
        for (const Rewrite& w : s.steps[0].rewrites)
            single = single && w.find.size() == 1 && w.find[0] < kLitBase;
        if (single) s.steps[0].kind = StepKind::Map;
    }

    // The general rules in table order, each with its tokens in genCodes.
    static void listGeneralRules(Segment& s) {
        for (std::size_t k = 0; k < s.steps.size(); ++k) {
            if (s.steps[k].kind != StepKind::General) continue;
            // Links both ways: the step holds its index among the general rules, and generals
            // holds the step's index.
            s.steps[k].general = static_cast<int>(s.generals.size());
            s.generals.push_back(static_cast<int>(k));
        }
        for (std::size_t g = 0; g < s.generals.size(); ++g) {
            const auto& codes = s.steps[s.generals[g]].mark.codes;
            s.genList.push_back({static_cast<uint32_t>(s.genCodes.size()),
                                 static_cast<uint16_t>(codes.size()), static_cast<uint16_t>(g)});
            s.genCodes.insert(s.genCodes.end(), codes.begin(), codes.end());
        }
    }

    // Symbols for the first two tokens of the general rules, and the rules that can start at
    // each pair of symbols.
    static void pairGeneralRules(Segment& s) {
        s.info.assign(kCodeSpace, {});
        for (std::size_t g = 0; g < s.generals.size(); ++g) {
            const auto& codes = s.steps[s.generals[g]].mark.codes;
            // Numbering starts at 1, as symbols begins at 1, which leaves 0 for codes that no rule
            // has in its first two places. A code that is first in one rule and second in another
            // keeps a single symbol.
            for (std::size_t q = 0; q < std::min<std::size_t>(2, codes.size()); ++q)
                if (!s.info[codes[q]].symbol)
                    s.info[codes[q]].symbol = static_cast<uint16_t>(s.symbols++);
        }
        // One row per first symbol, one column per second, and a final entry that closes the last
        // list. The size grows with the square of the number of symbols.
        s.pairOffset.assign(s.symbols * s.symbols + 1, 0);
        s.pairList.clear();
        // The general rules by the symbol of their first token, in table order, so that each
        // pair looks only at the rules that can start with its first symbol.
        std::vector<std::vector<uint32_t>> byFirst(s.symbols);
        // Reading the first code needs no test: a rule without tokens is a PureMark step and is
        // not in genList.
        for (std::size_t e = 0; e < s.genList.size(); ++e)
            byFirst[s.info[s.genCodes[s.genList[e].codes]].symbol].push_back(
                static_cast<uint32_t>(e));
        for (std::size_t a = 0; a < s.symbols; ++a) {
            for (std::size_t b = 0; b < s.symbols; ++b) {
                s.pairOffset[a * s.symbols + b] = static_cast<uint32_t>(s.pairList.size());
                // No rule starts with symbol 0, but the offsets of its row are still written, so
                // that those lists read as empty.
                if (a == 0) continue;
                for (uint32_t e : byFirst[a]) {
                    const RuleCodes& ge = s.genList[e];
                    const int32_t* c = s.genCodes.data() + ge.codes;
                    // For general rules A and A B, with symbols 1 and 2, the lists are {0} for (A,
                    // none), {0} for (A, A) and {0, 1} for (A, B). A rule of several tokens cannot
                    // start at the last token, hence the test for b == 0.
                    if (ge.m > 1 && (b == 0 || s.info[c[1]].symbol != b)) continue;
                    s.pairList.push_back(e);
                }
            }
        }
        s.pairOffset.back() = static_cast<uint32_t>(s.pairList.size());
        for (std::size_t k = 0; k + 1 < s.pairOffset.size(); ++k)
            s.mostPerToken =
                std::max<std::size_t>(s.mostPerToken, s.pairOffset[k + 1] - s.pairOffset[k]);
    }

    // Which steps run where: the map and a tail pattern step in the tokenizer, further pattern
    // steps as passes, a first insert and remove step within the candidate scan.
    static void placeSteps(Segment& s) {
        s.codeFlags.assign(kCodeSpace, 0);
        std::size_t k = 0;
        if (k < s.steps.size() && s.steps[k].kind == StepKind::Map)
            s.mapStep = static_cast<int>(k++);
        // At most one pattern step runs in the tokenizer, either after the map or as the very
        // first step if there is no map.
        if (k < s.steps.size() && s.steps[k].kind == StepKind::Patterns) {
            s.tailStep = static_cast<int>(k);
            // The tokenizer completes a find at its last token, so marking the last codes lets it
            // skip the search at the others.
            for (const Rewrite& w : s.steps[k].rewrites) s.codeFlags[w.find.back()] |= kEndsTail;
            ++k;
        }
        s.passesFrom = k;
        std::size_t longest = 1;
        for (int step : {s.mapStep, s.tailStep})
            if (step >= 0)
                for (const Rewrite& w : s.steps[step].rewrites)
                    longest = std::max(longest, w.repl.size());
        // Each of a map's tokens can set off one tail rewrite, which adds at most its replacement.
        s.tokensPerInputToken = longest * (longest + 1);
        while (k < s.steps.size() && s.steps[k].kind == StepKind::Patterns) ++k;
        // Only mark steps can follow from here, because addRewrite starts a new segment once a
        // mark rule has been added.
        s.passesTo = k;
        if (k < s.steps.size() && s.steps[k].kind == StepKind::Insert)
            s.insertStep = static_cast<int>(k++);
        if (k < s.steps.size() && s.steps[k].kind == StepKind::Remove)
            s.removeStep = static_cast<int>(k++);
        s.stepsFrom = k;
    }

    // What the tokenizer does with each reference, and its fast loop's table.
    static void fillFastTable(Segment& s) {
        // The mark and the references the map rewrites keep kRefOther; the loop below lowers the
        // rest.
        s.refKind.assign(kLitBase, kRefOther);
        for (int c = 0; c < kLitBase; ++c) {
            if (c == kMarkCode || (s.mapStep >= 0 && s.steps[s.mapStep].head[c] >= 0)) continue;
            s.refKind[c] = (s.codeFlags[c] & kEndsTail) ? kRefTail : kRefPlain;
        }
        // Bit set over codes: stands just before the last token in some tail find.
        std::vector<uint64_t> leadsTail((kCodeSpace + 63) / 64, 0);
        if (s.tailStep >= 0) {
            for (const Rewrite& w : s.steps[s.tailStep].rewrites) {
                if (w.find.size() >= 2) {
                    // The last token but one of the find. A kRefTail reference can complete a find
                    // of two or more tokens only right after such a token.
                    const int c = w.find[w.find.size() - 2];
                    leadsTail[c >> 6] |= 1ull << (c & 63);
                } else if (w.find[0] < kLitBase) {
                    // A find of one token matches whatever stands before it, so the reference has
                    // to go the general way each time. One-byte tokens and entities have no
                    // refKind entry.
                    s.refKind[w.find[0]] = kRefOther;  // a find of this token alone
                }
            }
        }
        s.fastTable.assign(kFastKindAt + kCodeSpace, 0);
        static_assert(kFastKindAt == kDigitPairs);
        fillDigitPairs(s.fastTable.data());
        uint8_t* fastKind = s.fastTable.data() + kFastKindAt;
        for (int c = 0; c < kCodeSpace; ++c) {
            // The bits are placed for needsGeneralWay. A kFastTail reference has 4 | 2 = 6. After
            // a kFastLeads token, 12 >> 2 = 3 and 6 & 3 = 2, so it goes the general way; after a
            // plain token, 4 >> 2 = 1 and 6 & 1 = 0, so it stays in the fast loop.
            uint8_t f = kFastAny | ((leadsTail[c >> 6] >> (c & 63)) & 1 ? kFastLeads : 0);
            if (c < kLitBase) {
                if (s.refKind[c] == kRefOther) f |= kFastOther;
                if (s.refKind[c] == kRefTail) f |= kFastTail;
            }
            fastKind[c] = f;
        }
    }

    // The candidate scan reads the fused insert and remove steps' counts with a code's symbol in
    // one load; the token steps read them there.
    static void fuseInsertAndRemove(Segment& s) {
        // Without a fused insert or remove step the counts keep the zeros from pairGeneralRules,
        // so the scan needs no separate case.
        for (int c = 0; c < kCodeSpace; ++c) {
            if (s.insertStep >= 0) {
                s.info[c].before = s.steps[s.insertStep].before[c];
                s.info[c].after = s.steps[s.insertStep].after[c];
            }
            if (s.removeStep >= 0) s.info[c].remove = s.steps[s.removeStep].remove[c];
        }
    }

    void addRewrite(const RuleTexts& t) {
        // Mark rules rely on a token sequence that no longer changes, so a rewrite after one of
        // them has to start a new segment.
        if (open_ && plan_.segments.back().markPhase) closeSegment();
        Segment& s = openSegment();
        Rewrite w;
        for (const Tok& k : t.f) w.find.push_back(k.code);
        w.repl = t.r;
        Step* last = s.steps.empty() ? nullptr : &s.steps.back();
        bool fits = last != nullptr;
        if (fits) {
            // The new find is tested against each find and each replacement of the step. After A
            // to B, a rule B to C must see the new B, so it needs a pass of its own; C to D shares
            // nothing with A or B and joins. The new replacement needs no test, since earlier
            // rules are not meant to see it.
            for (const Rewrite& e : last->rewrites) {
                std::vector<int32_t> er;
                for (const Tok& k : e.repl) er.push_back(k.code);
                if (canOverlap(e.find, w.find) || canOverlap(er, w.find)) fits = false;
            }
        }
        // Only the last step is considered. Putting the rewrite into an earlier one would run it
        // ahead of the rules in between.
        if (!fits) {
            Step st;
            st.kind = StepKind::Patterns;
            s.steps.push_back(std::move(st));
            last = &s.steps.back();
        }
        last->rules.push_back(t.rule);
        last->rewrites.push_back(std::move(w));
        // Rebuild the by-first-code and by-last-code lists in rule order.
        last->head.assign(kCodeSpace, -1);
        last->tailHead.assign(kCodeSpace, -1);
        last->next.assign(last->rewrites.size(), -1);
        last->tailNext.assign(last->rewrites.size(), -1);
        // Going backwards and putting each rewrite at the front leaves every chain in rule order.
        // If rewrites 0 and 2 share a first code, 2 becomes the head, then 0 takes its place with
        // next[0] = 2. A chain ends at -1.
        for (int k = static_cast<int>(last->rewrites.size()) - 1; k >= 0; --k) {
            const int first = last->rewrites[k].find.front();
            last->next[k] = last->head[first];
            last->head[first] = k;
            const int lastCode = last->rewrites[k].find.back();
            last->tailNext[k] = last->tailHead[lastCode];
            last->tailHead[lastCode] = k;
        }
    }

    void addMark(int rule, MarkRule mr) {
        Segment& s = openSegment();
        s.markPhase = true;
        Step* last = s.steps.empty() ? nullptr : &s.steps.back();
        const std::size_t m = mr.codes.size();
        // The scan applies one insert step and one remove step after it on every token; later
        // rules of those shapes run as general rules, over their candidates only.
        std::vector<StepKind> markSteps;
        // The kinds of the segment's mark steps so far, in order. Rewrites are left out, as they
        // run before all of them.
        for (const Step& st : s.steps)
            if (st.kind != StepKind::Map && st.kind != StepKind::Patterns)
                markSteps.push_back(st.kind);
        const bool insertOpen =
            markSteps.empty() || markSteps == std::vector<StepKind>{StepKind::Insert};
        // A new remove step may open exactly where an insert would still be accepted: with no mark
        // step yet, or after a lone insert step.
        const bool removeNew = insertOpen;
        const bool removeOpen =
            markSteps == std::vector<StepKind>{StepKind::Remove} ||
            markSteps == std::vector<StepKind>{StepKind::Insert, StepKind::Remove};
        // A find of one token without marks matches at each such token whatever the marks around
        // it, so its inserts do not depend on order and the counts can be added up.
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
            last->rules.push_back(rule);
            // Added rather than set: two rules that each put one mark before the same token leave
            // two there.
            last->before[mr.codes[0]] += mr.y[0];
            last->after[mr.codes[0]] += mr.y[1];
            return;
        }
        // The fused step does not look at neighbours, so a rule with hazLead is kept out. So is a
        // second rule for the same token: it would take a second mark, which a flag of 0 or 1
        // cannot express. In the removeOpen case the last step is a Remove step, so last->remove
        // is filled.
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
            last->rules.push_back(rule);
            last->remove[mr.codes[0]] = 1;
            return;
        }
        // Everything else runs on its own in table order. Once such a step exists, neither an
        // insert nor a remove step accepts more rules, since they would then run ahead of it.
        Step st;
        st.kind = m == 0 ? StepKind::PureMark : StepKind::General;
        st.rules.push_back(rule);
        st.mark = std::move(mr);
        s.steps.push_back(std::move(st));
    }

    Plan plan_;
    // True only while the last segment is a compiled one that still accepts rules; literal
    // segments are added with it false.
    bool open_ = false;
};

}  // namespace

Plan compile(std::span<const ExpandedRule> table) { return PlanBuilder(table).build(); }

const Plan& thePlan() {
    // Built once, on the first call, and kept to the end of the program. The language makes
    // concurrent first calls wait for the one that builds it.
    static const Plan plan = compile(expandedRules());
    return plan;
}

}  // namespace talvora::compiled

namespace talvora::compiled {
namespace {

const char* fallbackName(KernelFallback f) {
    switch (f) {
        case KernelFallback::None: return "none";
        case KernelFallback::NotAfterMarkRemoval: return "not after the removal of marks";
        case KernelFallback::NoMarkRules: return "no mark rules";
        case KernelFallback::PatternPasses: return "pattern passes";
        case KernelFallback::FusedMovesSeveral: return "fused step moves several marks";
        case KernelFallback::RuleTooLong: return "rule of more than 8 tokens";
        case KernelFallback::GapTooFull: return "more than 3 marks in a gap";
        case KernelFallback::RemovesRuns: return "removes runs of marks";
        case KernelFallback::LeavesTooMany: return "leaves more than 3 marks";
        case KernelFallback::StepAfterMarkRules: return "step after mark rules";
        case KernelFallback::TooManySymbols: return "more than 255 symbols";
        case KernelFallback::TooManyPairStarts: return "more than 255 pair starts";
        case KernelFallback::TooManySeveralTokenRules: return "more than 65535 several-token rules";
        case KernelFallback::ReferencesTooSpread: return "references span more than 1024";
    }
    return "?";
}

const char* stepName(StepKind k) {
    switch (k) {
        case StepKind::Map: return "map";
        case StepKind::Patterns: return "patterns";
        case StepKind::Insert: return "insert";
        case StepKind::Remove: return "remove";
        case StepKind::General: return "general";
        case StepKind::PureMark: return "pure mark";
    }
    return "?";
}

const char* kernelStepName(KernelKind k) {
    switch (k) {
        case KernelKind::Dense: return "kernel dense";
        case KernelKind::DenseGroup: return "kernel dense group";
        case KernelKind::Sparse: return "kernel several tokens";
        case KernelKind::Pure: return "kernel pure";
    }
    return "?";
}

void compiledBranches(const Segment& s, std::vector<std::string>& out) {
    if (s.mapStep >= 0) out.emplace_back("map");
    if (s.tailStep >= 0) out.emplace_back("tail patterns");
    if (s.passesTo > s.passesFrom) out.emplace_back("pattern passes");
    if (s.insertStep >= 0) out.emplace_back("fused insert");
    if (s.removeStep >= 0) out.emplace_back("fused remove");
    // Steps before stepsFrom were named above by the role they play in the tokenizer, the passes
    // or the scan; from here on each is named by its kind.
    for (std::size_t k = s.stepsFrom; k < s.steps.size(); ++k) {
        const Step& st = s.steps[k];
        out.emplace_back(stepName(st.kind));
        if ((st.kind == StepKind::General || st.kind == StepKind::PureMark) &&
            (st.mark.hazLead || st.mark.hazTrail))
            out.emplace_back("join checked");
    }
    const KernelPlan& k = s.kernel;
    if (!k.usable) {
        // The reason becomes part of the branch name, so different fallbacks stay apart when
        // planBranches drops repeats.
        out.push_back(std::string("fallback: ") + fallbackName(k.whyNot));
        return;
    }
    out.emplace_back("kernel");
    if (k.fillers) out.emplace_back("kernel fillers");
    for (const KernelStep& ks : k.steps) {
        out.emplace_back(kernelStepName(ks.kind));
        if (ks.kind == KernelKind::DenseGroup && ks.symbolRange)
            out.emplace_back("kernel symbol range");
    }
}

}  // namespace

std::vector<std::string> planBranches(const Plan& plan) {
    std::vector<std::string> out;
    if (plan.fuseMarkRemoval) out.emplace_back("fused mark removal");
    bool compiledBefore = false;
    for (std::size_t i = 0; i < plan.segments.size(); ++i) {
        const Segment& s = plan.segments[i];
        if (!s.literal) {
            compiledBefore = true;
            compiledBranches(s, out);
            continue;
        }
        out.emplace_back(s.literalWhy == LiteralWhy::OneRule ? "literal: one rule"
                                                             : "literal: unmatched");
        // Looks ahead for a compiled segment. Together with compiledBefore this tells a literal
        // pass between two compiled segments from one at either end of the table.
        const bool compiledAfter =
            std::any_of(plan.segments.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                        plan.segments.end(), [](const Segment& t) { return !t.literal; });
        if (compiledBefore && compiledAfter) out.emplace_back("literal mid-table");
    }
    // Drops repeats but keeps the order of first appearance, which sorting would lose.
    std::vector<std::string> unique;
    for (std::string& b : out)
        if (std::find(unique.begin(), unique.end(), b) == unique.end()) unique.push_back(b);
    return unique;
}

std::vector<int> literalRuleNumbers(const Plan& plan) {
    std::vector<int> out;
    for (const Segment& s : plan.segments)
        if (s.literal) out.push_back(plan.table[s.rule].number);
    return out;
}

}  // namespace talvora::compiled
