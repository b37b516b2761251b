// The files a run's arguments name. With recursion, a folder stands for every *.htm and *.html
// file under it (extension in any case), depth first in byte order of the names. Hidden folders
// are skipped, a symbolic link to a folder is never followed (no loops), and the tool's own
// temporary files and backups (names ending in the backup suffix) are never taken. Files and
// folders whose path under the walked folder matches an exclusion pattern (path_glob.h) are left
// out. Without recursion a folder argument is one item that fails, saying that it is a folder.
#pragma once

#include <string>
#include <vector>

#include "files/file_service.h"
#include "files/named_file.h"

namespace talvora {

inline constexpr IoFailure kFolderWithoutRecursion{"is a folder; add -r to convert the pages in it",
                                                   0};

bool isHtmlName(const std::string& name);

std::vector<NamedFile> itemsFromArguments(FileService& files, const std::vector<std::string>& args,
                                          bool recursive, const std::string& backupSuffix,
                                          const std::vector<std::string>& excludes = {});

}  // namespace talvora
