#include "selection/file_drop.h"

#include <algorithm>
#include <cstring>

#include "files/owned_handle.h"
#include "selection/open_command.h"
#include "selection/selection_text.h"
#include "transform/ascii.h"

namespace talvora {
namespace {

enum class Kind { File, Folder, Other };

// What path names, its links followed as a rewrite would follow them.
Kind kindOf(FileService& files, const std::string& path) {
    FileService::Handle folder = 0;
    std::string name, real;
    if (files.openParent(path, folder, name, real) != 0) return Kind::Other;
    const OpenFolder parent(files, folder);
    FileIdentity identity;
    const bool known = files.identifyAt(folder, name, identity) == 0;
    if (!known) return Kind::Other;
    if (identity.regular()) return Kind::File;
    if (identity.type == FileType::Folder) return Kind::Folder;
    return Kind::Other;
}

std::size_t lastSeparator(const std::string& path) { return path.find_last_of(kPathSeparators); }

std::string nameOf(const std::string& path) {
    const std::size_t at = lastSeparator(path);
    return at == std::string::npos ? path : path.substr(at + 1);
}

std::string folderOf(const std::string& path) {
    const std::size_t at = lastSeparator(path);
    return at == std::string::npos ? std::string() : path.substr(0, at);
}

bool isPage(const std::string& name) {
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return false;
    std::string ext = name.substr(dot + 1);
    std::transform(ext.begin(), ext.end(), ext.begin(), ascii::toLower);
    return ext == "html" || ext == "htm";
}

std::string joined(const std::string& folder, const std::string& name) {
    if (!folder.empty() && std::strchr(kPathSeparators, folder.back()) != nullptr)
        return folder + name;
    return folder + kPathSeparator + name;
}

DropOutcome refused(const std::string& why) { return {{}, "Not dropped: " + why}; }

DropOutcome picked(const std::vector<std::string>& paths) {
    std::string text = selectionTextOf(paths);
    if (text.empty()) return refused("too many files for one selection");
    return {std::move(text), {}};
}

// The pages directly in a folder, in byte order of their names.
DropOutcome folderPick(FileService& files, const std::string& folder) {
    std::vector<FolderEntry> entries;
    FileService::Handle handle = 0;
    if (files.openFolder(folder, handle) != 0) return refused(folder + " cannot be read");
    const int listed = files.listFolder(handle, entries);
    OpenFolder(files, handle).reset();
    if (listed != 0) return refused(folder + " cannot be read");
    std::vector<std::string> names;
    for (const FolderEntry& e : entries) {
        if (e.name.empty() || e.name[0] == '.' || !isPage(e.name)) continue;
        if (e.kind == FolderEntry::Kind::File ||
            (e.kind == FolderEntry::Kind::Link &&
             kindOf(files, joined(folder, e.name)) == Kind::File))
            names.push_back(e.name);
    }
    if (names.empty()) return refused("no .html or .htm files in " + folder);
    std::sort(names.begin(), names.end());
    std::vector<std::string> paths;
    paths.reserve(names.size());
    for (const std::string& name : names) paths.push_back(joined(folder, name));
    return picked(paths);
}

}  // namespace

DropOutcome dropOutcome(const std::vector<std::string>& dropped, FileService& files) {
    std::vector<std::string> paths;
    for (const std::string& path : dropped)
        if (!path.empty() && std::find(paths.begin(), paths.end(), path) == paths.end())
            paths.push_back(path);
    if (paths.empty()) return refused("nothing to select");

    std::vector<std::string> folders, pages;
    for (const std::string& path : paths) {
        switch (kindOf(files, path)) {
            case Kind::Folder: folders.push_back(path); break;
            case Kind::File:
                if (!isPage(nameOf(path)))
                    return refused(nameOf(path) + " is not an .html or .htm file");
                pages.push_back(path);
                break;
            case Kind::Other: return refused(path + " is not a file or folder");
        }
    }
    if (!folders.empty()) {
        if (folders.size() == 1 && pages.empty()) return folderPick(files, folders.front());
        return refused(folders.size() == 1 ? "a folder together with files"
                                           : std::to_string(folders.size()) + " folders");
    }
    std::vector<std::string> distinct;
    for (const std::string& path : pages)
        if (std::find(distinct.begin(), distinct.end(), folderOf(path)) == distinct.end())
            distinct.push_back(folderOf(path));
    if (distinct.size() > 1)
        return refused("files from " + std::to_string(distinct.size()) + " folders");
    return picked(pages);
}

bool dropCommand(const std::vector<std::string>& paths, FileService& files,
                 std::vector<std::string>& sFiles, Toolkit& toolkit) {
    const DropOutcome outcome = dropOutcome(paths, files);
    if (outcome.selection.empty()) {
        toolkit.setCaption(outcome.refusal);
        return false;
    }
    return applySelection(outcome.selection, sFiles, toolkit);
}

}  // namespace talvora
