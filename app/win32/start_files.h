// The files named on Talvora.exe's command line (as Explorer's "Open with" gives them, or as
// typed): made absolute against the working folder, to be taken as a drop of those files
// (selection/file_drop.h), so that one rule decides what the window picks or refuses.
#pragma once

#include <string>
#include <vector>

namespace talvora::win32 {

// commandLine: the whole line, the program's name first (GetCommandLineW). A first "--" ends
// the options and is dropped; every other argument is a file. Paths in UTF-8, in the order
// given.
std::vector<std::string> startPaths(const wchar_t* commandLine);

}  // namespace talvora::win32
