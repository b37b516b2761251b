#include "tests/support/table_cases.h"

#include "tests/support/notation.h"

namespace talvora::test {

const std::vector<TableCase>& afterRule75Cases() {
    static const std::vector<TableCase> cases = {
        // The worked examples of the marking rules.
        TableCase{"KoAaNo", X("3713 3762 3737"), X("3713 3762 ZW 3737 ZW")},
        TableCase{"OldMarksDecidedAfresh", X("3713 ZW 3762 ZW"), X("3713 3762 ZW")},
        TableCase{"HoNoComposedFirst", X("3755 3737 3762"), X("3804 3762 ZW")},
        TableCase{"U0EE1Replaced", X("3809"), X("3789 3784 3762 ZW")},
        TableCase{"HoLoBecomesSemivowel", X("3755 3749 3762"), X("3755 3772 3762 ZW")},
        TableCase{"MarkBeforeAiNoneAfter", X("3745 3780 3737"), X("3745 ZW 3780 3737 ZW")},
        // Edge cases.
        TableCase{"Empty", "", ""},
        TableCase{"NoAmpersandHash", "plain & text # here", "plain & text # here"},
        TableCase{"SingleKo", X("3713"), X("3713 ZW")},
        TableCase{"HexReferencesUntouched", "&#x0E81;&#x200B;&#X0e81;", "&#x0E81;&#x200B;&#X0e81;"},
        TableCase{"RawCharactersUntouched", "\xE0\xBA\x81\xE2\x80\x8B", "\xE0\xBA\x81\xE2\x80\x8B"},
        TableCase{"LeadingZeroNotRecognised", "&#03713;", "&#03713;"},
        TableCase{"FiveDigitsNotShortened", "&#37130;", "&#37130;"},
        TableCase{"MarkBeforeLineBreak", X("3713 CRLF"), X("3713 ZW CRLF")},
        TableCase{"MarkBeforeQuote", X("3713 3762") + "\"", X("3713 3762 ZW") + "\""},
        TableCase{"MarkBeforeTag", X("3713 \"<b>\""), X("3713 ZW \"<b>\"")},
        // Rule 1 joins "&#82" and "03;" into a mark that no later rule sees as joined.
        TableCase{"BrokenMarkJoinedByRule1", "&#82&#8203;03;", "&#8203;"}};
    return cases;
}

const std::vector<TableCase>& wholeTableCases() {
    static const std::vector<TableCase> cases = {
        // The worked examples of the correction rules.
        TableCase{"LoneNoJoins", X("3713 3762 3737"), X("3713 3762 3737 ZW")},
        TableCase{"OnlyFirstOfTwoJoins", X("3713 3762 3737 3737"), X("3713 3762 3737 ZW 3737 ZW")},
        TableCase{"ONoAfterRule76", X("3762 3757 3737"), X("3762 3757 3737 ZW")},
        TableCase{"Rule90AfterRule76", X("3762 3732 3737"), X("3762 3732 ZW 3737 ZW")},
        TableCase{"NyoKoLa", X("3745 3762 3725 3782"), X("3745 3762 3725 3782 ZW")},
        TableCase{"Rule112MovesMark", X("3745 3762 3757 3757 3713"), X("3745 3762 ZW 3757 3757 3713 ZW")},
        TableCase{"Rule105Then139Then141", X("3754 3761 3713 3713 3747 3762 3722"),
             X("3754 3761 3713 ZW 3713 3747 3762 3722")},
        TableCase{"Parentheses", X("\"(\" 3713 3747 3762 3743 3764 3713 \")\""),
             X("\"(\" 3713 3747 3762 ZW 3743 3764 3713 \")\"")},
        TableCase{"FullStopAndSpace", X("3713 3762 3737 \".\" \" \" 3745 3762"),
             X("3713 3762 3737 \".\" \" \" 3745 3762 ZW")},
        // The marking examples come out of the whole table unchanged.
        TableCase{"OldMarksDecidedAfresh", X("3713 ZW 3762 ZW"), X("3713 3762 ZW")},
        TableCase{"HoNoComposedFirst", X("3755 3737 3762"), X("3804 3762 ZW")},
        TableCase{"U0EE1Replaced", X("3809"), X("3789 3784 3762 ZW")},
        TableCase{"HoLoBecomesSemivowel", X("3755 3749 3762"), X("3755 3772 3762 ZW")},
        TableCase{"MarkBeforeAiNoneAfter", X("3745 3780 3737"), X("3745 ZW 3780 3737 ZW")},
        // Edge cases.
        TableCase{"Empty", "", ""},
        TableCase{"NoAmpersandHash", "<p>Hello, world.</p>\r\n", "<p>Hello, world.</p>\r\n"},
        TableCase{"MarkAtTheEndStays", X("3713"), X("3713 ZW")},
        TableCase{"CommentUnchanged", X("\"<!-- \" 3713 \" -->\""), X("\"<!-- \" 3713 \" -->\"")},
        TableCase{"NoMarkBeforeGt", X("3713 \"&gt;\""), X("3713 \"&gt;\"")},
        TableCase{"MarkBeforeUppercaseGt", X("3713 \"&GT;\""), X("3713 ZW \"&GT;\"")},
        TableCase{"MarkBeforeAmp", X("3713 \"&amp;\""), X("3713 ZW \"&amp;\"")},
        TableCase{"NoMarkAfterLt", X("\"&lt;\" 3713 \"&gt;\""), X("\"&lt;\" 3713 \"&gt;\"")},
        TableCase{"NoMarkBeforeQuotEntity", X("3713 \"&quot;\""), X("3713 \"&quot;\"")},
        TableCase{"Rule139NotAfterRule75Mark", X("\"(\" 3713 3747 3762 \")\""),
             X("\"(\" 3713 ZW 3747 3762 \")\"")},
        TableCase{"MarkBeforeHyphenAndAfterFullStop", X("3713 \"-.\" 3713"), X("3713 ZW \"-.\" 3713 ZW")},
        TableCase{"EveryPunctuationMark", X("3713 \".\" 3713 \",\" 3713 \";\" 3713 \":\" 3713 \"!\" 3713 \"?\" 3713 \")\""),
             X("3713 \".\" 3713 \",\" 3713 \";\" 3713 \":\" 3713 \"!\" 3713 \"?\" 3713 \")\"")},
        TableCase{"LineEndsKept", X("3713 CR 3762 LF 3737 CRLF"), X("3713 ZW CR 3762 ZW LF 3737 ZW CRLF")},
        TableCase{"BrokenMarkJoinedByRule1", "&#82&#8203;03;", "&#8203;"}};
    return cases;
}

}  // namespace talvora::test
