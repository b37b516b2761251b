#include "transform/document_transform.h"

#include <new>

namespace talvora {

std::string transformDocument(std::string_view bytes, const DocumentOptions& options,
                              MarkChanges* changes) {
    ConversionOptions o = options;
    o.countMarks = changes != nullptr;
    Converter converter;
    std::string out;
    const ConversionResult result = converter.convert(bytes, o, out);
    if (result.status == ConversionStatus::OutOfMemory) throw std::bad_alloc();
    if (changes != nullptr) {
        changes->added += result.changes.added;
        changes->removed += result.changes.removed;
    }
    return out;
}

}  // namespace talvora
