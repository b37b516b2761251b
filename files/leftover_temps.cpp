#include "files/leftover_temps.h"

#include <cctype>
#include <cerrno>

#include "files/owned_handle.h"

namespace talvora {
namespace {

constexpr std::size_t kStemLimit = 96;

// Where the name's parts begin: the stem at 1, then ".talvora-", the digits, "-", six letters
// and ".tmp". False when the name is not of that form.
bool split(const std::string& name, std::size_t& stemEnd, std::size_t& digitsStart,
           std::size_t& digits) {
    const std::string marker = ".talvora-", suffix = ".tmp";
    constexpr std::size_t kRandom = 6;
    if (name.size() < 1 + 1 + marker.size() + 1 + 1 + kRandom + suffix.size()) return false;
    if (name[0] != '.' || name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
        return false;
    const std::size_t randomStart = name.size() - suffix.size() - kRandom;
    for (std::size_t i = randomStart; i < randomStart + kRandom; ++i)
        if (!std::isalnum(static_cast<unsigned char>(name[i]))) return false;
    if (name[randomStart - 1] != '-') return false;
    digitsStart = randomStart - 1;
    while (digitsStart > 0 && std::isdigit(static_cast<unsigned char>(name[digitsStart - 1])))
        --digitsStart;
    digits = randomStart - 1 - digitsStart;
    if (digits == 0 || digits > 9 || digitsStart < marker.size() + 2) return false;
    if (name.compare(digitsStart - marker.size(), marker.size(), marker) != 0) return false;
    stemEnd = digitsStart - marker.size();
    return true;
}

constexpr char kAside = '~';

// A file beside the temporary ones, not one of them.
bool isNameBeside(const FolderEntry& e) {
    return e.kind == FolderEntry::Kind::File && temporaryFileOwner(e.name) == 0;
}

// Whether the file named name beside it is one the stem was made from: the stem begins with its
// name, or, cut to the limit, is the beginning of it.
bool stemOf(const std::string& stem, const std::string& name, bool cut) {
    if (stem.compare(0, name.size(), name) == 0) return true;
    return cut && name.compare(0, stem.size(), stem) == 0;
}

// Whether the stem is that of a file beside it: the document's name, cut to the limit, or the
// name of its backup (the document's name and a suffix).
bool belongsTo(const std::string& stem, const std::vector<FolderEntry>& entries) {
    for (const FolderEntry& e : entries)
        if (isNameBeside(e) && stemOf(stem, e.name, stem.size() == kStemLimit)) return true;
    return false;
}

// Whether the open file is a second name of a file beside it that its stem was made from.
bool secondName(FileService& files, FileService::Handle folder, const FileIdentity& opened,
                const std::string& stem, bool cut, const std::vector<FolderEntry>& entries) {
    for (const FolderEntry& e : entries) {
        if (!isNameBeside(e) || !stemOf(stem, e.name, cut)) continue;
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
                       const std::string& stem, SweepOutcome& outcome) {
    const std::string backup = stem.substr(0, stem.size() - 1);
    // A stem cut to the limit holds only the beginning of the backup's name.
    if (stem.size() < kStemLimit) {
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

long temporaryFileOwner(const std::string& name) {
    std::size_t stemEnd = 0, digitsStart = 0, digits = 0;
    if (!split(name, stemEnd, digitsStart, digits)) return 0;
    return std::stol(name.substr(digitsStart, digits));
}

std::string temporaryFileStem(const std::string& name) {
    std::size_t stemEnd = 0, digitsStart = 0, digits = 0;
    if (!split(name, stemEnd, digitsStart, digits)) return {};
    return name.substr(1, stemEnd - 1);
}

std::string asideStem(const std::string& backup) {
    return backup.substr(0, kStemLimit - 1) + kAside;
}

void sweepLeftovers(FileService& files, const std::string& dir, const NamedFiles& named,
                    SweepOutcome& outcome) {
    FileService::Handle folder = 0;
    if (files.openFolder(dir, folder) != 0) return;
    const OpenFolder openFolder(files, folder);
    std::vector<FolderEntry> entries;
    if (files.listFolder(folder, entries) != 0) return;
    for (const FolderEntry& e : entries) {
        if (e.kind != FolderEntry::Kind::File) continue;
        const std::string stem = temporaryFileStem(e.name);
        if (stem.empty() || !belongsTo(stem, entries)) continue;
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
        const bool aside = stem.back() == kAside;
        const std::string made = aside ? stem.substr(0, stem.size() - 1) : stem;
        if (marked || secondName(files, folder, opened, made, stem.size() == kStemLimit, entries)) {
            if (files.removeAt(folder, e.name) == 0) outcome.removed.push_back(e.name);
        } else if (aside) {
            keepEarlierBackup(files, folder, e.name, stem, outcome);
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
