// The window's state, in one place: the selection, the text buffer, the run's error count and
// the file service. It lives as long as the window; the handlers receive what they touch.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "files/file_service.h"

namespace talvora {

struct WindowState {
    // Element 0 the folder, elements 1..n the picked names; no elements before the first pick.
    std::vector<std::string> sFiles;
    // The document being converted, every line followed by CR LF.
    std::string sText;
    // Files that failed in the current run.
    int numErrors = 0;
    // The file service, created on first use unless a test put one in.
    std::unique_ptr<FileService> fso;

    FileService& files() {
        if (!fso) fso = makeSystemFileService();
        return *fso;
    }
};

}  // namespace talvora
