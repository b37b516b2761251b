// The C entry of the WebAssembly module: one document in, its conversion out, with every option
// of the command line's conversion. The JavaScript side copies the bytes into a buffer it got
// from talvora_alloc, calls talvora_convert and reads the result before the next call.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <string_view>

#include "transform/document_transform.h"
#include "transform/lao_utf8.h"
#include "transform/line_text.h"
#include "transform/page_encoding.h"

namespace {

// The option bits of talvora_convert, as FLAG in web/npm/talvora.mjs names them.
enum : unsigned {
    kStrip = 1u << 0,
    kSkipMarkup = 1u << 1,
    kUtf8 = 1u << 2,
    kReferenceEngine = 1u << 3,
    kWindowRewrite = 1u << 4,  // the window's rewrite: every line ends in CR LF afterwards
    kShowMarks = 1u << 5,      // the converted text with Lao as characters and each mark as |
    kKnownBits = (1u << 6) - 1,
};

// What talvora_convert returns.
enum Status : int {
    kDone = 0,
    kNoLine = 1,       // the window's rewrite refuses a document without any line
    kOutOfMemory = 2,  // the document is too large for the memory the page may take
    kBadOptions = 3,   // an unknown bit, or the window's rewrite with a byte-exact option
    kFailed = 4,       // any other error of the conversion
    kUtf16 = 5,        // a UTF-16 or UTF-32 page, whose bytes the rules would corrupt; every
    kUtf32 = 6,        // mode refuses it, as talvora-cli and the window do
};

std::string* result = nullptr;

constexpr std::string_view kMarkChar = "\xE2\x80\x8B";  // U+200B in UTF-8

// As talvora-cli --show-marks writes it without colour.
std::string withVisibleMarks(std::string_view converted) {
    const std::string text = talvora::laoReferencesToChars(converted);
    std::string out;
    out.reserve(text.size());
    std::size_t from = 0;
    for (std::size_t at; (at = text.find(kMarkChar, from)) != std::string::npos;
         from = at + kMarkChar.size()) {
        out.append(text, from, at - from);
        out += '|';
    }
    out.append(text, from, std::string::npos);
    return out;
}

Status convert(std::string_view bytes, unsigned flags, std::string& out) {
    const talvora::DocumentOptions options{
        .strip = (flags & kStrip) != 0,
        .skipMarkup = (flags & kSkipMarkup) != 0,
        .utf8 = (flags & kUtf8) != 0,
        .engine = (flags & kReferenceEngine) != 0 ? talvora::EngineKind::Reference
                                                  : talvora::EngineKind::Compiled,
    };
    if ((flags & ~kKnownBits) != 0) return kBadOptions;
    switch (talvora::pageEncoding(bytes)) {
        case talvora::PageEncoding::Utf16: return kUtf16;
        case talvora::PageEncoding::Utf32: return kUtf32;
        case talvora::PageEncoding::Convertible: break;
    }
    if ((flags & kWindowRewrite) != 0) {
        if (options.byteExact()) return kBadOptions;
        std::string text;
        if (!talvora::toLineText(bytes, text)) return kNoLine;
        out = talvora::transformDocument(text, options);
    } else {
        out = talvora::transformDocument(bytes, options);
    }
    if ((flags & kShowMarks) != 0) out = withVisibleMarks(out);
    return kDone;
}

}  // namespace

extern "C" {

// A buffer for the document's bytes, or null when there is no memory for it.
void* talvora_alloc(std::size_t size) { return std::malloc(size == 0 ? 1 : size); }

void talvora_free(void* buffer) { std::free(buffer); }

// Converts the size bytes at data; the result stays until the next call or talvora_release.
int talvora_convert(const std::uint8_t* data, std::size_t size, unsigned flags) {
    delete result;
    result = nullptr;
    try {
        auto out = std::make_unique<std::string>();
        const Status status =
            convert(std::string_view(reinterpret_cast<const char*>(data), size), flags, *out);
        if (status == kDone) result = out.release();
        return status;
    } catch (const std::bad_alloc&) {
        return kOutOfMemory;
    } catch (...) {
        return kFailed;
    }
}

const char* talvora_result_data() { return result != nullptr ? result->data() : nullptr; }

std::size_t talvora_result_size() { return result != nullptr ? result->size() : 0; }

void talvora_release() {
    delete result;
    result = nullptr;
}

}  // extern "C"
