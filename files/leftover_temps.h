// The temporary files of a killed run, recognised and removed by the next run in their folder.
//
// The tool's temporary files are named ".STEM.talvora-PID-XXXXXX.tmp" (STEM the name of the
// document, or of its backup, cut to 96 bytes; PID the process that made it; XXXXXX six letters
// or digits), and a run holds the tool's lock on each of them while it exists. A leftover is a
// regular file of exactly that form whose stem belongs to a file beside it (the document) and
// whose lock can be taken: a copy of the tool that still runs, in whatever PID namespace, holds
// its files locked, and a user's file that merely looks like one, with no document beside it,
// is left alone. Process ids are not trusted.
#pragma once

#include <string>
#include <vector>

#include "files/file_service.h"

namespace talvora {

// The process id in a temporary file's name, or 0 when the name is not of that form.
long temporaryFileOwner(const std::string& name);
// The stem of a temporary file's name, or an empty text when the name is not of that form.
std::string temporaryFileStem(const std::string& name);

// Removes the leftovers in the folder; removed gets their names. Folders that cannot be opened
// or listed and files that cannot be removed are passed over: cleaning up never stops a run.
void removeLeftoverTemps(FileService& files, const std::string& dir,
                         std::vector<std::string>& removed);

}  // namespace talvora
