// libFuzzer target: the compiled engine reading and writing UTF-8 Lao must give the bytes of the
// plain way (the text mapped to references, the reference engine, mapped back), with the normal
// block size and blocks cut after every barrier, on both mark paths and in chunks; and the own
// spelling, where the text has one, the bytes of its pieces cut back by the alignment. The
// input's first byte chooses how many of its references are written as UTF-8 characters, so
// that both spellings meet.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "transform/compiled_engine.h"
#include "transform/document_transform.h"
#include "transform/lao_utf8.h"
#include "transform/markup_transform.h"
#include "transform/reference_engine.h"
#include "transform/utf8_transform.h"

namespace {

using namespace talvora;

std::string respelled(std::string_view text, unsigned choice) {
    if (choice % 4 == 0) return std::string(text);
    if (choice % 4 == 1) return laoReferencesToChars(text);
    std::string out;
    unsigned k = choice;
    for (std::size_t i = 0; i < text.size();) {
        k = k * 1103515245u + 12345u;
        if (text.size() - i >= 7 && (k >> 16) % 2) {
            // A Lao reference or a mark becomes its three bytes.
            const std::string chars = laoReferencesToChars(text.substr(i, 7));
            if (chars.size() == 3) {
                out += chars;
                i += 7;
                continue;
            }
        }
        out += text[i++];
    }
    return out;
}

std::string marksToReferences(std::string_view text) {
    std::string out(text.size() / 3 * 7 + text.size() % 3, '\0');
    out.resize(laoCharsToReferencesAt(text, out.data(), true));
    return out;
}

void check(std::string_view text, LaoSpelling spelling, const std::string& expected) {
    for (const CompiledOptions& o :
         {CompiledOptions{}, CompiledOptions{1}, CompiledOptions{1, false},
          CompiledOptions{64 * 1024, true, 1}}) {
        std::string got;
        compiledTransformLaoInto(text, spelling, got, o);
        if (got != expected) std::abort();
    }
    std::string joined;
    std::size_t before = 0;
    if (!compiledTransformLaoInChunks(
            text, spelling,
            [&](std::string_view piece, std::size_t done) {
                if (done <= before || done > text.size()) std::abort();
                before = done;
                joined.append(piece);
                return true;
            },
            1 + text.size() % 13, CompiledOptions{1 + text.size() % 7}))
        std::abort();
    if (joined != expected) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string text =
        respelled(std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1), data[0]);
    check(text, LaoSpelling::Utf8,
          laoReferencesToChars(referenceTransform(laoCharsToReferences(text))));
    check(text, LaoSpelling::ReferencesReadingUtf8Marks,
          referenceTransform(marksToReferences(text)));
    if (const std::optional<std::string> own = compiledOneSpellingTransform(text))
        if (*own != transformInOwnSpelling(text, DocumentOptions{.keepSpelling = true,
                                                                 .engine = EngineKind::Reference}))
            std::abort();
    return 0;
}
