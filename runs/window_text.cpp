#include "runs/window_text.h"

#include "transform/page_encoding.h"
#include "transform/reuse_pool.h"

namespace talvora {

IoFailure encodingFailure(std::string_view bytes) {
    return IoFailure{encodingRefusal(pageEncoding(bytes)), 0, {}};
}

IoFailure conversionFailure(const ConversionResult& result) {
    switch (result.status) {
        case ConversionStatus::Ok: return {};
        case ConversionStatus::NoLine: return kNoLine;
        case ConversionStatus::OutOfMemory: return kOutOfMemory;
        case ConversionStatus::WriterStopped: break;
    }
    return IoFailure{"the conversion's output was refused", 0, {}};
}

IoFailure windowText(std::string_view bytes, const Transform& repl, std::string& sText) {
    sText.clear();
    if (IoFailure f = encodingFailure(bytes)) return f;
    Lease<Converter> converter;
    return conversionFailure(
        repl ? converter.get().convertLines(bytes, repl, sText)
             : converter.get().convert(bytes, ConversionOptions{.windowLines = true}, sText));
}

}  // namespace talvora
