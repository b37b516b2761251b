#include "transform/document_transform.h"

#include <cstring>

#include "transform/markup_transform.h"
#include "transform/page_encoding.h"

namespace talvora {
namespace {

// Whether the bytes hold a UTF-8 Lao character or U+200B: their lead bytes are E0 and E2.
bool holdsUtf8LaoOrMark(std::string_view bytes) {
    for (const char lead : {'\xE0', '\xE2'}) {
        const char* p = bytes.data();
        const char* end = p + bytes.size();
        while (p < end) {
            const void* hit = std::memchr(p, lead, static_cast<std::size_t>(end - p));
            if (hit == nullptr) break;
            const auto* b = static_cast<const unsigned char*>(hit);
            const auto rest = static_cast<std::size_t>(end - static_cast<const char*>(hit));
            if (rest >= 3 && (b[2] & 0xC0) == 0x80 &&
                (lead == '\xE0' ? (b[1] == 0xBA || b[1] == 0xBB) : (b[1] == 0x80 && b[2] == 0x8B)))
                return true;
            p = static_cast<const char*>(hit) + 1;
        }
    }
    return false;
}

}  // namespace

DocumentOptions optionsForPage(std::string_view bytes, const DocumentOptions& options) {
    DocumentOptions o = options;
    // Without any UTF-8 Lao or mark, every text is in references: read as it stands.
    if (o.keepSpelling && !o.utf8 && !holdsUtf8LaoOrMark(bytes)) o.keepSpelling = false;
    if ((o.utf8 || o.keepSpelling) && declaresOtherThanUtf8(bytes)) {
        o.utf8 = false;
        o.keepSpelling = false;
    }
    return o;
}

std::string transformDocument(std::string_view bytes, const DocumentOptions& options,
                              MarkChanges* changes) {
    const DocumentOptions o = optionsForPage(bytes, options);
    if (o.skipMarkup) return transformTextOnly(bytes, o, changes);
    if (o.keepSpelling && !o.utf8 && !o.strip) return transformInOwnSpelling(bytes, o, changes);
    return transformWholeText(bytes, o, changes);
}

}  // namespace talvora
