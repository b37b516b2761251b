// The temporary files of a killed run, recognised and removed by the next run in their folder.
//
// replaceFile's temporary files are named ".NAME.talvora-PID-XXXXXX.tmp" (PID the process that
// made it, XXXXXX six letters or digits). Such a file is a leftover only when no process with
// that id runs now; the files of a copy of the tool that is still running are left alone.
#pragma once

#include <string>
#include <vector>

#include "files/file_service.h"

namespace talvora {

// The process id in a temporary file's name, or 0 when the name is not one of ours.
long temporaryFileOwner(const std::string& name);

// Removes the leftovers in dir; removed gets their names. Folders that cannot be listed and
// files that cannot be removed are passed over: cleaning up never stops a run.
void removeLeftoverTemps(FileService& files, const std::string& dir,
                         std::vector<std::string>& removed);

}  // namespace talvora
