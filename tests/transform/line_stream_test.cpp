// The window's rewrite made a stretch at a time (convert and convertInChunks with windowLines):
// the same bytes as the rules on the page's whole line text, whatever the page's line ends and
// however the pieces fall.
#include <gtest/gtest.h>

#include <cstddef>
#include <random>
#include <string>
#include <vector>

#include "tests/support/notation.h"
#include "tests/support/temp_dir.h"
#include "transform/converter.h"
#include "transform/line_text.h"
#include "transform/reference_engine.h"

namespace talvora {
namespace {

using test::X;

struct Page {
    std::string name;
    std::string bytes;
};

std::string repeatedTo(const std::string& piece, std::size_t size) {
    std::string out;
    while (out.size() < size) out += piece;
    return out;
}

// About size bytes of Lao references, old marks (the "&#82" "03;" join around one too),
// punctuation and markup, lines ended at random by CR, LF, CR LF, CR CR LF or LF CR.
std::string mixedLines(std::size_t size, unsigned seed) {
    std::mt19937 rng(seed);
    const char* const words[] = {
        "3713 3762 3737", "3755 3737",   "3745 ZW 3780 3737", "3716 ZW", "\" \"",
        "\".\"",          "ZW \"&gt;\"", "3757 ZW",           "\"<p>\"", "\"&#82\" ZW \"03;\""};
    const char* const ends[] = {"\r", "\n", "\r\n", "\r\r\n", "\n\r"};
    std::string out;
    while (out.size() < size) {
        out += X(words[rng() % std::size(words)]);
        if (rng() % 5 == 0) out += ends[rng() % std::size(ends)];
    }
    return out;
}

std::vector<Page> pages() {
    const std::string samples = std::string(TALVORA_SOURCE_DIR) + "/samples/";
    const std::string mixed = test::readFile(samples + "mixed-line-ends.html");
    const std::string news = test::readFile(samples + "news.html");
    std::string lonelyCr = news, lfOnly = news;
    for (char& c : lonelyCr)
        if (c == '\n') c = '\r';
    std::erase(lfOnly, '\r');
    return {
        {"empty", ""},
        {"one CR", "\r"},
        {"one LF", "\n"},
        {"CR LF", "\r\n"},
        {"no line end", X("3713 3762 3737")},
        {"last line without an end", X("3713 CRLF 3762 ZW 3737")},
        {"last line ending in CR", X("3713 LF 3762 CR")},
        {"CR LF LF CR", X("3713 CR LF LF CR 3762")},
        {"marks and references only", X("ZW 3713 ZW ZW 3762 ZW")},
        {"mixed line ends", mixed},
        {"lone CRs", lonelyCr},
        {"LFs only", lfOnly},
        {"random line ends", mixedLines(20000, 3)},
        // Longer than a stretch of convert's, so that it is made of several.
        {"long, random line ends", mixedLines((std::size_t{5} << 19) + 333, 7)},
        {"long, the sample's line ends", repeatedTo(mixed, std::size_t{3} << 20)},
        // No byte the engine can cut after: one stretch, the whole page.
        {"long, no cut", repeatedTo(X("3755"), std::size_t{3} << 19) + "\r\n"},
    };
}

std::string expectedOf(const std::string& bytes) {
    std::string lines;
    if (!toLineText(bytes, lines)) return {};
    return referenceTransform(lines);
}

TEST(LineStream, TheRulesOnTheWholeLineTextWholeAndInPiecesOfAnySize) {
    Converter converter;  // one for every page: nothing of a page stays for the next
    std::string out;
    for (const Page& page : pages()) {
        const std::string expected = expectedOf(page.bytes);
        const ConversionStatus status =
            page.bytes.empty() ? ConversionStatus::NoLine : ConversionStatus::Ok;

        const ConversionResult whole = converter.convert(page.bytes, {.windowLines = true}, out);
        EXPECT_EQ(whole.status, status) << page.name;
        EXPECT_TRUE(out == expected)
            << page.name << ": " << out.size() << " bytes, expected " << expected.size();
        EXPECT_EQ(whole.changed, whole.ok() && expected != page.bytes) << page.name;

        std::vector<std::size_t> sizes = {64, 1000, 4096, std::size_t{1} << 16,
                                          std::size_t{1} << 20};
        if (page.bytes.size() <= 20000)
            for (std::size_t n = 1; n <= 17; ++n) sizes.push_back(n);
        for (const std::size_t chunk : sizes) {
            const std::string at = page.name + " in pieces of " + std::to_string(chunk);
            std::string joined;
            std::size_t lastDone = 0;
            bool empty = false, backwards = false, beyond = false;
            const ConversionResult r = converter.convertInChunks(
                page.bytes, {.windowLines = true},
                [&](std::string_view piece, std::size_t done) {
                    empty |= piece.empty();
                    backwards |= done < lastDone;
                    beyond |= done > page.bytes.size();
                    lastDone = done;
                    joined.append(piece);
                    return true;
                },
                chunk);
            EXPECT_EQ(r.status, status) << at;
            EXPECT_TRUE(joined == expected)
                << at << ": " << joined.size() << " bytes, expected " << expected.size();
            EXPECT_EQ(r.changed, whole.changed) << at;
            EXPECT_FALSE(empty) << at;
            EXPECT_FALSE(backwards) << at;
            EXPECT_FALSE(beyond) << at;
            // The input counted is the page's bytes, complete at the end.
            if (!page.bytes.empty()) {
                EXPECT_EQ(lastDone, page.bytes.size()) << at;
            }
        }
    }
}

// A stretch's result that is refused stops the run: nothing after it is handed on.
TEST(LineStream, ARefusedPieceStopsTheRun) {
    const std::string page = mixedLines(std::size_t{1} << 18, 5);
    for (const int refusedAt : {1, 2, 40}) {
        Converter converter;
        int pieces = 0;
        const ConversionResult r = converter.convertInChunks(
            page, {.windowLines = true},
            [&](std::string_view, std::size_t) { return ++pieces < refusedAt; }, 4096);
        EXPECT_EQ(r.status, ConversionStatus::WriterStopped) << refusedAt;
        EXPECT_EQ(pieces, refusedAt);
    }
}

}  // namespace
}  // namespace talvora
