// Long stretches without a barrier byte, cut inside by seamCut: the compiled engine on them held
// against the reference engine and against itself uncut, and every cut seamHolds accepts checked
// to split the table's result, on tables whose matches pair up along a run.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "tests/support/notation.h"
#include "transform/compiled/plan.h"
#include "transform/compiled/seam_cut.h"
#include "transform/compiled_engine.h"
#include "transform/expanded_rules.h"
#include "transform/lao_utf8.h"
#include "transform/reference_engine.h"

namespace talvora {
namespace {

using test::X;

std::string repeated(std::string_view unit, std::size_t bytes) {
    std::string out;
    while (out.size() < bytes) out += unit;
    return out;
}

// Units of references drawn at random, a mark among them now and then.
std::string sprinkled(const std::vector<std::string>& units, std::size_t bytes, unsigned seed,
                      int marksIn) {
    std::mt19937 rng(seed);
    std::string out;
    while (out.size() < bytes) {
        out += units[rng() % units.size()];
        if (marksIn > 0 && rng() % marksIn == 0) out += X("ZW");
    }
    return out;
}

struct Page {
    const char* name;
    std::string text;
    // Whether its pieces stay bounded. On one consonant repeated, rule 82 (mark, consonant,
    // mark) pairs the run's marks from the stretch's start, which no window far from it can tell.
    bool bounded = true;
};

std::vector<Page> barrierlessPages() {
    const std::size_t size = 40000;
    return {
        {"all HO SUNG", repeated(X("3755"), size)},
        {"all one consonant", repeated(X("3713"), size), false},
        {"alternating consonant and vowel", repeated(X("3713 3762"), size)},
        {"alternating classes", repeated(X("3755 3737 3713 3763 3784"), size)},
        {"HO SUNG with marks", sprinkled({X("3755")}, size, 1, 5)},
        {"marks doubled", repeated(X("3755 ZW ZW"), size)},
        {"consonants, vowels and tones with marks",
         sprinkled({X("3713"), X("3755"), X("3762"), X("3763"), X("3784"), X("3737"), X("3745")},
                   size, 2, 4)},
        {"HO SUNG then one space", repeated(X("3755"), size) + " " + repeated(X("3755"), 3000)},
    };
}

// The sizes at which the engine's blocks are cut inside a stretch, down to a kilobyte.
const std::size_t kBlockSizes[] = {1, 7, 64, 100, 1000, 3001};

TEST(SeamCut, LongPagesWithoutBarriersMatchTheReferenceAtEveryBlockSize) {
    for (const Page& page : barrierlessPages()) {
        const std::string expected = referenceTransform(page.text);
        const std::string uncut =
            compiledTransform(page.text, CompiledOptions{page.text.size() + 1});
        ASSERT_EQ(uncut, expected) << page.name;
        for (std::size_t block : kBlockSizes)
            for (bool kernel : {true, false}) {
                EXPECT_EQ(compiledTransform(page.text, CompiledOptions{block, kernel}), expected)
                    << page.name << ", block size " << block << (kernel ? "" : ", token at a time");
            }
    }
}

TEST(SeamCut, LongUtf8PagesWithoutBarriersMatchTheReference) {
    for (const Page& page : barrierlessPages()) {
        const std::string text = laoReferencesToChars(page.text);
        const std::string expected = laoReferencesToChars(referenceTransform(page.text));
        for (std::size_t block : kBlockSizes) {
            std::string got;
            compiledTransformLaoInto(text, LaoSpelling::Utf8, got, CompiledOptions{block});
            EXPECT_EQ(got, expected) << page.name << ", block size " << block;
            // References read with UTF-8 marks.
            const std::string mixed = laoReferencesToChars(X("ZW")) + page.text;
            compiledTransformLaoInto(mixed, LaoSpelling::ReferencesReadingUtf8Marks, got,
                                     CompiledOptions{block});
            EXPECT_EQ(got, referenceTransform(X("ZW") + page.text))
                << page.name << ", references, block size " << block;
        }
    }
}

// Pieces ending where compiledPieceEnd says, converted alone and joined, give the whole's result;
// on these pages the pieces stay near the size asked for.
TEST(SeamCut, PiecesOfALongStretchStayBoundedAndJoinToTheWhole) {
    for (const Page& page : barrierlessPages()) {
        const std::string expected = referenceTransform(page.text);
        for (std::size_t target : {1, 64, 1000}) {
            std::string joined;
            std::size_t longest = 0;
            for (std::size_t pos = 0; pos < page.text.size();) {
                const std::size_t end = compiledPieceEnd(page.text, pos, target);
                ASSERT_GT(end, pos);
                longest = std::max(longest, end - pos);
                joined += compiledTransform(std::string_view(page.text).substr(pos, end - pos));
                pos = end;
            }
            EXPECT_EQ(joined, expected) << page.name << ", pieces of " << target;
            if (page.bounded) {
                EXPECT_LE(longest, std::max<std::size_t>(32 * target, 2048) + 64)
                    << page.name << ", pieces of " << target;
            }
        }
    }
}

struct TableCase {
    const char* name;
    std::vector<std::pair<std::string, std::string>> rules;  // notation
    std::string unit;                                        // repeated into the text
};

std::vector<ExpandedRule> tableOf(const TableCase& c) {
    std::vector<ExpandedRule> table;
    for (const auto& [find, replace] : c.rules)
        table.push_back({static_cast<int>(table.size()) + 1, X(find), X(replace)});
    return table;
}

// Tables whose matches overlap along a run, so that which ones are taken depends on where the
// run starts: a cut is right only at some places, and only the scan from the start knows which.
const TableCase kPairingTables[] = {
    {"pairs of one letter", {{"3713 3713", "3714"}}, "3713"},
    {"pairs, then the pairs' result paired",
     {{"3713 3713", "3714"}, {"3714 3714", "3715 ZW"}},
     "3713"},
    {"a pair turned back into two letters", {{"3713 3713", "3714"}, {"3714", "3713 3713"}}, "3713"},
    {"a mark after each letter, then mark letter mark",
     {{"3755", "3755 ZW"}, {"ZW 3755 ZW", "3716"}},
     "3755"},
    {"letters of odd length runs", {{"\"aaa\"", "\"b\""}, {"\"bb\"", "\"c\""}}, "\"a\""},
    {"the built-in table's marks on HO SUNG", {{"3755", "3755 ZW"}, {"ZW ZW", "ZW"}}, "3755"},
};

// Every cut the check accepts splits the table's result, whatever the margin; and the check is no
// blanket no: it accepts cuts where the window reaches the start.
TEST(SeamCut, EveryAcceptedCutSplitsTheResult) {
    for (const TableCase& c : kPairingTables) {
        const std::vector<ExpandedRule> table = tableOf(c);
        const compiled::Plan plan = compiled::compile(table);
        const std::string unit = X(c.unit);
        for (std::size_t length : {40, 41, 90}) {
            const std::string text = repeated(unit, length * unit.size()) + "x" + unit;
            const std::string whole = referenceTransform(text, table);
            int accepted = 0;
            for (std::size_t margin : {8, 30, 100, 1000})
                for (std::size_t cut = 1; cut < text.size(); ++cut) {
                    if (!compiled::seamHolds(plan, text, 0, cut, margin)) continue;
                    ++accepted;
                    const std::string_view t(text);
                    EXPECT_EQ(referenceTransform(t.substr(0, cut), table) +
                                  referenceTransform(t.substr(cut), table),
                              whole)
                        << c.name << ", length " << length << ", cut " << cut << ", margin "
                        << margin;
                }
            EXPECT_GT(accepted, 0) << c.name << ", length " << length;
            // Started elsewhere, the scan of such a table may pair the run otherwise.
            for (std::size_t from = 1; from < 3 * unit.size(); ++from)
                for (std::size_t cut = from + 1; cut < text.size(); cut += 3) {
                    if (!compiled::seamHolds(plan, text, from, cut, 40)) continue;
                    const std::string_view t = std::string_view(text).substr(from);
                    EXPECT_EQ(referenceTransform(t.substr(0, cut - from), table) +
                                  referenceTransform(t.substr(cut - from), table),
                              referenceTransform(t, table))
                        << c.name << ", from " << from << ", cut " << cut;
                }
        }
    }
}

// The compiled engine over such a table, cut into blocks, still gives the reference's result.
TEST(SeamCut, PairingTablesCutIntoBlocksMatchTheReference) {
    for (const TableCase& c : kPairingTables) {
        const std::vector<ExpandedRule> table = tableOf(c);
        const compiled::Plan plan = compiled::compile(table);
        for (std::size_t units : {3000, 3001}) {
            const std::string text = repeated(X(c.unit), units * X(c.unit).size());
            const std::string expected = referenceTransform(text, table);
            for (std::size_t block : kBlockSizes)
                EXPECT_EQ(compiledTransform(text, plan, CompiledOptions{block}), expected)
                    << c.name << ", " << units << " units, block size " << block;
        }
    }
}

// The built-in table on HO SUNG accepts cuts well inside a long stretch, so the engine's blocks
// there are bounded.
TEST(SeamCut, TheBuiltInTableCutsAPageOfOneLetter) {
    for (const char* unit : {"3755", "3713 3762", "3755 ZW", "3755 3737 3713 3763 3784"}) {
        const std::string text = repeated(X(unit), 200000);
        const std::size_t cut = compiled::seamCut(compiled::thePlan(), text, 0, 50000);
        EXPECT_GE(cut, 50000u) << unit;
        EXPECT_LT(cut, 50100u) << unit;
    }
}

// Far from a stretch's start no cut holds on one consonant repeated (rule 82 pairs its marks from
// the start): the blocks are then cut a few margins after each block's start, where the window
// reaches it.
TEST(SeamCut, OneConsonantRepeatedIsCutNearEachBlocksStart) {
    const std::string text = repeated(X("3713"), 3000000);
    const std::string expected = referenceTransform(text);
    EXPECT_EQ(compiledTransform(text), expected);
    std::string got;
    compiledTransformLaoInto(laoReferencesToChars(text), LaoSpelling::Utf8, got);
    EXPECT_EQ(got, laoReferencesToChars(expected));
    const std::size_t end = compiledPieceEnd(text, 0, CompiledOptions{}.blockBytes);
    EXPECT_GT(end, 0u);
    EXPECT_LT(end, 16 * CompiledOptions{}.blockBytes);
    EXPECT_EQ(compiledTransform(std::string_view(text).substr(0, end)) +
                  compiledTransform(std::string_view(text).substr(end)),
              expected);
}

}  // namespace
}  // namespace talvora
