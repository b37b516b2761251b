// A temporary folder for one test, removed with everything in it afterwards, and small helpers
// to write and read its files.
#pragma once

#include <string>
#include <vector>

namespace talvora::test {

class TempDir {
public:
    explicit TempDir(const std::string& parent = "");
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    // The path of a file in the folder, joined with the platform's separator.
#ifdef _WIN32
    std::string file(const std::string& name) const { return path_ + "\\" + name; }
#else
    std::string file(const std::string& name) const { return path_ + "/" + name; }
#endif
    // Names in the folder, sorted, hidden ones included.
    std::vector<std::string> entries() const { return entriesOf(path_); }
    static std::vector<std::string> entriesOf(const std::string& folder);

private:
    std::string path_;
};

void writeFile(const std::string& path, const std::string& bytes);
std::string readFile(const std::string& path);
// The permission bits of a file (with setuid, setgid and sticky); fails the test when the file
// cannot be examined.
unsigned modeOf(const std::string& path);
bool fileExists(const std::string& path);

}  // namespace talvora::test
