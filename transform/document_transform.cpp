#include "transform/document_transform.h"

#include "transform/declared_encoding.h"
#include "transform/markup_transform.h"

namespace talvora {

std::string transformDocument(std::string_view bytes, const DocumentOptions& options,
                              MarkChanges* changes) {
    DocumentOptions o = options;
    if ((o.utf8 || o.keepSpelling) && declaresOtherThanUtf8(bytes)) {
        o.utf8 = false;
        o.keepSpelling = false;
    }
    if (o.skipMarkup) return transformTextOnly(bytes, o, changes);
    if (o.keepSpelling && !o.utf8 && !o.strip) return transformInOwnSpelling(bytes, o, changes);
    return transformWholeText(bytes, o, changes);
}

}  // namespace talvora
