// GNU's version control for backups: a simple backup is FILE plus a suffix, a numbered one
// FILE.~N~ with N one more than the highest such backup in the file's folder, and "existing"
// makes numbered backups of the files that have some already and simple ones of the others.
#pragma once

#include <string>

#include "files/file_service.h"

namespace talvora {

enum class BackupNumbering { Simple, Numbered, Existing };

// The highest N of the backups NAME.~N~ in the folder (read through its handle), 0 when there
// is none or the folder cannot be listed.
unsigned long long highestNumberedBackup(FileService& files, FileService::Handle folder,
                                         const std::string& name);

// The suffix of the backup that NAME in the folder gets next.
std::string nextBackupSuffix(FileService& files, FileService::Handle folder,
                             const std::string& name, BackupNumbering numbering,
                             const std::string& simpleSuffix);

}  // namespace talvora
