// The texts of the window's run log, shared by every kind of run that shows them (the window's,
// one file after the other, and the command line's --as-window over a site): a start line, one
// line per file, a summary line, and the message of the box shown when any file failed. They
// are the window's own and never change.
#pragma once

#include <string>

namespace talvora {

std::string startLine(int n);
std::string successLine(const std::string& name);
std::string failureLine(const std::string& name);
std::string summaryLine(int n, int failed);
inline constexpr const char* kErrorMessage = "Error occured while insert into some or all files";

// The progress after file i of n: (i * 100) div n, without overflow for any run size.
int percentAfter(int i, int n);

}  // namespace talvora
