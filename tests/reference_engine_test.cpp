// The reference engine against the worked examples and edge cases of the rule table.
#include <gtest/gtest.h>

#include "tests/support/notation.h"
#include "transform/reference_engine.h"

namespace talvora {
namespace {

using test::toNotation;
using test::X;

struct Case {
    const char* name;
    std::string input;
    std::string expected;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }
std::string caseName(const testing::TestParamInfo<Case>& info) { return info.param.name; }

// One replacement step: leftmost, non-overlapping, the replacement not searched again.
TEST(ReplaceAll, IsOneLeftToRightPass) {
    EXPECT_EQ(replaceAll("aaaa", "aa", "b"), "bb");
    EXPECT_EQ(replaceAll("aaa", "aa", "b"), "ba");
    EXPECT_EQ(replaceAll("abab", "ab", "abab"), "abababab");  // inserted text not searched
    EXPECT_EQ(replaceAll("xaabby", "ab", ""), "xaby");         // what a removal joins stays
    EXPECT_EQ(replaceAll("", "a", "b"), "");
    EXPECT_EQ(replaceAll("abc", "abcd", "x"), "abc");
    EXPECT_EQ(replaceAll(std::string("a\0b", 3), std::string("\0", 1), "-"), "a-b");
}

class AfterRule75 : public testing::TestWithParam<Case> {};

TEST_P(AfterRule75, GivesTheTableResult) {
    const Case& c = GetParam();
    EXPECT_EQ(toNotation(referenceTransform(c.input, 75)), toNotation(c.expected));
}

INSTANTIATE_TEST_SUITE_P(
    Marking, AfterRule75,
    testing::Values(
        // The worked examples of the marking rules.
        Case{"KoAaNo", X("3713 3762 3737"), X("3713 3762 ZW 3737 ZW")},
        Case{"OldMarksDecidedAfresh", X("3713 ZW 3762 ZW"), X("3713 3762 ZW")},
        Case{"HoNoComposedFirst", X("3755 3737 3762"), X("3804 3762 ZW")},
        Case{"U0EE1Replaced", X("3809"), X("3789 3784 3762 ZW")},
        Case{"HoLoBecomesSemivowel", X("3755 3749 3762"), X("3755 3772 3762 ZW")},
        Case{"MarkBeforeAiNoneAfter", X("3745 3780 3737"), X("3745 ZW 3780 3737 ZW")},
        // Edge cases.
        Case{"Empty", "", ""},
        Case{"NoAmpersandHash", "plain & text # here", "plain & text # here"},
        Case{"SingleKo", X("3713"), X("3713 ZW")},
        Case{"HexReferencesUntouched", "&#x0E81;&#x200B;&#X0e81;", "&#x0E81;&#x200B;&#X0e81;"},
        Case{"RawCharactersUntouched", "\xE0\xBA\x81\xE2\x80\x8B", "\xE0\xBA\x81\xE2\x80\x8B"},
        Case{"LeadingZeroNotRecognised", "&#03713;", "&#03713;"},
        Case{"FiveDigitsNotShortened", "&#37130;", "&#37130;"},
        Case{"MarkBeforeLineBreak", X("3713 CRLF"), X("3713 ZW CRLF")},
        Case{"MarkBeforeQuote", X("3713 3762") + "\"", X("3713 3762 ZW") + "\""},
        Case{"MarkBeforeTag", X("3713 \"<b>\""), X("3713 ZW \"<b>\"")},
        // Rule 1 joins "&#82" and "03;" into a mark that no later rule sees as joined.
        Case{"BrokenMarkJoinedByRule1", "&#82&#8203;03;", "&#8203;"}),
    caseName);

class WholeTable : public testing::TestWithParam<Case> {};

TEST_P(WholeTable, GivesTheTableResult) {
    const Case& c = GetParam();
    EXPECT_EQ(toNotation(referenceTransform(c.input)), toNotation(c.expected));
}

INSTANTIATE_TEST_SUITE_P(
    Corrections, WholeTable,
    testing::Values(
        // The worked examples of the correction rules.
        Case{"LoneNoJoins", X("3713 3762 3737"), X("3713 3762 3737 ZW")},
        Case{"OnlyFirstOfTwoJoins", X("3713 3762 3737 3737"), X("3713 3762 3737 ZW 3737 ZW")},
        Case{"ONoAfterRule76", X("3762 3757 3737"), X("3762 3757 3737 ZW")},
        Case{"Rule90AfterRule76", X("3762 3732 3737"), X("3762 3732 ZW 3737 ZW")},
        Case{"NyoKoLa", X("3745 3762 3725 3782"), X("3745 3762 3725 3782 ZW")},
        Case{"Rule112MovesMark", X("3745 3762 3757 3757 3713"), X("3745 3762 ZW 3757 3757 3713 ZW")},
        Case{"Rule105Then139Then141", X("3754 3761 3713 3713 3747 3762 3722"),
             X("3754 3761 3713 ZW 3713 3747 3762 3722")},
        Case{"Parentheses", X("\"(\" 3713 3747 3762 3743 3764 3713 \")\""),
             X("\"(\" 3713 3747 3762 ZW 3743 3764 3713 \")\"")},
        Case{"FullStopAndSpace", X("3713 3762 3737 \".\" \" \" 3745 3762"),
             X("3713 3762 3737 \".\" \" \" 3745 3762 ZW")},
        // The marking examples come out of the whole table unchanged.
        Case{"OldMarksDecidedAfresh", X("3713 ZW 3762 ZW"), X("3713 3762 ZW")},
        Case{"HoNoComposedFirst", X("3755 3737 3762"), X("3804 3762 ZW")},
        Case{"U0EE1Replaced", X("3809"), X("3789 3784 3762 ZW")},
        Case{"HoLoBecomesSemivowel", X("3755 3749 3762"), X("3755 3772 3762 ZW")},
        Case{"MarkBeforeAiNoneAfter", X("3745 3780 3737"), X("3745 ZW 3780 3737 ZW")},
        // Edge cases.
        Case{"Empty", "", ""},
        Case{"NoAmpersandHash", "<p>Hello, world.</p>\r\n", "<p>Hello, world.</p>\r\n"},
        Case{"MarkAtTheEndStays", X("3713"), X("3713 ZW")},
        Case{"CommentUnchanged", X("\"<!-- \" 3713 \" -->\""), X("\"<!-- \" 3713 \" -->\"")},
        Case{"NoMarkBeforeGt", X("3713 \"&gt;\""), X("3713 \"&gt;\"")},
        Case{"MarkBeforeUppercaseGt", X("3713 \"&GT;\""), X("3713 ZW \"&GT;\"")},
        Case{"MarkBeforeAmp", X("3713 \"&amp;\""), X("3713 ZW \"&amp;\"")},
        Case{"NoMarkAfterLt", X("\"&lt;\" 3713 \"&gt;\""), X("\"&lt;\" 3713 \"&gt;\"")},
        Case{"NoMarkBeforeQuotEntity", X("3713 \"&quot;\""), X("3713 \"&quot;\"")},
        Case{"Rule139NotAfterRule75Mark", X("\"(\" 3713 3747 3762 \")\""),
             X("\"(\" 3713 ZW 3747 3762 \")\"")},
        Case{"MarkBeforeHyphenAndAfterFullStop", X("3713 \"-.\" 3713"), X("3713 ZW \"-.\" 3713 ZW")},
        Case{"EveryPunctuationMark", X("3713 \".\" 3713 \",\" 3713 \";\" 3713 \":\" 3713 \"!\" 3713 \"?\" 3713 \")\""),
             X("3713 \".\" 3713 \",\" 3713 \";\" 3713 \":\" 3713 \"!\" 3713 \"?\" 3713 \")\"")},
        Case{"LineEndsKept", X("3713 CR 3762 LF 3737 CRLF"), X("3713 ZW CR 3762 ZW LF 3737 ZW CRLF")},
        Case{"BrokenMarkJoinedByRule1", "&#82&#8203;03;", "&#8203;"}),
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
