#include "files/leftover_temps.h"

#include <cerrno>

#include "files/owned_handle.h"

namespace talvora {
namespace {

// A file beside the temporary ones, not one of them.
bool isNameBeside(const FolderEntry& e) {
    return e.kind == FolderEntry::Kind::File && temporaryFileOwner(e.name) == 0;
}

// Whether the temporary name is that of a file beside it: the document's, or its backup's.
bool belongsTo(const TemporaryName& parsed, const std::vector<FolderEntry>& entries) {
    for (const FolderEntry& e : entries)
        if (isNameBeside(e) && madeFromName(parsed, e.name)) return true;
    return false;
}

// Whether the open file is a second name of a file beside it that its stem was made from.
bool secondName(FileService& files, FileService::Handle folder, const FileIdentity& opened,
                const TemporaryName& parsed, const std::vector<FolderEntry>& entries) {
    for (const FolderEntry& e : entries) {
        if (!isNameBeside(e) || !madeFromName(parsed, e.name)) continue;
        FileIdentity other;
        if (files.identifyAt(folder, e.name, other) == 0 && other.sameFile(opened)) return true;
    }
    return false;
}

bool isNamed(const NamedFiles& named, const std::string& path, const FileIdentity& id) {
    for (const std::string& p : named.realPaths)
        if (p == path) return true;
    if (id.links > 1) return false;
    for (const FileIdentity& f : named.files)
        if (f.sameFile(id)) return true;
    return false;
}

// An earlier backup moved aside: back to the backup's name if that is free, else to a name of
// its own beside the backup. Each name is taken only while free, in the rename itself: one that
// another run fills meanwhile is never replaced.
void keepEarlierBackup(FileService& files, FileService::Handle folder, const std::string& name,
                       const TemporaryName& parsed, SweepOutcome& outcome) {
    const std::string& backup = parsed.madeFrom;
    // A stem cut to the limit holds only the beginning of the backup's name.
    if (!parsed.mayBeCut) {
        const int err = files.renameNoReplaceAt(folder, name, backup);
        if (err == 0) outcome.restored.emplace_back(name, backup);
        if (err != EEXIST) return;
    }
    for (int n = 1; n <= 100; ++n) {
        const std::string kept = backup + ".earlier" + (n == 1 ? "" : "-" + std::to_string(n));
        const int err = files.renameNoReplaceAt(folder, name, kept);
        if (err == 0) outcome.kept.emplace_back(name, kept);
        if (err != EEXIST) return;
    }
}

}  // namespace

void sweepLeftovers(FileService& files, const std::string& dir, const NamedFiles& named,
                    SweepOutcome& outcome) {
    FileService::Handle folder = 0;
    if (files.openFolder(dir, folder) != 0) return;
    const OpenFolder openFolder(files, folder);
    std::vector<FolderEntry> entries;
    if (files.listFolder(folder, entries) != 0) return;
    for (const FolderEntry& e : entries) {
        if (e.kind != FolderEntry::Kind::File) continue;
        TemporaryName parsed;
        if (!parseTemporaryName(e.name, parsed) || !belongsTo(parsed, entries)) continue;
        FileService::Handle handle = 0;
        if (files.openReadAt(folder, e.name, handle) != 0) continue;
        const OpenFile file(files, handle);
        // Held locked while it is removed: a run that has just made the file and waits for
        // its lock finds its name gone and takes another.
        bool locked = false;
        FileIdentity opened, current;
        if (files.tryLock(handle, locked) != 0 || !locked || files.identify(handle, opened) != 0 ||
            !opened.regular() || files.identifyAt(folder, e.name, current) != 0 ||
            !current.sameFile(opened) ||
            isNamed(named,
                    dir.back() == kPathSeparator ? dir + e.name : dir + kPathSeparator + e.name,
                    opened))
            continue;
        bool marked = false;
        if (files.hasTempMark(handle, e.name, marked) != 0) marked = false;
        if (marked || secondName(files, folder, opened, parsed, entries)) {
            if (files.removeAt(folder, e.name) == 0) outcome.removed.push_back(e.name);
        } else if (parsed.aside) {
            keepEarlierBackup(files, folder, e.name, parsed, outcome);
        }
    }
}

void removeLeftoverTemps(FileService& files, const std::string& dir,
                         std::vector<std::string>& removed) {
    SweepOutcome outcome;
    sweepLeftovers(files, dir, {}, outcome);
    removed = std::move(outcome.removed);
}

}  // namespace talvora
