// The byte-exact transforms of the command-line tool: mark removal, text-only marking, UTF-8
// Lao, and the mark counts of a dry run.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>

#include "tests/support/notation.h"
#include "tests/support/sample_pages.h"
#include "tests/support/temp_dir.h"
#include "transform/document_transform.h"
#include "transform/lao_utf8.h"
#include "transform/line_text.h"
#include "transform/mark_alignment.h"
#include "transform/mark_spelling.h"
#include "transform/markup_transform.h"
#include "transform/reference_engine.h"
#include "transform/rules.h"
#include "transform/text_runs.h"

namespace talvora {
namespace {

using test::samplePages;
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
        {"decimal, leading zeros", "a&#08203;b&#0008203;", "ab"},
        {"decimal, another first digit stays", "&#18203;&#98203;&#9203;&#3713;",
         "&#18203;&#98203;&#9203;&#3713;"},
        {"decimal, more digits after 8203 stays", "&#82030;&#82030;", "&#82030;&#82030;"},
        {"no digit or the page's end after &# stays", "&#;a&#", "&#;a&#"},
        {"no semicolon stays", "a&#8203b&#x200B", "a&#8203b&#x200B"},
        {"named in other case stays", "&zerowidthspace;", "&zerowidthspace;"},
        {"other references stay", "&#8204;&#x200C;&#3713;&amp;", "&#8204;&#x200C;&#3713;&amp;"},
        {"other UTF-8 and broken bytes stay", "\xE2\x80\x8C\xE2\x80\xE2\x80\x8B\xFF",
         "\xE2\x80\x8C\xE2\x80\xFF"},
        {"line ends stay", "a&#8203;\r\nb\r\xE2\x80\x8B\n", "a\r\nb\r\n"},
        {"a mark's first byte at the end stays", "a&#8203;&", "a&"},
        {"U+200B's first byte at the end stays",
         "\xE2\x80\x8B"
         "a\xE2",
         "a\xE2"},
        {"an ampersand just before the UTF-8 mark", "&\xE2\x80\x8B&", "&&"},
        {"a lone first byte between marks stays", "&#8203;\xE2&#8203;\xE2\x80\x8B", "\xE2"},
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
        {"a mark cut by a tag is no mark", X("3713 \"&#82<b>03;</b>\""),
         X("3713 ZW \"&#82<b>03;</b>\"")},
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
    for (std::string page : samplePages()) {
        // Declared windows-1252, the samples get no UTF-8 from --utf8: the reference form only.
        ASSERT_NE(page.find("charset=\"windows-1252\""), std::string::npos);
        EXPECT_EQ(run(page, false, false, true), run(page, false, false, false));
        EXPECT_EQ(run(page, false, true, true), run(page, false, true, false));
        page.replace(page.find("windows-1252"), 12, "utf-8");
        const std::string asChars = laoReferencesToChars(page);
        ASSERT_NE(asChars, page);
        const std::string viaRefs = laoReferencesToChars(referenceTransform(page));
        EXPECT_EQ(run(asChars, false, false, true), viaRefs);
        EXPECT_EQ(run(page, false, false, true), viaRefs);
        EXPECT_EQ(run(asChars, false, true, true),
                  laoReferencesToChars(run(page, false, true, false)));
    }
}

MarkChanges countsOf(std::string_view bytes, const DocumentOptions& o) {
    MarkChanges c;
    transformDocument(bytes, o, &c);
    return c;
}

TEST(MarkCount, CountsFromTheTransformsAlignment) {
    DocumentOptions utf8, strip, skip;
    utf8.utf8 = true;
    strip.strip = true;
    skip.skipMarkup = true;
    const struct {
        const char* name;
        std::string in;
        DocumentOptions options;
        long long added, removed;
    } rows[] = {
        {"none", "abc", {}, 0, 0},
        {"one added", X("3713"), {}, 1, 0},
        {"moved", X("3713 ZW 3762"), {}, 1, 1},
        {"removed before a space", X("3713 ZW \" \" 3713 ZW"), {}, 0, 1},
        {"moved past a rewritten character", X("3763 ZW 3713"), {}, 1, 1},
        {"mark before a rewritten character", X("3713 ZW 3763"), {}, 1, 1},
        {"mark inside a composed pair", X("3755 ZW 3737"), {}, 0, 1},
        {"per line", X("3713 CRLF 3713 ZW CRLF"), {}, 1, 0},
        {"UTF-8 equals references", "\xE0\xBA\x81", utf8, 1, 0},
        {"strip: every spelling", "a&#x200B;b\xE2\x80\x8B&#8203;", strip, 0, 3},
        {"skip-markup: attributes do not count",
         "<a title=\"" + X("3713") + "\">" + X("3713") + "</a>", skip, 1, 0},
        {"skip-markup: a word across a tag", X("3716 \"<b>\" 3763 \"</b>\""), skip, 1, 0},
        {"a mark joined by a removal", "&#82&#8203;03;" + X("3713"), {}, 1, 1},
    };
    for (const auto& row : rows) {
        const MarkChanges c = countsOf(row.in, row.options);
        EXPECT_EQ(c.added, row.added) << row.name;
        EXPECT_EQ(c.removed, row.removed) << row.name;
    }
}

long long marksIn(const std::string& s) {
    long long n = 0;
    for (std::size_t p = s.find("&#8203;"); p != std::string::npos; p = s.find("&#8203;", p + 1))
        ++n;
    return n;
}

TEST(MarkCount, NetCountIsTheChangeInMarksOnTheSamples) {
    for (const std::string& page : samplePages()) {
        for (bool skipMarkup : {false, true}) {
            DocumentOptions o;
            o.skipMarkup = skipMarkup;
            MarkChanges c;
            const std::string out = transformDocument(page, o, &c);
            EXPECT_EQ(c.added - c.removed, marksIn(out) - marksIn(page)) << skipMarkup;
            EXPECT_GT(c.added, 0);
        }
    }
}

// The transform's alignment where it cannot place a cut, and on an output it does not explain.
TEST(MarkAlignment, PlacesCutsOrSaysWhereItCannot) {
    const std::string in = X("3716 3763 3755 3737");  // AM is rewritten, HO SUNG NO composed
    const std::string out = transformText(in);
    ASSERT_EQ(out, X("3716 3789 3762 ZW 3804"));
    const std::vector<std::size_t> cuts = {7, 14, 21, 25};
    const TransformAlignment a = alignTransform(in, out, cuts);
    ASSERT_TRUE(a.aligned);
    EXPECT_EQ(a.places[0], 7u);           // before the rewrite of AM
    EXPECT_EQ(a.places[1], 7u + 14 + 7);  // after it and its mark
    EXPECT_EQ(a.places[2], kNoPlace);     // inside the composed pair
    EXPECT_EQ(a.places[3], kNoPlace);     // inside a reference
    EXPECT_FALSE(alignTransform(in, X("3716"), cuts).aligned);
}

std::vector<std::string> notationTokens(std::string_view notation) {
    std::vector<std::string> tokens;
    for (std::size_t i = 0; i < notation.size();) {
        if (notation[i] == ' ') {
            ++i;
        } else if (notation[i] == '"') {
            const std::size_t close = notation.find('"', i + 1);
            tokens.emplace_back(notation.substr(i, close + 1 - i));
            i = close + 1;
        } else {
            const std::size_t end = std::min(notation.find(' ', i), notation.size());
            if (notation.substr(i, end - i) != "ZW")
                tokens.emplace_back(notation.substr(i, end - i));
            i = end;
        }
    }
    return tokens;
}

std::string joinX(const std::vector<std::string>& tokens, std::size_t from, std::size_t to) {
    std::string notation;
    for (std::size_t k = from; k < to; ++k) notation += (notation.empty() ? "" : " ") + tokens[k];
    return notation.empty() ? std::string() : X(notation);
}

std::string skipMarkup(std::string_view page) {
    DocumentOptions o;
    o.skipMarkup = true;
    return transformDocument(page, o);
}

// Inside svg and math, title, style and textarea are ordinary elements (their tags are tags, their
// text is still not marked) and CDATA sections exist; HTML comes back in foreignObject and with
// the tags that end foreign content.
TEST(SkipMarkup, SvgAndMath) {
    const std::string K = X("3713 3762 3737"), KZ = X("3713 3762 3737 ZW");
    const struct {
        const char* name;
        std::string page, expected;
    } rows[] = {
        {"svg text is text", "<svg><text>" + K + "</text></svg>",
         "<svg><text>" + KZ + "</text></svg>"},
        {"CDATA in svg", "<svg><![CDATA[</text>" + K + "]]></svg>" + K,
         "<svg><![CDATA[</text>" + K + "]]></svg>" + KZ},
        {"CDATA in HTML is a bogus comment", "<p><![CDATA[" + K + "]]>" + K,
         "<p><![CDATA[" + K + "]]>" + KZ},
        {"svg style holds tags, not text", "<svg><style><a>" + K + "</a></style></svg>" + K,
         "<svg><style><a>" + K + "</a></style></svg>" + KZ},
        {"HTML style inside foreignObject", "<svg><foreignObject><style><a>" + K + "</style>" + K,
         "<svg><foreignObject><style><a>" + K + "</style>" + KZ},
        {"svg title is an ordinary element",
         "<svg><title><!--</title>-->" + K + "</title></svg>" + K,
         "<svg><title><!--</title>-->" + K + "</title></svg>" + KZ},
        {"HTML title ends at its end tag", "<title><!--</title>-->" + K,
         "<title><!--</title>-->" + KZ},
        {"a b tag ends svg", "<svg><textarea><b>" + K + "</b></textarea></svg>",
         "<svg><textarea><b>" + KZ + "</b></textarea></svg>"},
        {"math text element takes HTML",
         "<math><mi><textarea><b>" + K + "</b></textarea></mi></math>",
         "<math><mi><textarea><b>" + K + "</b></textarea></mi></math>"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(skipMarkup(row.page), row.expected) << row.name;
    }
}

// Every rule's letters in a word with an inline tag at every place between two of them: the
// word gets what the default mode gives it without the tag, and the tag stays between the same
// two characters with the marks at it before it; where the rewrites of rules 2 to 15 would take
// letters from both sides of the tag, each side is converted on its own. A second run changes
// nothing.
TEST(SkipMarkup, EveryRuleWithATagAtEveryPlace) {
    const char* tags[] = {"<b>", "</i>", "<span class=\"w\">"};
    int rows = 0;
    for (const rules::Rule& rule : rules::kRules) {
        if (rule.number == 1) continue;
        std::vector<std::string> word = notationTokens(rule.find);
        word.insert(word.begin(), "3716");
        word.push_back("3719");
        for (std::size_t at = 0; at <= word.size(); ++at) {
            const std::string left = joinX(word, 0, at), right = joinX(word, at, word.size());
            for (const char* tag : tags) {
                ++rows;
                const std::string page = left + tag + right;
                const std::string out = skipMarkup(page);
                const std::string name = "rule " + std::to_string(rule.number) +
                                         ", tag before letter " + std::to_string(at) + " " + tag;
                const std::size_t t = out.find(tag);
                ASSERT_NE(t, std::string::npos) << name;
                const std::string before = out.substr(0, t),
                                  after = out.substr(t + std::strlen(tag));
                const bool crosses = referenceTransform(left, 15) + referenceTransform(right, 15) !=
                                     referenceTransform(left + right, 15);
                if (crosses) {
                    EXPECT_EQ(before, transformText(left)) << name;
                    EXPECT_EQ(after, transformText(right)) << name;
                } else {
                    EXPECT_EQ(before + after, transformText(left + right)) << name;
                    EXPECT_EQ(stripMarks(before), referenceTransform(left, 15)) << name;
                    EXPECT_NE(after.rfind("&#8203;", 0), 0u) << name << ": a mark after the tag";
                }
                EXPECT_EQ(skipMarkup(out), out) << name << ": the second run";
            }
        }
    }
    EXPECT_GT(rows, 2000);
}

TEST(SkipMarkup, RewritesNextToTagsAsWithoutTheTag) {
    const struct {
        const char* name;
        std::string page, expected;
    } rows[] = {
        {"AM after a tag", X("3716 \"<b>\" 3763 \"</b>\""),
         X("3716 \"<b>\" 3789 3762 ZW \"</b>\"")},
        {"the word of the report", X("3716 \"<mark>\" 3763 3754 3761 3784 \"</mark>\" 3719 \":\""),
         X("3716 \"<mark>\" 3789 3762 ZW 3754 3761 3784 \"</mark>\" 3719 \":\"")},
        {"AM before a tag", X("3716 3763 \"<b>\" 3713"), X("3716 3789 3762 \"<b>\" 3713 ZW")},
        {"composed pair inside the tags", X("3716 \"<b>\" 3755 3737 \"</b>\""),
         X("3716 ZW \"<b>\" 3804 \"</b>\"")},
        {"pair across one tag, the other tag still joins", X("3713 \"<i>\" 3751 3755 \"<b>\" 3737"),
         X("3713 \"<i>\" 3751 ZW 3755 ZW \"<b>\" 3737 ZW")},
        {"utf-8 text", "\xE0\xBA\x84<b>\xE0\xBA\xB3</b>",
         "\xE0\xBA\x84<b>\xE0\xBB\x8D\xE0\xBA\xB2\xE2\x80\x8B</b>"},
    };
    for (const auto& row : rows) {
        DocumentOptions o;
        o.skipMarkup = true;
        o.utf8 = row.page.find("&#") == std::string::npos;
        const std::string out = transformDocument(row.page, o);
        EXPECT_EQ(out, row.expected) << row.name;
        EXPECT_EQ(transformDocument(out, o), out) << row.name << ": the second run";
    }
}

// A page made by bench/make_page.py (python3 and the hunspell-lo word list) at build time, so
// that a build for another system, run under an emulator, reads the same pages.
std::string generatedPage(int seed, bool markup) {
    const std::string name = std::string(TALVORA_GENERATED_PAGES_DIR) + "/page_" +
                             std::to_string(seed) + (markup ? "_markup" : "") + ".html";
    return std::filesystem::exists(name) ? test::readFile(name) : std::string();
}

// The samples and generated pages, and the same with inline tags, block tags, comments and
// split references put between random letters: a second run gives the first run's bytes in
// every mode of --skip-markup.
TEST(SkipMarkup, SecondRunEqualsFirstOnEveryPage) {
    std::vector<std::string> pages = samplePages();
    for (int seed : {1, 2}) {
        for (bool markup : {false, true}) {
            pages.push_back(generatedPage(seed, markup));
            ASSERT_GT(pages.back().size(), 100000u) << "bench/make_page.py gave no page";
        }
    }
    std::mt19937 rng(3763);
    const std::size_t plain = pages.size();
    for (std::size_t k = 0; k < plain; ++k) {
        std::string mixed;
        const std::string& page = pages[k];
        const char* inserts[] = {"<b>",        "</b>",       "<i>",  "</span>", "<br>",
                                 "<!-- x -->", "<a href=x>", "</a>", "<u>"};
        for (std::size_t i = 0; i < page.size(); ++i) {
            // Between references mostly, now and then inside one.
            if ((page[i] == '&' && rng() % 4 == 0) || rng() % 400 == 0) mixed += inserts[rng() % 9];
            mixed += page[i];
        }
        pages.push_back(mixed);
    }
    for (const std::string& page : pages) {
        for (bool utf8 : {false, true}) {
            DocumentOptions o;
            o.skipMarkup = true;
            o.utf8 = utf8;
            const std::string input = utf8 ? laoReferencesToChars(page) : page;
            const std::string once = transformDocument(input, o);
            EXPECT_TRUE(transformDocument(once, o) == once)
                << "utf8 " << utf8 << ", page of " << page.size();
            // (A range that held only old marks is empty afterwards: compare the markup alone.)
            auto markup = [](std::string s) {
                std::erase(s, '\x01');
                return s;
            };
            EXPECT_TRUE(markup(outsideText(once)) == markup(outsideText(input)));
        }
    }
}

// Pages that would make a tree builder deep, quadratic or crash: the text is still found.
TEST(SkipMarkup, DeepAndMisnestedPages) {
    std::string deep;
    for (int i = 0; i < 150000; ++i) deep += "<b>";
    deep += X("3713");
    for (int i = 0; i < 150000; ++i) deep += "</b>";
    const std::string out = skipMarkup(deep);
    EXPECT_EQ(out.size(), deep.size() + 7);
    EXPECT_NE(out.find(X("3713 ZW")), std::string::npos);

    // Misnested formatting: one run of words; without its tags, the default mode's result.
    std::string misnested, text;
    for (int i = 0; i < 20000; ++i) {
        misnested += X("\"<b>\" 3713 3751 3762 \"</b><i>\"");
        text += X("3713 3751 3762");
    }
    std::string untagged = skipMarkup(misnested);
    for (const std::string tag : {"<b>", "</b><i>"})
        for (std::size_t p = untagged.find(tag); p != std::string::npos; p = untagged.find(tag, p))
            untagged.erase(p, tag.size());
    EXPECT_TRUE(untagged == transformText(text));
    std::string divs, attributes = "<p";
    for (int i = 0; i < 200000; ++i) divs += "<div>";
    for (int i = 0; i < 200000; ++i) attributes += " a" + std::to_string(i) + "=" + X("3713");
    EXPECT_EQ(skipMarkup(divs + X("3713")), divs + X("3713 ZW"));
    EXPECT_EQ(skipMarkup(attributes + ">" + X("3713")), attributes + ">" + X("3713 ZW"));
}

}  // namespace
}  // namespace talvora
