#include "files/backup_names.h"

#include <map>
#include <set>
#include <utility>

#include "files/folder_walk.h"
#include "files/owned_handle.h"

namespace talvora {
namespace {

// Where an item really is: the real path of its file and, when it exists, the file's identity
// and that of the file its backup name holds.
struct Place {
    bool reached = false;
    std::string real;
    bool exists = false, backupExists = false;
    FileIdentity identity, backup;
};

Place placeOf(FileService& files, const std::string& path, const std::string& suffix) {
    Place p;
    FileService::Handle folder = 0;
    std::string name;
    if (files.openParent(path, folder, name, p.real) != 0) return p;
    const OpenFolder open(files, folder);
    if (name == ".") return p;
    p.reached = true;
    p.exists = files.identifyAt(folder, name, p.identity) == 0;
    p.backupExists = files.identifyAt(folder, name + suffix, p.backup) == 0;
    return p;
}

}  // namespace

bool backupLooksLikePage(const std::string& name, const std::string& suffix) {
    return isHtmlName(suffix) || isHtmlName(name + suffix) || isHtmlName("page.htm" + suffix) ||
           isHtmlName("page.html" + suffix);
}

std::optional<BackupClash> findBackupClash(FileService& files, const std::vector<NamedFile>& items,
                                           const std::string& suffix) {
    std::vector<Place> places(items.size());
    std::map<std::pair<std::uint64_t, std::uint64_t>, std::size_t> namedFiles;
    std::map<std::string, std::size_t> namedPaths;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (items[i].failure || !items[i].within.empty()) continue;
        places[i] = placeOf(files, items[i].path, suffix);
        if (!places[i].reached) continue;
        namedPaths.emplace(places[i].real, i);
        if (places[i].exists)
            namedFiles.emplace(std::make_pair(places[i].identity.device, places[i].identity.inode),
                               i);
    }
    // Only a file named itself can be in the way of a backup: the backups of pages a walk finds
    // are no pages (backupLooksLikePage is refused before).
    if (namedPaths.empty()) return std::nullopt;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (items[i].failure) continue;
        if (!items[i].within.empty()) places[i] = placeOf(files, items[i].path, suffix);
        const Place& p = places[i];
        if (!p.reached) continue;
        if (auto it = namedPaths.find(p.real + suffix); it != namedPaths.end())
            return BackupClash{items[i].path, items[it->second].path};
        if (!p.backupExists) continue;
        // A backup that is already a second name of the document itself is kept as it is.
        if (p.exists && p.backup.sameFile(p.identity)) continue;
        if (auto it = namedFiles.find({p.backup.device, p.backup.inode}); it != namedFiles.end())
            return BackupClash{items[i].path, items[it->second].path};
    }
    return std::nullopt;
}

}  // namespace talvora
