#include "files/folder_walk.h"

#include <algorithm>
#include <cctype>
#include <cerrno>

#include "files/ignore_rules.h"
#include "files/leftover_temps.h"
#include "files/owned_handle.h"
#include "files/path_glob.h"
#include "files/safe_replace.h"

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
    std::vector<std::string>* skipped;
    std::string root;      // as the argument named it
    std::string rootReal;  // where it really is
    bool ignoreFiles = false;
    IgnoreStack ignores;

    bool excluded(const std::string& relative) const {
        for (const std::string& pattern : excludes)
            if (pathExcludedBy(pattern, relative)) return true;
        return false;
    }

    // Whether the link's file is a regular file inside the walked folder.
    bool linkInside(const std::string& path) {
        FileService::Handle parent = 0;
        std::string name, real;
        if (files.openParent(path, parent, name, real) != 0) return false;
        const OpenFolder parentFolder(files, parent);
        FileIdentity target;
        const bool regular = files.identifyAt(parent, name, target) == 0 && target.regular();
        if (!regular) return false;  // dangling, or a link to a folder: not a page
        if (pathInside(real, rootReal)) return true;
        if (skipped != nullptr)
            skipped->push_back(path + ": skipped, a link to a file outside " + root);
        return false;
    }

    // dir is the path of the folder, relative its path under the walked folder ("" at the top).
    void folder(FileService::Handle handle, const std::string& dir, const std::string& relative) {
        std::vector<FolderEntry> entries;
        if (int err = files.listFolder(handle, entries)) {
            out.push_back({dir, dir, IoFailure{"cannot list the folder", err, {}}, rootReal});
            return;
        }
        std::sort(entries.begin(), entries.end(),
                  [](const FolderEntry& a, const FolderEntry& b) { return a.name < b.name; });
        if (ignoreFiles) {
            // What the user asked to leave alone is unknown: nothing in the folder is taken,
            // and the run fails there.
            std::string failed;
            if (const int err = ignores.enter(files, handle, relative, failed)) {
                ignores.leave();
                const std::string path = dir + "/" + failed;
                out.push_back(
                    {path, path,
                     IoFailure{"cannot read the ignore file, so its folder is left out", err, {}},
                     rootReal});
                return;
            }
        }
        for (const FolderEntry& e : entries) {
            const std::string path = dir + "/" + e.name;
            const std::string rel = relative.empty() ? e.name : relative + "/" + e.name;
            if (excluded(rel)) continue;
            if (ignoreFiles && ignores.ignored(rel, e.kind == FolderEntry::Kind::Folder)) continue;
            if (e.kind == FolderEntry::Kind::Folder) {
                if (e.name[0] == '.') continue;
                FileService::Handle sub = 0;
                if (int err = files.openSubfolder(handle, e.name, sub)) {
                    out.push_back(
                        {path, path, IoFailure{"cannot open the folder", err, {}}, rootReal});
                    continue;
                }
                const OpenFolder subFolder(files, sub);
                folder(sub, path, rel);
                continue;
            }
            if (!isHtmlName(e.name) || temporaryFileOwner(e.name) != 0) continue;
            if (!backupSuffix.empty() && endsWith(e.name, backupSuffix)) continue;
            if (e.kind == FolderEntry::Kind::Link) {
                if (!linkInside(path)) continue;
            } else if (e.kind != FolderEntry::Kind::File) {
                continue;
            }
            out.push_back({path, path, {}, rootReal});
        }
        if (ignoreFiles) ignores.leave();
    }
};

// Opens the folder an argument names, with its real path; false when it names no folder.
bool openArgumentFolder(FileService& files, const std::string& arg, OpenFolder& folder,
                        std::string& real) {
    FileService::Handle parent = 0;
    std::string name;
    if (files.openParent(arg, parent, name, real) != 0) return false;
    OpenFolder parentFolder(files, parent);
    if (name == ".") {
        folder = std::move(parentFolder);
        return true;
    }
    FileService::Handle handle = 0;
    if (files.openSubfolder(parent, name, handle) != 0) return false;
    folder = OpenFolder(files, handle);
    return true;
}

}  // namespace

bool isHtmlName(const std::string& name) {
    std::string lower;
    for (char c : name)
        lower.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    return endsWith(lower, ".html") || endsWith(lower, ".htm");
}

std::vector<NamedFile> itemsFromArguments(FileService& files, const std::vector<std::string>& args,
                                          bool recursive, const std::string& backupSuffix,
                                          const std::vector<std::string>& excludes,
                                          std::vector<std::string>* skipped, bool ignoreFiles) {
    std::vector<NamedFile> items;
    for (const std::string& arg : args) {
        OpenFolder folder;
        std::string real;
        if (!openArgumentFolder(files, arg, folder, real)) {
            items.push_back({arg, arg, {}, {}});
        } else if (!recursive) {
            items.push_back({arg, arg, kFolderWithoutRecursion, {}});
        } else {
            std::string dir = arg;
            while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
            Walk walk{files, backupSuffix, excludes, items, skipped, dir, real, ignoreFiles, {}};
            walk.folder(folder.get(), dir, "");
        }
    }
    return items;
}

}  // namespace talvora
