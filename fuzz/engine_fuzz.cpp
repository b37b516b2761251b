// libFuzzer target: the compiled engine must give the reference's bytes for every input, with
// the normal block size and with blocks cut after every barrier byte, with the mark rules 64
// tokens at a time and token at a time, and converted piece by piece where compiledPieceEnd
// cuts (as the filter does on several threads).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "transform/compiled_engine.h"
#include "transform/reference_engine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::string expected = talvora::referenceTransform(text);
    if (talvora::compiledTransform(text) != expected) std::abort();
    if (talvora::compiledTransform(text, talvora::CompiledOptions{1}) != expected) std::abort();
    if (talvora::compiledTransform(text, talvora::CompiledOptions{1, false}) != expected)
        std::abort();
    std::string pieces;
    for (std::size_t pos = 0, end = 0; pos < text.size(); pos = end) {
        end = talvora::compiledPieceEnd(text, pos, 1 + size % 7);
        if (end <= pos) std::abort();
        pieces += talvora::compiledTransform(text.substr(pos, end - pos));
    }
    if (pieces != expected) std::abort();
    return 0;
}
