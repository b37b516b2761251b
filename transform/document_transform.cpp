#include "transform/document_transform.h"

#include "transform/lao_utf8.h"
#include "transform/mark_spelling.h"
#include "transform/markup_transform.h"

namespace talvora {

std::string transformDocument(std::string_view bytes, const DocumentOptions& options) {
    const TextTransform text = [&options](std::string_view t) -> std::string {
        if (options.strip) return stripMarks(t);
        if (options.utf8) {
            return laoReferencesToChars(transformText(laoCharsToReferences(t), options.engine));
        }
        return transformText(t, options.engine);
    };
    return options.skipMarkup ? transformTextOnly(bytes, text) : text(bytes);
}

}  // namespace talvora
