// The reference engine against the worked examples and edge cases of the rule table.
#include <gtest/gtest.h>

#include "tests/support/notation.h"
#include <span>
#include <string>
#include <vector>

#include "tests/support/table_cases.h"
#include "transform/expanded_rules.h"
#include "transform/reference_engine.h"

namespace talvora {
namespace {

using test::toNotation;
using test::X;

using Case = test::TableCase;
std::string caseName(const testing::TestParamInfo<Case>& info) { return info.param.name; }

// One replacement step: leftmost, non-overlapping, the replacement not searched again.
TEST(ReplaceAll, IsOneLeftToRightPass) {
    EXPECT_EQ(replaceAll("aaaa", "aa", "b"), "bb");
    EXPECT_EQ(replaceAll("aaa", "aa", "b"), "ba");
    EXPECT_EQ(replaceAll("abab", "ab", "abab"), "abababab");  // inserted text not searched
    EXPECT_EQ(replaceAll("xaabby", "ab", ""), "xaby");        // what a removal joins stays
    EXPECT_EQ(replaceAll("", "a", "b"), "");
    EXPECT_EQ(replaceAll("abc", "abcd", "x"), "abc");
    EXPECT_EQ(replaceAll(std::string("a\0b", 3), std::string("\0", 1), "-"), "a-b");
}

// A table given: its rules in order, each over the result of the one before; the built-in table's
// first rules given as a table are the same as stopping after them.
TEST(ReferenceTransform, RunsAGivenTableInOrder) {
    const std::vector<ExpandedRule> table{{1, "ab", "b"}, {2, "bb", "c"}, {3, "c", "ab"}};
    EXPECT_EQ(referenceTransform("abb", table), "ab");
    EXPECT_EQ(referenceTransform("abb", std::span(table).first(2)), "c");
    EXPECT_EQ(referenceTransform("abb", std::span<const ExpandedRule>()), "abb");
    const std::string text = X("ZW 3713 3762 3737 \" \" 3745 3780 3737 ZW 3806");
    const auto& rules = expandedRules();
    EXPECT_EQ(referenceTransform(text, std::span(rules).first(75)), referenceTransform(text, 75));
    EXPECT_NE(referenceTransform(text, std::span(rules).first(75)), referenceTransform(text));
}

class AfterRule75 : public testing::TestWithParam<Case> {};

TEST_P(AfterRule75, GivesTheTableResult) {
    const Case& c = GetParam();
    EXPECT_EQ(toNotation(referenceTransform(c.input, 75)), toNotation(c.expected));
}

INSTANTIATE_TEST_SUITE_P(Marking, AfterRule75, testing::ValuesIn(test::afterRule75Cases()),
                         caseName);

class WholeTable : public testing::TestWithParam<Case> {};

TEST_P(WholeTable, GivesTheTableResult) {
    const Case& c = GetParam();
    EXPECT_EQ(toNotation(referenceTransform(c.input)), toNotation(c.expected));
}

INSTANTIATE_TEST_SUITE_P(Corrections, WholeTable, testing::ValuesIn(test::wholeTableCases()),
                         caseName);

// Rules 141 to 143 on runs of marks: three halvings, rounding up.
TEST(DoubledMarks, ThreeHalvings) {
    const struct {
        int marks;
        int left;
    } rows[] = {{2, 1}, {3, 1}, {4, 1}, {5, 1}, {8, 1}, {9, 2}, {10, 2}, {17, 3}};
    for (const auto& row : rows) {
        std::string marks;
        for (int k = 0; k < row.marks; ++k) marks += "&#8203;";
        // Rule 105 cannot make the run; apply the three doubled-mark rules to it directly.
        std::string s = "x" + marks + "x";
        for (int pass = 0; pass < 3; ++pass) s = replaceAll(s, "&#8203;&#8203;", "&#8203;");
        std::string expected = "x";
        for (int k = 0; k < row.left; ++k) expected += "&#8203;";
        EXPECT_EQ(s, expected + "x") << row.marks << " marks";
    }
}

// Converting the output again changes nothing, but for a mark that rule 1 joined together.
TEST(Idempotence, SecondPassChangesNothing) {
    const std::string inputs[] = {
        X("3713 3762 3737 \".\" \" \" 3745 3762 CRLF 3754 3761 3713 3713 3747 3762 3722"),
        X("\"<p title='\" 3806 3763 \"'>\" 3809 3810 3811 3812 3813 3814 3815 3816 3817 \"</p>\""),
        X("3755 3737 3755 3745 3755 3749 3780 3743 3749 3788 3720 3789 3762 3737 3751 3737"),
    };
    for (const std::string& in : inputs) {
        const std::string once = referenceTransform(in);
        EXPECT_EQ(toNotation(referenceTransform(once)), toNotation(once));
        const std::string once75 = referenceTransform(in, 75);
        EXPECT_EQ(toNotation(referenceTransform(once75, 75)), toNotation(once75));
    }
    const std::string broken = "&#82&#8203;03;";
    EXPECT_EQ(referenceTransform(referenceTransform(broken)), "");
    EXPECT_EQ(referenceTransform(referenceTransform(broken, 75), 75), "");
}

}  // namespace
}  // namespace talvora
