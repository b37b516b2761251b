#include "tests/support/expected.h"

#include "transform/line_text.h"
#include "transform/reference_engine.h"

namespace talvora::test {

std::string converted(const std::string& bytes) {
    std::string text;
    if (!toLineText(bytes, text)) return {};
    return referenceTransform(text);
}

}  // namespace talvora::test
