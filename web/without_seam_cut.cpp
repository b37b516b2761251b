// The conversion module without the cut of a block inside a long stretch that has no barrier
// byte (transform/compiled/seam_cut.cpp): on such pages (one letter repeated, say) a block then
// stays whole, so the module takes more memory for them, never other bytes, and is 4 KB smaller
// gzipped. talvora-words.wasm keeps the cut.
#include "transform/compiled/seam_cut.h"

namespace talvora::compiled {

bool seamHolds(const Plan&, std::string_view, std::size_t, std::size_t, std::size_t, SeamRead) {
    return false;
}

std::size_t seamMargin(const Plan&) { return 0; }

std::size_t seamCut(const Plan&, std::string_view, std::size_t, std::size_t, SeamRead, bool) {
    return 0;
}

}  // namespace talvora::compiled
