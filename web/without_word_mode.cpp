// The conversion module without the word mode: ICU's Lao dictionary and its segmenter are 160 KB
// of the module's 270 KB gzipped, so they are in talvora-words.wasm only, which the loader
// fetches when the word mode is first asked for. These definitions stand in for those of
// transform/words/word_marks.cpp and word_dictionary.cpp, so that the linker leaves those files
// out; the entry refuses the word mode before the conversion could reach them.
#include <stdexcept>
#include <string>
#include <string_view>

#include "transform/words/word_dictionary.h"
#include "transform/words/word_marks.h"

namespace talvora::words {

std::string placeWordMarks(std::string_view, const WordDictionary&) {
    throw std::logic_error("this module has no word mode: talvora-words.wasm has it");
}

const WordDictionary& WordDictionary::lao() {
    throw std::logic_error("this module has no word mode: talvora-words.wasm has it");
}

}  // namespace talvora::words
