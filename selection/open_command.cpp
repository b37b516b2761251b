#include "selection/open_command.h"

namespace talvora {

bool applySelection(std::string_view selection, std::vector<std::string>& sFiles,
                    Toolkit& toolkit) {
    if (selection.empty()) return false;

    if (selection.find('\0') == std::string_view::npos) {
        // One file: the folder keeps its final separator; no separator gives an empty folder.
        const std::size_t last = selection.rfind(kPathSeparator);
        const std::size_t p = last == std::string_view::npos ? 0 : last + 1;
        sFiles = {std::string(selection.substr(0, p)), std::string(selection.substr(p))};
        toolkit.clearList(ListId::List1);
        toolkit.appendToList(ListId::List1, sFiles[1]);
        toolkit.setCaption("1 file selected from " + sFiles[0]);
        return true;
    }

    // Several files, whenever a NUL is present, even if it names one: split at every NUL,
    // keeping empty pieces.
    std::vector<std::string> pieces;
    std::size_t start = 0;
    for (;;) {
        const std::size_t nul = selection.find('\0', start);
        pieces.emplace_back(selection.substr(start, nul - start));
        if (nul == std::string_view::npos) break;
        start = nul + 1;
    }
    sFiles = std::move(pieces);
    const std::size_t n = sFiles.size() - 1;
    toolkit.clearList(ListId::List1);
    toolkit.setCaption(std::to_string(n) + " files selected from " + sFiles[0]);
    for (std::size_t i = 1; i <= n; ++i) toolkit.appendToList(ListId::List1, sFiles[i]);
    return true;
}

void openCommand(FileDialog& comDlg, std::vector<std::string>& sFiles, Toolkit& toolkit) {
    applySelection(comDlg.GetFiles(kOpenTitle), sFiles, toolkit);
}

}  // namespace talvora
