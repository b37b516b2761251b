// The files a run's arguments name. With recursion, a folder stands for every *.htm and *.html
// file under it (extension in any case), depth first in byte order of the names. Hidden folders
// are skipped, a symbolic link to a folder is never followed (no loops), and the tool's own
// temporary files and backups (names ending in the backup suffix) are never taken.
#pragma once

#include <string>
#include <vector>

#include "batch/file_service.h"
#include "batch/safe_replace.h"

namespace talvora {

// One file of a site run: the path that reaches it, the name the log shows, and a failure
// already known (a folder that could not be listed).
struct SiteItem {
    std::string path;
    std::string name;
    IoFailure failure;
};

bool isHtmlName(const std::string& name);

std::vector<SiteItem> itemsFromArguments(FileService& files, const std::vector<std::string>& args,
                                         bool recursive, const std::string& backupSuffix);

}  // namespace talvora
