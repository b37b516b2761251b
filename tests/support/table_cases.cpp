#include "tests/support/table_cases.h"

#include <optional>

#include "tests/support/notation.h"

namespace talvora::test {
namespace {

// One input with the text after rule 75 and after the whole table, where known.
struct Row {
    const char* name;
    std::string input;
    std::optional<std::string> after75;
    std::optional<std::string> whole;
};

// The same text after rule 75 and after the whole table.
Row both(const char* name, std::string input, const std::string& output) {
    return {name, std::move(input), output, output};
}

const std::vector<Row>& rows() {
    const auto none = std::nullopt;
    static const std::vector<Row> table = {
        // The worked examples of the marking rules; all but the first come out of the whole
        // table unchanged.
        {"KoAaNo", X("3713 3762 3737"), X("3713 3762 ZW 3737 ZW"), X("3713 3762 3737 ZW")},
        both("OldMarksDecidedAfresh", X("3713 ZW 3762 ZW"), X("3713 3762 ZW")),
        both("HoNoComposedFirst", X("3755 3737 3762"), X("3804 3762 ZW")),
        both("U0EE1Replaced", X("3809"), X("3789 3784 3762 ZW")),
        both("HoLoBecomesSemivowel", X("3755 3749 3762"), X("3755 3772 3762 ZW")),
        both("MarkBeforeAiNoneAfter", X("3745 3780 3737"), X("3745 ZW 3780 3737 ZW")),
        // The worked examples of the correction rules.
        {"OnlyFirstOfTwoJoins", X("3713 3762 3737 3737"), none, X("3713 3762 3737 ZW 3737 ZW")},
        {"ONoAfterRule76", X("3762 3757 3737"), none, X("3762 3757 3737 ZW")},
        {"Rule90AfterRule76", X("3762 3732 3737"), none, X("3762 3732 ZW 3737 ZW")},
        {"NyoKoLa", X("3745 3762 3725 3782"), none, X("3745 3762 3725 3782 ZW")},
        {"Rule112MovesMark", X("3745 3762 3757 3757 3713"), none,
         X("3745 3762 ZW 3757 3757 3713 ZW")},
        {"Rule105Then139Then141", X("3754 3761 3713 3713 3747 3762 3722"), none,
         X("3754 3761 3713 ZW 3713 3747 3762 3722")},
        {"Parentheses", X("\"(\" 3713 3747 3762 3743 3764 3713 \")\""), none,
         X("\"(\" 3713 3747 3762 ZW 3743 3764 3713 \")\"")},
        {"FullStopAndSpace", X("3713 3762 3737 \".\" \" \" 3745 3762"), none,
         X("3713 3762 3737 \".\" \" \" 3745 3762 ZW")},
        // Edge cases of both stages.
        both("Empty", "", ""),
        both("NoAmpersandHash", "plain & text # here", "plain & text # here"),
        both("NoReferencesInMarkup", "<p>Hello, world.</p>\r\n", "<p>Hello, world.</p>\r\n"),
        both("MarkAtTheEndStays", X("3713"), X("3713 ZW")),
        both("HexReferencesUntouched", "&#x0E81;&#x200B;&#X0e81;", "&#x0E81;&#x200B;&#X0e81;"),
        both("RawCharactersUntouched", "\xE0\xBA\x81\xE2\x80\x8B", "\xE0\xBA\x81\xE2\x80\x8B"),
        both("LeadingZeroNotRecognised", "&#03713;", "&#03713;"),
        both("FiveDigitsNotShortened", "&#37130;", "&#37130;"),
        both("MarkBeforeLineBreak", X("3713 CRLF"), X("3713 ZW CRLF")),
        both("MarkBeforeQuote", X("3713 3762") + "\"", X("3713 3762 ZW") + "\""),
        both("MarkBeforeTag", X("3713 \"<b>\""), X("3713 ZW \"<b>\"")),
        both("LineEndsKept", X("3713 CR 3762 LF 3737 CRLF"),
             X("3713 ZW CR 3762 ZW LF 3737 ZW CRLF")),
        // Rule 1 joins "&#82" and "03;" into a mark that no later rule sees as joined.
        both("BrokenMarkJoinedByRule1", "&#82&#8203;03;", "&#8203;"),
        // Edge cases of the whole table.
        {"CommentUnchanged", X("\"<!-- \" 3713 \" -->\""), none, X("\"<!-- \" 3713 \" -->\"")},
        {"NoMarkBeforeGt", X("3713 \"&gt;\""), none, X("3713 \"&gt;\"")},
        {"MarkBeforeUppercaseGt", X("3713 \"&GT;\""), none, X("3713 ZW \"&GT;\"")},
        {"MarkBeforeAmp", X("3713 \"&amp;\""), none, X("3713 ZW \"&amp;\"")},
        {"NoMarkAfterLt", X("\"&lt;\" 3713 \"&gt;\""), none, X("\"&lt;\" 3713 \"&gt;\"")},
        {"NoMarkBeforeQuotEntity", X("3713 \"&quot;\""), none, X("3713 \"&quot;\"")},
        {"Rule139NotAfterRule75Mark", X("\"(\" 3713 3747 3762 \")\""), none,
         X("\"(\" 3713 ZW 3747 3762 \")\"")},
        {"MarkBeforeHyphenAndAfterFullStop", X("3713 \"-.\" 3713"), none,
         X("3713 ZW \"-.\" 3713 ZW")},
        {"EveryPunctuationMark",
         X("3713 \".\" 3713 \",\" 3713 \";\" 3713 \":\" 3713 \"!\" 3713 \"?\" 3713 \")\""), none,
         X("3713 \".\" 3713 \",\" 3713 \";\" 3713 \":\" 3713 \"!\" 3713 \"?\" 3713 \")\"")},
    };
    return table;
}

std::vector<TableCase> select(std::optional<std::string> Row::*stage) {
    std::vector<TableCase> cases;
    for (const Row& r : rows())
        if (r.*stage) cases.push_back({r.name, r.input, *(r.*stage)});
    return cases;
}

}  // namespace

const std::vector<TableCase>& afterRule75Cases() {
    static const std::vector<TableCase> cases = select(&Row::after75);
    return cases;
}

const std::vector<TableCase>& wholeTableCases() {
    static const std::vector<TableCase> cases = select(&Row::whole);
    return cases;
}

}  // namespace talvora::test
