// The batch run behind Execute: every selected file rewritten in turn, with the run log, the
// progress bar, a summary line and, when a file failed, one message box.
//
// A file's failure never ends the run: loopRepl logs it, counts it in numErrors and the run goes
// on. Pending window events are processed after the start line and after each file rewritten
// successfully, never while a file is open.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "app/toolkit.h"
#include "batch/file_service.h"
#include "batch/safe_replace.h"

namespace talvora {

// One file of a run: the path that reaches it and the name the log shows.
struct BatchItem {
    std::string path;
    std::string name;
};

// The run's files from the selection array: element 0 is the folder, elements 1..n the names;
// a file's path is the folder, the platform's separator (a backslash on Windows), the name; a
// doubled separator still reaches the file.
// An array without elements gives no files.
std::vector<BatchItem> itemsFromSelection(const std::vector<std::string>& sFiles);

// Rewrites the text buffer in place (the word-break transform by default).
using Transform = std::function<void(std::string& sText)>;

// What a run touches. The window owns sText and numErrors; the run owns its list of files.
struct BatchRun {
    std::vector<BatchItem> items;
    std::string& sText;
    int& numErrors;
    FileService& fso;
    Toolkit& toolkit;
    Transform repl;
};

// The log texts of a run.
std::string startLine(int n);
std::string successLine(const std::string& name);
std::string failureLine(const std::string& name);
std::string summaryLine(int n, int numErrors);
inline constexpr const char* kErrorMessage = "Error occured while insert into some or all files";

// The progress after file i of n: (i * 100) div n, without overflow for any run size.
int percentAfter(int i, int n);

// The pieces of a run's log, shared by every kind of run. The opening: progress 0, the log
// cleared, the start line (not selected), pending events processed.
void logRunStart(Toolkit& toolkit, int n);
// One file's line, selected; a failure is also counted and explained, and only a success
// processes pending events.
void logFileOutcome(Toolkit& toolkit, const std::string& name, const std::string& path,
                    const IoFailure& failure, int& numErrors);
// The close: progress 0, the summary line, selected, and the message box when a file failed.
void logRunEnd(Toolkit& toolkit, int n, int numErrors);

// Rewrites file i (1-based) of the run in place and logs the outcome.
void loopRepl(BatchRun& run, int i);

// The whole run. A run without files does nothing at all.
void runBatch(BatchRun& run);

}  // namespace talvora
