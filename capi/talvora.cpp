#include "capi/talvora.h"

#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <string>

#include "runs/window_text.h"
#include "transform/document_transform.h"
#include "transform/mark_alignment.h"

namespace {

using talvora::DocumentOptions;
using talvora::EngineKind;

// Fills document from options, or returns false for a value the interface does not know.
bool documentOptions(const talvora_options& options, DocumentOptions& document) {
    switch (options.engine) {
        case TALVORA_ENGINE_COMPILED: document.engine = EngineKind::Compiled; break;
        case TALVORA_ENGINE_REFERENCE: document.engine = EngineKind::Reference; break;
        default: return false;
    }
    switch (options.mode) {
        case TALVORA_MODE_TEXT_ONLY: document.skipMarkup = true; break;
        case TALVORA_MODE_WHOLE_PAGE: break;
        // The window's rewrite knows no other choice than the engine.
        case TALVORA_MODE_WINDOW: return options.strip == 0 && options.utf8 == 0;
        default: return false;
    }
    document.strip = options.strip != 0;
    document.utf8 = options.utf8 != 0;
    return true;
}

int convert(const talvora_options& options, const char* in, std::size_t inSize, std::string& out,
            talvora::MarkChanges& changes) {
    DocumentOptions document;
    if (!documentOptions(options, document)) return TALVORA_ERROR_ARGUMENT;
    const std::string_view bytes(inSize == 0 ? "" : in, inSize);
    if (options.mode != TALVORA_MODE_WINDOW) {
        out = talvora::transformDocument(bytes, document, &changes);
        return TALVORA_OK;
    }
    // As the window does it: the line ends made CR LF hold no mark, so counting on the line
    // text counts the page's marks.
    const talvora::IoFailure failure = talvora::windowText(
        bytes,
        [&](std::string& sText) {
            sText = talvora::transformDocument(sText, DocumentOptions{.engine = document.engine},
                                               &changes);
        },
        out);
    return failure ? TALVORA_ERROR_NO_LINE : TALVORA_OK;
}

}  // namespace

extern "C" {

void talvora_options_init(talvora_options* options) {
    if (options == nullptr) return;
    *options = talvora_options{};
    options->size = sizeof(talvora_options);
    options->mode = TALVORA_MODE_TEXT_ONLY;
    options->engine = TALVORA_ENGINE_COMPILED;
}

int talvora_convert(const talvora_options* options, const char* in, size_t in_size, char** out,
                    size_t* out_size, talvora_counts* counts) {
    if (out != nullptr) *out = nullptr;
    if (out_size != nullptr) *out_size = 0;
    // A struct smaller than this version's was not set up by talvora_options_init.
    if (options == nullptr || out == nullptr || out_size == nullptr ||
        options->size < sizeof(talvora_options) || (in == nullptr && in_size != 0)) {
        return TALVORA_ERROR_ARGUMENT;
    }
    try {
        std::string converted;
        talvora::MarkChanges changes;
        const int status = convert(*options, in, in_size, converted, changes);
        if (status != TALVORA_OK) return status;
        // malloc, so that the caller's side needs nothing of C++ to hold or free it.
        auto* bytes = static_cast<char*>(std::malloc(converted.size() + 1));
        if (bytes == nullptr) return TALVORA_ERROR_MEMORY;
        std::memcpy(bytes, converted.data(), converted.size());
        bytes[converted.size()] = '\0';
        *out = bytes;
        *out_size = converted.size();
        if (counts != nullptr) {
            counts->marks_added = changes.added;
            counts->marks_removed = changes.removed;
        }
        return TALVORA_OK;
    } catch (const std::bad_alloc&) {
        return TALVORA_ERROR_MEMORY;
    } catch (...) {
        return TALVORA_ERROR_INTERNAL;
    }
}

void talvora_free(char* bytes) { std::free(bytes); }

const char* talvora_version(void) { return TALVORA_VERSION; }

const char* talvora_status_text(int status) {
    switch (status) {
        case TALVORA_OK: return "success";
        case TALVORA_ERROR_ARGUMENT: return "invalid argument";
        case TALVORA_ERROR_NO_LINE: return "the page holds no line";
        case TALVORA_ERROR_MEMORY: return "out of memory";
        case TALVORA_ERROR_INTERNAL: return "internal error";
        default: return "unknown status";
    }
}

}  // extern "C"
