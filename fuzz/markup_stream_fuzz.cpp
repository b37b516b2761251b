// libFuzzer target: the text-only conversion handed on in chunks, and cut into pieces where
// textOnlyPieceEnd cuts (as the filter does on several threads, the rest streamed from a piece
// whose end the page's reading does not share), must give transformTextOnly's bytes and marks,
// for every chunk and piece size, with the marks counted and without (when a run's tags are
// placed by a plain walk instead of the alignment). The first two bytes choose the options and
// the sizes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <string_view>

#include "transform/document_transform.h"
#include "transform/mark_alignment.h"
#include "transform/markup_transform.h"

namespace {

using talvora::DocumentOptions;
using talvora::MarkChanges;

bool operator!=(const MarkChanges& a, const MarkChanges& b) {
    return a.added != b.added || a.removed != b.removed;
}

// The chunks appended in order; each ends further into the page, never past it.
struct Collected {
    std::string text;
    std::size_t done = 0;
    std::size_t size;

    explicit Collected(std::size_t pageSize, std::size_t from = 0) : done(from), size(pageSize) {}
    bool operator()(std::string_view piece, std::size_t inputDone) {
        if (piece.empty() || inputDone < done || inputDone > size) std::abort();
        done = inputDone;
        text.append(piece);
        return true;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const unsigned flags = data[0];
    const std::size_t chunk = 1 + data[1] % 37, target = 1 + data[1] / 37 * 5;
    const std::string_view page(reinterpret_cast<const char*>(data) + 2, size - 2);
    const DocumentOptions o{.strip = (flags & 1) != 0,
                            .skipMarkup = true,
                            .utf8 = (flags & 2) != 0,
                            .words = (flags & 32) != 0,
                            .keepSpelling = (flags & 4) != 0,
                            .skipTemplates = (flags & 8) != 0,
                            .skipCode = (flags & 16) != 0};
    MarkChanges whole;
    const std::string expected = talvora::transformTextOnly(page, o, &whole);

    // Streamed, with the marks counted and without (a long text alone then streams too).
    for (const bool counted : {true, false}) {
        MarkChanges changes;
        Collected out(page.size());
        if (!talvora::transformTextOnlyInChunks(page, o, std::ref(out),
                                                counted ? &changes : nullptr, chunk))
            std::abort();
        if (out.text != expected || (counted && changes != whole)) std::abort();
    }

    // In pieces, with the marks counted and without.
    for (const bool counted : {true, false}) {
        std::string pieces;
        MarkChanges changes;
        for (std::size_t from = 0; from < page.size();) {
            const std::size_t to = talvora::textOnlyPieceEnd(page, from, target);
            if (to <= from || to > page.size()) std::abort();
            std::string result;
            MarkChanges pieceChanges;
            if (talvora::transformTextOnlyPiece(page, from, to, o, result,
                                                counted ? &pieceChanges : nullptr)) {
                pieces += result;
                changes.added += pieceChanges.added;
                changes.removed += pieceChanges.removed;
                from = to;
                continue;
            }
            if (to == page.size()) std::abort();  // the page's end is always shared
            Collected rest(page.size(), from);
            if (!talvora::transformTextOnlyInChunks(page, o, std::ref(rest),
                                                    counted ? &changes : nullptr, chunk, from))
                std::abort();
            pieces += rest.text;
            break;
        }
        if (pieces != expected || (counted && changes != whole)) std::abort();
    }
    return 0;
}
