#include "files/leftover_temps.h"

#include <cctype>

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

// Whether the stem is that of a file beside it: the document's name, cut to the limit, or the
// name of its backup (the document's name and a suffix).
bool belongsTo(const std::string& stem, const std::vector<FolderEntry>& entries) {
    for (const FolderEntry& e : entries) {
        if (e.kind != FolderEntry::Kind::File || temporaryFileOwner(e.name) != 0) continue;
        if (stem.compare(0, e.name.size(), e.name) == 0) return true;
        if (stem.size() == kStemLimit && e.name.compare(0, stem.size(), stem) == 0) return true;
    }
    return false;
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

void removeLeftoverTemps(FileService& files, const std::string& dir,
                         std::vector<std::string>& removed) {
    FileService::Handle folder = 0;
    if (files.openFolder(dir, folder) != 0) return;
    const OpenFolder openFolder(files, folder);
    std::vector<FolderEntry> entries;
    if (files.listFolder(folder, entries) == 0) {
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
            FileIdentity opened, named;
            if (files.tryLock(handle, locked) == 0 && locked &&
                files.identify(handle, opened) == 0 && opened.regular() &&
                files.identifyAt(folder, e.name, named) == 0 && named.sameFile(opened) &&
                files.removeAt(folder, e.name) == 0)
                removed.push_back(e.name);
        }
    }
}

}  // namespace talvora
