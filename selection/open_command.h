// The Open command: the open-files dialog's selection text turned into the selection array
// sFiles, the names in List1 and the count and folder in Label1.
//
// The text has three forms: empty (nothing picked: nothing changes); without NUL (one full
// path: sFiles = folder up to and including its last separator, then the name); with one NUL or
// more (sFiles = the pieces between NULs, empty ones kept, element 0 the folder). Any pick
// replaces sFiles whole; nothing else is touched.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "files/file_service.h"  // kPathSeparator, the separator between folder and name
#include "selection/file_dialog.h"
#include "selection/toolkit.h"

namespace talvora {

inline constexpr const char* kOpenTitle = "Open files...";
inline constexpr const char* kNoFilesCaption = "No files selected";

// Applies one selection text to sFiles, List1 and Label1. Returns false, changing nothing,
// for the empty text.
bool applySelection(std::string_view selection, std::vector<std::string>& sFiles, Toolkit& toolkit);

// The whole command: GetFiles("Open files..."), then applySelection.
void openCommand(FileDialog& comDlg, std::vector<std::string>& sFiles, Toolkit& toolkit);

}  // namespace talvora
