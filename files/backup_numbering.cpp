#include "files/backup_numbering.h"

#include <limits>
#include <vector>

#include "transform/ascii.h"

namespace talvora {

unsigned long long highestNumberedBackup(FileService& files, FileService::Handle folder,
                                         const std::string& name) {
    std::vector<FolderEntry> entries;
    if (files.listFolder(folder, entries) != 0) return 0;
    const std::string stem = name + ".~";
    unsigned long long highest = 0;
    for (const FolderEntry& e : entries) {
        const std::string& n = e.name;
        if (n.size() < stem.size() + 2 || n.compare(0, stem.size(), stem) != 0 || n.back() != '~')
            continue;
        unsigned long long value = 0;
        bool digits = true;
        for (std::size_t i = stem.size(); i + 1 < n.size() && digits; ++i) {
            const char c = n[i];
            digits = ascii::isDigit(c) &&
                     value <= (std::numeric_limits<unsigned long long>::max() - 9) / 10;
            value = value * 10 + static_cast<unsigned long long>(c - '0');
        }
        // "a.html.~01~" is not a numbered backup GNU would make, but its number still counts.
        if (digits && value > highest) highest = value;
    }
    return highest;
}

std::string nextBackupSuffix(FileService& files, FileService::Handle folder,
                             const std::string& name, BackupNumbering numbering,
                             const std::string& simpleSuffix) {
    if (numbering == BackupNumbering::Simple) return simpleSuffix;
    const unsigned long long highest = highestNumberedBackup(files, folder, name);
    if (numbering == BackupNumbering::Existing && highest == 0) return simpleSuffix;
    return ".~" + std::to_string(highest + 1) + "~";
}

}  // namespace talvora
