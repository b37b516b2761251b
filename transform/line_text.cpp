#include "transform/line_text.h"

namespace talvora {

bool toLineText(std::string_view bytes, std::string& sText) {
    sText.clear();
    if (bytes.empty()) return false;
    sText.reserve(bytes.size() + bytes.size() / 64 + 2);
    std::size_t start = 0;
    while (start < bytes.size()) {
        const std::size_t cr = bytes.find('\r', start);
        if (cr == std::string_view::npos) {
            sText.append(bytes, start);
            sText.append("\r\n");
            break;
        }
        sText.append(bytes, start, cr - start);
        sText.append("\r\n");
        start = cr + 1;
        if (start < bytes.size() && bytes[start] == '\n') ++start;
    }
    return true;
}

}  // namespace talvora
