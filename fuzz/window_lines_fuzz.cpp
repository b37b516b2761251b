// libFuzzer target: the window's rewrite made a stretch at a time (Converter::convert and
// convertInChunks with windowLines) must give the rules on the page's whole line text
// (toLineText, then the compiled engine on it), NoLine for a page without a line; the line texts
// of stretches cut anywhere must join to the whole line text, and the rules on the stretches that
// lineTextPieceEnd cuts must join to the rules on the whole. The first two bytes choose the
// sizes; the rest is the page.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "transform/compiled_engine.h"
#include "transform/converter.h"
#include "transform/line_text.h"

namespace {

talvora::Converter& converter() {
    static talvora::Converter c;  // one for every input: nothing of one may reach the next
    return c;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const std::size_t chunk = 1 + data[0] % 41, step = 1 + data[1] % 13;
    const std::string_view page(reinterpret_cast<const char*>(data) + 2, size - 2);
    std::string lines;
    const bool hasLine = talvora::toLineText(page, lines);
    const std::string expected = hasLine ? talvora::compiledTransform(lines) : std::string();
    const auto expectedStatus =
        hasLine ? talvora::ConversionStatus::Ok : talvora::ConversionStatus::NoLine;
    const talvora::ConversionOptions window{.windowLines = true};

    std::string out;
    const talvora::ConversionResult whole = converter().convert(page, window, out);
    if (whole.status != expectedStatus || out != expected) std::abort();

    std::string joined;
    std::size_t done = 0;
    const talvora::ConversionResult chunked = converter().convertInChunks(
        page, window,
        [&](std::string_view piece, std::size_t inputDone) {
            if (piece.empty() || inputDone < done || inputDone > page.size()) std::abort();
            done = inputDone;
            joined.append(piece);
            return true;
        },
        chunk);
    if (chunked.status != expectedStatus || joined != expected || chunked.changed != whole.changed)
        std::abort();
    if (hasLine && done != page.size()) std::abort();

    // Stretches of step bytes, then ones that grow by step each time.
    std::string stretched, grown;
    for (std::size_t from = 0; from < page.size(); from += step)
        talvora::appendLineText(page, from, from + step, stretched);
    for (std::size_t from = 0, n = 1; from < page.size(); from += n, n += step)
        talvora::appendLineText(page, from, from + n, grown);
    if (stretched != lines || grown != lines) std::abort();

    std::string pieces, stretch;
    for (std::size_t from = 0; from < page.size();) {
        const std::size_t to = talvora::lineTextPieceEnd(page, from, chunk);
        if (to <= from || to > page.size() || (to < page.size() && page[to - 1] == '\r'))
            std::abort();
        stretch.clear();
        talvora::appendLineText(page, from, to, stretch);
        pieces += talvora::compiledTransform(stretch);
        from = to;
    }
    if (pieces != expected) std::abort();
    return 0;
}
