// The ignore files a folder walk honours, read the way ripgrep reads them: .gitignore,
// .ignore and .talvoraignore, each applying to the folder that holds it and everything below.
//
// A line is a pattern (path_glob.h); blank lines and lines starting with # are none, \# and \!
// begin a pattern with those characters, and trailing blanks are dropped unless escaped. A
// leading ! keeps what an earlier pattern left out; a trailing / makes the pattern match folders
// only; a pattern with a / at its start or in its middle is matched against the path under the
// ignore file's folder, any other against each name alone; ** matches across names. In one
// file the last pattern that matches decides. Between files, the nearest folder with a match
// decides for each kind, and .talvoraignore goes before .ignore, .ignore before .gitignore.
// A folder left out is not walked, so nothing inside it can be kept again.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "files/file_service.h"

namespace talvora {

// The names of the ignore files, highest precedence first.
inline constexpr const char* kIgnoreFileNames[] = {".talvoraignore", ".ignore", ".gitignore"};

struct IgnorePattern {
    std::string glob;
    bool negated = false;
    bool foldersOnly = false;
    bool anchored = false;  // matched against the whole path under the ignore file's folder
};

enum class IgnoreMatch { None, Ignored, Kept };

std::vector<IgnorePattern> parseIgnoreFile(std::string_view text);

// What one file's patterns say of the entry at this path under the file's folder.
IgnoreMatch matchIgnorePatterns(const std::vector<IgnorePattern>& patterns, std::string_view path,
                                bool folder);

// The ignore files of the folders from the walked folder down to the one being walked.
class IgnoreStack {
public:
    // Reads the ignore files of the folder (through its handle, never by a path; a link or
    // anything but a regular file is not read) whose path under the walked folder is relative
    // ("" at the top). Returns the error of an ignore file that is there but cannot be read,
    // with its name in failed; leave() is called either way.
    int enter(FileService& files, FileService::Handle folder, const std::string& relative,
              std::string& failed);
    void leave();

    // Whether the entry at this path under the walked folder is left out.
    bool ignored(const std::string& relative, bool folder) const;

private:
    struct Level {
        std::string relative;
        std::vector<IgnorePattern> kinds[std::size(kIgnoreFileNames)];
    };
    std::vector<Level> levels_;
};

}  // namespace talvora
