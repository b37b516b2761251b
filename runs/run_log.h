// The log of a run over files, shared by every kind of run (the window's, one file after the
// other, and the command line's over a site, on several threads): a start line, one line per
// file in the order of the files, the progress after each, a summary line, and one message box
// when any file failed. The texts are the window's own and never change.
#pragma once

#include <string>

#include "files/io_failure.h"
#include "runs/toolkit.h"

namespace talvora {

std::string startLine(int n);
std::string successLine(const std::string& name);
std::string failureLine(const std::string& name);
std::string summaryLine(int n, int numErrors);
inline constexpr const char* kErrorMessage = "Error occured while insert into some or all files";

// The progress after file i of n: (i * 100) div n, without overflow for any run size.
int percentAfter(int i, int n);

// The opening: progress 0, the log cleared, the start line (not selected), pending events
// processed.
void logRunStart(Toolkit& toolkit, int n);
// One file's line, selected; a failure is also counted and explained, and only a success
// processes pending events.
void logFileOutcome(Toolkit& toolkit, const std::string& name, const std::string& path,
                    const IoFailure& failure, int& numErrors);
// The close: progress 0, the summary line, selected, and the message box when a file failed.
void logRunEnd(Toolkit& toolkit, int n, int numErrors);

}  // namespace talvora
