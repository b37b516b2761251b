// Test paths written with '/' in tables, turned into the platform's form: on Windows the
// dialog and the selection use backslashes.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

namespace talvora::test {

inline std::string nativePath(std::string path) {
#ifdef _WIN32
    std::replace(path.begin(), path.end(), '/', '\\');
#endif
    return path;
}

inline std::vector<std::string> nativePaths(std::vector<std::string> paths) {
    for (std::string& p : paths) p = nativePath(p);
    return paths;
}

}  // namespace talvora::test
