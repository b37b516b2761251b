#include "files/folder_walk.h"

#include <algorithm>
#include <cerrno>
#include <functional>

#include "files/ignore_rules.h"
#include "files/owned_handle.h"
#include "files/path_glob.h"
#include "files/safe_replace.h"
#include "files/temp_name.h"
#include "transform/ascii.h"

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

    bool excluded(const std::string& relative, bool folder) const {
        for (const std::string& pattern : excludes)
            if (pathExcludedBy(pattern, relative, folder)) return true;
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

    // A folder the walk is in: what it found there and how far it got.
    struct Level {
        std::string name;      // in the folder above ("" for the walked folder)
        std::string dir;       // its path
        std::string relative;  // its path under the walked folder ("" at the top)
        FileIdentity identity;
        std::vector<FolderEntry> entries;
        std::size_t next = 0;
    };

    std::function<bool()> stopped;
    // Only the walked folder and the one the walk is in stay open, whatever the depth: a
    // folder above is opened again, by "..", when the walk comes back to it.
    FileService::Handle top = 0;
    OpenFolder current;
    std::vector<Level> levels;
    // The ignore files of the folders in levels, one level of their own for each.
    bool ignoreFiles = false;
    IgnoreStack ignores;

    FileService::Handle here() const { return levels.size() > 1 ? current.get() : top; }

    // Enters the folder open as handle, listed and sorted; false when it cannot be listed or the
    // walk was stopped.
    bool enter(FileService::Handle handle, Level level) {
        // Listing is what takes long in a large folder: none once stopped.
        if (stopped && stopped()) return false;
        std::vector<FolderEntry>& entries = level.entries;
        int err = files.identifyFolder(handle, level.identity);
        if (err == 0) err = files.listFolder(handle, entries);
        if (err != 0) {
            out.push_back(
                {level.dir, level.dir, IoFailure::failed("cannot list the folder", err), rootReal});
            return false;
        }
        std::sort(entries.begin(), entries.end(),
                  [](const FolderEntry& a, const FolderEntry& b) { return a.name < b.name; });
        if (ignoreFiles) {
            // What the user asked to leave alone is unknown: nothing in the folder is taken,
            // and the run fails there.
            std::string failed;
            if (const int e = ignores.enter(files, handle, level.relative, failed)) {
                ignores.leave();
                const std::string path = level.dir + "/" + failed;
                out.push_back(
                    {path, path,
                     IoFailure::failed("cannot read the ignore file, so its folder is left out", e),
                     rootReal});
                return false;
            }
        }
        levels.push_back(std::move(level));
        return true;
    }

    // The folder at the top of levels is done with.
    void pop() {
        levels.pop_back();
        if (ignoreFiles) ignores.leave();
    }

    // Opens name in folder and checks that it is the folder found there before.
    bool reopen(FileService::Handle folder, const std::string& name, const FileIdentity& was,
                OpenFolder& opened) {
        FileService::Handle h = 0;
        if (files.openSubfolder(folder, name, h) != 0) return false;
        opened = OpenFolder(files, h);
        FileIdentity is;
        if (files.identifyFolder(h, is) != 0 || !is.sameFile(was)) {
            opened.reset();
            return false;
        }
        return true;
    }

    // Back in the folder above, after the last one was done. Its parent by "..", else every
    // folder from the walked one by the names the walk took, each checked against what the walk
    // found there: a folder moved or replaced meanwhile is never entered by another way. One
    // that cannot be reached so is that folder's failure, and the walk goes on above it.
    void leave() {
        pop();
        while (levels.size() > 1) {
            const Level& back = levels.back();
            OpenFolder parent;
            if (reopen(current.get(), "..", back.identity, parent)) {
                current = std::move(parent);
                return;
            }
            OpenFolder at;
            bool reached = true;
            for (std::size_t i = 1; i < levels.size() && reached; ++i) {
                OpenFolder step;
                reached = reopen(i == 1 ? top : at.get(), levels[i].name, levels[i].identity, step);
                at = std::move(step);
            }
            if (reached) {
                current = std::move(at);
                return;
            }
            out.push_back({back.dir, back.dir,
                           IoFailure::failed("the folder was moved or replaced during the walk", 0),
                           rootReal});
            pop();
        }
        current.reset();
    }

    // Walks the folder open as handle (its path dir) depth first; false when it was stopped.
    bool walk(FileService::Handle handle, const std::string& dir) {
        top = handle;
        if (!enter(handle, Level{"", dir, "", {}, {}, 0})) return true;
        while (!levels.empty()) {
            if (stopped && stopped()) return false;
            Level& level = levels.back();
            if (level.next == level.entries.size()) {
                leave();
                continue;
            }
            const FolderEntry& e = level.entries[level.next++];
            const std::string path = level.dir + "/" + e.name;
            const std::string rel = level.relative.empty() ? e.name : level.relative + "/" + e.name;
            const bool isFolder = e.kind == FolderEntry::Kind::Folder;
            if (excluded(rel, isFolder)) continue;
            if (ignoreFiles && ignores.ignored(rel, isFolder)) continue;
            if (isFolder) {
                if (e.name[0] == '.') continue;
                FileService::Handle sub = 0;
                if (int err = files.openSubfolder(here(), e.name, sub)) {
                    out.push_back(
                        {path, path, IoFailure::failed("cannot open the folder", err), rootReal});
                    continue;
                }
                OpenFolder subFolder(files, sub);
                if (enter(sub, Level{e.name, path, rel, {}, {}, 0})) current = std::move(subFolder);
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
        return true;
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
    for (char c : name) lower.push_back(ascii::toLower(c));
    return endsWith(lower, ".html") || endsWith(lower, ".htm");
}

std::vector<NamedFile> itemsFromArguments(FileService& files, const std::vector<std::string>& args,
                                          bool recursive, const std::string& backupSuffix,
                                          const std::vector<std::string>& excludes,
                                          std::vector<std::string>* skipped,
                                          const std::function<bool()>& stopped, bool ignoreFiles) {
    std::vector<NamedFile> items;
    for (const std::string& arg : args) {
        if (stopped && stopped()) break;
        OpenFolder folder;
        std::string real;
        if (!openArgumentFolder(files, arg, folder, real)) {
            items.push_back({arg, arg, {}, {}});
        } else if (!recursive) {
            items.push_back({arg, arg, kFolderWithoutRecursion, {}});
        } else {
            std::string dir = arg;
            while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
            Walk walk{files, backupSuffix, excludes, items,       skipped, dir, real, stopped,
                      0,     {},           {},       ignoreFiles, {}};
            if (!walk.walk(folder.get(), dir)) break;
        }
    }
    return items;
}

}  // namespace talvora
