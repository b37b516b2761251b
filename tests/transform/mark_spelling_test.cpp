// The removal of every mark: whole and in pieces, against the plain byte-at-a-time reading of
// markLengthAt, with marks of every spelling placed across the engine's 64-byte steps and the
// pieces' edges.
#include <gtest/gtest.h>

#include <numeric>
#include <string>
#include <vector>

#include "transform/mark_spelling.h"

namespace talvora {
namespace {

// What stripMarks means: at each byte, a mark beginning there is left out, anything else kept.
std::string plainStrip(std::string_view text) {
    std::string out;
    for (std::size_t pos = 0; pos < text.size();) {
        if (const std::size_t len = markLengthAt(text, pos))
            pos += len;
        else
            out.push_back(text[pos++]);
    }
    return out;
}

const std::vector<std::string>& spellings() {
    static const std::vector<std::string> s{
        "&#8203;",     "&#08203;",         "&#x200B;",     "&#X200b;",
        "&#x000200B;", "&ZeroWidthSpace;", "\xE2\x80\x8B", "&#" + std::string(150, '0') + "8203;",
    };
    return s;
}

// Texts with something that is almost a mark, or one mark at each place around a 64-byte step.
std::vector<std::string> texts() {
    std::vector<std::string> t{
        "",
        "&",
        "&#",
        "&#8203",
        "&#820",
        "\xE2\x80",
        "\xE2",
        "&#8203 ;&#8204;&#x200C;&zerowidthspace;&ZeroWidthSpace&#;&#x;",
        "&#3713;&#8203;&#3762;&#3737;&#8203;&#8203;",
        "&#82\xE2\x80\x8B"
        "03;",  // one pass: the join stays
        "&&#8203;&#&#8203;;\xE2\xE2\x80\x8B\x8B",
        "&#1114112;&#99999999999999999999;&#x110000;",
    };
    std::string refs;
    for (int k = 0; k < 40; ++k) refs += k % 5 == 0 ? "&#8203;" : "&#3713;";
    t.push_back(refs);
    for (const std::string& mark : spellings()) {
        for (std::size_t at : {std::size_t{0}, std::size_t{1}, std::size_t{57}, std::size_t{60},
                               std::size_t{63}, std::size_t{64}, std::size_t{127}}) {
            t.push_back(std::string(at, 'a') + mark + std::string(70, 'b'));
            t.push_back(std::string(at, 'a') + mark);
            t.push_back(std::string(at, '&') + mark + mark + "&#3713;" + mark);
            t.push_back(std::string(at, 'a') + mark.substr(0, mark.size() - 1));
        }
    }
    return t;
}

TEST(StripMarks, IsTheByteAtATimeRemoval) {
    const struct {
        std::string text, expected;
    } rows[] = {
        {"a&#8203;b&#x200b;c&ZeroWidthSpace;d\xE2\x80\x8B"
         "e",
         "abcde"},
        {"&#82\xE2\x80\x8B"
         "03;",
         "&#8203;"},
        {"&#8203&#8204;&zerowidthspace;", "&#8203&#8204;&zerowidthspace;"},
        {"&#3713;&#8203;&#3762;", "&#3713;&#3762;"},
        {"x&#" + std::string(150, '0') + "8203;y", "xy"},
    };
    for (const auto& row : rows) EXPECT_EQ(stripMarks(row.text), row.expected) << row.text;
    for (const std::string& text : texts()) EXPECT_EQ(stripMarks(text), plainStrip(text)) << text;
}

// The scan settles Lao references 64 bytes at a time, reading two bytes past each block, and
// scans a text's last bytes from a copy: every mark at every place, between references whose
// first digits settle them, near-marks and bare ampersands, and with 0 to 65 bytes after it.
TEST(StripMarks, FindsAMarkAtEveryPlaceOfTheScan) {
    const std::string backgrounds[] = {"&#3713;", "&#9;&#1;&#x;", "&&#"};
    for (const std::string& background : backgrounds) {
        const auto fill = [&](std::size_t size) {
            std::string s;
            while (s.size() < size) s += background;
            return s.substr(0, size);
        };
        for (const std::string& mark : spellings()) {
            for (std::size_t at = 0; at <= 133; ++at) {
                for (const std::size_t after : {0, 1, 2, 65}) {
                    const std::string text = fill(at) + mark + fill(after);
                    EXPECT_EQ(stripMarks(text), plainStrip(text)) << text;
                }
            }
        }
    }
}

TEST(StripMarks, InPiecesGivesTheSameBytes) {
    for (const std::size_t chunk : {std::size_t{1}, std::size_t{2}, std::size_t{7}, std::size_t{64},
                                    std::size_t{65}, std::size_t{1000}}) {
        for (const std::string& text : texts()) {
            std::string joined;
            std::vector<std::size_t> sizes, done;
            const bool finished = stripMarksInChunks(
                text,
                [&](std::string_view piece, std::size_t inputDone) {
                    joined.append(piece);
                    sizes.push_back(piece.size());
                    done.push_back(inputDone);
                    return true;
                },
                chunk);
            const std::string where = std::to_string(chunk) + ": " + text;
            EXPECT_TRUE(finished) << where;
            EXPECT_EQ(joined, plainStrip(text)) << where;
            for (std::size_t k = 0; k < sizes.size(); ++k) {
                EXPECT_GT(sizes[k], 0u) << where;
                if (k + 1 < sizes.size()) {
                    EXPECT_GE(sizes[k], chunk) << where;
                }
                if (k > 0) {
                    EXPECT_GT(done[k], done[k - 1]) << where;
                }
                // Complete for its input: the result of the text up to there.
                EXPECT_EQ(joined.substr(0, std::accumulate(sizes.begin(), sizes.begin() + k + 1,
                                                           std::size_t{0})),
                          plainStrip(std::string_view(text).substr(0, done[k])))
                    << where;
            }
        }
    }
}

TEST(StripMarks, AWriterThatRefusesStopsTheRun) {
    const std::string text = std::string(500, 'a') + "&#8203;" + std::string(500, 'b');
    int calls = 0;
    EXPECT_FALSE(stripMarksInChunks(
        text,
        [&](std::string_view, std::size_t) {
            ++calls;
            return false;
        },
        100));
    EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace talvora
