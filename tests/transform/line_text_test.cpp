// Loading a document into the text buffer: line ends, and bytes carried unchanged.
#include <gtest/gtest.h>

#include "transform/line_text.h"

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

}  // namespace
}  // namespace talvora
