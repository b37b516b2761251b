// libFuzzer target: --words' one-pass segmenter must give the plain one's bytes for every input,
// with ICU's dictionary and with words given whole (the mark removal that joins its neighbours,
// runs across old marks and word joiners, whole words across the dictionary's cuts).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "transform/words/word_marks.h"
#include "transform/words/word_marks_reference.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    using talvora::words::WordDictionary;
    static const WordDictionary whole = WordDictionary::laoWith({U"ເທດລາວ", U"ສົມພອນ", U"ກາ"});
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    for (const WordDictionary* d : {&WordDictionary::lao(), &whole})
        if (talvora::words::placeWordMarks(text, *d) !=
            talvora::words::referenceWordMarks(text, *d))
            std::abort();
    return 0;
}
