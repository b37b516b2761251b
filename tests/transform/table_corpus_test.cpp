// Small rule tables, each made to reach one branch of the plan builder or one reason for the kernel
// to fall back, compiled and compared with the reference engine over the same table on generated
// texts. Each case asks the plan which branches it took, so that a table that stops reaching its
// branch fails instead of passing without testing it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/notation.h"
#include "transform/compiled/plan.h"
#include "transform/compiled_engine.h"
#include "transform/expanded_rules.h"
#include "transform/reference_engine.h"

namespace talvora {
namespace {

using test::toNotation;
using test::X;

struct Rule {
    std::string find, replace;  // notation
};

std::vector<ExpandedRule> tableOf(const std::vector<Rule>& rules) {
    std::vector<ExpandedRule> table;
    for (const Rule& r : rules)
        table.push_back({static_cast<int>(table.size()) + 1, X(r.find), X(r.replace)});
    return table;
}

std::string ref(int code) { return std::to_string(code); }

// Mark rules of one token: each takes the mark after its token away, on codes from first on.
std::vector<Rule> markAfterRemovals(int first, int count) {
    std::vector<Rule> rules;
    for (int c = first; c < first + count; ++c) rules.push_back({ref(c) + " ZW", ref(c)});
    return rules;
}

// The removal of every mark, then a rewrite so that it stays a stretch of its own: the next
// stretch's tokenizer removes the marks and its mark rules can run in the kernel.
std::vector<Rule> afterMarkRemoval(std::vector<Rule> rules) {
    rules.insert(rules.begin(), {{"ZW", ""}, {"3720", "3721"}});
    return rules;
}

struct CorpusCase {
    const char* name;
    std::vector<Rule> rules;
    std::vector<std::string> reaches;   // planBranches() names the plan must hold
    int texts = 300;                    // generated texts to compare on
    std::vector<std::string> avoids{};  // and those it must not
    std::vector<std::string> inputs{};  // compared besides the generated texts
};

void PrintTo(const CorpusCase& c, std::ostream* os) { *os << c.name; }

std::vector<Rule> concat(std::vector<std::vector<Rule>> parts) {
    std::vector<Rule> all;
    for (auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

std::vector<CorpusCase> corpus() {
    const auto R = afterMarkRemoval;
    std::vector<CorpusCase> cases = {
        {"MapAndFusedStepsInTheKernel",
         {{"ZW", ""},
          {"3713", "3714"},
          {"3715", "3716 3717"},
          {"3714", "3714 ZW"},
          {"ZW 3716", "3716"},
          {"ZW 3717 ZW", "3717 ZW"}},
         {"fused mark removal", "map", "fused insert", "fused remove", "general", "kernel",
          "kernel dense", "kernel fillers"}},
        {"TailPatternOfTwoTokens",
         {{"ZW", ""}, {"3713 3714", "3715"}, {"3715", "3715 ZW"}, {"3716 ZW 3715", "3716 3715"}},
         {"fused mark removal", "tail patterns", "kernel", "kernel several tokens"}},
        {"PatternPassesFallBack",
         R({{"3713 3714", "3715"},
            {"3715 3716", "3717"},
            {"3717", "ZW 3717"},
            {"ZW 3717 3713", "3717 ZW 3713"}}),
         {"tail patterns", "pattern passes", "fallback: pattern passes"}},
        // Only the stretch right after the removal of marks runs in the kernel.
        {"LiteralInMidTable",
         R({{"3713", "3713 ZW"},
            {"ZW 3714", "3714"},
            {"\"a\" 3713", "\"b\""},
            {"3714", "ZW 3714"},
            {"3713 ZW ZW", "3713 ZW"}}),
         {"literal: unmatched", "literal mid-table", "kernel",
          "fallback: not after the removal of marks"}},
        {"SegmentOfOneRuleRunsLiterally",
         {{"3713", "3713 ZW"}, {"\"x\" ZW", "\"y\""}, {"3714 3713", "3715"}, {"3715", "3716"}},
         {"literal: one rule", "literal: unmatched", "fallback: not after the removal of marks"}},
        {"RewritesWithoutMarkRules",
         {{"ZW", ""}, {"3713", "3714"}, {"3715", "3716"}},
         {"fused mark removal", "map", "fallback: no mark rules"}},
        {"FusedInsertOfTwoMarks",
         R({{"3713", "ZW ZW 3713"}, {"ZW 3714", "3714"}}),
         {"fused insert", "fallback: fused step moves several marks"}},
        {"RuleOfNineTokens",
         R({{"3713", "3713 ZW"},
            {"3713 ZW 3714 3715 3716 3717 3718 3719 3722 3723",
             "3713 3714 3715 3716 3717 3718 3719 3722 3723"}}),
         {"general", "fallback: rule of more than 8 tokens"},
         300,
         {},
         {"&#3713;&#3714;&#3715;&#3716;&#3717;&#3718;&#3719;&#3722;&#3723; "}},
        {"FourMarksInAGap",
         R({{"3713", "3713 ZW"}, {"3713 ZW", "3713 ZW ZW ZW"}, {"3713 ZW ZW ZW ZW", "3713"}}),
         {"general", "fallback: more than 3 marks in a gap"},
         300,
         {},
         {"&#3713;&#3713;&#8203;&#3713;"}},
        {"PureRuleRemovingRuns",
         R({{"3713", "3713 ZW"}, {"ZW", ""}}),
         {"pure mark", "fallback: removes runs of marks"}},
        {"PureRuleLeavingFour",
         R({{"3713", "3713 ZW"}, {"ZW", "ZW ZW"}}),
         {"pure mark", "fallback: leaves more than 3 marks"}},
        {"PureRulesComposed",
         R({{"3713", "3713 ZW"}, {"3714", "ZW 3714"}, {"ZW ZW", "ZW"}, {"ZW ZW ZW", "ZW"}}),
         {"pure mark", "kernel", "kernel pure"}},
        {"DenseGroupOverASymbolRange",
         R({{"3713", "3713 ZW"}, {"3714 ZW", "3714"}, {"3715 ZW", "3715"}, {"3716 ZW", "3716"}}),
         {"kernel dense group", "kernel symbol range"}},
        {"DenseGroupOutsideARange",
         R({{"3713", "3713 ZW"},
            {"3714 ZW", "3714"},
            {"ZW 3715", "ZW ZW 3715"},
            {"3714 ZW", "3714"},
            {"3716 ZW", "3716"}}),
         {"kernel dense group", "kernel dense"},
         300,
         {"kernel symbol range"}},
        // Group members side by side share the gap between them: a gap of one mark serves the
        // first only.
        {"DenseGroupSideBySide",
         R({{"3713", "3713 ZW"},
            {"3714", "3714 ZW"},
            {"3715", "3715 ZW"},
            {"ZW 3714 ZW", "3714"},
            {"ZW 3715 ZW", "3715"}}),
         {"kernel dense group", "kernel symbol range"},
         300,
         {},
         {"&#3713;&#3714;&#3714;&#3714;", "&#3713;&#3714;&#3714; ", "&#3713;&#3714;&#3715; ",
          "&#3713;&#3714;&#3715;&#3714;&#3715;&#3715;"}},
        // Removing the mark before ';' can join "&#3713" with it, and after '&' with "lt;".
        {"JoinsCheckedAsRulesRun",
         {{"3713", "3713 ZW"},
          {"ZW \";\"", "\";\""},
          {"\"&\" ZW", "\"&\""},
          {"\"&lt;\" ZW", "\"&lt;\""}},
         {"join checked"},
         300,
         {},
         {"&#3713&#8203;;", "&&#8203;lt;&#3713;", "&#37&#8203;13;&#3713;;&&#8203;&#8203;lt;"}},
        // A mark after '7' and one before ';' that may go: the kernel checks the join.
        {"JoinsCheckedInTheKernel",
         R({{"3713 \"7\"", "3713 \"7\" ZW"}, {"ZW \";\"", "\";\""}, {"3714", "3714 ZW"}}),
         {"join checked", "kernel", "kernel dense"},
         300,
         {},
         {"&#3713;7;&#3714;;", "&#37&#3713;7;"}},
        // Removing the mark between '7' and ';' could join "&#3717;": not a mark rule.
        {"InnerJoinRunsLiterally",
         {{"3713", "3713 ZW"}, {"\"7\" ZW \";\"", "\"7\" \";\""}, {"ZW 3714", "3714"}},
         {"literal: unmatched"},
         300,
         {},
         {"&#371&#3713;7&#8203;;", "&#3717&#8203;;&#3714;"}},
        {"RulesOfThreeToEightTokensInTheKernel",
         R({{"3713", "3713 ZW"},
            {"3713 ZW 3714 3715", "3713 3714 ZW 3715"},
            {"3714 ZW 3715 3716 3717 3718 3719 3722", "3714 3715 3716 3717 3718 3719 3722 ZW"}}),
         {"kernel", "kernel several tokens"},
         300,
         {},
         {"&#3713;&#3714;&#3715;&#3716;&#3717;&#3718;&#3719;&#3722;&#3713;&#3714;&#3715;&#3716;"
          "&#3717;&#3718;&#3719;&#3722; x"}},
        // A mark inserted after a one-byte token: no stretch of them can stand for one filler.
        {"OneByteTokensWithoutFillers",
         R({{"\"a\"", "\"a\" ZW"}, {"ZW \"b\"", "\"b\""}, {"\"a\" ZW \"b\"", "\"a\" \"b\""}}),
         {"fused mark removal", "kernel"},
         300,
         {"kernel fillers"}},
        {"FirstRuleNotTheRemovalOfMarks",
         {{"\"x\"", "ZW"}, {"3713", "3713 ZW"}, {"ZW 3714 ZW", "3714 ZW"}},
         {"literal: unmatched", "fallback: not after the removal of marks"},
         300,
         {"fused mark removal"}},
        {"ReferencesTooSpread",
         R({{"1000", "1000 ZW"}, {"ZW 3000", "3000"}, {"ZW 1000 ZW", "1000"}}),
         {"fallback: references span more than 1024"}},
    };
    // One symbol a token the kernel's rules name: 256 tokens are one too many.
    cases.push_back({"MoreThan255Symbols",
                     concat({R({{"1000", "1000 ZW"}, {"ZW 1000 1001", "1000 1001"}}),
                             markAfterRemovals(1001, 256)}),
                     {"fallback: more than 255 symbols"},
                     60});
    cases.push_back({"Exactly255Symbols",
                     concat({R({{"1000", "1000 ZW"}, {"ZW 1000 1001", "1000 1001"}}),
                             markAfterRemovals(1001, 255)}),
                     {"kernel", "kernel dense group"},
                     60});
    std::vector<Rule> pairStarts = R({{"1000", "1000 ZW"}});
    for (int c = 1000; c < 1256; c += 2)
        pairStarts.push_back({ref(c) + " ZW " + ref(c + 1), ref(c) + " " + ref(c + 1)});
    cases.push_back(
        {"MoreThan255PairStarts", pairStarts, {"fallback: more than 255 pair starts"}, 60});
    pairStarts.pop_back();
    cases.push_back({"Exactly254PairStarts", pairStarts, {"kernel", "kernel several tokens"}, 60});
    std::vector<Rule> several = R({{"3713", "3713 ZW"}});
    for (int k = 0; several.size() < 65536 + 3; ++k)
        several.push_back(
            {"3713 ZW 3714 " + ref(1000 + k % 9000), "3713 3714 " + ref(1000 + k % 9000)});
    cases.push_back({"MoreThan65535SeveralTokenRules",
                     several,
                     {"fallback: more than 65535 several-token rules"},
                     4});
    return cases;
}

// Pieces of the table's texts and of references, so that the rules meet their finds, broken and
// joined marks, entities split by marks and stretches between them.
std::vector<std::string> piecesOf(const std::vector<ExpandedRule>& table) {
    std::vector<std::string> pieces = {"&",   "#",       ";",    "&#82",    "03;",  "&#37",
                                       "13;", "&#8203;", "lt;",  "&lt",     " ",    ".",
                                       "x",   "\r\n",    "3713", "&#3713;", "&#37", "&#3714;"};
    for (const ExpandedRule& r : table) {
        for (const std::string* s : {&r.find, &r.replace}) {
            if (s->empty()) continue;
            pieces.push_back(*s);
            for (std::size_t i = 0; i < s->size(); ++i) {
                if (s->compare(i, 2, "&#") == 0 && i + 7 <= s->size())
                    pieces.push_back(s->substr(i, 7));
                if (s->compare(i, 2, "&#") != 0) pieces.push_back(s->substr(i, 1));
            }
        }
        if (pieces.size() > 2000) break;
    }
    std::sort(pieces.begin(), pieces.end());
    pieces.erase(std::unique(pieces.begin(), pieces.end()), pieces.end());
    return pieces;
}

std::vector<std::string> textsFor(const std::vector<ExpandedRule>& table, int count) {
    const std::vector<std::string> pieces = piecesOf(table);
    std::vector<std::string> texts;
    std::mt19937 rng(12345);
    for (int t = 0; t < count; ++t) {
        std::string text;
        const int n = static_cast<int>(rng() % 40);
        for (int k = 0; k < n; ++k) text += pieces[rng() % pieces.size()];
        texts.push_back(std::move(text));
    }
    return texts;
}

class TableCorpus : public testing::TestWithParam<CorpusCase> {};

TEST_P(TableCorpus, ReachesItsBranchAndMatchesTheReference) {
    const CorpusCase& c = GetParam();
    const std::vector<ExpandedRule> table = tableOf(c.rules);
    const compiled::Plan plan = compiled::compile(table);
    const std::vector<std::string> branches = compiled::planBranches(plan);
    std::string taken;
    for (const std::string& b : branches) taken += "\n  " + b;
    for (const std::string& want : c.reaches)
        EXPECT_NE(std::find(branches.begin(), branches.end(), want), branches.end())
            << "does not reach \"" << want << "\"; it takes:" << taken;
    for (const std::string& unwanted : c.avoids)
        EXPECT_EQ(std::find(branches.begin(), branches.end(), unwanted), branches.end())
            << "reaches \"" << unwanted << "\"; it takes:" << taken;

    const CompiledOptions paths[] = {
        CompiledOptions{},
        CompiledOptions{1},
        CompiledOptions{CompiledOptions{}.blockBytes, false},
        CompiledOptions{5, true, 1},
    };
    std::vector<std::string> texts = textsFor(table, c.texts);
    texts.insert(texts.end(), c.inputs.begin(), c.inputs.end());
    for (const std::string& text : texts) {
        const std::string expected = referenceTransform(text, table);
        for (const CompiledOptions& o : paths) {
            const std::string got = compiledTransform(text, plan, o);
            ASSERT_EQ(got, expected)
                << "blocks of " << o.blockBytes << (o.bitKernel ? "" : ", token at a time")
                << ", at most " << o.kernelMostMarks << " marks a gap in the kernel"
                << "\n  input:    " << toNotation(text) << "\n  expected: " << toNotation(expected)
                << "\n  got:      " << toNotation(got) << "\n  plan:" << taken;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Tables, TableCorpus, testing::ValuesIn(corpus()),
                         [](const testing::TestParamInfo<CorpusCase>& info) {
                             return std::string(info.param.name);
                         });

// The built-in table compiled again from its rules gives the plan the engine uses.
TEST(TableCompile, BuiltInTableCompilesToThePlanInUse) {
    const compiled::Plan plan = compiled::compile(expandedRules());
    EXPECT_EQ(compiled::literalRuleNumbers(plan), compiledLiteralRules());
    EXPECT_EQ(compiled::planBranches(plan), compiled::planBranches(compiled::thePlan()));
    EXPECT_EQ(plan.entities, (std::vector<std::string>{"&lt;", "&gt;", "&quot;"}));
    const std::string text = X("ZW 3713 3762 3737 \" \" 3745 3780 3737 ZW \"&lt;\" 3713");
    EXPECT_EQ(compiledTransform(text, plan), referenceTransform(text));
    EXPECT_EQ(referenceTransform(text, expandedRules()), referenceTransform(text));
}

// The shape the alignment replays: the removal of marks, rewrites of references, then rules that
// only move marks. Any other table leaves texts unaligned rather than aligned wrongly.
TEST(TableCompile, AlignmentShapeOfATable) {
    struct ShapeCase {
        const char* name;
        std::vector<Rule> rules;
        bool holds;
        std::size_t rewrites;
    };
    const ShapeCase cases[] = {
        {"RemovalRewritesMarks",
         {{"ZW", ""}, {"3713", "3714 3715"}, {"3716 3717", "3718"}, {"3714", "3714 ZW"}},
         true,
         2},
        {"NoRewrites", {{"ZW", ""}, {"3714", "ZW 3714"}, {"\"x\" ZW", "\"x\""}}, true, 0},
        {"FirstRuleKeepsMarks", {{"3713", "3714"}, {"3714", "3714 ZW"}}, false, 0},
        {"RewriteAfterMarkRules", {{"ZW", ""}, {"3714", "3714 ZW"}, {"3713", "3714"}}, false, 0},
        {"RewriteOfBytes", {{"ZW", ""}, {"\"a\"", "\"b\""}}, false, 0},
        {"RewriteWithAMark", {{"ZW", ""}, {"3713", "3714"}, {"3713 ZW", "3714"}}, false, 0},
        // Marks inside an entity in one text and none in the other: the same bytes but marks.
        {"MarkSplitsAnEntity", {{"ZW", ""}, {"\"&l\" ZW \"t;\"", "\"&lt;\""}}, true, 0},
    };
    for (const ShapeCase& c : cases) {
        const compiled::Plan plan = compiled::compile(tableOf(c.rules));
        EXPECT_EQ(plan.alignment.holds, c.holds) << c.name;
        EXPECT_EQ(plan.alignment.rewrites.size(), c.rewrites) << c.name;
    }
    const compiled::AlignmentShape& builtIn = compiled::thePlan().alignment;
    EXPECT_TRUE(builtIn.holds);
    ASSERT_FALSE(builtIn.rewrites.empty());
    EXPECT_EQ(builtIn.rewrites[0].find, std::vector<uint16_t>{3806});  // rule 2
    EXPECT_EQ(builtIn.rewrites[0].replace, (std::vector<uint16_t>{3755, 3772}));
}

}  // namespace
}  // namespace talvora
