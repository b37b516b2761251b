// The alignment on long pages where every letter is one a rewrite names, so that its windows can
// end only between letters no rewrite joins: the counts are those of the page's pieces aligned one
// by one, each piece short enough to be aligned in one window.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "tests/support/notation.h"
#include "transform/mark_alignment.h"
#include "transform/reference_engine.h"

namespace talvora {
namespace {

using test::X;

struct PageCase {
    const char* name;
    std::vector<std::string> units;  // notation; a piece starts and ends with the first
    int marksIn;                     // a mark after about one unit in this many, 0 for none
};

const PageCase kPages[] = {
    {"HO SUNG alone", {"3755"}, 0},
    {"HO SUNG with marks", {"3755"}, 3},
    {"HO SUNG and the letters it composes with",
     {"3755", "3755 3737", "3755 3745", "3755 3749"},
     0},
    {"composed letters, marks between", {"3755", "3755 3737", "3755 3745", "3806", "3763"}, 4},
    {"HO SUNG beside AM", {"3755", "3716 3763", "3755 3763 3737"}, 5},
};

std::string pieceOf(const PageCase& c, std::mt19937& rng, std::size_t units) {
    std::string out = X(c.units[0]);
    for (std::size_t k = 0; k < units; ++k) {
        if (c.marksIn > 0 && rng() % c.marksIn == 0) out += X("ZW");
        out += X(c.units[rng() % c.units.size()]);
    }
    return out + X(c.units[0]);
}

TEST(MarkAlignment, LongPagesCountAsTheirPiecesAlignedAlone) {
    for (const PageCase& c : kPages) {
        std::mt19937 rng(7);
        std::string input, output;
        MarkChanges expected;
        for (int piece = 0; piece < 12; ++piece) {
            const std::string in = pieceOf(c, rng, 1500 + rng() % 1000);
            const std::string out = referenceTransform(in);
            const TransformAlignment alone = alignTransform(in, out);
            ASSERT_TRUE(alone.aligned) << c.name;
            expected.added += alone.changes.added;
            expected.removed += alone.changes.removed;
            input += in;
            output += out;
        }
        // The rules do not act across the pieces' seams, so the page's result is theirs joined.
        ASSERT_EQ(referenceTransform(input), output) << c.name;
        const TransformAlignment whole = alignTransform(input, output);
        ASSERT_TRUE(whole.aligned) << c.name;
        EXPECT_EQ(whole.changes.added, expected.added) << c.name;
        EXPECT_EQ(whole.changes.removed, expected.removed) << c.name;
    }
}

}  // namespace
}  // namespace talvora
