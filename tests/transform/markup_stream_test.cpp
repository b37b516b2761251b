// The text-only conversion streamed and in pieces against the whole-page one (transformTextOnly,
// the marks counted, so each run aligned by the alignment itself): generated markup pages with
// every construct that changes how the page is read, converted in chunks of every size and cut
// into pieces of every size, must give the same bytes and marks; a piece's end is shared with the
// page's reading only outside every such construct.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/notation.h"
#include "transform/document_transform.h"
#include "transform/mark_alignment.h"
#include "transform/markup_transform.h"

namespace talvora {
namespace {

using test::toNotation;

// Pieces of pages: Lao in both spellings, marks in each spelling, line ends, the tags that end
// runs or not, and everything inside which a block tag is not one: raw text, comments, foreign
// content, CDATA, template code, code and options.
const std::vector<std::string_view>& fragments() {
    static const std::vector<std::string_view> kFragments = {
        "&#3713;&#3751;&#3762;",
        "&#3716;&#3763;&#3754;&#3761;&#3784;&#3719; &#3713;&#3762;&#3737;&#3755;&#3737;",
        "\xE0\xBA\x81\xE0\xBA\xA7\xE0\xBA\xB2",
        "&#3755;&#3737;",
        "&#8203;",
        "\xE2\x80\x8B",
        "&ZeroWidthSpace;",
        "&#82",
        "03;",
        "&amp;",
        std::string_view("\x00\x01\x7F", 3),  // control bytes, NUL included
        " ",
        "\r\n",
        "\n",
        "\r",
        "<p>",
        "</p>",
        "<P class=\"a\">",
        "<div>",
        "</div>",
        "<br/>",
        "<li>",
        "<td>",
        "<b>",
        "</b>",
        "<span title=\"&#3713;<p>\">",
        "</span>",
        "<a href='x<div>'>",
        "</a>",
        "<script>if (a<b) w('<p>&#3713;</p>')</script>",
        "<script>",
        "</script>",
        "<style>p{}<div></style>",
        "<textarea><p>&#3713;</textarea>",
        "<title>&#3713;<div></title>",
        "<xmp><p></xmp>",
        "<!-- <p>&#3713; -->",
        "<!--",
        "-->",
        "<!DOCTYPE html>",
        "<!x <p> >",
        "<svg>",
        "</svg>",
        "<svg><title><p>&#3713;</title><g><p></g></svg>",
        "<math><mi>&#3713;</mi><p></math>",
        "<![CDATA[<p>&#3713;]]>",
        "<foreignObject><p>&#3713;</foreignObject>",
        "{{ a<p> }}",
        "{{",
        "}}",
        "{% if a<b %}",
        "<% x<div> %>",
        "<?php echo '<p>'; ?>",
        "<?php",
        "?>",
        "{{!-- <div> --}}",
        "<pre>",
        "</pre>",
        "<code>&#3713;<p></code>",
        "<option>&#3713;",
        "</option>",
        "<select>",
        "<kbd>",
    };
    return kFragments;
}

// A page of about size bytes from the fragments, text and block tags the most frequent, maybe
// opened by front matter (closed or not).
std::string generatedPage(unsigned seed, std::size_t size) {
    std::mt19937 rng(seed);
    const auto& f = fragments();
    std::string page;
    switch (seed % 4) {
        case 1: page = "---\ntitle: <p>&#3713;\n---\n"; break;
        case 2: page = "---\n<div>&#3713;"; break;
        default: break;
    }
    while (page.size() < size) {
        const unsigned pick = rng() % 3;
        if (pick == 0)
            page += f[rng() % 15];  // text
        else if (pick == 1)
            page += f[15 + rng() % 8];  // block tags
        else
            page += f[rng() % f.size()];
    }
    return page;
}

std::vector<std::string> pages() {
    std::vector<std::string> out;
    for (unsigned seed = 0; seed < 24; ++seed) out.push_back(generatedPage(seed, 200 + seed * 23));
    // Constructs cut short by the page's end, right after a block tag.
    for (std::string_view end : {"<!-- <p>", "<script><p>", "{{ <p>", "<p class=\"", "<svg><p>",
                                 "<textarea>", "<?php <p>", "<p"})
        out.push_back("<p>&#3713;&#3751;</p><div>&#3755;" + std::string(end));
    return out;
}

struct Options {
    const char* name;
    DocumentOptions options;
};

const std::vector<Options>& optionSets() {
    static const std::vector<Options> kSets = {
        {"command line",
         {.skipMarkup = true, .keepSpelling = true, .skipTemplates = true, .skipCode = true}},
        {"text only", {.skipMarkup = true}},
        {"utf8", {.skipMarkup = true, .utf8 = true, .skipTemplates = true}},
        {"strip", {.strip = true, .skipMarkup = true, .skipTemplates = true, .skipCode = true}},
        {"own spelling", {.skipMarkup = true, .keepSpelling = true}},
        {"words", {.skipMarkup = true, .words = true, .skipTemplates = true}},
    };
    return kSets;
}

bool sameChanges(const MarkChanges& a, const MarkChanges& b) {
    return a.added == b.added && a.removed == b.removed;
}

// What a writer was handed: the chunks joined, and whether each was complete for more of the page
// than the one before, never past its end.
struct Handed {
    std::string text;
    std::vector<std::size_t> done;
    std::size_t pageSize = 0;
    bool inOrder = true;

    ChunkWriter writer() {
        return [this](std::string_view piece, std::size_t upTo) {
            inOrder = inOrder && !piece.empty() && upTo <= pageSize &&
                      (done.empty() || upTo >= done.back());
            done.push_back(upTo);
            text.append(piece);
            return true;
        };
    }
};

// The page converted the way the filter's threads do: pieces where textOnlyPieceEnd cuts, each
// converted alone, and from the first piece whose end is not shared the rest as one stream.
std::string inPieces(std::string_view page, const DocumentOptions& o, std::size_t target,
                     MarkChanges* changes, std::size_t& shared) {
    std::string out;
    for (std::size_t from = 0; from < page.size();) {
        const std::size_t to = textOnlyPieceEnd(page, from, target);
        EXPECT_GT(to, from);
        EXPECT_LE(to, page.size());
        std::string result;
        MarkChanges pieceChanges;
        if (transformTextOnlyPiece(page, from, to, o, result, changes ? &pieceChanges : nullptr)) {
            out += result;
            if (changes != nullptr) {
                changes->added += pieceChanges.added;
                changes->removed += pieceChanges.removed;
            }
            shared += to < page.size();
            from = to;
            continue;
        }
        EXPECT_LT(to, page.size()) << "the page's end is always shared";
        Handed rest;
        rest.pageSize = page.size();
        EXPECT_TRUE(transformTextOnlyInChunks(page, o, rest.writer(), changes, 5, from));
        out += rest.text;
        break;
    }
    return out;
}

TEST(MarkupStream, StreamedGivesTheWholeResultForEveryChunkSize) {
    for (const std::string& page : pages()) {
        for (const Options& set : optionSets()) {
            MarkChanges whole;
            const std::string expected = transformTextOnly(page, set.options, &whole);
            std::vector<std::size_t> sizes;
            for (std::size_t s = 1; s <= 40; ++s) sizes.push_back(s);
            for (std::size_t s : {64, 150, 1 << 20}) sizes.push_back(s);
            for (const std::size_t chunk : sizes) {
                for (const bool counted : {true, false}) {
                    Handed h;
                    h.pageSize = page.size();
                    MarkChanges changes;
                    ASSERT_TRUE(transformTextOnlyInChunks(page, set.options, h.writer(),
                                                          counted ? &changes : nullptr, chunk));
                    ASSERT_EQ(toNotation(h.text), toNotation(expected))
                        << set.name << ", chunks of " << chunk << ": " << toNotation(page);
                    ASSERT_TRUE(h.inOrder) << set.name << ", chunks of " << chunk;
                    if (counted) {
                        EXPECT_TRUE(sameChanges(changes, whole))
                            << set.name << ", chunks of " << chunk << ": " << changes.added << "/"
                            << changes.removed << " against " << whole.added << "/"
                            << whole.removed;
                    }
                }
            }
        }
    }
}

TEST(MarkupStream, PiecesGiveTheWholeResultForEveryPieceSize) {
    std::size_t shared = 0;
    for (const std::string& page : pages()) {
        for (const Options& set : optionSets()) {
            MarkChanges whole;
            const std::string expected = transformTextOnly(page, set.options, &whole);
            for (std::size_t target = 1; target <= page.size(); ++target) {
                // With the marks counted and without (when a run's tags are placed by a plain
                // walk instead of the alignment).
                for (const bool counted : {true, false}) {
                    MarkChanges changes;
                    const std::string got =
                        inPieces(page, set.options, target, counted ? &changes : nullptr, shared);
                    ASSERT_EQ(toNotation(got), toNotation(expected))
                        << set.name << ", pieces of " << target << ": " << toNotation(page);
                    if (counted) {
                        ASSERT_TRUE(sameChanges(changes, whole))
                            << set.name << ", pieces of " << target;
                    }
                }
            }
        }
    }
    // The pages are cut for real, not only converted whole after a first unshared piece.
    EXPECT_GT(shared, 2000u);
}

// A piece cut before the "<div>" of each page: whether the page's reading is in its first state
// there, with no run going on across it.
TEST(MarkupStream, PieceEndSharedOnlyOutsideEveryConstruct) {
    const DocumentOptions all{
        .skipMarkup = true, .keepSpelling = true, .skipTemplates = true, .skipCode = true};
    const DocumentOptions bare{.skipMarkup = true};
    struct Row {
        const char* page;
        DocumentOptions options;
        bool shared;
    };
    const Row rows[] = {
        {"&#3713;<div>&#3713;", all, true},
        {"<b>&#3713;<div>&#3713;</b>", all, true},
        {"<!-- x --><b>a</b><div>", all, true},
        {"<script>x</script><div>", all, true},
        {"<svg></svg><div>", all, true},
        {"<pre>x</pre><div>", all, true},
        {"<script>a<div>b</script>", all, false},
        {"<style>a<div>b</style>", all, false},
        {"<textarea>a<div>b</textarea>", all, false},
        {"<title>a<div>b</title>", all, false},
        {"<xmp>a<div>b</xmp>", all, false},
        {"<plaintext>a<div>b", all, false},
        {"<!-- a<div>b -->", all, false},
        {"<!DOCTYPE a<div>b>", all, false},
        {"<a title=\"<div>\">", all, false},
        {"<svg><g><div>", all, false},
        {"<math><mi>a</mi><div>", all, false},
        {"<svg><foreignObject><div>", all, false},
        {"<svg><![CDATA[<div>]]></svg>", all, false},
        {"{{ a<div>b }}", all, false},
        {"{{ a<div>b }}", bare, true},
        {"{{ never closed <div>", all, false},
        {"{% if a<div>b %}", all, false},
        {"<?php echo '<div>'; ?>", all, false},
        {"<?php echo '<div>';", all, false},
        {"---\nx: 1\n<div>\n---\n&#3713;", all, false},
        {"<pre>a<div>b</pre>", all, false},
        {"<pre>a<div>b</pre>", bare, true},
        {"<code>a<div>b</code>", all, false},
        {"<select><option>a<div>b</select>", all, false},
    };
    for (const Row& row : rows) {
        const std::string_view page = row.page;
        const std::size_t cut = page.find("<div>");
        ASSERT_NE(cut, std::string_view::npos) << row.page;
        ASSERT_EQ(textOnlyPieceEnd(page, 0, 1), cut) << row.page;
        std::string result;
        EXPECT_EQ(transformTextOnlyPiece(page, 0, cut, row.options, result), row.shared)
            << row.page;
    }
}

TEST(MarkupStream, PiecesEndOnlyBeforeBlockTags) {
    struct Row {
        const char* page;
        std::size_t from, target, end;
    };
    const Row rows[] = {
        {"ab<b>cd<span>ef</span><p>gh", 0, 1, 22},
        {"ab<P>cd", 0, 1, 2},
        {"ab</DIV >cd", 0, 1, 2},
        {"ab<br/>cd", 0, 1, 2},
        {"ab<p>cd<p>ef", 0, 3, 7},       // at least target bytes
        {"ab<p>cd<p>ef", 2, 1, 7},       // never empty
        {"ab<divx>cd<pre>e", 0, 1, 16},  // neither is one
        {"ab<p", 0, 1, 4},               // a name cut short by the page's end
        {"ab<", 0, 1, 3},
        {"", 0, 1, 0},
    };
    for (const Row& row : rows)
        EXPECT_EQ(textOnlyPieceEnd(row.page, row.from, row.target), row.end)
            << row.page << " from " << row.from;
}

TEST(MarkupStream, WriterThatRefusesStopsTheConversion) {
    std::string page;
    while (page.size() < (std::size_t{3} << 20)) page += generatedPage(5, 400) + "<p>";
    const DocumentOptions o{.skipMarkup = true, .skipTemplates = true};
    int calls = 0;
    EXPECT_FALSE(transformTextOnlyInChunks(
        page, o, [&calls](std::string_view, std::size_t) { return ++calls < 2; }, nullptr,
        std::size_t{1} << 16));
    EXPECT_EQ(calls, 2);
}

// The runs' tags placed without counting (one walk over each run's text and result, started after
// a line end before the first tag, stopped after the last, a rewritten stretch ending at the
// first reference no rewrite touches; on UTF-8 Lao, over the UTF-8 itself) against the alignment
// of each whole run (marks counted): every sequence of up to three pieces around rewrites, line
// ends, marks and references cut short, in a paragraph with tags inside, and longer random ones.
TEST(MarkupStream, TagsPlacedByTheWalkAsByTheAlignment) {
    const std::vector<std::string_view> pieces = {
        "&#3716;&#3763;",  // KHO AM, rewritten
        "&#3755;&#3737;",  // HO NO, composed
        "&#3755;",
        "&#3737;",
        "&#3763;",
        "&#3806;",
        "&#3713;&#3751;&#3762;",  // KO WO AA: kept as they are
        "\n",
        "\r\n",
        " ",
        "<b>",
        "</b>",
        "<a href='x'>",
        "</a>",
        "&#8203;",
        "\xE2\x80\x8B",
        "&#37",
        "13;",
        "&",
        "x",
        "&amp;",
        "\xE0\xBA\x84\xE0\xBA\xB3",              // KHO AM in UTF-8
        "\xE0\xBA\xAB\xE0\xBA\x99",              // HO NO
        "\xE0\xBA\x81\xE0\xBA\xA7\xE0\xBA\xB2",  // KO WO AA
    };
    std::vector<std::string> texts;
    for (const std::string_view a : pieces) {
        for (const std::string_view b : pieces) {
            texts.push_back(std::string(a) + std::string(b));
            for (const std::string_view c : pieces)
                texts.push_back(std::string(a) + std::string(b) + std::string(c));
        }
    }
    std::mt19937 rng(3);
    for (int n = 0; n < 3000; ++n) {
        std::string t;
        for (int k = 0; k < 12; ++k) t += pieces[rng() % pieces.size()];
        texts.push_back(t);
    }
    // The paragraph around them in references and in UTF-8 (KO, AA, HO NO).
    struct Frame {
        std::string_view ko, aa, hoNo;
    };
    const Frame frames[] = {{"&#3713;", "&#3762;", "&#3755;&#3737;"},
                            {"\xE0\xBA\x81", "\xE0\xBA\xB2", "\xE0\xBA\xAB\xE0\xBA\x99"}};
    for (const Options& set : optionSets()) {
        for (const Frame& f : frames) {
            for (const std::string& t : texts) {
                // A vowel sign after a tag: the run converted piece by piece would differ.
                std::string page;
                for (const std::string_view part :
                     {std::string_view("<p>"), std::string_view(t), f.ko, std::string_view("\n"),
                      std::string_view(t), std::string_view("<b>"), std::string_view(t),
                      std::string_view("</b>"), f.aa, std::string_view(t), std::string_view("<i>"),
                      f.aa, f.hoNo, std::string_view("</i>"), std::string_view(t),
                      std::string_view("</p>")})
                    page += part;
                MarkChanges counted;
                const std::string expected = transformTextOnly(page, set.options, &counted);
                ASSERT_EQ(toNotation(transformTextOnly(page, set.options)), toNotation(expected))
                    << set.name << ": " << toNotation(page);
            }
        }
    }
}

// A long page leaves in chunks: each made by the conversion stays near the chunk size, and what
// is longer is the page's own bytes handed on as they stand; the result is the page's.
TEST(MarkupStream, LongPagesLeaveInBoundedChunks) {
    constexpr std::size_t kChunk = std::size_t{1} << 18;
    std::string paragraphs;
    while (paragraphs.size() < (std::size_t{3} << 20)) paragraphs += generatedPage(7, 500) + "<p>";
    std::string hoSung;
    while (hoSung.size() < (std::size_t{3} << 20)) hoSung += "&#3755;";
    std::string script = "<p>&#3713;&#3751;<script>";
    while (script.size() < (std::size_t{3} << 20)) script += "if (a<b) w('<p>&#3713;');\n";
    script += "</script><p>&#3755;&#3737;";
    struct Row {
        const char* name;
        const std::string& page;
    };
    for (const Row& row :
         {Row{"paragraphs", paragraphs}, Row{"all HO SUNG", hoSung}, Row{"long script", script}}) {
        for (const Options& set : optionSets()) {
            // As the command line reads it: a page without UTF-8 Lao is read as it stands.
            const DocumentOptions o = optionsForPage(row.page, set.options);
            std::string joined;
            std::size_t largest = 0;
            ASSERT_TRUE(transformTextOnlyInChunks(
                row.page, o,
                [&](std::string_view piece, std::size_t) {
                    const bool inPage =
                        piece.data() >= row.page.data() &&
                        piece.data() + piece.size() <= row.page.data() + row.page.size();
                    if (!inPage) largest = std::max(largest, piece.size());
                    joined.append(piece);
                    return true;
                },
                nullptr, kChunk));
            MarkChanges counted;  // counting aligns each run
            EXPECT_TRUE(joined == transformTextOnly(row.page, o, &counted))
                << row.name << ", " << set.name;
            // A text written as UTF-8 is converted whole, run by run; the engine hands on a text
            // without a byte it may cut after (all HO SUNG) as one block.
            if (!o.utf8 && &row.page != &hoSung) {
                EXPECT_LE(largest, 3 * kChunk) << row.name << ", " << set.name;
            }
        }
    }
}

}  // namespace
}  // namespace talvora
