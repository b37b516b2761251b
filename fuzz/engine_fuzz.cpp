// libFuzzer target: the compiled engine must give the reference's bytes for every input, with
// the normal block size and with blocks cut after every barrier byte, with the mark rules 64
// tokens at a time and token at a time, and converted piece by piece where compiledPieceEnd
// cuts (as the filter does on several threads). The word mode's one-pass segmenter must give the
// plain one's bytes, with ICU's dictionary and with words given whole.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "transform/compiled_engine.h"
#include "transform/reference_engine.h"
#include "transform/words/word_marks.h"
#include "transform/words/word_marks_reference.h"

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

    using talvora::words::WordDictionary;
    static const WordDictionary whole = WordDictionary::laoWith({U"ເທດລາວ", U"ສົມພອນ", U"ກາ"});
    for (const WordDictionary* d : {&WordDictionary::lao(), &whole})
        if (talvora::words::placeWordMarks(text, *d) !=
            talvora::words::referenceWordMarks(text, *d))
            std::abort();
    return 0;
}
