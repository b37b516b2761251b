// The C entry of the WebAssembly module: one document in, its conversion out, with every option
// of the command line's conversion. The JavaScript side copies the bytes into a buffer it got
// from talvora_alloc, calls talvora_convert and reads the result before the next call.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>
#include <string_view>

#include "transform/converter.h"
#include "transform/page_encoding.h"
#include "transform/visible_marks.h"

namespace {

// The option bits of talvora_convert, as FLAG in web/npm/talvora.mjs names them. A conversion
// is either talvora-cli's (kTextOnly, with its options) or the window's rewrite.
enum : unsigned {
    kStrip = 1u << 0,
    kTextOnly = 1u << 1,  // talvora-cli's conversion: the text only, each page's own spelling
    kUtf8 = 1u << 2,
    kReferenceEngine = 1u << 3,
    kWindowRewrite = 1u << 4,  // the window's rewrite: every line ends in CR LF afterwards
    kShowMarks = 1u << 5,      // the converted text with Lao as characters and each mark as |
    kNoTemplates = 1u << 6,    // template code and PHP read as text
    kMarkCode = 1u << 7,       // marks in pre, code, kbd, samp and option too
    kWords = 1u << 8,          // marks at the word boundaries of ICU's Lao dictionary
    kKnownBits = (1u << 9) - 1,
};

// What talvora_convert returns.
enum Status : int {
    kDone = 0,
    kNoLine = 1,       // the window's rewrite refuses a document without any line
    kOutOfMemory = 2,  // the document is too large for the memory the page may take
    kBadOptions = 3,   // an unknown bit, or bits that cannot go together
    kFailed = 4,       // any other error of the conversion
    kUtf16 = 5,        // a UTF-16 page, which the byte rules would corrupt (page_encoding.h)
    kUtf32 = 6,        // a UTF-32 page, likewise
    kNoWordMode = 7,   // the word mode, which this module lacks (talvora-words.wasm has it)
};

// One converter for the module's life: its buffers, and the result's, are used again by the
// next conversion instead of allocated anew for each page.
talvora::Converter* converter = nullptr;
std::string* result = nullptr;
bool haveResult = false;

Status convert(std::string_view bytes, unsigned flags, std::string& out) {
    const talvora::EngineKind engine = (flags & kReferenceEngine) != 0
                                           ? talvora::EngineKind::Reference
                                           : talvora::EngineKind::Compiled;
    if ((flags & ~kKnownBits) != 0) return kBadOptions;
    // Refused before anything else, as talvora-cli refuses them.
    switch (talvora::pageEncoding(bytes)) {
        case talvora::PageEncoding::Utf16: return kUtf16;
        case talvora::PageEncoding::Utf32: return kUtf32;
        case talvora::PageEncoding::Convertible: break;
    }
    if ((flags & kWindowRewrite) != 0) {
        // The window's rewrite knows no other choice than the engine.
        if ((flags & ~(kWindowRewrite | kReferenceEngine | kShowMarks)) != 0) return kBadOptions;
        const talvora::ConversionResult r = converter->convert(
            bytes, talvora::ConversionOptions{.engine = engine, .windowLines = true}, out);
        if (r.status == talvora::ConversionStatus::NoLine) return kNoLine;
        if (r.status == talvora::ConversionStatus::OutOfMemory) return kOutOfMemory;
        if (!r.ok()) return kFailed;
    } else {
        // As talvora-cli sets them up from its options.
        const bool words = (flags & kWords) != 0, strip = (flags & kStrip) != 0;
        if ((flags & kTextOnly) == 0 || (words && strip)) return kBadOptions;
#ifdef TALVORA_WITHOUT_WORD_MODE
        if (words) return kNoWordMode;
#endif
        const talvora::ConversionOptions options{
            .strip = strip,
            .skipMarkup = true,
            .utf8 = (flags & kUtf8) != 0,
            .words = words,
            .keepSpelling = true,
            .skipTemplates = (flags & kNoTemplates) == 0,
            .skipCode = (flags & kMarkCode) == 0,
            .engine = engine,
        };
        const talvora::ConversionResult r = converter->convert(bytes, options, out);
        if (r.status == talvora::ConversionStatus::OutOfMemory) return kOutOfMemory;
        if (!r.ok()) return kFailed;
    }
    if ((flags & kShowMarks) != 0) out = talvora::withVisibleMarks(out);
    return kDone;
}

}  // namespace

extern "C" {

// A buffer for the document's bytes, or null when there is no memory for it.
void* talvora_alloc(std::size_t size) { return std::malloc(size == 0 ? 1 : size); }

void talvora_free(void* buffer) { std::free(buffer); }

// Converts the size bytes at data; the result stays until the next call or talvora_release.
int talvora_convert(const std::uint8_t* data, std::size_t size, unsigned flags) {
    haveResult = false;
    try {
        if (converter == nullptr) converter = new talvora::Converter;
        if (result == nullptr) result = new std::string;
        const Status status =
            convert(std::string_view(reinterpret_cast<const char*>(data), size), flags, *result);
        haveResult = status == kDone;
        if (!haveResult) result->clear();
        return status;
    } catch (const std::bad_alloc&) {
        if (result != nullptr) std::string().swap(*result);
        return kOutOfMemory;
    } catch (...) {
        if (result != nullptr) result->clear();
        return kFailed;
    }
}

const char* talvora_result_data() { return haveResult ? result->data() : nullptr; }

std::size_t talvora_result_size() { return haveResult ? result->size() : 0; }

// The result's memory given back, for a caller done with large pages.
void talvora_release() {
    haveResult = false;
    if (result != nullptr) std::string().swap(*result);
}

}  // extern "C"
