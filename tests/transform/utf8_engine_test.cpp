// The compiled engine reading and writing UTF-8 Lao itself, held byte for byte against the way
// it replaces: the page mapped to references (lao_utf8.h), the reference engine, and mapped back,
// and for the own spelling the pieces of one spelling cut back by the alignment
// (markup_transform.h). Texts mix references, UTF-8 Lao, marks in both spellings, invalid and
// truncated UTF-8 and line ends, at every block size, on both mark paths and in chunks.
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/notation.h"
#include "transform/compiled_engine.h"
#include "transform/document_transform.h"
#include "transform/expanded_rules.h"
#include "transform/lao_utf8.h"
#include "transform/markup_transform.h"
#include "transform/reference_engine.h"
#include "transform/utf8_transform.h"

namespace talvora {
namespace {

using test::toNotation;
using test::X;

std::string utf8(std::string_view refs) { return laoReferencesToChars(refs); }

std::string marksToReferences(std::string_view text) {
    std::string out(text.size() / 3 * 7 + text.size() % 3, '\0');
    out.resize(laoCharsToReferencesAt(text, out.data(), true));
    return out;
}

// What each spelling gives the plain way.
std::string expectedOf(std::string_view text, LaoSpelling spelling) {
    if (spelling == LaoSpelling::Utf8)
        return laoReferencesToChars(referenceTransform(laoCharsToReferences(text)));
    return referenceTransform(marksToReferences(text));
}

struct Run {
    std::string name;
    CompiledOptions options;
    std::size_t chunk = 0;  // 0: the whole result at once
};

// Blocks cut after every barrier, at odd places and as in normal use; both mark paths; the
// kernel sent back to the token-at-a-time path where a gap holds two marks; pieces of a byte.
const std::vector<Run>& runs() {
    static const std::vector<Run> all = {
        {"default", {}, 0},
        {"blocks of 1", {1}, 0},
        {"blocks of 5", {5}, 0},
        {"blocks of 64", {64}, 0},
        {"token at a time", {64 * 1024, false}, 0},
        {"blocks of 1, token at a time", {1, false}, 0},
        {"one mark a gap in the kernel", {64 * 1024, true, 1}, 0},
        {"chunks of 1", {5}, 1},
        {"chunks of 100", {}, 100},
    };
    return all;
}

std::string runOnce(std::string_view text, LaoSpelling spelling, const Run& run) {
    if (run.chunk == 0) {
        std::string out;
        compiledTransformLaoInto(text, spelling, out, run.options);
        return out;
    }
    std::string out;
    std::size_t before = 0;
    bool ordered = true;
    compiledTransformLaoInChunks(
        text, spelling,
        [&](std::string_view piece, std::size_t done) {
            ordered = ordered && done > before && done <= text.size();
            before = done;
            out.append(piece);
            return true;
        },
        run.chunk, run.options);
    if (!ordered || (!text.empty() && before != text.size())) return "pieces out of order";
    return out;
}

::testing::AssertionResult sameAsPlainWay(std::string_view text) {
    for (LaoSpelling spelling : {LaoSpelling::Utf8, LaoSpelling::ReferencesReadingUtf8Marks}) {
        const std::string expected = expectedOf(text, spelling);
        for (const Run& run : runs()) {
            const std::string got = runOnce(text, spelling, run);
            if (got != expected)
                return ::testing::AssertionFailure()
                       << (spelling == LaoSpelling::Utf8 ? "UTF-8" : "references") << ", "
                       << run.name << "\n  input:    " << toNotation(std::string(text))
                       << "\n  expected: " << toNotation(expected)
                       << "\n  got:      " << toNotation(got);
        }
    }
    // The own spelling, where the text has one, against the pieces and the alignment.
    const DocumentOptions plain{.keepSpelling = true, .engine = EngineKind::Reference};
    const std::string expected = transformInOwnSpelling(text, plain);
    const std::optional<std::string> got = compiledOneSpellingTransform(text);
    if (got && *got != expected)
        return ::testing::AssertionFailure()
               << "own spelling\n  input:    " << toNotation(std::string(text))
               << "\n  expected: " << toNotation(expected) << "\n  got:      " << toNotation(*got);
    return ::testing::AssertionSuccess();
}

// The document transforms that now read UTF-8 in the engine, against the same options with the
// reference engine, which takes the plain way.
::testing::AssertionResult documentsAsPlainWay(std::string_view text) {
    for (const DocumentOptions& o :
         {DocumentOptions{.utf8 = true}, DocumentOptions{.keepSpelling = true},
          DocumentOptions{.skipMarkup = true, .utf8 = true},
          DocumentOptions{.skipMarkup = true, .keepSpelling = true}}) {
        DocumentOptions plain = o;
        plain.engine = EngineKind::Reference;
        const std::string expected = transformDocument(text, plain);
        const std::string got = transformDocument(text, o);
        if (got != expected)
            return ::testing::AssertionFailure()
                   << (o.skipMarkup ? "text only, " : "whole page, ")
                   << (o.utf8 ? "UTF-8" : "own spelling")
                   << "\n  input:    " << toNotation(std::string(text))
                   << "\n  expected: " << toNotation(expected)
                   << "\n  got:      " << toNotation(got);
    }
    return ::testing::AssertionSuccess();
}

struct Case {
    const char* name;
    std::string input;
};
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// Places where reading three bytes as one token could go wrong.
const std::vector<Case> kCases = {
    {"Word", utf8(X("3713 3762 3737 \" \" 3745 3780 3737"))},
    {"WordInReferencesWithUtf8Mark", X("3713 3762") + "\xE2\x80\x8B" + X("3737")},
    {"Utf8MarksDoubled", utf8(X("3713 ZW ZW ZW 3762 3737 ZW ZW"))},
    {"BothSpellingsOfMarks", utf8(X("3713 3762")) + "&#8203;\xE2\x80\x8B" + utf8(X("3737"))},
    {"BothSpellingsOfLao", X("3713") + utf8(X("3762 3737")) + X("3745")},
    {"TruncatedAtTheEnd", utf8(X("3713 3762")) + "\xE0\xBA"},
    {"TruncatedMarkAtTheEnd", utf8(X("3713 3762")) + "\xE2\x80"},
    {"LeadByteAlone", "\xE0" + utf8(X("3713")) + "\xE2 \xE0\xBA " + utf8(X("3762"))},
    {"BadContinuation", "\xE0\xBA\x41" + utf8(X("3713")) + "\xE0\xBB\xC0"},
    {"ContinuationBytesAlone", "\x80\xBB\xBA" + utf8(X("3713 3762")) + "\x8B"},
    {"OtherThreeByteCharacters",
     "\xE0\xB8\x81\xE2\x80\x8C\xE2\x80\x8D" + utf8(X("3713 3762 3737"))},
    {"Utf8MarkInsideACharacter", "\xE0\xBA\xE2\x80\x8B\x81" + utf8(X("3713"))},
    {"Utf8MarkSplitsAReference",
     "&#37\xE2\x80\x8B"
     "13;&#82\xE2\x80\x8B"
     "03;" +
         utf8(X("3762"))},
    {"Utf8MarkBeforeAUtf8Character", "&#82\xE2\x80\x8B" + utf8(X("3713")) + "03;"},
    {"LineEnds", utf8(X("3713 3762 CRLF 3713 LF 3737 CR")) + "\r\n"},
    {"MarkupBetween", "<p class=\"x\">" + utf8(X("3713")) + "<b>" + utf8(X("3762 3737")) +
                          "</b>&nbsp;&amp;</p>\r\n"},
    {"LaoReferenceAmongUtf8",
     utf8(X("3713 3762 3737 \" \" 3713")) + X("3762") + utf8(X("3737 \" \" 3745 3780 3737"))},
    {"NulAndHighBytes", std::string("\0", 1) + utf8(X("3713")) + "\xff\xfe"},
};

class Utf8Cases : public testing::TestWithParam<Case> {};

TEST_P(Utf8Cases, MatchThePlainWay) {
    EXPECT_TRUE(sameAsPlainWay(GetParam().input));
    EXPECT_TRUE(documentsAsPlainWay(GetParam().input));
}

INSTANTIATE_TEST_SUITE_P(Edges, Utf8Cases, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

// Each reference of a text written as a UTF-8 character where the coin says so.
std::string respell(std::string_view refs, std::mt19937& rng, unsigned oneIn) {
    std::string out;
    for (std::size_t i = 0; i < refs.size();) {
        const std::string_view ref = refs.substr(i, 7);
        if (ref.size() == 7 && ref[0] == '&' && ref[1] == '#' && ref[6] == ';' &&
            rng() % oneIn == 0) {
            out += laoReferencesToChars(ref);
            i += 7;
        } else {
            out += refs[i++];
        }
    }
    return out;
}

// Pieces of texts: the rules' own finds and replacements, references and characters whole and
// broken, marks in both spellings, invalid UTF-8, line ends and markup.
std::vector<std::string> pieces() {
    std::vector<std::string> p = {"&",
                                  "#",
                                  ";",
                                  "&#",
                                  "&#8203;",
                                  "\xE2\x80\x8B",
                                  "\xE2\x80\x8B",
                                  "&#82",
                                  "03;",
                                  "&#37",
                                  "13;",
                                  " ",
                                  ".",
                                  "(",
                                  ")",
                                  "&lt;",
                                  "&lt",
                                  "&amp;",
                                  "\r",
                                  "\n",
                                  "\r\n",
                                  "\xE0",
                                  "\xE0\xBA",
                                  "\xE0\xBB",
                                  "\xE2",
                                  "\xE2\x80",
                                  "\x80",
                                  "\xBB",
                                  "\xE0\xB8\x81",
                                  "\xE2\x80\x8C",
                                  "\xff",
                                  "<b>",
                                  "</b>",
                                  "x",
                                  "8203",
                                  std::string(1, '\0')};
    for (char d = '0'; d <= '9'; ++d) p.push_back(std::string(1, d));
    for (const ExpandedRule& r : expandedRules()) {
        p.push_back(r.find);
        p.push_back(r.replace);
    }
    return p;
}

// Random texts of pieces in mixed spellings, and in one spelling, so that the engine reads
// UTF-8 on every path, the own spelling takes its fast way, and the rules meet across pieces.
TEST(Utf8Engine, RandomTextsMatchThePlainWay) {
    const std::vector<std::string> from = pieces();
    for (uint32_t seed = 1; seed <= 400; ++seed) {
        std::mt19937 rng(seed);
        std::string refs;
        for (int k = 20 + static_cast<int>(rng() % 200); k > 0; --k)
            refs += from[rng() % from.size()];
        // Mixed; every reference in UTF-8; or references with UTF-8 marks only.
        const unsigned mode = seed % 3;
        std::string text = mode == 0   ? respell(refs, rng, 2)
                           : mode == 1 ? laoReferencesToChars(refs)
                                       : refs;
        if (mode == 2) {
            std::string marked;
            for (std::size_t i = 0; i < text.size(); ++i) {
                if (text.compare(i, 7, "&#8203;") == 0 && rng() % 2) {
                    marked += "\xE2\x80\x8B";
                    i += 6;
                } else {
                    marked += text[i];
                }
            }
            text = marked;
        }
        ASSERT_TRUE(sameAsPlainWay(text)) << "seed " << seed;
        if (seed % 4 == 0) {
            ASSERT_TRUE(documentsAsPlainWay(text)) << "seed " << seed;
        }
    }
}

// A Lao page of many blocks: the kernel's path with its fillers over markup, blocks that end
// after ASCII only, chunks of every size, a stray reference now and then.
TEST(Utf8Engine, LongPagesMatchThePlainWay) {
    const int consonants[] = {3713, 3714, 3716, 3719, 3720, 3722, 3725, 3732, 3733,
                              3734, 3735, 3737, 3738, 3739, 3740, 3741, 3742, 3743,
                              3745, 3746, 3747, 3749, 3751, 3754, 3755, 3757, 3758};
    const int others[] = {3760, 3761, 3762, 3763, 3764, 3765, 3766, 3767, 3768, 3769, 3771,
                          3772, 3776, 3777, 3778, 3779, 3780, 3784, 3785, 3786, 3787};
    const char* between[] = {" ", " ", ". ", ", ", "\r\n", "\n", "</b> <b>", "&amp;", "&lt;"};
    for (uint32_t seed = 1; seed <= 3; ++seed) {
        std::mt19937 rng(seed);
        std::string refs = "<html><body>\r\n<p>";
        while (refs.size() < 300000) {
            for (int s = 1 + static_cast<int>(rng() % 4); s > 0; --s) {
                refs += "&#" + std::to_string(consonants[rng() % std::size(consonants)]) + ";";
                for (int k = static_cast<int>(rng() % 3); k > 0; --k)
                    refs += "&#" + std::to_string(others[rng() % std::size(others)]) + ";";
                if (rng() % 10 == 0) refs += "&#8203;";
            }
            if (rng() % 60 == 0) refs += "&#82&#8203;03;";
            refs += between[rng() % std::size(between)];
        }
        const std::string page = respell(refs, rng, seed == 3 ? 2 : 1);
        if (seed == 2) {
            // A few references left in the UTF-8: the copied stretches must be mapped too.
            std::string withRefs = page;
            withRefs.insert(withRefs.size() / 2, X("3713 3762"));
            ASSERT_TRUE(sameAsPlainWay(withRefs));
        }
        ASSERT_TRUE(sameAsPlainWay(page)) << "seed " << seed;
        ASSERT_TRUE(documentsAsPlainWay(page)) << "seed " << seed;
    }
}

// Calls on several threads at once, each on texts that take other paths (the kernel, the mapped
// way of a block, the own spelling), must not see each other's scratch.
TEST(Utf8Engine, CallsOnSeveralThreadsAtOnce) {
    std::string page;
    while (page.size() < 200000)
        page += utf8(X("3713 3762 3737 \" \" 3745 3780 3737 ZW 3722 3761 CRLF")) + "<b>x</b>";
    const std::vector<std::string> texts = {page,
                                            "&#82\xE2\x80\x8B"
                                            "03;" +
                                                page.substr(0, 5000),
                                            X("3713 3762") + page.substr(0, 777),
                                            std::string("\xE0\xBA", 2)};
    std::vector<std::string> expected;
    for (const std::string& t : texts) expected.push_back(expectedOf(t, LaoSpelling::Utf8));
    std::vector<int> wrong(4, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int round = 0; round < 3; ++round)
                for (std::size_t k = 0; k < texts.size(); ++k) {
                    const std::size_t at = (k + static_cast<std::size_t>(t)) % texts.size();
                    std::string out;
                    compiledTransformLaoInto(texts[at], LaoSpelling::Utf8, out);
                    if (out != expected[at]) ++wrong[t];
                }
        });
    for (std::thread& th : threads) th.join();
    EXPECT_EQ(wrong, std::vector<int>(4, 0));
}

// A text with Lao in both spellings is left to the pieces and the alignment; one spelling never.
TEST(Utf8Engine, OwnSpellingFastOnlyWhereTheTextHasOneSpelling) {
    EXPECT_FALSE(compiledOneSpellingTransform(X("3713") + utf8(X("3762"))).has_value());
    EXPECT_TRUE(compiledOneSpellingTransform(utf8(X("3713 3762")) + "&#8203;").has_value());
    EXPECT_TRUE(compiledOneSpellingTransform(X("3713 3762") + "\xE2\x80\x8B").has_value());
    EXPECT_TRUE(compiledOneSpellingTransform("no Lao \xE2\x80\x8B").has_value());
    // Marks take the spelling of the Lao: references here, UTF-8 there.
    EXPECT_EQ(*compiledOneSpellingTransform(X("3713 3762 3737") + "\xE2\x80\x8B"),
              X("3713 3762 3737 ZW"));
    EXPECT_EQ(*compiledOneSpellingTransform(utf8(X("3713 3762 3737")) + "&#8203;"),
              utf8(X("3713 3762 3737 ZW")));
}

}  // namespace
}  // namespace talvora
