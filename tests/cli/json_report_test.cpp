// --json's objects: names escaped into valid JSON whatever their bytes, and the letters that
// the rules rewrote counted from a page and its real conversion.
#include <gtest/gtest.h>

#include "cli/json_report.h"
#include "transform/document_transform.h"

namespace talvora {
namespace {

TEST(JsonReport, NamesBecomeValidJsonStrings) {
    const struct {
        std::string name;
        std::string json;
    } rows[] = {
        {"a.html", "\"a.html\""},
        {"q\"b\\s.html", "\"q\\\"b\\\\s.html\""},
        {"l\nt\tc\r.html", "\"l\\nt\\tc\\r.html\""},
        {std::string("n\x01\x1f\x7f", 4), "\"n\\u0001\\u001f\\u007f\""},
        {"\xe0\xba\x81.html", "\"\xe0\xba\x81.html\""},  // Lao as it is
        {"bad\xff.html", "\"bad\\ufffd.html\""},
        {"\xc0\xaf", "\"\\ufffd\\ufffd\""},             // an overlong /
        {"\xed\xa0\x80", "\"\\ufffd\\ufffd\\ufffd\""},  // a surrogate
        {"cut\xe0\xba", "\"cut\\ufffd\\ufffd\""},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(jsonString(row.name), row.json) << testing::PrintToString(row.name);
        EXPECT_EQ(isValidUtf8(row.name), row.json.find("\\ufffd") == std::string::npos)
            << testing::PrintToString(row.name);
    }
    // The exact bytes come along only for a name that is not UTF-8.
    const std::string bad = jsonFileLine({"bad\xff.html", "failed", {}, 0, "why"});
    EXPECT_EQ(
        bad,
        "{\"type\":\"file\",\"path\":\"bad\\ufffd.html\",\"path_bytes\":\"626164ff2e68746d6c\","
        "\"outcome\":\"failed\",\"marks_added\":0,\"marks_removed\":0,"
        "\"letters_rewritten\":0,\"reason\":\"why\"}\n");
    EXPECT_EQ(jsonFileLine({"a.html", "unchanged", {}, 0, ""}).find("path_bytes"),
              std::string::npos);
}

TEST(JsonReport, LettersRewrittenByTheRules) {
    const struct {
        const char* page;
        DocumentOptions options;
        long long letters;
    } rows[] = {
        {"&#3713;&#3762;&#3737;", {}, 0},             // marks only
        {"&#3716;&#3763;", {}, 1},                    // AM: NIGGAHITA AA
        {"&#3755;&#3737;&#3762;", {}, 2},             // HO SUNG NO: HO NO
        {"&#3755;&#3749;", {}, 1},                    // HO SUNG LO keeps its HO SUNG
        {"&#3716;&#3763;\n&#3755;&#3737;\n", {}, 3},  // line ends made CR LF do not count
        {"&#3716;&#8203;&#3763;", {}, 1},             // nor do marks moved
        {"&#3716;&#3763;", {.strip = true}, 0},
        {"\xe0\xba\x84\xe0\xba\xb3", {.utf8 = true}, 1},
        {"<p title=\"&#3763;\">&#3716;&#3763;</p>", {.skipMarkup = true}, 1},
    };
    for (const auto& row : rows) {
        const std::string after = transformDocument(row.page, row.options);
        EXPECT_EQ(lettersRewritten(row.page, after, row.options), row.letters) << row.page;
    }
}

}  // namespace
}  // namespace talvora
