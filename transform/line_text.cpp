#include "transform/line_text.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "transform/compiled_engine.h"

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

void appendLineText(std::string_view bytes, std::size_t from, std::size_t to, std::string& sText) {
    to = std::min(to, bytes.size());
    if (from >= to) return;
    const char* const base = bytes.data();
    std::size_t start = from;
    while (start < to) {
        const void* hit = std::memchr(base + start, '\r', to - start);
        if (hit == nullptr) {
            sText.append(base + start, to - start);
            break;
        }
        const auto cr = static_cast<std::size_t>(static_cast<const char*>(hit) - base);
        sText.append(base + start, cr + 1 - start);
        if (cr + 1 == bytes.size() || bytes[cr + 1] != '\n') sText.push_back('\n');
        start = cr + 1;
    }
    // The last line ends at the end of the bytes: it gains its CR LF unless it has one.
    if (to == bytes.size()) {
        const char last = bytes[to - 1];
        if (last != '\r' && !(last == '\n' && to >= 2 && bytes[to - 2] == '\r'))
            sText.append("\r\n");
    }
}

std::size_t lineTextPieceEnd(std::string_view bytes, std::size_t from, std::size_t target) {
    static const std::array<bool, 256> kEnds = [] {
        std::array<bool, 256> ends{};
        for (int c = 0; c < 256; ++c) {
            const char two[2] = {static_cast<char>(c), static_cast<char>(c)};
            ends[static_cast<std::size_t>(c)] =
                c != '\r' && compiledPieceEnd(std::string_view(two, 2), 0, 1) == 1;
        }
        return ends;
    }();
    if (from >= bytes.size() || target >= bytes.size() - from) return bytes.size();
    std::size_t i = from + std::max<std::size_t>(target, 1) - 1;
    while (i < bytes.size() && !kEnds[static_cast<unsigned char>(bytes[i])]) ++i;
    return i < bytes.size() ? i + 1 : bytes.size();
}

}  // namespace talvora
