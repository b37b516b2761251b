#include "files/folder_walk.h"

#include <algorithm>
#include <cctype>
#include <cerrno>

#include "files/leftover_temps.h"
#include "files/path_glob.h"

namespace talvora {
namespace {

bool endsWith(const std::string& s, const std::string& end) {
    return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

struct Walk {
    FileService& files;
    const std::string& backupSuffix;
    const std::vector<std::string>& excludes;
    std::vector<NamedFile>& out;

    bool excluded(const std::string& relative) const {
        for (const std::string& pattern : excludes)
            if (pathExcludedBy(pattern, relative)) return true;
        return false;
    }

    // dir is the path of the folder, relative its path under the walked folder ("" at the top).
    void folder(const std::string& dir, const std::string& relative) {
        std::vector<FolderEntry> entries;
        if (int err = files.listFolder(dir, entries)) {
            out.push_back({dir, dir, IoFailure{"cannot list the folder", err}});
            return;
        }
        std::sort(entries.begin(), entries.end(),
                  [](const FolderEntry& a, const FolderEntry& b) { return a.name < b.name; });
        for (const FolderEntry& e : entries) {
            const std::string path = dir + "/" + e.name;
            const std::string rel = relative.empty() ? e.name : relative + "/" + e.name;
            if (excluded(rel)) continue;
            if (e.kind == FolderEntry::Kind::Folder) {
                if (e.name[0] != '.') folder(path, rel);
                continue;
            }
            if (!isHtmlName(e.name) || temporaryFileOwner(e.name) != 0) continue;
            if (!backupSuffix.empty() && endsWith(e.name, backupSuffix)) continue;
            if (e.kind == FolderEntry::Kind::Link) {
                FileIdentity target;
                if (files.identifyPath(path, target) != 0 || !target.regular) continue;
            } else if (e.kind != FolderEntry::Kind::File) {
                continue;
            }
            out.push_back({path, path, {}});
        }
    }
};

}  // namespace

bool isHtmlName(const std::string& name) {
    std::string lower;
    for (char c : name)
        lower.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    return endsWith(lower, ".html") || endsWith(lower, ".htm");
}

std::vector<NamedFile> itemsFromArguments(FileService& files, const std::vector<std::string>& args,
                                          bool recursive, const std::string& backupSuffix,
                                          const std::vector<std::string>& excludes) {
    std::vector<NamedFile> items;
    Walk walk{files, backupSuffix, excludes, items};
    for (const std::string& arg : args) {
        std::vector<FolderEntry> probe;
        FileIdentity id;
        if (recursive && files.listFolder(arg, probe) == 0) {
            std::string dir = arg;
            while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
            walk.folder(dir, "");
        } else if (!recursive && files.identifyPath(arg, id) == 0 && !id.regular &&
                   files.listFolder(arg, probe) == 0) {
            items.push_back({arg, arg, kFolderWithoutRecursion});
        } else {
            items.push_back({arg, arg, {}});
        }
    }
    return items;
}

}  // namespace talvora
