#include "files/leftover_temps.h"

#include <cctype>

namespace talvora {

long temporaryFileOwner(const std::string& name) {
    const std::string marker = ".talvora-", suffix = ".tmp";
    constexpr std::size_t kRandom = 6;
    if (name.size() < 1 + 1 + marker.size() + 1 + 1 + kRandom + suffix.size()) return 0;
    if (name[0] != '.' || name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
        return 0;
    const std::size_t randomStart = name.size() - suffix.size() - kRandom;
    for (std::size_t i = randomStart; i < randomStart + kRandom; ++i)
        if (!std::isalnum(static_cast<unsigned char>(name[i]))) return 0;
    if (name[randomStart - 1] != '-') return 0;
    std::size_t digitsStart = randomStart - 1;
    while (digitsStart > 0 && std::isdigit(static_cast<unsigned char>(name[digitsStart - 1])))
        --digitsStart;
    const std::size_t digits = randomStart - 1 - digitsStart;
    if (digits == 0 || digits > 9 || digitsStart < marker.size() + 2) return 0;
    if (name.compare(digitsStart - marker.size(), marker.size(), marker) != 0) return 0;
    return std::stol(name.substr(digitsStart, digits));
}

void removeLeftoverTemps(FileService& files, const std::string& dir,
                         std::vector<std::string>& removed) {
    std::vector<FolderEntry> entries;
    if (files.listFolder(dir, entries) != 0) return;
    for (const FolderEntry& e : entries) {
        if (e.kind != FolderEntry::Kind::File) continue;
        const long owner = temporaryFileOwner(e.name);
        if (owner == 0) continue;
        bool running = true;
        if (files.processRunning(owner, running) != 0 || running) continue;
        if (files.remove(dir + "/" + e.name) == 0) removed.push_back(e.name);
    }
}

}  // namespace talvora
