// A long text converted in pieces on several threads: the same bytes as one conversion, the
// pieces in order, a refusing writer obeyed, for the rules on the whole text and for the text-only
// conversion of a page; and the bound on results waiting for their turn.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "cli/parallel_conversion.h"
#include "runs/ordered_parallel.h"
#include "tests/support/notation.h"
#include "transform/line_text.h"
#include "transform/mark_alignment.h"
#include "transform/markup_transform.h"
#include "transform/reference_engine.h"

namespace talvora {
namespace {

using test::X;

// About size bytes of Lao references, old marks, spaces, punctuation and markup, with the
// joins the engine must see whole ("&#82" and "03;" around a mark) here and there.
std::string longPage(std::size_t size) {
    std::mt19937 rng(11);
    const char* const pieces[] = {"3713 3762 3737", "3755 3737", "3745 ZW 3780 3737",
                                  "3716 ZW",        "\" \"",     "\".\"",
                                  "ZW \"&gt;\"",    "LF",        "3757 ZW 3757 3713"};
    std::string out;
    while (out.size() < size) {
        out += X(pieces[rng() % std::size(pieces)]);
        if (rng() % 97 == 0) out += "<p class=\"x\">";
        if (rng() % 401 == 0) out += "&#82&#8203;03;";
    }
    return out;
}

// What a threaded conversion handed its writer: the bytes, and each piece's count of input done.
struct Collected {
    bool ok = false;
    std::string got;
    std::vector<std::size_t> done;
};

template <class Convert>
Collected collect(Convert&& convert) {
    Collected c;
    c.ok = convert([&c](std::string_view piece, std::size_t upTo) {
        c.got.append(piece);
        c.done.push_back(upTo);
        return true;
    });
    return c;
}

// The whole result, its pieces' counts rising without a repeat up to the input's size.
void expectWholeAndInOrder(const Collected& c, const std::string& expected, std::size_t size,
                           int jobs) {
    EXPECT_TRUE(c.ok) << jobs << " threads";
    EXPECT_TRUE(c.got == expected)
        << jobs << " threads: " << c.got.size() << " bytes, expected " << expected.size();
    ASSERT_FALSE(c.done.empty());
    EXPECT_TRUE(std::is_sorted(c.done.begin(), c.done.end()) &&
                std::adjacent_find(c.done.begin(), c.done.end()) == c.done.end())
        << jobs << " threads";
    EXPECT_EQ(c.done.back(), size) << jobs << " threads";
}

TEST(ParallelConversion, SameBytesInOrderForAnyNumberOfThreads) {
    const std::string page = longPage((std::size_t{3} << 20) + 777);
    const std::string expected = referenceTransform(page);
    ASSERT_TRUE(worthConvertingInParallel(page.size(), 2));
    for (int jobs : {1, 2, 3, 8}) {
        const Collected c =
            collect([&](const ChunkWriter& write) { return convertInParallel(page, jobs, write); });
        expectWholeAndInOrder(c, expected, page.size(), jobs);
        if (jobs > 1) {
            EXPECT_GT(c.done.size(), 2u) << "cut into pieces";
        }
    }
}

TEST(ParallelConversion, StopsAtTheFirstPieceTheWriterRefuses) {
    const std::string page = longPage(std::size_t{4} << 20);
    for (const auto convert : {convertInParallel, convertLinesInParallel}) {
        int calls = 0;
        EXPECT_FALSE(convert(page, 4, [&](std::string_view, std::size_t) { return ++calls < 2; }));
        EXPECT_EQ(calls, 2);
    }
}

// The window's rewrite on threads: the rules on the page's whole line text, for pages whose lines
// end in CR, LF, CR LF and CR CR LF, and for one that no cut divides.
TEST(ParallelConversion, WindowLinesSameBytesInOrderForAnyNumberOfThreads) {
    std::string mixed = longPage((std::size_t{3} << 20) + 555);
    std::mt19937 rng(17);
    const char* const ends[] = {"\r", "\n", "\r\n", "\r\r\n", "\n\r"};
    std::string page;
    for (const char c : mixed) {
        if (c == '\n')
            page += ends[rng() % std::size(ends)];
        else
            page += c;
    }
    std::string noCut;
    while (noCut.size() < (std::size_t{1} << 20)) noCut += X("3755");
    for (const std::string* bytes : {&page, &noCut}) {
        std::string lines;
        ASSERT_TRUE(toLineText(*bytes, lines));
        const std::string expected = referenceTransform(lines);
        for (int jobs = 1; jobs <= 8; ++jobs) {
            const Collected c = collect([&](const ChunkWriter& write) {
                return convertLinesInParallel(*bytes, jobs, write);
            });
            expectWholeAndInOrder(c, expected, bytes->size(), jobs);
            if (jobs > 1 && bytes == &page) {
                EXPECT_GT(c.done.size(), 2u) << "cut into pieces";
            }
        }
    }
}

// A long page of markup: paragraphs, then a stretch whose block tags lie inside a script (cut
// there, a piece's end is not the page's first state: the rest streams on the calling thread),
// then paragraphs with svg, comments and template code. The same bytes for any number of threads.
std::string longMarkupPage(bool withScript, unsigned inside) {
    std::mt19937 rng(5);
    const char* const pieces[] = {"<p>",
                                  "</p>",
                                  "<div class=\"a\">",
                                  "<b>",
                                  "</b>",
                                  "<!-- <p> -->",
                                  "<svg><g><p></g></svg>",
                                  "{{ a<p> }}",
                                  "<pre><p></pre>",
                                  "<title><p></title>"};
    std::string page;
    auto paragraphs = [&](std::size_t upTo) {
        while (page.size() < upTo) {
            page += X("3713 3751 3762 \" \" 3755 3737 ZW CRLF");
            if (rng() % 3 == 0) page += pieces[rng() % 5];
            if (rng() % inside == 0) page += pieces[5 + rng() % 5];  // a block tag inside
        }
    };
    paragraphs(std::size_t{2} << 20);
    if (withScript) {
        page += "<script>";
        while (page.size() < (std::size_t{5} << 21)) page += "w('<p>&#3713;</p>');\n";
        page += "</script>";
    }
    paragraphs(std::size_t{7} << 20);
    return page;
}

TEST(ParallelConversion, TextOnlySameBytesInOrderForAnyNumberOfThreads) {
    const DocumentOptions o{
        .skipMarkup = true, .keepSpelling = true, .skipTemplates = true, .skipCode = true};
    // One line in 40 with a block tag inside a construct, and one in 3 (so that most cuts need
    // the pieces after them).
    for (const auto& [withScript, inside] : {std::pair{false, 40u}, {true, 40u}, {false, 3u}}) {
        const std::string page = longMarkupPage(withScript, inside);
        MarkChanges counted;  // counting aligns each run by the alignment itself
        const std::string expected = transformTextOnly(page, o, &counted);
        for (int jobs : {1, 2, 3, 8}) {
            const auto [ok, got, done] = collect([&](const ChunkWriter& write) {
                return convertTextOnlyInParallel(page, o, jobs, write);
            });
            EXPECT_TRUE(ok);
            EXPECT_TRUE(got == expected)
                << jobs << " threads, script " << withScript << ", " << inside << ": " << got.size()
                << " bytes, expected " << expected.size();
            ASSERT_FALSE(done.empty());
            EXPECT_TRUE(std::is_sorted(done.begin(), done.end())) << jobs << " threads";
            EXPECT_LE(done.back(), page.size());
            if (jobs > 1 && inside > 3) {
                EXPECT_GT(done.size(), 4u) << "cut into pieces";
            }
        }
    }
}

TEST(ParallelConversion, TextOnlyStopsAtTheFirstPieceTheWriterRefuses) {
    const std::string page = longMarkupPage(false, 40);
    int calls = 0;
    EXPECT_FALSE(
        convertTextOnlyInParallel(page, DocumentOptions{.skipMarkup = true}, 4,
                                  [&](std::string_view, std::size_t) { return ++calls < 2; }));
    EXPECT_EQ(calls, 2);
}

TEST(ParallelConversion, ShortTextsStayOnOneThread) {
    EXPECT_FALSE(worthConvertingInParallel(std::size_t{1} << 20, 1));
    EXPECT_FALSE(worthConvertingInParallel(100000, 8));
}

// No more than window items are ever started ahead of done, however fast the threads are.
TEST(OrderedParallel, AWindowBoundsTheItemsWaitingForTheirTurn) {
    for (std::size_t window : {std::size_t{1}, std::size_t{3}}) {
        std::mutex mutex;
        std::size_t started = 0, taken = 0, most = 0;
        std::vector<std::size_t> order;
        ParallelControl control;
        control.window = window;
        forEachInOrder(
            200, 6,
            [&](std::size_t) {
                const std::lock_guard<std::mutex> lock(mutex);
                ++started;
                most = std::max(most, started - taken);
            },
            [&](std::size_t i) {
                const std::lock_guard<std::mutex> lock(mutex);
                ++taken;
                order.push_back(i);
            },
            control);
        EXPECT_LE(most, window);
        ASSERT_EQ(order.size(), 200u);
        EXPECT_TRUE(std::is_sorted(order.begin(), order.end()));
    }
}

}  // namespace
}  // namespace talvora
