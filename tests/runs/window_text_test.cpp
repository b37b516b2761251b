#include "runs/window_text.h"

#include <gtest/gtest.h>

#include <string>

#include "transform/converter.h"
#include "transform/repl.h"

namespace talvora {
namespace {

// The window's rewrite is the converter's window mode; what the converter reports becomes the
// file's failure by its kind, never by its text.
TEST(WindowText, IsTheConvertersWindowModeWithItsStatusAsAFailureKind) {
    const std::string page = "<p>&#3713;&#3762;&#3737;</p>\n&#3745;&#3761;&#3737;\r\nend";
    Converter converter;
    std::string expected;
    ASSERT_TRUE(converter.convert(page, ConversionOptions{.windowLines = true}, expected).ok());
    for (const Transform& repl : {Transform{}, Transform{Repl}}) {
        std::string sText = "old";
        EXPECT_FALSE(windowText(page, repl, sText));
        EXPECT_EQ(sText, expected);
    }
    std::string sText = "old";
    EXPECT_TRUE(windowText("", {}, sText).is(IoFailure::Kind::NoLine));
    EXPECT_EQ(sText, "");
    EXPECT_TRUE(windowText(
                    "&#3713;", [](std::string& t) { t = "x"; }, sText)
                    .is(IoFailure::Kind::NoLine));

    ConversionResult result;
    EXPECT_FALSE(conversionFailure(result));
    result.status = ConversionStatus::OutOfMemory;
    EXPECT_TRUE(conversionFailure(result).is(IoFailure::Kind::OutOfMemory));
    result.status = ConversionStatus::NoLine;
    EXPECT_TRUE(conversionFailure(result).is(IoFailure::Kind::NoLine));
    result.status = ConversionStatus::WriterStopped;
    EXPECT_TRUE(conversionFailure(result));
}

}  // namespace
}  // namespace talvora
