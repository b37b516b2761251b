// The compiled engine held against the reference: worked examples, the bundled samples,
// generated Lao pages and many seeded random texts made of the rule tokens' pieces.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/notation.h"
#include "tests/support/sample_pages.h"
#include "tests/support/table_cases.h"
#include "tests/support/temp_dir.h"
#include "transform/compiled_engine.h"
#include "transform/engine.h"
#include "transform/expanded_rules.h"
#include "transform/reference_engine.h"
#include "transform/repl.h"
#include "transform/rules.h"

namespace talvora {
namespace {

using test::samplePages;
using test::toNotation;
using test::X;

// Block sizes that cut the text after every barrier byte, at odd places, and as in normal use.
const std::size_t kBlockSizes[] = {1, 5, 64, CompiledOptions{}.blockBytes};

// Compares both engines on one text and says which block size and bytes differ.
::testing::AssertionResult sameAsReference(const std::string& text) {
    const std::string expected = referenceTransform(text);
    for (std::size_t block : kBlockSizes) {
        // The kernel, the token-at-a-time path, and the kernel sending every block where a gap
        // holds two marks back to that path.
        for (const auto& [kernel, most] :
             {std::pair{true, 3}, std::pair{false, 3}, std::pair{true, 1}}) {
            const std::string got = compiledTransform(text, CompiledOptions{block, kernel, most});
            if (got != expected) {
                return ::testing::AssertionFailure()
                       << "block size " << block << (kernel ? "" : ", token at a time")
                       << (most < 3 ? ", at most one mark a gap in the kernel" : "")
                       << "\n  input:    " << toNotation(text)
                       << "\n  expected: " << toNotation(expected)
                       << "\n  got:      " << toNotation(got);
            }
        }
    }
    return ::testing::AssertionSuccess();
}

// If every rule fell back to a literal pass the comparisons below would prove nothing.
TEST(CompiledPlan, RunsOnlyRuleOneAsALiteralPass) {
    EXPECT_EQ(compiledLiteralRules(), std::vector<int>{1});
}

// The kernel takes every mark rule (16 to 155); the comparisons with it off cover the rest.
TEST(CompiledPlan, RunsEveryMarkRuleInTheKernel) {
    std::vector<int> expected;
    for (int r = 16; r <= rules::kRuleCount; ++r) expected.push_back(r);
    std::string why;
    for (const std::string& reason : compiledKernelFallbacks()) why += "\n  " + reason;
    EXPECT_EQ(compiledKernelRules(), expected) << "token at a time because:" << why;
}

TEST(CompiledEngine, IsTheDefaultEngine) {
    const std::string text = X("3713 3762 3737");
    std::string sText = text;
    Repl(sText);
    EXPECT_EQ(sText, X("3713 3762 3737 ZW"));
    EXPECT_EQ(transformText(text), compiledTransform(text));
    EXPECT_EQ(transformText(text, EngineKind::Reference), referenceTransform(text));
}

std::string repeat(std::string_view s, int n) {
    std::string out;
    for (int k = 0; k < n; ++k) out += s;
    return out;
}

// The engine keeps its scratch from one call to the next: texts of every shape one
// after the other, a call made from inside another's writer, and calls on several threads at
// once must each give the reference's bytes, whatever the call before left behind.
TEST(CompiledEngine, ScratchKeptBetweenCallsLeavesNoTrace) {
    const std::string marked = repeat(X("3713 3762 ZW 3737 \" \" 3745 3780 3737 CRLF"), 400);
    const std::vector<std::string> texts{
        marked,
        X("3713 3762"),
        // One block without a barrier byte, larger than the scratch that is kept.
        repeat(X("3713 3762 3737 ZW"), 40000),
        "",
        repeat(X("3713 ZW ZW 3762 3737"), 3000),
        marked.substr(0, 777),
    };
    std::vector<std::string> expected;
    for (const std::string& t : texts) expected.push_back(referenceTransform(t));
    for (int round = 0; round < 2; ++round)
        for (std::size_t k = 0; k < texts.size(); ++k)
            EXPECT_EQ(compiledTransform(texts[k]), expected[k]) << k;

    std::string outer, inner;
    EXPECT_TRUE(compiledTransformInChunks(
        marked,
        [&](std::string_view piece, std::size_t) {
            outer.append(piece);
            inner += compiledTransform(texts[2]);
            return true;
        },
        4096));
    EXPECT_EQ(outer, expected[0]);
    std::string innerExpected;
    while (innerExpected.size() < inner.size()) innerExpected += expected[2];
    EXPECT_EQ(inner, innerExpected);

    std::vector<int> wrong(4, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int round = 0; round < 3; ++round)
                for (std::size_t k = 0; k < texts.size(); ++k)
                    if (compiledTransform(texts[(k + t) % texts.size()]) !=
                        expected[(k + t) % texts.size()])
                        ++wrong[t];
        });
    for (std::thread& th : threads) th.join();
    EXPECT_EQ(wrong, std::vector<int>(4, 0));
}

// An empty expected text: only compared with the reference.
using Case = test::TableCase;
std::string caseName(const testing::TestParamInfo<Case>& info) { return info.param.name; }

class Examples : public testing::TestWithParam<Case> {};

TEST_P(Examples, MatchTheReference) {
    const Case& c = GetParam();
    if (!c.expected.empty()) {
        EXPECT_EQ(toNotation(compiledTransform(c.input)), toNotation(c.expected));
    }
    EXPECT_TRUE(sameAsReference(c.input));
}

INSTANTIATE_TEST_SUITE_P(WorkedAndEdge, Examples, testing::ValuesIn(test::wholeTableCases()),
                         caseName);

// Inputs where a shortcut of the compiled plan could go wrong.
INSTANTIATE_TEST_SUITE_P(
    Hazards, Examples,
    testing::Values(
        // Rule 136's tokens overlap themselves: only the first of two sharing a KO is changed.
        Case{"Rule136OverlapsItself", X("3713 3747 3762 3743 3764 3713 3747 3762 3743 3764 3713"),
             ""},
        // Bytes next to the digits, and digits with the high bit set, are no reference's.
        Case{"NearDigitsInReferences",
             "&#0000;&#9999;&#37/3;&#37:3;&#3:13;&#\xb7"
             "713;&#37\xb1"
             "3;&#3713\xbb&#3713;",
             ""},
        Case{"HexAndLongReferences", "&#x0E81;&#x200B;&#03713;&#37130;",
             "&#x0E81;&#x200B;&#03713;&#37130;"},
        Case{"MarkBeforeLineBreak", X("3713 CRLF 3713 LF"), X("3713 ZW CRLF 3713 ZW LF")},
        // Rule 1 joins broken marks; later rules count them like any other mark.
        Case{"BrokenMarkJoinedByRule1", "&#82&#8203;03;", "&#8203;"},
        Case{"JoinedMarksDoubled", "&#82&#8203;03;&#82&#8203;03;&#82&#8203;03;", ""},
        Case{"EightJoinedMarksGiveOne", X("3780") + repeat("&#82&#8203;03;", 8) + X("3780"),
             X("3780 ZW 3780")},
        Case{"NineJoinedMarksGiveTwo", X("3780") + repeat("&#82&#8203;03;", 9) + X("3780"),
             X("3780 ZW ZW 3780")},
        Case{"TenJoinedMarksGiveTwo", "x" + repeat("&#82&#8203;03;", 10) + "x",
             "x" + X("ZW ZW") + "x"},
        Case{"JoinedMarkBeforeVowel", X("3713") + "&#82&#8203;03;" + X("3762"), ""},
        Case{"JoinedMarkBeforeStop", X("3713") + "&#82&#8203;03;&#82&#8203;03;.", ""},
        Case{"JoinedMarkAfterParen", "(&#82&#8203;03;" + X("3713"), ""},
        Case{"JoinedMarkBeforeNo", X("3762") + "&#82&#8203;03;" + X("3737 ZW"), ""},
        Case{"JoinedReference", "&#37&#8203;13;&#37&#8203;62;", ""},
        Case{"JoinedHoSung", "&#3755;&#37&#8203;37;", ""},
        Case{"JoinedMarkKeepsHoSungAndNoApart", X("3755") + "&#82&#8203;03;" + X("3737"),
             X("3755 ZW 3737 ZW")},
        // Rule 146 removing a mark can join a partial reference or entity with the semicolon.
        Case{"Rule146JoinsReference", "&#1234&#82&#8203;03;;", ""},
        Case{"Rule146JoinsMark", "&#8203&#82&#8203;03;; ", ""},
        Case{"Rule146JoinsLt", "&lt&#82&#8203;03;;&#82&#8203;03;" + X("3713"), ""},
        Case{"Rule146JoinsQuot", X("3713") + "&quot&#82&#8203;03;;", ""},
        Case{"Rule146AfterKo", X("3713 \";\" 3713 ZW \";\""), X("3713 \";\" 3713 \";\"")},
        // Marks that an insertion doubles, and the halving of runs.
        Case{"InsertNextToJoinedMark", X("3757") + "&#82&#8203;03;" + X("3757 3713"), ""},
        Case{"RunsOfMarks", X("3713") + std::string(10, 'x') + X("ZW ZW ZW ZW ZW ZW ZW ZW ZW ZW"),
             ""},
        // The one rule of seven tokens, checked two words of tokens at a time where ten
        // tokens follow: it matches, and it does not where only its last token differs.
        Case{"SevenTokenRule",
             X("3754 3761 3713 3713 3747 3762 3722 3713 3762 3737 3713 3762 3737 3713") + " x", ""},
        Case{"SevenTokenRuleButItsLast",
             X("3754 3761 3713 3713 3747 3762 3714 3714 3713 3762 3737 3713 3762 3737 3713") + " x",
             ""},
        Case{"NulAndHighBytes", std::string("\0", 1) + X("3713") + "\xE0\xBA\x81\xff", ""}),
    caseName);

// Code points of the table, grouped as a Lao writer would use them.
const std::vector<int> kConsonants = {
    3713, 3714, 3716, 3719, 3720, 3722, 3725, 3732, 3733, 3734, 3735, 3737, 3738, 3739, 3740, 3741,
    3742, 3743, 3744, 3745, 3746, 3747, 3749, 3751, 3754, 3755, 3757, 3758, 3804, 3805, 3806};
const std::vector<int> kLeadingVowels = {3776, 3777, 3778, 3779, 3780};
const std::vector<int> kSigns = {3760, 3761, 3762, 3763, 3764, 3765, 3766, 3767, 3768, 3769,
                                 3771, 3772, 3773, 3782, 3784, 3785, 3786, 3787, 3788, 3789,
                                 3809, 3810, 3811, 3812, 3813, 3814, 3815, 3816, 3817};

std::string ref(int n) { return "&#" + std::to_string(n) + ";"; }

// A page of Lao-like words: syllables of a consonant between optional vowels and signs, in
// paragraphs with markup, punctuation, entities, old marks and mixed line ends.
std::string laoPage(std::mt19937& rng, std::size_t size) {
    auto pick = [&](const std::vector<int>& v) { return v[rng() % v.size()]; };
    const char* between[] = {" ",     " ",    " ",  ". ", ", ",       "; ",   ": ",
                             "! ",    "? ",   " (", ") ", "&lt;",     "&gt;", "&quot;",
                             "&amp;", "\r\n", "\n", "\r", "</b> <b>", "-"};
    std::string page = "<html><body>\r\n<p>";
    while (page.size() < size) {
        const int syllables = 1 + static_cast<int>(rng() % 4);
        for (int s = 0; s < syllables; ++s) {
            if (rng() % 4 == 0) page += ref(pick(kLeadingVowels));
            page += ref(pick(kConsonants));
            if (rng() % 3 == 0) page += ref(pick(kConsonants));
            for (int k = static_cast<int>(rng() % 3); k > 0; --k) page += ref(pick(kSigns));
            if (rng() % 12 == 0) page += "&#8203;";
        }
        if (rng() % 40 == 0) page += "&#82&#8203;03;";
        page += between[rng() % std::size(between)];
        if (rng() % 50 == 0) page += "</p>\r\n<p>";
    }
    return page + "</p></body></html>\r\n";
}

std::vector<std::string> generatedPages() {
    std::vector<std::string> pages;
    for (uint32_t seed = 1; seed <= 20; ++seed) {
        std::mt19937 rng(seed);
        pages.push_back(laoPage(rng, 20000));
    }
    return pages;
}

// The result in pieces: the same bytes whatever the piece size, each piece at least that size but
// the last, the input covered growing to the whole text, and a writer that refuses stops the run.
TEST(CompiledEngine, GivesTheSameResultInPieces) {
    std::mt19937 rng(7);
    const std::string page = laoPage(rng, 100000);
    const std::string expected = referenceTransform(page);
    for (std::size_t chunk : {std::size_t{1}, std::size_t{4096}, std::size_t{1} << 20}) {
        for (std::size_t block : {std::size_t{64}, CompiledOptions{}.blockBytes}) {
            std::string got;
            std::vector<std::size_t> sizes, done;
            const bool ok = compiledTransformInChunks(
                page,
                [&](std::string_view piece, std::size_t inputDone) {
                    got.append(piece);
                    sizes.push_back(piece.size());
                    done.push_back(inputDone);
                    return true;
                },
                chunk, CompiledOptions{block});
            EXPECT_TRUE(ok);
            EXPECT_EQ(got, expected) << "pieces of " << chunk << ", blocks of " << block;
            ASSERT_FALSE(sizes.empty());
            for (std::size_t k = 0; k + 1 < sizes.size(); ++k) {
                EXPECT_GE(sizes[k], chunk) << "piece " << k;
                EXPECT_LT(done[k], done[k + 1]) << "piece " << k;
            }
            EXPECT_EQ(done.back(), page.size());
        }
    }
    int calls = 0;
    EXPECT_FALSE(compiledTransformInChunks(
        page, [&](std::string_view, std::size_t) { return ++calls < 2; }, 4096));
    EXPECT_EQ(calls, 2);
}

// Real words from the hunspell-lo list, when it is installed, written as references.
std::vector<std::string> dictionaryPage() {
    std::ifstream dic("/usr/share/hunspell/lo_LA.dic", std::ios::binary);
    if (!dic) return {};
    std::string line, page;
    std::getline(dic, line);  // the word count
    for (int n = 0; std::getline(dic, line) && n < 30000; ++n) {
        line = line.substr(0, line.find('/'));
        // Decode UTF-8 into decimal references; other bytes pass as they are.
        for (std::size_t i = 0; i < line.size();) {
            const auto c = static_cast<unsigned char>(line[i]);
            if (c >= 0xE0 && i + 2 < line.size()) {
                const int cp =
                    ((c & 0x0F) << 12) | ((line[i + 1] & 0x3F) << 6) | (line[i + 2] & 0x3F);
                page += ref(cp);
                i += 3;
            } else {
                page += line[i++];
            }
        }
        page += n % 10 == 9 ? "\r\n" : " ";
    }
    return {page};
}

// Pieces of rule tokens: whole and split references and marks, the literals, line ends, others.
std::vector<std::string> tokenPieces() {
    std::vector<std::string> pieces = {"&",
                                       "#",
                                       ";",
                                       "&#",
                                       "&#8203;",
                                       "&#8203;",
                                       "&#8203;",
                                       "&#82",
                                       "03;",
                                       "&#82&#8203;03;",
                                       "&#8",
                                       "203;",
                                       "&#820",
                                       "3;",
                                       "8203",
                                       " ",
                                       ".",
                                       ",",
                                       ":",
                                       "!",
                                       "?",
                                       "(",
                                       ")",
                                       "&lt;",
                                       "&gt;",
                                       "&quot;",
                                       "&lt",
                                       "&g",
                                       "t;",
                                       "quot;",
                                       "\r",
                                       "\n",
                                       "\r\n",
                                       std::string(1, '\0'),
                                       "\xE0\xBA\x81",
                                       "\xff",
                                       "<",
                                       ">",
                                       "x",
                                       "&#x0E81;",
                                       "&amp;"};
    for (char d = '0'; d <= '9'; ++d) pieces.push_back(std::string(1, d));
    for (const ExpandedRule& r : expandedRules()) {
        for (std::size_t i = 0; i + 7 <= r.find.size(); ++i)
            if (r.find.compare(i, 2, "&#") == 0) pieces.push_back(r.find.substr(i, 7));
    }
    return pieces;
}

// Random texts made of pieces and of whole find and replacement texts, so that the rules meet
// one another, doubled marks and partial references. Text k is made from seed k + 1.
std::vector<std::string> randomTexts() {
    const std::vector<std::string> pieces = tokenPieces();
    const auto& rules = expandedRules();
    std::vector<std::string> texts;
    for (uint32_t seed = 1; seed <= 6000; ++seed) {
        std::mt19937 rng(seed);
        std::string text;
        const int parts = static_cast<int>(rng() % 30);
        for (int k = 0; k < parts; ++k) {
            const uint32_t what = rng() % 12;
            const ExpandedRule& r = rules[rng() % rules.size()];
            if (what < 6) {
                text += pieces[rng() % pieces.size()];
            } else if (what < 8) {
                text += what == 6 ? r.find : r.replace;
            } else {
                // The find text's other tokens without its marks (the rules decide marks afresh),
                // sometimes without its first reference, so that sequences overlap.
                std::string bare = replaceAll(r.find, "&#8203;", "");
                if (what == 11 && bare.size() > 7) bare.erase(0, 7);
                text += bare;
            }
        }
        texts.push_back(std::move(text));
    }
    return texts;
}

// The same pieces in texts of a few kilobytes, with stretches of plain references between them,
// so that the tokenizer's 64-byte chunks meet every piece at every offset of a chunk.
std::vector<std::string> longRandomTexts() {
    const std::vector<std::string> pieces = tokenPieces();
    const auto& rules = expandedRules();
    std::vector<std::string> texts;
    for (uint32_t seed = 1; seed <= 400; ++seed) {
        std::mt19937 rng(seed);
        std::string text;
        const int parts = 100 + static_cast<int>(rng() % 300);
        for (int k = 0; k < parts; ++k) {
            const uint32_t what = rng() % 10;
            if (what < 4) {
                text += pieces[rng() % pieces.size()];
            } else if (what < 6) {
                const ExpandedRule& r = rules[rng() % rules.size()];
                text += rng() % 2 ? r.find : replaceAll(r.find, "&#8203;", "");
            } else {
                for (int q = static_cast<int>(rng() % 9); q > 0; --q)
                    text += ref(3713 + static_cast<int>(rng() % 80));
            }
        }
        texts.push_back(std::move(text));
    }
    return texts;
}

// Every source of texts, each text compared at every block size and on every path
// (sameAsReference). A source that finds nothing (no samples, no word list) is skipped.
struct TextSource {
    const char* name;
    std::vector<std::string> (*texts)();
};
const TextSource kSources[] = {
    {"Samples", samplePages},
    {"GeneratedPages", generatedPages},
    {"DictionaryWords", dictionaryPage},
    {"RandomTexts", randomTexts},
    {"LongRandomTexts", longRandomTexts},
};

class Sources : public testing::TestWithParam<TextSource> {};

TEST_P(Sources, MatchTheReferenceAtEveryBlockSizeAndPath) {
    const std::vector<std::string> texts = GetParam().texts();
    if (texts.empty()) GTEST_SKIP() << "no texts from " << GetParam().name;
    for (std::size_t k = 0; k < texts.size(); ++k)
        ASSERT_TRUE(sameAsReference(texts[k])) << GetParam().name << ", text " << k;
}

INSTANTIATE_TEST_SUITE_P(CompiledEngine, Sources, testing::ValuesIn(kSources),
                         [](const testing::TestParamInfo<TextSource>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
}  // namespace talvora
