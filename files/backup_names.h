// The names a run's backups would take, checked before anything is written: a backup must
// never take the place of another file the run names, nor be a name the folder walk of a later
// run would take for a page.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "files/file_service.h"
#include "files/named_file.h"

namespace talvora {

// Whether FILE plus suffix would be an .htm or .html name for a file of this name, or for any
// page a walk finds.
bool backupLooksLikePage(const std::string& name, const std::string& suffix);

// A backup that would take the place of a named file: the path of the document, and the path
// of the file named in the run that its backup would replace.
struct BackupClash {
    std::string document;
    std::string named;
};

// The first item whose backup is another file named in the run: the same file (device and
// inode) or the same name once links are resolved. Items that cannot be reached are passed
// over: their own step fails later.
std::optional<BackupClash> findBackupClash(FileService& files, const std::vector<NamedFile>& items,
                                           const std::string& suffix);

}  // namespace talvora
