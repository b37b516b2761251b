#include "files/ignore_rules.h"

#include <cerrno>

#include "files/owned_handle.h"
#include "files/path_glob.h"

namespace talvora {

std::vector<IgnorePattern> parseIgnoreFile(std::string_view text) {
    std::vector<IgnorePattern> patterns;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        // Trailing blanks go, but not one escaped by a backslash.
        while (!line.empty() && line.back() == ' ' &&
               !(line.size() >= 2 && line[line.size() - 2] == '\\'))
            line.remove_suffix(1);
        if (line.empty() || line[0] == '#') continue;
        IgnorePattern p;
        if (line[0] == '!') {
            p.negated = true;
            line.remove_prefix(1);
        } else if (line.size() >= 2 && line[0] == '\\' && (line[1] == '#' || line[1] == '!')) {
            line.remove_prefix(1);
        }
        if (!line.empty() && line.back() == '/') {
            p.foldersOnly = true;
            while (!line.empty() && line.back() == '/') line.remove_suffix(1);
        }
        if (line.empty()) continue;
        p.anchored = line.find('/') != std::string_view::npos;
        while (!line.empty() && line[0] == '/') line.remove_prefix(1);
        if (line.empty()) continue;
        p.glob = std::string(line);
        patterns.push_back(std::move(p));
    }
    return patterns;
}

IgnoreMatch matchIgnorePatterns(const std::vector<IgnorePattern>& patterns, std::string_view path,
                                bool folder) {
    const std::size_t slash = path.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    for (auto p = patterns.rbegin(); p != patterns.rend(); ++p) {
        if (p->foldersOnly && !folder) continue;
        if (globMatches(p->glob, p->anchored ? path : name))
            return p->negated ? IgnoreMatch::Kept : IgnoreMatch::Ignored;
    }
    return IgnoreMatch::None;
}

namespace {

// The bytes of a regular file in the folder into text; 0 also when there is no such file, or
// it is a link or no regular file (then text stays empty), else the error.
int readIgnoreFile(FileService& files, FileService::Handle folder, const std::string& name,
                   std::string& text) {
    FileService::Handle h = 0;
    if (const int err = files.openReadAt(folder, name, h)) {
        return err == ENOENT || err == ELOOP || err == ENOTDIR ? 0 : err;
    }
    const OpenFile file(files, h);
    FileIdentity identity;
    if (const int err = files.identify(h, identity)) return err;
    if (!identity.regular()) return 0;
    char buffer[16384];
    for (;;) {
        std::size_t got = 0;
        if (const int err = files.read(h, buffer, sizeof buffer, got)) return err;
        if (got == 0) return 0;
        text.append(buffer, got);
    }
}

}  // namespace

int IgnoreStack::enter(FileService& files, FileService::Handle folder, const std::string& relative,
                       std::string& failed) {
    Level level;
    level.relative = relative;
    int error = 0;
    for (std::size_t k = 0; k < std::size(kIgnoreFileNames) && error == 0; ++k) {
        std::string text;
        error = readIgnoreFile(files, folder, kIgnoreFileNames[k], text);
        if (error != 0)
            failed = kIgnoreFileNames[k];
        else
            level.kinds[k] = parseIgnoreFile(text);
    }
    levels_.push_back(std::move(level));
    return error;
}

void IgnoreStack::leave() { levels_.pop_back(); }

bool IgnoreStack::ignored(const std::string& relative, bool folder) const {
    for (std::size_t k = 0; k < std::size(kIgnoreFileNames); ++k) {
        for (auto level = levels_.rbegin(); level != levels_.rend(); ++level) {
            if (level->kinds[k].empty()) continue;
            // The path under the level's folder, which holds the entry.
            const std::string_view under =
                level->relative.empty()
                    ? std::string_view(relative)
                    : std::string_view(relative).substr(level->relative.size() + 1);
            const IgnoreMatch m = matchIgnorePatterns(level->kinds[k], under, folder);
            if (m != IgnoreMatch::None) return m == IgnoreMatch::Ignored;
        }
    }
    return false;
}

}  // namespace talvora
