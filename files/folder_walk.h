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

#include <functional>
#include <string>
#include <vector>

#include "files/file_service.h"
#include "files/named_file.h"

namespace talvora {

inline const IoFailure kFolderWithoutRecursion{
    "is a folder; add -r to convert the pages in it", 0, {}};

bool isHtmlName(const std::string& name);

// skipped, when given, gets one line for each link passed over: "PATH: skipped, ...". stopped,
// when given, is asked before each entry: once it says true the walk ends there, with the files
// found so far. With ignoreFiles the walk also leaves out what the ignore files inside each
// walked folder name (ignore_rules.h).
//
// The walk keeps two folders open whatever the depth (the walked one and the one it is in), so
// a deep tree fits a low limit on open files: coming back up, it opens the folder above by "..",
// or else from the walked folder by the names it took, and checks each against the folder it
// found there. A folder that was moved or replaced meanwhile is not walked on: it is that
// folder's failure.
std::vector<NamedFile> itemsFromArguments(FileService& files, const std::vector<std::string>& args,
                                          bool recursive, const std::string& backupSuffix,
                                          const std::vector<std::string>& excludes = {},
                                          std::vector<std::string>* skipped = nullptr,
                                          const std::function<bool()>& stopped = {},
                                          bool ignoreFiles = false);

}  // namespace talvora
