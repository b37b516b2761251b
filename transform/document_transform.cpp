#include "transform/document_transform.h"

#include "transform/markup_transform.h"

namespace talvora {

std::string transformDocument(std::string_view bytes, const DocumentOptions& options,
                              MarkChanges* changes) {
    return options.skipMarkup ? transformTextOnly(bytes, options, changes)
                              : transformWholeText(bytes, options, changes);
}

}  // namespace talvora
