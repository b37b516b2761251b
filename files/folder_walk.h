// The files a run's arguments name. With recursion, a folder stands for every *.htm and *.html
// file under it (extension in any case), depth first in byte order of the names. The walk goes
// from folder handle to folder handle, never through a link: hidden folders are skipped, a
// symbolic link to a folder is never followed (no loops), a link to a file is taken only when
// the file lies inside the walked folder (else it is skipped and named in skipped), and the
// tool's own temporary files and backups (names ending in the backup suffix) are never taken.
// Files and folders whose path under the walked folder matches an exclusion pattern
// (path_glob.h) are left out. Without recursion a folder argument is one item that fails,
// saying that it is a folder.
#pragma once

#include <string>
#include <vector>

#include "files/file_service.h"
#include "files/named_file.h"

namespace talvora {

inline const IoFailure kFolderWithoutRecursion{
    "is a folder; add -r to convert the pages in it", 0, {}};

bool isHtmlName(const std::string& name);

// skipped, when given, gets one line for each link passed over: "PATH: skipped, ...". With
// ignoreFiles the walk also leaves out what the ignore files inside each walked folder name
// (ignore_rules.h).
std::vector<NamedFile> itemsFromArguments(FileService& files, const std::vector<std::string>& args,
                                          bool recursive, const std::string& backupSuffix,
                                          const std::vector<std::string>& excludes = {},
                                          std::vector<std::string>* skipped = nullptr,
                                          bool ignoreFiles = false);

}  // namespace talvora
