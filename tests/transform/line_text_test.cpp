// Loading a document into the text buffer: line ends, and bytes carried unchanged.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "transform/compiled_engine.h"
#include "transform/line_text.h"
#include "transform/reference_engine.h"

namespace talvora {
namespace {

TEST(LineText, EveryLineEndsInCrLf) {
    const struct {
        const char* name;
        std::string bytes;
        std::string text;
    } rows[] = {
        {"crlf kept", "a\r\nb\r\n", "a\r\nb\r\n"},
        {"last line gains crlf", "a\r\nb", "a\r\nb\r\n"},
        {"lone cr becomes crlf", "a\rb\r", "a\r\nb\r\n"},
        {"lone lf is part of the line", "a\nb\n", "a\nb\n\r\n"},
        {"only crlf", "\r\n", "\r\n"},
        {"only cr", "\r", "\r\n"},
        {"only lf", "\n", "\n\r\n"},
        {"empty lines", "\r\n\r\n\r", "\r\n\r\n\r\n"},
        {"cr lf lf", "a\r\n\nb", "a\r\n\nb\r\n"},
        {"cr cr lf", "a\r\r\n", "a\r\n\r\n"},
        {"lf cr", "a\n\rb", "a\n\r\nb\r\n"},
        {"nul and high bytes", std::string("\0\xff\x80\r\n\xe0\xba\x81", 8),
         std::string("\0\xff\x80\r\n\xe0\xba\x81\r\n", 10)},
    };
    for (const auto& row : rows) {
        std::string text = "stale";
        EXPECT_TRUE(toLineText(row.bytes, text)) << row.name;
        EXPECT_EQ(text, row.text) << row.name;
    }
}

TEST(LineText, EmptyFileHasNoLine) {
    std::string text = "stale";
    EXPECT_FALSE(toLineText("", text));
    EXPECT_EQ(text, "");
}

TEST(LineText, EveryByteValueSurvives) {
    std::string bytes;
    for (int b = 0; b < 256; ++b)
        if (b != '\r') bytes += static_cast<char>(b);
    std::string text;
    ASSERT_TRUE(toLineText(bytes, text));
    EXPECT_EQ(text, bytes + "\r\n");
}

// Bytes with every kind of line end at every place a cut can fall: CR, LF, CR LF, CR CR LF, LF
// CR, a last line with and without its end, Lao references and marks beside them.
std::vector<std::string> lineEndCases() {
    return {
        "a\r\nb\r\n",
        "a\r\nb",
        "a\rb\r",
        "a\nb\n",
        "\r\n",
        "\r",
        "\n",
        "x",
        "\r\n\r\n\r",
        "a\r\n\nb",
        "a\r\r\n",
        "a\n\rb",
        "\r\r\r\n\n\n\r",
        "&#3713;\r&#8203;\n&#3762;\r\n&#3737;",
        "&#3716;&#8203;\r\n&#82&#8203;03;\r&#3755;&#3737;\n\r",
        std::string("\0\xff\r\x80\r\n\xe0\xba\x81\r", 11),
    };
}

// Cut anywhere, one cut or stretches of any equal length, the stretches' line texts joined
// are the whole line text: a CR at a stretch's end whose LF begins the next stretch is one line
// end, and only the stretch at the bytes' end ends their last line.
TEST(LineText, StretchesCutAnywhereJoinToTheLineText) {
    for (const std::string& bytes : lineEndCases()) {
        std::string whole;
        ASSERT_TRUE(toLineText(bytes, whole));
        for (std::size_t cut = 0; cut <= bytes.size(); ++cut) {
            std::string joined = "kept";
            appendLineText(bytes, 0, cut, joined);
            appendLineText(bytes, cut, bytes.size(), joined);
            EXPECT_EQ(joined, "kept" + whole) << "cut at " << cut << " of " << bytes.size();
        }
        for (std::size_t length = 1; length <= bytes.size(); ++length) {
            std::string joined;
            for (std::size_t from = 0; from < bytes.size(); from += length)
                appendLineText(bytes, from, from + length, joined);
            EXPECT_EQ(joined, whole) << "stretches of " << length << " of " << bytes.size();
        }
    }
}

// A stretch ends where lineTextPieceEnd says, never just after a CR, and the rules' results on
// the stretches' line texts joined are their result on the whole line text, for every start and
// length asked for.
TEST(LineText, RulesOnStretchesAreTheRulesOnTheWhole) {
    std::vector<std::string> all = lineEndCases();
    all.push_back("&#3713;&#3762;&#3737;&#3755;&#3737;");  // no byte the engine can cut after
    all.push_back("&#3745;&#8203;&#3780;&#3737; &#3716;\r\r&#3713;\r\n&#3762;.&#3737;\n");
    for (const std::string& bytes : all) {
        std::string lines;
        ASSERT_TRUE(toLineText(bytes, lines));
        const std::string expected = referenceTransform(lines);
        for (std::size_t target = 1; target <= bytes.size() + 1; ++target) {
            std::string joined;
            std::size_t from = 0;
            while (from < bytes.size()) {
                const std::size_t to = lineTextPieceEnd(bytes, from, target);
                ASSERT_GT(to, from);
                ASSERT_LE(to, bytes.size());
                if (to < bytes.size()) {
                    EXPECT_GE(to - from, target);
                    EXPECT_NE(bytes[to - 1], '\r') << "after a CR at " << to - 1;
                }
                std::string stretch;
                appendLineText(bytes, from, to, stretch);
                joined += compiledTransform(stretch);
                from = to;
            }
            EXPECT_EQ(joined, expected) << "stretches of about " << target << " in " << bytes;
        }
    }
}

}  // namespace
}  // namespace talvora
