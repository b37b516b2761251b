// The files a run's arguments name. With recursion, a folder stands for every *.htm and *.html
// file under it (extension in any case), depth first in byte order of the names. Hidden folders
// are skipped, a symbolic link to a folder is never followed (no loops), and the tool's own
// temporary files and backups (names ending in the backup suffix) are never taken.
#pragma once

#include <string>
#include <vector>

#include "files/file_service.h"
#include "files/named_file.h"

namespace talvora {

bool isHtmlName(const std::string& name);

std::vector<NamedFile> itemsFromArguments(FileService& files, const std::vector<std::string>& args,
                                          bool recursive, const std::string& backupSuffix);

}  // namespace talvora
