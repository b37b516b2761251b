#include "runs/window_text.h"

#include "transform/line_text.h"
#include "transform/page_encoding.h"
#include "transform/repl.h"

namespace talvora {

IoFailure encodingFailure(std::string_view bytes) {
    return IoFailure{encodingRefusal(pageEncoding(bytes)), 0, {}};
}

IoFailure windowText(std::string_view bytes, const Transform& repl, std::string& sText) {
    sText.clear();
    if (IoFailure f = encodingFailure(bytes)) return f;
    if (!toLineText(bytes, sText)) return kNoLine;
    (repl ? repl : Transform(Repl))(sText);
    if (sText.size() < 2) return kNoLine;
    return {};
}

}  // namespace talvora
