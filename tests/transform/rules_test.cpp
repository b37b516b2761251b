// The rule table as data: the properties that the engines and their callers rely on.
#include <gtest/gtest.h>

#include "transform/expanded_rules.h"
#include "transform/rules.h"

namespace talvora {
namespace {

TEST(RuleTable, TextsNeverHoldLineEndsAndAlwaysHoldAmpersandHash) {
    for (const ExpandedRule& r : expandedRules()) {
        SCOPED_TRACE(r.number);
        EXPECT_EQ(r.find.find_first_of("\r\n"), std::string::npos);
        EXPECT_EQ(r.replace.find_first_of("\r\n"), std::string::npos);
        EXPECT_NE(r.find.find("&#"), std::string::npos);
    }
}

// From rule 76 on a rule only moves, removes or inserts marks: without its marks the find text
// equals the replacement text.
TEST(RuleTable, LaterRulesChangeOnlyBreakMarks) {
    auto withoutMarks = [](std::string s) {
        for (std::size_t p; (p = s.find(rules::kBreakMark)) != std::string::npos;)
            s.erase(p, rules::kBreakMark.size());
        return s;
    };
    for (const ExpandedRule& r : expandedRules()) {
        if (r.number < 76) continue;
        SCOPED_TRACE(r.number);
        EXPECT_EQ(withoutMarks(r.find), withoutMarks(r.replace));
    }
}

TEST(RuleTable, ExpandsTheNotation) {
    const auto& rows = expandedRules();
    ASSERT_EQ(rows.size(), 155u);
    EXPECT_EQ(rows[0].find, "&#8203;");
    EXPECT_EQ(rows[0].replace, "");
    EXPECT_EQ(rows[15].find, "&#3713;");
    EXPECT_EQ(rows[15].replace, "&#3713;&#8203;");
    EXPECT_EQ(rows[125].find, " &#3716;&#8203;&#3749;&#3764;&#3713;");  // rule 126
    EXPECT_EQ(rows[152].find, "&lt;&#8203;");                           // rule 153
    EXPECT_EQ(rows[154].replace, "&quot;");                             // rule 155
}

}  // namespace
}  // namespace talvora
