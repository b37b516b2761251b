// The byte-exact transforms of the command-line tool: mark removal, text-only marking, UTF-8
// Lao, and the mark counts of a dry run.
#include <gtest/gtest.h>

#include <filesystem>

#include "cli/mark_count.h"
#include "tests/support/notation.h"
#include "tests/support/temp_dir.h"
#include "transform/document_transform.h"
#include "transform/lao_utf8.h"
#include "transform/line_text.h"
#include "transform/mark_spelling.h"
#include "transform/markup_transform.h"
#include "transform/reference_engine.h"
#include "transform/text_runs.h"

namespace talvora {
namespace {

using test::X;

std::string run(std::string_view bytes, bool strip, bool skipMarkup, bool utf8) {
    DocumentOptions o;
    o.strip = strip;
    o.skipMarkup = skipMarkup;
    o.utf8 = utf8;
    return transformDocument(bytes, o);
}

// Every byte of a page outside its text, the text ranges replaced by one separator each.
std::string outsideText(const std::string& page) {
    std::string outside;
    std::size_t copied = 0;
    for (const TextRun& r : findTextRuns(page))
        for (const ByteRange& b : r) {
            outside += page.substr(copied, b.begin - copied) + "\x01";
            copied = b.end;
        }
    return outside + page.substr(copied);
}

std::vector<std::string> samplePages() {
    std::vector<std::string> pages;
    for (const auto& e : std::filesystem::directory_iterator(TALVORA_SAMPLES_DIR)) {
        const std::string ext = e.path().extension().string();
        if (ext == ".html" || ext == ".htm") pages.push_back(test::readFile(e.path().string()));
    }
    return pages;
}

TEST(Strip, RemovesEverySpellingOfTheMarkAndNothingElse) {
    const struct {
        const char* name;
        std::string in, out;
    } rows[] = {
        {"decimal", X("3713 ZW 3762"), X("3713 3762")},
        {"hex upper", "a&#x200B;b", "ab"},
        {"hex lower", "a&#x200b;b", "ab"},
        {"hex capital X, leading zero", "a&#X0200B;b", "ab"},
        {"hex many zeros", "a&#x000200b;b", "ab"},
        {"named", "a&ZeroWidthSpace;b", "ab"},
        {"UTF-8 character",
         "a\xE2\x80\x8B"
         "b",
         "ab"},
        {"all in a row", "&#8203;&#x200B;&ZeroWidthSpace;\xE2\x80\x8B", ""},
        {"no semicolon stays", "a&#8203b&#x200B", "a&#8203b&#x200B"},
        {"named in other case stays", "&zerowidthspace;", "&zerowidthspace;"},
        {"other references stay", "&#8204;&#x200C;&#3713;&amp;", "&#8204;&#x200C;&#3713;&amp;"},
        {"other UTF-8 and broken bytes stay", "\xE2\x80\x8C\xE2\x80\xE2\x80\x8B\xFF",
         "\xE2\x80\x8C\xE2\x80\xFF"},
        {"line ends stay", "a&#8203;\r\nb\r\xE2\x80\x8B\n", "a\r\nb\r\n"},
        {"empty", "", ""},
    };
    for (const auto& row : rows) EXPECT_EQ(run(row.in, true, false, false), row.out) << row.name;
}

TEST(Strip, AfterTheTransformGivesBackTheDocumentWithoutMarks) {
    std::vector<std::string> docs = samplePages();
    docs.push_back(X("3713 3762 3737 \".\" \" \" 3745 3762 CRLF"));
    for (const std::string& doc : docs) {
        // Rules 16 on only place, move and remove marks: without marks, the transform's output
        // is the document after the code-point rewrites of rules 2 to 15.
        const std::string unmarked = stripMarks(referenceTransform(doc, 15));
        for (bool utf8 : {false, true}) {
            const std::string marked = run(doc, false, false, utf8);
            ASSERT_NE(marked, unmarked);
            const std::string back = run(marked, true, false, utf8);
            EXPECT_TRUE((utf8 ? laoCharsToReferences(back) : back) == unmarked) << utf8;
        }
        const std::string text = run(run(doc, false, true, false), true, true, false);
        EXPECT_EQ(text.find("&#8203;"), std::string::npos);
    }
}

TEST(Transform, TwiceGivesTheSameBytesAsOnce) {
    std::vector<std::string> docs = samplePages();
    docs.push_back(X("3754 3761 3713 3713 3747 3762 3722 \"<b>\" 3713 \"</b>\" 3751"));
    for (const std::string& doc : docs) {
        for (int mode = 0; mode < 8; ++mode) {
            const bool strip = mode & 1, skip = mode & 2, utf8 = mode & 4;
            const std::string once = run(doc, strip, skip, utf8);
            EXPECT_EQ(run(once, strip, skip, utf8), once) << "mode " << mode;
        }
    }
}

// Pages that trip naive markup scanners. Every text range must come back as it went in apart
// from marks; no mark may appear anywhere else.
TEST(SkipMarkup, NoMarkOutsideTextOnAwkwardPages) {
    const std::string K = X("3713 3762 3737");  // gets a mark wherever the rules run
    const struct {
        const char* name;
        std::string page;
        std::string expected;  // empty: only check that no byte outside text changed
    } rows[] = {
        {"unquoted attribute", "<a href=x" + K + " title=" + K + ">" + K + "</a>",
         "<a href=x" + K + " title=" + K + ">" + K + "&#8203;</a>"},
        {"> inside quoted attribute", "<img alt=\"a>" + K + "\" src='>" + K + "'>" + K,
         "<img alt=\"a>" + K + "\" src='>" + K + "'>" + K + "&#8203;"},
        {"comment holding tags", "<!-- <p>" + K + "</p> -->" + K,
         "<!-- <p>" + K + "</p> -->" + K + "&#8203;"},
        {"uppercase tags and raw text",
         "<P>" + K + "<SCRIPT>var s='" + K + "';</SCRIPT><STYLE>/*" + K + "*/</STYLE><TITLE>" + K +
             "</TITLE><TEXTAREA>" + K + "</TEXTAREA></P>",
         "<P>" + K + "&#8203;<SCRIPT>var s='" + K + "';</SCRIPT><STYLE>/*" + K +
             "*/</STYLE><TITLE>" + K + "</TITLE><TEXTAREA>" + K + "</TEXTAREA></P>"},
        {"doctype", "<!DOCTYPE html " + K + ">" + K, "<!DOCTYPE html " + K + ">" + K + "&#8203;"},
        {"unclosed tag at the end", K + "<a href=\"" + K, K + "&#8203;<a href=\"" + K},
        {"ignored tags inside text", "<p>" + K + "</x " + K + ">" + K + "<html lang=" + K + ">" + K,
         ""},
        {"doctype in the middle", K + "<!DOCTYPE " + K + ">" + K, ""},
        {"not HTML at all", K + " plain text " + K + "\n",
         run(K + " plain text " + K + "\n", false, false, false)},
        {"old marks in attributes stay",
         "<a title=\"" + X("3713 ZW") + "\">" + X("3713 ZW 3762") + "</a>",
         "<a title=\"" + X("3713 ZW") + "\">" + X("3713 3762 ZW") + "</a>"},
    };
    for (const auto& row : rows) {
        const std::string out = run(row.page, false, true, false);
        if (!row.expected.empty()) {
            EXPECT_EQ(out, row.expected) << row.name;
        }
        EXPECT_EQ(stripMarks(out), stripMarks(row.page)) << row.name;
        EXPECT_EQ(outsideText(out), outsideText(row.page)) << row.name;
    }
}

TEST(SkipMarkup, EveryByteOutsideTheTextStaysOnTheSamples) {
    for (const std::string& page : samplePages()) {
        const std::string out = run(page, false, true, false);
        ASSERT_NE(out, page);
        const std::string outside = outsideText(page);
        EXPECT_TRUE(outsideText(out) == outside);
        // The title holds Lao but is not text a reader sees: it stays.
        EXPECT_NE(outside.find("<title>&#"), std::string::npos);
        // Outside the markup the page gets the same marks as without --skip-markup wherever
        // the text is a whole paragraph.
        EXPECT_NE(out.find("&#8203;"), std::string::npos);
    }
}

// How rules meet at an inline tag inside a word: as if the tag were not there, with a mark at a
// tag put before it. Block tags end the word.
TEST(SkipMarkup, WordsGoOnAcrossInlineTags) {
    const struct {
        const char* name;
        std::string page, expected;
    } rows[] = {
        {"KO <b>WO</b>: one word", X("3713 \"<b>\" 3751 \"</b>\""),
         X("3713 \"<b>\" 3751 ZW \"</b>\"")},
        {"without the tag, the same marks", X("3713 3751"), X("3713 3751 ZW")},
        {"the rules see the whole word", X("3713 3762 \"<i>\" 3737 3713 \"</i>\""),
         X("3713 3762 \"<i>\" 3737 3713 ZW \"</i>\"")},
        {"mark at the tag itself", X("3745 \"<span class=x>\" 3780 3737 \"</span>\""),
         X("3745 ZW \"<span class=x>\" 3780 3737 ZW \"</span>\"")},
        {"block tags end the word", X("3713 \"</p><p>\" 3751"), X("3713 ZW \"</p><p>\" 3751 ZW")},
        {"br ends the word", X("3713 \"<br>\" 3751"), X("3713 ZW \"<br>\" 3751 ZW")},
        {"pair composed across a tag: each part alone", X("3755 \"<b>\" 3737 \"</b>\""),
         X("3755 ZW \"<b>\" 3737 ZW \"</b>\"")},
        {"a reference cut by a tag is no reference", "&#37<b>13;</b>", "&#37<b>13;</b>"},
        {"old marks at the tag decided afresh", X("3713 ZW \"<b>\" ZW 3751 \"</b>\""),
         X("3713 \"<b>\" 3751 ZW \"</b>\"")},
    };
    for (const auto& row : rows)
        EXPECT_EQ(run(row.page, false, true, false), row.expected) << row.name;
}

TEST(Utf8, LaoCharactersAreTreatedAsTheirReferences) {
    const std::string ko = "\xE0\xBA\x81", aa = "\xE0\xBA\xB2", no = "\xE0\xBA\x99",
                      zw = "\xE2\x80\x8B", ai = "\xE0\xBB\x84", mo = "\xE0\xBA\xA1";
    const struct {
        const char* name;
        std::string in, out;
    } rows[] = {
        {"KO AA NO", ko + aa + no, ko + aa + no + zw},
        {"old mark as character", ko + zw + aa + zw, ko + aa + zw},
        {"references come out as characters", X("3713 3762 3737"), ko + aa + no + zw},
        {"mixed", ko + X("3762") + no, ko + aa + no + zw},
        {"MO AI NO", mo + ai + no, mo + zw + ai + no + zw},
        {"invalid bytes carried, not Lao", "\xE0\xBA" + ko + "\xBA\x81\xFF",
         "\xE0\xBA" + ko + zw + "\xBA\x81\xFF"},
        {"truncated at the end", ko + "\xE0\xBA", ko + zw + "\xE0\xBA"},
        {"other scripts stay", "\xE0\xB8\x81 abc", "\xE0\xB8\x81 abc"},
        {"hex references stay", "&#xE81;", "&#xE81;"},
    };
    for (const auto& row : rows) EXPECT_EQ(run(row.in, false, false, true), row.out) << row.name;
}

TEST(Utf8, AgreesWithTheReferenceFormOnTheSamples) {
    for (const std::string& page : samplePages()) {
        const std::string asChars = laoReferencesToChars(page);
        ASSERT_NE(asChars, page);
        const std::string viaRefs = laoReferencesToChars(referenceTransform(page));
        EXPECT_EQ(run(asChars, false, false, true), viaRefs);
        EXPECT_EQ(run(page, false, false, true), viaRefs);
        EXPECT_EQ(run(asChars, false, true, true),
                  laoReferencesToChars(run(page, false, true, false)));
    }
}

TEST(MarkCount, CountsOnTheTransformsOutput) {
    const struct {
        const char* name;
        std::string before, after;
        long long added, removed;
    } rows[] = {
        {"none", "abc", "abc", 0, 0},
        {"one added", X("3713"), X("3713 ZW"), 1, 0},
        {"moved", X("3713 ZW 3762"), X("3713 3762 ZW"), 1, 1},
        {"other spellings count", "a&#x200B;b\xE2\x80\x8B", "ab", 0, 2},
        {"rewritten character", X("3763 ZW 3713"), X("3789 3762 ZW 3713 ZW"), 1, 0},
        {"mark before a rewritten character", X("3713 ZW 3763"), X("3713 3789 ZW 3762 ZW"), 2, 1},
        {"per line", X("3713 CRLF 3713 ZW CRLF"), X("3713 ZW CRLF 3713 ZW CRLF"), 1, 0},
        {"UTF-8 equals references", "\xE0\xBA\x81", X("3713 ZW"), 1, 0},
    };
    for (const auto& row : rows) {
        const MarkChanges c = countMarkChanges(row.before, row.after);
        EXPECT_EQ(c.added, row.added) << row.name;
        EXPECT_EQ(c.removed, row.removed) << row.name;
    }
    // On the samples: marks after minus marks before is the net of the counts.
    for (const std::string& page : samplePages()) {
        std::string text;
        toLineText(page, text);
        const std::string out = referenceTransform(text);
        const MarkChanges c = countMarkChanges(page, out);
        auto marks = [](const std::string& s) {
            long long n = 0;
            for (std::size_t p = s.find("&#8203;"); p != std::string::npos;
                 p = s.find("&#8203;", p + 1))
                ++n;
            return n;
        };
        EXPECT_EQ(c.added - c.removed, marks(out) - marks(page));
        EXPECT_GT(c.added, 0);
    }
}

}  // namespace
}  // namespace talvora
