// The window's run behind Execute: every selected file rewritten in turn, with the run log
// (run_log.h), the progress bar, a summary line and, when a file failed, one message box.
//
// A file's failure never ends the run: loopRepl logs it, counts it in numErrors and the run goes
// on. Pending window events are processed after the start line and after each file rewritten
// successfully, never while a file is open.
#pragma once

#include <string>
#include <vector>

#include "files/file_service.h"
#include "files/named_file.h"
#include "runs/run_log.h"
#include "runs/toolkit.h"
#include "runs/window_text.h"

namespace talvora {

// The run's files from the selection array: element 0 is the folder, elements 1..n the names;
// a file's path is the folder, the platform's separator (a backslash on Windows), the name; a
// doubled separator still reaches the file.
// An array without elements gives no files.
std::vector<NamedFile> itemsFromSelection(const std::vector<std::string>& sFiles);

// What a run touches. The window owns sText and numErrors; the run owns its list of files.
struct WindowRun {
    std::vector<NamedFile> items;
    std::string& sText;
    int& numErrors;
    FileService& fso;
    Toolkit& toolkit;
    Transform repl;
};

// Rewrites file i (1-based) of the run in place and logs the outcome.
void loopRepl(WindowRun& run, int i);

// The whole run. A run without files does nothing at all.
void runWindow(WindowRun& run);

}  // namespace talvora
