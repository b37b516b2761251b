// The unified diff of --diff, applied back as patch would, on the samples and on edge cases.
#include "cli/unified_diff.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/notation.h"
#include "tests/support/sample_pages.h"
#include "tests/support/temp_dir.h"
#include "transform/document_transform.h"
#include "transform/engine.h"
#include "transform/line_text.h"

namespace talvora {
namespace {

using test::samplePages;
using test::X;

// Builds pairs of texts before and after a change, has unifiedDiff describe each pair, and checks
// that applyDiff rebuilds the second text from the first. The pairs come from two kinds of
// conversion of the sample pages, this one and the plain text one, and from small cases made by
// hand. Because a rebuilt text does not pin down the hunk layout, another test compares exact
// output, and the last checks the size of a very large diff.
std::string skipMarkup(std::string_view page) {
    DocumentOptions o;
    o.skipMarkup = true;
    return transformDocument(page, o);
}

// A unified diff applied to the text before, as patch would: the text after, or "" on a hunk
// that does not fit.
std::string applyDiff(const std::string& before, const std::string& diff) {
    // Each line keeps its LF, so "a\nb" gives "a\n" and "b", and a missing final newline remains
    // visible when lines are compared. An empty text gives no lines.
    auto linesOf = [](const std::string& s) {
        std::vector<std::string> lines;
        std::size_t start = 0;
        while (start < s.size()) {
            const std::size_t lf = s.find('\n', start);
            lines.push_back(
                s.substr(start, lf == std::string::npos ? std::string::npos : lf + 1 - start));
            if (lf == std::string::npos) break;
            start = lf + 1;
        }
        return lines;
    };
    const std::vector<std::string> a = linesOf(before), d = linesOf(diff);
    std::string out;
    std::size_t ai = 0, k = 2;
    if (d.size() < 2 || d[0].rfind("--- ", 0) != 0 || d[1].rfind("+++ ", 0) != 0) return "";
    while (k < d.size()) {
        std::size_t oldStart = 0, oldCount = 0, newStart = 0, newCount = 0;
        // Both counts must be written out, even when they are 1, or fewer than four numbers are
        // read and the diff is refused.
        if (std::sscanf(d[k].c_str(), "@@ -%zu,%zu +%zu,%zu @@", &oldStart, &oldCount, &newStart,
                        &newCount) != 4)
            return "";
        // Line numbers start at 1, so "-8,5" means seven lines come before the hunk. With a count
        // of 0 the number names the line after which text is inserted, so that line is copied as
        // well.
        const std::size_t first = oldCount == 0 ? oldStart : oldStart - 1;
        for (; ai < first; ++ai) out += a[ai];
        // Body lines carry a marker in front, so a text line that itself begins with @@ cannot be
        // taken for the next hunk.
        for (++k; k < d.size() && d[k].rfind("@@", 0) != 0; ++k) {
            std::string body = d[k].substr(1);
            // The diff has to end this line with an LF that the text lacks. It is taken off before
            // comparing or copying, and the note that follows is skipped.
            const bool noNewline = k + 1 < d.size() && d[k + 1].rfind("\\ No newline", 0) == 0;
            if (noNewline) body.pop_back();
            if (d[k][0] == ' ' || d[k][0] == '-') {
                if (ai >= a.size() || a[ai] != body) return "";
                ++ai;
            }
            if (d[k][0] == ' ' || d[k][0] == '+') out += body;
            if (noNewline) ++k;
        }
    }
    for (; ai < a.size(); ++ai) out += a[ai];
    return out;
}

TEST(UnifiedDiff, AppliesToGiveTheConvertedPage) {
    std::vector<std::pair<std::string, std::string>> pairs;
    for (const std::string& page : samplePages()) {
        std::string text;
        toLineText(page, text);  // lone CRs become CR LF: lines split and joined
        pairs.emplace_back(page, transformText(text));
        pairs.emplace_back(page, skipMarkup(page));
    }
    pairs.emplace_back(X("3713 LF 3713 LF"), X("3713 ZW LF 3713 LF CRLF"));  // a line more
    pairs.emplace_back(X("3713"), X("3713 ZW CRLF"));                        // a newline more
    pairs.emplace_back(X("3713 CRLF"), X("3713 ZW"));                        // one less
    pairs.emplace_back("", X("3713"));
    pairs.emplace_back(X("3713"), "");
    std::string many = "a\n", manyAfter = "a\n";
    for (int i = 0; i < 3000; ++i) {
        // Lines change at every seventh step, which leaves six equal lines between changes: the
        // three lines of context after one change meet the three before the next with no gap.
        many += (i % 7 == 0 ? X("3713 LF") : "x\n");
        manyAfter += (i % 7 == 0 ? X("3713 ZW LF") : "x\n");
    }
    pairs.emplace_back(many, manyAfter);
    for (const auto& [before, after] : pairs) {
        const std::string diff = unifiedDiff("p.html", before, after);
        // Some pages may convert to themselves, and for those the diff must be empty, without even
        // its two header lines.
        EXPECT_EQ(diff.empty(), before == after);
        if (before != after) {
            EXPECT_TRUE(applyDiff(before, diff) == after) << diff.substr(0, 400);
        }
    }
}

TEST(UnifiedDiff, HunksAndContext) {
    const std::string before = "1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n12\n";
    const std::string after = "1\n2\nthree\n4\n5\n6\n7\n8\n9\n10\nELEVEN\n12\n";
    EXPECT_EQ(unifiedDiff("n", before, after),
              "--- n\n+++ n\n@@ -1,6 +1,6 @@\n 1\n 2\n-3\n+three\n 4\n 5\n 6\n"
              "@@ -8,5 +8,5 @@\n 8\n 9\n 10\n-11\n+ELEVEN\n 12\n");
    // Neither text ends in a newline, so the removed and the added line each need their own note.
    EXPECT_EQ(unifiedDiff("n", "a\nb", "a\nc"),
              "--- n\n+++ n\n@@ -1,2 +1,2 @@\n a\n-b\n\\ No newline at end of file\n+c\n"
              "\\ No newline at end of file\n");
}

// One line of a few megabytes: one removed and one added line, written out as they stream.
TEST(UnifiedDiff, OneHugeLine) {
    std::string line;
    while (line.size() < 4000000) line += X("3713 3762 3737 \"x\"");
    const std::string after = transformText(line);
    const std::string diff = unifiedDiff("big.html", line, after);
    // The 2 stands for the markers - and + before the two lines. The sum holds only if neither
    // text contains an LF, since a second line would add a marker and change the counts.
    EXPECT_EQ(diff.size(), std::string("--- big.html\n+++ big.html\n@@ -1,1 +1,1 @@\n").size() +
                               2 * std::string("\n\\ No newline at end of file\n").size() + 2 +
                               line.size() + after.size());
    EXPECT_TRUE(applyDiff(line, diff) == after);
}

}  // namespace
}  // namespace talvora
