// Files dropped onto the window, taken as a pick in the open-files dialog or refused.
//
// What a drop does:
//  - .html and .htm files (any case of the extension), all of one folder: the pick of those
//    files, in the order of the drop (a file named twice counts once); one file gives the
//    selection text of a one-file pick, several that of a pick of several files;
//  - one folder and nothing else: the pick of the .html and .htm files directly in it (no
//    subfolders, no hidden files), in byte order of their names;
//  - anything else is refused as a whole: files of several folders, several folders, a folder
//    together with files, a file of another kind or one that cannot be found, a folder
//    without such files, more files than one selection holds. The refusal is a caption for
//    Label1 that says why; sFiles and List1 stay as they were.
#pragma once

#include <string>
#include <vector>

#include "files/file_service.h"
#include "selection/toolkit.h"

namespace talvora {

// What a drop comes to: a selection text (as GetFiles returns it) or the refusal's caption.
struct DropOutcome {
    std::string selection;  // non-empty for a pick
    std::string refusal;    // non-empty for a refusal
};

// paths: absolute, UTF-8, as the window's toolkit delivers the dropped items.
DropOutcome dropOutcome(const std::vector<std::string>& paths, FileService& files);

// The drop as a command: a pick goes through applySelection (sFiles, List1 and Label1 exactly
// as the dialog's pick sets them), a refusal only sets Label1. Returns true for a pick.
bool dropCommand(const std::vector<std::string>& paths, FileService& files,
                 std::vector<std::string>& sFiles, Toolkit& toolkit);

}  // namespace talvora
