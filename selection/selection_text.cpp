#include "selection/selection_text.h"

#include <algorithm>

#include "selection/open_command.h"

namespace talvora {
namespace {

std::size_t codePoints(const std::string& text) {
    // Every byte but a UTF-8 continuation byte starts a character.
    return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

bool isSeparator(char c) { return c == '/' || c == kPathSeparator; }

}  // namespace

std::string selectionTextOf(const std::vector<std::string>& paths) {
    if (paths.empty()) return {};
    std::string text;
    if (paths.size() == 1) {
        text = paths[0];
    } else {
        std::string folder;
        for (const std::string& path : paths) {
            const auto last = std::find_if(path.rbegin(), path.rend(), isSeparator);
            if (last == path.rend() || last == path.rbegin()) return {};
            const std::size_t cut = static_cast<std::size_t>(path.rend() - last) - 1;
            // A root ("/", "C:\\") keeps its separator; any other folder loses it.
            const bool root = cut == 0 || path[cut - 1] == ':';
            std::string dir = path.substr(0, root ? cut + 1 : cut);
            if (&path == &paths.front()) {
                folder = dir;
                text = folder;
            } else if (dir != folder) {
                return {};
            }
            text += '\0';
            text += path.substr(cut + 1);
        }
    }
    if (codePoints(text) > kMaxSelectionChars) return {};
    return text;
}

}  // namespace talvora
